/*
 * Checks the codec through its public functions, by decoding texts, writing them out again and
 * comparing both the fields and the bytes. Sample messages and fixture files feed a round trip, in
 * which fieldsOf reduces each decoded message to plain values that can be compared. The other
 * tests edit those samples or build short messages to cover compact names, Content-Length limits,
 * malformed input, folding and list headers. Several tests find the text to edit by searching a
 * shared sample, so a change to a sample can affect tests far from it.
 */
#include "testing/TestSupport.h"

#include <string_view>
#include <vector>

using namespace test_support;

namespace
{
// Everything the model holds of a message, to compare two decodings.
struct Fields
{
    // The value -1 marks a type that was never filled in. A request leaves code and reason at
    // their defaults and a response does the same with method and uri, so one comparison serves
    // both.
    int type = -1;
    std::string method, uri, reason;
    int code = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> bodies;
    bool operator==(const Fields&) const = default;
};

// Reads the message through the public getters only. Each value is copied into Fields before the
// object it was read from is released, so the result does not depend on the message afterwards.
Fields fieldsOf(SipMessage* m)
{
    Fields f;
    en_SipMessageType type{};
    sip_getMessageType(m, &type, nullptr);
    f.type = type;
    if (type == SipMessageRequest)
    {
        SipReqLine* line = nullptr;
        EXPECT_TRUE(sip_getReqLineFromSipReqMsg(m, &line, nullptr));
        const char* method = nullptr;
        sip_getMethodFromReqLine(line, &method, nullptr);
        f.method = method;
        SipAddrSpec* uri = nullptr;
        sip_getAddrSpecFromReqLine(line, &uri, nullptr);
        char* text = nullptr;
        sip_getAddrSpecAsString(uri, &text, nullptr);
        f.uri = text;
        // The address text is a separate allocation and is released with sdf_memfree, while the
        // objects have their own sip_free functions.
        sdf_memfree(text);
        sip_freeSipAddrSpec(uri);
        sip_freeSipReqLine(line);
    }
    else
    {
        SipStatusLine* line = nullptr;
        EXPECT_TRUE(sip_getStatusLineFromSipRespMsg(m, &line, nullptr));
        Sdf_ty_u16bit code = 0;
        sip_getStatusCodeNumFromStatusLine(line, &code, nullptr);
        f.code = code;
        const char* reason = nullptr;
        sip_getReasonFromStatusLine(line, &reason, nullptr);
        f.reason = reason;
        sip_freeSipStatusLine(line);
    }
    Sdf_ty_u32bit count = 0;
    // With SipHdrTypeAny the index runs over all headers in their order, so a changed order also
    // makes two Fields differ.
    sip_getHeaderCount(m, SipHdrTypeAny, &count, nullptr);
    for (Sdf_ty_u32bit i = 0; i < count; ++i)
    {
        SipHeader* h = nullptr;
        EXPECT_TRUE(sip_getHeaderAtIndex(m, SipHdrTypeAny, &h, i, nullptr));
        const char* name = nullptr;
        const char* value = nullptr;
        sip_getNameFromHeader(h, &name, nullptr);
        sip_getValueFromHeader(h, &value, nullptr);
        // The length is recomputed on writing; it is compared with the body below.
        if (std::string_view(name) != "Content-Length")
            f.headers.emplace_back(name, value);
        sip_freeSipHeader(h);
    }
    sip_getMsgBodyCount(m, &count, nullptr);
    for (Sdf_ty_u32bit i = 0; i < count; ++i)
    {
        SipMsgBody* b = nullptr;
        sip_getMsgBodyAtIndex(m, &b, i, nullptr);
        const char* bytes = nullptr;
        Sdf_ty_u32bit length = 0;
        sip_getBufferFromMsgBody(b, &bytes, &length, nullptr);
        // The length is passed on, because the NOTIFY sample has a zero byte at the end of its
        // body that a plain C string would lose.
        f.bodies.emplace_back(bytes, length);
        sip_freeSipMsgBody(b);
    }
    return f;
}

// Finds the first header with exactly this spelling. The line end in the search keeps the name
// from matching in the middle of a line, which also means the start line is never found.
std::string headerValue(const std::string& text, const std::string& name)
{
    const size_t at = text.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return "<none>";
    // The 4 stands for the CR and LF before the name and the colon and blank after it. For
    // "Content-Length" the value starts 18 characters after the match.
    const size_t start = at + name.size() + 4;
    return text.substr(start, text.find("\r\n", start) - start);
}

// Counts what follows the first empty line, whose two line ends make the 4. The text must contain
// such a line.
size_t bodyLength(const std::string& text)
{
    return text.size() - (text.find("\r\n\r\n") + 4);
}

// The message forms the engine sends and receives.
const std::string kInviteWithSdp = crlf(
    "INVITE sip:203@10.0.0.1 SIP/2.0\n"
    "Via: SIP/2.0/UDP 10.0.0.7:5060;branch=z9hG4bK77ab\n"
    "Max-Forwards: 70\n"
    "From: \"Desk 201\" <sip:201@10.0.0.1>;tag=a73kszlfl\n"
    "To: <sip:203@10.0.0.1>\n"
    "Call-ID: 1j9FpLxk3uxtm8tn@10.0.0.7\n"
    "CSeq: 1 INVITE\n"
    "Contact: <sip:201@10.0.0.7:5060>\n"
    "Allow: INVITE, BYE, CANCEL, ACK, OPTIONS, REGISTER, NOTIFY, MESSAGE, REFER\n"
    "User-Agent: Kovrin Windows Softphone \n"
    "Content-Type: application/sdp\n"
    "Content-Length: 185\n"
    "\n"
    "v=0\n"
    "o=- 3 3 IN IP4 10.0.0.7\n"
    "s=-\n"
    "c=IN IP4 10.0.0.7\n"
    "t=0 0\n"
    "m=audio 20000 RTP/AVP 18 0 101\n"
    "a=rtpmap:18 G729/8000\n"
    "a=rtpmap:0 PCMU/8000\n"
    "a=rtpmap:101 telephone-event/8000\n"
    "a=ptime:20\n");

// Also the well-formed base for the malformed and folded cases. These search it for pieces such as
// "Expires: 3600" and "1826 REGISTER", so such lines must keep their spelling.
const std::string kRegister = crlf(
    "REGISTER sip:10.0.0.1 SIP/2.0\n"
    "Via: SIP/2.0/UDP 10.0.0.7:5060;branch=z9hG4bKreg1\n"
    "From: <sip:201@10.0.0.1>;tag=88sja8x\n"
    "To: <sip:201@10.0.0.1>\n"
    "Call-ID: 843817637684230@998sdasdh09\n"
    "CSeq: 1826 REGISTER\n"
    "Contact: <sip:201@10.0.0.7:5060>\n"
    "Expires: 3600\n"
    "Content-Length: 0\n"
    "\n");

// A NOTIFY whose text body is handed over with its terminating zero byte.
const std::string kNotifyWithText = crlf(
    "NOTIFY sip:201@10.0.0.7:5060 SIP/2.0\n"
    "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bKn1\n"
    "From: <sip:pbx@10.0.0.1>;tag=p1\n"
    "To: <sip:201@10.0.0.1>;tag=88sja8x\n"
    "Call-ID: sub-1@10.0.0.1\n"
    "CSeq: 4 NOTIFY\n"
    "Event: kovrin.event\n"
    "Subscription-State: active;expires=3600\n"
    "Content-Type: text/plain\n"
    "Content-Length: 37\n"
    "\n") + std::string("[event]\nname=kovrin.event.*\nupdate=1", 36) + std::string(1, '\0');

// Also the base of the list header test, which replaces its Contact line by a fixed count of 27
// characters.
const std::string k302WithContact = crlf(
    "SIP/2.0 302 Moved Temporarily\n"
    "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK302\n"
    "From: <sip:100@10.0.0.1>;tag=f302\n"
    "To: <sip:201@10.0.0.7>;tag=t302\n"
    "Call-ID: moved-1@10.0.0.1\n"
    "CSeq: 2 INVITE\n"
    "Contact: <sip:204@10.0.0.1>\n"
    "Content-Length: 0\n"
    "\n");

struct RoundTripCase
{
    // Points to a string literal and is used only as the trace label when a case fails.
    const char* name;
    std::string text;
};

// The Content-Length in each text must match its body. The SDP in the INVITE has ten lines with
// 165 characters, and ten CRLF pairs bring it to 185. The NOTIFY body is 36 characters plus the
// zero byte, which makes 37, and its line ends stay plain LF because it is added outside crlf(). A
// length too large makes decoding fail, and one too small cuts the body.
std::vector<RoundTripCase> roundTripCases()
{
    std::vector<RoundTripCase> cases = {
        {"invite with sdp", kInviteWithSdp},
        {"register", kRegister},
        {"notify with text body", kNotifyWithText},
        {"302 with contact", k302WithContact},
    };
    for (const char* file :
         {"sipp_uac_1_invite.sip", "sipp_uac_2_180.sip", "sipp_uac_3_200.sip", "sipp_uac_4_ack.sip",
          "sipp_uac_5_bye.sip", "sipp_uac_6_200.sip", "sipp_register_1_register.sip",
          "sipp_register_2_200.sip"})
        cases.push_back({file, readFixture(file)});
    return cases;
}
} // namespace

TEST(SipCodec, MessagesDecodeWriteAndDecodeAgainToTheSameFields)
{
    for (const RoundTripCase& c : roundTripCases())
    {
        SCOPED_TRACE(c.name);
        // Stops with a clear cause when a text is empty, instead of failing later in decode.
        ASSERT_FALSE(c.text.empty());
        MessagePtr first = decode(c.text);
        ASSERT_TRUE(first);
        // The second decoding works on the written text, so a field that is lost or altered in
        // writing shows up as a difference between a and the second message.
        const std::string written = write(first.get());
        MessagePtr second = decode(written);
        ASSERT_TRUE(second) << written;
        const Fields a = fieldsOf(first.get());
        EXPECT_EQ(a, fieldsOf(second.get()));
        // The bodies go out byte for byte and Content-Length counts them.
        const size_t bytes = a.bodies.empty() ? 0 : a.bodies[0].size();
        // fieldsOf leaves Content-Length out, so the header is checked here against the body, and
        // the next check compares it with the bytes really written.
        EXPECT_EQ(headerValue(written, "Content-Length"), std::to_string(bytes));
        EXPECT_EQ(bodyLength(written), bytes);
        if (!a.bodies.empty())
        {
            // Compares the tail of the written text with the tail of the original. This holds
            // because each sample ends with its body.
            EXPECT_EQ(written.substr(written.size() - bytes), c.text.substr(c.text.size() - bytes));
        }
        // Nothing else changes but the length line.
        if (c.text.find("Content-Length:   ") == std::string::npos)
        {
            // A length padded with blanks is written plain, so such texts cannot match byte for
            // byte and are left out here. For the rest even the blank at the end of the User-Agent
            // value in the INVITE must survive.
            EXPECT_EQ(written, c.text);
        }
    }
}

TEST(SipCodec, SippsPaddedLengthIsWrittenPlainAndTheRestIsKept)
{
    const std::string invite = readFixture("sipp_uac_1_invite.sip");
    MessagePtr m = decode(invite);
    ASSERT_TRUE(m);
    std::string expected = invite;
    // 21 is the size of "Content-Length:   131" with its three blanks. The new text has 19
    // characters, so the message gets two bytes shorter while the body keeps its 131 bytes.
    expected.replace(expected.find("Content-Length:   131"), 21, "Content-Length: 131");
    EXPECT_EQ(write(m.get()), expected);
}

// Comparing the whole text also shows that the order of the headers is kept and that the length is
// written in the place where "l" stood.
TEST(SipCodec, CompactHeaderNamesComeOutInFull)
{
    const std::string compact = crlf("INVITE sip:bob@biloxi.example.com SIP/2.0\n"
                                     "v: SIP/2.0/UDP 10.0.0.7;branch=z9hG4bKc1\n"
                                     "f: <sip:alice@atlanta.example.com>;tag=88\n"
                                     "t: <sip:bob@biloxi.example.com>\n"
                                     "i: c1@10.0.0.7\n"
                                     "CSeq: 1 INVITE\n"
                                     "m: <sip:alice@10.0.0.7>\n"
                                     "k: replaces\n"
                                     "o: refer\n"
                                     "r: <sip:carol@chicago.example.com>\n"
                                     "b: <sip:alice@atlanta.example.com>\n"
                                     "s: hello\n"
                                     "c: text/plain\n"
                                     "l: 2\n"
                                     "\n"
                                     "hi");
    MessagePtr m = decode(compact);
    ASSERT_TRUE(m);
    const std::string full = crlf("INVITE sip:bob@biloxi.example.com SIP/2.0\n"
                                  "Via: SIP/2.0/UDP 10.0.0.7;branch=z9hG4bKc1\n"
                                  "From: <sip:alice@atlanta.example.com>;tag=88\n"
                                  "To: <sip:bob@biloxi.example.com>\n"
                                  "Call-ID: c1@10.0.0.7\n"
                                  "CSeq: 1 INVITE\n"
                                  "Contact: <sip:alice@10.0.0.7>\n"
                                  "Supported: replaces\n"
                                  "Event: refer\n"
                                  "Refer-To: <sip:carol@chicago.example.com>\n"
                                  "Referred-By: <sip:alice@atlanta.example.com>\n"
                                  "Subject: hello\n"
                                  "Content-Type: text/plain\n"
                                  "Content-Length: 2\n"
                                  "\n"
                                  "hi");
    EXPECT_EQ(write(m.get()), full);
}

TEST(SipCodec, ContentLengthIsCheckedAgainstTheDatagram)
{
    // Has neither a Content-Length nor the empty line that ends the head. Each case adds both as
    // it needs them.
    const std::string head = crlf("MESSAGE sip:201@10.0.0.7 SIP/2.0\n"
                                  "Via: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bKm\n"
                                  "From: <sip:100@10.0.0.1>;tag=1\n"
                                  "To: <sip:201@10.0.0.7>\n"
                                  "Call-ID: m1\n"
                                  "CSeq: 1 MESSAGE\n"
                                  "Content-Type: text/plain\n");
    struct Case
    {
        const char* length; // null: no Content-Length header
        bool decodes;
        std::string body;
    };
    const Case cases[] = {
        {"5", true, "hello"},
        {"3", true, "hel"},        // RFC 3261 18.3: the rest of the datagram is ignored
        {"6", false, ""},          // more than arrived
        {"99999999999", false, ""}, // beyond any datagram
        {"-1", false, ""},
        {"5x", false, ""},
        {nullptr, true, "hello"},  // UDP without the header: the rest of the datagram
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length ? c.length : "none");
        // The body sent is always the five bytes of "hello"; only the length announced for it
        // changes.
        const std::string text =
            head + (c.length ? std::string("Content-Length: ") + c.length + "\r\n" : "") + "\r\nhello";
        SipMessage* m = nullptr;
        const char* next = nullptr;
        Sdf_st_error err{};
        const bool decoded =
            sip_decodeMessage(text.data(), static_cast<Sdf_ty_u32bit>(text.size()), &m, &next, &err);
        ASSERT_EQ(decoded, c.decodes);
        if (!decoded)
        {
            // A wrong length is reported as a parser error, whether it is no number at all or just
            // larger than what arrived.
            EXPECT_EQ(err.errCode, Sdf_en_parserError);
            continue;
        }
        // Takes over the message before the next ASSERT, which may leave the test early.
        MessagePtr owned(m);
        ASSERT_EQ(fieldsOf(m).bodies, std::vector<std::string>{c.body});
        // The next message starts right after the bytes used. With a length of 3, next points two
        // bytes before the end, at "lo". With 5 or no header it points to the end.
        EXPECT_EQ(next, text.data() + text.size() - (5 - c.body.size()));
        // For the case without the header this shows that writing adds one, here with the value 5.
        EXPECT_EQ(headerValue(write(m), "Content-Length"), std::to_string(c.body.size()));
    }
}

// Each case differs from the valid kRegister in one point, apart from the two that hold no message
// at all, so a refusal can be traced to that point.
TEST(SipCodec, MalformedMessagesAreRefused)
{
    const std::string good = kRegister;
    // Removes from the match up to and including the CRLF that ends the line, so no empty line is
    // left behind that would end the head too soon.
    auto without = [&](const std::string& line) {
        std::string t = good;
        const size_t at = t.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        return t.erase(at, t.find("\r\n", at) + 2 - at);
    };
    // Changes the first match only. If the text is not found, replace throws std::out_of_range, so
    // a changed sample cannot quietly turn a case into a valid message.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    // Numbers sit just past their limits: 4294967296 is one more than 32 bits hold, 70000 is over
    // the highest port 65535, and 700 follows 699. "SIP/2.0\r\n" matches the start line and not
    // the Via, where a slash follows. The text with the zero byte needs its length of 14 given,
    // and the blank after \0 keeps the next 0 from being read as part of the escape.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"only line ends", "\r\n\r\n"},
        {"no Via", without("Via:")},
        {"no From", without("From:")},
        {"no To", without("To:")},
        {"no Call-ID", without("Call-ID:")},
        {"no CSeq", without("CSeq:")},
        {"two Call-IDs", replaced("Call-ID:", "Call-ID: x\r\nCall-ID:")},
        {"CSeq method differs", replaced("1826 REGISTER", "1826 INVITE")},
        {"CSeq number not a number", replaced("1826 REGISTER", "18x6 REGISTER")},
        {"CSeq number beyond 32 bits", replaced("1826 REGISTER", "4294967296 REGISTER")},
        {"bad version", replaced("SIP/2.0\r\n", "SIP/3.0\r\n")},
        {"no request URI", replaced("REGISTER sip:10.0.0.1 SIP/2.0", "REGISTER SIP/2.0")},
        {"bad From", replaced("From: <sip:201@10.0.0.1>;tag=88sja8x", "From: <sip:201@10.0.0.1")},
        {"bad Via", replaced("Via: SIP/2.0/UDP 10.0.0.7:5060", "Via: SIP/2.0")},
        {"Via port too big", replaced("10.0.0.7:5060;branch", "10.0.0.7:70000;branch")},
        {"header without colon", replaced("Expires: 3600", "Expires 3600")},
        {"zero byte in the head", replaced("Expires: 3600", std::string("Expires: 36\0 0", 14))},
        {"bare CR in the head", replaced("Expires: 3600", "Expires: 36\r00")},
        {"bad status code", replaced("REGISTER sip:10.0.0.1 SIP/2.0", "SIP/2.0 99 Odd")},
        {"status code beyond 699", replaced("REGISTER sip:10.0.0.1 SIP/2.0", "SIP/2.0 700 Odd")},
    };
    for (const auto& [name, text] : cases)
    {
        SCOPED_TRACE(name);
        SipMessage* m = nullptr;
        Sdf_st_error err{};
        EXPECT_FALSE(sip_decodeMessage(text.data(), static_cast<Sdf_ty_u32bit>(text.size()), &m,
                                       nullptr, &err));
        // The pointer must still be null, since sip_decodeMessage stores a message only on
        // success.
        EXPECT_EQ(m, nullptr);
        EXPECT_EQ(err.errCode, Sdf_en_parserError);
    }
}

TEST(SipCodec, FoldedLinesAndLeadingLineEndsAreAccepted)
{
    // The two line ends in front are skipped before the start line is looked for. Otherwise the
    // first empty line would end the head with no lines in it.
    std::string text = "\r\n\r\n" + kRegister;
    // Replaces the 13 characters of "Expires: 3600" by a folded form. Folding joins the two lines
    // with one blank, which gives back the same header.
    text.replace(text.find("Expires: 3600"), 13, "Expires:\r\n 3600");
    MessagePtr m = decode(text);
    ASSERT_TRUE(m);
    SipHeader* expires = nullptr;
    ASSERT_TRUE(sip_getHeader(m.get(), SipHdrTypeExpiresAny, &expires, nullptr));
    Sdf_ty_u32bit seconds = 0;
    // Reading the number shows that the folded value was parsed and not merely stored as text.
    EXPECT_TRUE(sip_getSecondsFromHeader(expires, &seconds, nullptr));
    EXPECT_EQ(seconds, 3600u);
    sip_freeSipHeader(expires);
}

TEST(SipCodec, ListHeadersBecomeOneHeaderPerValue)
{
    std::string text = k302WithContact;
    // The comma inside the quoted name must not split the value, while the one between the two
    // addresses must. That is why two headers are expected and not three.
    text.replace(text.find("Contact: <sip:204@10.0.0.1>"), 27,
                 "Contact: \"Desk, 204\" <sip:204@10.0.0.1>, <sip:205@10.0.0.1;lr>");
    MessagePtr m = decode(text);
    ASSERT_TRUE(m);
    Sdf_ty_u32bit count = 0;
    sip_getHeaderCount(m.get(), SipHdrTypeContactAny, &count, nullptr);
    EXPECT_EQ(count, 2u);
    // Both values are written as lines of their own, next to each other and in the order received,
    // and ";lr" stays inside its angle brackets.
    EXPECT_NE(write(m.get()).find("Contact: \"Desk, 204\" <sip:204@10.0.0.1>\r\n"
                                  "Contact: <sip:205@10.0.0.1;lr>\r\n"),
              std::string::npos);
}
