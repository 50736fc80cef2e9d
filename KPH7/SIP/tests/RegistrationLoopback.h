#pragma once

// What the registration tests on loopback share: a registrar socket of the
// test that keeps what reached it and answers as told, the engine's SIP
// side with its real profiles, network manager, decoder and send service,
// and a fixture that starts and stops it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KPSessionManager.h"
#include "KPSipMsgDecoder.h"
#include "KPSipNetworkManager.h"
#include "KPSipNetworkSend.h"
#include "KP_Debug_Level.h"
#include "testing/SipTestFakes.h"
#include "profile_manager.h"
#include "qvplatform/win_socket.h"
#include "sdf/sdf_toolkit.h"

namespace registration_test
{
using sip_test::WaitFor;

constexpr DWORD kLoopback = 0x7F000001u;

inline WORD FreePort()
{
    SOCKET probe = QvSocketCreateUdp();
    WORD port = 0;
    if (QvSocketBind(probe, kLoopback, 0) == 0)
        QvSocketLocalAddress(probe, nullptr, &port);
    QvSocketClose(probe);
    return port;
}

// The value of the first header of that name ("" when none).
inline std::string Header(const std::string& message, const std::string& name)
{
    const std::string key = "\r\n" + name + ": ";
    const size_t at = message.find(key);
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + key.size();
    return message.substr(start, message.find("\r\n", start) - start);
}

inline std::string Body(const std::string& message)
{
    const size_t at = message.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : message.substr(at + 4);
}

inline std::string RequestLine(const std::string& message)
{
    return message.substr(0, message.find("\r\n"));
}

// A registrar that keeps every datagram and answers when the test says.
class Registrar
{
public:
    // address: a loopback address of its own, host order.
    explicit Registrar(DWORD address = kLoopback) : socket_(QvSocketCreateUdp())
    {
        EXPECT_EQ(QvSocketBind(socket_, address, 0), 0);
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

    // A request of the PBX's own to the phone at loopback:port.
    void Send(const std::string& text, WORD port)
    {
        QvSocketSendTo(socket_, text.data(), static_cast<DWORD>(text.size()), kLoopback, port);
    }
    // The next response with that status line start ("SIP/2.0 200");
    // empty when none came in time.
    std::string NextResponse(const std::string& status)
    {
        std::string found;
        WaitFor([&] {
            Drain();
            for (; next_response_ < received_.size(); ++next_response_)
                if (received_[next_response_].rfind(status, 0) == 0)
                {
                    found = received_[next_response_++];
                    return true;
                }
            return false;
        });
        return found;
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
    size_t next_response_ = 0;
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
    KP::SipSettings GetSipSettings() override { return {phone_port_, 7, 11, false, false}; }
    void SetPhonePort(WORD port) { phone_port_ = port; }
    ESL_UINT32 GetLocalIpAddress() override { return kLoopback; }
    bool IsStunActive() override { return false; }
    bool IsWithoutTranslation() override { return false; }
    bool AddStunBinding(ESL_UINT16&, ESL_UINT32&) override { return false; }
    bool IsHookIdle() override
    {
        ++hook_queries;
        return hook_idle;
    }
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
    void RebootPhone() override { ++reboots; }
    bool IsPhoneStopping() override { return stopping; }

    std::atomic<bool> stopping{false};
    std::atomic<bool> hook_idle{true};
    std::atomic<int> hook_queries{0};
    std::atomic<int> reboots{0};

private:
    KPSessionManager& manager_;
    WORD phone_port_;
    std::unique_ptr<KP::ISipNetworkHost> network_host_;
    sip_test::RecordingSender sender_;
};


// Until the call's client transaction holds a final response: its state
// changes when the retransmissions stop, a moment before the decoder hands
// the response over under the call's lock.
inline bool WaitAnswered(Sdf_st_callObject* call)
{
    return WaitFor([&] {
        sdf_ivk_uaLockCallObject(call);
        Sdf_st_transaction* uac = sdf_ivk_uaGetUacTransaction(call);
        SipMessage* message = sdf_ivk_uaGetSipMessageFromTransaction(uac);
        en_SipMessageType type = SipMessageRequest;
        Sdf_st_error err{};
        const bool answered =
            sdf_ivk_uaGetTransactionState(uac) == Sdf_en_transactionCompleted && message &&
            sip_getMessageType(message, &type, &err) && type == SipMessageResponse;
        sdf_ivk_uaUnlockCallObject(call);
        return answered;
    });
}

// The engine's SIP side on loopback, its proxy and registrar at
// 127.0.0.1:registrar_port, the device 7001.
class LoopbackFixture : public ::testing::Test
{
protected:
    LoopbackFixture() : phone_port_(FreePort()), host_(manager_, phone_port_) {}

    // backup_port 0: no backup proxy. The phone's port was free when it was
    // picked, but a test running beside this one may take it before the
    // engine binds it: then the engine starts again on another.
    void StartEngine(WORD registrar_port, WORD backup_port = 0)
    {
        for (int attempt = 1;; ++attempt)
        {
            Configure(registrar_port, backup_port);
            manager_.SetHost(&host_);
            SetSipNetworkSessionManager(&manager_);
            manager_.Init();
            ASSERT_TRUE(manager_.IsInitialized());
            if (manager_.GetSipSocket() != -1)
                return;
            manager_.Shutdown();
            ASSERT_LT(attempt, 5) << "no free port for the phone";
            phone_port_ = FreePort();
            host_.SetPhonePort(phone_port_);
        }
    }
    void Configure(WORD registrar_port, WORD backup_port)
    {
        KP::sip_configWriteAccessor sip;
        sip->device_id = "7001";
        sip->display_name = "";
        sip->phone_sip_port = phone_port_;
        sip->proxy_addr = "127.0.0.1";
        sip->proxy_port = registrar_port;
        sip->registrar_addr = "";
        sip->backup_proxy_addr = backup_port ? "127.0.0.1" : "";
        sip->backup_proxy_port = backup_port;
        sip->register_w_proxy = true;
        sip->register_w_backup_proxy = true;
        sip->registration_expires = 3600;
        sip->subscription_expires = 1800;
    }
    void TearDown() override
    {
        host_.stopping = true;
        if (running_.valid())
            running_.wait();
        if (manager_.IsInitialized())
            manager_.Shutdown();
        SetSipNetworkSessionManager(nullptr);
    }

    // SendRegister on a thread of its own, as the registration road calls it.
    void StartRegister(int expires, bool primary)
    {
        running_ = std::async(std::launch::async, [this, expires, primary] {
            return manager_.SendRegister(expires, primary);
        });
    }
    // SendRegister returned true in time.
    bool Finished()
    {
        return running_.wait_for(std::chrono::seconds(30)) == std::future_status::ready &&
               running_.get();
    }

    KP::DebugLevelScope level_{KP::DG_SIP, 2};
    WORD phone_port_;
    KPSessionManager manager_;
    RegistrationHost host_;
    std::future<bool> running_;
};

} // namespace registration_test
