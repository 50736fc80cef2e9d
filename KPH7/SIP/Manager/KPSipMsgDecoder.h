#pragma once

#include <string>

// KPSipMsgDecoder: turns one received datagram into work for the SIP
// toolkit. It decodes the text into a temporary call object, drops what must
// be ignored (among it messages that arrived on another port than they
// name), answers on its own what the toolkit cannot pass on (malformed
// requests, requests of dialogs no call here knows), validates the rest
// against the default profile, and then merges the message into its call or
// hands it to the toolkit as a new call. Every datagram is the peer's: it is
// read within its length only, and every path releases what it took.
//
// Runs on the "SIP_dispatch" thread only, one message at a time.

#include "ESL_Config.h"
#include "KPSipParts.h"
#include "KP_Log.h"
#include "sdf/sdf_toolkit.h"

class KPEvent;
class KPProfileManager;
class NetworkEvent;

namespace KP
{
// What the decoder takes of the session manager and the request sender.
class ISipDecoderHost
{
public:
    virtual ~ISipDecoderHost() = default;
    virtual bool IsCallsBlocked() = 0;
    // The default profile is its profile 0; null without one.
    virtual KPProfileManager* GetProfileManager() = 0;
    // The call-object table under its lock: the call of the key (with the
    // received message for the REGISTER rule), with a fetch held that
    // ReleaseCall gives back; null when there is none.
    virtual Sdf_st_callObject* FetchCall(Sdf_st_callObjectKey* key, SipMessage* message) = 0;
    virtual void ReleaseCall(Sdf_st_callObjectKey* key) = 0;
    // KPSessionManager::SendReject: a final response with code to the
    // call's received request, formed with the default profile and sent.
    virtual bool SendReject(Sdf_st_callObject* call, int code) = 0;
    // KPSessionManager::SendAck: the ACK of the call's INVITE response.
    virtual bool SendAck(Sdf_st_callObject* call) = 0;
    // At the back of the session manager's queue, which owns it then.
    virtual void PostEvent(KPEvent* event) = 0;
};
} // namespace KP

class KPSipMsgDecoder final : public KP::ISipMsgDecoder, public KP::KLog
{
public:
    // host is not owned and outlives the decoder.
    explicit KPSipMsgDecoder(KP::ISipDecoderHost& host);
    ~KPSipMsgDecoder() override = default;
    KPSipMsgDecoder(const KPSipMsgDecoder&) = delete;
    KPSipMsgDecoder& operator=(const KPSipMsgDecoder&) = delete;

    // The temporary call object when an INVITE was answered with a failure
    // and the object handed over to its server transaction (the caller
    // must not use it), else null. The event stays the caller's.
    Sdf_st_callObject* DecodeSipMessage(NetworkEvent& event) override;

    // code: the toolkit's response code when validation fails; port_ok is
    // cleared when the message arrived on another port than it names.
    bool ValidateAgainstProfile(Sdf_st_callObject* call, Sdf_st_initData* profile,
                                ESL_UINT16 receive_port, Sdf_ty_u16bit& code, bool& port_ok,
                                Sdf_st_error& err);
    bool ValidateRecvPort(Sdf_st_callObject* call, Sdf_st_initData* profile,
                          ESL_UINT16 receive_port, bool& port_ok);
    // A request, not a response: the first three non-blank characters
    // within length are not "SIP" in any case.
    static bool IsRequestText(const char* text, size_t length);
    // Only CR, LF and blanks: a keep-alive, never answered.
    static bool IsKeepAlive(const char* text, size_t length);
    // The 400 to a request that did not parse, of its own Via, From, To
    // (with a tag), Call-ID and CSeq lines; empty when one is missing.
    static std::string FormRawBadRequest(const char* text, size_t length);

private:
    void AnswerRawBadRequest(const char* text, size_t length, Sdf_st_transportAddr& sender);
    bool SendStored(Sdf_st_callObject* call, SipMessage* message);

    KP::ISipDecoderHost& host_;
};
