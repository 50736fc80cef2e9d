/*
 * Drives the console commands as typed lines and compares the exact terminal text, the events
 * posted to the recording session manager and the stored configuration. The fixture adds the
 * command table to the test terminal's shell, and its recording parts stand where the engine's own
 * would be. Configuration, RTP history and the command switches outlive a single test, so the
 * tests that touch them set or restore the values they rely on.
 */
#include "KPShellCommands.h"

#include <string>

#include "KPConfigAccessors.h"
#include "KPEvent.h"
#include "KPRtpInfoPrint.h"
#include "KP_RTP_Monitor.h"
#include "KP_Recording_Parts.h"
#include "testing/Terminal_Test_Support.h"

namespace
{

class EngineShellCommands : public TerminalTest
{
protected:
    void SetUp() override
    {
        TerminalTest::SetUp();
        terminal_->GetShell().AddCommandList(KP::KPShellCommandTable());
    }

    // Flattens the posted events into comparable text: the kind, the button number and, where the
    // event has one, its text. "kcall 201" thus becomes "hook", the number of BN_SEND and "201".
    // Whatever is not a hook event is written as "button".
    std::vector<std::string> Posted()
    {
        std::vector<std::string> texts;
        for (const KP::PostedEvent& event : parts_.session_manager.Posted())
            texts.push_back((event.type == KP_Hook_Event ? "hook " : "button ") + std::to_string(event.button) +
                            (event.has_text ? " " + event.text : ""));
        return texts;
    }

    // Must stay declared before scope_, which is built from a reference to it; members are
    // destroyed in reverse order, so the scope ends first.
    KP::RecordingParts parts_;
    KP::RecordingParts::Scope scope_{parts_};
};

TEST_F(EngineShellCommands, WrongWordCountsPrintTheHelpLineAndPressNothing)
{
    struct Case
    {
        const char* line;
        const char* help;
    } cases[] = {
        {"kconf x", " kconf               kconf;          CONF button\n"},
        {"khook 1 2", " khook               khook n;        n=0 - Primary, n=1:4 - lines\n"},
        {"kcall", " kcall               kcall URI;      make call\n"},
        {"kredir 1", " kredir              kredir line URI Redirect ringing line to URI\n"},
        {"estate 5", " estate              Get encryption state of line. Usage enc [line - 1..4]\n"},
        {"estate 0", " estate              Get encryption state of line. Usage enc [line - 1..4]\n"},
        {"emode 4", " emode               Set encryption mode: 0-norm on, 1-norm off, 2-always on, 3-never on\n"},
        {"emode -1", " emode               Set encryption mode: 0-norm on, 1-norm off, 2-always on, 3-never on\n"},
        {"ktime 10001", " ktime               ktime           Print hi-res timer value\n"},
        {"kid x", " kid                 kid             Prints Contact/UserAgent info\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.line), c.help) << c.line;
    // Checked once after all the cases: a single event posted by a refused command would show up
    // here.
    EXPECT_TRUE(Posted().empty());
}

TEST_F(EngineShellCommands, PhoneCommandsGoThroughTheExports)
{
    Run("khook");
    Run("khook 2");
    Run("kcall 201");
    Run("kconf");
    Run("kdtmf 12");
    // "khook" without a number arrives as the speaker button and "khook 2" as the button of the
    // second call. Of "kdtmf 12" only the first digit appears.
    EXPECT_EQ(Posted(), (std::vector<std::string>{"hook " + std::to_string(BN_SPEAKER),
                                                  "hook " + std::to_string(BN_CALL2), "hook " + std::to_string(BN_SEND) + " 201",
                                                  "button " + std::to_string(BN_CONF), "button " + std::to_string(BN_ONE)}));
    EXPECT_EQ(parts_.audio_manager.Calls(), std::vector<std::string>{"ReplaceSrcByDst 0 0 14 49 90"});
}

// Mode 9 is tried while 2 is stored, so the second check proves that a refused mode leaves the old
// value in place.
TEST_F(EngineShellCommands, EncryptionModeZeroToThreeIsStored)
{
    Run("emode 2");
    EXPECT_EQ(KP::sip_configReadAccessor()->encryption, 2);
    Run("emode 9");
    EXPECT_EQ(KP::sip_configReadAccessor()->encryption, 2);
    Run("emode 0");
    EXPECT_EQ(KP::sip_configReadAccessor()->encryption, 0);
}

TEST_F(EngineShellCommands, CodecNamesAndSwitches)
{
    const char* names[] = {"u-Law", "A-Law", "G.729A", "G.729AB", "UNKNWN"};
    // Runs one past the last known codec, so that 4 exercises the fallback name.
    for (int codec = 0; codec <= 4; ++codec)
    {
        // The accessor is a temporary and is gone at the end of this statement, before kcodec
        // opens its own.
        KP::audio_infoWriteAccessor(KP::KPConfigManager::Instance())->codec = codec;
        EXPECT_EQ(Run("kcodec"), std::string("Current codec is ") + names[codec] + "\n");
    }
    KP::audio_infoWriteAccessor(KP::KPConfigManager::Instance())->codec = 0;
    // The order matters: the switches are static to the program, and ending with AEC on and
    // recording off returns them to their initial values.
    EXPECT_EQ(Run("kaec 0"), "AEC is Off\n");
    EXPECT_EQ(Run("kaec 1"), "AEC is On\n");
    EXPECT_EQ(Run("krec"), "debug_rec is On\n");
    EXPECT_EQ(Run("krec"), "debug_rec is Off\n");
}

// With no session behind the lines each query still answers: idle, not encrypted, or a lone rule
// for an empty RTP list.
TEST_F(EngineShellCommands, IdleBeforeTheSessionManagerRunsAndDumpsPrintNothing)
{
    EXPECT_EQ(Run("s_check_idle"), "SIP is Idle\n");
    EXPECT_EQ(Run("s_force_idle"), "SIP is Idle\n");
    EXPECT_EQ(Run("s_sess_print"), "");
    EXPECT_EQ(Run("estate 1"), "Encrypt:1:0\n");
    EXPECT_EQ(Run("estate 4"), "Encrypt:4:0\n"); // the last line there is
    EXPECT_EQ(Run("rtp_current"), "---------------------------\n");
}

// A missing, zero or negative count falls back to ten samples, numbered 0 to 9, which the line
// count and the first and last index confirm.
TEST_F(EngineShellCommands, KtimeTakesTenForACountBelowOne)
{
    for (const char* line : {"ktime", "ktime 0", "ktime -3"})
    {
        const std::string out = Run(line);
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 10) << line;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(out.rfind(" 0: Delta t is ", 0), 0u) << out;
        EXPECT_NE(out.find("\n 9: Delta t is "), std::string::npos) << out;
    }
    const std::string three = Run("ktime 3");
    EXPECT_EQ(std::count(three.begin(), three.end(), '\n'), 3);
}

// Apart from the two times, the values differ from one another, so a swapped field shows in the
// output. The negative lost count checks signed printing, and 65535 would appear as -1 if it were
// narrowed to a signed 16-bit number.
KP::RtpInfo rtp_record()
{
    KP::RtpInfo r{};
    r.line = 1;
    r.ssrc = 305419896;
    r.seq = 17;
    r.jitter = 12;
    r.jitter_max = 40;
    r.lost = -2;
    r.received = 250;
    r.sent = 251;
    r.overflow = 3;
    r.underflow = 4;
    r.start_sec = 0;
    r.time_sec = 0;
    r.remote.sin_family = AF_INET;
    // Port and address are stored in network order, as a socket address holds them; the printer
    // has to turn them back.
    r.remote.sin_port = htons(40002);
    r.remote.sin_addr.s_addr = htonl(0x7F000002);
    r.remote_ssrc = 99;
    r.remote_seq = 65535;
    r.remote_jitter = 7;
    r.remote_lost = 5;
    r.port = 30000;
    return r;
}

TEST_F(EngineShellCommands, RtpRecordLinesArePaddedTo25)
{
    // ctime_r gives local time, so the zone is fixed to make second 0 read as midnight on 1
    // January 1970. tzset makes the changed variable take effect.
    setenv("TZ", "UTC", 1);
    tzset();
    KP::PrintRtpInfo(*terminal_, rtp_record(), 0x7F000001);
    // The calendar text fills the 25 characters with its own line end.
    // One literal: a chain of std::string additions here made GCC 12 warn
    // of copies out of bounds that cannot happen.
    const char* const expected = "start:     Thu Jan  1 00:00:00 1970\n"
                                 "timestamp: Thu Jan  1 00:00:00 1970\n"
                                 "line:      1                        \n"
                                 "ip:        127.0.0.1                remote ip:     127.0.0.2                \n"
                                 "port:      30000                    remote port:   40002                    \n"
                                 "ssrc:      305419896                remote ssrc:   99                       \n"
                                 "jitter:    12                       remote jitter: 7                        \n"
                                 "jitter max:40                       \n"
                                 "lost:      -2                       remote lost:   5                        \n"
                                 "overflow:  3                        \n"
                                 "underflow: 4                        \n"
                                 "sent:      251                      \n"
                                 "received:  250                      \n"
                                 "seq:       17                       remote seq:    65535                    \n";
    EXPECT_EQ(Output(), expected);
}

TEST_F(EngineShellCommands, HistoryIsPrintedFramedAndClearedOnlyByLowerCaseClear)
{
    // The monitor is shared by the whole program, so records of other tests are removed before the
    // one record is added.
    KP::RTP_Monitor::instance()->ClearRecords();
    KP::RTP_Monitor::instance()->AddRecord(rtp_record());
    const std::string rule = "---------------------------\n";
    // "Clear" runs after the plain print and must show the record again, which proves that it
    // removed nothing.
    for (const char* line : {"rtp_history", "rtp_history Clear"})
    {
        const std::string out = Run(line);
        EXPECT_EQ(out.rfind(rule + "start:     ", 0), 0u) << line << "\n" << out;
        EXPECT_EQ(out.substr(out.size() - rule.size()), rule);
        EXPECT_NE(out.find("sent:      251"), std::string::npos);
    }
    EXPECT_EQ(Run("rtp_history clear"), "done\n");
    // An empty history still prints the closing rule, and nothing else.
    EXPECT_EQ(Run("rtp_history"), rule);
}

} // namespace
