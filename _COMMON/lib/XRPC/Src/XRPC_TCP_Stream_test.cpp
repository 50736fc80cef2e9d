/*
 * Checks the record marking from both sides: the fragments and writes the stream produces, and its
 * decoding of input cut at awkward places. Most cases use a transport in memory whose read size
 * can be limited, so that headers and units are split between reads. Two more exchange records
 * with libtirpc over a loopback connection. The last ones cover data sent from the caller's own
 * memory and the clearing of the output buffer.
 */
#include "XRPC_TCP_Stream.h"

#include <gtest/gtest.h>
#include <rpc/types.h>
#include <rpc/xdr.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Loopback_Pair.h"
#include "Memory_Transport.h"
#include "XDR.h"
#include "XRPC_TCP_Socket_Adapter.h"

namespace
{

typedef std::vector<unsigned char> Bytes;

ESL_UINT32 header_at(const Bytes& b, size_t at)
{
    return (ESL_UINT32)b[at] << 24 | (ESL_UINT32)b[at + 1] << 16 | (ESL_UINT32)b[at + 2] << 8 | b[at + 3];
}

// The fragment headers of a written byte stream.
std::vector<ESL_UINT32> fragments_of(const Bytes& b)
{
    // Walks from header to header, so it relies on the stream being whole: a wrong length would
    // put the next header in the wrong place.
    std::vector<ESL_UINT32> headers;
    for (size_t at = 0; at < b.size();)
    {
        const ESL_UINT32 h = header_at(b, at);
        headers.push_back(h);
        // The mask removes the last-fragment bit and leaves the length.
        at += 4 + (h & 0x7FFFFFFFu);
    }
    return headers;
}

// Returns the wire bytes of a single record filled with one value.
Bytes write_record(ESL_UINT32 data_bytes)
{
    Memory_Transport t;
    {
        XRPC_TCP_Stream s(&t);
        Bytes data(data_bytes, 0x5A);
        s.put_bytes(data.data(), data_bytes);
        s.end_of_output();
    }
    return t.written();
}

} // namespace

TEST(RecordMarking, SplitsRecordsAt4092DataBytes)
{
    const struct
    {
        ESL_UINT32 size;
        std::vector<ESL_UINT32> headers;
    } cases[] = {
        {4, {0x80000004u}},
        {4092, {0x80000FFCu}},
        {4093, {0x00000FFCu, 0x80000001u}},
        {3 * 4092 + 8, {0x00000FFCu, 0x00000FFCu, 0x00000FFCu, 0x80000008u}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fragments_of(write_record(c.size)), c.headers) << c.size;
}

TEST(RecordMarking, ManyFragmentsStillOneWriteForSmallRecords)
{
    Memory_Transport t;
    XRPC_TCP_Stream s(&t);
    Bytes data(10000, 1);
    s.put_bytes(data.data(), 10000);
    s.end_of_output();
    EXPECT_EQ(t.writes.size(), 1u);
    // The data splits into 4092, 4092 and 1816 bytes, hence three headers of 4 bytes.
    EXPECT_EQ(t.written().size(), 10000u + 3 * 4);
}

TEST(RecordMarking, OneByteFragmentsDecodeLikeOne)
{
    const Bytes units = be_units({0x01020304u, 0xA0B0C0D0u});
    Memory_Transport t;
    for (size_t i = 0; i < units.size(); ++i)
        t.add_fragment({units[i]}, i + 1 == units.size());
    // With one byte per read the fragment headers arrive in pieces too, and every unit is put
    // together from four fragments.
    t.read_limit = 1;
    XRPC_TCP_Stream s(&t);
    s.set_op(XDR_Stream::DECODE);
    EXPECT_EQ(s.get_long(), 0x01020304u);
    EXPECT_EQ(s.get_long(), 0xA0B0C0D0u);
}

TEST(RecordMarking, EmptyNonLastFragmentIsSkipped)
{
    Memory_Transport t;
    t.add_fragment({}, false);
    t.add_fragment(be_units({7}), true);
    XRPC_TCP_Stream s(&t);
    s.set_op(XDR_Stream::DECODE);
    EXPECT_EQ(s.get_long(), 7u);
}

TEST(RecordMarking, EmptyFragmentsInARowAreRefusedBeyondTheirBudget)
{
    struct Case
    {
        ESL_UINT32 empty;
        bool last; // the empty fragments end records
        bool decodes;
    };
    const ESL_UINT32 budget = XRPC_TCP_Stream::empty_budget;
    // Exactly the budget still decodes and one more fails. The case with last set shows that empty
    // records count as well, not only empty fragments within a record.
    for (const Case& c : {Case{budget, false, true}, Case{budget + 1, false, false}, Case{100000, false, false},
                          Case{budget + 1, true, false}})
    {
        Memory_Transport t;
        for (ESL_UINT32 i = 0; i < c.empty; ++i)
            t.add_fragment({}, c.last);
        t.add_fragment(be_units({7}), true);
        XRPC_TCP_Stream s(&t);
        s.set_op(XDR_Stream::DECODE);
        if (c.decodes)
        {
            EXPECT_EQ(s.get_long(), 7u) << c.empty;
            continue;
        }
        // The 7 queued behind the empty fragments must not be reached.
        EXPECT_THROW(s.get_long(), XRPC_Communication_Error) << c.empty;
        // Given up at once, not after reading the whole flood.
        EXPECT_LT(t.position, size_t(64 * 1024)) << c.empty;
    }

    // Data between them starts the count afresh.
    Memory_Transport t;
    for (int round = 0; round < 3; ++round)
    {
        // Each round uses the full budget, so without the reset the second round would already
        // fail.
        for (ESL_UINT32 i = 0; i < budget; ++i)
            t.add_fragment({}, false);
        t.add_fragment(be_units({static_cast<ESL_UINT32>(round)}), false);
    }
    t.add_fragment(be_units({9}), true);
    XRPC_TCP_Stream s(&t);
    s.set_op(XDR_Stream::DECODE);
    for (ESL_UINT32 round = 0; round < 3; ++round)
        EXPECT_EQ(s.get_long(), round);
    EXPECT_EQ(s.get_long(), 9u);
}

TEST(RecordMarking, UnitSplitAcrossFragments)
{
    Memory_Transport t;
    t.add_fragment({0x12, 0x34}, false);
    t.add_fragment({0x56, 0x78}, true);
    XRPC_TCP_Stream s(&t);
    s.set_op(XDR_Stream::DECODE);
    EXPECT_EQ(s.get_long(), 0x12345678u);
}

TEST(RecordMarking, EndOfInputSkipsToTheNextRecord)
{
    Memory_Transport t;
    t.add_fragment(be_units({1, 2}), false);
    t.add_fragment(be_units({3}), true);
    t.add_fragment(be_units({4}), true);
    for (size_t limit : {size_t(1), size_t(3), size_t(1 << 20)})
    {
        // Back to the start, so that each read size decodes the same bytes with a new stream.
        t.position = 0;
        t.read_limit = limit;
        XRPC_TCP_Stream s(&t);
        s.set_op(XDR_Stream::DECODE);
        s.end_of_input(); // right after construction: nothing
        EXPECT_EQ(s.get_long(), 1u);
        // Skips unit 2 in the current fragment and then the whole fragment with unit 3, which ends
        // the record.
        s.end_of_input();
        EXPECT_EQ(s.get_long(), 4u) << limit;
    }
}

TEST(RecordMarking, WaitsOnlyBeforeARecordOfWhichNothingIsHeld)
{
    // Two records of 20 and 12 bytes, the first in two fragments.
    Memory_Transport t;
    t.add_fragment(be_units({1, 2}), false);
    t.add_fragment(be_units({3}), true);
    t.add_fragment(be_units({4, 5}), true);
    struct Case
    {
        size_t read_limit;
        int waiting_reads;
    };
    // Reads of 1 and 4 bytes end exactly at the record border, so both
    // records start with a wait; reads of 3 bytes and one big read bring
    // the start of the second record with the first, which needs no wait.
    for (const Case c : {Case{1, 2}, Case{4, 2}, Case{3, 1}, Case{1 << 20, 1}})
    {
        t.position = 0;
        t.reads = t.waiting_reads = 0;
        t.read_limit = c.read_limit;
        XRPC_TCP_Stream s(&t);
        s.set_op(XDR_Stream::DECODE);
        s.end_of_input();
        EXPECT_EQ(s.get_long(), 1u);
        EXPECT_EQ(s.get_long(), 2u);
        EXPECT_EQ(s.get_long(), 3u);
        s.end_of_input();
        EXPECT_EQ(s.get_long(), 4u);
        EXPECT_EQ(s.get_long(), 5u);
        EXPECT_EQ(t.waiting_reads, c.waiting_reads) << c.read_limit;
    }
}

TEST(RecordMarking, DestructorClosesTheTransport)
{
    Memory_Transport t;
    {
        XRPC_TCP_Stream s(&t);
    }
    EXPECT_TRUE(t.closed);
}

namespace
{

// Read callback for libtirpc, which expects the number of bytes or -1. Exceptions are turned into
// -1 because they must not pass through the C library.
int tirpc_read(void* handle, void* buffer, int size)
{
    try
    {
        return static_cast<int>(static_cast<TCP_Socket*>(handle)->recv(buffer, size, TEST_WAIT_MS));
    }
    catch (...)
    {
        return -1;
    }
}

int tirpc_write(void* handle, void* buffer, int size)
{
    try
    {
        // Reports the full size once send returns, as libtirpc takes any other count for a failed
        // write.
        static_cast<TCP_Socket*>(handle)->send(buffer, size, TEST_WAIT_MS);
        return size;
    }
    catch (...)
    {
        return -1;
    }
}

} // namespace

TEST(RecordMarkingInterop, LibtirpcRecordsDecodeHere)
{
    Loopback_Pair pair;
    XDR x;
    // A small send size makes libtirpc cut the record into many fragments.
    xdrrec_create(&x, 100, 100, pair.client.get(), tirpc_read, tirpc_write);
    x.x_op = XDR_ENCODE;
    std::string text(5000, 'q');
    char* tp = text.data();
    u_int first = 0xCAFEBABEu;
    int second = -9;
    ASSERT_TRUE(xdr_u_int(&x, &first) && xdr_string(&x, &tp, 10000) && xdr_int(&x, &second));
    ASSERT_TRUE(xdrrec_endofrecord(&x, TRUE));
    u_int next = 77;
    ASSERT_TRUE(xdr_u_int(&x, &next) && xdrrec_endofrecord(&x, TRUE));
    xdr_destroy(&x);

    XRPC_TCP_Socket_Adapter adapter(pair.server.get());
    XRPC_TCP_Stream s(&adapter);
    s.set_op(XDR_Stream::DECODE);
    ESL_UINT32 a = 0;
    // Null asks the decoder to allocate the string, which XDR_Free releases below.
    char* b = nullptr;
    XDR_u_int(&s, &a);
    XDR_wrapstring(&s, &b);
    EXPECT_EQ(a, 0xCAFEBABEu);
    EXPECT_EQ(std::string(b), text);
    XDR_Free(&b, XDR_Proc<char*, XDR_wrapstring>);
    s.end_of_input(); // the last unit of the first record stays unread
    ESL_UINT32 c = 0;
    XDR_u_int(&s, &c);
    EXPECT_EQ(c, 77u);
}

TEST(RecordMarkingInterop, RecordsFromHereDecodeInLibtirpc)
{
    Loopback_Pair pair;
    XRPC_TCP_Socket_Adapter adapter(pair.client.get());
    XRPC_TCP_Stream s(&adapter);
    // With the first unit and the string's length the record has 9008 data bytes: 4092, 4092 and
    // 824.
    std::string text(9000, 'z'); // three fragments
    char* tp = text.data();
    ESL_UINT32 first = 0x0BADF00Du;
    XDR_u_int(&s, &first);
    XDR_wrapstring(&s, &tp);
    s.end_of_output();
    ESL_UINT32 next = 78;
    s.set_op(XDR_Stream::ENCODE);
    XDR_u_int(&s, &next);
    s.end_of_output();

    XDR x;
    // Sizes of 0 let libtirpc choose its default buffers.
    xdrrec_create(&x, 0, 0, pair.server.get(), tirpc_read, tirpc_write);
    x.x_op = XDR_DECODE;
    // libtirpc needs this call before the first record too; its reading side starts out as if at
    // the end of a record.
    ASSERT_TRUE(xdrrec_skiprecord(&x));
    u_int a = 0;
    char* b = nullptr;
    ASSERT_TRUE(xdr_u_int(&x, &a) && xdr_string(&x, &b, 10000));
    EXPECT_EQ(a, 0x0BADF00Du);
    EXPECT_EQ(std::string(b), text);
    free(b);
    ASSERT_TRUE(xdrrec_skiprecord(&x));
    u_int c = 0;
    ASSERT_TRUE(xdr_u_int(&x, &c));
    EXPECT_EQ(c, 78u);
    xdr_destroy(&x);
}

// Texts and blocks sent from their own memory put the bytes, fragments and
// writes of copied ones on the wire.
TEST(RecordMarking, KeptRunsWriteWhatCopiedOnesWrite)
{
    // Sizes just around a power of two, runs over several fragments, short texts between long
    // ones, and a record with forty long runs.
    const std::vector<std::vector<ESL_UINT32>> cases = {
        {4095}, {4096}, {4097}, {16384}, {40000}, {5, 3000, 7, 5001}, std::vector<ESL_UINT32>(20, 4100),
    };
    for (const auto& sizes : cases)
    {
        Memory_Transport kept, copied;
        {
            XRPC_TCP_Stream s(&kept), r(&copied);
            // The second record shows that nothing of the first, such as its noted runs, is left
            // over.
            for (int record = 0; record < 2; ++record)
            {
                s.set_op(XDR_Stream::ENCODE);
                r.set_op(XDR_Stream::ENCODE);
                ESL_UINT32 unit = 0x01020304u;
                XDR_u_int(&s, &unit);
                XDR_u_int(&r, &unit);
                // The record's memory lives until it is sent.
                std::vector<std::string> texts;
                std::vector<Bytes> blocks;
                for (ESL_UINT32 n : sizes)
                {
                    texts.emplace_back(n, static_cast<char>('a' + n % 26));
                    // One byte longer than the text, so that text and block need different
                    // padding: 4095 takes one byte, 4096 none.
                    blocks.emplace_back(n + 1, static_cast<unsigned char>(n));
                }
                for (size_t i = 0; i < sizes.size(); ++i)
                {
                    ESL_UINT32 n = sizes[i];
                    std::string& text = texts[i];
                    Bytes& block = blocks[i];
                    char* tp = text.data();
                    unsigned char* bp = block.data();
                    ESL_UINT32 length = n + 1;
                    XDR_wrapstring(&s, &tp);
                    XDR_bytes(&s, &bp, &length, 0xFFFFFFFFu);
                    // The reference: length and bytes through the copying path.
                    XDR_u_int(&r, &n);
                    XDR_opaque(&r, text.data(), n);
                    XDR_u_int(&r, &length);
                    XDR_opaque(&r, block.data(), length);
                }
                s.end_of_output();
                r.end_of_output();
            }
        }
        // Compares the separate writes and not just the joined bytes, so a run that changed where
        // the buffer is written would show up.
        EXPECT_EQ(kept.writes, copied.writes) << sizes.size() << " texts, first " << sizes.front();
        EXPECT_GT(kept.gathered_writes, 0) << sizes.front();
    }
}

// A secret copied into the stream is cleared once the record is sent, or
// given up, beside a long text that was sent from its own memory.
TEST(RecordMarking, NoSecretStaysInTheStream)
{
    const std::string secret = "pw:Tr0ub4dor&3";
    for (bool sent : {true, false})
    {
        Memory_Transport t;
        XRPC_TCP_Stream s(&t);
        std::string text(5000, 't');
        std::string copy = secret;
        char* sp = copy.data();
        char* tp = text.data();
        XDR_wrapstring(&s, &tp);
        // The secret lies between two long texts, so the clearing has to reach the stretch between
        // their runs. Its characters start at offset 5016 and stay within the second fragment,
        // where a search can find them in one piece.
        XDR_wrapstring(&s, &sp);
        XDR_wrapstring(&s, &tp);
        if (sent)
            s.end_of_output();
        // For the record given up, this call does the clearing; for the one sent, the write has
        // already done it.
        s.set_op(XDR_Stream::ENCODE);
        const char* begin = reinterpret_cast<const char*>(&s);
        // Searches the bytes of the stream object itself, which contains the output buffer.
        EXPECT_EQ(std::search(begin, begin + sizeof s, secret.begin(), secret.end()), begin + sizeof s)
            << (sent ? "sent" : "given up");
        if (sent)
        {
            // The counter-check: the secret did go out in one piece, so the search above looks for
            // something that was really there.
            const Bytes all = t.written();
            EXPECT_NE(std::search(all.begin(), all.end(), secret.begin(), secret.end()), all.end());
        }
    }
}
