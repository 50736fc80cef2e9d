// The engine's toolkit callbacks of INVITE dialogs: each does only what
// cannot wait for the session (matching the peer's offer, answering CANCEL
// and BYE) and turns the toolkit's event into a SipEvent on the session
// manager's queue.

#include <memory>

#include "KPConfigAccessors.h"
#include "KPMediaInfo.h"
#include "KPSessionParts.h"
#include "KPSipCallbackHost.h"
#include "KPSipTransactionCallbacks.h"
#include "KP_Event_Names.h"
#include "SipEvent.h"
#include "SipUtilsLog.h"
#include "profile_manager.h"
#include "sdf/sdf_callbacks.h"
#include "sdf/sdf_toolkit.h"
#include "mikey.h"
#include "sip_utils.h"

namespace
{
#define CALL_CALLBACK(name)                                                                 \
    Sdf_ty_retVal name(Sdf_st_callObject** call, Sdf_st_eventContext* context,             \
                       Sdf_st_overlapTransInfo* overlap, Sdf_st_error* err)

void FreeSdpMediaElement(Sdf_ty_pvoid element)
{
    sip_freeSdpMedia(static_cast<SdpMedia*>(element));
}

void Post(int kind, Sdf_st_callObject* call, KPMediaInfo* media = nullptr, bool at_front = false)
{
    GetSipCallbackHost().PostEvent(new SipEvent(kind, call, media), at_front);
}

SipMessage* UasMessage(Sdf_st_callObject* call)
{
    return sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(call));
}

SipMessage* UacMessage(Sdf_st_callObject* call)
{
    return sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call));
}

bool HasSdp(SipMessage* message)
{
    Sdf_st_error err{};
    return message && sdf_ivk_uaIsSdpBodyPresent(message, &err);
}

// The far end's media of the transaction's SDP body; the description as
// constructed when there is none.
KPMediaInfo* MediaOfTransaction(Sdf_st_transaction* transaction)
{
    auto* media = new KPMediaInfo();
    SipMsgBody* body = nullptr;
    if (GetMessageBodyFromTransaction(transaction, SipSdpBody, &body) && body)
        GetMediaAddressFromTransaction(media, body, -1);
    else
        SipUtilsLog().warning("Unable to retrieve message body from transaction.");
    return media;
}

// Binds profile index of the profile manager to the call. The callbacks
// run with the call's lock held, and elsewhere the profile lock comes
// before a call's: they bind the profile's published copy, without the
// profile lock.
bool BindProfile(Sdf_st_callObject* call, int index, Sdf_st_error* err)
{
    KPProfileManager* profiles = GetSipCallbackHost().GetProfileManager();
    Sdf_st_initData* copy = profiles ? profiles->CopyProfile(index) : nullptr;
    const bool bound = copy && SetInitDataInCallObject(call, copy, err);
    sdf_ivk_uaFreeInitData(copy);
    if (!bound)
        SipUtilsLog().error("Setting profile in Call object failed.");
    return bound;
}

// Matches the peer's SDP into the answer of the server transaction. A
// media match that failed as such is answered 488 (*answered set): this
// device cannot take the offer, another of the user's may (a 6xx would
// stop a forking proxy's other branches, RFC 3261 21.6).
bool MatchOffer(Sdf_st_callObject* call, SipMessage* offer, Sdf_st_error* err, bool& answered,
                bool& result)
{
    KP::KLog& log = SipUtilsLog();
    Sdf_ty_slist media{};
    if (!sdf_listInit(&media, FreeSdpMediaElement, err))
    {
        log.error("List initialization failed.");
        return false;
    }
    struct MediaList
    {
        Sdf_ty_slist* list;
        ~MediaList()
        {
            Sdf_st_error e{};
            sdf_listDeleteAll(list, &e);
        }
    } held{&media};
    if (!BindProfile(call, 2, err))
        return false;
    sdf_listDeleteAll(sdf_ivk_uaGetPersistentMsgBodyList(call), err);
    SdpMessage* answer = nullptr;
    if (!sdf_ivk_uaMatchMedia(call, offer, &media, &answer, err))
    {
        log.error("Media matching failed.");
        if (err->errCode == Sdf_en_mediaMatchFailed)
        {
            answered = true;
            result = GetSipCallbackHost().SendErrorResponse(call, "INVITE", 488);
            return false;
        }
        return true;
    }
    std::unique_ptr<SdpMessage, void (*)(SdpMessage*)> held_answer(answer, sip_freeSdpMessage);
    Sdf_st_transaction* uas = sdf_ivk_uaGetUasTransaction(call);
    SelectPayloadInSdpMessage(&media, answer);
    sdf_listDeleteAll(sdf_ivk_uaGetMsgBodyListFromTransaction(uas), err);
    sdf_ivk_uaStoreSdpBodyAsSessionSdp(call, answer, err);
    if (!sdf_ivk_uaSetSdpInTransaction(uas, answer, err))
    {
        log.error("Failed to set the SDP message in the call object.");
        return false;
    }
    return true;
}

// No offer from the peer: the phone offers in its answer.
bool OfferDefaultSdp(Sdf_st_callObject* call, Sdf_st_error* err)
{
    Sdf_ty_slist* formed = sdf_ivk_uaGetMsgBodyListFromTransaction(sdf_ivk_uaGetUasTransaction(call));
    sdf_listDeleteAll(formed, err);
    int encryption = 0;
    {
        KP::sip_configReadAccessor sip;
        encryption = sip->encryption;
    }
    if (!BindProfile(call, encryption == 0 || encryption == 2 ? 1 : 0, err))
        return false;
    if (!sdf_ivk_uaFillDefaultSdpInMsgBodyList(call, formed, err))
    {
        SipUtilsLog().error("error: Failed to fill default SDP in message.");
        return false;
    }
    return true;
}

// The peer's address, port and media with the payload the phone chose.
KPMediaInfo* OfferMedia(Sdf_st_callObject* call)
{
    auto* media = new KPMediaInfo();
    Sdf_st_transaction* uas = sdf_ivk_uaGetUasTransaction(call);
    SipMsgBody* formed = nullptr;
    if (!GetFormedMessageBodyFromTransaction(uas, SipSdpBody, &formed) || !formed)
    {
        SipUtilsLog().warning("Unable to retrieve formed message body from transaction.");
        return media;
    }
    GetMediaAddressFromTransaction(media, formed, -1);
    const ESL_INT32 chosen = media->payload_type;
    SipMsgBody* peer = nullptr;
    if (GetMessageBodyFromTransaction(uas, SipSdpBody, &peer) && peer)
        GetMediaAddressFromTransaction(media, peer, -1);
    media->payload_type = chosen;
    return media;
}

// Why an offer the media match took still cannot be rung: its
// connection address is no IPv4 address or its port no port (either
// would aim the call's RTP at nothing, or at this phone itself), a secure
// profile comes without the MIKEY data this phone keys SRTP from, or the
// only format in common is telephone-event, with no voice to carry.
// Null when it can. A re-INVITE of the dialog keeps the keys the call
// agreed on: a secure hold offer carries no MIKEY data.
const char* UnusableOffer(Sdf_st_callObject* call, bool reinvite)
{
    Sdf_st_transaction* uas = sdf_ivk_uaGetUasTransaction(call);
    SipMsgBody* peer = nullptr;
    if (!GetMessageBodyFromTransaction(uas, SipSdpBody, &peer) || !peer)
        return nullptr;
    KPMediaInfo offered;
    if (GetMediaAddressFromTransaction(&offered, peer, -1) != 0)
        return "no IPv4 connection address or port";
    if (offered.remote_address.port == 0)
        return "no media port";
    if (offered.encrypted && offered.mikey.length() == 0 && !reinvite)
        return "a secure profile without MIKEY data";
    // Keys that cannot be agreed on fail the call when it is answered:
    // read the MIKEY message now, so that the phone does not ring first.
    if (offered.encrypted && !reinvite)
        if (auto create = KP::GetSessionParts().create_mikey)
        {
            const std::unique_ptr<MIKEY_SA> mikey = create();
            if (mikey && (mikey->decode(offered.mikey.c_str()) != 0 || mikey->is_idle()))
                return "MIKEY data that cannot be processed";
        }
    SipMsgBody* formed = nullptr;
    KPMediaInfo answered;
    answered.payload_type = -1; // stays for an answer without an audio codec
    if (GetFormedMessageBodyFromTransaction(uas, SipSdpBody, &formed) && formed &&
        GetMediaAddressFromTransaction(&answered, formed, -1) == 0 && answered.payload_type < 0)
        return "no audio format";
    return nullptr;
}

bool StatusCode(SipMessage* response, int& code)
{
    Sdf_st_error err{};
    Sdf_ty_u16bit value = 0;
    if (!response || !sdf_ivk_uaGetRespCodeFromSipMessage(response, &value, &err))
        return false;
    code = value;
    return true;
}
} // namespace

bool ProcessIncomingOffer(Sdf_st_callObject** call, Sdf_st_error* err, bool reinvite,
                          bool check_only)
{
    SipMessage* offer = UasMessage(*call);
    const bool with_sdp = HasSdp(offer);
    if (with_sdp)
    {
        bool answered = false;
        bool result = false;
        if (!MatchOffer(*call, offer, err, answered, result))
            return answered ? result : false;
    }
    else if (!OfferDefaultSdp(*call, err))
        return false;
    if (check_only)
        return true;
    if (with_sdp)
        if (const char* why = UnusableOffer(*call, reinvite))
        {
            // 488 as for an offer without a match: this device cannot take
            // it, another of the user's may (RFC 3261 21.4.26).
            SipUtilsLog().warning("The offer cannot be taken: %s.", why);
            return GetSipCallbackHost().SendErrorResponse(*call, "INVITE", 488);
        }
    Post(reinvite ? KP_Sip_ReInvt : KP_Sip_Invite, *call, with_sdp ? OfferMedia(*call) : nullptr);
    return true;
}

CALL_CALLBACK(sdf_cbk_uaNewCallReceived)
{
    (void)context;
    (void)overlap;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaNewCallReceived");
    // The INVITE's call belongs to its server transaction: a call that the
    // table refuses is left to it, and the toolkit answers the INVITE.
    if (!GetSipCallbackHost().AddCall(*call))
    {
        SipUtilsLog().error("Unable to add new call object to hash table.");
        return Sdf_co_fail;
    }
    return ProcessIncomingOffer(call, err, false, false) ? Sdf_co_success : Sdf_co_fail;
}

CALL_CALLBACK(sdf_cbk_uaReInviteReceived)
{
    (void)context;
    (void)overlap;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaReInviteReceived");
    return ProcessIncomingOffer(call, err, true, false) ? Sdf_co_success : Sdf_co_fail;
}

CALL_CALLBACK(sdf_cbk_uaCancelReceived)
{
    (void)context;
    (void)err;
    KP::ISipCallbackHost& host = GetSipCallbackHost();
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaCancelReceived");
    // The CANCEL runs in an overlap transaction beside its INVITE.
    SipMessage* cancel = overlap ? sdf_ivk_uaGetSipMessageFromOverlapTransaction(overlap)
                                 : UasMessage(*call);
    const Sdf_ty_s8bit* method = nullptr;
    Sdf_st_error read_err{};
    if (!cancel || !sdf_ivk_uaGetMethodFromSipMessage(cancel, &method, &read_err) || !method)
        return Sdf_co_fail;
    host.SendSuccessResponse(*call, method, 200, false);
    Sdf_st_callObjectKey* key = nullptr;
    if (!sdf_ivk_uaGetCallObjectKeyFromCallObject(*call, &key, &read_err) || !key)
        return Sdf_co_success;
    if (Sdf_st_callObject* table_call = host.FetchCall(key))
    {
        Post(KP_Sip_Cancel, table_call);
        host.ReleaseCall(key);
    }
    sdf_ivk_uaFreeCallObjectKey(&key);
    return Sdf_co_success;
}

CALL_CALLBACK(sdf_cbk_uaCancelCompleted)
{
    (void)context;
    (void)overlap;
    (void)err;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaCancelCompleted");
    Post(KP_Sip_Cancel_Completed, *call);
    return Sdf_co_success;
}

CALL_CALLBACK(sdf_cbk_uaCallAcknowledged)
{
    (void)context;
    (void)overlap;
    (void)err;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaCallAcknowledged");
    KPMediaInfo* media = nullptr;
    if (HasSdp(UasMessage(*call)))
        media = MediaOfTransaction(sdf_ivk_uaGetUasTransaction(*call));
    Post(KP_Sip_Ack, *call, media);
    return Sdf_co_success;
}

CALL_CALLBACK(sdf_cbk_uaReInviteAcknowledged)
{
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaReInviteAcknowledged");
    return sdf_cbk_uaCallAcknowledged(call, context, overlap, err);
}

CALL_CALLBACK(sdf_cbk_uaFailedCallAcknowledged)
{
    (void)context;
    (void)overlap;
    (void)err;
    SipUtilsLog().debug(
        "SDF callback: sdf_cbk_uaFailedCallAcknowledged (ACK on final failure message called)");
    GetSipCallbackHost().RemoveCall(*call);
    return Sdf_co_success;
}

CALL_CALLBACK(sdf_cbk_uaCallAccepted)
{
    (void)context;
    (void)overlap;
    KP::KLog& log = SipUtilsLog();
    log.debug("SDF callback: sdf_cbk_uaCallAccepted");
    SipMessage* response = UacMessage(*call);
    KPMediaInfo* media = nullptr;
    if (HasSdp(response))
    {
        Sdf_ty_slist matched{};
        sdf_listInit(&matched, FreeSdpMediaElement, err);
        struct MediaList
        {
            Sdf_ty_slist* list;
            ~MediaList()
            {
                Sdf_st_error e{};
                sdf_listDeleteAll(list, &e);
            }
        } held{&matched};
        if (!BindProfile(*call, 2, err))
            return Sdf_co_fail;
        sdf_listDeleteAll(sdf_ivk_uaGetPersistentMsgBodyList(*call), err);
        SdpMessage* answer = nullptr;
        if (!sdf_ivk_uaMatchMedia(*call, response, &matched, &answer, err) || !answer)
            log.error("Media matching failed.");
        else
        {
            std::unique_ptr<SdpMessage, void (*)(SdpMessage*)> held_answer(answer,
                                                                            sip_freeSdpMessage);
            Sdf_st_transaction* uac = sdf_ivk_uaGetUacTransaction(*call);
            SelectPayloadInSdpMessage(&matched, answer);
            sdf_listDeleteAll(sdf_ivk_uaGetMsgBodyListFromTransaction(uac), err);
            sdf_ivk_uaStoreSdpBodyAsSessionSdp(*call, answer, err);
            if (!sdf_ivk_uaSetSdpInTransaction(uac, answer, err))
            {
                log.error("Failed to set the SDP message in the call object.");
                return Sdf_co_fail;
            }
        }
        media = MediaOfTransaction(sdf_ivk_uaGetUacTransaction(*call));
    }
    else
        log.error("SDP body is not present.");
    ForgetChallenges(*call, "INVITE");
    // The answer to the phone's own INVITE overtakes everything queued.
    Post(KP_Sip_Ok, *call, media, true);
    return Sdf_co_success;
}

CALL_CALLBACK(sdf_cbk_uaReInviteAccepted)
{
    (void)context;
    (void)overlap;
    (void)err;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaReInviteAccepted");
    KPMediaInfo* media = nullptr;
    if (HasSdp(UacMessage(*call)))
        media = MediaOfTransaction(sdf_ivk_uaGetUacTransaction(*call));
    else
        SipUtilsLog().info("SDP body is not present.");
    Post(KP_Sip_ReInvt_Ok, *call, media);
    return Sdf_co_success;
}

CALL_CALLBACK(sdf_cbk_uaCallTerminateRequest)
{
    (void)context;
    (void)err;
    (void)overlap;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaCallTerminateRequest");
    Post(KP_Sip_Bye, *call);
    return GetSipCallbackHost().SendSuccessResponse(*call, "BYE", 200, false) ? Sdf_co_success
                                                                               : Sdf_co_fail;
}

CALL_CALLBACK(sdf_cbk_uaCallTerminated)
{
    (void)context;
    (void)overlap;
    (void)err;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaCallTerminated");
    GetSipCallbackHost().RemoveCall(*call);
    return Sdf_co_success;
}

CALL_CALLBACK(sdf_cbk_uaCallRedirected)
{
    (void)context;
    (void)overlap;
    (void)err;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaCallRedirected");
    int code = 0;
    if (!StatusCode(UacMessage(*call), code))
        return Sdf_co_fail;
    SipUtilsLog().info("sdf_cbk_uaCallRedirected: respcode=%d", code);
    ForgetChallenges(*call, "INVITE");
    // The line's session follows the redirect with a new INVITE to the
    // Contact of the 3xx; the event carries the status as a failure code.
    GetSipCallbackHost().PostEvent(new SipEvent(KP_Sip_Redirected, *call, SipStatusToFailureCode(code)),
                                   false);
    return Sdf_co_success;
}

CALL_CALLBACK(sdf_cbk_uaInProgress)
{
    (void)context;
    (void)overlap;
    (void)err;
    KP::KLog& log = SipUtilsLog();
    log.debug("SDF callback: sdf_cbk_uaInProgress");
    SipMessage* response = call && *call ? UacMessage(*call) : nullptr;
    if (!response)
        return Sdf_co_fail;
    Sdf_st_error read_err{};
    SipStatusLine* line = nullptr;
    if (!sip_getStatusLineFromSipRespMsg(response, &line, &read_err))
    {
        log.error("sip_getStatusLineFromSipRespMsg failed");
        return Sdf_co_fail;
    }
    Sdf_ty_u16bit code = 0;
    const bool read = sip_getStatusCodeNumFromStatusLine(line, &code, &read_err);
    sip_freeSipStatusLine(line);
    if (!read)
    {
        log.error("sip_getStatusCodeNumFromStatusLine failed.");
        return Sdf_co_fail;
    }
    if (code == 100)
        log.info("Far end call progress: TRYING");
    else if (code == 180 || code == 183)
    {
        log.info("Far end call progress: RINGING");
        Post(KP_Sip_Ringing, *call);
    }
    return Sdf_co_success;
}

CALL_CALLBACK(sdf_cbk_uaCallFailed)
{
    (void)overlap;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaCallFailed (Call failure on INVITE called)");
    int code = 0;
    if (!StatusCode(UacMessage(*call), code))
        return Sdf_co_fail;
    SipUtilsLog().info("sdf_cbk_uaCallFailed: respcode=%d", code);
    if (code == 401 || code == 407)
        return RetryInviteWithCredentials(call, context, err) ? Sdf_co_success : Sdf_co_fail;
    ForgetChallenges(*call, "INVITE");
    GetSipCallbackHost().PostEvent(new SipEvent(KP_Sip_Call_Failed, *call, SipStatusToFailureCode(code)),
                                   false);
    return Sdf_co_success;
}

CALL_CALLBACK(sdf_cbk_uaReInviteFailed)
{
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaReInviteFailed");
    return sdf_cbk_uaCallFailed(call, context, overlap, err);
}
