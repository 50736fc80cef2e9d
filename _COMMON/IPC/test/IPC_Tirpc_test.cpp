// The generated routines against an independent XDR implementation: what
// libtirpc's routines encode, ours decode, and ours encode the same bytes.

#include "IPC_DBTypes.h"
#include "IPC_EdgeCases.h"
#include "IPC_Memory_Stream.h"
#include "IPC_SC.h"
#include "IPC_SystemTypes.h"
#include "IPC_UI_Update.h"

#include <rpc/xdr.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// Runs libtirpc encoders over a memory buffer and returns the bytes.
Bytes tirpc_encode(const std::function<bool(XDR*)>& encode)
{
    std::vector<char> buffer(64 * 1024);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    EXPECT_TRUE(encode(&xdrs));
    const u_int length = xdr_getpos(&xdrs);
    xdr_destroy(&xdrs);
    return Bytes(buffer.begin(), buffer.begin() + length);
}

bool tirpc_app_reg_info(XDR* x, int app, u_int address, u_short port, int state)
{
    char reserved[6] = {1, 2, 3, 4, 5, 6};
    return xdr_int(x, &app) && xdr_u_int(x, &address) && xdr_u_short(x, &port) &&
           xdr_opaque(x, reserved, 6) && xdr_int(x, &state);
}

TEST(IpcTirpc, SystemControllerRegistrationTableMatchesByteForByte)
{
    Bytes theirs = tirpc_encode(
        [](XDR* x)
        {
            int status = 7;
            if (!xdr_int(x, &status))
                return false;
            for (int i = 0; i < 48; ++i)
                if (!tirpc_app_reg_info(x, i, 0x0A000001u + i, static_cast<u_short>(7100 + i),
                                        i % 8))
                    return false;
            return true;
        });
    ASSERT_EQ(theirs.size(), 289u * 4u);

    IPC_SC::t_app_reg_list ours;
    ipc_decode(IPC_SC::XDR_t_app_reg_list, theirs, ours);
    EXPECT_EQ(static_cast<int>(ours.status), 7);
    EXPECT_EQ(ours.entries[20].app, AT_CLIENT_GATE);
    EXPECT_EQ(ours.entries[20].address.address, 0x0A000001u + 20);
    EXPECT_EQ(ours.entries[20].address.port, 7120);
    EXPECT_EQ(ours.entries[20].address.reserved[5], 6);
    EXPECT_EQ(ipc_encode(IPC_SC::XDR_t_app_reg_list, ours), theirs);
}

TEST(IpcTirpc, StringsBytesArraysAndUnionsMatchByteForByte)
{
    // t_get_system_options: two enums, u32, u32, i32, a string, a byte block.
    Bytes theirs = tirpc_encode(
        [](XDR* x)
        {
            int v1 = 3, v2 = -4, v5 = -5;
            u_int v3 = 0xFFFFFFFFu, v4 = 9;
            char* text = const_cast<char*>("options");
            char data[5] = {9, 8, 7, 6, 5};
            char* data_p = data;
            u_int data_len = 5;
            return xdr_int(x, &v1) && xdr_int(x, &v2) && xdr_u_int(x, &v3) && xdr_u_int(x, &v4) &&
                   xdr_int(x, &v5) && xdr_string(x, &text, ~0u) &&
                   xdr_bytes(x, &data_p, &data_len, ~0u);
        });
    IPC_SC::t_get_system_options options;
    ipc_decode(IPC_SC::XDR_t_get_system_options, theirs, options);
    EXPECT_EQ(static_cast<int>(options.value_2), -4);
    EXPECT_EQ(options.value_3, 0xFFFFFFFFu);
    EXPECT_STREQ(options.text, "options");
    ASSERT_EQ(options.data.length, 5u);
    EXPECT_EQ(options.data.data[4], 5);
    EXPECT_EQ(ipc_encode(IPC_SC::XDR_t_get_system_options, options), theirs);
    IPC_SC::t_get_system_options_Free(&options);

    // t_ntp_server_list: a counted array of fixed strings.
    Bytes servers = tirpc_encode(
        [](XDR* x)
        {
            u_int count = 2;
            char* a = const_cast<char*>("ntp1.example.org");
            char* b = const_cast<char*>("pool");
            return xdr_u_int(x, &count) && xdr_string(x, &a, 99) && xdr_string(x, &b, 99);
        });
    IPC_SC::t_ntp_server_list list;
    ipc_decode(IPC_SC::XDR_t_ntp_server_list, servers, list);
    ASSERT_EQ(list.servers.count, 2u);
    EXPECT_STREQ(list.servers.items[0], "ntp1.example.org");
    EXPECT_STREQ(list.servers.items[1], "pool");
    EXPECT_EQ(ipc_encode(IPC_SC::XDR_t_ntp_server_list, list), servers);
    IPC_SC::t_ntp_server_list_Free(&list);

    // t_ip_endpoint with an IPv6 address.
    Bytes endpoint = tirpc_encode(
        [](XDR* x)
        {
            int version = 6;
            unsigned char ip6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
            u_short port = 5060;
            return xdr_int(x, &version) && xdr_opaque(x, reinterpret_cast<char*>(ip6), 16) &&
                   xdr_u_short(x, &port);
        });
    t_ip_endpoint ours;
    ipc_decode(XDR_t_ip_endpoint, endpoint, ours);
    EXPECT_EQ(ours.addr.version, 6);
    EXPECT_EQ(ours.addr.ip6()[15], 1);
    EXPECT_EQ(ours.port, 5060);
    EXPECT_EQ(ipc_encode(XDR_t_ip_endpoint, ours), endpoint);
}

// The fixed fields of a record travel as one run of bytes: every kind of
// them, at its edges, gives libtirpc's bytes and reads back libtirpc's.
TEST(IpcTirpc, FixedFieldsOfARecordMatchByteForByte)
{
    struct Case
    {
        short small;
        u_short usmall;
        char letter;
        char tiny;
        u_char utiny;
        bool_t flag;
        quad_t big;
        int kind;
        u_int count;
    } cases[] = {
        {-2, 0xFFFF, -128, 127, 255, 1, -0x123456789ALL, 2, 0xFFFFFFFFu},
        {32767, 0, 'a', -1, 0, 0, 0x7FFFFFFFFFFFFFFFLL, -7, 0},
    };
    for (const Case& c : cases)
    {
        Bytes theirs = tirpc_encode(
            [&](XDR* x)
            {
                Case v = c;
                char* head = const_cast<char*>("head");
                char* tail = const_cast<char*>("tail end");
                char raw[5] = {1, 2, 3, 4, 5};
                if (!(xdr_string(x, &head, 16) && xdr_short(x, &v.small) && xdr_u_short(x, &v.usmall) &&
                      xdr_char(x, &v.letter) && xdr_char(x, &v.tiny) && xdr_u_char(x, &v.utiny) &&
                      xdr_bool(x, &v.flag) && xdr_hyper(x, &v.big) && xdr_opaque(x, raw, 5) &&
                      xdr_enum(x, reinterpret_cast<enum_t*>(&v.kind))))
                    return false;
                for (u_int i = 0; i < 3; ++i)
                {
                    u_int box = i + 1;
                    int db = -static_cast<int>(i);
                    if (!(xdr_u_int(x, &box) && xdr_int(x, &db)))
                        return false;
                }
                return xdr_u_int(x, &v.count) && xdr_string(x, &tail, 16);
            });
        IPC_Test::t_edge_fixed ours;
        ipc_decode(IPC_Test::XDR_t_edge_fixed, theirs, ours);
        EXPECT_STREQ(ours.head, "head");
        EXPECT_EQ(ours.small, c.small);
        EXPECT_EQ(ours.usmall, c.usmall);
        EXPECT_EQ(ours.letter, c.letter);
        EXPECT_EQ(ours.tiny, static_cast<ESL_INT8>(c.tiny));
        EXPECT_EQ(ours.utiny, c.utiny);
        EXPECT_EQ(ours.flag, c.flag != 0);
        EXPECT_EQ(ours.big, c.big);
        EXPECT_EQ(ours.raw[4], 5);
        EXPECT_EQ(static_cast<int>(ours.kind), c.kind);
        EXPECT_EQ(ours.ids[2].boxID, 3u);
        EXPECT_EQ(ours.ids[2].dbID, -2);
        EXPECT_EQ(ours.count, c.count);
        EXPECT_STREQ(ours.tail, "tail end");
        EXPECT_EQ(ipc_encode(IPC_Test::XDR_t_edge_fixed, ours), theirs);
        IPC_Test::t_edge_fixed_Free(&ours);
        EXPECT_EQ(ours.head, nullptr);
        EXPECT_EQ(ours.tail, nullptr);
    }

    // Decoding keeps what the primitives keep: any non-zero unit is true,
    // the low half of a 16-bit field's unit, the low byte of a byte's.
    Bytes units = tirpc_encode(
        [](XDR* x)
        {
            u_int zero = 0, wide = 0x12345678u, bytes = 0xABCDu, truth = 7;
            return xdr_u_int(x, &zero) && xdr_u_int(x, &wide) && xdr_u_int(x, &wide) &&
                   xdr_u_int(x, &bytes) && xdr_u_int(x, &bytes) && xdr_u_int(x, &bytes) &&
                   xdr_u_int(x, &truth);
        });
    units.resize(units.size() + 8 + 8 + 4 + 24 + 4 + 4, 0); // the rest of the record as zero units
    IPC_Test::t_edge_fixed wide;
    ipc_decode(IPC_Test::XDR_t_edge_fixed, units, wide);
    EXPECT_EQ(static_cast<ESL_UINT16>(wide.small), 0x5678u);
    EXPECT_EQ(wide.usmall, 0x5678u);
    EXPECT_EQ(static_cast<unsigned char>(wide.letter), 0xCDu);
    EXPECT_EQ(static_cast<unsigned char>(wide.tiny), 0xCDu);
    EXPECT_EQ(wide.utiny, 0xCDu);
    EXPECT_TRUE(wide.flag);
    IPC_Test::t_edge_fixed_Free(&wide);
}

TEST(IpcTirpc, OurEncodingDecodesWithLibtirpc)
{
    IPC_SC::t_board_reg_info board;
    board.kind = static_cast<IPC_SC::t_board_reg_info_value>(2);
    std::string texts[16];
    for (int i = 0; i < 12; ++i)
    {
        texts[i] = "text " + std::to_string(i);
        board.texts_1[i] = texts[i].data();
    }
    for (int i = 0; i < 4; ++i)
    {
        texts[12 + i] = std::string(static_cast<size_t>(i), 'x'); // lengths 0..3: every pad
        board.texts_2[i] = texts[12 + i].data();
    }
    Bytes ours = ipc_encode(IPC_SC::XDR_t_board_reg_info, board);

    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(ours.data()), static_cast<u_int>(ours.size()),
                  XDR_DECODE);
    int kind = 0;
    ASSERT_TRUE(xdr_int(&xdrs, &kind));
    EXPECT_EQ(kind, 2);
    for (int i = 0; i < 16; ++i)
    {
        char* text = nullptr;
        ASSERT_TRUE(xdr_string(&xdrs, &text, ~0u));
        EXPECT_EQ(std::string(text), texts[i]);
        xdr_free(reinterpret_cast<xdrproc_t>(xdr_wrapstring), reinterpret_cast<char*>(&text));
    }
    EXPECT_EQ(xdr_getpos(&xdrs), ours.size());
    xdr_destroy(&xdrs);

    // DB_ID, DBN_TID and the notification header: halves in table order.
    XNS_NotifyHeader header{{1, 2}, {3, 4}, {0xFFFF, 0}};
    Bytes h = ipc_encode(XDR_XNS_NotifyHeader, header);
    Bytes theirs = tirpc_encode(
        [](XDR* x)
        {
            u_short v[6] = {1, 2, 3, 4, 0xFFFF, 0};
            for (auto& e : v)
                if (!xdr_u_short(x, &e))
                    return false;
            return true;
        });
    EXPECT_EQ(h, theirs);
}

} // namespace
