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

namespace
{

TEST(PbxFixture, GateSectionsDescribeWhatTheClientGateServes)
{
    const char* text = "[user alice]\n"
                       "password = pw\n"
                       "id = 101\n"
                       "extension = 201\n"
                       "voicemail = 201\n"
                       "[device DESK 1]\n"
                       "id = 301\n"
                       "user = alice\n"
                       "[device DESK 2]\n"
                       "active = no\n"
                       "hook = off\n"
                       "[speed_dial 3]\n"
                       "phone = 100\n"
                       "[location Head office]\n"
                       "default = yes\n"
                       "[gate]\n"
                       "system = 2\n"
                       "page_server = 10.0.0.9\n"
                       "[records]\n"
                       "groups = 00000003\n";
    Pbx_Fixture f;
    std::string error;
    ASSERT_TRUE(Pbx_Parse_Fixture(text, "/base", &f, &error)) << error;
    EXPECT_TRUE(f.gate.serve);
    EXPECT_EQ(f.gate.system, 2u);
    EXPECT_EQ(f.gate.page_server, 0x0A000009u);
    ASSERT_NE(f.gate.user("alice"), nullptr);
    EXPECT_EQ(f.gate.user("alice")->password, "pw");
    EXPECT_EQ(f.gate.user("alice")->voicemail, 201);
    EXPECT_EQ(f.gate.user("alice")->profile, "");
    ASSERT_EQ(f.gate.devices.size(), 2u);
    EXPECT_EQ(f.gate.devices[0].name, "DESK 1");
    // Simulated desk phones: in service and on hook unless the fixture says.
    EXPECT_TRUE(f.gate.devices[0].active);
    EXPECT_FALSE(f.gate.devices[0].off_hook);
    EXPECT_FALSE(f.gate.devices[1].active);
    EXPECT_TRUE(f.gate.devices[1].off_hook);
    EXPECT_EQ(f.gate.speed_dials.at(0).number, 3);
    EXPECT_TRUE(f.gate.locations.at(0).is_default);
    EXPECT_EQ(f.gate.records.at("groups"), (std::vector<unsigned char>{0, 0, 0, 3}));

    Pbx_Fixture plain;
    ASSERT_TRUE(Pbx_Parse_Fixture("[application AT_CLIENT_GATE]\n", "/base", &plain, &error));
    EXPECT_FALSE(plain.gate.serve);
}

TEST(PbxFixture, RulesKeepTheirTextWithHashesAndSemicolons)
{
    const char* text = "[user alice]\n"
                       "[rule Office hours]\n"
                       "user = alice\n"
                       "number = 2\n"
                       "enabled = no\n"
                       "addressee = 102\n"
                       "address = #200 # the destination\n"
                       "command = chrForward2Address\n"
                       "text = (Version 2 )(Triggers )(Conditions )(Actions (ForwardTo \"#200;1\" ))  \n"
                       "[rule Second]\n"
                       "user = alice\n"
                       "command = 3\n";
    Pbx_Fixture f;
    std::string error;
    ASSERT_TRUE(Pbx_Parse_Fixture(text, "/base", &f, &error)) << error;
    ASSERT_EQ(f.gate.rules.size(), 2u);
    const Pbx_Gate_Rule& r = f.gate.rules[0];
    EXPECT_EQ(r.name, "Office hours");
    EXPECT_EQ(r.user, "alice");
    EXPECT_EQ(r.number, 2);
    EXPECT_FALSE(r.enabled);
    EXPECT_EQ(r.addressee, 102);
    EXPECT_EQ(r.address, "") << "other settings keep their comments";
    EXPECT_EQ(r.command, 1);
    EXPECT_EQ(r.text, "(Version 2 )(Triggers )(Conditions )(Actions (ForwardTo \"#200;1\" ))");
    EXPECT_EQ(f.gate.rules[1].command, 3);
    EXPECT_TRUE(f.gate.rules[1].enabled);
    EXPECT_EQ(f.gate.rules[1].addressee, -1);

    const struct
    {
        const char* text;
        const char* error;
    } mistakes[] = {
        {"[rule R]\nuser = nobody\n", "fixture: rule R belongs to unknown user nobody"},
        {"[user a]\n[rule R]\nuser = a\ncommand = 4\n", "fixture line 4: bad setting 'command'"},
        {"[user a]\n[rule R]\nuser = a\nnumber = 40000\n", "fixture line 4: bad setting 'number'"},
        {"[rule]\n", "fixture line 1: [rule] needs a name"},
    };
    for (const auto& c : mistakes)
    {
        Pbx_Fixture bad;
        EXPECT_FALSE(Pbx_Parse_Fixture(c.text, "/base", &bad, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(PbxFixture, CallRecordsKeepTheirRelativeTimesAndParties)
{
    const char* text = "[user alice]\n"
                       "[cdr missed]\n"
                       "user = alice\n"
                       "id = 11\n"
                       "end = -60\n"
                       "caller = 0301234\n"
                       "[cdr talked]\n"
                       "user = alice\n"
                       "id = 12\n"
                       "connect = -600\n"
                       "end = -300\n"
                       "direction = outgoing\n"
                       "type = chat\n"
                       "party = 102\n"
                       "first = Bob\n"
                       "redirect = Sales\n"
                       "notable = 7\n"
                       "later = yes\n";
    Pbx_Fixture f;
    std::string error;
    ASSERT_TRUE(Pbx_Parse_Fixture(text, "/base", &f, &error)) << error;
    ASSERT_EQ(f.gate.cdrs.size(), 2u);
    const Pbx_Gate_Cdr& missed = f.gate.cdrs[0];
    EXPECT_FALSE(missed.connected);
    EXPECT_EQ(missed.end, -60);
    EXPECT_EQ(missed.direction, 2);
    EXPECT_EQ(missed.party, -1);
    EXPECT_EQ(missed.notable, -1);
    const Pbx_Gate_Cdr& talked = f.gate.cdrs[1];
    EXPECT_TRUE(talked.connected);
    EXPECT_EQ(talked.connect, -600);
    EXPECT_EQ(talked.direction, 1);
    EXPECT_EQ(talked.type, 2);
    EXPECT_EQ(talked.party, 102);
    EXPECT_EQ(talked.redirect, "Sales");
    EXPECT_EQ(talked.notable, 7);
    EXPECT_FALSE(missed.later);
    EXPECT_TRUE(talked.later);
}

TEST(PbxFixture, LargeFixtureFindsEveryUserAndTheLastDuplicate)
{
    // Users are found by name however many there are, also after the
    // fixture is copied; a duplicate at the very end is still caught.
    std::string text;
    const int users = 20000;
    for (int i = 0; i < users; ++i)
        text += "[user u" + std::to_string(i) + "]\nid = " + std::to_string(i) + "\n";
    text += "[device D]\nuser = u" + std::to_string(users - 1) + "\n";
    Pbx_Fixture f;
    std::string error;
    ASSERT_TRUE(Pbx_Parse_Fixture(text, "/base", &f, &error)) << error;
    const Pbx_Fixture copy = f;
    for (int i : {0, 1, users / 2, users - 1})
    {
        const Pbx_Gate_User* u = copy.gate.user("u" + std::to_string(i));
        ASSERT_NE(u, nullptr) << i;
        EXPECT_EQ(u->id, i);
        EXPECT_EQ(copy.gate.user_index("u" + std::to_string(i)), i);
    }
    EXPECT_EQ(copy.gate.user("U0"), nullptr); // names compare exactly, as before
    EXPECT_EQ(copy.gate.user_index("nobody"), -1);

    Pbx_Fixture twice;
    EXPECT_FALSE(Pbx_Parse_Fixture(text + "[user u0]\n", "/base", &twice, &error));
    EXPECT_EQ(error, "fixture line " + std::to_string(2 * users + 3) + ": user u0 given twice");
}

TEST(PbxFixture, GateMistakesAreRefused)
{
    const struct
    {
        const char* text;
        const char* error;
    } cases[] = {
        {"[user]\n", "fixture line 1: [user] needs a name"},
        {"[user a]\n[user a]\n", "fixture line 2: user a given twice"},
        {"[user a]\ncolour = red\n", "fixture line 2: bad setting 'colour'"},
        {"[speed_dial one]\n", "fixture line 1: [speed_dial] needs a number"},
        {"[records]\nx = 0g\n", "fixture line 2: bad setting 'x'"},
        {"[device D]\nuser = nobody\n", "fixture: device D belongs to unknown user nobody"},
        {"[cdr c]\nuser = nobody\n", "fixture: cdr c belongs to unknown user nobody"},
        {"[user a]\n[cdr c]\nuser = a\ndirection = sideways\n", "fixture line 4: bad setting 'direction'"},
        {"[gate]\npage_server = somewhere\n", "fixture line 2: bad setting 'page_server'"},
        {"[device D]\nhook = up\n", "fixture line 2: bad setting 'hook'"},
        {"[user a]\noperator_profile = P\noperator_service = Nowhere\n",
         "fixture: user a names unknown service Nowhere"},
        {"[user a]\nlogged_in = Nowhere\n", "fixture: user a names unknown service Nowhere"},
        {"[user a]\nbuddy = b\n", "fixture: user a names unknown buddy b"},
        {"[user a]\nbuddy = a\n", "fixture: user a names unknown buddy a"},
        {"[service S]\n[user a]\noperator_service = S\n",
         "fixture: user a has operator services but no operator_profile"},
    };
    for (const auto& c : cases)
    {
        Pbx_Fixture f;
        std::string error;
        EXPECT_FALSE(Pbx_Parse_Fixture(c.text, "/base", &f, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

} // namespace

namespace
{
TEST(PbxFixture, MailsBelongToAUserWithAMailboxOrAService)
{
    const std::string people = "[user alice]\nid = 101\nvoicemail = 201\n[user bob]\nid = 102\n"
                               "[service Sales]\nid = 401\n";
    Pbx_Fixture f;
    std::string error;
    ASSERT_TRUE(Pbx_Parse_Fixture(people + "[mail a]\nuser = alice\nnumber = 5\ntype = 4\nfile = 201/m5.wav\n"
                                           "size = 100\nduration = 3\ntime = -60\nsource = 202\nfirst = Bob\n"
                                           "callback = 555\n[mail b]\nservice = Sales\nnumber = 6\n",
                                  "/base", &f, &error))
        << error;
    ASSERT_EQ(f.gate.mails.size(), 2u);
    const Pbx_Gate_Mail& a = f.gate.mails[0];
    EXPECT_EQ(a.box, "user alice");
    EXPECT_EQ(a.number, 5);
    EXPECT_EQ(a.type, 4);
    EXPECT_EQ(a.file, "201/m5.wav");
    EXPECT_EQ(a.size, 100);
    EXPECT_EQ(a.duration, 3);
    EXPECT_EQ(a.time, -60);
    EXPECT_EQ(a.source, "202");
    EXPECT_EQ(a.first, "Bob");
    EXPECT_EQ(a.callback, "555");
    EXPECT_EQ(f.gate.mails[1].box, "service Sales");

    const struct
    {
        const char* mail;
        const char* why;
    } mistakes[] = {
        {"[mail x]\nuser = bob\n", "a user without a mailbox"},
        {"[mail x]\nuser = nobody\n", "an unknown user"},
        {"[mail x]\nservice = Support\n", "an unknown service"},
        {"[mail x]\nnumber = 1\n", "no box"},
        {"[mail x]\nuser = alice\ntype = 3\n", "type 3 is not used"},
        {"[mail x]\nuser = alice\nfile = 201/a-name-that-is-far-too-long-for-the-record.wav\n", "a long file name"},
    };
    for (const auto& mistake : mistakes)
    {
        Pbx_Fixture wrong;
        EXPECT_FALSE(Pbx_Parse_Fixture(people + mistake.mail, "/base", &wrong, &error)) << mistake.why;
    }
}
} // namespace
