// The client program run in this process, offscreen, on ALSA's null
// device, logged on to the stand-in PBX, binds to the internal softphone:
// it writes the user's configuration file, loads the softphone engine and
// starts it with the log-on password, and the engine registers at
// kamailio on loopback with Digest authentication as the login name; the
// bound device turns active once it has registered. Unbinding
// un-registers and ends the engine's threads. A second instance of the
// program of the same desktop user, in a process of its own, cannot have
// the softphone while the first holds it, and loads nothing. A password
// kamailio refuses leaves the softphone without an active device.

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QLabel>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BoundState.h"
#include "CallsServices.h"
#include "ChildProcess.h"
#include "Eventually.h"
#include "FreePorts.h"
#include "Kamailio.h"
#include "PopupNotifier.h"
#include "QVUserInProcess.h"
#include "QVUserProcess.h"
#include "ReadTextFile.h"
#include "SessionList.h"
#include "SoftPhone.h"
#include "TsharkCapture.h"
#include "UserMain.h"

namespace
{
namespace fs = std::filesystem;

// Program thread only.
TBoundState* Bound()
{
    TCallsServices* calls = InstalledCallsServices();
    return calls != nullptr ? &calls->Bound() : nullptr;
}

QString StatusText()
{
    return OnProgramThread([] {
               TUserMainForm* form = MainForm();
               auto* label = form ? form->findChild<QLabel*>(QStringLiteral("BoundDeviceStateText")) : nullptr;
               return label ? label->text() : QString();
           })
        .value_or(QString());
}

bool Active()
{
    return OnProgramThread([] { return Bound() != nullptr && Bound()->IsBoundDeviceActive(); }).value_or(false);
}

// Program thread only: an open popup with the text.
bool PopupShown(const QString& text)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<TPopupNotifierForm*>(widget))
            if (popup->Stage() != TPopupNotifierForm::psClosed && popup->Text() == text)
                return true;
    return false;
}

// The names of this process's threads besides the main thread.
std::multiset<std::string> ThreadNames()
{
    std::multiset<std::string> names;
    const std::string self = std::to_string(getpid());
    if (DIR* tasks = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(tasks))
        {
            if (entry->d_name[0] == '.' || self == entry->d_name)
                continue;
            names.insert(ReadTextFile(std::string("/proc/self/task/") + entry->d_name + "/comm"));
        }
        closedir(tasks);
    }
    return names;
}

bool MapsEngine(pid_t pid)
{
    return ReadTextFile("/proc/" + std::to_string(pid) + "/maps").find("libKPH7.so") != std::string::npos;
}

struct TPorts
{
    unsigned Registrar = FreeUdpPorts(1);
    unsigned EngineSip = FreeUdpPorts(1);
    unsigned EngineRtp = FreeUdpPorts(8);
};

// alice, with the softphone's contact among her devices (its display is
// the engine's contact string), and carol for the second instance.
std::string WriteFixture(const std::string& dir, const TPorts& ports)
{
    const std::string path = dir + "/softphone.ini";
    std::ofstream(path) << "[application AT_CLIENT_GATE]\n[application AT_FILE_MANAGER]\n"
                           "[update]\naccept = 2.0.23\n[gate]\nsystem = 1\n"
                           "[user alice]\npassword = wonderland\nid = 101\nfirst = Alice\nlast = Archer\n"
                           "extension = 201\nsip = alice@pbx.test\nprofile = Standard\ngroup = 1\n"
                           "[user carol]\npassword = switchboard\nid = 102\nfirst = Carol\nlast = Cole\n"
                           "extension = 202\nsip = carol@pbx.test\nprofile = Standard\ngroup = 1\n"
                           "[device sip:alice@127.0.0.1:"
                        << ports.EngineSip
                        << " Kovrin Windows Softphone]\nid = 301\nuser = alice\n"
                           "[group Sales]\nid = 1\n"
                           "[location Head office]\nid = 501\ntimezone = Europe/Berlin\ndefault = yes\n"
                           "[profile Standard]\nid = 701\n";
    return path;
}

// The user's configuration file, where the program writes it.
std::string ConfigPath()
{
    return std::string(std::getenv("XDG_DATA_HOME")) + "/Kovrin/Temp/alice.softphone.cfg";
}

// The keys the program does not write: the registrar's port, the engine's
// own ports, and registration through the proxy.
void SeedConfig(const TPorts& ports)
{
    fs::create_directories(fs::path(ConfigPath()).parent_path());
    std::ofstream(ConfigPath()) << "[SIP_CONFIG]\nPROXY_PORT=" << ports.Registrar << "\nPHONE_SIP_PORT=" << ports.EngineSip
                                << "\nRTP_START_PORT=" << ports.EngineRtp
                                << "\nREGISTER_W_PROXY=Yes\nBACKUP_PROXY_ADDR=\nDISPLAY_NAME=Alice\n";
}

// The file as Python's configparser reads it: "section.key=value" lines.
std::string ParsedConfig(const std::string& dir)
{
    const std::string out = dir + "/parsed.txt";
    const std::string command = "python3 -c 'import configparser,sys\n"
                                "c=configparser.ConfigParser(interpolation=None)\nc.optionxform=str\n"
                                "c.read(sys.argv[1])\n"
                                "for s in c.sections():\n"
                                "  for k,v in c.items(s): print(s+\".\"+k+\"=\"+v)' '" +
                                ConfigPath() + "' > '" + out + "' 2>&1";
    return std::system(command.c_str()) == 0 ? ReadTextFile(out) : "configparser failed: " + ReadTextFile(out);
}

std::string WorkDir()
{
    const std::string dir = std::string(std::getenv("QV_TEST_TMP")) + "/" +
                            testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(dir);
    return dir;
}

// The registrar's SIP on the wire: frame, method, status, Digest user name,
// Expires header and the contact's expires.
std::vector<std::vector<std::string>> SipRows(TsharkCapture& capture)
{
    std::vector<std::vector<std::string>> rows = capture.Rows();
    for (auto& row : rows)
    {
        row.resize(6);
        std::string& user = row[3];
        user.erase(std::remove(user.begin(), user.end(), '"'), user.end());
    }
    return rows;
}

std::string Dump(const std::vector<std::vector<std::string>>& rows)
{
    std::string text;
    for (const auto& row : rows)
    {
        for (const std::string& cell : row)
            text += cell + "|";
        text += "\n";
    }
    return text;
}

bool Skip(std::string& why)
{
    if (!ProgramInstalled("kamailio") || !ProgramInstalled("kamcmd"))
        why = "kamailio is not installed";
    else if (!ProgramInstalled("python3"))
        why = "python3 is not installed";
    return !why.empty();
}

} // namespace

TEST(QVUserSoftphone, BindingRegistersTheEngineUnbindingUnregistersAndASecondInstanceGetsNone)
{
    std::string why;
    if (Skip(why))
        GTEST_SKIP() << why;
    const std::string dir = WorkDir();
    TPorts ports;
    Kamailio registrar(dir, ports.Registrar, "alice", "wonderland");
    ASSERT_TRUE(registrar.Running()) << registrar.Log();
    const TTestStandIn standIn(WriteFixture(dir, ports));
    SeedConfig(ports);
    const std::string port = std::to_string(ports.Registrar);
    TsharkCapture capture({"udp port " + port, "-d udp.port==" + port + ",sip",
                           "-e frame.number -e sip.Method -e sip.Status-Code -e sip.auth.username -e sip.Expires"
                           " -e sip.contact.expires",
                           '|'},
                          400, 300);

    TQVUserRun run;
    run.Script = [&] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
        const std::multiset<std::string> before = ThreadNames();
        const std::optional<int> bound = OnProgramThread([] { return Bound()->BindToSoftphone(); }, 150000);
        ASSERT_TRUE(bound.has_value()) << "the bind did not return";
        ASSERT_EQ(*bound, 0) << registrar.Log();
        EXPECT_TRUE(MapsEngine(getpid()));
        // The threads the start brought: the engine's.
        std::multiset<std::string> engine = ThreadNames();
        for (const std::string& name : before)
            if (auto found = engine.find(name); found != engine.end())
                engine.erase(found);
        EXPECT_FALSE(engine.empty()) << "no engine threads";

        // The file: the five keys written, the seeded ones kept, no password.
        const std::string parsed = ParsedConfig(dir);
        for (const std::string& line :
             {std::string("NET_CONFIG.IP_ADDR=127.0.0.1\n"), std::string("SIP_CONFIG.DEVICE_ID=alice\n"),
              std::string("SIP_CONFIG.PROXY_ADDR=127.0.0.1\n"), std::string("SIP_CONFIG.PAGE_SERVER_ADDR=\n"),
              std::string("AUDIO_INFO.CODEC=0\n"), "SIP_CONFIG.PROXY_PORT=" + port + "\n",
              "SIP_CONFIG.PHONE_SIP_PORT=" + std::to_string(ports.EngineSip) + "\n",
              std::string("SIP_CONFIG.REGISTER_W_PROXY=Yes\n")})
            EXPECT_NE(parsed.find(line), std::string::npos) << line << "in\n" << parsed;
        EXPECT_EQ(ReadTextFile(ConfigPath()).find("wonderland"), std::string::npos);

        // Registered: the bound device is active and the status line says so.
        EXPECT_TRUE(Eventually([] { return Active(); }, 60)) << registrar.Log();
        EXPECT_TRUE(Eventually([] { return StatusText() == QStringLiteral("Softphone"); }))
            << StatusText().toStdString();
        EXPECT_TRUE(OnProgramThread([] {
                        return GrabNotBlank(MainForm(), QV_TEST_ARTIFACTS, "UserMainForm-Softphone.png");
                    }).value_or(false))
            << "the window is blank";
        const std::string location = registrar.Location();
        EXPECT_NE(location.find("sip:alice@127.0.0.1:" + std::to_string(ports.EngineSip)), std::string::npos)
            << location;

        // A second instance of the desktop user, logged on as carol, binds
        // to the softphone at its log-on: refused, nothing loaded.
        const std::vector<std::string> channels = {"client_state", "connection", "ui_notify"};
        const fs::path secondWork = PrepareQVUserFolder("qvuser_second", QV_QVUSER_PROGRAM, channels);
        const fs::path secondLog = secondWork / "debug.log";
        const auto writtenAt = fs::last_write_time(ConfigPath());
        {
            QVUserProcess second(secondWork, {"u=127.0.0.1", "n=carol", "p=switchboard", "b=Internal", "new"},
                                 StandInEnvironment(standIn.Pbx));
            ASSERT_TRUE(second.started());
            // The binding of the command line is tried while the state
            // loads, before the log-on is announced.
            EXPECT_TRUE(Eventually([&] {
                const std::string log = ReadTextFile(secondLog);
                return log.find("carol: UI_Notification(KM_LOGIN)") != std::string::npos &&
                       log.find("KM_BIND_CHANGED(") != std::string::npos;
            }, 90)) << ReadTextFile(secondLog);
            EXPECT_FALSE(MapsEngine(second.pid()));
            EXPECT_EQ(fs::last_write_time(ConfigPath()), writtenAt) << "the second instance wrote the file";
            kill(second.pid(), SIGTERM);
            second.wait(30);
        }
        // The first goes on.
        EXPECT_TRUE(Active());
        EXPECT_TRUE(MapsEngine(getpid()));

        // Unbinding un-registers and ends the engine's threads.
        EXPECT_TRUE(OnProgramThread([] { return Bound()->CancelBindNow(); }, 60000).value_or(false));
        EXPECT_TRUE(Eventually([] { return StatusText() == QStringLiteral("Bind to..."); }));
        EXPECT_TRUE(Eventually([&] {
            const std::multiset<std::string> now = ThreadNames();
            return std::none_of(engine.begin(), engine.end(),
                                [&](const std::string& name) { return now.count(name) > before.count(name); });
        }, 30)) << "engine threads left";
        const std::string after = registrar.Location();
        EXPECT_EQ(after.find("sip:alice@"), std::string::npos) << after;
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);

    capture.Stop();
    const auto rows = SipRows(capture);
    if (!capture.Capturing())
        return; // tshark may not capture here: the registrar's log stands
    // REGISTER, 401, REGISTER with Digest as alice, 200; then the
    // un-registration (Expires: 0) and its answer.
    size_t step = 0;
    bool unregistered = false;
    for (const auto& row : rows)
    {
        const std::string& method = row[1];
        const std::string& status = row[2];
        if (step == 0 && method == "REGISTER" && row[3].empty())
            step = 1;
        else if (step == 1 && status == "401")
            step = 2;
        else if (step == 2 && method == "REGISTER" && row[3] == "alice")
            step = 3;
        else if (step == 3 && status == "200")
            step = 4;
        else if (step == 4 && method == "REGISTER" && (row[4] == "0" || row[5] == "0"))
            unregistered = true;
    }
    EXPECT_EQ(step, 4u) << Dump(rows);
    EXPECT_TRUE(unregistered) << Dump(rows);
}

TEST(QVUserSoftphone, APasswordTheRegistrarRefusesLeavesNoActiveDevice)
{
    std::string why;
    if (Skip(why))
        GTEST_SKIP() << why;
    const std::string dir = WorkDir();
    TPorts ports;
    Kamailio registrar(dir, ports.Registrar, "alice", "not-the-log-on-password");
    ASSERT_TRUE(registrar.Running()) << registrar.Log();
    const TTestStandIn standIn(WriteFixture(dir, ports));
    SeedConfig(ports);

    TQVUserRun run;
    run.Script = [&] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
        const std::optional<int> bound = OnProgramThread([] { return Bound()->BindToSoftphone(); }, 150000);
        ASSERT_TRUE(bound.has_value()) << "the bind did not return";
        const QString failed = QStringLiteral("QVOR Softphone SIP registration failed");
        // As the engine reports it: a failed start, or a registration
        // result that leaves the bound softphone inactive.
        EXPECT_TRUE(Eventually([&] {
            return OnProgramThread([&] {
                       return PopupShown(failed) ||
                              (Bound()->Kind() == bkSoftphone && Bound()->Activity() == daInactive);
                   })
                .value_or(false);
        }, 150)) << registrar.Log();
        EXPECT_FALSE(Active());
        OnProgramThread([] { return Bound()->CancelBindNow(); }, 60000);
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
    EXPECT_GE(registrar.Requests("REGISTER").size(), 2u) << registrar.Log();
}

namespace
{
// sipp on loopback, its own port; the shell's first line is its process
// number, which sipp takes over. Ends by itself after its one call or its
// time-out; stopped by its pid when the test ends first.
class Sipp
{
public:
    Sipp(const std::string& dir, const std::string& name, const std::string& arguments)
    {
        if (!ProgramInstalled("sipp"))
            return;
        const std::string folder = dir + "/" + name;
        fs::create_directories(folder);
        process_ = std::make_unique<ChildProcess>("echo $$; cd '" + folder + "' && exec sipp " + arguments +
                                                  " -m 1 -nostdin -recv_timeout 60000 -timeout 90 -trace_msg"
                                                  " -message_file sipp.log > sipp.out 2>&1");
        pid_ = atoi(process_->WaitForLine([](const std::string&) { return true; }).c_str());
        log_ = folder + "/sipp.log";
    }
    ~Sipp()
    {
        if (pid_ > 0 && !ended_)
            kill(pid_, SIGTERM);
        if (process_)
            process_->Wait();
    }
    Sipp(const Sipp&) = delete;
    Sipp& operator=(const Sipp&) = delete;

    // Its exit status once it ended by itself (0: the call went as its
    // scenario says).
    int Wait()
    {
        ended_ = true;
        return process_ ? process_->Wait() : -1;
    }
    std::string Log() const { return ReadTextFile(log_); }

private:
    std::unique_ptr<ChildProcess> process_;
    pid_t pid_ = 0;
    bool ended_ = false;
    std::string log_;
};

// Program thread only: the voice sessions' states, in list order.
std::vector<int> VoiceStates()
{
    std::vector<int> states;
    TCallsServices* calls = InstalledCallsServices();
    if (calls == nullptr)
        return states;
    TSessionList& list = calls->Sessions();
    for (int i = 0; i < list.GetCount(); ++i)
        if (list.GetItem(i)->GetKind() == skVoice)
            states.push_back(list.GetItem(i)->GetState());
    return states;
}

std::vector<int> VoiceStatesNow()
{
    return OnProgramThread([] { return VoiceStates(); }).value_or(std::vector<int>{-1});
}

// Program thread only: the command on the first voice session.
bool CommandFirstCall(TSessionCmd command)
{
    TCallsServices* calls = InstalledCallsServices();
    if (calls == nullptr)
        return false;
    TSessionList& list = calls->Sessions();
    for (int i = 0; i < list.GetCount(); ++i)
        if (list.GetItem(i)->GetKind() == skVoice)
            return list.ExecuteCommand(*list.GetItem(i), command);
    return false;
}
} // namespace

// Bound to the softphone and registered at kamailio: a call placed from the
// client reaches sipp's callee through kamailio, rings and is connected in
// the session area, and the client's hang-up ends it with a BYE; then sipp
// calls the user through kamailio: the incoming call rings in the session
// area, Answer connects it, and the far end's BYE ends the row.
TEST(QVUserSoftphone, CallsPlacedAndAnsweredThroughTheRegistrarAreSessionRows)
{
    std::string why;
    if (Skip(why))
        GTEST_SKIP() << why;
    if (!ProgramInstalled("sipp"))
        GTEST_SKIP() << "sipp is not installed";
    const std::string dir = WorkDir();
    TPorts ports;
    const unsigned calleePort = FreeUdpPorts(1);
    const unsigned callerPort = FreeUdpPorts(1);
    const unsigned sippMedia = FreeUdpPorts(4);
    Kamailio registrar(dir, ports.Registrar, "alice", "wonderland");
    ASSERT_TRUE(registrar.Running()) << registrar.Log();
    const TTestStandIn standIn(WriteFixture(dir, ports));
    SeedConfig(ports);

    TQVUserRun run;
    run.Script = [&] {
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
        ASSERT_EQ(OnProgramThread([] { return Bound()->BindToSoftphone(); }, 150000).value_or(-1), 0)
            << registrar.Log();
        ASSERT_TRUE(Eventually([] { return Active(); }, 60)) << registrar.Log();

        // Out: to sipp's callee, an address beside the registrar, through it.
        {
            Sipp callee(dir, "callee",
                        "-sf '" QV_SCENARIOS "/callee_held.xml' -i 127.0.0.1 -p " + std::to_string(calleePort) +
                            " -mp " + std::to_string(sippMedia));
            const std::string target = "127.0.0.1:" + std::to_string(calleePort);
            ASSERT_TRUE(OnProgramThread([&] {
                            return InstalledCallsServices()->CurrentPhoneStub().MakeCall(
                                QString::fromStdString(target), GetNullGroupId(), 0);
                        }).value_or(false));
            EXPECT_TRUE(Eventually([] { return VoiceStatesNow() == std::vector<int>{ssConnected}; }, 60))
                << callee.Log() << registrar.Log();
            EXPECT_TRUE(OnProgramThread([] {
                            return GrabNotBlank(MainForm(), QV_TEST_ARTIFACTS, "UserMainForm-SoftphoneConnected.png");
                        }).value_or(false));
            // The phone key "5" goes to the engine as one DTMF digit; two
            // characters are no key.
            EXPECT_TRUE(OnProgramThread([] {
                            return InstalledCallsServices()->CurrentPhoneStub().ExecutePhoneFunction(
                                1, QStringLiteral("5"));
                        }).value_or(false));
            EXPECT_FALSE(OnProgramThread([] {
                             return InstalledCallsServices()->CurrentPhoneStub().ExecutePhoneFunction(
                                 1, QStringLiteral("55"));
                         }).value_or(true));
            // Held and retrieved: each a re-INVITE the callee answers.
            EXPECT_TRUE(OnProgramThread([] { return CommandFirstCall(Hold); }).value_or(false));
            EXPECT_TRUE(Eventually([] { return VoiceStatesNow() == std::vector<int>{ssHolding}; }, 60))
                << callee.Log();
            EXPECT_TRUE(OnProgramThread([] {
                            return GrabNotBlank(MainForm(), QV_TEST_ARTIFACTS, "UserMainForm-SoftphoneHeld.png");
                        }).value_or(false));
            EXPECT_TRUE(OnProgramThread([] { return CommandFirstCall(Retrieve); }).value_or(false));
            EXPECT_TRUE(Eventually([] { return VoiceStatesNow() == std::vector<int>{ssConnected}; }, 60))
                << callee.Log();
            EXPECT_TRUE(OnProgramThread([] { return CommandFirstCall(Disc); }).value_or(false));
            EXPECT_TRUE(Eventually([] { return VoiceStatesNow().empty(); }, 60)) << callee.Log();
            EXPECT_EQ(callee.Wait(), 0) << callee.Log();
            const std::string log = callee.Log();
            EXPECT_NE(log.find("INVITE sip:"), std::string::npos) << log;
            EXPECT_NE(log.find("BYE sip:"), std::string::npos) << log;
        }

        // In: sipp's caller calls alice at the registrar.
        {
            Sipp caller(dir, "caller",
                        "-sf '" QV_SCENARIOS "/caller_through_proxy.xml' 127.0.0.1:" +
                            std::to_string(ports.Registrar) + " -s alice -i 127.0.0.1 -p " +
                            std::to_string(callerPort) + " -mp " + std::to_string(sippMedia + 2) +
                            " -key engine 127.0.0.1:" + std::to_string(ports.EngineSip));
            EXPECT_TRUE(Eventually([] { return VoiceStatesNow() == std::vector<int>{ssRinging}; }, 60))
                << caller.Log() << registrar.Log();
            EXPECT_TRUE(OnProgramThread([] {
                            return GrabNotBlank(MainForm(), QV_TEST_ARTIFACTS, "UserMainForm-SoftphoneRinging.png");
                        }).value_or(false));
            EXPECT_TRUE(OnProgramThread([] { return CommandFirstCall(Answer); }).value_or(false));
            // Answered; the caller hangs up a second later.
            EXPECT_TRUE(Eventually([] { return VoiceStatesNow().empty(); }, 60)) << caller.Log();
            EXPECT_EQ(caller.Wait(), 0) << caller.Log();
            const std::string log = caller.Log();
            EXPECT_NE(log.find("SIP/2.0 200"), std::string::npos) << log;
        }
        EXPECT_TRUE(OnProgramThread([] { return Bound()->CancelBindNow(); }, 60000).value_or(false));
    };
    EXPECT_EQ(RunQVUserInProcess(run), 0);
}
