// System settings: the add result's arms, the gaps of the setting enums and
// the masking of setting values, which may be passwords.

#include "IPC_SystemSettings.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

#include <string>

using namespace ipc_checks;

TEST(IpcSystemSettings, AddResultCodesAnIdOrAnErrorAndRefusesOtherTypes)
{
    DB_Add_Result ok;
    ok.Type = dbadd_OK;
    ok.ID() = DB_ID{1, 7};
    EXPECT_EQ(ipc_encode(XDR_DB_Add_Result, ok), units({0, 1, 7}));

    DB_Add_Result err;
    err.Type = dbadd_Err;
    err.Error() = UserNotFound;
    EXPECT_EQ(ipc_encode(XDR_DB_Add_Result, err), units({1, static_cast<ESL_UINT32>(-8)}));

    DB_Add_Result bad;
    bad.Type = static_cast<DB_Add_Result_Type>(2);
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_DB_Add_Result, bad); }), "invalid_union");
    EXPECT_EQ(xdr_error(
                  [&]
                  {
                      DB_Add_Result in;
                      ipc_decode(XDR_DB_Add_Result, units({2, 0}), in);
                  }),
              "invalid_union");
}

TEST(IpcSystemSettings, EnumTextsKnowOnlyTheListedValues)
{
    struct Row
    {
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {__E2S_SetResult(static_cast<SetResult>(-2)), "srReadOnlySetting"},
        {__E2S_SetResult(static_cast<SetResult>(1)), "<Unknown:SetResult>"},
        {__E2S_StringSettings(static_cast<StringSettings>(80)), "ss_7960_SWVersion"},
        {__E2S_StringSettings(static_cast<StringSettings>(5)), "<Unknown:StringSettings>"},
        {__E2S_IntegerSettings(static_cast<IntegerSettings>(130)), "is_Cisco7960_Sync_Num"},
        {__E2S_IntegerSettings(static_cast<IntegerSettings>(61)), "<Unknown:IntegerSettings>"},
        {__E2S_Countries(ceMaxCountries), "ceMaxCountries"},
        {__E2S_RouteType(rtBloked), "rtBloked"},
        {__E2S_KIPAProfileType(ka_KIPBX), "ka_KIPBX"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.text, row.expected);
}

TEST(IpcSystemSettings, StringValueAbove256BytesFailsAndIsNeverPrinted)
{
    std::string text_256(256, 'v'), text_257(257, 'v');
    StringSettingInput input;
    input._Parameter = ss_FTP_Password;
    input._Value = text_256.data();
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_StringSettingInput, input); }), "none");
    input._Value = text_257.data();
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_StringSettingInput, input); }), "invalid_size");

    input._Value = const_cast<char*>("hunter2");
    Line_Printer printer;
    print_StringSettingInput(&printer, "input", &input);
    EXPECT_FALSE(printer.contains("hunter2"));
    EXPECT_TRUE(printer.has_line(std::string("_Value=") + IPC_SECRET_MASK));
    EXPECT_TRUE(printer.has_line("_Parameter=ss_FTP_Password(72)"));

    StringSettingValue value;
    value._Value = const_cast<char*>("hunter2");
    Line_Printer value_printer;
    print_StringSettingValue(&value_printer, "value", &value);
    EXPECT_FALSE(value_printer.contains("hunter2"));
}
