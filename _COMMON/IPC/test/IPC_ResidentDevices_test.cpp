// Resident devices: the inlined base fields, the nested KIPA part of a
// KIPB device, the 255-byte user agent, empty lists, flag texts and masked
// device passwords.

#include "IPC_ResidentDevices.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

using namespace ipc_checks;

TEST(IpcResidentDevices, KipbCodesTheKipaFieldsFirstThenTheAddress)
{
    KIPBDevice device;
    // The device type is in unit 5: the two ids take units 0 to 3, and the empty Unique_ID takes
    // unit 4 as a length of 0.
    device.kipaPart_.DeviceType = rdtKIPB;
    // The version selects the address arm. Version 4 in unit 14 is followed by one address unit,
    // 18 units in all; version 0 has no arm, so the record shrinks to 17.
    device.WAN_IP.version = 4;
    device.WAN_IP.ip4() = 0x0A000001;
    const Bytes v4 = ipc_encode(XDR_KIPBDevice, device);
    ASSERT_EQ(v4.size(), 18u * 4u);
    EXPECT_EQ(unit_at(v4, 5), static_cast<ESL_UINT32>(rdtKIPB)); // after the two ids and Unique_ID
    EXPECT_EQ(unit_at(v4, 14), 4u);
    EXPECT_EQ(unit_at(v4, 15), 0x0A000001u);

    device.WAN_IP.version = 0;
    EXPECT_EQ(ipc_encode(XDR_KIPBDevice, device).size(), 17u * 4u);
}

TEST(IpcResidentDevices, DeviceKindsRepeatTheBaseFieldsInline)
{
    SIPDevice sip;
    // The record only borrows the literal. It is printed and encoded here but must not go to a
    // free function, which would release the text.
    sip.Unique_ID = const_cast<char*>("ab12");
    Line_Printer printer;
    print_SIPDevice(&printer, "dev", &sip);
    EXPECT_FALSE(printer.contains("ResidentDeviceBase"));
    // A result of 0 from rfind with start 0 means that the output begins with this text, so the
    // first base field follows the opening line directly, without a nested record.
    EXPECT_EQ(printer.out.rfind("dev={SIPDevice\nResident_ID={DB_ID\n", 0), 0u);
    EXPECT_TRUE(printer.has_line("Unique_ID=ab12"));

    // The base's own wire form is the head of every kind.
    ResidentDeviceBase base;
    // Both records need the same Unique_ID, because its text is part of the bytes compared. After
    // the shared head a SIPDevice adds three units of its own.
    base.Unique_ID = sip.Unique_ID;
    const Bytes head = ipc_encode(XDR_ResidentDeviceBase, base);
    const Bytes whole = ipc_encode(XDR_SIPDevice, sip);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), whole.begin()));
    EXPECT_EQ(whole.size(), head.size() + 3u * 4u);
}

TEST(IpcResidentDevices, DevicePasswordsAreMasked)
{
    KIPCDevice kipc;
    kipc.Password = const_cast<char*>("phone-pw");
    Line_Printer printer;
    print_KIPCDevice(&printer, "kipc", &kipc);
    EXPECT_FALSE(printer.contains("phone-pw"));

    KIPBDevice kipb;
    // Only the password is masked and the login stays readable. Unlike the inlined base fields,
    // kipaPart_ is printed as a record of its own.
    kipb.PoE_Login = const_cast<char*>("poe-user");
    kipb.PoE_Pass = const_cast<char*>("poe-pw");
    Line_Printer kipb_printer;
    print_KIPBDevice(&kipb_printer, "kipb", &kipb);
    EXPECT_FALSE(kipb_printer.contains("poe-pw"));
    EXPECT_TRUE(kipb_printer.has_line("PoE_Login=poe-user"));
    EXPECT_TRUE(kipb_printer.has_line("kipaPart_={KIPADevice"));
}

TEST(IpcResidentDevices, UserAgentCarriesAtMost254Characters)
{
    DBN_DeviceInfo info;
    // Without a terminating zero in the array, the encoder has to cut the text at 254 characters.
    // Its length is unit 14.
    memset(info.User_Agent, 'u', sizeof info.User_Agent);
    const Bytes wire = ipc_encode(XDR_DBN_DeviceInfo, info);
    EXPECT_EQ(unit_at(wire, 14), 254u);

    // The 14 units before the text are reused and the length is raised to 255. Then come 256
    // bytes, since 255 is padded to a multiple of four, and seven more units, so the length is
    // refused and not a lack of data.
    Bytes received(wire.begin(), wire.begin() + 14 * 4);
    const Bytes length = units({255});
    received.insert(received.end(), length.begin(), length.end());
    received.resize(received.size() + 256 + 7 * 4, 'u');
    EXPECT_EQ(xdr_error(
                  [&]
                  {
                      DBN_DeviceInfo in;
                      ipc_decode(XDR_DBN_DeviceInfo, received, in);
                  }),
              "invalid_size");
}

TEST(IpcResidentDevices, EmptyListsAreEightCounts)
{
    ResidentDeviceList lists;
    // An empty list is its count alone, so eight lists give eight zero units.
    EXPECT_EQ(ipc_encode(XDR_ResidentDeviceList, lists), units({0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(IpcResidentDevices, FlagTextsKnowSingleValuesOnly)
{
    struct Row
    {
        ESL_INT32 value;
        const char* text;
    };
    // The lookup compares the whole number and does not split it into bits, so 3 gets the fallback
    // text. The values -1 and 0 are items with their own texts.
    const Row rows[] = {
        {-1, "DBN_DeviceInfo_AllFlags"},
        {0, "DBN_DeviceInfo_NotSet"},
        {3, "<Unknown:DBN_DeviceInfo_Flags>"},
        {65536, "DBN_DeviceInfo_SendsRegister"},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(__E2S_DBN_DeviceInfo_Flags(static_cast<DBN_DeviceInfo_Flags>(row.value)), row.text);
    EXPECT_STREQ(__E2S_TransportType(static_cast<TransportType>(3)), "<Unknown:TransportType>");
}
