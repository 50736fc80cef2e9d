/*
 * Checks header lines that are inserted into a SIP message as text. Each accepted line is read
 * back through the typed getters, then read again after the message has been written and parsed
 * once more. A Refer-To test takes a URI with an embedded Replaces apart and feeds the decoded
 * value back in as a header line. Refused lines must leave the written message unchanged, and some
 * Replaces lines are accepted as text but refused when their parts are read.
 */
#include "testing/TestSupport.h"

#include <functional>
#include <string>

using namespace test_support;

namespace
{
// Holds none of the header types that the tests insert, so a look-up by type can only find the
// inserted line.
const std::string kInvite = crlf("INVITE sip:201@10.0.0.7 SIP/2.0\n"
                                 "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bKtext\n"
                                 "From: <sip:100@10.0.0.1>;tag=f1\n"
                                 "To: <sip:201@10.0.0.7>\n"
                                 "Call-ID: text-1@10.0.0.1\n"
                                 "CSeq: 1 INVITE\n"
                                 "Content-Length: 0\n"
                                 "\n");

// The text of an address header's URI.
std::string uriOf(SipHeader* h)
{
    // Both start as null because the two frees below also run when a getter has failed; the result
    // is then an empty string.
    SipAddrSpec* spec = nullptr;
    char* text = nullptr;
    std::string out;
    if (sip_getAddrSpecFromAddrHdr(h, &spec, nullptr) && sip_getAddrSpecAsString(spec, &text, nullptr))
        out = text;
    sdf_memfree(text);
    sip_freeSipAddrSpec(spec);
    return out;
}

// Joins the parts as call id, to-tag, from-tag, whatever their order in the header, so that one
// string can be compared.
std::string replacesOf(SipHeader* h)
{
    char* callId = nullptr;
    char* toTag = nullptr;
    char* fromTag = nullptr;
    if (!sip_getReplacesFromHeader(h, &callId, &toTag, &fromTag, nullptr))
        return "<refused>";
    std::string out = std::string(callId) + "|" + toTag + "|" + fromTag;
    sdf_memfree(callId);
    sdf_memfree(toTag);
    sdf_memfree(fromTag);
    return out;
}

std::string numberOf(SipHeader* h)
{
    Sdf_ty_u32bit n = 0;
    return sip_getSecondsFromHeader(h, &n, nullptr) ? std::to_string(n) : "<refused>";
}
} // namespace

// Each line the engine inserts reads back with its fields once it is in a
// message and once that message is written and parsed again.
TEST(HeaderText, InsertedLinesReadBack)
{
    struct Case
    {
        en_HeaderType type;
        const char* line;
        // A std::function lets the table mix the named readers above with lambdas written in
        // place.
        std::function<std::string(SipHeader*)> read;
        const char* expected;
    };
    // Expected values are the decoded parts, not the raw text: "abc%40host" must read as
    // "abc@host". The second Replaces case swaps the tags and puts the early-only flag between
    // them, and must still give "12@h|t|f".
    const Case cases[] = {
        {SipHdrTypeContactNormal, "Contact: <sip:204@10.0.0.9:5062>", uriOf, "sip:204@10.0.0.9:5062"},
        {SipHdrTypeReferredBy, "Referred-By: <sip:100@10.0.0.1>", uriOf, "sip:100@10.0.0.1"},
        {SipHdrTypeEvent, "Event: kovrin.event;id=4",
         [](SipHeader* h) {
             char* type = nullptr;
             std::string out = sip_getEventTypeFromEventHdr(h, &type, nullptr) ? type : "<refused>";
             sdf_memfree(type);
             return out;
         },
         "kovrin.event"},
        {SipHdrTypeExpires, "Expires: 300", numberOf, "300"},
        {SipHdrTypeReplaces, "Replaces: abc%40host;to-tag=t7;from-tag=f9", replacesOf,
         "abc@host|t7|f9"},
        {SipHdrTypeReplaces, "Replaces: 12@h;from-tag=f;early-only;to-tag=t", replacesOf, "12@h|t|f"},
        {SipHdrTypeUnknown, "X-Kovrin-Line: 2",
         [](SipHeader* h) {
             // Neither pointer is freed here, so the text is copied into the returned string while
             // the header is still held.
             const char* name = nullptr;
             const char* body = nullptr;
             return sip_getNameFromUnknownHdr(h, &name, nullptr) &&
                            sip_getBodyFromUnknownHdr(h, &body, nullptr)
                        ? std::string(name) + "=" + body
                        : std::string("<refused>");
         },
         "X-Kovrin-Line=2"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        // Each case starts from a new message, so an earlier insertion can't be found in place of
        // this one.
        MessagePtr m = decode(kInvite);
        ASSERT_TRUE(m);
        Sdf_st_error err{};
        ASSERT_TRUE(sip_setHeaderFromStringAtIndex(m.get(), c.type, c.line, 0, &err)) << err.errCode;
        // Round 0 reads the header as inserted, round 1 reads it after writing and parsing. The
        // message is replaced at the end of each pass, after the header taken from it has been
        // freed.
        for (int round = 0; round < 2; ++round)
        {
            SipHeader* h = nullptr;
            ASSERT_TRUE(sip_getHeader(m.get(), c.type, &h, &err));
            EXPECT_EQ(c.read(h), c.expected);
            sip_freeSipHeader(h);
            m = decode(write(m.get()));
            ASSERT_TRUE(m);
        }
    }
}

// A Refer-To whose URI carries "?Replaces=" with escapes: the URL's parts
// and its header, decoded.
TEST(HeaderText, ReferToWithReplacesHeaders)
{
    // The separators of the inner Replaces are escaped (%40 is @, %3B is ;, %3D is =), because
    // bare ones would be mixed up with the syntax of the outer URI.
    MessagePtr m = decode(kInvite);
    ASSERT_TRUE(m);
    ASSERT_TRUE(sip_setHeaderFromStringAtIndex(
        m.get(), SipHdrTypeReferTo,
        "Refer-To: <sip:202@10.0.0.8:5070?Replaces=call-9%4010.0.0.8%3Bto-tag%3Dt2%3Bfrom-tag%3Df3>",
        0, nullptr));
    SipHeader* h = nullptr;
    ASSERT_TRUE(sip_getHeader(m.get(), SipHdrTypeReferTo, &h, nullptr));
    SipAddrSpec* spec = nullptr;
    ASSERT_TRUE(sip_getAddrSpecFromAddrHdr(h, &spec, nullptr));
    SipUrl* url = nullptr;
    ASSERT_TRUE(sip_getUrlFromAddrSpec(spec, &url, nullptr));
    const char* text = nullptr;
    ASSERT_TRUE(sip_getUserFromUrl(url, &text, nullptr));
    EXPECT_STREQ(text, "202");
    ASSERT_TRUE(sip_getHostFromUrl(url, &text, nullptr));
    EXPECT_STREQ(text, "10.0.0.8");
    Sdf_ty_u16bit port = 0;
    ASSERT_TRUE(sip_getPortFromUrl(url, &port, nullptr));
    EXPECT_EQ(port, 5070);
    ASSERT_TRUE(sip_getHeadersFromUrl(url, &text, nullptr));
    // The URL's header part as a whole stays escaped; only the look-up of a single value decodes
    // it.
    EXPECT_STREQ(text, "Replaces=call-9%4010.0.0.8%3Bto-tag%3Dt2%3Bfrom-tag%3Df3");
    char* value = nullptr;
    // The lower-case name must find "Replaces", so the look-up ignores case.
    ASSERT_TRUE(sip_getHeaderValueFromUrl(url, "replaces", &value, nullptr));
    EXPECT_STREQ(value, "call-9@10.0.0.8;to-tag=t2;from-tag=f3");
    // The decoded value is a Replaces line of its own.
    const std::string line = std::string("Replaces: ") + value;
    // The line holds its own copy by now, so the value can be freed before the line is used.
    sdf_memfree(value);
    ASSERT_TRUE(sip_setHeaderFromStringAtIndex(m.get(), SipHdrTypeReplaces, line.c_str(), 0, nullptr));
    SipHeader* replaces = nullptr;
    ASSERT_TRUE(sip_getHeader(m.get(), SipHdrTypeReplaces, &replaces, nullptr));
    EXPECT_EQ(replacesOf(replaces), "call-9@10.0.0.8|t2|f3");
    sip_freeSipHeader(replaces);
    Sdf_st_error err{};
    EXPECT_FALSE(sip_getHeaderValueFromUrl(url, "Require", &value, &err));
    EXPECT_EQ(err.errCode, Sdf_en_noExistError);
    // The URL, the address and the header are kept until here because the look-up of the absent
    // "Require" still uses the URL.
    sip_freeSipUrl(url);
    sip_freeSipAddrSpec(spec);
    sip_freeSipHeader(h);
}

// Lines that do not parse, or would add a header of their own, are refused
// and the message is unchanged.
TEST(HeaderText, MalformedLinesRefused)
{
    struct Case
    {
        en_HeaderType type;
        const char* line;
    };
    // In order: an unclosed angle bracket, a missing colon, two lines with a break that would
    // start a second header, and a header name that does not match the requested type.
    const Case cases[] = {
        {SipHdrTypeContactNormal, "Contact: <sip:204@10.0.0.9"},
        {SipHdrTypeEvent, "Event refer"},
        {SipHdrTypeUnknown, "X-A: 1\r\nX-B: 2"},
        {SipHdrTypeReferTo, "Refer-To: <sip:a@b>\r\nVia: SIP/2.0/UDP evil"},
        {SipHdrTypeExpires, "Event: refer"},
    };
    MessagePtr m = decode(kInvite);
    ASSERT_TRUE(m);
    // Taken from the parsed message and not from kInvite, so the comparison is between two results
    // of the same writer. One message serves all cases, so a change left by any of them shows at
    // the end.
    const std::string before = write(m.get());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        // A new error per case keeps the code of an earlier refusal from passing the check.
        Sdf_st_error err{};
        EXPECT_FALSE(sip_setHeaderFromStringAtIndex(m.get(), c.type, c.line, 0, &err));
        EXPECT_NE(err.errCode, Sdf_en_noUaError);
    }
    EXPECT_EQ(write(m.get()), before);
    // A Replaces without its tags, and an escape that hides a line break.
    for (const char* line : {"Replaces: abc;to-tag=t", "Replaces: a%0D%0AX: y;to-tag=t;from-tag=f"})
    {
        SCOPED_TRACE(line);
        MessagePtr r = decode(kInvite);
        // Insertion succeeds for both lines; the fault only shows when the parts are taken out. In
        // the second line %0D%0A would decode to CR LF inside the call id.
        ASSERT_TRUE(sip_setHeaderFromStringAtIndex(r.get(), SipHdrTypeReplaces, line, 0, nullptr));
        SipHeader* h = nullptr;
        ASSERT_TRUE(sip_getHeader(r.get(), SipHdrTypeReplaces, &h, nullptr));
        EXPECT_EQ(replacesOf(h), "<refused>");
        sip_freeSipHeader(h);
    }
}
