// SDP media fields and MIKEY attributes of the SIP utilities.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ESL_Assert.h"
#include "KPConfigRecords.h"
#include "KPMediaInfo.h"
#include "SipUtilsLog.h"
#include "qvplatform/win_socket.h"
#include "sdf/sdf_body.h"
#include "sdf/sdf_sdp.h"
#include "sip_utils.h"

namespace
{
// The two attributes count only as a pair: SetMikeyMsgInSdpMessage removes and writes both, and
// GetMediaAddressFromTransaction takes the key only when it has seen both.
constexpr const char* kKeyProtocol = "keymgmt-prot";
constexpr const char* kKeyData = "keymgmt-data";

// The SDP of a body for the length of a scope: given back exactly once.
class BodySdp final
{
public:
    // The setters change the message through this pointer and write nothing back, so they rely on
    // the body seeing those changes.
    explicit BodySdp(SipMsgBody* body)
    {
        Sdf_st_error err{};
        // Null is the only sign of failure that callers get, so it is set whatever the failed call
        // left in the pointer.
        if (!body || !sip_getSdpFromMsgBody(body, &sdp_, &err))
            sdp_ = nullptr;
    }
    // Runs with null too when no SDP was had, so the release function has to accept null.
    ~BodySdp() { sip_freeSdpMessage(sdp_); }
    BodySdp(const BodySdp&) = delete;
    BodySdp& operator=(const BodySdp&) = delete;
    SdpMessage* get() const { return sdp_; }

private:
    SdpMessage* sdp_ = nullptr;
};

// A counted media line (or attribute, connection) given back at scope end.
template <class Part, void (*Release)(Part*)> class Held final
{
public:
    Held() = default;
    ~Held() { Release(part_); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Hands the bare slot to a call that fills it. What is already held is not released here, so
    // reset() must come first when a holder is used again.
    Part** out() { return &part_; }
    Part* get() const { return part_; }
    // Gives it back now (before taking another into the same holder).
    void reset()
    {
        Release(part_);
        // Cleared so that the destructor does not release the same part twice when the next call
        // fails to fill the slot.
        part_ = nullptr;
    }

private:
    Part* part_ = nullptr;
};
using HeldMedia = Held<SdpMedia, sip_freeSdpMedia>;
using HeldAttr = Held<SdpAttr, sip_freeSdpAttr>;
using HeldConnection = Held<SdpConnection, sip_freeSdpConnection>;

// Gives an empty text instead of null on failure, so callers can pass the result straight to
// strcmp. They use it while they still hold the attribute.
const char* AttrName(SdpAttr* attr)
{
    const Sdf_ty_s8bit* name = nullptr;
    Sdf_st_error err{};
    return sdp_getNameFromAttr(attr, &name, &err) && name ? name : "";
}

// Null for a flag attribute.
const char* AttrValue(SdpAttr* attr)
{
    const Sdf_ty_s8bit* value = nullptr;
    Sdf_st_error err{};
    return sdp_getValueFromAttr(attr, &value, &err) ? value : nullptr;
}

// Leading zeros of every dotted part go ("010.001.000.002" is 10.1.0.2);
// a part left empty is written "0".
std::string NormaliseAddress(const char* text)
{
    std::string out;
    const char* part = text;
    for (;;)
    {
        const char* end = std::strchr(part, '.');
        std::string piece(part, end ? static_cast<size_t>(end - part) : std::strlen(part));
        // Nothing is found both in an empty part and in one made of zeros, so "000" and the gap in
        // "10..1" each become "0".
        const size_t first = piece.find_first_not_of('0');
        piece = first == std::string::npos ? "0" : piece.substr(first);
        out += piece;
        if (!end)
            break;
        out += '.';
        part = end + 1;
    }
    return out;
}

// The decimal value of the text's leading digits; none gives 0.
long LeadingNumber(const char* text)
{
    long value = 0;
    for (const char* c = text; c && *c >= '0' && *c <= '9'; ++c)
    {
        value = value * 10 + (*c - '0');
        // Ends a long run of digits before it can overflow a 32-bit long. The value before the
        // last step is at most 100000, so the result is at most 1000009; "123456789" gives 123456.
        if (value > 100000)
            break;
    }
    return value;
}
} // namespace

void SetMediaPortInMsgBody(SipMsgBody* body, Sdf_ty_u16bit port, int index)
{
    // Without an SDP this passes null on, and the callee logs the failure.
    BodySdp sdp(body);
    SetMediaPortInSdpMessage(sdp.get(), port, index);
}

void SetMediaPortInSdpMessage(SdpMessage* sdp, Sdf_ty_u16bit port, int index)
{
    KP::KLog& log = SipUtilsLog();
    if (!sdp)
    {
        log.error("Failure setting media port. Unable to retrieve SDP message.");
        return;
    }
    HeldMedia media;
    Sdf_st_error err{};
    // The sign is tested before the cast, as -1 would turn into the index 4294967295.
    if (index < 0 || !sdp_getMediaAtIndex(sdp, media.out(), static_cast<Sdf_ty_u32bit>(index), &err))
    {
        log.error("Failure setting media port. Unable to retrieve media.");
        return;
    }
    if (!sdp_setPort(media.get(), port, &err))
        log.error("Failure setting media port.");
}

void SetMediaProtocolInMsgBody(SipMsgBody* body, const char* protocol, int index)
{
    BodySdp sdp(body);
    SetMediaProtocolInSdpMessage(sdp.get(), protocol, index);
}

void SetMediaProtocolInSdpMessage(SdpMessage* sdp, const char* protocol, int index)
{
    KP::KLog& log = SipUtilsLog();
    if (!sdp)
    {
        log.error("Failure setting media protocol. Unable to retrieve SDP message.");
        return;
    }
    HeldMedia media;
    Sdf_st_error err{};
    if (index < 0 || !sdp_getMediaAtIndex(sdp, media.out(), static_cast<Sdf_ty_u32bit>(index), &err))
    {
        log.error("Failure setting media protocol. Unable to retrieve media.");
        return;
    }
    // A null protocol is logged as a failure and leaves the media line as it was.
    if (!protocol || !sdp_setProto(media.get(), protocol, &err))
        log.error("Failure setting media protocol.");
}

void SetMikeyMsgInMsgBody(SipMsgBody* body, const char* mikey, int index)
{
    BodySdp sdp(body);
    // Tested here so that the log tells a missing SDP from a missing media line; the callee
    // reports both with the same text.
    if (!sdp.get())
    {
        SipUtilsLog().error("SetMikeyMsgInMsgBody: Unable to retrieve SDP message.");
        return;
    }
    SetMikeyMsgInSdpMessage(sdp.get(), mikey, index);
}

// Replaces the key of one media line: the old pair goes first, then the new one is put in front of
// the other attributes. Repeated calls therefore leave one pair, not several.
void SetMikeyMsgInSdpMessage(SdpMessage* sdp, const char* mikey, int index)
{
    KP::KLog& log = SipUtilsLog();
    static const char* const kName = "SetMikeyMsgInSdpMessage";
    HeldMedia media;
    Sdf_st_error err{};
    if (!sdp || index < 0 ||
        !sdp_getMediaAtIndex(sdp, media.out(), static_cast<Sdf_ty_u32bit>(index), &err))
    {
        log.error("%s: Unable to retrieve media.", kName);
        return;
    }
    Sdf_ty_u32bit count = 0;
    if (!sdp_getAttrCount(media.get(), &count, &err))
    {
        log.error("%s: Unable to retrieve attributes count.", kName);
        return;
    }
    // Walks from the end because a deletion moves the later attributes down by one; going up would
    // skip the one after it. The test reads i before lowering it, so a count of 3 visits 2, 1, 0
    // and a count of 0 visits nothing, without the unsigned index wrapping inside the loop.
    for (Sdf_ty_u32bit i = count; i-- > 0;)
    {
        HeldAttr attr;
        if (!sdp_getAttrAtIndex(media.get(), attr.out(), i, &err))
        {
            log.error("%s: Unable to retrieve attribute at index %d.", kName, static_cast<int>(i));
            return;
        }
        const char* name = AttrName(attr.get());
        if (std::strcmp(name, kKeyProtocol) == 0 || std::strcmp(name, kKeyData) == 0)
            sdp_deleteAttrAtIndex(media.get(), i, &err);
    }
    // A null or empty text ends here, after the removal, which makes it the way to take a key off
    // the line.
    if (!mikey || !*mikey)
        return;

    HeldAttr protocol;
    if (!sip_initSdpAttr(protocol.out(), &err))
    {
        std::printf("sip_initSdpAttr failed\n");
        return;
    }
    // The old pair is already gone, so a failure from here on leaves the line without a key. A
    // protocol attribute left on its own is ignored by GetMediaAddressFromTransaction.
    if (!sdp_setNameInAttr(protocol.get(), kKeyProtocol, &err) ||
        !sdp_setValueInAttr(protocol.get(), "MIKEY", &err) ||
        !sdp_insertAttrAtIndex(media.get(), protocol.get(), 0, &err))
        return;
    HeldAttr data;
    if (!sip_initSdpAttr(data.out(), &err))
    {
        log.error("sip_initSdpAttr failed");
        return;
    }
    if (!sdp_setNameInAttr(data.get(), kKeyData, &err) || !sdp_setValueInAttr(data.get(), mikey, &err))
        return;
    // Also inserted at 0, which pushes the protocol to 1: the line reads data, protocol, then the
    // attributes it had before.
    sdp_insertAttrAtIndex(media.get(), data.get(), 0, &err);
}

// Returns 0 on success and 1 on failure. Nothing is written to info until the address is accepted;
// a later failure returns 1 with the address and the encrypted flag already set. Payload, frame
// size, direction and key keep the caller's values when the SDP has nothing usable for them, so
// the caller must fill in defaults first.
int GetMediaAddressFromTransaction(KPMediaInfo* info, SipMsgBody* body, int index)
{
    KP::KLog& log = SipUtilsLog();
    static const char* const kName = "GetMediaAddressFromTransaction";
    Sdf_st_error err{};
    en_SipMsgBodyType type = SipUnknownBody;
    ESL_ASSERT(body && sip_getTypeFromMsgBody(body, &type, &err) && type == SipSdpBody);
    if (!info)
        return 1;

    BodySdp sdp(body);
    if (!sdp.get())
    {
        log.error("%s: Unable to retrieve SDP from message body.", kName);
        return 1;
    }
    HeldConnection connection;
    if (!sdp_getConnection(sdp.get(), connection.out(), &err))
    {
        log.error("%s: Unable to retrieve Connection from SDP message.", kName);
        return 1;
    }
    const Sdf_ty_s8bit* address_text = nullptr;
    if (!sdp_getAddrFromConnection(connection.get(), &address_text, &err) || !address_text)
    {
        log.error("%s: Unable to retrieve Address from SDP Connection.", kName);
        return 1;
    }
    Sdf_ty_u32bit count = 0;
    // An index of -1 asks for a search and anything lower is refused. Refusing a count of 0 as
    // well means that the loop below runs at least once and leaves a media line in the holder.
    if (!sdp_getMediaCount(sdp.get(), &count, &err) || count == 0 || index < -1 ||
        (index >= 0 && static_cast<Sdf_ty_u32bit>(index) >= count))
    {
        log.error("%s: Unable to get list size of media lines or requested index is too big", kName);
        return 1;
    }

    HeldMedia media;
    Sdf_ty_u16bit port = 0;
    // With -1 and ports 0 and 5004, the first pass reads 0 and goes on, and the second reads 5004
    // and stops with that line held. The steps after the loop work on the line held last.
    for (Sdf_ty_u32bit i = index < 0 ? 0 : static_cast<Sdf_ty_u32bit>(index); i < count; ++i)
    {
        // Gives back the line of the pass before, as out() would otherwise overwrite it
        // unreleased.
        media.reset();
        if (!sdp_getMediaAtIndex(sdp.get(), media.out(), i, &err))
        {
            log.error("%s: Failure getting media port. Unable to retrieve media.", kName);
            return 1;
        }
        if (!sdp_getPort(media.get(), &port, &err))
        {
            log.error("%s: Failure getting media port.", kName);
            return 1;
        }
        // A given index selects its line whatever the port; with -1 the
        // last line stands when every port is 0.
        if (index >= 0 || port != 0)
            break;
    }

    const Sdf_ty_s8bit* proto = nullptr;
    if (!sdp_getProto(media.get(), &proto, &err))
    {
        log.error("%s: Failure getting media protocol.", kName);
        return 1;
    }
    ESL_ASSERT(proto);
    if (!proto)
        return 1;

    // Under the usual inet_addr rules a part with a leading zero is octal, so "020" would be read
    // as 16 and not 20.
    const std::string normalised = NormaliseAddress(address_text);
    const DWORD address = QvInetAddr(normalised.c_str());
    // "0.0.0.0" is the far end's hold address; text that is no dotted
    // IPv4 address must not become a broadcast destination.
    if (address == INADDR_NONE_HOST && normalised != "255.255.255.255")
    {
        log.error("%s: Connection address is not an IPv4 address: %s", kName, normalised.c_str());
        return 1;
    }
    // The whole text must match: "UDP/TLS/RTP/SAVP" counts as not encrypted.
    info->encrypted = std::strcmp(proto, "RTP/SAVP") == 0 ? 1 : 0;
    info->remote_address.family = 2;
    // Network byte order: the bytes as they go on the wire.
    const ESL_UINT8 port_bytes[2] = {static_cast<ESL_UINT8>(port >> 8), static_cast<ESL_UINT8>(port)};
    const ESL_UINT8 address_bytes[4] = {
        static_cast<ESL_UINT8>(address >> 24), static_cast<ESL_UINT8>(address >> 16),
        static_cast<ESL_UINT8>(address >> 8), static_cast<ESL_UINT8>(address)};
    // Copying bytes keeps the wire order whatever the byte order of the host: port 5004 is stored
    // as 19, 140.
    std::memcpy(&info->remote_address.port, port_bytes, sizeof port_bytes);
    std::memcpy(&info->remote_address.address, address_bytes, sizeof address_bytes);

    Sdf_ty_s8bit* formats = nullptr;
    if (!sdp_getFormat(media.get(), &formats, &err))
    {
        log.error("%s: Failure getting format.", kName);
        return 1;
    }
    {
        // Copied so that the toolkit's text can be freed at once, before the loop and its early
        // exit.
        const std::string list = formats ? formats : "";
        sdf_memfree(formats);
        size_t at = 0;
        while (at < list.size())
        {
            // For the last word find gives npos, which min turns into the list's length; the next
            // start then lies past the end and stops the loop. Two blanks in a row give an empty
            // word, which is skipped.
            const size_t end = std::min(list.find(' ', at), list.size());
            if (end > at)
            {
                const int payload = static_cast<int>(LeadingNumber(list.substr(at, end - at).c_str()));
                // The far end's order decides: "101 18 0" passes over 101, takes 18 and never
                // looks at 0. With no supported entry payload_type is left alone.
                if (IsSupportedPayload(payload))
                {
                    info->payload_type = payload;
                    break;
                }
            }
            at = end + 1;
        }
    }
    log.info("Retrieved remote media address from SDP: ip=%s port=%d encrypted=%s payload=%d",
             normalised.c_str(), static_cast<int>(port), info->encrypted ? "yes" : "no",
             static_cast<int>(info->payload_type));

    Sdf_ty_u32bit attr_count = 0;
    if (!sdp_getAttrCount(media.get(), &attr_count, &err))
    {
        log.error("%s: Unable to retrieve attributes count.", kName);
        return 1;
    }
    bool protocol_seen = false;
    bool data_seen = false;
    std::string key_data;
    // Ends as soon as both halves of the key pair are seen, so a ptime or direction attribute
    // after them is not read and info keeps its value.
    for (Sdf_ty_u32bit i = 0; i < attr_count && !(protocol_seen && data_seen); ++i)
    {
        HeldAttr attr;
        if (!sdp_getAttrAtIndex(media.get(), attr.out(), i, &err))
        {
            log.error("%s: Unable to retrieve attribute at index %d.", kName, static_cast<int>(i));
            return 1;
        }
        const char* name = AttrName(attr.get());
        const char* value = AttrValue(attr.get());
        // Another key protocol does not count, and then key data beside it is not taken either.
        if (std::strcmp(name, kKeyProtocol) == 0 && value && std::strcmp(value, "MIKEY") == 0)
            protocol_seen = true;
        else if (std::strcmp(name, kKeyData) == 0)
        {
            key_data = value ? value : "";
            data_seen = true;
        }
        else if (std::strcmp(name, "ptime") == 0)
        {
            // A missing value, "0" and "abc" all give 0 here and so 20; "30" gives 30.
            const long ptime = value ? LeadingNumber(value) : 0;
            info->frame_size = ptime == 0 ? 20 : static_cast<ESL_INT32>(ptime);
            log.debug("Remote audio packet size assumed to be %d msec.",
                      static_cast<int>(info->frame_size));
        }
        else if (std::strcmp(name, "sendonly") == 0)
            info->direction = KP_Media_SendOnly;
        else if (std::strcmp(name, "recvonly") == 0)
            info->direction = KP_Media_RecvOnly;
        else if (std::strcmp(name, "inactive") == 0)
            info->direction = KP_Media_Inactive;
        else if (std::strcmp(name, "sendrecv") == 0)
            info->direction = KP_Media_SendRecv;
    }
    // Decided after the walk because either half may come first. Data on its own leaves
    // info->mikey untouched.
    if (protocol_seen && data_seen)
    {
        info->mikey = key_data.c_str();
        log.info("Retrieved mikey message from SDP: %s", key_data.c_str());
    }
    return 0;
}

bool IsSupportedPayload(int payload)
{
    // The codec table alone decides, so a payload added there is also accepted when a far end's
    // formats are read.
    for (int entry : KP::audio_payload)
        if (entry == payload)
            return true;
    return false;
}
