// Payload selection of the SIP utilities: the one audio payload of an
// answer.

#include <cstring>
#include <string>

#include "ESL_Assert.h"
#include "KPConfigAccessors.h"
#include "KP_Utils.h"
#include "SipUtilsLog.h"
#include "sdf/sdf_sdp.h"
#include "sip_utils.h"

// Indexed by RTP payload number: 0 and 8 have 64000, 18 has 8000. A zero marks a number without a
// rate, which SelectPayloadInSdpMessage must not choose.
const int rtp_bit_rate[19] = {64000, 0, 0, 0, 0, 0, 0, 0, 64000, 0,
                              0,     0, 0, 0, 0, 0, 0, 0, 8000};

namespace
{
// Derived from the array, so the bound check follows when entries are added; an int, to compare
// with signed payload numbers.
constexpr int kBitRateEntries = static_cast<int>(sizeof rtp_bit_rate / sizeof rtp_bit_rate[0]);

// Reads the digits at the start and stops at the first other character: "8 0 101" gives 8, and an
// rtpmap value "18 G729/8000" gives 18. Null, or text that does not start with a digit, gives 0.
long PayloadLeadingNumber(const char* text)
{
    long value = 0;
    for (const char* c = text; c && *c >= '0' && *c <= '9'; ++c)
    {
        value = value * 10 + (*c - '0');
        // Stopping past 100000 keeps the value at 1000009 or less, so a long run of digits cannot
        // overflow it.
        if (value > 100000)
            break;
    }
    return value;
}

// The format list of a media line as a string ("" when unreadable: ok false).
std::string Formats(SdpMedia* media, bool* ok)
{
    Sdf_ty_s8bit* formats = nullptr;
    Sdf_st_error err{};
    *ok = sdp_getFormat(media, &formats, &err) != 0;
    // The toolkit's buffer is copied before it is freed in the next step.
    std::string text = formats ? formats : "";
    sdf_memfree(formats);
    return text;
}

// The four SDP direction attributes, which SelectPayloadInSdpMessage strips from the answer.
bool IsDirection(const char* name)
{
    return std::strcmp(name, "sendonly") == 0 || std::strcmp(name, "recvonly") == 0 ||
           std::strcmp(name, "inactive") == 0 || std::strcmp(name, "sendrecv") == 0;
}

// Whether the payload number stands in a blank-separated format list.
bool Lists(const std::string& formats, long payload)
{
    size_t at = 0;
    while (at < formats.size())
    {
        // Compares whole entries, so 8 is not found in "18 108". For "0 101" and 101, the first
        // entry is "0", at moves to 2, and the rest of the string matches. The test end > at skips
        // the empty entries that double blanks produce.
        size_t end = formats.find(' ', at);
        if (end == std::string::npos)
            end = formats.size();
        if (end > at && formats.compare(at, end - at, std::to_string(payload)) == 0)
            return true;
        at = end + 1;
    }
    return false;
}
} // namespace

// Compares with the payload of the codec set in the audio configuration, read anew on each call.
bool IsConfiguredPayload(int payload)
{
    KP::audio_infoReadAccessor audio;
    const int codec = audio->codec;
    ESL_ASSERT(codec >= 0 && codec < 4);
    // Repeats the asserted range, so an index outside 0 to 3 does not reach the table even where
    // the assertion lets execution continue.
    if (codec < 0 || codec >= 4)
        return false;
    return payload == KP::audio_payload[codec];
}

// Writes each media entry and its attributes to the diagnostic log. A failed read ends the dump
// with an error line but is not reported back, so the selection that calls it goes on.
void DumpSdpMediaList(Sdf_ty_slist* list)
{
    KP::KLog& log = SipUtilsLog();
    static const char kSeparator[] = "=====================================";
    Sdf_st_error err{};
    Sdf_ty_u32bit size = 0;
    if (!list || !sdf_listSizeOf(list, &size, &err))
    {
        log.error("Unable to get media list size.");
        return;
    }
    log.diag("Media list size: %d", static_cast<int>(size));
    for (Sdf_ty_u32bit i = 0; i < size; ++i)
    {
        log.diag("%s", kSeparator);
        Sdf_ty_pvoid element = nullptr;
        if (!sdf_listGetAt(list, i, &element, &err) || !element)
        {
            log.error("Unable to retrieve media.");
            return;
        }
        auto* media = static_cast<SdpMedia*>(element);
        bool ok = false;
        const std::string formats = Formats(media, &ok);
        if (!ok)
        {
            log.error("Failure getting format.");
            return;
        }
        log.diag("Format = %s", formats.c_str());
        Sdf_ty_u16bit port = 0;
        if (!sdp_getPort(media, &port, &err))
        {
            log.error("Failure getting media port.");
            return;
        }
        log.diag("Port = %d", static_cast<int>(port));
        const Sdf_ty_s8bit* proto = nullptr;
        if (!sdp_getProto(media, &proto, &err) || !proto)
        {
            log.error("Failure getting media protocol.");
            return;
        }
        log.diag("Protocol = %s", proto);
        Sdf_ty_u32bit count = 0;
        if (!sdp_getAttrCount(media, &count, &err))
        {
            log.error("Unable to retrieve attributes count.");
            return;
        }
        for (Sdf_ty_u32bit a = 0; a < count; ++a)
        {
            SdpAttr* attr = nullptr;
            if (!sdp_getAttrAtIndex(media, &attr, a, &err))
            {
                log.error("Unable to retrieve attribute at index %d.", static_cast<int>(a));
                return;
            }
            const Sdf_ty_s8bit* name = nullptr;
            const Sdf_ty_s8bit* value = nullptr;
            // Results are not checked because either text may be missing, as the value is for
            // flags such as sendonly; null is printed as empty.
            sdp_getNameFromAttr(attr, &name, &err);
            sdp_getValueFromAttr(attr, &value, &err);
            log.diag("%s = %s", name ? name : "", value ? value : "");
            sip_freeSdpAttr(attr);
        }
    }
    log.diag("%s", kSeparator);
}

// Works in three stages: choose one payload from the matched media, drop media without a port from
// the answer, then reduce the first remaining media to the chosen payload. The last two edit
// answer directly, so a false result can leave it partly changed.
bool SelectPayloadInSdpMessage(Sdf_ty_slist* matched, SdpMessage* answer)
{
    KP::KLog& log = SipUtilsLog();
    Sdf_st_error err{};
    Sdf_ty_u32bit size = 0;
    if (!matched || !sdf_listSizeOf(matched, &size, &err))
    {
        log.error("Unable to get media list size.");
        return false;
    }
    DumpSdpMediaList(matched);

    // Marks that nothing has been chosen yet; -1 cannot collide with a candidate, since those are
    // built from digits and are not negative.
    long chosen = -1;
    for (Sdf_ty_u32bit i = 0; i < size; ++i)
    {
        Sdf_ty_pvoid element = nullptr;
        if (!sdf_listGetAt(matched, i, &element, &err) || !element)
        {
            log.error("Unable to retrieve media.");
            return false;
        }
        bool ok = false;
        const std::string formats = Formats(static_cast<SdpMedia*>(element), &ok);
        if (!ok)
        {
            log.error("Failure getting format.");
            return false;
        }
        // Just the first payload of each matched media entry competes.
        const long candidate = PayloadLeadingNumber(formats.c_str());
        if (!IsSupportedPayload(static_cast<int>(candidate)))
            continue;
        // The first supported candidate is taken whatever the configuration says; a later one
        // replaces it only if it is the configured payload and its rate is not higher. With 18
        // configured, candidates 0, 8, 18 give 0 first, skip 8, then end at 18. With 0 configured,
        // 18 followed by 0 stays at 18, as 64000 exceeds 8000.
        if (chosen != -1 && !IsConfiguredPayload(static_cast<int>(candidate)))
            continue;
        // Has to come before the rate comparison, which uses the candidate as an index; chosen has
        // passed the same test.
        if (candidate >= kBitRateEntries)
            continue;
        if (chosen != -1 && rtp_bit_rate[candidate] > rtp_bit_rate[chosen])
            continue;
        chosen = candidate;
        ESL_ASSERT(rtp_bit_rate[chosen] != 0);
    }
    log.diag("Selected payload = %d", static_cast<int>(chosen));

    Sdf_ty_u32bit count = 0;
    if (!answer || !sdp_getMediaCount(answer, &count, &err))
    {
        log.error("Unable to retrieve media count.");
        return false;
    }
    // Removes media with port 0 or an unreadable port, but keeps the last one so that index 0
    // still exists below. With ports 0 and 4000 the first goes, count drops to 1 and the loop
    // ends. i does not advance after a deletion, because the next media moves into its place.
    for (Sdf_ty_u32bit i = 0; count > 1 && i < count;)
    {
        SdpMedia* media = nullptr;
        if (!sdp_getMediaAtIndex(answer, &media, i, &err))
        {
            log.error("Unable to retrieve media.");
            return false;
        }
        Sdf_ty_u16bit port = 0;
        const bool has_port = sdp_getPort(media, &port, &err) && port != 0;
        // The handle is released before the media behind it may be deleted; has_port keeps what is
        // needed from it.
        sip_freeSdpMedia(media);
        if (has_port)
        {
            ++i;
            continue;
        }
        log.info("Deleting media from sdp body.");
        if (!sdp_deleteMediaAtIndex(answer, i, &err))
        {
            log.error("Unable to retrieve media.");
            return false;
        }
        --count;
    }

    SdpMedia* media = nullptr;
    if (!sdp_getMediaAtIndex(answer, &media, 0, &err))
    {
        log.error("Unable to retrieve media.");
        return false;
    }
    // Frees the media handle on every return from here on, the error returns inside the attribute
    // loop included.
    struct Release
    {
        SdpMedia* media;
        ~Release() { sip_freeSdpMedia(media); }
    } release{media};
    Sdf_ty_u32bit attr_count = 0;
    if (!sdp_getAttrCount(media, &attr_count, &err))
    {
        log.error("Unable to retrieve attributes count.");
        return false;
    }
    std::string format;
    Sdf_ty_u32bit index = 0;
    while (index < attr_count)
    {
        SdpAttr* attr = nullptr;
        if (!sdp_getAttrAtIndex(media, &attr, index, &err))
        {
            log.error("Unable to retrieve attribute at index %d.", static_cast<int>(index));
            return false;
        }
        const Sdf_ty_s8bit* name_text = nullptr;
        const Sdf_ty_s8bit* value_text = nullptr;
        sdp_getNameFromAttr(attr, &name_text, &err);
        sdp_getValueFromAttr(attr, &value_text, &err);
        // Copied because both texts are still needed after the attribute is released two lines
        // down.
        const std::string name = name_text ? name_text : "";
        const std::string value = value_text ? value_text : "";
        sip_freeSdpAttr(attr);
        log.debug("attr name = %s", name.c_str());
        log.debug("attr value = %s", value.c_str());
        bool remove = false;
        if (name == "rtpmap")
        {
            const long payload = PayloadLeadingNumber(value.c_str());
            // Drops mappings of supported payloads that were not chosen; the chosen one and those
            // outside the supported set stay and are collected into the format list. If 8 is
            // chosen and 101 is unsupported as a codec, mappings for 0, 8 and 101 leave " 8 101".
            if (payload != chosen && IsSupportedPayload(static_cast<int>(payload)))
                remove = true;
            else
                format += " " + std::to_string(payload);
        }
        else if (name == "ptime")
            remove = chosen == 18;
        else if (IsDirection(name.c_str()))
            remove = true;
        // After a deletion the next attribute moves to the same index, so index advances only past
        // attributes that are kept.
        if (remove)
        {
            sdp_deleteAttrAtIndex(media, index, &err);
            --attr_count;
        }
        else
            ++index;
    }
    // Removes the blank that the first appended number brought along. If the chosen payload had no
    // rtpmap it is then put in front: 0 with "101" becomes "0 101", and 8 with an empty list
    // becomes "8".
    format = KP::Trim(format.c_str()).c_str();
    // A static payload may come without rtpmap; the answer keeps its
    // chosen payload all the same, in front.
    if (chosen != -1 && !Lists(format, chosen))
        format = format.empty() ? std::to_string(chosen) : std::to_string(chosen) + " " + format;
    log.debug("Set format = %s", format.c_str());
    // Replaces the media's whole format list, so payloads that neither had a kept rtpmap nor were
    // chosen disappear from it.
    if (!sdp_setFormat(media, format.c_str(), &err))
    {
        log.error("Failure setting format.");
        return false;
    }
    return true;
}
