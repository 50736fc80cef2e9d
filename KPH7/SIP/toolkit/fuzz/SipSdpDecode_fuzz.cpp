// Hostile datagrams for the SIP decoder (as a message and into a call
// object, then written out and decoded again) and for the SDP decoder.

#include "sdf/sdf_toolkit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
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
