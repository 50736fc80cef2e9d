/*
 * Tests the header coding and the client against a transport in memory. Replies are queued as
 * fragments before the call, and the bytes the client wrote are compared afterwards. Because a new
 * client numbers its calls from 1, each queued reply must name in advance the xid of the call it
 * answers.
 */
#include "XRPC_TCP_Client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Memory_Transport.h"
#include "XDR.h"
#include "XRPC_Errors.h"
#include "xrpc_header.h"

namespace
{

const ESL_UINT32 id = 0x00030004u, hash = 0x39cff7c7u;

// Makes one call and turns its outcome into text, so that success (an empty string) and the reply
// errors can be compared in one loop.
std::string error_of(XRPC_TCP_Client& client, ESL_INT32* result)
{
    try
    {
        client.call(id, hash, result, XDR_Proc<ESL_INT32, XDR_int>, nullptr, XDR_void, 0);
    }
    catch (const XRPC_Error& e)
    {
        return e.what();
    }
    return "";
}

} // namespace

TEST(XrpcHeader, CallAndReplyBytesAreTheDocumentedOnes)
{
    Memory_Transport t;
    {
        XRPC_TCP_Stream s(&t);
        xrpc_header h{};
        h.xid = 5;
        h.type = XRPC_CALL;
        h.id = id;
        h.hash = hash;
        XDR_xrpc_header(&s, &h);
        s.end_of_output();
    }
    // 0x80000010 is the last-fragment bit plus 16, the length of the four units xid, type, id and
    // hash.
    EXPECT_EQ(t.written(), be_units({0x80000010u, 5, 2, id, hash}));
}

TEST(XrpcHeader, UnknownTypeIsAUnionError)
{
    Memory_Transport t;
    // Type 3 is neither a call (2) nor a reply (1), so decoding stops at the second unit.
    t.add_fragment(be_units({1, 3}), true);
    XRPC_TCP_Stream s(&t);
    s.set_op(XDR_Stream::DECODE);
    xrpc_header h{};
    EXPECT_THROW(XDR_xrpc_header(&s, &h), XRPC_XDR_Error);
    EXPECT_STREQ(__E2S_reply_status(GARBAGE_ARG), "GARBAGE_ARG");
    EXPECT_STREQ(__E2S_reply_status(static_cast<reply_status>(9)), "<Unknown:reply_status>");
}

TEST(XrpcClient, CallSendsOneRecordAndDecodesTheReply)
{
    Memory_Transport t;
    // The units are xid 1, type reply, status success and the result 7.
    t.add_fragment(be_units({1, 1, 0, 7}), true);
    XRPC_TCP_Client client(&t);
    ESL_INT32 result = 0;
    client.call(id, hash, &result, XDR_Proc<ESL_INT32, XDR_int>, nullptr, XDR_void, 0);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(t.written(), be_units({0x80000010u, 1, 2, id, hash}));
}

TEST(XrpcClient, RepliesWithOtherXidsAreSkipped)
{
    Memory_Transport t;
    // Its units 99 and 98 remain unread after the header. The client has to skip them before it
    // can find the header of the next record.
    t.add_fragment(be_units({0, 1, 0, 99, 98}), true); // stale, and longer than read
    t.add_fragment(be_units({1, 1, 0}), false);
    t.add_fragment(be_units({8}), true);
    XRPC_TCP_Client client(&t);
    ESL_INT32 result = 0;
    client.call(id, hash, &result, XDR_Proc<ESL_INT32, XDR_int>, nullptr, XDR_void, 0);
    EXPECT_EQ(result, 8);
}

TEST(XrpcClient, ReplyStatusesBecomeErrorsAndTheNextCallWorks)
{
    const struct
    {
        ESL_UINT32 status;
        const char* text;
    } cases[] = {
        {1, "XRPC reply error: Invalid module"},    {2, "XRPC reply error: Invalid interface"},
        {3, "XRPC reply error: Invalid member"},    {4, "XRPC reply error: Invalid hash"},
        {5, "XRPC reply error: Garbage argument"},  {9, "XRPC reply error: Invalid status in response"},
    };
    Memory_Transport t;
    ESL_UINT32 xid = 0;
    // The replies take xids 1 to 6 in the order of the table, and the successful one below takes
    // 7. An error that left the stream inside its record would spoil the calls after it.
    for (const auto& c : cases)
        t.add_fragment(be_units({++xid, 1, c.status}), true);
    t.add_fragment(be_units({++xid, 1, 0, 3}), true);
    XRPC_TCP_Client client(&t);
    ESL_INT32 result = 0;
    for (const auto& c : cases)
        EXPECT_EQ(error_of(client, &result), c.text);
    EXPECT_EQ(error_of(client, &result), "");
    EXPECT_EQ(result, 3);
}

TEST(XrpcClient, RecordThatIsNoReplyIsAProtocolError)
{
    Memory_Transport t;
    // The xid matches, so the record passes the search for the reply and fails only at the check
    // of its type.
    t.add_fragment(be_units({1, 2, id, hash}), true);
    XRPC_TCP_Client client(&t);
    ESL_INT32 result = 0;
    EXPECT_EQ(error_of(client, &result), "invalid XRPC packet type");
}

TEST(XrpcClient, OneWayCallReadsNothing)
{
    Memory_Transport t; // no input at all: a read would fail
    XRPC_TCP_Client client(&t);
    ESL_UINT32 value = 4;
    client.call(0x00030102u, hash, nullptr, XDR_void, &value, XDR_Proc<ESL_UINT32, XDR_u_int>, XRPC_ONE_WAY);
    EXPECT_EQ(t.reads, 0);
    // 0x14 is 20 bytes: the 16 of the header and one unit of argument.
    EXPECT_EQ(t.written(), be_units({0x80000014u, 1, 2, 0x00030102u, hash, 4}));
}

TEST(XrpcClient, LargeCallLeavesInSeveralFragments)
{
    Memory_Transport t;
    t.add_fragment(be_units({1, 1, 0}), true);
    XRPC_TCP_Client client(&t);
    std::string text(5000, 'a');
    char* p = text.data();
    client.call(id, hash, nullptr, XDR_void, &p, XDR_Proc<char*, XDR_wrapstring>, 0);
    const auto bytes = t.written();
    EXPECT_EQ(bytes[0], 0x00); // first fragment not last
    // The header's 16 bytes, the string's length word, its 5000 characters (a multiple of 4, so no
    // padding) and two fragment headers of 4 bytes each.
    EXPECT_EQ(bytes.size(), 16u + 4 + 5000 + 8);
}

TEST(XrpcClient, TransportFailureIsACommunicationError)
{
    Memory_Transport t;
    XRPC_TCP_Client client(&t);
    ESL_INT32 result = 0;
    // The request is written; the failure comes from the read for the reply, as no input is
    // queued.
    EXPECT_THROW(client.call(id, hash, &result, XDR_Proc<ESL_INT32, XDR_int>, nullptr, XDR_void, 0),
                 XRPC_Communication_Error);
}

namespace
{

// Arguments of which the first 40,000 bytes encode and the rest fails, as a
// string above its maximum does.
int XDR_failing_after_40k(XDR_Stream* s, void*)
{
    // More than the stream's output buffer takes, so the first fragments are written before the
    // error is thrown.
    static const std::vector<unsigned char> filler(40000, 'x');
    s->put_bytes(filler.data(), static_cast<ESL_UINT32>(filler.size()));
    throw_invalid_size("XDR_failing_after_40k", 70000);
}

int XDR_failing_at_once(XDR_Stream* s, void*)
{
    // One unit stays in the output buffer, where nothing has been written to the transport yet.
    ESL_UINT32 unit = 1;
    XDR_u_int(s, &unit);
    throw_invalid_size("XDR_failing_at_once", 70000);
}

} // namespace

TEST(XrpcClient, ArgumentFailingAfterPartOfTheRecordWentBreaksTheConnectionNotTheNextCall)
{
    Memory_Transport t;
    t.add_fragment(be_units({2, 1, 0, 7}), true);
    XRPC_TCP_Client client(&t);
    EXPECT_THROW(client.call(id, hash, nullptr, XDR_void, nullptr, XDR_failing_after_40k, 0),
                 XRPC_Communication_Error);
    const auto sent = t.written();
    ASSERT_GE(sent.size(), 32768u) << "part of the record has gone";
    // The fragments that went are full ones, so their headers lie RM_FRAGMENT_SIZE apart. Bit 0x80
    // of a header's first byte would mark the last fragment.
    for (size_t at = 0; at < sent.size(); at += RM_FRAGMENT_SIZE)
        EXPECT_EQ(sent[at] & 0x80, 0) << "no fragment ends the broken record, at " << at;

    // Nothing more travels inside the broken record: the next call fails at
    // once instead of waiting for a reply the peer can never send.
    ESL_INT32 result = 0;
    EXPECT_THROW(client.call(id, hash, &result, XDR_Proc<ESL_INT32, XDR_int>, nullptr, XDR_void, 0),
                 XRPC_Communication_Error);
    EXPECT_EQ(t.written(), sent);
}

TEST(XrpcClient, ArgumentFailingBeforeAnythingWentLeavesTheConnectionUsable)
{
    Memory_Transport t;
    // The reply carries xid 2 because the failed call has already used up xid 1.
    t.add_fragment(be_units({2, 1, 0, 7}), true);
    XRPC_TCP_Client client(&t);
    EXPECT_THROW(client.call(id, hash, nullptr, XDR_void, nullptr, XDR_failing_at_once, 0), XRPC_XDR_Error);
    EXPECT_TRUE(t.written().empty());
    ESL_INT32 result = 0;
    client.call(id, hash, &result, XDR_Proc<ESL_INT32, XDR_int>, nullptr, XDR_void, 0);
    EXPECT_EQ(result, 7);
    // Only the second call's record appears: the header and unit encoded by the failed one were
    // discarded when encoding started again.
    EXPECT_EQ(t.written(), be_units({0x80000010u, 2, 2, id, hash}));
}
