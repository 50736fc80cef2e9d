#include "KPConfigParser.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "KPConfigValue.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Groups.h"
#include "KP_Debug_Level.h"

namespace
{

using KP::KPConfigParser;

struct ValueCase
{
    const char* what;
    const char* text;
    const char* section;
    const char* key;
    const char* expected; // the value text, or null for a missing key
};

TEST(KPConfigParser, FindsTheValuesTheFileGives)
{
    static const ValueCase cases[] = {
        {"lower-case header and key, blanks around =", "[sip_config]\n  proxy_addr = 10.0.0.1\n", "SIP_CONFIG",
         "PROXY_ADDR", "10.0.0.1"},
        {"trailing blanks and tabs are no part of the value", "[A]\nK=v w \t \n", "A", "K", "v w"},
        {"tab before the key and after =", "[A]\n\tK\t=\tv\n", "A", "K", "v"},
        {"empty value", "[A]\nK=\n", "A", "K", ""},
        {"header after a blank is no header", "\n [NET_CONFIG]\nIP_ADDR=1.2.3.4\n", "NET_CONFIG", "IP_ADDR",
         nullptr},
        {"rest of the header line ignored", "[NET_CONFIG] old\nIP_ADDR=1.2.3.4\n", "NET_CONFIG", "IP_ADDR",
         "1.2.3.4"},
        {"name must end at ]", "[NET_CONFIGX]\nIP_ADDR=1.2.3.4\n", "NET_CONFIG", "IP_ADDR", nullptr},
        {"first of two sections", "[NET_CONFIG]\nIP_ADDR=1.1.1.1\n[NET_CONFIG]\nIP_ADDR=2.2.2.2\nDOMAIN=d\n",
         "NET_CONFIG", "DOMAIN", nullptr},
        {"first of two sections, its value", "[NET_CONFIG]\nIP_ADDR=1.1.1.1\n[NET_CONFIG]\nIP_ADDR=2.2.2.2\n",
         "NET_CONFIG", "IP_ADDR", "1.1.1.1"},
        {"first of two keys", "[NET_CONFIG]\nIP_ADDR=1.1.1.1\nip_addr=2.2.2.2\n", "NET_CONFIG", "IP_ADDR",
         "1.1.1.1"},
        {"section ends at the next [", "[A]\nK=1\n[B]\nL=2\n", "A", "L", nullptr},
        {"line without = ignored", "[A]\nK\nL=2\n", "A", "K", nullptr},
        {"line beginning with = ignored", "[A]\n=K\n", "A", "", nullptr},
        {"empty lines skipped", "[A]\n\n\nK=1\n", "A", "K", "1"},
        {"carriage return before line feed ends the line", "[A]\r\nK=v\r\nL=w\r\n", "A", "K", "v"},
        {"carriage returns and blanks before the line feed", "[A]\r\nK=pbx.test \r\r\n", "A", "K", "pbx.test"},
        {"a carriage return ending the file", "[A]\nK=v\r", "A", "K", "v"},
        {"no line end at the end of the file", "[A]\nK=v", "A", "K", "v"},
        {"key must match whole", "[A]\nKEY=v\n", "A", "KE", nullptr},
    };
    for (const ValueCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        KPConfigParser parser(c.text, strlen(c.text));
        parser.SelectSection(c.section);
        ESL_String value("unchanged");
        parser.ReadString(value, c.key, nullptr);
        EXPECT_STREQ(value.c_str(), c.expected ? c.expected : "unchanged");
        EXPECT_EQ(parser.FindKey(c.key) >= 0, c.expected != nullptr);
    }
}

// A value that still holds a control character (a CR in the middle, a
// NUL) would reach headers and host names: refused as if missing, with a
// warning that names the key.
TEST(KPConfigParser, AValueWithAControlCharacterIsRefusedNamingItsKey)
{
    KP::DebugLevelScope level(KP::DG_CfgMgr);
    KP::DebugCapture capture;
    const std::string text = std::string("[A]\nK=v\rw\nL=x") + '\0' + "y\nM=\tok\tfine\nN=yes\x01\n";
    KPConfigParser parser(text.data(), text.size());
    parser.SelectSection("A");
    ESL_String value("old");
    parser.ReadString(value, "K", nullptr);
    EXPECT_STREQ(value.c_str(), "old");
    parser.ReadString(value, "L", "default");
    EXPECT_STREQ(value.c_str(), "default");
    parser.ReadString(value, "M", nullptr);
    EXPECT_STREQ(value.c_str(), "ok\tfine"); // a tab inside is a blank
    EXPECT_FALSE(parser.ReadBool("N", false));
    EXPECT_TRUE(capture.Contains("[WARN] K refused: its value holds control character 0x0D."));
    EXPECT_TRUE(capture.Contains("[WARN] L refused: its value holds control character 0x00."));
    EXPECT_TRUE(capture.Contains("[WARN] N refused: its value holds control character 0x01."));
    EXPECT_FALSE(capture.Contains("M refused"));
}

TEST(KPConfigParser, ANumberOutsideItsRangeIsRefusedNamingItsKey)
{
    KP::DebugLevelScope level(KP::DG_CfgMgr);
    KP::DebugCapture capture;
    const char text[] = "[A]\nP=9999999\nQ=-5\nR=100000000000000000000\nS=65535\nT=1x\n";
    KPConfigParser parser(text, sizeof text - 1);
    parser.SelectSection("A");
    EXPECT_EQ(parser.ReadInt("P", 5060, 1, 65535), 5060);
    EXPECT_EQ(parser.ReadInt("Q", 33000, 1, 65535), 33000);
    EXPECT_EQ(parser.ReadInt("R", 7, 0, 63), 7);
    EXPECT_EQ(parser.ReadInt("S", 1, 1, 65535), 65535);
    EXPECT_EQ(parser.ReadInt("T", 9, 1, 65535), 1);
    EXPECT_EQ(parser.ReadInt("U", 9, 1, 65535), 9);
    EXPECT_TRUE(capture.Contains("[WARN] P=9999999 refused: not in 1..65535; 5060 stays."));
    EXPECT_TRUE(capture.Contains("[WARN] Q=-5 refused: not in 1..65535; 33000 stays."));
    EXPECT_TRUE(capture.Contains("[WARN] R=100000000000000000000 refused: not in 0..63; 7 stays."));
    EXPECT_FALSE(capture.Contains("S=65535 refused"));
}

TEST(KPConfigParser, ASectionWithoutEntriesIsMissing)
{
    const char text[] = "[A]\n\n[B]\nK=1\n";
    KPConfigParser parser(text, sizeof text - 1);
    EXPECT_EQ(parser.SelectSection("A"), 0u);
    EXPECT_EQ(parser.SelectSection("B"), 4u); // "K=1" and its terminator
    EXPECT_EQ(parser.SelectSection("C"), 0u);
    EXPECT_TRUE(parser.Entries().empty());
}

TEST(KPConfigParser, NoTextSelectsAnEmptySection)
{
    KPConfigParser parser(nullptr, 100);
    EXPECT_EQ(parser.SelectSection("NET_CONFIG"), 0u);
    EXPECT_EQ(parser.ReadInt("DSCP_SETTING", 7), 7);
}

TEST(KPConfigParser, MissingKeysTakeTheDefault)
{
    const char text[] = "[A]\nK=1\n";
    KPConfigParser parser(text, sizeof text - 1);
    parser.SelectSection("A");
    EXPECT_EQ(parser.ReadInt("N", 3478), 3478);
    EXPECT_TRUE(parser.ReadBool("B", true));
    EXPECT_FALSE(parser.ReadBool("B", false));
    ESL_String target("old");
    parser.ReadString(target, "T", "KIPB");
    EXPECT_STREQ(target.c_str(), "KIPB");
}

TEST(KPConfigParser, EntriesThatOverflowTheBlockAreDropped)
{
    // Each entry costs its length plus one; one byte of the block stays
    // free, so 16,383 bytes hold entries.
    std::string big = "A=" + std::string(16000, 'x');
    std::string text = "[S]\n" + big + "\nB=" + std::string(500, 'y') + "\nC=" + std::string(300, 'z') + "\n";
    KPConfigParser parser(text.data(), text.size());
    size_t used = parser.SelectSection("S");
    EXPECT_EQ(used, big.size() + 1 + 303);
    EXPECT_GE(parser.FindKey("A"), 0);
    EXPECT_EQ(parser.FindKey("B"), -1);
    EXPECT_GE(parser.FindKey("C"), 0);

    std::string exact = "[S]\nA=" + std::string(16383 - 2 - 1, 'x') + "\n"; // costs 16,383 bytes
    KPConfigParser full(exact.data(), exact.size());
    EXPECT_EQ(full.SelectSection("S"), 16383u);
    std::string over = "[S]\nA=" + std::string(16383 - 2, 'x') + "\n";
    KPConfigParser too_big(over.data(), over.size());
    EXPECT_EQ(too_big.SelectSection("S"), 0u);
}

TEST(KPConfigValue, NumbersAndBooleansReadAsTheFileMeansThem)
{
    static const struct
    {
        const char* text;
        ESL_INT32 as_int;
        ESL_UINT16 as_u16;
        bool as_bool;
    } cases[] = {
        {"70000", 70000, 4464, false},
        {"50x", 50, 50, false},
        {"  -12", -12, 65524, false},
        {"+5", 5, 5, false},
        {"", 0, 0, false},
        {"x1", 0, 0, false},
        {"99999999999", 2147483647, 65535, false},
        {"-99999999999", -2147483647 - 1, 0, false},
        {"Yesterday", 0, 0, true},
        {"YES", 0, 0, true},
        {"ye", 0, 0, false},
        {" yes", 0, 0, false},
        {"no", 0, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(KP::ConfigValue::ParseInt(c.text), c.as_int);
        EXPECT_EQ(KP::ConfigValue::ParseU16(c.text), c.as_u16);
        EXPECT_EQ(KP::ConfigValue::ParseBool(c.text), c.as_bool);
    }
}

TEST(KPConfigParser, ReadsThroughTheValueForms)
{
    const char text[] = "[NET_CONFIG]\nUSE_DHCP=Yesterday\nA= no\nB=\nDSCP_SETTING=50x\n"
                        "[SIP_CONFIG]\nPHONE_SIP_PORT=70000\n[AUDIO_INFO]\nCODEC=7 0\n";
    KPConfigParser parser(text, sizeof text - 1);
    parser.SelectSection("NET_CONFIG");
    EXPECT_TRUE(parser.ReadBool("USE_DHCP", false));
    EXPECT_FALSE(parser.ReadBool("A", true));
    EXPECT_FALSE(parser.ReadBool("B", true));
    EXPECT_EQ(parser.ReadInt("DSCP_SETTING", 0), 50);
    parser.SelectSection("SIP_CONFIG");
    EXPECT_EQ(static_cast<ESL_UINT16>(parser.ReadInt("PHONE_SIP_PORT", 5060)), 4464);
    parser.SelectSection("AUDIO_INFO");
    EXPECT_EQ(parser.ReadInt("CODEC", 0), 7);
}

TEST(KPConfigValue, LinesAreWrittenInTheirForms)
{
    ESL_String out;
    KP::ConfigValue::AppendBool(out, "USE_DHCP", true);
    KP::ConfigValue::AppendBool(out, "MUTE_STATUS", false);
    KP::ConfigValue::AppendText(out, "IP_ADDR", "");
    KP::ConfigValue::AppendText(out, "DOMAIN", "example.net");
    KP::ConfigValue::AppendInt(out, "DSCP_SETTING", -3);
    KP::ConfigValue::AppendU16(out, "PHONE_SIP_PORT", 5060);
    EXPECT_STREQ(out.c_str(), "USE_DHCP=Yes\nMUTE_STATUS=No\nIP_ADDR=\nDOMAIN=example.net\nDSCP_SETTING=-3\n"
                              "PHONE_SIP_PORT=5060\n");
}

} // namespace
