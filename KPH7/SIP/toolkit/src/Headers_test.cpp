/*
 * Checks the typed getters and setters for SIP headers against one parsed 302 response. The
 * message carries four forms of Contact, an extension header and a Retry-After with extra parts,
 * and each test parses its own copy. The tests take a header out by type or index, read or change
 * it, free it, and where something was changed they look for the result in the written text.
 * Insertions, refusals and deletion by type are checked in the same way.
 */
#include "testing/TestSupport.h"

#include <string>

using namespace test_support;

namespace
{
// The order of the Contacts matters, as tests address them by index: 0 is a full SIP URI, 1 the
// wildcard, 2 a tel URI and 3 a URI with no user.
const std::string kMessage = crlf("SIP/2.0 302 Moved Temporarily\n"
                                  "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK302\n"
                                  "From: \"Front desk\" <sip:100@10.0.0.1>;tag=f302\n"
                                  "To: <sip:201@10.0.0.7>;tag=t302\n"
                                  "Call-ID: moved-1@10.0.0.1\n"
                                  "CSeq: 2 INVITE\n"
                                  "Contact: <sip:204:secret@10.0.0.1;transport=udp>;expires=60\n"
                                  "Contact: *\n"
                                  "Contact: <tel:+4930204>\n"
                                  "Contact: <sip:10.0.0.9>\n"
                                  "Parking-ID: 7001\n"
                                  "Retry-After: 120 (busy);duration=60\n"
                                  "Content-Length: 0\n"
                                  "\n");

// "-" and -1 mean that the getter reported no such part, which keeps an absent part apart from an
// empty text or a port of 0.
struct Url
{
    std::string user = "-", password = "-", host = "-";
    int port = -1;
    int kind = -1;
};

// Uses EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and don't compile
// in a function that returns one. The index counts all Contact forms, the wildcard included.
Url urlOfContact(SipMessage* m, Sdf_ty_u32bit index)
{
    Url out;
    SipHeader* h = nullptr;
    EXPECT_TRUE(sip_getHeaderAtIndex(m, SipHdrTypeContactAny, &h, index, nullptr));
    SipAddrSpec* spec = nullptr;
    EXPECT_TRUE(sip_getAddrSpecFromAddrHdr(h, &spec, nullptr));
    en_AddrType kind{};
    sip_getAddrTypeFromAddrSpec(spec, &kind, nullptr);
    out.kind = kind;
    SipUrl* url = nullptr;
    // An address that yields no URL leaves the defaults in place, so the caller can still check
    // its kind.
    if (sip_getUrlFromAddrSpec(spec, &url, nullptr))
    {
        // One pointer serves all getters; each text is copied into the result before the URL is
        // freed.
        const char* text = nullptr;
        if (sip_getUserFromUrl(url, &text, nullptr))
            out.user = text;
        if (sip_getPasswordFromUrl(url, &text, nullptr))
            out.password = text;
        if (sip_getHostFromUrl(url, &text, nullptr))
            out.host = text;
        Sdf_ty_u16bit port = 0;
        if (sip_getPortFromUrl(url, &port, nullptr))
            out.port = port;
        sip_freeSipUrl(url);
    }
    sip_freeSipAddrSpec(spec);
    sip_freeSipHeader(h);
    return out;
}
} // namespace

TEST(Headers, ContactFormsAddrSpecKindsAndUrlParts)
{
    MessagePtr m = decode(kMessage);
    ASSERT_TRUE(m);
    Sdf_ty_u32bit count = 0;
    sip_getHeaderCount(m.get(), SipHdrTypeContactAny, &count, nullptr);
    // The "any" type covers both forms: 3 normal Contacts and 1 wildcard make 4.
    EXPECT_EQ(count, 4u);
    sip_getHeaderCount(m.get(), SipHdrTypeContactNormal, &count, nullptr);
    EXPECT_EQ(count, 3u);
    sip_getHeaderCount(m.get(), SipHdrTypeContactWildCard, &count, nullptr);
    EXPECT_EQ(count, 1u);

    SipHeader* wildcard = nullptr;
    ASSERT_TRUE(sip_getHeaderAtIndex(m.get(), SipHdrTypeContactAny, &wildcard, 1, nullptr));
    en_ContactType form{};
    ASSERT_TRUE(sip_getTypeFromContactHdr(wildcard, &form, nullptr));
    EXPECT_EQ(form, SipContactWildCard);
    SipAddrSpec* none = nullptr;
    // "*" carries no address, so the getter has to fail and not hand out an empty one.
    EXPECT_FALSE(sip_getAddrSpecFromAddrHdr(wildcard, &none, nullptr));
    sip_freeSipHeader(wildcard);

    const Url first = urlOfContact(m.get(), 0);
    EXPECT_EQ(first.kind, SipAddrSipUri);
    EXPECT_EQ(first.user, "204");
    EXPECT_EQ(first.password, "secret");
    EXPECT_EQ(first.host, "10.0.0.1");
    // The getter must not fill in the SIP default of 5060 by itself; that choice stays with the
    // caller.
    EXPECT_EQ(first.port, -1); // absent
    EXPECT_EQ(urlOfContact(m.get(), 2).kind, SipAddrReqUri);
    const Url hostOnly = urlOfContact(m.get(), 3);
    EXPECT_EQ(hostOnly.user, "-");
    EXPECT_EQ(hostOnly.host, "10.0.0.9");

    SipHeader* contact = nullptr;
    // Look-up without an index gives the first Contact. Its expires=60 stands outside the angle
    // brackets and so belongs to the header, while transport=udp is inside and belongs to the URI.
    ASSERT_TRUE(sip_getHeader(m.get(), SipHdrTypeContactNormal, &contact, nullptr));
    const char* expires = nullptr;
    ASSERT_TRUE(sip_getParamFromAddrHdr(contact, "expires", &expires, nullptr));
    EXPECT_STREQ(expires, "60");
    sip_freeSipHeader(contact);
}

TEST(Headers, ExtensionHeadersNumbersAndTheStatusLine)
{
    MessagePtr m = decode(kMessage);
    ASSERT_TRUE(m);
    SipHeader* unknown = nullptr;
    ASSERT_TRUE(sip_getHeader(m.get(), SipHdrTypeUnknown, &unknown, nullptr));
    const char* name = nullptr;
    const char* body = nullptr;
    ASSERT_TRUE(sip_getNameFromUnknownHdr(unknown, &name, nullptr));
    ASSERT_TRUE(sip_getBodyFromUnknownHdr(unknown, &body, nullptr));
    // Name and body are compared before the header is freed, as the test holds no copies of them.
    EXPECT_STREQ(name, "Parking-ID");
    EXPECT_STREQ(body, "7001");
    sip_freeSipHeader(unknown);

    SipHeader* retry = nullptr;
    ASSERT_TRUE(sip_getHeader(m.get(), SipHdrTypeRetryAfterAny, &retry, nullptr));
    Sdf_ty_u32bit seconds = 0;
    ASSERT_TRUE(sip_getSecondsFromHeader(retry, &seconds, nullptr));
    // Only the leading number counts: the comment "(busy)" and the 60 of the duration parameter
    // must not affect it.
    EXPECT_EQ(seconds, 120u);
    sip_freeSipHeader(retry);

    char* status = nullptr;
    ASSERT_TRUE(sip_getStatusLineAsString(m.get(), &status, nullptr));
    EXPECT_STREQ(status, "SIP/2.0 302 Moved Temporarily");
    sdf_memfree(status);

    SipHeader* from = nullptr;
    ASSERT_TRUE(sip_getHeader(m.get(), SipHdrTypeFrom, &from, nullptr));
    ASSERT_TRUE(sip_getDispNameFromAddrHdr(from, &name, nullptr));
    // The display name comes back with its quotes, as written in the message.
    EXPECT_STREQ(name, "\"Front desk\"");
    sip_freeSipHeader(from);
}

TEST(Headers, InsertedAtIndexZeroAndDeletedByType)
{
    MessagePtr m = decode(kMessage);
    ASSERT_TRUE(m);
    // Index 0 counts among the Contacts, not among all headers, so the line is expected right
    // after CSeq and before the Contact for 204.
    ASSERT_TRUE(sip_setHeaderFromStringAtIndex(m.get(), SipHdrTypeContactNormal,
                                               "Contact: <sip:300@10.0.0.1>", 0, nullptr));
    ASSERT_TRUE(sip_setHeaderFromStringAtIndex(m.get(), SipHdrTypeEvent, "Event: refer", 0, nullptr));
    // Lands after Event at the very end, even though Parking-ID is already an unknown header;
    // index 0 does not put it in front of that one.
    ASSERT_TRUE(sip_setHeaderFromStringAtIndex(m.get(), SipHdrTypeUnknown, "X-Line: 2", 0, nullptr));
    Sdf_st_error err{};
    // Refused because the name in the line disagrees with the type; the next line is refused for
    // its embedded break.
    EXPECT_FALSE(sip_setHeaderFromStringAtIndex(m.get(), SipHdrTypeEvent, "Expires: 5", 0, &err));
    EXPECT_FALSE(sip_setHeaderFromStringAtIndex(m.get(), SipHdrTypeUnknown, "X-A: 1\r\nX-B: 2", 0, &err));
    std::string text = write(m.get());
    EXPECT_NE(text.find("CSeq: 2 INVITE\r\nContact: <sip:300@10.0.0.1>\r\nContact: <sip:204"),
              std::string::npos);
    // The blank line at the end of the pattern also shows that neither refused line was appended.
    EXPECT_NE(text.find("Content-Length: 0\r\nEvent: refer\r\nX-Line: 2\r\n\r\n"), std::string::npos);
    // The "any" type has to remove the wildcard along with the normal Contacts.
    ASSERT_TRUE(sip_deleteAllHeaderType(m.get(), SipHdrTypeContactAny, nullptr));
    text = write(m.get());
    EXPECT_EQ(text.find("Contact:"), std::string::npos);
}

// Headers are changed through the handle and the handle is freed before writing, so the changes
// must have reached the message itself.
TEST(Headers, ChangedTagsAndProtocolsAreWrittenBack)
{
    MessagePtr m = decode(kMessage);
    ASSERT_TRUE(m);
    SipHeader* to = nullptr;
    ASSERT_TRUE(sip_getHeader(m.get(), SipHdrTypeTo, &to, nullptr));
    ASSERT_TRUE(sip_setTagInAddrHdr(to, "new1", nullptr));
    sip_freeSipHeader(to);
    SipHeader* via = nullptr;
    ASSERT_TRUE(sip_getHeader(m.get(), SipHdrTypeVia, &via, nullptr));
    ASSERT_TRUE(sip_setSentProtocolInViaHdr(via, "SIP/2.0/TCP", nullptr));
    const char* branch = nullptr;
    ASSERT_TRUE(sip_getBranchFromViaHdr(via, &branch, nullptr));
    // Changing the protocol must leave the other parts of the Via alone.
    EXPECT_STREQ(branch, "z9hG4bK302");
    sip_freeSipHeader(via);
    const std::string text = write(m.get());
    EXPECT_NE(text.find("To: <sip:201@10.0.0.7>;tag=new1\r\n"), std::string::npos);
    EXPECT_NE(text.find("Via: SIP/2.0/TCP 10.0.0.1:5060;branch=z9hG4bK302\r\n"), std::string::npos);
}
