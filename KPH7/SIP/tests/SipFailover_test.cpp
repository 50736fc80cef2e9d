// The engine's send and time-out services on loopback: a request through a
// silent primary proxy goes once to the backup (sipp's built-in callee, or a
// silent socket), registrations never fail over, and what the sessions and
// the registration state are told.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KPSessionManager.h"
#include "KPSipNetworkManager.h"
#include "KPSipNetworkSend.h"
#include "KPSipTimer.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "NetworkEvent.h"
#include "ReadTextFile.h"
#include "testing/SipTestFakes.h"
#include "UdpPortHeld.h"
#include "profile_manager.h"
#include "qvplatform/win_socket.h"
#include "sip_utils.h"

namespace
{
using sip_test::WaitFor;

constexpr DWORD kPrimaryHost = 0x7F000001u; // 127.0.0.1
constexpr DWORD kBackupHost = 0x7F000002u;  // 127.0.0.2

WORD FreePort(DWORD host)
{
    SOCKET probe = QvSocketCreateUdp();
    WORD port = 0;
    if (QvSocketBind(probe, host, 0) == 0)
        QvSocketLocalAddress(probe, nullptr, &port);
    QvSocketClose(probe);
    return port;
}

// A proxy that never answers; it keeps what reached it.
class SilentProxy
{
public:
    explicit SilentProxy(DWORD host) : socket_(QvSocketCreateUdp())
    {
        EXPECT_EQ(QvSocketBind(socket_, host, 0), 0);
        QvSocketLocalAddress(socket_, nullptr, &port_);
    }
    ~SilentProxy() { QvSocketClose(socket_); }
    WORD port() const { return port_; }
    // Every datagram that arrived so far.
    std::vector<std::string> Received()
    {
        char buffer[8192];
        for (;;)
        {
            const int length = QvSocketRecvFrom(socket_, buffer, sizeof buffer, nullptr, nullptr);
            if (length < 0)
                break;
            received_.emplace_back(buffer, static_cast<size_t>(length));
        }
        return received_;
    }

private:
    SOCKET socket_;
    WORD port_ = 0;
    std::vector<std::string> received_;
};

// sipp in the background; stopped at the end.
class Sipp
{
public:
    Sipp(const std::string& dir, const std::string& arguments)
    {
        pid_ = fork();
        if (pid_ == 0)
        {
            if (chdir(dir.c_str()) != 0)
                _exit(127);
            const std::string command = "exec sipp " + arguments + " >sipp.out 2>&1";
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Sipp()
    {
        if (pid_ > 0)
        {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

bool HaveSipp()
{
    return std::system("command -v sipp >/dev/null 2>&1") == 0;
}

// Until something holds the UDP port (sipp bound it).
bool WaitBound(WORD port)
{
    return WaitFor([&] { return UdpPortHeld(port); });
}

// The time-out report of the parts built elsewhere, recorded.
class RecordingReport final : public KP::ISipTimeoutReport
{
public:
    bool IsPrimaryRegistration(Sdf_st_callObject*) override { return true; }
    void RegistrationTimedOut(bool primary, int result, const char* text) override
    {
        Note("registration " + std::string(primary ? "primary " : "backup ") +
             std::to_string(result) + " " + text);
    }
    bool ProcessPendingNotify(Sdf_st_callObject*, int result) override
    {
        Note("notify " + std::to_string(result));
        return false;
    }
    void DropSubscription(Sdf_st_callObject*) override { Note("subscription dropped"); }
    void OnImTimeout(const char* call_id) override { Note(std::string("im ") + call_id); }
    bool HasSessionForCall(Sdf_st_callObjectKey*) override { return session_holds_calls; }

    std::vector<std::string> Seen()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }
    std::atomic<bool> session_holds_calls{true};

private:
    void Note(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back(what);
    }
    std::mutex lock_;
    std::vector<std::string> seen_;
};

// Responses go into the toolkit as the decoder would hand them over: the
// decoding stops the retransmission they answer.
class ResponseDecoder final : public KP::ISipMsgDecoder
{
public:
    Sdf_st_callObject* DecodeSipMessage(NetworkEvent& event) override
    {
        Sdf_st_callObject* call = nullptr;
        Sdf_st_eventContext* context = nullptr;
        Sdf_st_error err{};
        if (!sdf_ivk_uaInitCall(&call, &err) || !sdf_ivk_uaInitEventContext(&context, &err))
            return nullptr;
        sdf_ivk_uaDecodeMessage(call, reinterpret_cast<const char*>(event.GetData()), 0,
                                static_cast<Sdf_ty_u32bit>(event.GetLength()), nullptr, context,
                                &err);
        sdf_ivk_uaFreeEventContext(context);
        sdf_ivk_uaFreeCallObject(&call);
        ++decoded;
        return nullptr;
    }
    std::atomic<int> decoded{0};
};

// The engine's SIP side with its real profile manager, network manager and
// network services, a recording session controller and the decoder above.
class LoopbackHost final : public KP::ISipHost
{
public:
    LoopbackHost(KPSessionManager& manager, WORD phone_port)
        : phone_port_(phone_port), network_host_(KP::MakeSessionManagerNetworkHost(manager))
    {
    }
    KP::SipSettings GetSipSettings() override { return {phone_port_, 2, 2, false, false}; }
    ESL_UINT32 GetLocalIpAddress() override { return kPrimaryHost; }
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
        auto profiles =
            std::make_unique<KPProfileManager>(KP::KPConfigManager::Instance(), addressing);
        profiles_ = profiles.get();
        return profiles;
    }
    std::unique_ptr<KP::ISipNetworkManager> CreateNetworkManager(ESL_UINT32 address) override
    {
        return std::make_unique<KPSipNetworkManager>(address, *network_host_);
    }
    std::unique_ptr<KP::ISipSessionController> CreateSessionController() override
    {
        auto controller = std::make_unique<sip_test::RecordingController>();
        controller_ = controller.get();
        return controller;
    }
    std::unique_ptr<KP::ISipMsgDecoder> CreateMsgDecoder() override
    {
        auto decoder = std::make_unique<ResponseDecoder>();
        decoder_ = decoder.get();
        return decoder;
    }
    KP::ISipRequestSender& GetRequestSender() override { return sender_; }
    void RebootPhone() override {}

    KPProfileManager* profiles_ = nullptr;
    sip_test::RecordingController* controller_ = nullptr;
    ResponseDecoder* decoder_ = nullptr;

private:
    WORD phone_port_;
    std::unique_ptr<KP::ISipNetworkHost> network_host_;
    sip_test::RecordingSender sender_;
};

// The call whose application data reads "fail-over" (the toolkit's test
// callbacks copy application data as text).
Sdf_st_callObjectKey* g_key = nullptr;
Sdf_st_callObjectKey* ReadKey(Sdf_ty_pvoid data)
{
    return data && std::string(static_cast<const char*>(data)) == "fail-over" ? g_key : nullptr;
}

class FailoverTest : public ::testing::Test
{
protected:
    FailoverTest() : phone_port_(FreePort(kPrimaryHost)), host_(manager_, phone_port_) {}

    void SetUp() override
    {
        {
            KP::sip_configWriteAccessor sip;
            sip->device_id = "7001";
            sip->display_name = "";
            sip->phone_sip_port = phone_port_;
            sip->proxy_addr = "127.0.0.1";
            sip->proxy_port = primary_.port();
            sip->registrar_addr = "";
            sip->backup_proxy_addr = "127.0.0.2";
            sip->backup_proxy_port = BackupPort();
            sip->backup_proxy = false;
        }
        manager_.SetHost(&host_);
        SetSipNetworkSessionManager(&manager_);
        SetSipTimeoutReport(&report_);
        SetSipAppDataKeyReader(ReadKey);
        manager_.Init();
        ASSERT_TRUE(manager_.IsInitialized());
        ASSERT_NE(manager_.GetSipSocket(), -1);
    }
    void TearDown() override
    {
        sdf_ivk_uaFreeCallObject(&call_);
        manager_.Shutdown();
        SetSipNetworkSessionManager(nullptr);
        SetSipTimeoutReport(nullptr);
        SetSipAppDataKeyReader(nullptr);
        sdf_ivk_uaFreeCallObjectKey(&g_key);
        KP::sip_configWriteAccessor sip;
        sip->backup_proxy = false;
    }
    virtual WORD BackupPort() { return backup_.port(); }

    // A call through profile index, formed by form, in the call table and
    // sent to its outbound proxy.
    template <class Form> void Send(int index, const char* method, Form form)
    {
        Sdf_st_error err{};
        ASSERT_TRUE(sdf_ivk_uaInitCall(&call_, &err));
        {
            KPProfileManager::Guard guard(*host_.profiles_);
            ASSERT_TRUE(SetInitDataInCallObject(call_, host_.profiles_->GetProfile(index), &err));
        }
        Sdf_st_appData* data = nullptr;
        ASSERT_TRUE(sdf_ivk_uaGetAppDataFromCallObject(call_, &data, &err));
        data->pData = sdf_strdup("fail-over");
        sdf_ivk_uaFreeAppData(data);
        const std::string to = "2001@127.0.0.1";
        ASSERT_TRUE(sdf_ivk_uaSetTo(call_, nullptr, to.c_str(), primary_.port(), "sip", &err));
        Sdf_st_overlapTransInfo* overlap = nullptr;
        ASSERT_TRUE(sdf_ivk_uaStartTransaction(call_, &overlap, method, &err));
        ASSERT_TRUE(form(&err)) << err.errCode;
        ASSERT_TRUE(sdf_ivk_uaGetCallObjectKeyFromCallObject(call_, &g_key, &err));
        ASSERT_TRUE(manager_.AddCall(call_));
        SipMessage* message =
            sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call_));
        ASSERT_TRUE(sdf_ivk_uaSendCallToPeer(call_, message, 0x41, 0, nullptr, &err))
            << err.errCode;
        ASSERT_TRUE(sdf_ivk_uaEndTransaction(call_, overlap, method, &err));
    }
    void Invite()
    {
        Send(0, "INVITE",
             [this](Sdf_st_error* err) { return sdf_ivk_uaMakeCall(call_, err) != 0; });
    }
    bool SawTimeout()
    {
        for (const std::string& seen : host_.controller_->Seen())
            if (seen == "sip:" + std::to_string(KP_Sip_Timeout))
                return true;
        return false;
    }
    bool BackupInUse()
    {
        KP::sip_configReadAccessor sip;
        return sip->backup_proxy;
    }
    std::string Uri(WORD port, const char* host) const
    {
        return "sip:2001@" + std::string(host) + ":" + std::to_string(port);
    }

    WORD phone_port_;
    SilentProxy primary_{kPrimaryHost};
    SilentProxy backup_{kBackupHost};
    KPSessionManager manager_;
    LoopbackHost host_;
    RecordingReport report_;
    Sdf_st_callObject* call_ = nullptr;
};

TEST_F(FailoverTest, AnInviteTimingOutTwiceGoesBackToThePrimaryAndTellsTheSession)
{
    KP::DebugCapture capture;
    Invite();
    ASSERT_TRUE(WaitFor([&] { return SawTimeout(); }));
    const std::vector<std::string> at_primary = primary_.Received();
    const std::vector<std::string> at_backup = backup_.Received();
    ASSERT_FALSE(at_primary.empty());
    ASSERT_FALSE(at_backup.empty());
    EXPECT_EQ(at_primary[0].substr(0, at_primary[0].find("\r\n")),
              "INVITE " + Uri(primary_.port(), "127.0.0.1") + " SIP/2.0");
    EXPECT_EQ(at_backup[0].substr(0, at_backup[0].find("\r\n")),
              "INVITE " + Uri(backup_.port(), "127.0.0.2") + " SIP/2.0");
    EXPECT_NE(at_backup[0].find("\r\nTo: <" + Uri(backup_.port(), "127.0.0.2") + ">\r\n"),
              std::string::npos)
        << at_backup[0];
    // The same request, not a new one.
    EXPECT_EQ(at_backup[0].substr(at_backup[0].find("\r\nCall-ID:")),
              at_primary[0].substr(at_primary[0].find("\r\nCall-ID:")));
    EXPECT_FALSE(BackupInUse());
    EXPECT_EQ(host_.profiles_->GetOutboundProxyAddress(0), "127.0.0.1");
    EXPECT_TRUE(capture.Contains("Resending INVITE to backup proxy"));
    EXPECT_TRUE(capture.Contains("Request INVITE timeout."));
    EXPECT_TRUE(report_.Seen().empty());
}

TEST_F(FailoverTest, AnInviteInADialogIsResentToTheBackupUnchanged)
{
    // The To of an established dialog carries the peer's tag.
    Send(0, "INVITE",
         [this](Sdf_st_error* err)
         {
             if (!sdf_ivk_uaMakeCall(call_, err))
                 return false;
             SipMessage* message =
                 sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call_));
             SipHeader* to = nullptr;
             const bool tagged = sip_getHeader(message, SipHdrTypeTo, &to, err) &&
                                 sip_setTagInAddrHdr(to, "peer1", err);
             sip_freeSipHeader(to);
             return tagged;
         });
    ASSERT_TRUE(WaitFor([&] { return SawTimeout(); }));
    const std::vector<std::string> at_backup = backup_.Received();
    ASSERT_FALSE(at_backup.empty());
    EXPECT_EQ(at_backup[0].substr(0, at_backup[0].find("\r\n")),
              "INVITE " + Uri(primary_.port(), "127.0.0.1") + " SIP/2.0");
    EXPECT_NE(
        at_backup[0].find("\r\nTo: <" + Uri(primary_.port(), "127.0.0.1") + ">;tag=peer1\r\n"),
        std::string::npos)
        << at_backup[0];
}

TEST_F(FailoverTest, ARegisterNeverFailsOver)
{
    KP::DebugCapture capture;
    Send(3, "REGISTER",
         [this](Sdf_st_error* err)
         { return sdf_ivk_uaMakeRegister(call_, "3600", nullptr, err) != 0; });
    ASSERT_TRUE(WaitFor([&] { return !report_.Seen().empty(); }));
    EXPECT_EQ(report_.Seen(),
              std::vector<std::string>{"registration primary 1 Unable to locate SIP registrar"});
    EXPECT_FALSE(primary_.Received().empty());
    EXPECT_TRUE(backup_.Received().empty());
    EXPECT_FALSE(BackupInUse());
    EXPECT_FALSE(capture.Contains("to backup proxy"));
    ASSERT_TRUE(WaitFor([&] { return SawTimeout(); }));
}

TEST_F(FailoverTest, ATimedOutCallWithoutSessionLeavesTheTable)
{
    report_.session_holds_calls = false;
    Send(3, "REGISTER",
         [this](Sdf_st_error* err)
         { return sdf_ivk_uaMakeRegister(call_, "3600", nullptr, err) != 0; });
    ASSERT_TRUE(WaitFor([&] { return !report_.Seen().empty(); }));
    // The table gave its reference back: the test's is the last.
    ASSERT_TRUE(WaitFor([&] { return sdf_ivk_uaGetRefCountCallObject(call_) == 1; }));
    EXPECT_FALSE(SawTimeout());
}

TEST_F(FailoverTest, ATimedOutOkIsReportedWithoutFailOver)
{
    KP::DebugCapture capture;
    const std::string invite = "INVITE sip:7001@127.0.0.1:" + std::to_string(phone_port_) +
                               " SIP/2.0\r\n"
                               "Via: SIP/2.0/UDP 127.0.0.1:" +
                               std::to_string(primary_.port()) +
                               ";branch=z9hG4bKok1\r\n"
                               "From: <sip:2001@127.0.0.1>;tag=p1\r\nTo: <sip:7001@127.0.0.1>\r\n"
                               "Call-ID: ok-timeout-1\r\nCSeq: 1 INVITE\r\n"
                               "Contact: <sip:2001@127.0.0.1:" +
                               std::to_string(primary_.port()) +
                               ">\r\n"
                               "Content-Length: 0\r\n\r\n";
    Sdf_st_error err{};
    ASSERT_TRUE(sdf_ivk_uaInitCall(&call_, &err));
    Sdf_st_eventContext* context = nullptr;
    ASSERT_TRUE(sdf_ivk_uaInitEventContext(&context, &err));
    ASSERT_EQ(sdf_ivk_uaDecodeMessage(call_, invite.data(), SDF_OPT_NOTIMERHANDLING,
                                      static_cast<Sdf_ty_u32bit>(invite.size()), nullptr, context,
                                      &err),
              Sdf_en_success);
    {
        KPProfileManager::Guard guard(*host_.profiles_);
        ASSERT_TRUE(SetInitDataInCallObject(call_, host_.profiles_->GetProfile(2), &err));
    }
    // A new call for the toolkit, which takes a reference: the test keeps one.
    sdf_ivk_uaIncRefCountCallObject(call_);
    ASSERT_TRUE(sdf_ivk_uaHandleCall(&call_, context, &err)) << err.errCode;
    sdf_ivk_uaFreeEventContext(context);
    Sdf_st_appData* data = nullptr;
    ASSERT_TRUE(sdf_ivk_uaGetAppDataFromCallObject(call_, &data, &err));
    data->pData = sdf_strdup("fail-over");
    sdf_ivk_uaFreeAppData(data);
    ASSERT_TRUE(sdf_ivk_uaGetCallObjectKeyFromCallObject(call_, &g_key, &err));
    ASSERT_TRUE(manager_.AddCall(call_));
    ASSERT_TRUE(sdf_ivk_uaFormResponse(200, "INVITE", call_, nullptr, &err)) << err.errCode;
    SipMessage* ok = sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(call_));
    ASSERT_TRUE(sdf_ivk_uaSendCallToPeer(call_, ok, 0x41, 0, nullptr, &err)) << err.errCode;
    ASSERT_TRUE(WaitFor([&] { return SawTimeout(); }));
    EXPECT_TRUE(capture.Contains("Response INVITE timeout."));
    EXPECT_FALSE(capture.Contains("to backup proxy"));
    const std::vector<std::string> at_primary = primary_.Received();
    ASSERT_FALSE(at_primary.empty());
    EXPECT_EQ(at_primary[0].substr(0, 15), "SIP/2.0 200 OK\r");
    EXPECT_TRUE(backup_.Received().empty());
    EXPECT_FALSE(BackupInUse());
}

TEST_F(FailoverTest, ATimedOutMessageReachesTheMessengerAfterTheBackupFailedToo)
{
    KP::DebugCapture capture;
    Send(0, "MESSAGE",
         [this](Sdf_st_error* err)
         { return sdf_ivk_uaMakeTransaction("MESSAGE", call_, nullptr, err) != 0; });
    ASSERT_TRUE(WaitFor([&] { return !report_.Seen().empty(); }));
    const std::string call_id = sdf_ivk_uaGetCallIdFromCallObjectKey(g_key);
    EXPECT_EQ(report_.Seen(), std::vector<std::string>{"im " + call_id});
    EXPECT_TRUE(capture.Contains("Resending MESSAGE to backup proxy"));
    EXPECT_TRUE(capture.Contains("IM couldn't be delivered to <Unknown>[2001@127.0.0.1]: Timeout"));
    EXPECT_FALSE(backup_.Received().empty());
    EXPECT_FALSE(BackupInUse());
}

TEST_F(FailoverTest, ASubscribeNeverFailsOverAndDropsTheSubscription)
{
    Send(3, "SUBSCRIBE",
         [this](Sdf_st_error* err)
         { return sdf_ivk_uaMakeTransaction("SUBSCRIBE", call_, nullptr, err) != 0; });
    ASSERT_TRUE(WaitFor([&] { return !report_.Seen().empty(); }));
    EXPECT_EQ(report_.Seen(), std::vector<std::string>{"subscription dropped"});
    EXPECT_TRUE(backup_.Received().empty());
    EXPECT_FALSE(BackupInUse());
}

TEST(NetworkSend, OnlyUdpToADottedAddressIsSent)
{
    KP::DebugCapture capture;
    Sdf_st_transportAddr destination{};
    std::snprintf(destination.dIpv4, sizeof destination.dIpv4, "127.0.0.1");
    destination.dPort = 5060;
    Sdf_st_error err{};
    KP::DebugLevelScope level(KP::DG_SIP, 2);
    const std::string request =
        "OPTIONS sip:10.0.0.7 SIP/2.0\r\nProxy-Authorization: Digest response=\"s3cr3t\"\r\n"
        "CSeq: 1 OPTIONS\r\n\r\n";
    EXPECT_EQ(SendToNetwork(request.c_str(), static_cast<Sdf_ty_u32bit>(request.size()),
                            &destination, SDF_TRANSPORT_FLAG_TCP, &err),
              Sdf_co_fail);
    EXPECT_TRUE(capture.Contains("TCP is not supported yet."));
    // The send line shows the message, its credentials masked.
    EXPECT_TRUE(capture.Contains("Proxy-Authorization: ***"));
    EXPECT_FALSE(capture.Contains("s3cr3t"));
    std::snprintf(destination.dIpv4, sizeof destination.dIpv4, "pbx.example");
    EXPECT_EQ(SendToNetwork("OPTIONS", 7, &destination, SDF_TRANSPORT_FLAG_UDP, &err), Sdf_co_fail);
    EXPECT_TRUE(capture.Contains("Could not send SIP message."));
}

// The backup is sipp's built-in callee, which answers.
class SippBackupTest : public FailoverTest
{
protected:
    SippBackupTest() : sipp_port_(FreePort(kBackupHost)) {}
    WORD BackupPort() override { return sipp_port_; }
    WORD sipp_port_;
};

TEST_F(SippBackupTest, AnInviteThroughASilentPrimaryReachesTheBackupOnce)
{
    if (!HaveSipp())
        GTEST_SKIP() << "sipp is not installed";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("sip_failover." + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        Sipp sipp(dir.string(),
                  "-sn uas -i 127.0.0.2 -p " + std::to_string(sipp_port_) +
                      " -m 1 -nostdin -recv_timeout 20000 -trace_msg -message_file sipp.log");
        ASSERT_TRUE(WaitBound(sipp_port_));
        Invite();
        // sipp's 180 and 200 reached the engine and ended the INVITE's
        // retransmissions: no timer is left that could time it out.
        ASSERT_TRUE(WaitFor(
            [&] { return host_.decoder_->decoded >= 2 && KPSipTimer::instance().Count() == 0; }));
        EXPECT_FALSE(SawTimeout());
        EXPECT_TRUE(BackupInUse());
        EXPECT_EQ(host_.profiles_->GetOutboundProxyAddress(0), "127.0.0.2");
        ASSERT_TRUE(WaitFor(
            [&] {
                return ReadTextFile((dir / "sipp.log").string()).find("INVITE sip:") !=
                       std::string::npos;
            }));
    }
    const std::string trace = ReadTextFile((dir / "sipp.log").string());
    const std::string uri = Uri(sipp_port_, "127.0.0.2");
    size_t invites = 0;
    for (size_t at = trace.find("INVITE sip:"); at != std::string::npos;
         at = trace.find("INVITE sip:", at + 1))
        ++invites;
    // Retransmissions before sipp's 180 are the one resent request's.
    EXPECT_GE(invites, 1u) << trace;
    EXPECT_EQ(trace.find("INVITE sip:2001@127.0.0.1"), std::string::npos) << trace;
    EXPECT_NE(trace.find("INVITE " + uri + " SIP/2.0"), std::string::npos) << trace;
    EXPECT_NE(trace.find("To: <" + uri + ">"), std::string::npos) << trace;
    if (!::testing::Test::HasFailure())
        std::filesystem::remove_all(dir);
}

} // namespace
