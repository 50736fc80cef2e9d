/*
 * Checks the manager's registration results, expiry negotiation, DND and forwarding restore and
 * call notices, along with its talk time counter. SIP texts are decoded into real call objects,
 * which are fed to a manager that has its own configuration and a UI that records events as text.
 * Most checks read the state back directly, without starting the manager. One initialises it and
 * waits for the controller to receive the queued events, so it must shut the manager down again.
 * Time in the talk time check comes from a fake clock.
 */
#include "KPSessionManager.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "ButtonEvent.h"
#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KPPartyAddress.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Fake_Clock.h"
#include "KP_Running_Clock.h"
#include "KP_UIEvent.h"
#include "KP_UIManager.h"
#include "testing/SipTestFakes.h"
#include "TalkTimeCalculator.h"
#include "sdf/sdf_toolkit.h"
#include "toolkit/src/DecodedMessage.h"

using sip_test::FakeHost;
using sip_test::WaitFor;

namespace
{

// Lets a unique_ptr own a toolkit call object. The free function wants the address of a pointer,
// so it gets that of the local parameter.
struct RegCallFree
{
    void operator()(Sdf_st_callObject* call) const { sdf_ivk_uaFreeCallObject(&call); }
};
using RegCallPtr = std::unique_ptr<Sdf_st_callObject, RegCallFree>;

RegCallPtr DecodeReg(const std::string& text)
{
    // Release() detaches the call object from the temporary, and the returned pointer frees it
    // from then on.
    return RegCallPtr(DecodedMessage(text).Release());
}

// Builds a response whose Call-ID and Via branch both come from call_id, so different ids give
// unrelated calls. The extra text goes in directly before Content-Length, so each header in it
// must bring its own line ending.
RegCallPtr RegResponse(int code, const std::string& method, const std::string& call_id,
                 const std::string& extra)
{
    return DecodeReg("SIP/2.0 " + std::to_string(code) +
                  " Reason\r\n"
                  "Via: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bK" +
                  call_id +
                  "\r\n"
                  "From: <sip:201@10.0.0.1>;tag=f1\r\n"
                  "To: <sip:201@10.0.0.1>;tag=t1\r\n"
                  "Call-ID: " +
                  call_id +
                  "\r\n"
                  "CSeq: 1 " +
                  method + "\r\n" + extra + "Content-Length: 0\r\n\r\n");
}

// Builds a request with the given From value. The tag is appended to it, so the value must not
// carry one already.
RegCallPtr RegRequest(const std::string& method, const std::string& call_id, const std::string& from)
{
    return DecodeReg(method +
                  " sip:201@10.0.0.2 SIP/2.0\r\n"
                  "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK" +
                  call_id +
                  "\r\n"
                  "From: " +
                  from +
                  ";tag=f1\r\n"
                  "To: \"Me\" <sip:201@10.0.0.2>;tag=t1\r\n"
                  "Call-ID: " +
                  call_id +
                  "\r\n"
                  "CSeq: 1 " +
                  method + "\r\nContent-Length: 0\r\n\r\n");
}

// Stands in for the UI and keeps the dump of each posted event, in order of arrival.
class RegRecordingUi final : public KP::UIManager
{
public:
    void Initialize() override {}
    void Shutdown() override {}
    void PostEvent(KPEvent* event, bool) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The text is taken before the event is released, as the receiver owns the event and
        // cannot read it afterwards.
        dumps_.push_back(event->Dump().c_str());
        event->Release();
    }
    std::vector<std::string> Dumps()
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Returns a copy, so the caller can compare it without holding the lock.
        return dumps_;
    }

private:
    std::mutex lock_;
    std::vector<std::string> dumps_;
};

class RegistrationStateTest : public testing::Test
{
protected:
    RegistrationStateTest()
    {
        manager_.SetConfigManager(&config_);
        manager_.SetUIManager(&ui_);
    }

    void Settings(ESL_UINT16 primary, ESL_UINT16 backup, ESL_UINT16 subscription)
    {
        // The accessor ends with this function, so the section is free again when the manager
        // opens it.
        KP::sip_configWriteAccessor sip(config_);
        sip->registration_expires = primary;
        sip->backup_reg_expires = backup;
        sip->subscription_expires = subscription;
    }
    std::string SettingsText()
    {
        KP::sip_configReadAccessor sip(config_);
        return std::to_string(sip->registration_expires) + "/" +
               std::to_string(sip->backup_reg_expires) + "/" +
               std::to_string(sip->subscription_expires);
    }

    // Declared before the manager, which is given pointers to both the configuration and the UI:
    // members are destroyed in reverse order, so the manager goes first.
    KP::KPConfigManager config_;
    RegRecordingUi ui_;
    KPSessionManager manager_;
};

TEST_F(RegistrationStateTest, ResultsKeepAtMost79CharactersOfTheReason)
{
    // A fresh result reads as SIP_REGISTRATION_OK although nothing has been registered, so the
    // status means something only together with the done flag.
    EXPECT_FALSE(manager_.GetRegistrationResult(true).done);
    EXPECT_EQ(SIP_REGISTRATION_OK, manager_.GetRegistrationResult(false).status);

    // A reason of 100 characters comes back as its first 79, and the backup result stays
    // untouched.
    manager_.SetRegistrationResult(SIP_REGISTRATION_ERROR, std::string(100, 'r').c_str(), true);
    RegistrationResult primary = manager_.GetRegistrationResult(true);
    EXPECT_TRUE(primary.done);
    EXPECT_EQ(SIP_REGISTRATION_ERROR, primary.status);
    EXPECT_EQ(std::string(79, 'r'), primary.reason);
    EXPECT_FALSE(manager_.GetRegistrationResult(false).done);

    manager_.SetRegistrationResult(SIP_REGISTRATION_TIMEOUT, nullptr, false);
    EXPECT_STREQ("", manager_.GetRegistrationResult(false).reason);
    // A text stored after an empty one must come back whole, and clearing the backup's flag must
    // leave the primary's set.
    manager_.SetRegistrationResult(SIP_REGISTRATION_OK, "Interval is too brief", false);
    EXPECT_STREQ("Interval is too brief", manager_.GetRegistrationResult(false).reason);
    manager_.ClearRegistrationDone(false);
    EXPECT_FALSE(manager_.GetRegistrationResult(false).done);
    EXPECT_TRUE(manager_.GetRegistrationResult(true).done);
}

TEST_F(RegistrationStateTest, PrimaryRegistrationIsTheHeldCallId)
{
    RegCallPtr reg = RegResponse(200, "REGISTER", "reg-primary", "");
    RegCallPtr other = RegResponse(200, "REGISTER", "reg-backup", "");
    // With no call held nothing matches, not even the call that becomes the primary one in the
    // next step.
    EXPECT_FALSE(manager_.IsPrimaryRegistration(reg.get()));
    manager_.SetPrimaryRegistrationCall(reg.get());
    EXPECT_TRUE(manager_.HasPrimaryRegistrationCall());
    EXPECT_TRUE(manager_.IsPrimaryRegistration(reg.get()));
    EXPECT_FALSE(manager_.IsPrimaryRegistration(other.get()));
    // A null call has an empty Call-ID, which must not count as a match.
    EXPECT_FALSE(manager_.IsPrimaryRegistration(nullptr));
    manager_.ClearPrimaryRegistrationCall();
    EXPECT_FALSE(manager_.IsPrimaryRegistration(reg.get()));
}

// One answer from the server and the settings expected after it.
struct ExpiresCase
{
    const char* name;
    const char* method;
    // Whether the response is also held as the primary registration; it decides which setting a
    // REGISTER changes and has no bearing on SUBSCRIBE.
    bool primary;
    int code;
    const char* header;
    bool result;
    const char* settings; // primary/backup/subscription after, from 3600/600/300
    // Null means that the log is not checked, not that nothing is logged: the backup 200 case does
    // write a line.
    const char* log;
};

TEST_F(RegistrationStateTest, ExpiresOnlyLowerAndMinExpiresOnlyRaise)
{
    const ExpiresCase cases[] = {
        {"200 lowers", "REGISTER", true, 200, "Expires: 1800\r\n", true, "1800/600/300",
         "Set new expiration time: 1800."},
        {"200 never raises", "REGISTER", true, 200, "Expires: 7200\r\n", true, "3600/600/300",
         nullptr},
        {"200 with 0", "REGISTER", true, 200, "Expires: 0\r\n", true, "3600/600/300", nullptr},
        {"200 equal", "REGISTER", true, 200, "Expires: 3600\r\n", true, "3600/600/300",
         "Set new expiration time: 3600."},
        {"backup 200", "REGISTER", false, 200, "Expires: 500\r\n", true, "3600/500/300", nullptr},
        {"subscribe 200", "SUBSCRIBE", true, 200, "Expires: 120\r\n", true, "3600/600/120",
         nullptr},
        {"200 without Expires", "REGISTER", true, 200, "", true, "3600/600/300",
         "Unable to retrive Expires header from response."},
        {"200 unreadable", "REGISTER", true, 200, "Expires: soon\r\n", true, "3600/600/300",
         "Unable to retrive time from Expires header."},
        {"423 raises", "SUBSCRIBE", true, 423, "Min-Expires: 600\r\n", true, "3600/600/600",
         "Set new expiration time: 600."},
        {"423 not above", "REGISTER", false, 423, "Min-Expires: 300\r\n", true, "3600/600/300",
         "Wrong time in Min-Expires header 300."},
        {"423 with 0", "REGISTER", true, 423, "Min-Expires: 0\r\n", true, "3600/600/300",
         "Wrong time in Min-Expires header 0."},
        {"423 beyond 16 bits", "REGISTER", true, 423, "Min-Expires: 70000\r\n", true,
         "65535/600/300", "Set new expiration time: 65535."},
        {"423 without Min-Expires", "REGISTER", true, 423, "Expires: 10\r\n", true, "3600/600/300",
         "Unable to retrive Min-Expires header from response."},
        {"other code", "REGISTER", true, 486, "Expires: 10\r\n", false, "3600/600/300", nullptr},
        {"other method", "INVITE", true, 200, "Expires: 10\r\n", false, "3600/600/300", nullptr},
    };
    KP::DebugLevelScope level(KP::DG_SIP, 2);
    for (const ExpiresCase& c : cases)
    {
        // Settings are put back for each case, so the expected texts share one starting point and
        // the order of cases does not matter.
        Settings(3600, 600, 300);
        RegCallPtr response = RegResponse(c.code, c.method, "exp", c.header);
        // Holding the response itself makes the Call-IDs equal, so a REGISTER counts as primary.
        // Null empties the slot, and the same REGISTER is then taken for the backup's.
        manager_.SetPrimaryRegistrationCall(c.primary ? response.get() : nullptr);
        // A new capture for each case keeps a line logged by an earlier one from satisfying this
        // one.
        KP::DebugCapture capture;
        EXPECT_EQ(c.result, manager_.UpdateExpires(response.get(), c.method, c.code)) << c.name;
        EXPECT_EQ(c.settings, SettingsText()) << c.name;
        if (c.log)
        {
            EXPECT_TRUE(capture.Contains(c.log)) << c.name;
        }
    }
    // The manager still has its own reference to the last case's response if that was held,
    // although the loop's pointer has freed its own.
    manager_.ClearPrimaryRegistrationCall();
    // A null method is turned down before the call is looked at, so a null call does no harm here.
    EXPECT_FALSE(manager_.UpdateExpires(nullptr, nullptr, 200));
}

TEST(TalkTime, CountsOverlappingCallsOnceAndClamps)
{
    KP::FakeClock clock;
    KP::FakeClock::Scope scope(clock);
    KPSessionManager manager;
    FakeHost host(manager);
    manager.SetHost(&host);
    TalkTimeCalculator& talk = manager.GetTalkTimeCalculator();

    // Two calls of 60 s, the second starting 30 s after the first.
    talk.start_calc();
    clock.Advance(30000);
    talk.start_calc();
    clock.Advance(30000);
    talk.stop_calc();
    // One call is still active after the first stop, so no time has been reported to the host yet.
    EXPECT_EQ(0, host.talk_time.load());
    clock.Advance(30000);
    talk.stop_calc();
    EXPECT_EQ(90, host.talk_time.load());

    KP::DebugCapture capture;
    // A stop with no active line is logged, leaves the count at 0 and does not change the reported
    // time.
    talk.stop_calc();
    EXPECT_TRUE(capture.Contains("TalkTimeCalculator::stop_calc: number of active lines < 0"));
    EXPECT_EQ(0, talk.GetActiveLines());
    EXPECT_EQ(90, host.talk_time.load());

    capture.Clear();
    // The fifth start goes beyond the limit of four: the count stays at 4 and exactly one error
    // line is expected.
    for (int i = 0; i < 5; ++i)
        talk.start_calc();
    EXPECT_EQ(4, talk.GetActiveLines());
    int errors = 0;
    for (const std::string& line : capture.Lines())
        errors += line.find("number of active lines > 4") != std::string::npos;
    EXPECT_EQ(1, errors);
}

TEST_F(RegistrationStateTest, RestoreDndAndForwardPostsTheKeysAndReportsTheState)
{
    FakeHost host(manager_);
    manager_.SetHost(&host);
    const struct
    {
        bool dnd;
        int forward;
        // Number of key events expected: one for DND when set, plus one for a non-zero forward
        // condition, so {true, 1} gives 2.
        size_t events;
    } cases[] = {{false, 0, 0}, {true, 0, 1}, {false, 2, 1}, {true, 1, 2}};
    for (const auto& c : cases)
    {
        {
            // The inner scope closes this write accessor before RestoreDndAndForward() opens one
            // on the same configuration.
            KP::sip_configWriteAccessor sip(config_);
            sip->dnd_status = c.dnd;
            sip->mute_status = true;
            sip->fwd_condition = c.forward;
            sip->fwd_address = "7001";
        }
        // Nothing takes events off the queue here, so they pile up from case to case and the
        // growth is compared, not the length.
        const size_t before = manager_.QueueLength();
        manager_.RestoreDndAndForward();
        EXPECT_EQ(before + c.events, manager_.QueueLength()) << c.dnd << c.forward;
    }
    // A stored mute is cleared, not reported: no session starts muted.
    const std::vector<std::string> expected{"0 0 0 7001", "1 0 0 7001", "0 0 2 7001", "1 0 1 7001"};
    // Each text holds DND, mute, forward condition and address. Mute reads 0 although it was
    // stored as true before each restore.
    EXPECT_EQ(expected, host.InternalStates());
    KP::sip_configReadAccessor sip(config_);
    EXPECT_FALSE(sip->mute_status);
}

TEST_F(RegistrationStateTest, NoDndKeyWhileTheControllerIsInDnd)
{
    KP::RunningClock clock;
    FakeHost host(manager_);
    manager_.SetHost(&host);
    // The controller is reached through the host after this call, and the queued events can now be
    // delivered to it.
    manager_.Init();
    host.controller()->dnd = true;
    {
        KP::sip_configWriteAccessor sip(config_);
        sip->dnd_status = true;
        sip->fwd_condition = 1;
    }
    manager_.RestoreDndAndForward();
    // This event marks the end of the queue. A DND key posted by the restore would have arrived
    // ahead of it and shown up in the list, so one button event before the BYE means that just the
    // forward key was sent.
    manager_.PostEvent(new SipEvent(KP_Sip_Bye, nullptr), false);
    ASSERT_TRUE(WaitFor([&] { return host.controller()->Count() == 2; }));
    const std::vector<std::string> expected{"hw:" + std::to_string(KP_Button_Event), "sip:7"};
    EXPECT_EQ(expected, host.controller()->Seen());
    // The report gives the stored DND state even though no key was posted for it. The text ends in
    // a space because no address is set.
    EXPECT_EQ(std::vector<std::string>{"1 0 1 "}, host.InternalStates());
    // The host is local to this function and is destroyed before the manager, so the manager has
    // to stop first.
    manager_.Shutdown();
}

TEST_F(RegistrationStateTest, MissedAndRejectedCallsBecomeMissedCallEvents)
{
    RegCallPtr named = RegRequest("INVITE", "c1", "\"Bob%20B\" <sip:202@10.0.0.1>");
    RegCallPtr unnamed = RegRequest("INVITE", "c2", "<sip:203@10.0.0.1>");
    // The first two calls each give an event; the answered and dialled ones that follow must add
    // none.
    manager_.ReportCallFromCallObject(named.get(), CALL_NOTICE_MISSED);
    manager_.ReportCallFromCallObject(unnamed.get(), CALL_NOTICE_REJECTED);
    manager_.ReportCallFromCallObject(named.get(), CALL_NOTICE_ANSWERED);
    manager_.ReportCallFromCallObject(named.get(), CALL_NOTICE_DIALLED);

    KPPartyAddress party;
    // ReportCall() uses the party as it is, so the "sip:" prefix shows up in the event, whereas
    // addresses taken from a call object appear without it.
    party.SetAddress("sip:204@pbx");
    party.SetDisplayName("Dan");
    manager_.ReportCall(party, CALL_NOTICE_REJECTED);
    EXPECT_EQ(CALL_NOTICE_REJECTED, party.GetKind());
    // Reporting the same party again replaces its kind, and as a dialled call it posts no further
    // event.
    manager_.ReportCall(party, CALL_NOTICE_DIALLED);
    EXPECT_EQ(CALL_NOTICE_DIALLED, party.GetKind());

    const std::vector<std::string> expected{"MissedCallEvent: Bob B[202@10.0.0.1]",
                                            "MissedCallEvent: 203@10.0.0.1[203@10.0.0.1]",
                                            "MissedCallEvent: Dan[sip:204@pbx]"};
    EXPECT_EQ(expected, ui_.Dumps());
}

} // namespace
