// Decoding a datagram into a call object.

#include "Internal.h"

using sdf::fail;
using sdf::ok;

namespace
{
bool isSipScheme(SipHeader* header)
{
    const char* scheme = header->addr && header->addr->url ? header->addr->url->scheme : nullptr;
    return scheme && (sdf::equalsNoCase(scheme, "sip") || sdf::equalsNoCase(scheme, "sips"));
}

// The call's key now is the message's Call-ID, From and To; earlier holders
// of the old key keep it.
bool setKey(Sdf_st_callObject* call, SipMessage* message, Sdf_st_error* err)
{
    Sdf_st_callObjectKey* key = nullptr;
    if (!sdf_ivk_uaMakeCallObjectKeyFromMessage(&key, message, err))
        return false;
    sdf_ivk_uaFreeCallObjectKey(&call->common->pKey);
    call->common->pKey = key;
    return true;
}
} // namespace

Sdf_ty_messageValidity sdf_ivk_uaDecodeMessage(Sdf_st_callObject* call,
                                               const Sdf_ty_s8bit* buffer, Sdf_ty_options,
                                               Sdf_ty_u32bit length,
                                               const Sdf_ty_s8bit** nextMessage,
                                               Sdf_st_eventContext* context, Sdf_st_error* err)
{
    if (!call || !buffer)
    {
        fail(err, Sdf_en_invalidParamError);
        return Sdf_en_fail;
    }
    size_t consumed = 0;
    bool sdpFailed = false;
    SipMessage* message =
        sdf::decodeMessage(std::string_view(buffer, length), &consumed, &sdpFailed, err);
    if (!message)
        return Sdf_en_fail;
    if (nextMessage)
        *nextMessage = buffer + consumed;

    auto refuse = [err](Sdf_ty_errorCode code) {
        fail(err, code);
        return Sdf_en_fail;
    };
    std::lock_guard<std::recursive_mutex> guard(call->lock);
    Sdf_st_transaction& transaction =
        message->type == SipMessageRequest ? call->uas : call->uac;
    sip_freeSipMessage(transaction.message);
    transaction.message = message;
    if (!setKey(call, message, err))
        return Sdf_en_fail;
    SipHeader* cseq = sdf::firstHeader(message, SipHdrTypeCseq);
    Sdf_ty_u32bit number = 0;
    sip_getSeqNumFromCseqHdr(cseq, &number, nullptr);
    if (message->type == SipMessageResponse)
    {
        ok(err);
        return Sdf_en_success;
    }
    call->common->dRemoteCseq = number;

    // Checks of requests, in the order the engine answers them.
    if (!isSipScheme(sdf::firstHeader(message, SipHdrTypeFrom)))
        return refuse(Sdf_en_notSipUrlError);
    for (SipHeader* h : message->headers)
        if (h->type == SipHdrTypeContactNormal && !isSipScheme(h))
            return refuse(Sdf_en_notSipUrlError);
    SipHeader* via = sdf::firstHeader(message, SipHdrTypeVia);
    const Sdf_ty_protocol arrival = context ? context->dTransport : Sdf_en_protoUdp;
    if (!sdf::equalsNoCase(via->via->protocol, arrival == Sdf_en_protoUdp ? "UDP" : "TCP"))
        return refuse(Sdf_en_viaTransportMismatch);
    if (sdf::tagOf(sdf::firstHeader(message, SipHdrTypeTo)).empty() && number > 0x7FFFFFFFu)
        return refuse(Sdf_en_cseqOutOfRange);
    if (sdpFailed)
        return refuse(Sdf_en_parserError);
    ok(err);
    return Sdf_en_success;
}
