#include "XDR.h"

#include <gtest/gtest.h>
#include <rpc/types.h>
#include <rpc/xdr.h>
#include <string.h>

#include <string>
#include <vector>

#include "XDR_Memory_Stream.h"
#include "XRPC_Errors.h"
#include "XRPC_Memory.h"

namespace
{

typedef std::vector<unsigned char> Bytes;

// Encodes with libtirpc into memory and returns the bytes.
template <class F> Bytes tirpc_encode(F encode)
{
    static char buffer[70000];
    XDR x;
    xdrmem_create(&x, buffer, sizeof buffer, XDR_ENCODE);
    EXPECT_TRUE(encode(&x));
    Bytes b(buffer, buffer + xdr_getpos(&x));
    xdr_destroy(&x);
    return b;
}

template <class T, class U>
void expect_scalar_like_tirpc(T value, int (*ours)(XDR_Stream*, T*), bool_t (*theirs)(XDR*, U*))
{
    XDR_Memory_Stream out;
    T v = value;
    ours(&out, &v);
    U u = static_cast<U>(value);
    const Bytes expected = tirpc_encode([&](XDR* x) { return theirs(x, &u); });
    EXPECT_EQ(out.bytes, expected);
    XDR_Memory_Stream in(expected.data(), expected.size());
    T back{};
    ours(&in, &back);
    EXPECT_EQ(back, value);
}

struct Int_Array
{
    ESL_UINT32 count = 0;
    ESL_INT32* items = nullptr;
};

int XDR_Int_Array(XDR_Stream* s, Int_Array* p)
{
    return XDR_array(s, reinterpret_cast<void**>(&p->items), &p->count, 100, sizeof(ESL_INT32),
                     XDR_Proc<ESL_INT32, XDR_int>);
}

// A record that owns a string, for arrays of records.
struct Named
{
    char* name = nullptr;
    ESL_INT32 value = 0;
};

int XDR_Named(XDR_Stream* s, Named* p)
{
    XDR_string(s, &p->name, 64);
    return XDR_int(s, &p->value);
}

struct Named_Array
{
    ESL_UINT32 count = 0;
    Named* items = nullptr;
};

int XDR_Named_Array(XDR_Stream* s, Named_Array* p, ESL_UINT32 max)
{
    return XDR_array(s, reinterpret_cast<void**>(&p->items), &p->count, max, sizeof(Named),
                     XDR_Proc<Named, XDR_Named>);
}

int XDR_Named_Array_Unbounded(XDR_Stream* s, Named_Array* p)
{
    return XDR_Named_Array(s, p, 0xFFFFFFFFu);
}

template <class F> std::string xdr_error_of(F f)
{
    try
    {
        f();
    }
    catch (const XRPC_XDR_Error& e)
    {
        return e.what();
    }
    return "";
}

} // namespace

TEST(XdrPrimitives, ScalarsEncodeLikeLibtirpcAndDecodeBack)
{
    expect_scalar_like_tirpc<ESL_INT32, int>(-5, XDR_int, xdr_int);
    expect_scalar_like_tirpc<ESL_INT32, int>(0x7FFFFFFF, XDR_long, xdr_int);
    expect_scalar_like_tirpc<ESL_UINT32, u_int>(0xDEADBEEFu, XDR_u_int, xdr_u_int);
    expect_scalar_like_tirpc<ESL_UINT32, u_int>(0x80000000u, XDR_u_long, xdr_u_int);
    expect_scalar_like_tirpc<ESL_INT16, short>(-2, XDR_short, xdr_short);
    expect_scalar_like_tirpc<ESL_UINT16, u_short>(0xFFFE, XDR_u_short, xdr_u_short);
    expect_scalar_like_tirpc<char, char>(-3, XDR_char, xdr_char);
    expect_scalar_like_tirpc<unsigned char, u_char>(0xF0, XDR_u_char, xdr_u_char);
    expect_scalar_like_tirpc<ESL_INT64, quad_t>(-0x123456789ALL, XDR_hyper, xdr_hyper);
    expect_scalar_like_tirpc<ESL_UINT64, u_quad_t>(0xFEDCBA9876543210ULL, XDR_u_hyper, xdr_u_hyper);
    expect_scalar_like_tirpc<float, float>(-1.5f, XDR_float, xdr_float);
    expect_scalar_like_tirpc<double, double>(3.141592653589793, XDR_double, xdr_double);
    expect_scalar_like_tirpc<ESL_INT32, enum_t>(-7, XDR_enum, xdr_enum);
    expect_scalar_like_tirpc<bool, bool_t>(true, XDR_bool, xdr_bool);
    expect_scalar_like_tirpc<bool, bool_t>(false, XDR_bool, xdr_bool);
}

TEST(XdrPrimitives, CountedItemsEncodeLikeLibtirpc)
{
    char text[] = "hello";
    {
        XDR_Memory_Stream out;
        char* p = text;
        XDR_string(&out, &p, 64);
        char* q = text;
        EXPECT_EQ(out.bytes, tirpc_encode([&](XDR* x) { return xdr_string(x, &q, 64); }));
    }
    {
        unsigned char data[5] = {1, 2, 3, 4, 5};
        XDR_Memory_Stream out;
        unsigned char* p = data;
        ESL_UINT32 length = 5;
        XDR_bytes(&out, &p, &length, 100);
        char* q = reinterpret_cast<char*>(data);
        u_int qlength = 5;
        EXPECT_EQ(out.bytes, tirpc_encode([&](XDR* x) { return xdr_bytes(x, &q, &qlength, 100); }));
    }
    {
        unsigned char data[5] = {9, 8, 7, 6, 5};
        XDR_Memory_Stream out;
        XDR_opaque(&out, data, 5);
        EXPECT_EQ(out.bytes, tirpc_encode([&](XDR* x) { return xdr_opaque(x, (char*)data, 5); }));
        EXPECT_EQ(out.bytes.size(), 8u);
        EXPECT_EQ(out.bytes[5] | out.bytes[6] | out.bytes[7], 0);
    }
    {
        ESL_INT32 items[3] = {1, -2, 3};
        Int_Array a;
        a.count = 3;
        a.items = items;
        XDR_Memory_Stream out;
        XDR_Int_Array(&out, &a);
        char* q = reinterpret_cast<char*>(items);
        u_int qcount = 3;
        EXPECT_EQ(out.bytes, tirpc_encode([&](XDR* x) {
                      return xdr_array(x, &q, &qcount, 100, sizeof(int), (xdrproc_t)xdr_int);
                  }));
    }
}

TEST(XdrPrimitives, DecodesWhatLibtirpcEncodes)
{
    char text[] = "decode me";
    char* q = text;
    int items[4] = {4, 3, 2, 1};
    char* qi = reinterpret_cast<char*>(items);
    u_int qcount = 4;
    const Bytes wire = tirpc_encode([&](XDR* x) {
        return xdr_string(x, &q, 64) && xdr_array(x, &qi, &qcount, 100, sizeof(int), (xdrproc_t)xdr_int);
    });
    XDR_Memory_Stream in(wire.data(), wire.size());
    char* s = nullptr;
    Int_Array a;
    XDR_string(&in, &s, 64);
    XDR_Int_Array(&in, &a);
    EXPECT_STREQ(s, "decode me");
    ASSERT_EQ(a.count, 4u);
    EXPECT_EQ(a.items[0], 4);
    EXPECT_EQ(a.items[3], 1);
    EXPECT_EQ(in.position, wire.size());
    XDR_Free(&s, XDR_Proc<char*, XDR_wrapstring>);
    XDR_Free(&a, XDR_Proc<Int_Array, XDR_Int_Array>);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(a.items, nullptr);
}

TEST(XdrPrimitives, FixedStringSendsAtMostSizeMinusOne)
{
    char full[4] = {'a', 'b', 'c', 'd'}; // no NUL inside
    XDR_Memory_Stream out;
    XDR_fixedstring(&out, full, 4);
    char q[] = "abc";
    char* qp = q;
    EXPECT_EQ(out.bytes, tirpc_encode([&](XDR* x) { return xdr_string(x, &qp, 4); }));

    XDR_Memory_Stream in(out.bytes.data(), out.bytes.size());
    char back[4] = {'x', 'x', 'x', 'x'};
    XDR_fixedstring(&in, back, 4);
    EXPECT_STREQ(back, "abc");

    const Bytes too_long = {0, 0, 0, 4, 'a', 'b', 'c', 'd'};
    XDR_Memory_Stream bad(too_long.data(), too_long.size());
    EXPECT_EQ(xdr_error_of([&] { XDR_fixedstring(&bad, back, 4); }), "invalid_size");
}

TEST(XdrPrimitives, NullStringEncodesEmptyAndDecodesAllocated)
{
    XDR_Memory_Stream out;
    char* p = nullptr;
    XDR_wrapstring(&out, &p);
    EXPECT_EQ(out.bytes, Bytes({0, 0, 0, 0}));
    XDR_Memory_Stream in(out.bytes.data(), out.bytes.size());
    char* back = nullptr;
    XDR_wrapstring(&in, &back);
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back, "");
    XDR_Free(&back, XDR_Proc<char*, XDR_wrapstring>);
}

TEST(XdrPrimitives, StringBoundIsInclusive)
{
    std::string exact(16, 'x'), over(17, 'x');
    char* p = exact.data();
    XDR_Memory_Stream ok;
    EXPECT_NO_THROW(XDR_string(&ok, &p, 16));
    p = over.data();
    XDR_Memory_Stream bad;
    EXPECT_EQ(xdr_error_of([&] { XDR_string(&bad, &p, 16); }), "invalid_size");
    XDR_Memory_Stream in(bad.bytes.data(), bad.bytes.size()); // the count unit went out first
    EXPECT_EQ(in.bytes.size(), 4u);
}

// Decoding holds a string to its bound as encoding does: libtirpc sends 17
// bytes under a larger bound, a bound of 16 refuses them before any block
// is allocated, and 16 bytes still pass.
TEST(XdrPrimitives, DecodedStringLongerThanItsBoundIsASizeError)
{
    std::string exact(16, 'x'), over(17, 'x');
    char* q = over.data();
    const Bytes long_wire = tirpc_encode([&](XDR* x) { return xdr_string(x, &q, 64); });
    XDR_Memory_Stream bad(long_wire.data(), long_wire.size());
    char* p = nullptr;
    EXPECT_EQ(xdr_error_of([&] { XDR_string(&bad, &p, 16); }), "invalid_size");
    EXPECT_EQ(p, nullptr);

    q = exact.data();
    const Bytes exact_wire = tirpc_encode([&](XDR* x) { return xdr_string(x, &q, 64); });
    XDR_Memory_Stream ok(exact_wire.data(), exact_wire.size());
    EXPECT_NO_THROW(XDR_string(&ok, &p, 16));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), exact);
    XDR_Free(&p, XDR_Proc<char*, XDR_wrapstring>);
}

TEST(XdrPrimitives, EmptyBytesAndArraysAllocateNothing)
{
    const Bytes zero = {0, 0, 0, 0};
    XDR_Memory_Stream in(zero.data(), zero.size());
    unsigned char* p = nullptr;
    ESL_UINT32 length = 7;
    XDR_bytes(&in, &p, &length, 10);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(length, 0u);

    XDR_Memory_Stream in2(zero.data(), zero.size());
    Int_Array a;
    XDR_Int_Array(&in2, &a);
    EXPECT_EQ(a.items, nullptr);
    EXPECT_EQ(a.count, 0u);
    XDR_Free(&a, XDR_Proc<Int_Array, XDR_Int_Array>);
}

TEST(XdrPrimitives, BoolDecodesAnyNonZeroAsTrue)
{
    const Bytes wire = {0, 0, 1, 0};
    XDR_Memory_Stream in(wire.data(), wire.size());
    bool b = false;
    XDR_bool(&in, &b);
    EXPECT_TRUE(b);
}

TEST(XdrFreePass, NullsPointersZeroesCountsAndMayRunTwice)
{
    Named items[2];
    items[0].name = const_cast<char*>("first");
    items[0].value = 1;
    items[1].name = const_cast<char*>("second");
    items[1].value = 2;
    Named_Array a;
    a.count = 2;
    a.items = items;
    XDR_Memory_Stream out;
    XDR_Named_Array_Unbounded(&out, &a);

    XDR_Memory_Stream in(out.bytes.data(), out.bytes.size());
    Named_Array back;
    XDR_Named_Array_Unbounded(&in, &back);
    ASSERT_EQ(back.count, 2u);
    EXPECT_STREQ(back.items[1].name, "second");
    EXPECT_EQ(back.items[1].value, 2);

    XDR_Free(&back, XDR_Proc<Named_Array, XDR_Named_Array_Unbounded>);
    EXPECT_EQ(back.items, nullptr);
    EXPECT_EQ(back.count, 0u);
    XDR_Free(&back, XDR_Proc<Named_Array, XDR_Named_Array_Unbounded>); // harmless
    XDR_Memory_Stream again;
    XDR_Named_Array_Unbounded(&again, &back); // encodes as an empty array
    EXPECT_EQ(again.bytes, Bytes({0, 0, 0, 0}));

    unsigned char* block = static_cast<unsigned char*>(XRPC_MemAlloc(3));
    ESL_UINT32 length = 3;
    __free_xdr_stream free_stream;
    XDR_bytes(&free_stream, &block, &length, 10);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(length, 0u);
}

TEST(XdrHostileInput, StringOfLengthAllOnesIsASizeError)
{
    const Bytes wire = {0xFF, 0xFF, 0xFF, 0xFF, 'a'};
    XDR_Memory_Stream in(wire.data(), wire.size());
    char* p = nullptr;
    EXPECT_EQ(xdr_error_of([&] { XDR_wrapstring(&in, &p); }), "invalid_size");
    EXPECT_EQ(p, nullptr);
}

TEST(XdrHostileInput, HugeCountsAllocateOnlyForBytesReceived)
{
    // 1 GB announced, 8 bytes sent: runs out of data instead of allocating.
    const Bytes wire = {0x40, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    {
        XDR_Memory_Stream in(wire.data(), wire.size());
        unsigned char* p = nullptr;
        ESL_UINT32 length = 0;
        EXPECT_EQ(xdr_error_of([&] { XDR_bytes(&in, &p, &length, 0xFFFFFFFFu); }), "no_more_data");
        __free_xdr_stream free_stream;
        XDR_bytes(&free_stream, &p, &length, 0xFFFFFFFFu);
        EXPECT_EQ(p, nullptr);
    }
    {
        // 1M records of 16 bytes announced, one partly sent.
        const Bytes records = {0, 0x10, 0, 0, 0, 0, 0, 1, 'a', 0, 0, 0};
        XDR_Memory_Stream in(records.data(), records.size());
        Named_Array a;
        EXPECT_EQ(xdr_error_of([&] { XDR_Named_Array_Unbounded(&in, &a); }), "no_more_data");
        // The record owns a block its count covers; the free pass releases it.
        EXPECT_NE(a.items, nullptr);
        EXPECT_LE(static_cast<size_t>(a.count) * sizeof(Named), 128u * 1024);
        XDR_Free(&a, XDR_Proc<Named_Array, XDR_Named_Array_Unbounded>);
        EXPECT_EQ(a.items, nullptr);
    }
}

TEST(XdrHostileInput, ArrayWhoseByteSizeOverflowsIsASizeError)
{
    const Bytes wire = {0xFF, 0xFF, 0xFF, 0xF0};
    XDR_Memory_Stream in(wire.data(), wire.size());
    struct Big
    {
        ESL_UINT32 count = 0;
        void* items = nullptr;
    } big;
    EXPECT_EQ(xdr_error_of([&] {
                  XDR_array(&in, &big.items, &big.count, 0xFFFFFFFFu, 0x10000000u, XDR_Proc<ESL_INT32, XDR_int>);
              }),
              "invalid_size");
    EXPECT_EQ(big.items, nullptr);
    EXPECT_EQ(big.count, 0u);
}

TEST(XdrHostileInput, ArrayCountAboveMaximumLeavesNothingToFree)
{
    const Bytes wire = {0, 0, 0, 101};
    XDR_Memory_Stream in(wire.data(), wire.size());
    Int_Array a;
    EXPECT_EQ(xdr_error_of([&] { XDR_Int_Array(&in, &a); }), "invalid_size");
    EXPECT_EQ(a.count, 0u);
    XDR_Free(&a, XDR_Proc<Int_Array, XDR_Int_Array>);
}

TEST(XdrHostileInputDeathTest, DecodingIntoASetPointerStops)
{
    const Bytes wire = {0, 0, 0, 1, 'a', 0, 0, 0};
    EXPECT_DEATH(
        {
            XDR_Memory_Stream in(wire.data(), wire.size());
            char buffer[2];
            char* p = buffer;
            XDR_wrapstring(&in, &p);
        },
        "");
}

TEST(XdrFreeCatching, SwallowsErrorsOfTheRoutine)
{
    int dummy = 0;
    EXPECT_NO_THROW(XDR_Free_Catching(&dummy, [](XDR_Stream*, void*) -> int {
        throw_invalid_union("Test_Union", 9);
    }));
    EXPECT_NO_THROW(XDR_Free_Catching(&dummy, [](XDR_Stream*, void*) -> int { throw 42; }));
}
