#pragma once

// What the hook and line controller and the four call sessions use of the
// engine around them: the user-interface manager, the RTP manager, the
// audio manager's routing, the audio hardware driver, the session
// controller's line table, the session manager's call-control operations
// and the debug terminal. Each is reached through the operations below and
// nothing else; the session controller installs the real ones at start-up,
// tests install recording fakes. Until then do-nothing stand-ins answer.
// While the session manager runs (Init to Shutdown) the parts in use carry
// its own operations and profiles (KPSessionManager::GetSessionManagerOps).
//
// Install parts before any session exists and put the old ones back after
// the last one went: the parts in use are read without a lock.

#include <memory>
#include <string>

#include "ESL_Config.h"

class KPbaseSession;
class KPEvent;
class KPPartyAddress;
class KPProfileManager;
class KPSession;
class MIKEY_SA;
class SipDelayedReq;
class SipEvent;
struct Sdf_st_callObject;
struct SipCallKey;

namespace KP
{

class RTPManager;
class Timer;
class UIManager;

// Ports of the audio manager by kind: 0 codec (handset microphone as a
// source, speaker as a destination), 2 conference mixer (id = channel),
// 8 RTP (id = RTP session id), 13 tone (id = tone number).
enum AudioPortKind
{
    AP_Codec = 0,
    AP_Mixer = 2,
    AP_Rtp = 8,
    AP_Tone = 13,
    AP_Dtmf = 14
};

// The audio manager's routing (TAudioM). A connection goes from a source
// port to a destination port.
class IAudioRouting
{
public:
    virtual void Connect(int source_kind, int source_id, int destination_kind,
                         int destination_id) = 0;
    // The port has a source.
    virtual bool IsConnected(int kind, int id) = 0;
    // Removes the destination port's source.
    virtual void DiscDst(int kind, int id) = 0;
    // Removes the source from the port it feeds.
    virtual void DiscSrc(int kind, int id) = 0;
    // The port fed by the old source gets the new one (duration 0: until
    // changed again).
    virtual void ReplaceSrc(int old_kind, int old_id, int new_kind, int new_id, int duration) = 0;
    // The destination port's source becomes the new one (duration 0: until
    // changed again, and made even while paging is active).
    virtual void ReplaceSrcByDst(int destination_kind, int destination_id, int new_kind, int new_id,
                                 int duration) = 0;
    // RTP to codec (receiving) and codec to RTP (sending), and their undoing.
    virtual void ConnectRtp(int rtp_id) = 0;
    virtual void ConnectCodecToRtp(int rtp_id) = 0;
    virtual void DiscRtpDst(int rtp_id) = 0;
    virtual void DiscRtpSrc(int rtp_id) = 0;
    // No port has a source.
    virtual bool IsIdle() = 0;
    virtual bool IsPagingActive() = 0;
    // Once the routing is idle again the manager restores the ringer.
    virtual void RequestIdleCheck() = 0;
    // The tone once to the destination port, which then gets its source
    // back (ignored while paging).
    virtual void PlayOnce(int destination_kind, int destination_id, int tone) = 0;

protected:
    ~IAudioRouting() = default;
};

// The audio hardware driver (THardware).
class IAudioDriver
{
public:
    // Path 0 handset, 1 headset, 2 speaker, 3 ringer.
    virtual void SelectCodec(int path) = 0;
    virtual void CodecVol(int device, int volume) = 0;
    // A headset with a device of its own.
    virtual bool QueryPathOption() = 0;

protected:
    ~IAudioDriver() = default;
};

// The session controller as the lines see it.
class ILineTable
{
public:
    // Lines 1 to 4; null for any other.
    virtual KPbaseSession* GetSession(int line) = 0;
    // KPSessionController::SetState (SM_Uninitialized 0, SM_State_Idle 1,
    // SM_State_In_Active_Session 2, SM_State_In_Conference 3).
    virtual void SetControllerState(int state) = 0;
    // A conference line's encryption change ended (success or not): the
    // conference encryption transaction goes on.
    virtual void NotifyConfEncryptTrans(int line, bool success) = 0;

protected:
    ~ILineTable() = default;
};

// The session manager's operations that the sessions call.
class ISessionManagerOps
{
public:
    // The call object of the call-object table under the key, fetched and
    // released again under the table's lock; null when there is none.
    virtual Sdf_st_callObject* GetCallObject(SipCallKey* key) = 0;
    // Gives the toolkit call object back (after a retransmission time-out).
    virtual void FreeCallObject(Sdf_st_callObject* call) = 0;
    // TalkTimeCalculator start_calc and stop_calc.
    virtual void StartTalkTime() = 0;
    virtual void StopTalkTime() = 0;
    // Takes the request over.
    virtual void AddDelayedRequest(SipDelayedReq* request) = 0;
    // Takes the event over.
    virtual void PostEvent(KPEvent* event, bool at_front) = 0;
    // The 200 to the INVITE with the server transaction's bodies.
    virtual void Send200OnInvite(Sdf_st_callObject* call, bool far_end_holds) = 0;
    // Request kinds: 0 BYE, 1 CANCEL, 2 hold, 3 retrieve, 4 encryption on,
    // 5 encryption off, 6 NOTIFY.
    virtual bool SendRequest(Sdf_st_callObject* call, int kind, KPSession* session,
                             const char* extra_headers, const char* body) = 0;
    // A response with the code to the call's transaction of the method.
    virtual void SendResponse(Sdf_st_callObject* call, const char* method, int code) = 0;
    // A 302 whose Contact is the SIP address of the target; true when sent.
    virtual bool Send302Response(Sdf_st_callObject* call, const char* method,
                                 const char* target) = 0;
    // The caller of a refused call as a missed call for the client program.
    virtual void ReportRejectedCall(Sdf_st_callObject* call) = 0;
    // Forms the INVITE of a new call with its SDP (port, media profile,
    // MIKEY text, extra header lines separated by CRLF or null), adds the
    // call to the call-object table and sends it.
    enum MakeCallResult
    {
        MC_Sent = 0,
        MC_FailedFreed = 1,  // failed before the table had it: cleared and freed
        MC_FailedInTable = 2 // failed after the table took it: cleared and freed, the
                             // table's entry left for the caller to remove
    };
    virtual MakeCallResult MakeCall(Sdf_st_callObject* call, ESL_UINT16 port, const char* profile,
                                    const char* mikey, const char* extra_headers) = 0;
    // Takes the call out of the call-object table.
    virtual void RemoveCall(Sdf_st_callObject* call) = 0;
    // Stamps the party with the current time as an outgoing call.
    virtual void MarkOutgoingCall(KPPartyAddress& party) = 0;
    // The extension of the paging group of that name; empty when unknown.
    virtual std::string FindPagingGroupExtension(const char* name) = 0;
    // The ACK of the call's failed or redirected INVITE.
    virtual void SendAck(Sdf_st_callObject* call) = 0;
    // A reject response with the code to the call's pending request.
    virtual void RejectRequest(Sdf_st_callObject* call, int code) = 0;
    // Stamps the party with the current time as a missed call and tells the
    // client program.
    virtual void MarkMissedCall(KPPartyAddress& party) = 0;
    // Stamps the party with the current time as an answered call for the
    // call history.
    virtual void MarkAnsweredCall(KPPartyAddress& party) = 0;
    // The session manager's state value of the proxy in use (0: usable for
    // a retry).
    virtual int GetProxyState() = 0;
    // The caller of a forwarded call as a missed call for the client program.
    virtual void ReportMissedCall(Sdf_st_callObject* call) = 0;
    // The delayed-request processor's handling of the event's call; true
    // when the call had a delayed request.
    virtual bool ProcessDelayedSipEvent(SipEvent& event) = 0;
    // REFER on the call with the Refer-To line as given and a Referred-By
    // of the call's From; true when sent.
    virtual bool SendRefer(Sdf_st_callObject* call, const char* refer_to) = 0;
    // The kind of the registrar in use (the backup one while the phone is
    // registered through it): 0 the PBX, 1 another server, 2 not known yet.
    virtual int GetRegistrarKind() = 0;
    // The internal-state callback (KSP_CB_IntState) to the client program.
    // The caller holds no SIP_CONFIG accessor.
    virtual void ReportInternalState(bool dnd, bool mute, int forward_condition,
                                     const char* forward_address) = 0;

protected:
    ~ISessionManagerOps() = default;
};

// The active debug terminal of the console.
class IDebugTerminal
{
public:
    virtual void Print(const char* text) = 0;

protected:
    ~IDebugTerminal() = default;
};

struct SessionParts
{
    UIManager* ui_manager;
    RTPManager* rtp_manager;
    IAudioRouting* audio;
    IAudioDriver* driver;
    ILineTable* lines;
    ISessionManagerOps* manager;
    Timer* timer;               // the global timer
    IDebugTerminal* terminal;   // null while no terminal is active
    KPProfileManager* profiles; // the session manager's; null before it exists
    // KPH7phone::GetLocalIpAddress, host byte order.
    ESL_UINT32 (*local_ip_address)();
    // Each session's MIKEY association.
    std::unique_ptr<MIKEY_SA> (*create_mikey)();
};

// The parts in use: the installed ones, else the stand-ins.
const SessionParts& GetSessionParts();
// Installs parts (null: the stand-ins again); every pointer but terminal
// and profiles must be set. Returns the parts installed before (null for the stand-ins).
const SessionParts* SetSessionParts(const SessionParts* parts);

} // namespace KP
