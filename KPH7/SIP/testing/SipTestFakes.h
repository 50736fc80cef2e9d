#pragma once

// Recording fakes of the objects the session manager drives, and calls with
// a key of their own, for the SIP call-control tests.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ESL_Exception.h"
#include "KPEvent.h"
#include "KPSessionManager.h"
#include "KPSipParts.h"
#include "SipEvent.h"
#include "sdf/sdf_toolkit.h"
#include "toolkit/src/DecodedMessage.h"

namespace sip_test
{

// Bounded polling, generous for loaded machines.
template <class Predicate> bool WaitFor(Predicate predicate)
{
    for (int i = 0; i < 20000; ++i)
    {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return predicate();
}

// A call object that got its key from a received request.
inline Sdf_st_callObject* MakeCall(const std::string& callId, const std::string& method = "BYE")
{
    const std::string text = method + " sip:201@10.0.0.7 SIP/2.0\r\n"
                             "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK" + callId + "\r\n"
                             "From: <sip:100@10.0.0.1>;tag=f1\r\n"
                             "To: <sip:201@10.0.0.7>;tag=t1\r\n"
                             "Call-ID: " + callId + "\r\n"
                             "CSeq: 1 " + method + "\r\nContent-Length: 0\r\n\r\n";
    return DecodedMessage(text).Release();
}

class RecordingController final : public KP::ISipSessionController
{
public:
    void DispatchHardwareEvent(KPEvent& event) override
    {
        Note("hw:" + Type(event));
        ThrowIfAsked();
    }
    void DispatchSipEvent(SipEvent& event) override { Note("sip:" + std::to_string(event.GetKind())); }
    void ProcessInvalidatedTransaction(SipEvent& event) override
    {
        Note("invalidated:" + std::to_string(event.GetKind()));
        Sdf_st_callObject* call = event.GetCall();
        sdf_ivk_uaFreeCallObject(&call);
    }
    void DispatchSessionEvent(SessionEvent&) override { Note("session"); }
    void EndAllCalls() override { Note("end-all"); }
    bool IsIdle() override { return idle; }
    bool IsDnd() override { return dnd; }

    std::vector<std::string> Seen()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_.size();
    }
    std::atomic<bool> idle{true};
    std::atomic<bool> dnd{false};

    enum class Throw
    {
        Library,  // ESL_Exception
        Standard, // std::runtime_error
        Other     // an int
    };
    // The next hardware events throw these, one each, in order.
    void ThrowNext(std::vector<Throw> throws)
    {
        std::lock_guard<std::mutex> guard(lock_);
        throws_.insert(throws_.end(), throws.begin(), throws.end());
    }

private:
    static std::string Type(KPEvent& event) { return std::to_string(event.GetType()); }
    void ThrowIfAsked()
    {
        Throw what;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (throws_.empty())
                return;
            what = throws_.front();
            throws_.erase(throws_.begin());
        }
        switch (what)
        {
        case Throw::Library:
            throw ESL_Exception("%s", "a library failure");
        case Throw::Standard:
            throw std::runtime_error("a standard failure");
        case Throw::Other:
            throw 7;
        }
    }
    std::vector<Throw> throws_;
    void Note(const std::string& what)
    {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back(what);
    }
    std::mutex lock_;
    std::vector<std::string> seen_;
};

class RecordingSender final : public KP::ISipRequestSender
{
public:
    void SendReject(Sdf_st_callObject* call, int status) override
    {
        Note("reject " + std::to_string(status), call);
    }
    void SendAck(Sdf_st_callObject* call) override { Note("ACK", call); }
    void ReleaseCall(Sdf_st_callObject* call) override { Note("BYE", call); }
    void SendRefer(Sdf_st_callObject* call, const char* target) override
    {
        Note(std::string("REFER ") + target, call);
    }
    struct Request
    {
        std::string what;
        Sdf_st_callObject* call;
    };
    std::vector<Request> Sent()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return sent_;
    }

private:
    void Note(const std::string& what, Sdf_st_callObject* call)
    {
        std::lock_guard<std::mutex> guard(lock_);
        sent_.push_back({what, call});
    }
    std::mutex lock_;
    std::vector<Request> sent_;
};

class FakeHost final : public KP::ISipHost
{
public:
    explicit FakeHost(KPSessionManager& manager) : manager_(manager) {}

    KP::SipSettings GetSipSettings() override { return {5060, 7, 11, stun_binding, stun_rtp_binding}; }
    ESL_UINT32 GetLocalIpAddress() override { return 0x0A000002; }
    bool IsStunActive() override { return stun_active; }
    bool IsWithoutTranslation() override { return false; }
    bool AddStunBinding(ESL_UINT16&, ESL_UINT32&) override
    {
        ++stun_attempts;
        return false;
    }
    bool IsHookIdle() override
    {
        ++hook_queries;
        return hook_idle;
    }
    void StartRtpManager() override { ++rtp_starts; }
    void ShutdownRtpManager() override { ++rtp_stops; }
    void FillToolkitServices(Sdf_st_toolkitServices& services) override
    {
        services.sendToNetwork = [](const Sdf_ty_s8bit*, Sdf_ty_u32bit, Sdf_st_transportAddr*,
                                    Sdf_ty_u8bit, Sdf_st_error*) -> Sdf_ty_retVal { return Sdf_co_success; };
    }
    std::unique_ptr<KP::ISipProfileManager> CreateProfileManager() override
    {
        return std::make_unique<KP::ISipProfileManager>();
    }
    std::unique_ptr<KP::ISipNetworkManager> CreateNetworkManager(ESL_UINT32) override
    {
        return std::make_unique<Network>(manager_);
    }
    std::unique_ptr<KP::ISipSessionController> CreateSessionController() override
    {
        auto controller = std::make_unique<RecordingController>();
        controller_ = controller.get();
        return controller;
    }
    std::unique_ptr<KP::ISipMsgDecoder> CreateMsgDecoder() override
    {
        return std::make_unique<Decoder>();
    }
    KP::ISipRequestSender& GetRequestSender() override { return sender; }
    void RebootPhone() override { ++reboots; }
    void AddTalkTime(ESL_INT64 seconds) override { talk_time += seconds; }
    void ReportInternalState(bool dnd, bool mute, int forward_condition, const char* forward_address) override
    {
        std::lock_guard<std::mutex> guard(state_lock_);
        internal_states.push_back(std::to_string(dnd) + " " + std::to_string(mute) + " " +
                                  std::to_string(forward_condition) + " " + forward_address);
    }
    std::vector<std::string> InternalStates()
    {
        std::lock_guard<std::mutex> guard(state_lock_);
        return internal_states;
    }

    RecordingController* controller() { return controller_; }

    RecordingSender sender;
    std::atomic<bool> stun_active{false};
    bool stun_binding = true;
    bool stun_rtp_binding = false;
    std::atomic<int> stun_attempts{0};
    std::atomic<bool> hook_idle{true};
    std::atomic<int> hook_queries{0};
    std::atomic<int> rtp_starts{0};
    std::atomic<int> rtp_stops{0};
    std::atomic<int> reboots{0};
    std::atomic<ESL_INT64> talk_time{0};

private:
    class Network final : public KP::ISipNetworkManager
    {
    public:
        explicit Network(KPSessionManager& manager) : manager_(manager) {}
        void NetworkLoop() override
        {
            while (manager_.IsInitialized())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

    private:
        KPSessionManager& manager_;
    };
    class Decoder final : public KP::ISipMsgDecoder
    {
    public:
        Sdf_st_callObject* DecodeSipMessage(NetworkEvent&) override { return nullptr; }
    };

    KPSessionManager& manager_;
    RecordingController* controller_ = nullptr;
    std::mutex state_lock_;
    std::vector<std::string> internal_states;
};

} // namespace sip_test
