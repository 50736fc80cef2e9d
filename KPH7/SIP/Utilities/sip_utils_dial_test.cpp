/*
 * Runs the dial text helpers on literal inputs. A table drives the escape and feeds each result
 * back through the unescape, so both directions must agree; single expectations cover broken
 * escapes, null and empty texts, and the cutting of names and user parts.
 */
#include "sip_utils_dial.h"

#include <gtest/gtest.h>

namespace
{

TEST(DialText, EscapeTable)
{
    const struct
    {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"201", "201"},
        {"John Smith", "John%20Smith"},
        {"a#b%c<d>e", "a%23b%25c%3Cd%3Ee"},
        {"[\\]^`\"", "%5B%5C%5D%5E%60%22"},
        {"{|}~", "%7B%7C%7D~"},
        {"tab\there", "tab%09here"},
        {"\x7F", "%7F"},
        {"*9;,+=$&'()!-_.:/?@", "*9;,+=$&'()!-_.:/?@"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        // Filled beforehand, so that the empty case shows the result replacing old text.
        std::string out = "x";
        ASSERT_TRUE(EscapeDialString(c.text, out)) << c.text;
        EXPECT_EQ(out, c.escaped) << c.text;
        EXPECT_EQ(UnescapeText(out.c_str()), c.text);
    }
}

TEST(DialText, ByteAbove127IsRefused)
{
    std::string out = "kept";
    // The literal is split because a hex escape swallows each hex digit after it: "\xA91" would be
    // one escape. The leading "20" shows that characters accepted earlier do not leak out.
    EXPECT_FALSE(EscapeDialString("20\xC3\xA9"
                                  "1",
                                  out));
    EXPECT_EQ(out, "kept");
}

TEST(DialText, UnescapeLeavesBrokenEscapesAlone)
{
    EXPECT_EQ(UnescapeText("100%"), "100%");
    EXPECT_EQ(UnescapeText("%4"), "%4");
    // "%zz" stays as it is, while 0x41 is "A" and 0x6a is "j".
    EXPECT_EQ(UnescapeText("%zz%41%6a"), "%zzAj");
    EXPECT_EQ(UnescapeText("bob%40example.com"), "bob@example.com");
    EXPECT_EQ(UnescapeText(nullptr), "");
}

TEST(DialText, DigitsOnly)
{
    EXPECT_TRUE(IsAllDigits("0123456789"));
    EXPECT_TRUE(IsAllDigits(""));
    EXPECT_FALSE(IsAllDigits("20 1"));
    EXPECT_FALSE(IsAllDigits("*9"));
}

TEST(DialText, DisplayNameAndUserPart)
{
    EXPECT_EQ(ExtractDisplayName("\"Bob Smith\" <sip:201@pbx>"), "Bob Smith");
    EXPECT_EQ(ExtractDisplayName("Bob Smith"), "Bob Smith");
    EXPECT_EQ(ExtractDisplayName("Name:Alice\" x"), "Alice");
    EXPECT_EQ(ExtractDisplayName(nullptr), "");
    // Long enough to show that the name is not cut to a fixed size.
    const std::string long_name(700, 'n');
    EXPECT_EQ(ExtractDisplayName(long_name.c_str()), long_name);

    EXPECT_EQ(ExtractUserPart("201@pbx.example"), "201");
    EXPECT_EQ(ExtractUserPart("201"), "");
    EXPECT_EQ(ExtractUserPart("@pbx"), "");
}

} // namespace
