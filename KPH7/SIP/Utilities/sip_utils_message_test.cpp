/*
 * Runs the message utilities on calls that have received real SIP text. MessageRequest and
 * Redirect compose a request or a response, DecodedMessage decodes it, and the test passes the
 * matching transaction of the call to the function under test: UAS for a request, UAC for a
 * response. Allocated results go through Take, which turns them into comparable strings and frees
 * them. Escaping and unescaping need no call and are checked from tables. The received object has
 * to outlive what a test reads from it, since some results point into its message.
 */
#include <gtest/gtest.h>

#include <string>

#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"
#include "toolkit/src/DecodedMessage.h"

namespace
{

const char kSdp[] = "v=0\r\no=KIPA-2001- 7 9 IN IP4 10.0.0.9\r\ns=-\r\nc=IN IP4 10.0.0.9\r\nt=0 0\r\n"
                    "m=audio 4000 RTP/AVP 0\r\n";

// A call that received the message (a request into its UAS transaction, a
// response into its UAC one).
struct ReceivedMessageCall : DecodedMessage
{
    explicit ReceivedMessageCall(const std::string& text) : DecodedMessage(text)
    {
        // An ASSERT cannot be used in a constructor, so a decoding failure is recorded with the
        // error code and the text, and the test goes on.
        EXPECT_EQ(result, Sdf_en_success) << err.errCode << "\n" << text;
    }
    Sdf_st_transaction* uas() { return sdf_ivk_uaGetUasTransaction(call); }
    Sdf_st_transaction* uac() { return sdf_ivk_uaGetUacTransaction(call); }
};

// headers holds whole lines, each with its own line end. A body brings its Content-Type along, and
// Content-Length is computed from its size. from must come without a tag, because one is appended.
std::string MessageRequest(const std::string& headers, const std::string& body = "",
                    const std::string& from = "<sip:100@10.0.0.1>")
{
    std::string text = "INVITE sip:7001@10.0.0.2 SIP/2.0\r\n"
                       "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bKm1\r\n"
                       "From: " + from + ";tag=f1\r\n"
                       "To: <sip:7001@10.0.0.2>\r\n"
                       "Call-ID: util-1\r\nCSeq: 1 INVITE\r\n" + headers;
    if (!body.empty())
        text += "Content-Type: application/sdp\r\n";
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A 302 response, which lands in the UAC transaction; contact is inserted unchanged, so it can
// also be "*" or a tel address.
std::string Redirect(const std::string& contact)
{
    return "SIP/2.0 302 Moved Temporarily\r\n"
           "Via: SIP/2.0/UDP 10.0.0.2:5060;branch=z9hG4bKm2\r\n"
           "From: <sip:7001@10.0.0.2>;tag=f2\r\nTo: <sip:2001@10.0.0.7>;tag=t2\r\n"
           "Call-ID: util-2\r\nCSeq: 1 INVITE\r\nContact: " + contact + "\r\nContent-Length: 0\r\n\r\n";
}

std::string Take(char* text)
{
    std::string out = text ? text : "<none>";
    sdf_memfree(text);
    return out;
}

// Covers text that passes unchanged, the punctuation set, control characters, a non-ASCII text
// that is refused as a whole, and empty text, which stays an empty string.
TEST(SipMessageUtilities, EscapeTable)
{
    const struct
    {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"a b", "a%20b"},
        {"100#1", "100%231"},
        {"plain!$&'()*+,/:;=?@_~", "plain!$&'()*+,/:;=?@_~"},
        {"\"<>[\\]^`{|}%", "%22%3C%3E%5B%5C%5D%5E%60%7B%7C%7D%25"},
        {"\x7f\t", "%7F%09"},
        {"caf\xc3\xa9", "<none>"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Take(EscapeUrlText(c.text)), c.escaped) << c.text;
    // No length limit: a text beyond 16-bit lengths escapes whole.
    const std::string spaces(40000, ' ');
    // 40000 spaces at three characters each make 120000.
    EXPECT_EQ(Take(EscapeUrlText(spaces.c_str())).size(), 120000u);
}

// Incomplete and invalid sequences must come back unchanged; in "%%41" the first '%' is literal
// and the second starts a valid sequence.
TEST(SipMessageUtilities, UnescapeTable)
{
    const struct
    {
        const char* text;
        const char* plain;
    } cases[] = {
        {"%41", "A"}, {"%4", "%4"}, {"a%4", "a%4"}, {"%zz", "%zz"}, {"%41%62c", "Abc"}, {"%%41", "%A"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(UnescapeUrlText(c.text).c_str(), c.plain) << c.text;
}

// The host-only case keeps its leading '@'. A tel address fails the address type check and "*" the
// Contact form check, so both give no target. The 1000-character user must arrive uncut.
TEST(SipMessageUtilities, RedirectTargets)
{
    const std::string long_user(1000, 'u');
    const struct
    {
        std::string contact;
        std::string target;
    } cases[] = {
        {"<sip:2001@10.0.0.9:5070>", "2001@10.0.0.9:5070"},
        {"<sip:2001@10.0.0.9>", "2001@10.0.0.9"},
        {"<sip:2001:secret@10.0.0.9>", "2001:secret@10.0.0.9"},
        {"<sip:10.0.0.9:5070>", "@10.0.0.9:5070"},
        {"<tel:+4930123>", "<none>"},
        {"*", "<none>"},
        {"<sip:" + long_user + "@10.0.0.9>", long_user + "@10.0.0.9"},
    };
    for (const auto& c : cases)
    {
        ReceivedMessageCall received(Redirect(c.contact));
        EXPECT_EQ(Take(GetCallRedirectUrl(received.uac())), c.target) << c.contact;
    }
}

// Both headers occur in either order, and the identifier is found just when it comes first. The
// returned text is not freed because it belongs to the message.
TEST(SipMessageUtilities, ParkingIdOnlyFromTheFirstExtensionHeader)
{
    ReceivedMessageCall first(MessageRequest("Parking-ID: 71\r\nX-Other: 1\r\n"));
    ASSERT_NE(GetParkingIdFromTransaction(first.uas()), nullptr);
    EXPECT_STREQ(GetParkingIdFromTransaction(first.uas()), "71");
    ReceivedMessageCall later(MessageRequest("X-Other: 1\r\nParking-ID: 71\r\n"));
    EXPECT_EQ(GetParkingIdFromTransaction(later.uas()), nullptr);
    ReceivedMessageCall none(MessageRequest(""));
    EXPECT_EQ(GetParkingIdFromTransaction(none.uas()), nullptr);
}

// Port 5062 must be carried over from the From address, and a missing display name must appear as
// an empty quoted one.
TEST(SipMessageUtilities, ReferredByFromTheCallsFrom)
{
    ReceivedMessageCall named(MessageRequest("", "", "\"Bob\" <sip:100@10.0.0.1:5062>"));
    EXPECT_EQ(Take(ConstructReferredBy(named.call)), "Referred-By: \"Bob\" <sip:100@10.0.0.1:5062>");
    ReceivedMessageCall unnamed(MessageRequest("", "", "<sip:100@10.0.0.1:5062>"));
    EXPECT_EQ(Take(ConstructReferredBy(unnamed.call)), "Referred-By: \"\" <sip:100@10.0.0.1:5062>");
    EXPECT_EQ(Take(ConstructReferredBy(nullptr)), "<none>");
}

TEST(SipMessageUtilities, BodiesOriginAndHoldAddress)
{
    ReceivedMessageCall received(MessageRequest("", kSdp));
    SipMsgBody* body = nullptr;
    EXPECT_TRUE(GetMessageBodyFromTransaction(received.uas(), SipSdpBody, &body));
    EXPECT_NE(body, nullptr);
    // body still points to the SDP part from the search above, so the null check that follows
    // proves that a failed search clears it.
    EXPECT_FALSE(GetMessageBodyFromTransaction(received.uas(), SipUnknownBody, &body));
    EXPECT_EQ(body, nullptr);
    // The transaction of a received request has no SDP in its own body list, although its message
    // does.
    EXPECT_FALSE(GetFormedMessageBodyFromTransaction(received.uas(), SipSdpBody, &body));

    SdpOrigin* origin = GetSdpOriginFromTransaction(2, received.call);
    ASSERT_NE(origin, nullptr);
    const Sdf_ty_s8bit* user = nullptr;
    EXPECT_TRUE(sdp_getUserFromOrigin(origin, &user, nullptr));
    EXPECT_STREQ(user, "KIPA-2001-");
    sip_freeSdpOrigin(origin);
    // The call received a request, so its UAC side has no SDP origin to offer.
    EXPECT_EQ(GetSdpOriginFromTransaction(1, received.call), nullptr);
    EXPECT_EQ(GetSdpOriginFromTransaction(2, nullptr), nullptr);

    // Fetches the body and its SDP anew on each call, so it shows what the message now carries and
    // not a handle kept from before the change.
    auto connection = [&] {
        SipMsgBody* first = nullptr;
        GetMessageBodyFromTransaction(received.uas(), SipSdpBody, &first);
        SdpMessage* sdp = nullptr;
        SdpConnection* c = nullptr;
        const Sdf_ty_s8bit* address = nullptr;
        std::string out;
        if (first && sip_getSdpFromMsgBody(first, &sdp, nullptr) && sdp_getConnection(sdp, &c, nullptr) &&
            sdp_getAddrFromConnection(c, &address, nullptr))
            out = address;
        sip_freeSdpConnection(c);
        sip_freeSdpMessage(sdp);
        return out;
    };
    EXPECT_TRUE(SendOnHold(received.uas()));
    EXPECT_EQ(connection(), "0.0.0.0");
    EXPECT_TRUE(SendOffHold(received.uas(), 0x0A000002u));
    EXPECT_EQ(connection(), "10.0.0.2");

    ReceivedMessageCall bodiless(MessageRequest(""));
    EXPECT_FALSE(SendOnHold(bodiless.uas()));
}

TEST(SipMessageUtilities, HeadersCopiedToThePersistentList)
{
    ReceivedMessageCall received(MessageRequest("Expires: 60\r\nContact: <sip:100@10.0.0.1>\r\n"));
    Sdf_ty_slist* persistent = sdf_ivk_uaGetPersistentHeaderList(received.call);
    const Sdf_ty_u32bit before = persistent->size;
    // Contact is one of the ignored kinds: success is reported, yet the size must not change.
    EXPECT_TRUE(CopyHeaderToPersistentList(received.call, received.uas(), SipHdrTypeContactAny));
    EXPECT_EQ(persistent->size, before);
    EXPECT_TRUE(CopyHeaderToPersistentList(received.call, received.uas(), SipHdrTypeExpiresAny));
    // An ASSERT, because the lines below read the entry at index before, which exists only if one
    // was appended.
    ASSERT_EQ(persistent->size, before + 1);
    Sdf_ty_pvoid element = nullptr;
    ASSERT_TRUE(sdf_listGetAt(persistent, before, &element, nullptr));
    auto* list = static_cast<Sdf_st_headerList*>(element);
    EXPECT_EQ(list->dType, SipHdrTypeExpires);
    EXPECT_STREQ(list->pCorrelation, "kovrin_cust_corr");
    EXPECT_EQ(list->slHeaders.size, 1u);
    // A header the message does not carry.
    EXPECT_FALSE(CopyHeaderToPersistentList(received.call, received.uas(), SipHdrTypeSubject));
    // The header list prepared for the failed copy must not have reached the call.
    EXPECT_EQ(persistent->size, before + 1);
}

TEST(SipMessageUtilities, EscapeSet)
{
    // Compares all 128 ASCII values, zero included, so a character added to or dropped from the
    // switch is noticed.
    for (int c = 0; c < 0x80; ++c)
    {
        const bool expected = c <= 0x20 || c == 0x7F || std::string("\"#%<>[\\]^`{|}").find(static_cast<char>(c)) != std::string::npos;
        EXPECT_EQ(IsUrlEscapeChar(static_cast<unsigned char>(c)), expected) << c;
    }
}

} // namespace
