// The generated family of a record: constructors, XDR routines with their
// bounds, free and clone functions, text functions and printers.

#include "IPC_ClientLists.h"
#include "IPC_ClientTypes.h"
#include "IPC_DBTypes.h"
#include "IPC_EdgeCases.h"
#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"
#include "IPC_SC.h"
#include "IPC_SystemTypes.h"
#include "IPC_UI_Update.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "qvplatform/win_debug.h"

#include <string>
#include <vector>

using namespace ipc_checks;

namespace
{

TEST(IpcFamily, DefaultConstructorGivesNullIdsAndEmptyMembers)
{
    // The null id has dbID -1, so zeroed memory would not produce it; the constructor has to set
    // it, while pointers and counts start at null and zero.
    IPC_Test::t_edge edge;
    EXPECT_EQ(edge.owner.boxID, 0u);
    EXPECT_EQ(edge.owner.dbID, -1);
    EXPECT_EQ(edge.text, nullptr);
    EXPECT_EQ(edge.ids.count, 0u);
    EXPECT_EQ(edge.ids.items, nullptr);
    IPC_Test::t_edge_holder holder;
    EXPECT_EQ(holder.choice.kind, IPC_Test::EDGE_NONE);
    EXPECT_EQ(holder.blob.length, 0u);
    EXPECT_EQ(holder.blob.data, nullptr);
}

TEST(IpcFamily, NullIdIsBoxZeroDbMinusOneAndZeroZeroIsAnOrdinaryId)
{
    // Both ids have box 0, so only the second unit tells them apart: -1 travels as 0xFFFFFFFF,
    // while 0 names an ordinary record.
    DB_ID null_id;
    EXPECT_EQ(ipc_encode(XDR_DB_ID, null_id), units({0, 0xFFFFFFFF}));
    DB_ID ordinary{0, 0};
    EXPECT_EQ(ipc_encode(XDR_DB_ID, ordinary), units({0, 0}));
}

TEST(IpcFamily, DiscriminantSetterConstructsTheIdArmOnly)
{
    IPC_Test::t_edge_choice choice;
    // The setter stores the discriminant and also constructs the id arm, so the arm holds the null
    // id and not leftover zero bytes.
    choice.set_kind(IPC_Test::EDGE_ID);
    EXPECT_EQ(choice.id().dbID, -1);
    EXPECT_EQ(ipc_encode(IPC_Test::XDR_t_edge_choice, choice), units({1, 0, 0xFFFFFFFF}));
    choice.set_kind(IPC_Test::EDGE_NONE); // stores the value; no arm to construct
    EXPECT_EQ(ipc_encode(IPC_Test::XDR_t_edge_choice, choice), units({0}));
}

TEST(IpcFamily, UnionWithoutSetterStartsAsZeroBytesAndTakesArmsByAssignment)
{
    // These two checks fail the build if the union gains a user-provided constructor or a member
    // with its own copy operation.
    static_assert(std::is_aggregate_v<IPC_Test::t_edge_plain>);
    static_assert(std::is_trivially_copyable_v<IPC_Test::t_edge_plain>);
    IPC_Test::t_edge_plain plain;
    EXPECT_EQ(plain.kind, IPC_Test::EDGE_NONE);
    EXPECT_EQ(ipc_encode(IPC_Test::XDR_t_edge_plain, plain), units({0}));
    // Setting the discriminant alone constructs nothing. The id arm is read as zero bytes and goes
    // out as box 0, db 0, which is an ordinary id; assigning a fresh value to the arm, as below,
    // is what makes it null.
    plain.kind = IPC_Test::EDGE_ID;
    EXPECT_EQ(ipc_encode(IPC_Test::XDR_t_edge_plain, plain), units({1, 0, 0}));
    plain.id() = {};
    EXPECT_EQ(ipc_encode(IPC_Test::XDR_t_edge_plain, plain), units({1, 0, 0xFFFFFFFF}));

    IPC_Test::t_edge_plain decoded;
    // The units are discriminant 2 for the text arm, length 2, then "hi" padded to four bytes. The
    // decoded text belongs to the record, and the free function releases it and nulls the pointer.
    ipc_decode(IPC_Test::XDR_t_edge_plain, units({2, 2, 0x68690000}), decoded);
    EXPECT_STREQ(decoded.text(), "hi");
    IPC_Test::t_edge_plain_Free(&decoded);
    EXPECT_EQ(decoded.text(), nullptr);
}

// One row per edge case of the conventions: what the bytes are, or which
// error the routine raises.
TEST(IpcFamily, EdgeCasesOfBoundsOnEncodeAndDecode)
{
    // fixstr[48] holding 60 characters goes out as 47.
    IPC_Test::t_edge edge;
    // Without a NUL the length is limited by the array: 48 bytes leave room for 47 characters.
    // Those are padded to 48 on the wire, behind a four-byte length, which gives 52 bytes. Units
    // are big-endian, so bytes[3] is the low byte of the length.
    memset(edge.name, 'a', sizeof edge.name); // no NUL inside the array
    IPC_Memory_Stream out;
    XDR_fixedstring(&out, edge.name, 48);
    EXPECT_EQ(out.bytes.size(), 4u + 48u);
    EXPECT_EQ(out.bytes[3], 47);
    std::string sixty(60, 'b');
    // Only 48 of the sixty characters fit the array, and they fill it without a NUL, so the length
    // is 47 again.
    memcpy(edge.name, sixty.data(), 47);
    edge.name[47] = 'b';
    IPC_Memory_Stream out2;
    XDR_fixedstring(&out2, edge.name, 48);
    EXPECT_EQ(out2.bytes[3], 47);

    // A received fixstr length of 48 is refused.
    Bytes bad_fix = units({48});
    // The payload is supplied in full, so the error can only come from the length check and not
    // from a stream that ran dry.
    bad_fix.resize(4 + 48, 'x');
    EXPECT_EQ(xdr_error(
                  [&]
                  {
                      char buffer[48];
                      IPC_Memory_Stream in(bad_fix);
                      XDR_fixedstring(&in, buffer, 48);
                  }),
              "invalid_size");

    // str<1024>: 1024 characters pass, 1025 fail on encode and on decode.
    std::string text_1024(1024, 't'), text_1025(1025, 't');
    IPC_Test::t_edge ok;
    ok.text = text_1024.data();
    Bytes encoded;
    // The bytes of this passing encode are kept, because the decode further down reads them back.
    EXPECT_EQ(xdr_error([&] { encoded = ipc_encode(IPC_Test::XDR_t_edge, ok); }), "none");
    ok.text = text_1025.data();
    EXPECT_EQ(xdr_error([&] { ipc_encode(IPC_Test::XDR_t_edge, ok); }), "invalid_size");
    Bytes long_text = units({1025});
    // 1025 characters padded to a multiple of four take 1028 bytes. With the text complete, only
    // the bound can make the decode fail.
    long_text.resize(4 + 1028, 't');
    EXPECT_EQ(xdr_error(
                  [&]
                  {
                      char* p = nullptr;
                      IPC_Memory_Stream in(long_text);
                      // The routine may have set the pointer before it raised. Releasing it here
                      // and throwing again keeps the block from leaking while xdr_error still sees
                      // the error.
                      try
                      {
                          XDR_string(&in, &p, 1024);
                      }
                      catch (...)
                      {
                          XRPC_MemFree(p);
                          throw;
                      }
                  }),
              "invalid_size");

    // T<100> with count 0 decodes to count 0 and a null pointer; freeing it does nothing.
    IPC_Test::t_edge decoded;
    ipc_decode(IPC_Test::XDR_t_edge, encoded, decoded);
    EXPECT_EQ(decoded.ids.count, 0u);
    EXPECT_EQ(decoded.ids.items, nullptr);
    EXPECT_EQ(std::string(decoded.text), text_1024);
    IPC_Test::t_edge_Free(&decoded);
    EXPECT_EQ(decoded.text, nullptr);
    EXPECT_EQ(decoded.ids.items, nullptr);

    // 51 NTP servers where 50 are allowed.
    IPC_SC::t_ntp_server_list servers;
    // All 51 rows really exist, so the count never claims more than the memory behind it. The list
    // only borrows this stack array and must not be passed to a free function.
    char names[51][100] = {};
    servers.servers.count = 51;
    servers.servers.items = names;
    EXPECT_EQ(xdr_error([&] { ipc_encode(IPC_SC::XDR_t_ntp_server_list, servers); }),
              "invalid_size");
}

TEST(IpcFamily, UnionWithoutArmRaisesOnEncodeDecodeAndFreeButOnlyLogsInAHolder)
{
    // A fresh address has version 0, a known value without data, so it encodes to one unit.
    // Version 5 is unknown and raises; an empty arm and an unknown one are different cases.
    t_ip_address none;
    EXPECT_EQ(ipc_encode(XDR_t_ip_address, none), units({0}));
    t_ip_address bad;
    bad.version = 5;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_t_ip_address, bad); }), "invalid_union");
    EXPECT_EQ(xdr_error(
                  [&]
                  {
                      t_ip_address in;
                      ipc_decode(XDR_t_ip_address, units({5, 1}), in);
                  }),
              "invalid_union");
    // Freeing runs the same XDR routine as encoding and decoding, so it meets the same
    // discriminant and raises too.
    EXPECT_EQ(xdr_error([&] { XDR_Free(&bad, &XDR_Proc<t_ip_address, XDR_t_ip_address>); }),
              "invalid_union");
    auto leave_holder = []
    {
        // The holder frees its value in its destructor, when the lambda returns. An exception
        // leaving a destructor would normally end the program, so the failure is logged there and
        // goes no further.
        XRPC_Arg_Holder<t_ip_address, XDR_t_ip_address> holder;
        holder.value.version = 5;
    };
    EXPECT_NO_THROW(leave_holder());

    // Nested: the inner union's error names the inner union.
    IPC_SC::t_rt_status_info status;
    // Outer kind 1 selects the fwupdate arm and inner kind 2 selects its values, which gives the
    // units 1, 2, 7, 8.
    status.kind = static_cast<IPC_SC::t_rt_status_kind>(1);
    status.fwupdate().kind = static_cast<IPC_SC::t_rt_fwupdate_kind>(2);
    status.fwupdate().values()[0] = 7;
    status.fwupdate().values()[1] = 8;
    EXPECT_EQ(ipc_encode(IPC_SC::XDR_t_rt_status_info, status), units({1, 2, 7, 8}));
    // The outer discriminant stays valid, so the error has to come from the nested union.
    status.fwupdate().kind = static_cast<IPC_SC::t_rt_fwupdate_kind>(8);
    EXPECT_EQ(xdr_error([&] { ipc_encode(IPC_SC::XDR_t_rt_status_info, status); }),
              "invalid_union");
}

// Every debugger line while it lives.
class Debug_Lines final
{
public:
    // The sink keeps the address of this object as its context, so the destructor must remove it
    // before the object is gone.
    Debug_Lines() { QvSetDebugOutputSink(&Debug_Lines::on_output, this, FALSE); }
    ~Debug_Lines() { QvSetDebugOutputSink(nullptr, nullptr, TRUE); }
    // A copy would clear the sink in its own destructor while the first object is still
    // collecting.
    Debug_Lines(const Debug_Lines&) = delete;
    Debug_Lines& operator=(const Debug_Lines&) = delete;

    std::string text;

private:
    // The sink takes a plain function, so the object has to come back through the context pointer.
    static void on_output(const char* line, void* context)
    {
        static_cast<Debug_Lines*>(context)->text += line;
    }
};

TEST(IpcFamily, ArrayFreePassReleasesItsBlockWhenAnElementSelectsNoArm)
{
    // Element 0 is a valid "deleted" change; element 1 carries discriminant 7.
    const Bytes wire = units({2, 1, 1, 2, 7, 0, 0});
    TClient_ServicesChanged changed;
    // The block for both elements is taken before the elements are decoded. The error at element 1
    // therefore leaves the record owning memory, and the caller must still free it.
    EXPECT_EQ(xdr_error([&] { ipc_decode(XDR_TClient_ServicesChanged, wire, changed); }),
              "invalid_union");
    ASSERT_NE(changed.Services.items, nullptr);
    // The free pass stops at the same element and raises, yet the block is released and pointer
    // and count are cleared before the error gets out. A caller has to expect both effects.
    EXPECT_EQ(xdr_error([&] { TClient_ServicesChanged_Free(&changed); }), "invalid_union");
    EXPECT_EQ(changed.Services.items, nullptr);
    EXPECT_EQ(changed.Services.count, 0u);

    // The same inside the notification a peer sends: the block goes too, and
    // so does the arm around it.
    TClient_NotifyInfo notify;
    // Two leading units come first, then the discriminant of the services arm; the array bytes
    // from above follow as its content.
    Bytes body = units({1, 2, CNTC_ServicesChanged});
    body.insert(body.end(), wire.begin(), wire.end());
    EXPECT_EQ(xdr_error([&] { ipc_decode(XDR_TClient_NotifyInfo, body, notify); }),
              "invalid_union");
    EXPECT_EQ(xdr_error([&] { TClient_NotifyInfo_Free(&notify); }), "invalid_union");
    EXPECT_EQ(notify.Body.ServicesChangeInfo().Services.items, nullptr);
}

TEST(IpcFamily, HolderOfAMovedRecordFreesNothingAndReportsNothing)
{
    // Declared before the holders so that it is still collecting when their destructors run, which
    // is where the reports are made.
    Debug_Lines lines;
    CLNT_Command* clone = nullptr;
    {
        XRPC_Arg_Holder<CLNT_Command, XDR_CLNT_Command> holder;
        holder.value.Body.OpCode = CLNT_MESSAGE;
        holder.value.Body.Message().Line = 3;
        // The move hands the content to the clone and leaves a value the holder can free without
        // complaint. The clone is read after the holder is gone, so it must not depend on it.
        clone = XRPC_Move_Into_Clone(&holder.value);
    }
    EXPECT_EQ(clone->Body.Message().Line, 3);
    CLNT_Command_Free_Clone(clone);
    EXPECT_EQ(lines.text.find("throw_invalid_union"), std::string::npos) << lines.text;

    // A holder whose value was not moved still reports what it cannot free.
    {
        // Opcode 9 selects no arm. The holder's destructor runs at the closing brace and writes
        // the line with the union's name and the value.
        XRPC_Arg_Holder<CLNT_Command, XDR_CLNT_Command> holder;
        holder.value.Body.OpCode = static_cast<CLNT_OpCode>(9);
    }
    EXPECT_NE(lines.text.find("throw_invalid_union(CLNT_Body, 9)"), std::string::npos)
        << lines.text;
}

TEST(IpcFamily, WireSizesOfTheSystemRecords)
{
    // An IPv4 endpoint is version, one address unit and port. An IPv6 one has four address units
    // in between, which makes six units.
    t_ip_endpoint v4;
    v4.addr.version = 4;
    v4.addr.ip4() = 0x7F000001;
    v4.port = 7100;
    EXPECT_EQ(ipc_encode(XDR_t_ip_endpoint, v4), units({4, 0x7F000001, 7100}));
    t_ip_endpoint v6;
    v6.addr.version = 6;
    EXPECT_EQ(ipc_encode(XDR_t_ip_endpoint, v6).size(), 6u * 4u);

    IPC_SC::t_app_reg_list list;
    EXPECT_EQ(ipc_encode(IPC_SC::XDR_t_app_reg_list, list).size(), 289u * 4u);

    IPC_UI_Update::t_read_data empty;
    EXPECT_EQ(ipc_encode(IPC_UI_Update::XDR_t_read_data, empty), units({0, 0}));
    unsigned char five[5] = {1, 2, 3, 4, 5};
    IPC_UI_Update::t_read_data data;
    data.ok = true;
    // The record borrows the stack array, so only the decoded copy below is freed.
    data.data.length = 5;
    data.data.data = five;
    Bytes expected = units({1, 5});
    // Opaque data is padded with zeros to a multiple of four, so five bytes take eight, while the
    // length unit still says 5.
    expected.insert(expected.end(), {1, 2, 3, 4, 5, 0, 0, 0});
    EXPECT_EQ(ipc_encode(IPC_UI_Update::XDR_t_read_data, data), expected);

    IPC_UI_Update::t_read_data back;
    ipc_decode(IPC_UI_Update::XDR_t_read_data, expected, back);
    ASSERT_EQ(back.data.length, 5u);
    EXPECT_EQ(memcmp(back.data.data, five, 5), 0);
    IPC_UI_Update::t_read_data_Free(&back);
    EXPECT_EQ(back.data.data, nullptr);

    // With all sixteen bits set, a signed step on the way would bring back -1 instead of 65535.
    TID tid{0xFFFF, 0xFFFF};
    TID tid_back;
    ipc_decode(XDR_TID, ipc_encode(XDR_TID, tid), tid_back);
    EXPECT_EQ(tid_back.idx, 0xFFFF);
    EXPECT_EQ(tid_back.hash, 0xFFFF);
}

TEST(IpcFamily, EnumValuesOutsideTheItemsTravelAndPrintAsUnknown)
{
    EXPECT_STREQ(__E2S_DBError(static_cast<DBError>(-23)), "<Unknown:DBError>");
    EXPECT_STREQ(__E2S_DBError(TrOwerflow), "TrOwerflow");
    EXPECT_STREQ(__E2S_t_app_type(AT_TOTAL), "AT_TOTAL");
    EXPECT_STREQ(__E2S_t_app_type(static_cast<t_app_type>(49)), "<Unknown:t_app_type>");
    EXPECT_STREQ(__E2S_t_board_type(BT_FXO), "BT_FXO");
    DBN_TID tid;
    // Plain enums are not checked against their items on the wire: 99 survives the round trip.
    // Only a union discriminant raises when its value is unknown.
    tid.src = static_cast<DBN_TID_Src>(99);
    DBN_TID back;
    ipc_decode(XDR_DBN_TID, ipc_encode(XDR_DBN_TID, tid), back);
    EXPECT_EQ(static_cast<int>(back.src), 99);
}

TEST(IpcFamily, FreeCloneOfAMovedCloneReleasesMembersOnce)
{
    IPC_Test::t_edge edge;
    // Strings and array come from the XRPC heap because the free functions return them there; a
    // literal or a stack buffer would not do.
    edge.text = XRPC_StrDup("kept beyond the call");
    edge.password = XRPC_StrDup("secret");
    edge.ids.count = 2;
    edge.ids.items = static_cast<DB_ID*>(XRPC_MemAlloc(2 * sizeof(DB_ID)));
    edge.ids.items[0] = DB_ID{1, 2};
    edge.ids.items[1] = DB_ID{3, 4};

    // The move passes the pointers on and nulls them in the source, so each block keeps exactly
    // one owner.
    IPC_Test::t_edge* clone = XRPC_Move_Into_Clone(&edge);
    EXPECT_EQ(edge.text, nullptr);
    EXPECT_EQ(edge.ids.items, nullptr);
    EXPECT_STREQ(clone->text, "kept beyond the call");
    IPC_Test::t_edge_Free(&edge); // the source owns nothing any more
    IPC_Test::t_edge_Free_Clone(clone);
}

TEST(IpcFamily, PrintersReportFieldsAndMaskSecrets)
{
    IPC_Test::t_edge edge;
    strcpy(edge.name, "alice");
    strcpy(edge.pin, "1234");
    std::string password = "hunter2";
    // This points into the std::string, so the record must not be freed.
    edge.password = password.data();
    edge.kind = IPC_Test::EDGE_TEXT;
    Line_Printer printer;
    IPC_Test::print_t_edge(&printer, "edge", &edge);
    EXPECT_NE(printer.out.find("name=alice\n"), std::string::npos);
    EXPECT_NE(printer.out.find("password=" IPC_SECRET_MASK "\n"), std::string::npos);
    EXPECT_NE(printer.out.find("pin=" IPC_SECRET_MASK "\n"), std::string::npos);
    // Enums print as the item's name followed by its number in parentheses.
    EXPECT_NE(printer.out.find("kind=EDGE_TEXT(2)\n"), std::string::npos);
    EXPECT_EQ(printer.out.find("hunter2"), std::string::npos);
    EXPECT_EQ(printer.out.find("1234"), std::string::npos);

    t_ip_address bad;
    bad.version = 5;
    Line_Printer union_printer;
    print_t_ip_address(&union_printer, "addr", &bad);
    // The printer does not raise on an unknown discriminant. It writes "invalid 5" in place of the
    // arm and still closes the bracket, so a damaged record can be logged.
    EXPECT_EQ(union_printer.out, "addr=<t_ip_address\nversion=5\nversion=invalid 5\n>\n");
}

} // namespace
