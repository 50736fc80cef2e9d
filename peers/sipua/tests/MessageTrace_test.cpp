// The trace checks themselves: a good call passes, each fault is named.

#include "MessageTrace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
std::string request(const std::string& method, const std::string& branch, int cseq,
                    const std::string& toTag = "", const std::string& fromTag = "a1",
                    const std::string& body = "", const std::string& extra = "")
{
    std::string text = method + " sip:b@127.0.0.1 SIP/2.0\r\n"
                       "Via: SIP/2.0/UDP 127.0.0.1:5060;branch=" + branch + "\r\n" + extra +
                       "From: <sip:a@127.0.0.1>;tag=" + fromTag + "\r\n"
                       "To: <sip:b@127.0.0.1>" + (toTag.empty() ? "" : ";tag=" + toTag) + "\r\n"
                       "Call-ID: c1\r\n"
                       "CSeq: " + std::to_string(cseq) + " " + method + "\r\n";
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return text;
}

std::vector<message_trace::Datagram> sent(const std::vector<std::string>& texts)
{
    std::vector<message_trace::Datagram> out;
    for (const std::string& t : texts)
        out.push_back({"sent", t});
    return out;
}
} // namespace

TEST(MessageTrace, AGoodCallPasses)
{
    const auto faults = message_trace::check(sent({
        request("INVITE", "z9hG4bK1", 1, "", "a1", "v=0\r\n"),
        request("INVITE", "z9hG4bK1", 1, "", "a1", "v=0\r\n"), // retransmitted
        request("CANCEL", "z9hG4bK1", 1),
        request("ACK", "z9hG4bK1", 1, "b1"),
        request("ACK", "z9hG4bK2", 1, "b1"),
        request("BYE", "z9hG4bK3", 2, "b1"),
    }));
    EXPECT_TRUE(faults.empty()) << faults.front();
}

TEST(MessageTrace, EachFaultIsNamed)
{
    struct Case
    {
        const char* fault;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"Content-Length 0 for a body of 5", {request("INVITE", "z9hG4bK1", 1) + "v=0\r\n"}},
        {"not exactly one Via",
         {request("INVITE", "z9hG4bK1", 1, "", "a1", "", "Via: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bKx\r\n")}},
        {"branch without the magic cookie", {request("INVITE", "1234", 1)}},
        {"branch of an earlier transaction",
         {request("INVITE", "z9hG4bK1", 1), request("BYE", "z9hG4bK1", 2, "b1")}},
        {"CSeq 2 not above 2",
         {request("INVITE", "z9hG4bK1", 2), request("BYE", "z9hG4bK2", 2, "b1")}},
        {"this side's tag changed",
         {request("INVITE", "z9hG4bK1", 1), request("BYE", "z9hG4bK2", 2, "b1", "a2")}},
        {"the peer's tag changed",
         {request("INVITE", "z9hG4bK1", 1), request("ACK", "z9hG4bK1", 1, "b1"),
          request("BYE", "z9hG4bK2", 2, "b2")}},
    };
    for (const Case& c : cases)
    {
        const auto faults = message_trace::check(sent(c.messages));
        ASSERT_FALSE(faults.empty()) << c.fault;
        EXPECT_NE(faults.front().find(c.fault), std::string::npos) << faults.front();
    }
}
