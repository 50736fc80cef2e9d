#include "KPH7phone.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ESL_Exception.h"
#include "KPConfigAccessors.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Event_Names.h"
#include "KP_Fake_Clock.h"
#include "KP_Process_Threads.h"
#include "KP_Recording_Parts.h"
#include "KP_Utils.h"
#include "KP_UIManager.h"
#include "SystemEvent.h"
#include "TelephonyEvent.h"
#include "qvplatform/win_socket.h"

namespace
{

// "system <reason>" and "telephony <type>" of what was posted.
class EventRecorder final : public KP::UIManager
{
public:
    void Initialize() override {}
    void Shutdown() override {}
    void PostEvent(KPEvent* event, bool) override
    {
        // The phone may post from its own thread while the test reads. The guard is held to the
        // end of the method, so it also covers on_ready.
        std::lock_guard<std::mutex> guard(lock_);
        if (SystemEvent* system = dynamic_cast<SystemEvent*>(event))
            events_.push_back("system " + std::to_string(system->GetReason()));
        else if (TelephonyEvent* telephony = dynamic_cast<TelephonyEvent*>(event))
            events_.push_back("telephony " + std::to_string(telephony->GetTelephonyType()));
        SystemEvent* system = dynamic_cast<SystemEvent*>(event);
        // The callback runs with lock_ held and the mutex is not recursive, so an on_ready that
        // calls Events() or SystemEvents() would deadlock.
        if (system && system->GetReason() == KP_SR_System_ready && on_ready)
            on_ready();
        // Has to stay last: it gives up the reference to the event, and system points into the
        // same object.
        event->Release();
    }
    // Runs as "System ready" is posted, on the posting thread.
    std::function<void()> on_ready;
    std::vector<std::string> Events()
    {
        // Returns a copy, so the caller can go through it without the lock while further events
        // arrive.
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    // The system events only.
    std::vector<std::string> SystemEvents()
    {
        std::vector<std::string> system;
        // A match at position 0 makes this a prefix test. The loop works on a copy, so the order
        // of posting is kept and the lock is already free.
        for (const std::string& event : Events())
            if (event.rfind("system ", 0) == 0)
                system.push_back(event);
        return system;
    }

private:
    std::mutex lock_;
    std::vector<std::string> events_;
};

// The ids in now that are not in before.
std::set<std::string> new_ids(const std::set<std::string>& before, const std::set<std::string>& now)
{
    std::set<std::string> added;
    for (const std::string& id : now)
        if (!before.count(id))
            added.insert(id);
    return added;
}

// Polls the condition for up to 20 s.
template <class Condition> bool eventually(Condition condition)
{
    // Counts real sleeps and not the fake clock, so a poll still ends when a test's engine time
    // stands still.
    for (int i = 0; i < 20000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // One last look after the final sleep, so a condition that came true during it still counts.
    return condition();
}

// Sets the TFTP server for the test's lifetime; the change itself asks
// for no restart. Its port is one that nothing listens on, so a download
// ends at once with "no answer".
class TftpServerScope final
{
public:
    explicit TftpServerScope(const char* server, const char* alternative = "")
    {
        {
            const SOCKET probe = QvSocketCreateUdp();
            QvSocketBind(probe, 0x7F000001u, 0);
            WORD port = 0;
            QvSocketLocalAddress(probe, nullptr, &port);
            QvSocketClose(probe);
            setenv("QV_KPH7_TFTP_PORT", std::to_string(port).c_str(), 1);
        }
        {
            // The block ends the accessor before ClearModified runs on the same section.
            KP::net_configWriteAccessor net;
            net->tftp_server_addr = server;
            net->alt_tftp_server = alternative;
        }
        KP::KPConfigManager::Instance().Section<KP::net_config>().ClearModified();
    }
    // Puts back empty strings, not the values found at construction, so these scopes must not be
    // nested: the inner one would take the server away from the outer one.
    ~TftpServerScope()
    {
        unsetenv("QV_KPH7_TFTP_PORT");
        {
            KP::net_configWriteAccessor net;
            net->tftp_server_addr = "";
            net->alt_tftp_server = "";
        }
        KP::KPConfigManager::Instance().Section<KP::net_config>().ClearModified();
    }
};

class PhoneTest : public testing::Test
{
protected:
    void SetUp() override { KP::KPConfigManager::Instance().CheckReboot(); }

    // The order of the members matters: scope_ is built from parts_ and has to go before it. A new
    // fixture object is made for each test, so recorded calls and events start empty.
    KP::RecordingParts parts_;
    KP::RecordingParts::Scope scope_{parts_};
    EventRecorder ui_;
};

TEST_F(PhoneTest, WithNothingToRegisterTheStartUpEndsIdleAfterTheSessionManagerStarted)
{
    KP::DebugLevelScope level(KP::DG_KPH7phone);
    KP::DebugCapture capture;
    KPH7phone phone(&ui_);
    // Run does the whole start-up on this thread, so the results can be checked as soon as it
    // returns.
    phone.Run();
    EXPECT_EQ(phone.GetState(), KPH7phone::KPH7_IDLE);
    // Ready once, at the end of the start-up.
    EXPECT_EQ(ui_.SystemEvents(), std::vector<std::string>{"system 26"});
    EXPECT_EQ(parts_.audio_hardware.Calls(), (std::vector<std::string>{"AudioConnect 1 0", "AudioConnect 0 0"}));
    EXPECT_EQ(parts_.audio_thread.Calls(), std::vector<std::string>{"Start"});
    EXPECT_EQ(parts_.hook_controller.forced_path_updates.load(), 1);
    EXPECT_EQ(parts_.audio_manager.Calls(), std::vector<std::string>{"UpdateState"});
    EXPECT_EQ(parts_.session_manager.Calls(), (std::vector<std::string>{"Initialize", "RestoreDndAndForward"}));
    EXPECT_EQ(phone.GetSessionManager(), &parts_.session_manager);
    EXPECT_EQ(phone.GetRegistrationTime(), 0);
    for (const char* state : {"KPH7_START_TFTP", "KPH7_START_SYSTEM_TIME", "KPH7_START_SIP_REGISTR", "KPH7_IDLE"})
        EXPECT_TRUE(capture.Contains(std::string("[INFO] Enter state ") + state)) << state;
}

// The verdict "System ready" follows the SIP start and the hand-over of
// the session manager, whatever the STUN service reported during that
// start: a client program acting on it at once finds SIP running.
TEST_F(PhoneTest, WithNothingToRegisterReadyFollowsTheSipStartWhateverStunReports)
{
    const struct
    {
        const char* name;
        std::vector<int> during_sip_start;
    } cases[] = {
        {"no STUN", {}},
        {"STUN up", {KP_SR_Stun_lookup, KP_SR_Stun_up}},
        {"STUN server silent", {KP_SR_Stun_lookup}},
        {"wrong NAT", {KP_SR_Stun_lookup, KP_SR_Stun_Wrong_NAT}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EventRecorder ui;
        KPH7phone phone(&ui);
        bool started = false;
        // The hook runs inside phone.Run(), in the middle of the SIP start. It raises the listed
        // reasons first and sets started last, so a ready event posted in response to one of them
        // would be seen as too early.
        parts_.session_manager.on_initialize = [&] {
            for (int reason : c.during_sip_start)
                phone.RaiseSystemEvent(reason);
            started = true;
        };
        // Holds one entry for each ready event, so a single comparison checks both count and
        // order: a ready before the hand-over gives {false}, a second one gives {true, true}, and
        // only {true} passes.
        std::vector<bool> handed_over;
        ui.on_ready = [&] { handed_over.push_back(started && phone.GetSessionManager() == &parts_.session_manager); };
        phone.Run();
        EXPECT_EQ(phone.GetState(), KPH7phone::KPH7_IDLE);
        EXPECT_EQ(handed_over, std::vector<bool>{true});
    }
    // The hook holds references to locals of the loop, so it must not stay behind in parts_.
    parts_.session_manager.on_initialize = nullptr;
}

TEST_F(PhoneTest, AFailedSoundDeviceTestEndsTheStartUpWithoutSip)
{
    KP::DebugCapture capture;
    // The failure surfaces as an exception that Run handles itself: it returns normally, with the
    // state left at the step that failed and a verdict of 24 where a ready start-up posts 26.
    parts_.audio_hardware.fail = true;
    KPH7phone phone(&ui_);
    phone.Run();
    EXPECT_EQ(phone.GetState(), KPH7phone::KPH7_START_SYSTEM_TIME);
    EXPECT_EQ(ui_.SystemEvents(), std::vector<std::string>{"system 24"});
    EXPECT_TRUE(parts_.session_manager.Calls().empty());
    EXPECT_TRUE(parts_.audio_thread.Calls().empty());
    EXPECT_EQ(phone.GetSessionManager(), nullptr);
    EXPECT_TRUE(capture.Contains("[ERR] main, ESL_Exception 'no sound device'"));
}

TEST_F(PhoneTest, AQuitBeforeTheStartUpLeavesEverythingAlone)
{
    KPH7phone phone(&ui_);
    phone.SetQuit();
    phone.Run();
    EXPECT_EQ(phone.GetState(), KPH7phone::KPH7_ZERO_STATE);
    EXPECT_TRUE(ui_.Events().empty());
    EXPECT_TRUE(parts_.audio_hardware.Calls().empty());
    EXPECT_EQ(phone.GetSessionManager(), nullptr);
}

TEST_F(PhoneTest, TheThreadRunsTheStartUpOnce)
{
    KPH7phone phone(&ui_);
    EXPECT_FALSE(phone.IsRunning());
    phone.Start();
    // Waits for the thread to finish, so the state and events below are final.
    phone.wait();
    EXPECT_FALSE(phone.IsRunning());
    EXPECT_EQ(phone.GetState(), KPH7phone::KPH7_IDLE);
    EXPECT_EQ(ui_.SystemEvents(), std::vector<std::string>{"system 26"});
}

// Whatever leaves a step, the thread ends with the start-up's failure
// verdict (system event 25) and a log line, never silently.
TEST_F(PhoneTest, AnyExceptionOutOfAStepEndsTheStartUpWithItsVerdict)
{
    // One case for each kind of handler: the engine's own exception, a standard one, and a thrown
    // int that no typed handler for the other two would catch.
    const std::function<void()> throws[] = {
        [] { throw ESL_Exception("SIP start failed: %s", "Cannot sdf_ivk_uaSetDefaultFrom."); },
        [] { throw std::runtime_error("bad From"); },
        [] { throw 7; },
    };
    // Paired with throws by index, so both arrays must keep the same length and order.
    const char* const logged[] = {"[ERR] main, ESL_Exception 'SIP start failed: Cannot sdf_ivk_uaSetDefaultFrom.'",
                                  "[ERR] main, exception 'bad From'", "[ERR] main, unknown exception"};
    for (size_t i = 0; i < std::size(throws); ++i)
    {
        SCOPED_TRACE(logged[i]);
        // A new capture for each case, so a line logged by an earlier case cannot satisfy this
        // one.
        KP::DebugCapture capture;
        EventRecorder ui;
        parts_.session_manager.on_initialize = throws[i];
        KPH7phone phone(&ui);
        phone.Start();
        phone.wait();
        EXPECT_FALSE(phone.IsRunning());
        // No "System ready" before it: the client program would take the
        // start-up for a success.
        EXPECT_EQ(ui.SystemEvents(), std::vector<std::string>{"system 25"});
        EXPECT_TRUE(capture.Contains(logged[i]));
    }
    parts_.session_manager.on_initialize = nullptr;
}

TEST_F(PhoneTest, UnreadMessagesAreAnnouncedBeforeSipStarts)
{
    KP::KPMessageEntry message;
    message.address = "sip:201@pbx";
    message.text = "call me";
    ASSERT_TRUE(KP::KPConfigManager::Instance().ReceivedMessages().Add(message));
    KPH7phone phone(&ui_);
    phone.Run();
    const std::vector<std::string> events = ui_.Events();
    // Stops the test here, since front() on an empty vector is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), "telephony " + std::to_string(KP_Tel_IM_On_Ev_Type));
}

TEST_F(PhoneTest, ATftpServerThatDoesNotAnswerGivesNoCfgThenAPauseThenTheStartUp)
{
    TftpServerScope tftp("127.0.0.1");
    // Declared before the phone so that it outlives it: the phone's thread waits on this clock.
    KP::FakeClock clock;
    KP::FakeClock::Scope clock_scope(clock);
    KPH7phone phone(&ui_);
    phone.Start();
    // The 2 s pause after "no_cfg" runs on the engine clock.
    ASSERT_TRUE(eventually([&] { return clock.TimedWaiters() > 0; }));
    EXPECT_EQ(phone.GetState(), KPH7phone::KPH7_START_TFTP);
    EXPECT_TRUE(parts_.audio_hardware.Calls().empty());
    clock.Advance(2000);
    phone.wait();
    EXPECT_EQ(phone.GetState(), KPH7phone::KPH7_IDLE);
    // 12 and 11 come from the unanswered download and 26 from the finished start-up, so a missing
    // server delays the start but does not stop it.
    EXPECT_EQ(ui_.SystemEvents(), (std::vector<std::string>{"system 12", "system 11", "system 26"}));
    EXPECT_EQ(phone.GetSessionManager(), &parts_.session_manager);
}

TEST_F(PhoneTest, AQuitDuringTheStartUpEndsItAtOnceAndLeavesNoThread)
{
    TftpServerScope tftp("127.0.0.1");
    KP::FakeClock clock;
    KP::FakeClock::Scope clock_scope(clock);
    // A thread of an earlier test may still be on its way out: the
    // phone's own thread is the one that is new.
    const std::set<std::string> before = ProcessThreadIds();
    std::set<std::string> started;
    {
        KPH7phone phone(&ui_);
        phone.Start();
        ASSERT_TRUE(eventually([&] { return clock.TimedWaiters() > 0; }));
        started = new_ids(before, ProcessThreadIds());
        EXPECT_EQ(started.size(), 1u);
        // The quit cuts the pause short without the clock moving.
        phone.SetQuit();
        phone.wait();
        EXPECT_FALSE(phone.IsRunning());
        EXPECT_EQ(phone.GetState(), KPH7phone::KPH7_START_TFTP);
        EXPECT_EQ(ui_.SystemEvents(), (std::vector<std::string>{"system 12", "system 11"}));
        EXPECT_TRUE(parts_.audio_hardware.Calls().empty());
        EXPECT_TRUE(parts_.session_manager.Calls().empty());
        EXPECT_EQ(phone.GetSessionManager(), nullptr);
    }
    // The arguments are swapped on purpose: this yields the started ids that no longer exist. With
    // started {42} the result is empty while 42 runs, and {42} once it is gone, when the sizes
    // match. It polls because the system may list a thread for a moment after it was waited for.
    EXPECT_TRUE(eventually([&] { return new_ids(ProcessThreadIds(), started).size() == started.size(); }));
}

TEST_F(PhoneTest, ADownloadThatAsksForARestartRebootsAndEndsTheStartUp)
{
    KP::DebugCapture capture;
    KP::DebugLevelScope level(KP::DG_KPH7);
    TftpServerScope tftp("127.0.0.1");
    // A network setting changed since the file was read: the reboot check
    // after the download asks for a restart.
    KP::KPConfigManager::Instance().Section<KP::net_config>().SetModified();
    KP::FakeClock clock;
    KP::FakeClock::Scope clock_scope(clock);
    KPH7phone phone(&ui_);
    phone.Start();
    ASSERT_TRUE(eventually([&] { return clock.TimedWaiters() > 0; }));
    clock.Advance(2000);
    phone.wait();
    // The test never calls SetQuit, so the quit comes from the restart itself.
    EXPECT_TRUE(phone.IsQuit());
    EXPECT_EQ(phone.GetState(), KPH7phone::KPH7_START_TFTP);
    EXPECT_TRUE(parts_.audio_hardware.Calls().empty());
    EXPECT_TRUE(capture.Contains("***** REBOOTING *****"));
}

// A TFTP server of the test: no common file, a per-serial file that moves
// the phone to another address.
class PhoneTftpServer final
{
public:
    PhoneTftpServer() : socket_(QvSocketCreateUdp())
    {
        QvSocketBind(socket_, 0x7F000001u, 0);
        QvSocketLocalAddress(socket_, nullptr, &port_);
        // Started in the body and not in the initialiser list: the socket must be bound first, and
        // lock_ and requested_, which serve() uses, are declared after thread_.
        thread_ = std::thread([this] { serve(); });
    }
    ~PhoneTftpServer()
    {
        // Joins before closing, as serve() still uses the socket. The join ends because serve()
        // stops after two requests or a timed-out wait.
        thread_.join();
        QvSocketClose(socket_);
    }
    WORD Port() const { return port_; }
    std::vector<std::string> Requested()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return requested_;
    }

private:
    void serve()
    {
        // Two rounds are enough: the error reply to the first request needs no acknowledgement,
        // and the one for the data block may stay unread.
        for (int request = 0; request < 2; ++request)
        {
            if (QvSocketWait(socket_, QV_SOCKET_READABLE, 0, nullptr, 20000) == WAIT_TIMEOUT)
                return;
            char buffer[600];
            DWORD address = 0;
            WORD port = 0;
            // Leaves one byte free for the terminator written below.
            const int n = QvSocketRecvFrom(socket_, buffer, sizeof buffer - 1, &address, &port);
            if (n < 4)
                return;
            buffer[n] = 0;
            // A TFTP read request is a two-byte opcode followed by a zero-terminated file name, so
            // the string starts at offset 2 and stops before the transfer mode.
            const std::string name = buffer + 2;
            {
                // Recorded before the reply goes out, so a phone that has its answer finds the
                // name already listed.
                std::lock_guard<std::mutex> guard(lock_);
                requested_.push_back(name);
            }
            // Opcode 5 with error code 1. The full sizeof is sent because the message in an error
            // packet ends with a zero byte.
            static const char kMissing[] = "\0\5\0\1File not found";
            // Opcode 3, block 1. The send leaves out the literal's zero byte, which would become
            // part of the file. The 42 bytes of text are fewer than 512, so this block also ends
            // the transfer.
            static const char kSerial[] = "\0\3\0\1[NET_CONFIG]\nUSE_DHCP=No\nIP_ADDR=10.7.7.7\n";
            if (name == "KIPB_common.cfg")
                QvSocketSendTo(socket_, kMissing, sizeof kMissing, address, port);
            else
                QvSocketSendTo(socket_, kSerial, sizeof kSerial - 1, address, port);
        }
    }

    SOCKET socket_;
    WORD port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::vector<std::string> requested_;
};

TEST_F(PhoneTest, ADownloadedAddressChangeRebootsAndEndsTheStartUp)
{
    KP::DebugCapture capture;
    KP::DebugLevelScope level(KP::DG_KPH7);
    KP::DebugLevelScope config_level(KP::DG_CfgMgr);
    TftpServerScope tftp("127.0.0.1");
    // The engine's start makes it before the phone thread runs.
    KP::KPConfigManager::Instance().MakeSerialNumber();
    {
        PhoneTftpServer server;
        // Replaces the silent port that TftpServerScope has just set, so it must come after it.
        // That scope's destructor removes the variable.
        setenv("QV_KPH7_TFTP_PORT", std::to_string(server.Port()).c_str(), 1);
        KPH7phone phone(&ui_);
        phone.Run();
        EXPECT_TRUE(phone.IsQuit());
        EXPECT_EQ(phone.GetState(), KPH7phone::KPH7_START_TFTP);
        EXPECT_TRUE(parts_.audio_hardware.Calls().empty());
        EXPECT_EQ(server.Requested(), (std::vector<std::string>{"KIPB_common.cfg", "KIPB/00FF00000000.cfg"}));
    }
    EXPECT_TRUE(capture.Contains("CheckReboot: net_config ***"));
    EXPECT_TRUE(capture.Contains("***** REBOOTING *****"));
    KP::net_configWriteAccessor net;
    EXPECT_EQ(net->ip_addr, "10.7.7.7");
    net->ip_addr = "";
    net->use_dhcp = false;
}

TEST_F(PhoneTest, TheCandidatesAreTheConfiguredProxyWhenNoHostNameResolves)
{
    {
        KP::sip_configWriteAccessor sip;
        sip->proxy_addr = "10.0.0.1";
        sip->proxy_port = 5060;
    }
    KPH7phone phone(&ui_);
    phone.Run();
    KP::KPProxyList& list = KP::KPConfigManager::Instance().ProxyList();
    // Ends the test if the list has another size, before Current() is dereferenced.
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Current()->address, "10.0.0.1");
    KP::sip_configWriteAccessor sip;
    sip->proxy_addr = "";
    sip->proxy_port = 0;
}

struct TftpAddressCase
{
    const char* server;
    const char* alternative;
    ESL_UINT32 address;
};

TEST(KPH7phoneTftp, TheServerAddressIsTheConfiguredOneOrTheAlternativeWhenDotted)
{
    const TftpAddressCase cases[] = {
        {"", "", 0},
        {"10.0.0.9", "", 0x0A000009u},
        {"", "192.168.1.2", 0xC0A80102u},
        {"10.0.0.9", "192.168.1.2", 0x0A000009u},
        {"tftp.example", "192.168.1.2", 0},
        {"10.0.0", "", 0},
    };
    // One phone serves all the cases, so the address has to follow the configuration at each call.
    KPH7phone phone;
    for (const TftpAddressCase& c : cases)
    {
        TftpServerScope tftp(c.server, c.alternative);
        EXPECT_EQ(phone.GetTftpServerAddress(), c.address) << c.server << " / " << c.alternative;
    }
}

TEST(KPH7phoneNames, StatesNameThemselves)
{
    EXPECT_STREQ(KPH7phone::StateName(0), "KPH7_ZERO_STATE");
    EXPECT_STREQ(KPH7phone::StateName(7), "KPH7_CUST_TONES_DOWNLOAD");
    EXPECT_STREQ(KPH7phone::StateName(9), "KPH7_IDLE");
    // 10 and -1 lie just outside the named range on either side and must give a fixed text, not a
    // read beyond the names.
    EXPECT_STREQ(KPH7phone::StateName(10), "UNKNOWN");
    EXPECT_STREQ(KPH7phone::StateName(-1), "UNKNOWN");
}

TEST(KPH7phoneAddress, TheConfiguredAddressWinsWhenItIsDotted)
{
    KPH7phone phone;
    {
        KP::net_configWriteAccessor net;
        net->ip_addr = "10.1.2.3";
    }
    EXPECT_EQ(phone.GetLocalIpAddress(), 0x0A010203u);
    {
        KP::net_configWriteAccessor net;
        net->ip_addr = "not an address";
    }
    // Text that is not a dotted address is passed over for the host's own address, and does not
    // end up as 0.
    EXPECT_EQ(phone.GetLocalIpAddress(), KP::GetLocalHostAddress());
    KP::net_configWriteAccessor net;
    net->ip_addr = "";
}

} // namespace
