// Call-control addresses and client call commands: which discriminants
// carry an arm, which carry none and which the routines refuse; fixed
// arrays; the text functions of enums with gaps and flag bits.

#include "IPC_CallControl.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

using namespace ipc_checks;

namespace
{

// Units of a TLogAddr whose texts are empty: a fixed string travels as its
// length and only the characters it holds.
constexpr size_t control_log_addr_units = 3;

} // namespace

TEST(IpcCallControl, TextFunctionsNameExactlyTheItems)
{
    struct Case
    {
        // Only the pointer is kept until the loop runs, so each returned text has to outlive its
        // call and must not be overwritten by the next one.
        const char* text;
        const char* expected;
    };
    // Pairs values that have a name with neighbours that have none: 133 is named and 134 is not,
    // and flag value 3 gets the unknown text rather than a joined list of flags. CAUSE_TOTAL
    // counts as an ordinary item with its own text.
    const Case cases[] = {
        {__E2S_URM_NTF_FlagsMask(URM_NTF_NoEarlyMedia), "URM_NTF_NoEarlyMedia"},
        {__E2S_URM_NTF_FlagsMask(static_cast<URM_NTF_FlagsMask>(3)), "<Unknown:URM_NTF_FlagsMask>"},
        {__E2S_TCC_MsgType(static_cast<TCC_MsgType>(5)), "<Unknown:TCC_MsgType>"},
        {__E2S_TCC_MsgType(static_cast<TCC_MsgType>(133)), "SS_MEDIA_INFO_RSP"},
        {__E2S_TCC_MsgType(static_cast<TCC_MsgType>(134)), "<Unknown:TCC_MsgType>"},
        {__E2S_TCC_MergeOrder(static_cast<TCC_MergeOrder>(0)), "<Unknown:TCC_MergeOrder>"},
        {__E2S_TCC_Signal(static_cast<TCC_Signal>(0)), "<Unknown:TCC_Signal>"},
        {__E2S_TCC_CmdResponseType(CC_3RDPARTY_SETUP_RESPONSE), "CC_3RDPARTY_SETUP_RESPONSE"},
        {__E2S_TCC_Cause(static_cast<TCC_Cause>(13)), "<Unknown:TCC_Cause>"},
        {__E2S_TCC_Cause(CAUSE_TOTAL), "CAUSE_TOTAL"},
        {__E2S_TStackType(STACK_FXO_TEST_CALL), "STACK_FXO_TEST_CALL"},
        {__E2S_TStackType(static_cast<TStackType>(23)), "<Unknown:TStackType>"},
        {__E2S_TLegState(LS_WAIT_DISC), "LS_WAIT_DISC"},
        {__E2S_TDevices(UD_ACDAgent), "UD_ACDAgent"},
        {__E2S_TAuthReqType(static_cast<TAuthReqType>(3)), "<Unknown:TAuthReqType>"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.text, c.expected);
}

TEST(IpcCallControl, DeviceAddressCodesTheSelectedArmAfterTheType)
{
    TDevAddr device_id;
    device_id.Type = UD_DEVICEID;
    device_id.dev_id() = DB_ID{3, 42};
    // The type comes first as one unit, 18, and then the arm's boxID 3 and dbID 42.
    EXPECT_EQ(ipc_encode(XDR_TDevAddr, device_id), units({18, 3, 42}));

    TDevAddr unknown;
    unknown.Type = UD_UNKNOWN;
    unknown.UnknownId() = 9;
    EXPECT_EQ(ipc_encode(XDR_TDevAddr, unknown), units({0, 9}));

    TDevAddr internal;
    internal.Type = UD_INTERNAL;
    // An id with all bits set must pass through unchanged, since this arm has no reserved value.
    internal.Id() = 0xFFFFFFFF;
    EXPECT_EQ(ipc_encode(XDR_TDevAddr, internal), units({1, 0xFFFFFFFF}));

    // Decoding has to set Type from the first unit before it can choose the arm that receives the
    // other two.
    TDevAddr back;
    ipc_decode(XDR_TDevAddr, units({18, 3, 42}), back);
    EXPECT_EQ(back.Type, UD_DEVICEID);
    EXPECT_EQ(back.dev_id().boxID, 3u);
    EXPECT_EQ(back.dev_id().dbID, 42);
}

TEST(IpcCallControl, DeviceAddressWithoutArmFailsOnEncodeDecodeAndFree)
{
    // 6 is the named item UD_DEVICE, so having a name in the enum does not give a type an arm. -1
    // covers negative discriminants, which travel as 0xFFFFFFFF.
    for (ESL_INT32 type : {6, 21, -1})
    {
        TDevAddr bad;
        bad.Type = static_cast<TDevices>(type);
        EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TDevAddr, bad); }), "invalid_union") << type;
        EXPECT_EQ(xdr_error(
                      [&]
                      {
                          TDevAddr in;
                          // The spare zero unit after the type keeps the input from being too
                          // short for a one-unit arm, so the error comes from the discriminant.
                          ipc_decode(XDR_TDevAddr, units({static_cast<ESL_UINT32>(type), 0}), in);
                      }),
                  "invalid_union")
            << type;
        // The free pass runs the routine too (TDevAddr_Free itself is empty:
        // the record owns no heap memory).
        EXPECT_EQ(xdr_error([&] { XDR_Free(&bad, &XDR_Proc<TDevAddr, XDR_TDevAddr>); }),
                  "invalid_union")
            << type;
    }
}

TEST(IpcCallControl, PageGroupAddressAlwaysCodesAll64Clients)
{
    TPageGroupAddr page;
    // A count of 1 does not shorten the record: the list is a fixed array, and the 63 unused
    // clients are coded as well.
    page._ClientCnt = 1;
    page._Clients[0] = {0x0A000001, 5004};
    const Bytes bytes = ipc_encode(XDR_TPageGroupAddr, page);
    // 64 clients of two units each plus three trailing units give 131 units, or 524 bytes.
    EXPECT_EQ(bytes.size(), (64u * 2u + 3u) * 4u);
    EXPECT_EQ(unit_at(bytes, 128), 1u); // _ClientCnt follows the 64 clients
}

TEST(IpcCallControl, CommandWithoutBodyCodesHeaderAndTypeOnly)
{
    TCC_Command3rd hold;
    hold.Header.CCAddr.LegID = {1, 2};
    hold.Header.ClientAddr.ID = {3, 4};
    hold.Body.MsgType = CC_CUI_HOLD_REQ;
    // The leg id 1, 2 and the client id 3, 4 form the four-unit header, then 112 is the message
    // type and nothing follows it.
    EXPECT_EQ(ipc_encode(XDR_TCC_Command3rd, hold), units({1, 2, 3, 4, 112}));

    TCC_Command3rd disc;
    // The header is left at its defaults, which the expected bytes show as four zero units before
    // type 111 and cause 7.
    disc.Body.MsgType = CC_CUI_DISC_REQ;
    disc.Body.DiscReq().Cause = CAUSE_NORMAL_DISC;
    EXPECT_EQ(ipc_encode(XDR_TCC_Command3rd, disc), units({0, 0, 0, 0, 111, 7}));

    TCC_Command3rd transfer;
    transfer.Body.MsgType = CC_CUI_TRANSFER_REQ;
    // Four header units, the message type, one more unit and three empty text lengths make 9
    // units, or 36 bytes.
    EXPECT_EQ(ipc_encode(XDR_TCC_Command3rd, transfer).size(), (4 + 1 + 1 + control_log_addr_units) * 4);

    // CC_HOLD_REQ is accepted by TCC_MsgBody but refused here, because each union keeps its own
    // set of message types. A type added to one is not thereby accepted by the other.
    for (TCC_MsgType refused : {CC_HOLD_REQ, CC_DISC_REQ, CC_UNDEFINED, static_cast<TCC_MsgType>(116)})
    {
        TCC_Command3rd bad;
        bad.Body.MsgType = refused;
        EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TCC_Command3rd, bad); }), "invalid_union") << refused;
    }
}

TEST(IpcCallControl, CommandResponseBodyRefusesZero)
{
    // A fresh body has no usable arm, so a response type must be chosen before the body can be
    // sent.
    TCC_CmdResponseBody none;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TCC_CmdResponseBody, none); }), "invalid_union");

    TCC_CmdResponseBody reject;
    reject.CmdResponseType = CC_3RDPARTY_COMMAND_REJECT;
    reject.CommandReject().MsgType = CC_CUI_MERGE_REQ;
    // 2 is the reject response and 115 is the type of the command that was rejected.
    EXPECT_EQ(ipc_encode(XDR_TCC_CmdResponseBody, reject), units({2, 115}));
}

TEST(IpcCallControl, ForceSessionControlCodesOneUnitOrTwo)
{
    TCC_ForceSessionControlInfo preference;
    // The default selects the user preference, which has no arm, so an untouched record can be
    // encoded and takes a single unit.
    EXPECT_EQ(preference.Force, TCC_FSCT_USE_USER_PREF);
    EXPECT_EQ(ipc_encode(XDR_TCC_ForceSessionControlInfo, preference), units({0}));

    TCC_ForceSessionControlInfo force;
    force.Force = TCC_FSCT_FORCE;
    // The arm is filled after Force is set, and both values happen to be 1 on the wire: first the
    // discriminant, then the control type.
    force.ControlType() = sct_ByQVOR;
    EXPECT_EQ(ipc_encode(XDR_TCC_ForceSessionControlInfo, force), units({1, 1}));

    TCC_ForceSessionControlInfo bad;
    bad.Force = static_cast<TCC_ForceSessionControlType>(2);
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TCC_ForceSessionControlInfo, bad); }), "invalid_union");
}

TEST(IpcCallControl, ThirdPartyInfoBodyEmptyArmCodesTheTypeOnly)
{
    TCC_3rdPartyInfoBody empty;
    // Unlike the command response body, this union accepts 0 as a type without an arm.
    EXPECT_EQ(ipc_encode(XDR_TCC_3rdPartyInfoBody, empty), units({0}));
    TCC_3rdPartyInfoBody pickup;
    pickup.InfoType = TCC_3rdType_Pickup;
    pickup.PickupToOperatorID() = DB_ID{0, 5};
    EXPECT_EQ(ipc_encode(XDR_TCC_3rdPartyInfoBody, pickup), units({2, 0, 5}));
}

TEST(IpcCallControl, FixedStringsOfTheLogicalAddressAreCut)
{
    TLogAddr addr;
    // With no NUL in the field, the encoder must stop by the field's size; a plain string length
    // would run into the member behind it.
    memset(addr.Phn__, '5', sizeof addr.Phn__); // 32 characters, no NUL
    const Bytes bytes = ipc_encode(XDR_TLogAddr, addr);
    // Url__ empty, Phn__ cut to 31 characters (8 units), Display__ empty.
    EXPECT_EQ(bytes.size(), (1u + 1u + 8u + 1u) * 4u);
    // Unit 0 is the zero length of Url__, so the length of Phn__ is unit 1 and its characters
    // start at byte 8.
    EXPECT_EQ(unit_at(bytes, 1), 31u);
    // Byte 38 is 8 + 30, the last of the 31 characters, and byte 39 fills the eighth unit.
    EXPECT_EQ(bytes[4 * 9 + 2], '5'); // the 31st character
    EXPECT_EQ(bytes[4 * 9 + 3], 0);   // its pad
}

TEST(IpcCallControl, UnionPrinterShowsTypeThenOnlyTheSelectedArm)
{
    TUserAddr user;
    strcpy(user.LogAddr.Display__, "Reception");
    user.DevAddr.Type = UD_DEVICEID;
    user.DevAddr.dev_id() = DB_ID{1, 2};
    Line_Printer printer;
    print_TUserAddr(&printer, "user", &user);
    EXPECT_TRUE(printer.has_line("Display__=Reception"));
    EXPECT_TRUE(printer.has_line("DevAddr=<TDevAddr"));
    EXPECT_TRUE(printer.has_line("Type=UD_DEVICEID(18)"));
    EXPECT_TRUE(printer.has_line("dev_id={DB_ID"));
    // The arms of a union share storage, so printing one that is not selected would show the bytes
    // of another under a wrong name.
    EXPECT_FALSE(printer.contains("UnknownId"));

    TDevAddr bad;
    bad.Type = UD_DEVICE;
    Line_Printer bad_printer;
    print_TDevAddr(&bad_printer, "device", &bad);
    // The printer reports a type without an arm as text and carries on, where the coding routine
    // fails with invalid_union for the same value.
    EXPECT_TRUE(bad_printer.has_line("Type=invalid 6"));
}
