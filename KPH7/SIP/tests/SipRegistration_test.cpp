// Registration and subscription requests on loopback: what the session
// manager's REGISTER, SUBSCRIBE and their undoing put on the wire, caught
// by a registrar socket of the test that answers as told, with the
// engine's real profiles, network manager, decoder and send service.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "KPEventPackage.h"
#include "KPSipCallbackHost.h"
#include "KP_Debug_Capture.h"
#include "KP_Fake_Clock.h"
#include "RegistrationLoopback.h"

namespace
{
using namespace registration_test;

const char* const kChallenge =
    "WWW-Authenticate: Digest realm=\"qv\", nonce=\"n0nce1\", algorithm=MD5\r\n";
const std::string kFirstBody = "[event]\nname=kovrin.event.*\nupdate_status = yes\n";
const std::string kRefreshBody = "[event]\nname=kovrin.event.*\nupdate_status = no\n";

// Against a registrar socket of the test.
class RegistrationTest : public LoopbackFixture
{
protected:
    void SetUp() override { StartEngine(registrar_.port()); }
    std::string RegistrarUri() const
    {
        return "sip:127.0.0.1:" + std::to_string(registrar_.port());
    }

    Registrar registrar_;
};

TEST_F(RegistrationTest, ARegisterNamesTheAddressOfRecordAndItsExpiry)
{
    KP::DebugCapture capture;
    StartRegister(3600, true);
    const std::string request = registrar_.Next("REGISTER");
    ASSERT_FALSE(request.empty());
    EXPECT_EQ(RequestLine(request), "REGISTER " + RegistrarUri() + " SIP/2.0");
    const std::string record = "<sip:7001@127.0.0.1:" + std::to_string(registrar_.port()) + ">";
    EXPECT_EQ(Header(request, "To"), "7001 " + record);
    EXPECT_NE(Header(request, "From").find(record + ";tag="), std::string::npos)
        << Header(request, "From");
    EXPECT_NE(Header(request, "Contact").find("sip:7001@127.0.0.1:" + std::to_string(phone_port_)),
              std::string::npos)
        << request;
    EXPECT_EQ(Header(request, "Expires"), "3600");
    EXPECT_EQ(Header(request, "Authorization"), "");
    // The answer's handling records the result.
    manager_.SetRegistrationResult(SIP_REGISTRATION_OK, "Registration Successfull", true);
    EXPECT_TRUE(Finished());
    EXPECT_TRUE(capture.Contains("Registration complete: SIP_REGISTRATION_OK(Registration Successfull)"));
    // Not the PBX: no subscription.
    EXPECT_EQ(manager_.GetEventPackage().GetSubscriptionState(), SUBSCRIPTION_NONE);
    EXPECT_FALSE(manager_.GetEventPackage().HasSubscriptionCall());
}

TEST_F(RegistrationTest, ARefreshReusesTheDialogAndAFailureDropsTheSubscription)
{
    StartRegister(3600, true);
    const std::string first = registrar_.Next("REGISTER");
    ASSERT_FALSE(first.empty());
    registrar_.Answer(first, 200, "Server: Kovrin QV 1.0\r\n");
    manager_.SetRegistrationResult(SIP_REGISTRATION_OK, "Registration Successfull", true);
    ASSERT_TRUE(Finished());
    Sdf_st_callObject* call = manager_.GetRegistrationCall(true);
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(WaitAnswered(call));
    sdf_ivk_uaFreeCallObject(&call);

    manager_.GetEventPackage().SetSubscriptionState(SUBSCRIPTION_ACTIVE);
    StartRegister(120, true);
    const std::string refresh = registrar_.Next("REGISTER");
    ASSERT_FALSE(refresh.empty());
    EXPECT_EQ(Header(refresh, "Call-ID"), Header(first, "Call-ID"));
    EXPECT_EQ(Header(refresh, "From"), Header(first, "From"));
    EXPECT_EQ(Header(refresh, "Expires"), "120");
    EXPECT_EQ(Header(refresh, "CSeq").substr(0, 2), "2 ");
    manager_.SetRegistrationResult(SIP_REGISTRATION_ERROR, "Registration Failed", true);
    EXPECT_TRUE(Finished());
    EXPECT_EQ(manager_.GetEventPackage().GetSubscriptionState(), SUBSCRIPTION_NONE);
}

TEST_F(RegistrationTest, RegisteringWithThePbxSubscribesAndUnregisteringUndoesBothWithoutCredentials)
{
    KP::DebugCapture capture;
    StartRegister(3600, true);
    const std::string first = registrar_.Next("REGISTER");
    ASSERT_FALSE(first.empty());
    registrar_.Answer(first, 401, kChallenge);
    Sdf_st_callObject* registration = manager_.GetRegistrationCall(true);
    ASSERT_NE(registration, nullptr);
    // The engine's callback answers the challenge.
    const std::string authorized = registrar_.Next("REGISTER");
    ASSERT_FALSE(authorized.empty());
    EXPECT_NE(Header(authorized, "Authorization").find("Digest "), std::string::npos);
    registrar_.Answer(authorized, 200, "Server: Kovrin QV 1.0\r\n");
    ASSERT_TRUE(WaitAnswered(registration));
    // What the answer's handling records for the PBX.
    manager_.SetRegistrarKinds(0, 2);
    manager_.SetRegistrationResult(SIP_REGISTRATION_OK, "Registration Successfull", true);

    const std::string subscribe = registrar_.Next("SUBSCRIBE");
    ASSERT_FALSE(subscribe.empty());
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Header(subscribe, "Event"), "kovrin.event");
    EXPECT_EQ(Header(subscribe, "Expires"), "1800");
    EXPECT_EQ(Header(subscribe, "Content-Type"), "text/plain");
    // The text and its terminating zero byte.
    EXPECT_EQ(Body(subscribe), kFirstBody + std::string(1, '\0'));
    EXPECT_EQ(Header(subscribe, "Content-Length"), std::to_string(kFirstBody.size() + 1));
    EXPECT_EQ(manager_.GetEventPackage().GetSubscriptionState(), SUBSCRIPTION_REQUESTED);
    Sdf_st_callObject* subscription = manager_.GetEventPackage().GetSubscriptionCall();
    ASSERT_NE(subscription, nullptr);
    registrar_.Answer(subscribe, 401, kChallenge);
    const std::string retried = registrar_.Next("SUBSCRIBE");
    ASSERT_FALSE(retried.empty());
    EXPECT_NE(Header(retried, "Authorization").find("Digest "), std::string::npos);
    EXPECT_EQ(Header(retried, "Event"), "kovrin.event");
    EXPECT_EQ(Body(retried), kFirstBody + std::string(1, '\0'));
    registrar_.Answer(retried, 200);
    ASSERT_TRUE(WaitAnswered(subscription));

    // A refresh in the dialog.
    ASSERT_TRUE(manager_.Subscribe());
    const std::string refresh = registrar_.Next("SUBSCRIBE");
    ASSERT_FALSE(refresh.empty());
    EXPECT_EQ(Header(refresh, "Call-ID"), Header(subscribe, "Call-ID"));
    EXPECT_EQ(Body(refresh), kRefreshBody + std::string(1, '\0'));
    EXPECT_EQ(Header(refresh, "Authorization"), "");
    registrar_.Answer(refresh, 200);
    ASSERT_TRUE(WaitAnswered(subscription));

    StartRegister(0, true);
    const std::string unsubscribe = registrar_.Next("SUBSCRIBE");
    const std::string unregister = registrar_.Next("REGISTER");
    ASSERT_TRUE(Finished());
    ASSERT_FALSE(unsubscribe.empty());
    ASSERT_FALSE(unregister.empty());
    EXPECT_EQ(Header(unsubscribe, "Expires"), "0");
    EXPECT_EQ(Header(unsubscribe, "Event"), "kovrin.event");
    EXPECT_EQ(Body(unsubscribe), kRefreshBody + std::string(1, '\0'));
    EXPECT_EQ(Header(unregister, "Expires"), "0");
    EXPECT_EQ(Header(unregister, "Call-ID"), Header(first, "Call-ID"));
    for (const std::string* request : {&unsubscribe, &unregister})
    {
        EXPECT_EQ(Header(*request, "Authorization"), "") << *request;
        EXPECT_EQ(Header(*request, "Proxy-Authorization"), "") << *request;
    }
    // The un-SUBSCRIBE went out first.
    const std::vector<std::string> all = registrar_.All();
    size_t unsubscribe_at = all.size(), unregister_at = all.size();
    for (size_t i = 0; i < all.size(); ++i)
    {
        if (all[i] == unsubscribe && unsubscribe_at == all.size())
            unsubscribe_at = i;
        if (all[i] == unregister && unregister_at == all.size())
            unregister_at = i;
    }
    EXPECT_LT(unsubscribe_at, unregister_at);
    EXPECT_EQ(manager_.GetEventPackage().GetSubscriptionState(), SUBSCRIPTION_NONE);
    EXPECT_TRUE(manager_.GetEventPackage().HasSubscriptionCall());
    EXPECT_FALSE(capture.Contains("secret-word"));
    sdf_ivk_uaFreeCallObject(&subscription);
    sdf_ivk_uaFreeCallObject(&registration);
}

TEST_F(RegistrationTest, ASubscribeIsRefusedUnlessThePrimaryRegistrarIsThePbx)
{
    manager_.GetEventPackage().SetSubscriptionState(SUBSCRIPTION_REQUESTED);
    EXPECT_FALSE(manager_.Subscribe());
    EXPECT_EQ(manager_.GetEventPackage().GetSubscriptionState(), SUBSCRIPTION_NONE);
    EXPECT_FALSE(manager_.Unsubscribe());
    EXPECT_TRUE(registrar_.All().empty());
}

TEST_F(RegistrationTest, TheEventPackagesRefreshTimerSubscribesThroughTheManager)
{
    manager_.SetRegistrarKinds(0, 2);
    SubscriptionTimerEvent(manager_.GetEventPackage()).Refresh();
    const std::string subscribe = registrar_.Next("SUBSCRIBE");
    ASSERT_FALSE(subscribe.empty());
    EXPECT_EQ(RequestLine(subscribe),
              "SUBSCRIBE sip:7001@127.0.0.1:" + std::to_string(registrar_.port()) + " SIP/2.0");
    EXPECT_EQ(Header(subscribe, "Event"), "kovrin.event");
    EXPECT_EQ(Body(subscribe), kFirstBody + std::string(1, '\0'));
    EXPECT_EQ(manager_.GetEventPackage().GetSubscriptionState(), SUBSCRIPTION_REQUESTED);
    EXPECT_TRUE(manager_.GetEventPackage().HasSubscriptionCall());
}

// With a backup registrar beside the primary one.
class BackupRegistrationTest : public RegistrationTest
{
protected:
    void SetUp() override { StartEngine(registrar_.port(), backup_.port()); }
    Registrar backup_;
};

TEST_F(BackupRegistrationTest, TheBackupRegistrationGoesToTheBackupAndLeavesTheSubscriptionAlone)
{
    KP::DebugCapture capture;
    manager_.SetRegistrarKinds(0, 0);
    StartRegister(3600, false);
    const std::string request = backup_.Next("REGISTER");
    ASSERT_FALSE(request.empty());
    EXPECT_EQ(RequestLine(request),
              "REGISTER sip:127.0.0.1:" + std::to_string(backup_.port()) + " SIP/2.0");
    EXPECT_NE(Header(request, "To").find("<sip:7001@127.0.0.1:" + std::to_string(backup_.port()) +
                                         ">"),
              std::string::npos)
        << request;
    backup_.Answer(request, 200);
    manager_.SetRegistrationResult(SIP_REGISTRATION_OK, "Registration Successfull", false);
    EXPECT_TRUE(Finished());
    Sdf_st_callObject* call = manager_.GetRegistrationCall(false);
    ASSERT_NE(call, nullptr);
    ASSERT_TRUE(WaitAnswered(call));
    sdf_ivk_uaFreeCallObject(&call);
    EXPECT_FALSE(manager_.HasPrimaryRegistrationCall());
    EXPECT_TRUE(manager_.HasBackupRegistrationCall());
    EXPECT_FALSE(manager_.GetEventPackage().HasSubscriptionCall());
    EXPECT_TRUE(registrar_.All().empty());

    // Its un-REGISTER sends no un-SUBSCRIBE either.
    StartRegister(0, false);
    const std::string undo = backup_.Next("REGISTER");
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Header(undo, "Expires"), "0");
    EXPECT_EQ(Header(undo, "Call-ID"), Header(request, "Call-ID"));
    EXPECT_TRUE(registrar_.All().empty());
}

// Requests that are not sent, by configuration or for want of an address.
struct SkipCase
{
    const char* name;
    bool primary;
    int expires;
    bool wanted;
    bool result;
    int status;
    std::vector<std::string> logged;
};

class RegistrationSkipTest : public RegistrationTest, public ::testing::WithParamInterface<SkipCase>
{
};

TEST_P(RegistrationSkipTest, SendsNothing)
{
    const SkipCase& c = GetParam();
    KP::DebugCapture capture;
    {
        KP::sip_configWriteAccessor sip;
        sip->register_w_proxy = c.wanted;
        sip->register_w_backup_proxy = c.wanted;
    }
    EXPECT_EQ(manager_.SendRegister(c.expires, c.primary), c.result);
    EXPECT_EQ(manager_.GetRegistrationResult(c.primary).status, c.status);
    EXPECT_FALSE(manager_.GetRegistrationResult(c.primary).done);
    for (const std::string& text : c.logged)
        EXPECT_TRUE(capture.Contains(text)) << text;
    EXPECT_TRUE(registrar_.All().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationSkipTest,
    ::testing::Values(
        SkipCase{"BackupNotWanted", false, 3600, false, true, 3,
                 {"Skipping registration due to configuration settings."}},
        SkipCase{"PrimaryNotWanted", true, 3600, false, true, 3,
                 {"Skipping registration due to configuration settings."}},
        SkipCase{"BackupWithoutAddress", false, 3600, true, false, 2,
                 {"Skipping registration: backup proxy address is invalid.",
                  "Proxy: ; Registrar: "}},
        SkipCase{"UnregisterBeforeRegister", true, 0, true, false, 2,
                 {"Skipping unregistration: proxy address is invalid."}}),
    [](const ::testing::TestParamInfo<SkipCase>& info) { return std::string(info.param.name); });

// A registrar that never answers, on an engine clock that runs fast.
class SilentRegistrarTest : public RegistrationTest
{
protected:
    SilentRegistrarTest() : scope_(clock_)
    {
        ticker_ = std::thread([this] {
            while (!done_)
            {
                clock_.Advance(100);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~SilentRegistrarTest() override
    {
        done_ = true;
        ticker_.join();
    }
    KP::FakeClock clock_;
    KP::FakeClock::Scope scope_;
    std::atomic<bool> done_{false};
    std::thread ticker_;
};

// The REGISTER's retransmissions outlast the wait's bound of a minute.
TEST_F(SilentRegistrarTest, ARegistrarThatNeverAnswersTimesOutAfterAMinute)
{
    KP::DebugCapture capture;
    Sdf_st_error err{};
    ASSERT_TRUE(sdf_ivk_uaSetRetransCount(6, 30, &err));
    const ESL_INT64 before = clock_.NowMicroseconds();
    StartRegister(3600, true);
    ASSERT_FALSE(registrar_.Next("REGISTER").empty());
    ASSERT_TRUE(Finished());
    EXPECT_GE(clock_.NowMicroseconds() - before, 60000000);
    EXPECT_TRUE(capture.Contains(
        "Registration complete: SIP_REGISTRATION_TIMEOUT(Unable to locate SIP registrar)"));
    const RegistrationResult result = manager_.GetRegistrationResult(true);
    EXPECT_EQ(result.status, SIP_REGISTRATION_TIMEOUT);
    EXPECT_TRUE(result.done);
}

// With the retransmissions spent first (ten, the last 4 s apart), the
// network layer's give-up ends the wait with the time-out, and the
// registration's call is forgotten: the next REGISTER, maybe to another
// candidate, is a call of its own.
TEST_F(SilentRegistrarTest, SpentRetransmissionsEndTheWaitAndTheNextRegisterIsANewCall)
{
    KP::DebugCapture capture;
    const ESL_INT64 before = clock_.NowMicroseconds();
    StartRegister(3600, true);
    const std::string first = registrar_.Next("REGISTER");
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(Finished());
    EXPECT_LT(clock_.NowMicroseconds() - before, 60000000);
    EXPECT_TRUE(capture.Contains(
        "Registration complete: SIP_REGISTRATION_TIMEOUT(Unable to locate SIP registrar)"));
    EXPECT_EQ(manager_.GetRegistrationResult(true).status, SIP_REGISTRATION_TIMEOUT);
    EXPECT_FALSE(manager_.HasPrimaryRegistrationCall());

    StartRegister(3600, true);
    const std::string second = registrar_.Next("REGISTER");
    ASSERT_FALSE(second.empty());
    EXPECT_NE(Header(second, "Call-ID"), Header(first, "Call-ID"));
    EXPECT_EQ(Header(second, "CSeq"), "1 REGISTER");
    ASSERT_TRUE(Finished());
}

// The PBX's check-sync NOTIFY from 127.0.0.x, answered where its Via says.
std::string CheckSync(const std::string& from, WORD from_port, WORD phone_port, const std::string& id)
{
    const std::string sender = from + ":" + std::to_string(from_port);
    return "NOTIFY sip:7001@127.0.0.1:" + std::to_string(phone_port) + " SIP/2.0\r\n"
           "Via: SIP/2.0/UDP " + sender + ";branch=z9hG4bK" + id + "\r\n"
           "From: <sip:pbx@" + from + ">;tag=p1\r\nTo: <sip:7001@127.0.0.1>\r\n"
           "Call-ID: " + id + "@" + from + "\r\nCSeq: 1 NOTIFY\r\n"
           "Contact: <sip:pbx@" + sender + ">\r\nEvent: check-sync\r\n"
           "Content-Length: 0\r\n\r\n";
}

// How many threads of this process carry the name.
int ThreadsNamed(const std::string& name)
{
    int count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        std::getline(comm, line);
        count += line == name;
    }
    return count;
}

TEST_F(RegistrationTest, ACheckSyncRestartsThePhoneOnlyFromTheProxyAndOnlyOnceIdle)
{
    // The engine's callbacks on this session manager.
    struct CallbacksOnManager
    {
        explicit CallbacksOnManager(KPSessionManager& manager) { SetSipCallbackSessionManager(&manager); }
        ~CallbacksOnManager() { SetSipCallbackSessionManager(nullptr); }
    } callbacks(manager_);
    host_.hook_idle = false;

    // Not the configured proxy: refused, and no watcher.
    Registrar stranger(0x7F000002u);
    stranger.Send(CheckSync("127.0.0.2", stranger.port(), phone_port_, "sync0"), phone_port_);
    const std::string refusal = stranger.NextResponse("SIP/2.0 ");
    ASSERT_FALSE(refusal.empty());
    EXPECT_EQ(RequestLine(refusal).substr(0, 11), "SIP/2.0 403");

    registrar_.Send(CheckSync("127.0.0.1", registrar_.port(), phone_port_, "sync1"), phone_port_);
    const std::string answer = registrar_.NextResponse("SIP/2.0 ");
    ASSERT_FALSE(answer.empty());
    EXPECT_EQ(RequestLine(answer).substr(0, 11), "SIP/2.0 200");
    EXPECT_EQ(Header(answer, "Call-ID"), "sync1@127.0.0.1");

    // The watcher asks again and again while a hook is off.
    const int asked = host_.hook_queries;
    ASSERT_TRUE(WaitFor([&] { return host_.hook_queries >= asked + 3; }));
    EXPECT_EQ(host_.reboots, 0);
    // The proxy's watcher only: the stranger's would be waiting as well.
    EXPECT_EQ(ThreadsNamed("SIP_ShutdownInv"), 1);
    host_.hook_idle = true;
    ASSERT_TRUE(WaitFor([&] { return host_.reboots == 1; }));
    // Every watcher has ended, and only one asked for the restart.
    ASSERT_TRUE(WaitFor([] { return ThreadsNamed("SIP_ShutdownInv") == 0; }));
    EXPECT_EQ(host_.reboots, 1);
}

TEST_F(RegistrationTest, AStoppingPhoneEndsTheWait)
{
    StartRegister(3600, true);
    ASSERT_FALSE(registrar_.Next("REGISTER").empty());
    host_.stopping = true;
    ASSERT_EQ(running_.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(running_.get());
}

} // namespace
