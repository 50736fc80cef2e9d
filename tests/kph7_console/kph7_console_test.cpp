// The engine's debug console end to end: kph7host loads KPH7 as the client
// program does, on a pseudo-terminal; with KPH7_CONSOLE=1 the test types
// command lines, editing keys and escape sequences and reads the screen.
// The host's script holds the engine up until the test is done (it waits
// for a file), then closes it. The engine's log goes to host.log; sipp's
// echoing callee answers the call commands.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ChildProcess.h"
#include "Eventually.h"
#include "FreePorts.h"
#include "PtyProcess.h"
#include "ReadTextFile.h"
#include "TsharkCapture.h"
#include "UdpPortHeld.h"

namespace
{

std::string console_work_dir()
{
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const char* tmp = getenv("QV_TEST_TMP");
    const std::filesystem::path dir = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                                      ("kph7_console." + std::to_string(getpid())) /
                                      (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

struct ConsolePorts
{
    unsigned engine_sip = FreeUdpPorts(1);
    unsigned engine_rtp = FreeUdpPorts(8);
    unsigned sipp = FreeUdpPorts(1);
    unsigned sipp_media = FreeUdpPorts(2);
};

std::string without_cr(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

size_t count_of(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The host on a pseudo-terminal, the engine started on the configuration
// and held until Close.
class ConsoleHost
{
public:
    ConsoleHost(const std::string& dir, const std::string& config_extra, const ConsolePorts& ports, bool console)
        : dir_(dir)
    {
        config_ = dir + "/kph7.cfg";
        std::ofstream(config_) << "[NET_CONFIG]\nIP_ADDR=127.0.0.1\n"
                               << "[SIP_CONFIG]\nDEVICE_ID=7001\nDISPLAY_NAME=Engine\n"
                               << "PHONE_SIP_PORT=" << ports.engine_sip << "\n"
                               << "RTP_START_PORT=" << ports.engine_rtp << "\n"
                               << "PROXY_ADDR=127.0.0.1\nPROXY_PORT=" << ports.sipp << "\n"
                               << "REGISTER_W_PROXY=No\nBACKUP_PROXY_ADDR=\n"
                               << config_extra;
        std::ofstream(dir + "/host.script") << "init " << config_ << "\n"
                                            << "wait-file " << dir << "/go\n"
                                            << "threads\n"
                                            << "close\n"
                                            << "threads 0\n";
        std::vector<std::string> environment{std::string("ALSA_CONFIG_PATH=") +
                                             QV_ALSA_NULL_CONFIG};
        if (console)
            environment.push_back("KPH7_CONSOLE=1");
        pty_ = std::make_unique<PtyProcess>(std::string("exec '") + QV_KPH7HOST_PROGRAM + "' '" +
                                                QV_KPH7_LIBRARY + "' '" + dir +
                                                "/host.script' 2> '" + dir + "/host.log'",
                                            environment);
    }

    // Up: the engine started and reported its state, the whole line of it:
    // a command typed while the rest of that line is still to come would
    // see the rest as its echo.
    bool Started()
    {
        if (!pty_->Started() || pty_->WaitFor("> wait-file").empty())
            return false;
        const std::string state = pty_->WaitFor("callback 20 ");
        return !state.empty() && !pty_->WaitFor("\n", state.size()).empty();
    }

    // Types the keys and Enter; the screen up to the next prompt, line ends
    // as "\n", without the host's own callback lines (which may come in
    // between at any time).
    std::string Typed(const std::string& keys, int seconds = 30)
    {
        const size_t mark = pty_->Mark();
        pty_->Type(keys + "\r");
        std::string out = without_cr(pty_->WaitFor("TQ7 > ", mark, seconds));
        for (size_t at = out.find("callback "); at != std::string::npos; at = out.find("callback ", at))
            out.erase(at, out.find('\n', at) == std::string::npos ? std::string::npos : out.find('\n', at) + 1 - at);
        return out;
    }
    // What the command printed (the echoed line left out).
    std::string Line(const std::string& keys, int seconds = 30)
    {
        const std::string out = Typed(keys, seconds);
        if (out.size() < 6 || out.compare(out.size() - 6, 6, "TQ7 > ") != 0)
            return "(no prompt after " + keys + ")";
        // The echo is the line of the keys as typed (edited ones echo
        // otherwise: the first line then); the end of a line the host was
        // writing when the keys went may come before it.
        const std::string echo = keys + "\n";
        const size_t echoed = out.find(echo);
        const size_t echo_end = echoed != std::string::npos ? echoed + echo.size() - 1 : out.find('\n');
        return out.substr(echo_end + 1, out.size() - (echo_end + 1) - 6);
    }

    // Lets the script close the engine; the host's output once it ended.
    std::string Close()
    {
        std::ofstream(dir_ + "/go").close();
        pty_->WaitFor("unloaded", 0, 60);
        status_ = pty_->Wait(30);
        return without_cr(pty_->Output());
    }

    std::string Log() { return ReadTextFile(dir_ + "/host.log"); }
    PtyProcess& Pty() { return *pty_; }
    const std::string& Config() const { return config_; }
    int Status() const { return status_; }

private:
    std::string dir_;
    std::string config_;
    std::unique_ptr<PtyProcess> pty_;
    int status_ = -1;
};

const std::string kUp = "\x1b[A", kDown = "\x1b[B", kLeft = "\x1b[D", kRight = "\x1b[C", kDelete = "\x1b[3~";

TEST(Kph7Console, TablesHelpDebugGroupsHistoryAndLineEditing)
{
    const std::string dir = console_work_dir();
    ConsolePorts ports;
    ConsoleHost host(dir, "", ports, true);
    ASSERT_TRUE(host.Started()) << without_cr(host.Pty().Output());
    termios raw{};
    ASSERT_TRUE(host.Pty().Mode(raw));
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u) << "raw mode while the console reads";

    // The built-in, "dg" and engine tables in registration order.
    const std::string all = host.Line("?");
    const char* const in_order[] = {
        " ?                   Print info on all commands. Use: ?\n",
        " help                Print help on command. Use: help [command-name]\n",
        " h                   History list\n",
        " dg                  Debug group manipulations. 'help dg' - for options\n",
        " adprint             Connect audiostreams Src[codec,mixer,rtp,tone],Id,Dst[codec,mixer,rtp,tone],Id\n",
        " rtp_current         Print active RTP sessions\n",
        " kcall               kcall URI;      make call\n",
        " kaec                kaec 0|1        Turn AEC off/on\n",
        " kid                 kid             Prints Contact/UserAgent info\n"};
    size_t at = 0;
    for (const char* line : in_order)
    {
        const size_t found = all.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << all;
        at = found == std::string::npos ? at : found;
    }
    EXPECT_EQ(count_of(all, "\n"), 3u + 1u + 28u) << all;

    EXPECT_EQ(host.Line("HELP dg").rfind("dg [enable|disable|level|format|save] [level_idx] [[group_name][group_name]...]\n"
                                         "\nChange the status of trace for debug groups.\n",
                                         0),
              0u);
    EXPECT_EQ(host.Line("# dg list"), "");

    const std::string before = host.Line("dg");
    EXPECT_NE(before.find(" Debug Manager: enable\n"), std::string::npos) << before;
    EXPECT_NE(before.find(" SIP                     true       1   TID | MS_TIME | GNAME\n"), std::string::npos)
        << before;
    const std::string refused = host.Line("dg format +TID +XYZ");
    EXPECT_EQ(refused.rfind("Unknown flag 'XYZ'\ndg [enable|disable", 0), 0u) << refused;
    EXPECT_EQ(host.Line("dg"), before) << "no group changed";

    EXPECT_EQ(host.Line("dg level verbose sip"), "");
    EXPECT_NE(host.Line("dg").find(" SIP                     true       3   "), std::string::npos);
    EXPECT_EQ(host.Line("dg level 9 shell"), "");
    EXPECT_NE(host.Line("dg").find(" shell                   true       9   "), std::string::npos);

    // History: 25 lines keep the newest 20.
    for (int i = 1; i <= 25; ++i)
        EXPECT_EQ(host.Line("# line " + std::to_string(i)), "");
    // Enter stores the line before it runs: "h" is the newest.
    std::string history = "History:\n";
    for (int i = 1; i <= 19; ++i)
        history += (i < 10 ? " " : "") + std::to_string(i) + ". # line " + std::to_string(i + 6) + "\n";
    EXPECT_EQ(host.Line("h"), history + "20. h\n");
    // Up past the oldest stays on it: entered again, it is the newest.
    std::string ups;
    for (int i = 0; i < 25; ++i)
        ups += kUp;
    EXPECT_EQ(host.Line(ups), "");
    const std::string after_up = host.Line("h");
    EXPECT_NE(after_up.find("\n18. h\n19. # line 7\n20. h\n"), std::string::npos) << after_up;
    // Down past the newest gives an empty line: "h" typed after it runs.
    EXPECT_EQ(host.Line(kUp + kUp + kDown + kDown + kDown + "h").rfind("History:\n", 0), 0u);

    // Editing inside the line.
    EXPECT_EQ(host.Line("kcdec" + kLeft + kLeft + kLeft + kLeft + kRight + "o"), "Current codec is u-Law\n");
    EXPECT_EQ(host.Line("kcodecc\x7f"), "Current codec is u-Law\n");
    EXPECT_EQ(host.Line("kiXd" + kLeft + kLeft + kDelete).rfind("Contact/UA = <sip:7001@127.0.0.1:", 0), 0u);
    EXPECT_EQ(host.Line("garbage\x1b" "kcodec"), "Current codec is u-Law\n");
    EXPECT_EQ(host.Typed("\x1bOP"), "undefined input: 0xe03b\n\nTQ7 > ");

    const std::string out = host.Close();
    EXPECT_TRUE(WIFEXITED(host.Status()) && WEXITSTATUS(host.Status()) == 0) << host.Status();
    EXPECT_NE(out.find("\nunloaded\n"), std::string::npos) << out;
    const size_t threads = out.find("\nthreads ");
    ASSERT_NE(threads, std::string::npos) << out;
    EXPECT_NE(out.substr(threads, out.find('\n', threads + 1) - threads).find(" Shell"), std::string::npos) << out;
    // After the close (a sanitizer may keep a thread of its own).
    const size_t closed = out.find("> threads 0\nthreads ");
    ASSERT_NE(closed, std::string::npos) << out;
    const size_t listed = closed + 12;
    EXPECT_EQ(out.substr(listed, out.find('\n', listed) - listed).find("Shell"), std::string::npos)
        << "no Shell thread after the close\n" << out;
    termios restored{};
    ASSERT_TRUE(host.Pty().Mode(restored));
    EXPECT_EQ(restored.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO)) << "mode restored";
}

TEST(Kph7Console, WithoutTheVariableNothingIsReadAndCtrlCEndsTheHost)
{
    const std::string dir = console_work_dir();
    ConsolePorts ports;
    ConsoleHost host(dir, "", ports, false);
    ASSERT_TRUE(host.Started()) << without_cr(host.Pty().Output());
    termios mode{};
    ASSERT_TRUE(host.Pty().Mode(mode));
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO)) << "the terminal is left alone";
    const size_t mark = host.Pty().Mark();
    host.Pty().Type("kid\r");
    EXPECT_TRUE(host.Pty().WaitFor("Contact/UA", mark, 2).empty()) << "the line is never read";
    EXPECT_TRUE(host.Pty().WaitFor("TQ7 > ", mark, 1).empty());
    host.Pty().Type("\x03");
    const int status = host.Pty().Wait(20);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
}

// Context switches of the process's threads, from /proc, by thread (name
// and tid); the host's main thread (the script's, which polls for its go
// file) is left out: only the engine's threads count.
std::map<std::string, long> engine_switches(pid_t pid)
{
    std::map<std::string, long> counts;
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error))
    {
        if (task.path().filename() == std::to_string(pid))
            continue;
        std::ifstream status(task.path() / "status");
        std::string line, name;
        long switches = 0;
        while (std::getline(status, line))
            if (line.rfind("Name:", 0) == 0)
                name = line.substr(line.find_first_not_of(" \t", 5));
            else if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                switches += std::stol(line.substr(line.find(':') + 1));
        if (!name.empty())
            counts[name + " " + task.path().filename().string()] = switches;
    }
    return counts;
}

// An idle engine sleeps: no periodic wake-up beyond its own protocol
// timers (a laptop runs the client all day), with the console reading keys
// and without. Both engines are measured over the same 10 s.
TEST(Kph7Console, AnIdleEngineWakesAtMostTwentyTimesASecond)
{
    const std::string dir = console_work_dir();
    ConsolePorts quiet_ports, console_ports;
    std::filesystem::create_directories(dir + "/quiet");
    std::filesystem::create_directories(dir + "/console");
    ConsoleHost quiet(dir + "/quiet", "", quiet_ports, false);
    ConsoleHost console(dir + "/console", "", console_ports, true);
    ASSERT_TRUE(quiet.Started()) << without_cr(quiet.Pty().Output());
    ASSERT_TRUE(console.Started()) << without_cr(console.Pty().Output());
    // The console is up and answers before the count begins.
    ASSERT_NE(console.Line("kid").find("Contact"), std::string::npos);

    const auto before_quiet = engine_switches(quiet.Pty().Pid());
    const auto before_console = engine_switches(console.Pty().Pid());
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const auto after_quiet = engine_switches(quiet.Pty().Pid());
    const auto after_console = engine_switches(console.Pty().Pid());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    for (const auto& [kind, before, after] :
         {std::tuple{"without a console", &before_quiet, &after_quiet},
          std::tuple{"with KPH7_CONSOLE=1", &before_console, &after_console}})
    {
        long total = 0;
        std::string by_thread;
        for (const auto& [thread, count] : *after)
        {
            const auto earlier = before->find(thread);
            const long woke = count - (earlier == before->end() ? 0 : earlier->second);
            total += woke;
            by_thread += " " + thread + ":" + std::to_string(woke);
        }
        std::printf("idle engine %s: %.1f switches a second (%s )\n", kind, total / seconds, by_thread.c_str());
        EXPECT_LE(total / seconds, 20.0) << kind << ", switches in " << seconds << " s:" << by_thread;
    }
    EXPECT_NE(console.Line("kid").find("Contact"), std::string::npos) << "the console still answers";
    quiet.Close();
    console.Close();
    EXPECT_EQ(quiet.Status(), 0);
    EXPECT_EQ(console.Status(), 0);
}

class Kph7ConsoleCall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ProgramInstalled("sipp"))
            GTEST_SKIP() << "sipp is not installed";
        dir_ = console_work_dir();
    }

    std::unique_ptr<ChildProcess> StartCallee()
    {
        auto sipp = std::make_unique<ChildProcess>(
            "cd '" + dir_ + "' && sipp -sn uas -rtp_echo -i 127.0.0.1 -p " + std::to_string(ports_.sipp) + " -mp " +
            std::to_string(ports_.sipp_media) +
            " -m 1 -nostdin -recv_timeout 30000 -timeout 60 -trace_msg -message_file sipp.log > sipp.out 2>&1");
        EXPECT_TRUE(WaitUdpPortHeld(ports_.sipp)) << ReadTextFile(dir_ + "/sipp.out");
        return sipp;
    }
    // Whether sipp received a request starting so.
    bool SippReceived(const std::string& start)
    {
        return ReadTextFile(dir_ + "/sipp.log").find("\n" + start) != std::string::npos;
    }

    ConsolePorts ports_;
    std::string dir_;
};

TEST_F(Kph7ConsoleCall, CallCommandsDumpsAndRtpRecordsAgainstSipp)
{
    auto sipp = StartCallee();
    // Every packet of ours to sipp's media port; the events are picked out
    // afterwards.
    TsharkCapture dtmf({"udp and dst port " + std::to_string(ports_.sipp_media),
                        "-d udp.port==" + std::to_string(ports_.sipp_media) + ",rtp -E occurrence=f",
                        "-e rtp.p_type -e rtp.timestamp -e rtpevent.event_id"},
                       6000, 90);
    ConsoleHost host(dir_, "[AUDIO_INFO]\nCODEC=3\n", ports_, true);
    ASSERT_TRUE(host.Started()) << without_cr(host.Pty().Output());

    EXPECT_EQ(host.Line("kcall 201"), "");
    ASSERT_FALSE(host.Pty().WaitFor("callback 6 line=1").empty()) << without_cr(host.Pty().Output());
    EXPECT_TRUE(Eventually([&] { return SippReceived("INVITE sip:201@127.0.0.1"); }, 10));

    EXPECT_EQ(host.Line("klstat"), "");
    EXPECT_TRUE(Eventually([&] { return count_of(host.Log(), "==> KSP_GetLineState[") >= 4; }, 10)) << host.Log();
    for (int line = 1; line <= 4; ++line)
        EXPECT_NE(host.Log().find("==> KSP_GetLineState[" + std::to_string(line) + "]: "), std::string::npos);

    EXPECT_NE(host.Line("s_sess_print").find("Session: 1; State: "), std::string::npos);
    EXPECT_NE(host.Line("s_hook_print").find("PR_HOOK: "), std::string::npos);
    EXPECT_NE(host.Line("s_sctrl_print").find("Session Controller: State: "), std::string::npos);
    const std::string audio = host.Line("adprint");
    EXPECT_NE(audio.find("> <- <"), std::string::npos) << audio;
    EXPECT_EQ(host.Line("kcodec"), "Current codec is G.729AB\n");

    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const std::string rule = "---------------------------\n";
    const std::string current = host.Line("rtp_current");
    EXPECT_EQ(count_of(current, rule), 2u) << current;
    EXPECT_NE(current.find("port:      " + std::to_string(ports_.engine_rtp) + " "), std::string::npos) << current;
    EXPECT_NE(current.find("remote port:   " + std::to_string(ports_.sipp_media) + " "), std::string::npos) << current;
    EXPECT_EQ(current.find("sent:      0 "), std::string::npos) << current;
    EXPECT_NE(current.find("sent:      "), std::string::npos) << current;

    const size_t hooks = count_of(host.Log(), "==> KSP_SelectHook");
    EXPECT_EQ(host.Line("kdtmf 12"), "");
    EXPECT_EQ(host.Line("kconf x"), " kconf               kconf;          CONF button\n");
    EXPECT_EQ(host.Line("khook 1 2"), " khook               khook n;        n=0 - Primary, n=1:4 - lines\n");
    EXPECT_EQ(host.Line("kid").rfind("Contact/UA = <sip:7001@127.0.0.1:" + std::to_string(ports_.engine_sip), 0), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));

    EXPECT_EQ(host.Line("khook 1"), "");
    ASSERT_FALSE(host.Pty().WaitFor("callback 9 line=1").empty()) << without_cr(host.Pty().Output());
    EXPECT_TRUE(Eventually([&] { return SippReceived("BYE sip:"); }, 10));
    EXPECT_EQ(count_of(host.Log(), "==> KSP_SelectHook"), hooks + 1) << "only khook 1 pressed a hook";
    EXPECT_EQ(count_of(host.Log(), "==> KSP_CreateConference"), 0u);

    const std::string history = host.Line("rtp_history");
    EXPECT_GE(count_of(history, rule), 2u) << history;
    EXPECT_NE(history.find("port:      " + std::to_string(ports_.engine_rtp) + " "), std::string::npos) << history;
    EXPECT_EQ(host.Line("rtp_history Clear"), history);
    EXPECT_EQ(host.Line("rtp_history clear"), "done\n");
    EXPECT_EQ(host.Line("rtp_history"), rule);
    EXPECT_EQ(host.Line("s_check_idle"), "SIP is Idle\n");

    host.Close();
    EXPECT_TRUE(WIFEXITED(host.Status()) && WEXITSTATUS(host.Status()) == 0) << host.Status();
    EXPECT_EQ(sipp->Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
    if (!dtmf.Capturing())
        GTEST_SKIP() << "tshark cannot capture on lo here: the DTMF on the wire went unchecked";
    dtmf.Stop();
    std::set<std::string> events, timestamps;
    for (const auto& row : dtmf.Rows())
        if (row.size() >= 3 && row[0] == "101")
        {
            timestamps.insert(row[1]);
            events.insert(row[2]);
        }
    EXPECT_EQ(timestamps.size(), 1u) << "one RFC 2833 event";
    EXPECT_EQ(events, std::set<std::string>{"1"});
}

TEST_F(Kph7ConsoleCall, ForceIdleEndsTheCallAndClearsDndMuteAndForwarding)
{
    auto sipp = StartCallee();
    ConsoleHost host(dir_, "DND_STATUS=Yes\nMUTE_STATUS=Yes\nFWD_CONDITION=1\nFWD_ADDRESS=300\n", ports_, true);
    ASSERT_TRUE(host.Started()) << without_cr(host.Pty().Output());
    EXPECT_EQ(host.Line("kcall 201"), "");
    ASSERT_FALSE(host.Pty().WaitFor("callback 6 line=1").empty()) << without_cr(host.Pty().Output());
    EXPECT_EQ(host.Line("s_check_idle"), "SIP is Active\n");

    const size_t mark = host.Pty().Mark();
    EXPECT_NE(host.Line("s_force_idle").find("SIP is "), std::string::npos);
    EXPECT_FALSE(host.Pty().WaitFor("callback 20 dnd=0 mute=0 forward=0 address=\"\"", mark).empty())
        << without_cr(host.Pty().Output());
    EXPECT_TRUE(Eventually([&] { return SippReceived("BYE sip:"); }, 10)) << ReadTextFile(dir_ + "/sipp.log");
    EXPECT_TRUE(Eventually([&] { return host.Line("s_check_idle") == "SIP is Idle\n"; }, 10));

    host.Close();
    EXPECT_TRUE(WIFEXITED(host.Status()) && WEXITSTATUS(host.Status()) == 0) << host.Status();
    EXPECT_EQ(sipp->Wait(), 0) << ReadTextFile(dir_ + "/sipp.out");
    const std::string saved = ReadTextFile(host.Config());
    for (const char* line : {"DND_STATUS=No", "MUTE_STATUS=No", "FWD_CONDITION=0"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << "\n" << saved;
    EXPECT_EQ(saved.find("FWD_ADDRESS=300"), std::string::npos) << saved;
}

} // namespace
