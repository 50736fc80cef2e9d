// Trunk configuration records: fixed time-slot maps, bounded circuit and
// group lists, the PPP password's bound and mask, and the module list.

#include "IPC_TrunkConfig.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ipc_checks;

TEST(IpcTrunkConfig, CircuitAlwaysCarriesAll32TimeSlots)
{
    PCMCircuitRec circuit;
    circuit.timeslots.usage[31] = TS_DATA;
    const Bytes bytes = ipc_encode(XDR_PCMCircuitRec, circuit);
    EXPECT_EQ(bytes.size(), 44u * 4u);
    EXPECT_EQ(unit_at(bytes, 5 + 31), static_cast<ESL_UINT32>(TS_DATA));
}

TEST(IpcTrunkConfig, ListBoundsAreCheckedOnEncode)
{
    std::vector<PCMCircuitRec> circuits(27);
    PCMConfRec conf;
    conf.pcms.count = 26;
    conf.pcms.items = circuits.data();
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_PCMConfRec, conf); }), "none");
    conf.pcms.count = 27;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_PCMConfRec, conf); }), "invalid_size");

    std::vector<t_bri_st_circuit> bri(40);
    std::vector<t_bri_voice_group> groups(13);
    t_bri_st_config config;
    config.circuit.count = 40;
    config.circuit.items = bri.data();
    config.voice_group.count = 12;
    config.voice_group.items = groups.data();
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_t_bri_st_config, config); }), "none");
    config.voice_group.count = 13;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_t_bri_st_config, config); }), "invalid_size");
}

TEST(IpcTrunkConfig, PppPasswordIsCutTo15AndMasked)
{
    t_ppp_config ppp;
    strcpy(ppp.user_name, "isp");
    memcpy(ppp.password, "0123456789abcdef", 16); // 16 characters, no NUL
    const Bytes bytes = ipc_encode(XDR_t_ppp_config, ppp);
    // flavor, authentication, user_name (1 + 1 unit), then the password's length.
    EXPECT_EQ(unit_at(bytes, 4), 15u);

    Line_Printer printer;
    print_t_ppp_config(&printer, "ppp", &ppp);
    EXPECT_TRUE(printer.has_line("user_name=isp"));
    EXPECT_TRUE(printer.has_line("password=" IPC_SECRET_MASK));
    EXPECT_FALSE(printer.contains("0123"));
}

TEST(IpcTrunkConfig, ModuleListAlwaysCarriesFourModulesWithEmptyTexts)
{
    t_module_info_list list;
    list.modules[2].type = 3;
    const Bytes bytes = ipc_encode(XDR_t_module_info_list, list);
    EXPECT_EQ(bytes.size(), 4u * 8u * 4u);

    t_module_info_list back;
    ipc_decode(XDR_t_module_info_list, bytes, back);
    EXPECT_EQ(back.modules[2].type, 3);
    for (const auto& module : back.modules)
    {
        ASSERT_NE(module.text1, nullptr);
        EXPECT_STREQ(module.text1, "");
        ASSERT_NE(module.text6, nullptr);
        EXPECT_STREQ(module.text6, "");
    }
    t_module_info_list_Free(&back);
    EXPECT_EQ(back.modules[3].text6, nullptr);
}

TEST(IpcTrunkConfig, TextFunctionsOfUnnamedRecordsEnums)
{
    EXPECT_STREQ(__E2S_AnalogModuleTypeEnum(FXO), "FXO");
    EXPECT_STREQ(__E2S_PCMSideEnum(static_cast<PCMSideEnum>(2)), "<Unknown:PCMSideEnum>");
    EXPECT_STREQ(__E2S_PCMVoiceGroupAttenuationEnum(vga_minus_22_5_dB), "vga_minus_22_5_dB");
}
