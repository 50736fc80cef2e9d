#include "Pbx_Fixture.h"

#include <gtest/gtest.h>

namespace
{

TEST(PbxFixture, EmptyFixtureServesOnlyAReadySystemController)
{
    Pbx_Fixture f;
    std::string error;
    ASSERT_TRUE(Pbx_Parse_Fixture("", "/base", &f, &error)) << error;
    EXPECT_EQ(f.status, 7);
    EXPECT_EQ(f.address, 0x7F000001u);
    ASSERT_EQ(f.applications.size(), 1u);
    EXPECT_EQ(f.applications[0].app, AT_SC);
    EXPECT_TRUE(f.applications[0].listen);
    EXPECT_TRUE(f.applications[0].registered);
}

TEST(PbxFixture, SectionsAndSettings)
{
    const char* text = "# a PBX\n"
                       "[system]\n"
                       "status = 6   ; not ready\n"
                       "address = 10.0.0.5\n"
                       "[application AT_CLIENT_GATE]\n"
                       "registered = no\n"
                       "state = 3\n"
                       "[application 22]\n"
                       "listen = no\n"
                       "[application 0]\n"
                       "state = 5\n"
                       "[update]\n"
                       "accept = 2.0.23, 2.0.22\n"
                       "file client_setup.exe = setup.bin\n"
                       "file /abs = /tmp/abs.bin\n";
    Pbx_Fixture f;
    std::string error;
    ASSERT_TRUE(Pbx_Parse_Fixture(text, "/base", &f, &error)) << error;
    EXPECT_EQ(f.status, 6);
    EXPECT_EQ(f.address, 0x0A000005u);
    ASSERT_EQ(f.applications.size(), 3u);
    EXPECT_EQ(f.find(AT_SC)->state, 5);
    EXPECT_FALSE(f.find(AT_CLIENT_GATE)->registered);
    EXPECT_EQ(f.find(AT_CLIENT_GATE)->state, 3);
    EXPECT_FALSE(f.find(AT_VM)->listen);
    EXPECT_EQ(f.find(AT_DCX), nullptr);
    EXPECT_EQ(f.accepted_versions, (std::set<std::string>{"2.0.22", "2.0.23"}));
    EXPECT_EQ(f.files.at("client_setup.exe"), "/base/setup.bin");
    EXPECT_EQ(f.files.at("/abs"), "/tmp/abs.bin");
}

TEST(PbxFixture, MistakesNameTheirLine)
{
    const struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"status = 7\n", "fixture line 1: setting outside a section"},
        {"[system]\n\nstatus = x\n", "fixture line 3: bad setting 'status'"},
        {"[application AT_NOPE]\n", "fixture line 1: unknown application type in [application AT_NOPE]"},
        {"[application 48]\n", "fixture line 1: unknown application type in [application 48]"},
        {"[nonsense]\n", "fixture line 1: unknown section [nonsense]"},
        {"[system\n", "fixture line 1: section header without ']'"},
        {"[system]\naddress = pbx.example\n", "fixture line 2: bad setting 'address'"},
        {"[application 20]\nlisten = maybe\n", "fixture line 2: bad setting 'listen'"},
        {"[update]\nsomething\n", "fixture line 2: expected 'key = value'"},
    };
    for (const auto& c : cases)
    {
        Pbx_Fixture f;
        std::string error;
        EXPECT_FALSE(Pbx_Parse_Fixture(c.text, "/base", &f, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(PbxFixture, ApplicationTypesByNumberOrName)
{
    EXPECT_EQ(Pbx_Parse_App_Type("0"), AT_SC);
    EXPECT_EQ(Pbx_Parse_App_Type("AT_FILE_MANAGER"), AT_FILE_MANAGER);
    EXPECT_EQ(Pbx_Parse_App_Type("47"), AT_TTS);
    EXPECT_FALSE(Pbx_Parse_App_Type("48"));
    EXPECT_FALSE(Pbx_Parse_App_Type("-1"));
    EXPECT_FALSE(Pbx_Parse_App_Type("AT_TOTAL"));
    EXPECT_FALSE(Pbx_Parse_App_Type(""));
}

} // namespace
