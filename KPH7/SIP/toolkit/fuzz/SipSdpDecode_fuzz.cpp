// Hostile datagrams for the SIP decoder (as a message and into a call
// object, then written out and decoded again) and for the SDP decoder.

#include "sdf/sdf_toolkit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
void writeAndReadBack(SipMessage* message)
{
    Sdf_ty_s8bit* text = nullptr;
    Sdf_ty_u32bit length = 0;
    if (!sip_formMessage(message, SDF_OPT_FULLFORM | SDF_OPT_CLEN, &text, &length, nullptr))
        return;
    SipMessage* again = nullptr;
    // What this side writes, it must read.
    if (!sip_decodeMessage(text, length, &again, nullptr, nullptr))
        std::abort();
    sip_freeSipMessage(again);
    sdf_memfree(text);
}
// The engine's services: sends go nowhere, timers never fire (their
// references are given back at once).
Sdf_ty_retVal send(const Sdf_ty_s8bit*, Sdf_ty_u32bit, Sdf_st_transportAddr*, Sdf_ty_u8bit,
                   Sdf_st_error*)
{
    return Sdf_co_success;
}
Sdf_ty_bool start(Sdf_ty_u32bit, Sdf_ty_u8bit, Sdf_ty_timerHandler, Sdf_st_txnContext*,
                  Sdf_st_txnKey*, Sdf_st_error*)
{
    return Sdf_co_false;
}
Sdf_ty_bool stop(Sdf_st_txnKey*, Sdf_st_txnKey**, Sdf_st_txnContext**, Sdf_st_error* err)
{
    err->errCode = Sdf_en_noExistError;
    return Sdf_co_false;
}

const char kInvite[] =
    "INVITE sip:201@10.0.0.7 SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK-f\r\n"
    "From: <sip:100@10.0.0.1>;tag=a\r\nTo: <sip:201@10.0.0.7>\r\nCall-ID: fuzz\r\n"
    "CSeq: 1 INVITE\r\nContact: <sip:100@10.0.0.1>\r\nContent-Length: 0\r\n\r\n";

// The receive path as the engine's decoder walks it: decode (timers
// included), validate, hand over as a new call, and merge into a known
// call that an INVITE of the same Call-ID opened.
void receive(const char* text, Sdf_ty_u32bit length)
{
    Sdf_st_toolkitServices services{};
    services.sendToNetwork = send;
    services.startTimer = start;
    services.stopTimer = stop;
    if (!sdf_ivk_uaInitToolkit(&services, nullptr))
        return;
    Sdf_st_transportAddr sender{};
    memcpy(sender.dIpv4, "10.0.0.1", 9);
    sender.dPort = 5060;
    Sdf_st_eventContext* context = nullptr;
    Sdf_st_callObject* known = nullptr;
    Sdf_st_callObject* call = nullptr;
    Sdf_st_initData* profile = nullptr;
    if (sdf_ivk_uaInitEventContext(&context, nullptr) && sdf_ivk_uaInitCall(&known, nullptr) &&
        sdf_ivk_uaInitCall(&call, nullptr) && sdf_ivk_uaInitInitData(&profile, nullptr))
    {
        context->pTransportAddr = &sender;
        sdf_ivk_uaSetDefaultTransport(profile, "10.0.0.7", 5060, nullptr);
        Sdf_st_error err{};
        if (sdf_ivk_uaDecodeMessage(known, kInvite, 0, sizeof kInvite - 1, nullptr, context, &err) ==
            Sdf_en_success)
        {
            sdf_ivk_uaIncRefCountCallObject(known);
            sdf_ivk_uaHandleCall(&known, context, &err);
        }
        const Sdf_ty_messageValidity outcome =
            sdf_ivk_uaDecodeMessage(call, text, 0, length, nullptr, context, &err);
        if (outcome == Sdf_en_success)
        {
            Sdf_ty_u16bit code = 0;
            sdf_ivk_uaValidateUri(call, profile, &code, &err);
            sdf_ivk_uaLockCallObject(known);
            sdf_ivk_uaUpdateCallDetails(&known, call, context, &err);
            sdf_ivk_uaUnlockCallObject(known);
            const Sdf_ty_s8bit* method = nullptr;
            SipMessage* request = sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(call));
            if (request && sdf_ivk_uaGetMethodFromSipMessage(request, &method, nullptr) &&
                strcmp(method, "INVITE") == 0)
                sdf_ivk_uaIncRefCountCallObject(call); // the hand-over takes one
            if (request && !sdf_ivk_uaHandleCall(&call, context, &err))
            {
                Sdf_st_transaction* uas = sdf_ivk_uaGetUasTransaction(call);
                if (SipMessage* stored = sdf_ivk_uaGetSipMessageFromTransaction(uas))
                    sdf_ivk_uaSendCallToPeer(call, stored, 0x41, 0, nullptr, &err);
            }
        }
    }
    sdf_ivk_uaFreeInitData(profile);
    sdf_ivk_uaFreeCallObject(&call);
    sdf_ivk_uaFreeCallObject(&known);
    sdf_ivk_uaFreeEventContext(context);
    sdf_ivk_uaCloseToolkit(); // releases what transactions kept
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65535)
        return 0;
    const auto* text = reinterpret_cast<const char*>(data);
    const auto length = static_cast<Sdf_ty_u32bit>(size);

    SipMessage* message = nullptr;
    if (sip_decodeMessage(text, length, &message, nullptr, nullptr))
    {
        writeAndReadBack(message);
        sip_freeSipMessage(message);
    }

    Sdf_st_callObject* call = nullptr;
    if (sdf_ivk_uaInitCall(&call, nullptr))
    {
        Sdf_st_error err{};
        sdf_ivk_uaDecodeMessage(call, text, SDF_OPT_NOTIMERHANDLING, length, nullptr, nullptr, &err);
        Sdf_st_callObjectKey* key = nullptr;
        if (sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, nullptr))
        {
            sdf_ivk_uaElfHash(sdf_ivk_uaGetCallIdFromCallObjectKey(key));
            sdf_ivk_uaFreeCallObjectKey(&key);
        }
        Sdf_st_nameInfo* info = nullptr;
        if (sdf_ivk_uaGetFromInfoFromCallObject(call, &info, nullptr))
            sdf_ivk_uaFreeNameInfo(info);
        sdf_ivk_uaFreeCallObject(&call);
    }

    receive(text, length);

    SdpMessage* sdp = nullptr;
    if (sip_decodeSdpMessage(&sdp, text, length, nullptr))
    {
        Sdf_ty_u32bit count = 0;
        sdp_getMediaCount(sdp, &count, nullptr);
        for (Sdf_ty_u32bit i = 0; i < count; ++i)
        {
            SdpMedia* media = nullptr;
            if (!sdp_getMediaAtIndex(sdp, &media, i, nullptr))
                continue;
            Sdf_ty_u16bit port = 0;
            sdp_getPort(media, &port, nullptr);
            Sdf_ty_s8bit* formats = nullptr;
            if (sdp_getFormat(media, &formats, nullptr))
                sdf_memfree(formats);
            Sdf_ty_u32bit attrs = 0;
            sdp_getAttrCount(media, &attrs, nullptr);
            if (attrs > 0)
                sdp_deleteAttrAtIndex(media, 0, nullptr);
            sip_freeSdpMedia(media);
        }
        Sdf_ty_s8bit* out = nullptr;
        Sdf_ty_u32bit outLength = 0;
        if (sip_formSdpMessage(sdp, &out, &outLength, nullptr))
            sdf_memfree(out);
        sip_freeSdpMessage(sdp);
    }
    return 0;
}
