// Registration and subscription requests on loopback: what the session
// manager's REGISTER, SUBSCRIBE and their undoing put on the wire, caught
// by a registrar socket of the test that answers as told, with the
// engine's real profiles, network manager, decoder and send service.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KPEventPackage.h"
#include "KPSessionManager.h"
#include "KPSipMsgDecoder.h"
#include "KPSipNetworkManager.h"
#include "KPSipNetworkSend.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Fake_Clock.h"
#include "SipTestFakes.h"
#include "profile_manager.h"
#include "qvplatform/win_socket.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"

namespace
{
using sip_test::WaitFor;

constexpr DWORD kLoopback = 0x7F000001u;

WORD FreePort()
{
    SOCKET probe = QvSocketCreateUdp();
    WORD port = 0;
    if (QvSocketBind(probe, kLoopback, 0) == 0)
        QvSocketLocalAddress(probe, nullptr, &port);
    QvSocketClose(probe);
    return port;
}

// The value of the first header of that name ("" when none).
std::string Header(const std::string& message, const std::string& name)
{
    const std::string key = "\r\n" + name + ": ";
    const size_t at = message.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + key.size();
    return message.substr(start, message.find("\r\n", start) - start);
}

std::string Body(const std::string& message)
{
    const size_t at = message.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : message.substr(at + 4);
}

std::string RequestLine(const std::string& message)
{
    return message.substr(0, message.find("\r\n"));
}

// A registrar that keeps every datagram and answers when the test says.
class Registrar
{
public:
    Registrar() : socket_(QvSocketCreateUdp())
    {
        EXPECT_EQ(QvSocketBind(socket_, kLoopback, 0), 0);
        QvSocketLocalAddress(socket_, nullptr, &port_);
    }
    ~Registrar() { QvSocketClose(socket_); }
    WORD port() const { return port_; }

    // The next request of the method that is not a retransmission of one
    // seen before; empty when none came in time.
    std::string Next(const std::string& method)
    {
        std::string found;
        WaitFor([&] {
            Drain();
            for (; next_ < received_.size(); ++next_)
            {
                const std::string& text = received_[next_];
                if (RequestLine(text).rfind(method + " ", 0) == 0 && IsNew(text))
                {
                    found = received_[next_++];
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Everything that arrived so far.
    std::vector<std::string> All()
    {
        Drain();
        return received_;
    }
    // A response to the request, sent where its Via says.
    void Answer(const std::string& request, int code, const std::string& extra = "")
    {
        std::string to = Header(request, "To");
        if (to.find(";tag=") == std::string::npos)
            to += ";tag=registrar1";
        const std::string text = "SIP/2.0 " + std::to_string(code) + " Answer\r\n" +
                                 "Via: " + Header(request, "Via") + "\r\n" +
                                 "From: " + Header(request, "From") + "\r\n" + "To: " + to +
                                 "\r\n" + "Call-ID: " + Header(request, "Call-ID") + "\r\n" +
                                 "CSeq: " + Header(request, "CSeq") + "\r\n" + extra +
                                 "Content-Length: 0\r\n\r\n";
        const std::string via = Header(request, "Via");
        const size_t colon = via.find(':', via.find(' '));
        const WORD port = static_cast<WORD>(std::stoi(via.substr(colon + 1)));
        QvSocketSendTo(socket_, text.data(), static_cast<DWORD>(text.size()), kLoopback, port);
    }

private:
    void Drain()
    {
        char buffer[8192];
        for (;;)
        {
            const int length = QvSocketRecvFrom(socket_, buffer, sizeof buffer, nullptr, nullptr);
            if (length < 0)
                break;
            received_.emplace_back(buffer, static_cast<size_t>(length));
        }
    }
    bool IsNew(const std::string& text)
    {
        const std::string id = Header(text, "Call-ID") + " " + Header(text, "CSeq");
        for (const std::string& seen : seen_)
            if (seen == id)
                return false;
        seen_.push_back(id);
        return true;
    }

    SOCKET socket_;
    WORD port_ = 0;
    std::vector<std::string> received_;
    size_t next_ = 0;
    std::vector<std::string> seen_;
};

// The engine's SIP side on loopback with a recording session controller.
class RegistrationHost final : public KP::ISipHost
{
public:
    RegistrationHost(KPSessionManager& manager, WORD phone_port)
        : manager_(manager), phone_port_(phone_port),
          network_host_(KP::MakeSessionManagerNetworkHost(manager))
    {
    }
    // Retransmission counts that keep a request alive well past any test.
    KP::SipSettings GetSipSettings() override { return {phone_port_, 7, 11, false}; }
    ESL_UINT32 GetLocalIpAddress() override { return kLoopback; }
    bool IsStunActive() override { return false; }
    bool IsWithoutTranslation() override { return false; }
    bool AddStunBinding(ESL_UINT16&, ESL_UINT32&) override { return false; }
    bool IsHookIdle() override { return true; }
    void StartRtpManager() override {}
    void ShutdownRtpManager() override {}
    void FillToolkitServices(Sdf_st_toolkitServices& services) override
    {
        FillSipNetworkServices(services);
    }
    std::unique_ptr<KP::ISipProfileManager> CreateProfileManager() override
    {
        KPProfileAddressing addressing;
        addressing.local_sip_address = "127.0.0.1";
        return std::make_unique<KPProfileManager>(KP::KPConfigManager::Instance(), addressing);
    }
    std::unique_ptr<KP::ISipNetworkManager> CreateNetworkManager(ESL_UINT32 address) override
    {
        return std::make_unique<KPSipNetworkManager>(address, *network_host_);
    }
    std::unique_ptr<KP::ISipSessionController> CreateSessionController() override
    {
        return std::make_unique<sip_test::RecordingController>();
    }
    std::unique_ptr<KP::ISipMsgDecoder> CreateMsgDecoder() override
    {
        return std::make_unique<KPSipMsgDecoder>(manager_.GetDecoderHost());
    }
    KP::ISipRequestSender& GetRequestSender() override { return sender_; }
    void RebootPhone() override {}
    bool IsPhoneStopping() override { return stopping; }

    std::atomic<bool> stopping{false};

private:
    KPSessionManager& manager_;
    WORD phone_port_;
    std::unique_ptr<KP::ISipNetworkHost> network_host_;
    sip_test::RecordingSender sender_;
};

// Forms the request of the call again with credentials for the challenges
// of its last response, as the toolkit callbacks do after a 401.
bool RetryWithCredentials(Sdf_st_callObject* call, const char* method)
{
    Sdf_st_error err{};
    Sdf_ty_slist challenges{};
    Sdf_ty_slist credentials{};
    sdf_listInit(&challenges, sdf_ivk_uaFreeAuthParams, &err);
    sdf_listInit(&credentials, sdf_ivk_uaFreeUacAuthInfo, &err);
    bool done = sdf_ivk_uaGetAuthParams(call, nullptr, &challenges, &err) && challenges.size > 0;
    for (Sdf_ty_u32bit i = 0; done && i < challenges.size; ++i)
    {
        Sdf_st_uacAuthInfo* info = nullptr;
        done = sdf_ivk_uaInitUacAuthInfo(&info, "7001", "secret-word", &err) &&
               sdf_listAppend(&credentials, info, &err);
    }
    sdf_ivk_uaLockCallObject(call);
    Sdf_st_overlapTransInfo* overlap = nullptr;
    done = done && sdf_ivk_uaStartTransaction(call, &overlap, method, &err);
    if (done)
    {
        sdf_ivk_uaMoveHeaderListByCorrelation(call, overlap, "kovrin_cust_corr", &err);
        sdf_ivk_uaMoveMsgBodyFromPersistent(
            sdf_ivk_uaGetPersistentMsgBodyList(call),
            sdf_ivk_uaGetMsgBodyListFromTransaction(sdf_ivk_uaGetUacTransaction(call)),
            "kovrin_cust_corr", &err);
        done = sdf_ivk_uaFormRequestWithAuthorization(method, call, overlap, &challenges,
                                                      &credentials, &err) &&
               sdf_ivk_uaSendCallToPeer(
                   call, sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call)),
                   0x41, 0, nullptr, &err) &&
               sdf_ivk_uaEndTransaction(call, overlap, method, &err);
    }
    sdf_ivk_uaUnlockCallObject(call);
    sdf_listDeleteAll(&challenges, &err);
    sdf_listDeleteAll(&credentials, &err);
    return done;
}

// Until the final response reached the call's client transaction.
bool WaitAnswered(Sdf_st_callObject* call)
{
    return WaitFor([&] {
        return sdf_ivk_uaGetTransactionState(sdf_ivk_uaGetUacTransaction(call)) ==
               Sdf_en_transactionCompleted;
    });
}

const char* const kChallenge =
    "WWW-Authenticate: Digest realm=\"qv\", nonce=\"n0nce1\", algorithm=MD5\r\n";
const std::string kFirstBody = "[event]\nname=kovrin.event.*\nupdate_status = yes\n";
const std::string kRefreshBody = "[event]\nname=kovrin.event.*\nupdate_status = no\n";

class RegistrationTest : public ::testing::Test
{
protected:
    RegistrationTest() : phone_port_(FreePort()), host_(manager_, phone_port_) {}
    KP::DebugLevelScope level_{KP::DG_SIP, 2};

    void SetUp() override
    {
        {
            KP::sip_configWriteAccessor sip;
            sip->device_id = "7001";
            sip->display_name = "";
            sip->phone_sip_port = phone_port_;
            sip->proxy_addr = "127.0.0.1";
            sip->proxy_port = registrar_.port();
            sip->registrar_addr = "";
            sip->backup_proxy_addr = "";
            sip->register_w_proxy = true;
            sip->register_w_backup_proxy = true;
            sip->registration_expires = 3600;
            sip->subscription_expires = 1800;
        }
        manager_.SetHost(&host_);
        SetSipNetworkSessionManager(&manager_);
        manager_.Init();
        ASSERT_TRUE(manager_.IsInitialized());
        ASSERT_NE(manager_.GetSipSocket(), -1);
    }
    void TearDown() override
    {
        host_.stopping = true;
        if (running_.valid())
            running_.wait();
        manager_.Shutdown();
        SetSipNetworkSessionManager(nullptr);
    }

    // SendRegister on a thread of its own, as the registration road calls it.
    void StartRegister(int expires, bool primary)
    {
        running_ = std::async(std::launch::async,
                              [this, expires, primary] { return manager_.SendRegister(expires, primary); });
    }
    bool Finished()
    {
        return running_.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
               running_.get();
    }
    std::string RegistrarUri() const
    {
        return "sip:127.0.0.1:" + std::to_string(registrar_.port());
    }

    WORD phone_port_;
    Registrar registrar_;
    KPSessionManager manager_;
    RegistrationHost host_;
    std::future<bool> running_;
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
    ASSERT_TRUE(WaitAnswered(registration));
    ASSERT_TRUE(RetryWithCredentials(registration, "REGISTER"));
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
    ASSERT_TRUE(WaitAnswered(subscription));
    ASSERT_TRUE(RetryWithCredentials(subscription, "SUBSCRIBE"));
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

TEST_F(SilentRegistrarTest, ARegistrarThatNeverAnswersTimesOutAfterAMinute)
{
    KP::DebugCapture capture;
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

TEST_F(RegistrationTest, AStoppingPhoneEndsTheWait)
{
    StartRegister(3600, true);
    ASSERT_FALSE(registrar_.Next("REGISTER").empty());
    host_.stopping = true;
    ASSERT_EQ(running_.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(running_.get());
}

} // namespace
