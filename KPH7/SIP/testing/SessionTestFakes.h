#pragma once

// Recording fakes of the parts around the hook controller and the sessions
// (user-interface manager, RTP manager, audio routing, driver, line table,
// session manager operations, MIKEY), installed for a test's lifetime.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DelayedRequestProcessor.h"
#include "ESL_Exception.h"
#include "KPEvent.h"
#include "KPMediaHookController.h"
#include "KPSession.h"
#include "KPSessionParts.h"
#include "KP_RTPManager.h"
#include "KP_Timer.h"
#include "KP_UIManager.h"
#include "SipEvent.h"
#include "TelephonyEvent.h"
#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "mikey.h"
#include "profile_manager.h"
#include "sdf/sdf_callobject.h"
#include "sdf/sdf_forming.h"

class KPProfileManager;

namespace session_test
{

class RecordingUIManager final : public KP::UIManager
{
public:
    ~RecordingUIManager() override { Clear(); }
    void Initialize() override {}
    void Shutdown() override {}
    void PostEvent(KPEvent* event, bool) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back(event);
    }
    std::vector<std::string> Dumps()
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> out;
        for (KPEvent* e : events_)
            out.push_back(e->Dump().c_str());
        return out;
    }
    // The telephony types posted, in order.
    std::vector<int> TelephonyTypes()
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<int> out;
        for (KPEvent* e : events_)
            if (e->GetType() == KP_Telephony_Event)
                out.push_back(static_cast<TelephonyEvent*>(e)->GetTelephonyType());
        return out;
    }
    // The lines of the telephony events of the type, in order (-1: none).
    std::vector<int> TelephonyLines(int type)
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<int> out;
        for (KPEvent* e : events_)
            if (e->GetType() == KP_Telephony_Event &&
                static_cast<TelephonyEvent*>(e)->GetTelephonyType() == type)
                out.push_back(static_cast<TelephonyEvent*>(e)->GetLineNumber());
        return out;
    }
    // The line states the telephony events noted when raised, in order.
    std::vector<int> NotedLineStates()
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<int> out;
        for (KPEvent* e : events_)
            if (e->GetType() == KP_Telephony_Event)
                out.push_back(static_cast<TelephonyEvent*>(e)->GetLineState());
        return out;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return events_.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (KPEvent* e : events_)
            e->Release();
        events_.clear();
    }

private:
    std::mutex lock_;
    std::vector<KPEvent*> events_;
};

// Keeps each destination's source as the audio manager's table would and
// records every call.
class RecordingAudio final : public KP::IAudioRouting
{
public:
    typedef std::pair<int, int> Port;

    void Connect(int sk, int si, int dk, int di) override
    {
        Note("Connect " + Name(sk, si) + " -> " + Name(dk, di));
        sources_[{dk, di}] = {sk, si};
    }
    bool IsConnected(int kind, int id) override { return sources_.count({kind, id}) != 0; }
    void DiscDst(int kind, int id) override
    {
        Note("DiscDst " + Name(kind, id));
        sources_.erase({kind, id});
    }
    void DiscSrc(int kind, int id) override
    {
        Note("DiscSrc " + Name(kind, id));
        for (auto it = sources_.begin(); it != sources_.end();)
            it = it->second == Port{kind, id} ? sources_.erase(it) : std::next(it);
    }
    void ReplaceSrc(int ok, int oi, int nk, int ni, int duration) override
    {
        Note("ReplaceSrc " + Name(ok, oi) + " by " + Name(nk, ni) + " " + std::to_string(duration));
        for (auto& entry : sources_)
            if (entry.second == Port{ok, oi})
                entry.second = {nk, ni};
    }
    void ReplaceSrcByDst(int dk, int di, int nk, int ni, int duration) override
    {
        Note("ReplaceSrcByDst " + Name(dk, di) + " by " + Name(nk, ni) + " " + std::to_string(duration));
        sources_[{dk, di}] = {nk, ni};
    }
    void ConnectRtp(int id) override { Connect(KP::AP_Rtp, id, KP::AP_Codec, 0); }
    void ConnectCodecToRtp(int id) override { Connect(KP::AP_Codec, 0, KP::AP_Rtp, id); }
    void DiscRtpDst(int id) override { DiscDst(KP::AP_Rtp, id); }
    void DiscRtpSrc(int id) override { DiscSrc(KP::AP_Rtp, id); }
    bool IsIdle() override { return sources_.empty(); }
    bool IsPagingActive() override { return paging; }
    void RequestIdleCheck() override
    {
        ++idle_checks;
        Note("RequestIdleCheck");
    }
    void PlayOnce(int kind, int id, int tone) override
    {
        Note("PlayOnce " + Name(kind, id) + " tone " + std::to_string(tone));
    }

    // The source of a destination ("none" when it has none).
    std::string SourceOf(int kind, int id)
    {
        auto it = sources_.find({kind, id});
        return it == sources_.end() ? "none" : Name(it->second.first, it->second.second);
    }
    std::vector<std::string> calls;
    bool paging = false;
    int idle_checks = 0;

    static std::string Name(int kind, int id)
    {
        const char* k = kind == KP::AP_Codec   ? "Codec"
                        : kind == KP::AP_Mixer ? "Mixer"
                        : kind == KP::AP_Rtp   ? "RTP"
                        : kind == KP::AP_Tone  ? "Tone"
                                               : "Port";
        return std::string(k) + ":" + std::to_string(id);
    }

private:
    void Note(const std::string& what) { calls.push_back(what); }
    std::map<Port, Port> sources_;
};

class RecordingDriver final : public KP::IAudioDriver
{
public:
    void SelectCodec(int path) override { calls.push_back("SelectCodec " + std::to_string(path)); }
    void CodecVol(int device, int volume) override
    {
        calls.push_back("CodecVol " + std::to_string(device) + " " + std::to_string(volume));
    }
    bool QueryPathOption() override { return secondary; }
    std::vector<std::string> calls;
    bool secondary = false;
};

class FakeLines final : public KP::ILineTable
{
public:
    KPbaseSession* GetSession(int line) override
    {
        return line >= 1 && line <= 4 ? sessions[line - 1] : nullptr;
    }
    void SetControllerState(int state) override { controller_states.push_back(state); }
    void NotifyConfEncryptTrans(int line, bool success) override
    {
        conference_encryption.push_back({line, success});
    }
    KPbaseSession* sessions[4] = {nullptr, nullptr, nullptr, nullptr};
    std::vector<int> controller_states;
    std::vector<std::pair<int, bool>> conference_encryption;
};

class RecordingManager final : public KP::ISessionManagerOps
{
public:
    ~RecordingManager()
    {
        for (KPEvent* e : posted)
            e->Release();
    }
    size_t PostedCount()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return posted.size();
    }
    Sdf_st_callObject* GetCallObject(SipCallKey* key) override
    {
        auto it = calls.find(key);
        return it == calls.end() ? unmapped_call : it->second;
    }
    void FreeCallObject(Sdf_st_callObject* call) override { freed.push_back(call); }
    void StartTalkTime() override { ++talk_starts; }
    void StopTalkTime() override { ++talk_stops; }
    void AddDelayedRequest(SipDelayedReq* request) override { delayed.emplace_back(request); }
    void PostEvent(KPEvent* event, bool) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        posted.push_back(event);
    }
    void Send200OnInvite(Sdf_st_callObject* call, bool holds) override
    {
        sent_200.push_back({call, holds});
    }
    bool SendRequest(Sdf_st_callObject* call, int kind, KPSession*, const char*,
                     const char*) override
    {
        requests.push_back({call, kind});
        return request_result;
    }
    void SendResponse(Sdf_st_callObject* call, const char* method, int code) override
    {
        responses.push_back({call, std::string(method) + " " + std::to_string(code)});
    }
    bool Send302Response(Sdf_st_callObject* call, const char* method, const char* target) override
    {
        responses.push_back({call, std::string(method) + " 302 " + target});
        return true;
    }
    void ReportRejectedCall(Sdf_st_callObject* call) override { rejected.push_back(call); }
    MakeCallResult MakeCall(Sdf_st_callObject* call, ESL_UINT16 port, const char* profile,
                            const char* mikey, const char* extra_headers) override
    {
        made.push_back({call, port, profile ? profile : "", mikey ? mikey : "",
                        extra_headers ? extra_headers : ""});
        Sdf_st_error err{};
        if (!sdf_ivk_uaMakeCall(call, &err)) // the INVITE as it would go out
            form_errors.push_back(static_cast<int>(err.errCode));
        if (make_result == MC_FailedFreed)
            sdf_ivk_uaFreeCallObject(&call);
        return make_result;
    }
    void RemoveCall(Sdf_st_callObject* call) override { removed.push_back(call); }
    void MarkOutgoingCall(KPPartyAddress& party) override { party.SetKind(2); }
    void SendAck(Sdf_st_callObject* call) override { acks.push_back(call); }
    void RejectRequest(Sdf_st_callObject* call, int code) override
    {
        rejects.push_back({call, code});
    }
    void MarkMissedCall(KPPartyAddress& party) override
    {
        party.SetKind(0);
        missed.push_back(party.GetAddress().c_str());
    }
    void MarkAnsweredCall(KPPartyAddress& party) override
    {
        party.SetKind(1);
        answered.push_back(party.GetAddress().c_str());
    }
    int GetProxyState() override { return proxy_state; }
    void ReportMissedCall(Sdf_st_callObject* call) override { missed_calls.push_back(call); }
    bool ProcessDelayedSipEvent(SipEvent& event) override
    {
        delayed_events.push_back(event.GetKind());
        return delayed_has_call;
    }
    bool SendRefer(Sdf_st_callObject* call, const char* refer_to) override
    {
        refers.push_back({call, refer_to ? refer_to : "(null)"});
        return refer_result;
    }
    int GetRegistrarKind() override { return registrar_kind; }
    void ReportInternalState(bool dnd, bool mute, int forward_condition,
                             const char* forward_address) override
    {
        internal_states.push_back("dnd=" + std::to_string(dnd) + " mute=" + std::to_string(mute) +
                                  " forward=" + std::to_string(forward_condition) + " address=" +
                                  (forward_address ? forward_address : "(null)"));
    }
    std::string FindPagingGroupExtension(const char* name) override
    {
        auto it = paging_groups.find(name ? name : "");
        return it == paging_groups.end() ? std::string() : it->second;
    }

    std::map<SipCallKey*, Sdf_st_callObject*> calls;
    std::vector<Sdf_st_callObject*> freed;
    // "dnd=<0|1> mute=<0|1> forward=<condition> address=<text>" each.
    std::vector<std::string> internal_states;
    int talk_starts = 0;
    int talk_stops = 0;
    std::vector<std::unique_ptr<SipDelayedReq>> delayed;
    std::vector<KPEvent*> posted;
    std::vector<std::pair<Sdf_st_callObject*, bool>> sent_200;
    std::vector<std::pair<Sdf_st_callObject*, int>> requests;
    // "<method> <code>[ <target>]" by call.
    std::vector<std::pair<Sdf_st_callObject*, std::string>> responses;
    std::vector<Sdf_st_callObject*> rejected;
    struct Made
    {
        Sdf_st_callObject* call;
        ESL_UINT16 port;
        std::string profile;
        std::string mikey;
        std::string headers;
    };
    // The calls handed over; the test gives each its reference back unless
    // the result freed it.
    std::vector<Made> made;
    MakeCallResult make_result = MC_Sent;
    std::vector<Sdf_st_callObject*> removed;
    std::vector<int> form_errors;
    std::vector<Sdf_st_callObject*> acks;
    std::vector<std::pair<Sdf_st_callObject*, int>> rejects;
    std::vector<std::string> missed;
    std::vector<std::string> answered;
    // What a key that calls does not map gives (a call the session keyed
    // itself); null by default.
    Sdf_st_callObject* unmapped_call = nullptr;
    int proxy_state = 0;
    std::map<std::string, std::string> paging_groups;
    bool request_result = true;
    // Calls reported as missed (forwarded).
    std::vector<Sdf_st_callObject*> missed_calls;
    // The kinds of the events given to the delayed requests, and what the
    // delayed requests answer.
    std::vector<int> delayed_events;
    bool delayed_has_call = false;
    // The REFERs sent, with their Refer-To lines, and what sending answers.
    std::vector<std::pair<Sdf_st_callObject*, std::string>> refers;
    bool refer_result = true;
    int registrar_kind = 1;

private:
    std::mutex lock_;
};

class FakeRTPManager final : public KP::RTPManager
{
public:
    int CreateSession(KP::RTPSessionListener* listener) override
    {
        listeners.push_back(listener);
        return static_cast<int>(listeners.size()) - 1;
    }
    KP::RtpInfo& GetRtpInfo(KP::RtpInfo& record, int id) override
    {
        if (!running.count(id))
            throw KP::RTPException("no session");
        record.ssrc = 0x1000 + static_cast<ESL_UINT32>(id);
        record.port = GetLocalPort(id, false);
        return record;
    }
    void Start() override {}
    void Shutdown() override {}
    void SetBasePort(ESL_UINT16 port) override { base_port = port; }
    ESL_UINT16 GetLocalPort(int id, bool secure) override
    {
        return static_cast<ESL_UINT16>(20000 + 2 * id + (secure ? 1000 : 0));
    }
    void SetDestination(int id, const sockaddr_in& remote, int payload, ESL_UINT16 seq,
                        ESL_UINT32 ssrc, const unsigned char* key,
                        const unsigned char* salt) override
    {
        running[id] = true;
        destinations.push_back({id, remote, payload, seq, ssrc, key != nullptr, salt != nullptr});
    }
    void DeleteSession(int id) override
    {
        running.erase(id);
        deleted.push_back(id);
    }
    bool ReadPayload(int, unsigned char*, int) override { return false; }
    void ReceiveForFrame() override {}
    void EndFrameReceives() override {}
    bool WritePayload(int, const unsigned char*, int) override { return true; }
    void SendDTMF(int id, char key) override
    {
        if (key == '?')
            throw ESL_Exception("unknown dtmf '%c'", key);
        dtmf.push_back({id, key});
    }
    G729_Codec* GetCodec(int) override { return nullptr; }

    struct Destination
    {
        int id;
        sockaddr_in remote;
        int payload;
        ESL_UINT16 seq;
        ESL_UINT32 ssrc;
        bool key;
        bool salt;
    };
    ESL_UINT16 base_port = 0;
    std::vector<KP::RTPSessionListener*> listeners;
    std::map<int, bool> running;
    std::vector<Destination> destinations;
    std::vector<int> deleted;
    std::vector<std::pair<int, char>> dtmf;
};

// An association that makes messages and, when told to, keys.
class FakeMikey final : public MIKEY_SA
{
public:
    int create_request(ESL_UINT32 ssrc, ESL_UINT32, ESL_String& out) override
    {
        if (!makes_messages)
            return -1;
        out.format("REQ%08X==", ssrc);
        state_ = RequestSent;
        return 0;
    }
    int create_response(ESL_UINT32 ssrc, ESL_UINT32, ESL_String& out) override
    {
        if (!makes_messages)
            return -1;
        out.format("RSP%08X==", ssrc);
        return 0;
    }
    int decode(const char* message) override
    {
        decoded.push_back(message);
        if (gives_keys)
            state_ = Established;
        else if (state_ == Idle)
            state_ = RequestSent;
        return gives_keys ? 0 : -1;
    }
    void reset() override
    {
        ++resets;
        state_ = Idle;
    }
    const unsigned char* get_tek() const override { return state_ == Established ? tek_ : nullptr; }
    const unsigned char* get_salt() const override { return state_ == Established ? salt_ : nullptr; }
    int get_tek_len() const override { return state_ == Established ? tek_len : 0; }
    int get_salt_len() const override { return state_ == Established ? salt_len : 0; }
    int get_state() const override { return state_; }

    bool gives_keys = false;
    bool makes_messages = true;
    int tek_len = 16;
    int salt_len = 14;
    int resets = 0;
    std::vector<std::string> decoded;

private:
    int state_ = Idle;
    unsigned char tek_[16] = {};
    unsigned char salt_[14] = {0x00, 0x01, 0xAB, 0xCD, 0xEF, 0x10, 0x20,
                               0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0xFF};
};

// Installs the recording parts for its lifetime.
class FakeParts
{
public:
    FakeParts()
    {
        parts_ = KP::SessionParts{&ui,
                                  &rtp,
                                  &audio,
                                  &driver,
                                  &lines,
                                  &manager,
                                  &timer,
                                  nullptr,
                                  nullptr,
                                  [] { return ESL_UINT32{0x0A000002}; },
                                  &FakeParts::MakeMikey};
        previous_ = KP::SetSessionParts(&parts_);
    }
    ~FakeParts() { KP::SetSessionParts(previous_); }
    FakeParts(const FakeParts&) = delete;
    FakeParts& operator=(const FakeParts&) = delete;

    RecordingUIManager ui;
    FakeRTPManager rtp;
    RecordingAudio audio;
    RecordingDriver driver;
    FakeLines lines;
    RecordingManager manager;
    KP::Timer timer;

    // The installed parts, to install a copy with other members.
    const KP::SessionParts& Parts() const { return parts_; }
    // Not owned.
    void SetProfiles(KPProfileManager* profiles) { parts_.profiles = profiles; }

    // The association the next session gets.
    static FakeMikey*& LastMikey()
    {
        static FakeMikey* last = nullptr;
        return last;
    }

private:
    static std::unique_ptr<MIKEY_SA> MakeMikey()
    {
        auto mikey = std::make_unique<FakeMikey>();
        LastMikey() = mikey.get();
        return mikey;
    }
    KP::SessionParts parts_;
    const KP::SessionParts* previous_;
};

// A profile set whose proxy is the given one, installed for its lifetime.
class ProxyProfiles
{
public:
    ProxyProfiles(FakeParts& parts, const char* proxy, ESL_UINT16 port)
    {
        {
            KP::sip_configWriteAccessor sip(config_);
            sip->device_id = "7001";
            sip->phone_sip_port = 5062;
            sip->proxy_addr = proxy;
            sip->proxy_port = port;
        }
        KPProfileAddressing addressing;
        addressing.local_sip_address = "10.0.0.2";
        profiles_ = std::make_unique<KPProfileManager>(config_, addressing);
        parts.SetProfiles(profiles_.get());
    }

private:
    KP::KPConfigManager config_;
    std::unique_ptr<KPProfileManager> profiles_;
};

// SIP_CONFIG's ENCRYPTION for the sessions made next.
inline void SetEncryptionPolicy(int policy)
{
    KP::sip_configWriteAccessor sip;
    sip->encryption = policy;
}

// Every line idle, without special state or a place in the hold list, and
// the hook flags clear: the hook controller is one for the whole process.
inline void ClearLines()
{
    KPMediaHookController* hooks = KPMediaHookController::instance();
    for (int line = 1; line <= 4; ++line)
    {
        hooks->SetSpecialState(line, KPMediaHookController::SS_None);
        hooks->DeleteLineFromHoldList(line);
        hooks->SetLineState(line, KPMediaHookController::IDLE);
    }
    hooks->SetHookFlags(0);
}

} // namespace session_test
