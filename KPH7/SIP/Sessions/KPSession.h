#pragma once

// KPSession: the call session of one line, made by the session controller
// at start-up with its line number and kept for the life of the engine: it
// is reset and reused for every call on that line. It holds the call's
// state, its parties, its toolkit call objects (by key), its RTP session
// and its MIKEY association; it routes its media through the audio
// manager, answers with the right SDP and reports every change that the
// user must see as an event to the user-interface manager.
//
// Threads: the SIP dispatch thread runs every operation, under the locks
// of KPbaseSession; the RTP listener operations run on the RTP manager's
// thread and only log and post an event.

#include <memory>

#include "KPEngineParts.h"
#include "KPSipCallHandlers.h"
#include "KP_RTPManager.h"
#include "KP_RtpInfo.h"
#include "KPbaseSession.h"
#include "SessionEvent.h"

class KPMediaInfo;
class MIKEY_SA;
struct Sdf_st_callObject;
struct Sdf_st_nameInfo;
struct SipCallKey;
typedef struct SdpOrigin SdpOrigin;

class KPSession;

// The second-call ring: the timer event's handler, which posts this event
// to the session manager once its time has come. The session controller
// handles it and releases it. It names the ringing call by its key, not by
// its call object, whose address a later call may get.
class SecondCallRingTimerEvent final : public SessionEvent
{
public:
    // A key record of its own for the call key (null: none).
    SecondCallRingTimerEvent(KPSession* session, const SipCallKey* key);
    ~SecondCallRingTimerEvent() override;
    SecondCallRingTimerEvent(const SecondCallRingTimerEvent&) = delete;
    SecondCallRingTimerEvent& operator=(const SecondCallRingTimerEvent&) = delete;

    // The timer's call: hands this event over to the session manager.
    void Post();
    KPSession* GetSession() const { return session_; }
    // Null when the session had no call.
    SipCallKey* GetCallKey() const { return key_; }

private:
    KPSession* session_; // not owned
    SipCallKey* key_;    // owned
};

// Also the session the engine's boundary (KP::ISession) and the session
// controller's SIP dispatch (KPSipCallHandlers) see.
class KPSession final : public KPbaseSession,
                        public KP::RTPCallListener,
                        public KP::ISession,
                        public KPSipCallHandlers
{
public:
    // Idle, with an RTP session of the RTP manager and a MIKEY association
    // whose identity is "<DEVICE_ID>@<local address>".
    explicit KPSession(ESL_UINT8 line);
    // Reset, then the MIKEY association goes.
    ~KPSession() override;
    KPSession(const KPSession&) = delete;
    KPSession& operator=(const KPSession&) = delete;

    // Overrides, in slot order.
    void Reset() override;
    // The remote party with the percent escapes of its display name and
    // address decoded.
    KPPartyAddress GetRemoteParty() override;
    int GetLineState() override;
    int GetFailCode() override { return m_failCode; }
    void Dump(bool to_terminal) override;
    void SetActive(int value) override;
    void ToggleMute() override;
    // Hooks and keys by state; a missing call object raises TSipError.
    void ProcessHook(HookEvent* event) override;
    void ProcessButton(ButtonEvent* event) override;
    bool IsEncrypted() override { return m_encrypted != 0; }
    bool IsPaging() override { return m_callKind == CK_Paging; }
    bool IsTransferredLine() override;
    bool IsTransferConsultLine() override;
    // The conference's local hold: no re-INVITE, the call stays joined in
    // the mixer while the device leaves it.
    void SetConferenceHold() override;
    void NotifyRetrieved() override;
    void SwapMixerVsAnalog() override;
    void StopTone() override;
    void SetSendingTest(bool flag) override;
    void ResetSendingTest() override;
    void SetRecvingTest(bool flag) override;
    void ResetRecvingTest() override;
    void ResetMedia() override;
    void ApplyMute() override;
    void ResetSending(int mode) override;
    void SetSending(int mode) override;
    void ResetRecving(int mode) override;
    void SetRecving(int mode) override;
    void StopTransmission() override;
    void StartMedia() override;
    void ClearSendRequest() override;
    void SetSendRequest() override;
    void ClearRecvRequest() override;
    void SetRecvRequest() override;
    void ClearMediaRequests() override;
    void SetMediaRequests() override;
    void StartTone(int tone) override;
    void SendDtmf(char digit, int unused) override;
    // Tone 7 once, and again every 4 s while the call rings.
    void PlaySecondCallRing() override;

    // KP::ISession (GetLineState and Reset above).
    int GetLineNumber() const override { return m_line; }
    int GetState() override { return KPbaseSession::GetState(); }
    Sdf_st_callObject* GetCallObject() override { return GetCallObject(false); }
    KP::PartyName GetRemotePartyName() override;
    KP::PartyName GetLocalPartyName() override;

    // KP::RTPSessionListener, on the RTP manager's thread or the audio thread.
    void DtmfNotification(char key) override { OnDtmf(key); }
    void SilenceNotification() override { OnSilence(); }
    void StreamNotification(bool) override {}
    void OnDtmf(char digit);
    void OnSilence();

    // The toolkit call object of the main (or the auxiliary) call; null
    // when there is none or the call-object table dropped it.
    Sdf_st_callObject* GetCallObject(bool aux);
    // Records the statistics of a running RTP session and stops it.
    void CloseRtp();
    // Once per call.
    void StartTalkTime();
    void StopTalkTime();
    ESL_UINT16 GetLocalMediaPort(bool secure);
    ESL_UINT16 GetLocalMediaPort() { return GetLocalMediaPort(m_encrypted != 0); }
    ESL_String GetLocalMediaProto(bool secure);
    ESL_String GetLocalMediaProto() { return GetLocalMediaProto(m_encrypted != 0); }
    void NotifyRetransmissionTimeout(Sdf_st_callObject* call) override;
    // Arms the second-call ring of this session on the global timer.
    void StartSecondCallRingTimer(ESL_INT64 delay_ms);

    // Call placing. Dials the destination (the paging group's name for a
    // paging call) with the extra header lines (CRLF-separated, or null);
    // the outcome is the state (S_State_Trying or S_State_Error with
    // failure code 5) and the events posted.
    void MakeCall(const char* destination, const char* extra_headers = nullptr);
    // A call object with a started INVITE transaction addressed to
    // m_destination; null on failure.
    Sdf_st_callObject* CreateNewCall();
    // Progress, end and failure of the call (the event's call object).
    void NotifyFarEndRinging(Sdf_st_callObject* call) override;
    void NotifyCallTerminated(Sdf_st_callObject* call) override;
    void NotifyCancelReceived(Sdf_st_callObject* call) override;
    // call may be null (a failed transfer).
    void NotifyCallFailed(int code, Sdf_st_callObject* call) override;
    void NotifyCancelCompleted(Sdf_st_callObject* call) override;
    // The retrieve re-INVITE of a held call; true when it went out.
    bool RetrieveFromHold();
    // A CANCEL of the outgoing INVITE (null: the main call's).
    void CancelCall(Sdf_st_callObject* call = nullptr) override;
    // The offer/answer exchange; media null when the message had no SDP.
    // A new INVITE offered to the line.
    void ProcessIncomingInvite(Sdf_st_callObject* call, KPMediaInfo* media) override;
    // An INVITE whose Replaces header names this session's call.
    void ReplaceCall(Sdf_st_callObject* call, KPMediaInfo* media) override;
    void ProcessReInvite(Sdf_st_callObject* call, KPMediaInfo* media) override;
    // The ACK of our 200 OK.
    void NotifyAckReceived(Sdf_st_callObject* call, KPMediaInfo* media) override;
    // The 200 OK on our INVITE and on our re-INVITE.
    void NotifyInviteAccepted(Sdf_st_callObject* call, KPMediaInfo* media) override;
    void NotifyReInviteAccepted(Sdf_st_callObject* call, KPMediaInfo* media) override;
    // Transfer, park and redirect (KPSessionTransfer.cpp).
    void ProcessRefer(Sdf_st_callObject* call) override;
    void NotifyRedirected(Sdf_st_callObject* call) override;
    void NotifyReferAccepted(Sdf_st_callObject* call, bool consult_connected) override;
    void NotifyReferNotify(Sdf_st_callObject* call) override;
    void NotifyParked(Sdf_st_callObject* call, const char* parking_id) override;
    void CompleteTransfer(const char* refer_to) override;
    ESL_String BuildReferTo(const char* target) override;
    ESL_String BuildReferToWithReplaces(bool with_replaces) override;
    // The SIP address of a number or address, without a header name: the
    // outbound proxy of the normal profile as host (with its port when not
    // 5060 and above 1024) unless the text names a host itself.
    static ESL_String FormatTransferTarget(const char* target);
    // The call object is this session's auxiliary call.
    bool IsAuxCall(Sdf_st_callObject* call);
    // The local or the remote party from the toolkit's name information.
    void SetLocalPartyFromNameInfo(const Sdf_st_nameInfo* info);
    void SetRemotePartyFromNameInfo(const Sdf_st_nameInfo* info);

    // SDP, MIKEY and encryption.
    // Answers the ringing incoming call of the line; true.
    bool AnswerCall();
    // The re-INVITE of the call changes nothing: the same SDP origin as the
    // last accepted one and the same address, port and encryption as the
    // remote media kept. False while no remote media is kept.
    bool IsKeepAlive(Sdf_st_callObject* call, const KPMediaInfo* media);
    // Into the SDP of the answer the call's server transaction forms next.
    void SetMikeyMsgInSrvTran(Sdf_st_callObject* call, const char* mikey);
    void SetLocalMediaPortInSrvTran(Sdf_st_callObject* call);
    void SetLocalMediaProtoInSrvTran(Sdf_st_callObject* call);
    // Into the SDP of the request the call's client transaction forms next.
    void SetLocalMediaPortInClientTran(Sdf_st_callObject* call);
    // "sip:" + target + "@" + the outbound proxy of profile 0 (with its port
    // when above 1024 and not 5060); see the rules in the source.
    static ESL_String MakeSipAddress(const char* target);
    // "<user> <session id> <version> <address>" of an origin, as a new text
    // (free); null for none.
    static char* FormatSdpOrigin(SdpOrigin* origin);
    // The SSRC and first sequence number of the next encrypted stream
    // (m_mikeyRand32, m_mikeyRand16), which the MIKEY message announces.
    void DrawStreamNumbers();
    ESL_String CreateMikeyRequest();
    ESL_String CreateMikeyResponse();
    void SetRemoteMedia(const KPMediaInfo* media);
    void SetDestination(KPMediaInfo& media);
    void RequestEncryptionChange(bool on) override;
    void NotifyEncrypted(bool encrypted, bool by_far_end);
    // The MIKEY salt in upper-case hexadecimal; empty without keys.
    ESL_String GetSaltText() override;
    KP::RtpInfo GetRtpInfo();

    // Call kinds.
    enum CallKind
    {
        CK_Ordinary = 0,
        CK_Park = 1,
        CK_Paging = 2,
        CK_Replaced = 3
    };

    // Plain reads and writes for the session controller's handlers.
    int GetRtpSession() const { return m_rtpSession; }
    bool IsRtpStopped() const { return m_rtpStopped != 0; }
    const KPMediaInfo* GetRemoteMedia() const { return m_remoteMedia.get(); }
    const char* GetSdpOrigin() const { return m_sdpOrigin.get(); }
    ESL_UINT16 GetMikeyRand16() const { return m_mikeyRand16; }
    ESL_UINT32 GetMikeyRand32() const { return m_mikeyRand32; }
    MIKEY_SA& GetMikey() { return *m_mikey; }
    SipCallKey* GetCallKey(bool aux = false) const override { return aux ? m_auxCallKey : m_callKey; }
    // Takes the key record over; the one held before is freed.
    void SetCallKey(SipCallKey* key, bool aux = false);
    void SetSdpOrigin(const char* origin);
    int GetEndCause() const { return m_endCause; }
    void SetEndCause(int cause) { m_endCause = cause; }
    void SetFailCode(int code) { m_failCode = code; }
    int GetCallKind() const { return m_callKind; }
    void SetCallKind(int kind) { m_callKind = kind; }
    int GetTone() const { return m_tone; }
    bool IsFarEndRinging() const { return m_farEndRinging != 0; }
    void SetFarEndRinging(bool on) { m_farEndRinging = on ? 1 : 0; }
    bool IsEncryptRequested() const { return m_encryptRequested != 0; }
    bool IsEncryptMismatch() const { return m_encryptMismatch != 0; }
    void SetEncryptMismatch(bool on) { m_encryptMismatch = on ? 1 : 0; }
    void SetEncrypted(bool on) { m_encrypted = on ? 1 : 0; }
    bool IsEncryptRetryAllowed() const { return m_encryptRetryAllowed != 0; }
    void SetEncryptRetryAllowed(bool on) { m_encryptRetryAllowed = on ? 1 : 0; }
    bool IsTalkTimeRunning() const { return m_talkTimeRunning != 0; }
    const ESL_String& GetDestination() const { return m_destination; }
    void SetDestinationText(const char* text) { m_destination = text ? text : ""; }

private:
    struct FreeText
    {
        void operator()(char* text) const;
    };

    void FreeCallKeys();
    // State S_State_Error, failure code 5 and its Proceeding event.
    void FailCall();
    // The key of the formed call as the main call's, and the local party
    // from its From.
    bool KeepCallKey(Sdf_st_callObject* call);
    bool InConference();
    // The new SDP origin: the media's, else the one the server (or the
    // client) transaction's message carries.
    void TakeSdpOrigin(Sdf_st_callObject* call, const KPMediaInfo* media, bool client);
    // SetDestination and a copy kept as the remote media.
    void TakeRemoteMedia(KPMediaInfo& media);
    // The parties from From and To and the call's key as the main call's;
    // without a key the call object is freed and false returned.
    bool TakePartiesAndKey(Sdf_st_callObject* call);

    ESL_UINT8 m_farEndRinging = 0;
    ESL_INT32 m_endCause = 0;
    ESL_INT32 m_failCode = 0;
    ESL_INT32 m_callKind = CK_Ordinary;
    ESL_INT32 m_tone = 0;
    std::unique_ptr<char, FreeText> m_sdpOrigin;
    std::unique_ptr<KPMediaInfo> m_remoteMedia;
    // Redirects the outgoing call followed (NotifyRedirected), up to
    // kMaxRedirects.
    static constexpr int kMaxRedirects = 5;
    int m_redirects = 0;
    ESL_UINT8 m_flag804 = 0;
    ESL_UINT8 m_encrypted = 0;
    ESL_UINT8 m_encryptRequested = 0;
    ESL_UINT8 m_encryptMismatch = 0;
    ESL_UINT8 m_talkTimeRunning = 0;
    std::unique_ptr<MIKEY_SA> m_mikey;
    ESL_UINT16 m_mikeyRand16 = 0;
    ESL_UINT32 m_mikeyRand32 = 0;
    ESL_UINT8 m_rtpStopped = 1;
    ESL_UINT8 m_encryptRetryAllowed = 1;
    ESL_INT32 m_rtpSession = -1;
    SipCallKey* m_callKey = nullptr;
    SipCallKey* m_auxCallKey = nullptr;
};
