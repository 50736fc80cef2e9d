#include "Build_Stamp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#include "QVOR_Update_Info.h"

namespace
{
std::string Field(size_t offset, size_t size)
{
    const char* at = Build_Stamp::record() + offset;
    return std::string(at, strnlen(at, size));
}
} // namespace

TEST(BuildStamp, RecordHoldsItsFieldsAtTheirOffsets)
{
    EXPECT_EQ(std::string(Build_Stamp::record(), 36), "42953E3E-6FC6-49b5-9964-F6F2B49774D5");
    EXPECT_EQ(std::string(Build_Stamp::record() + 36, 12), std::string("256   48\0\0\0\0", 12));
    EXPECT_EQ(Field(48, 52), "libQVUILibU.so");
    EXPECT_EQ(Field(100, 12), "2.0.23");
    EXPECT_EQ(Field(112, 8), "0");
    EXPECT_TRUE(std::regex_match(Field(120, 24), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}|\*)")))
        << Field(120, 24);
    for (size_t i = 176; i < 256; ++i)
        EXPECT_EQ(Build_Stamp::record()[i], '\0') << i;
}

TEST(BuildStamp, AccessorsGiveTheFieldsAndTheVersionText)
{
    EXPECT_STREQ(Build_Stamp::module_name(), "libQVUILibU.so");
    EXPECT_STREQ(Build_Stamp::version(), "2.0.23");
    EXPECT_STREQ(Build_Stamp::build_number(), "0");
    EXPECT_STREQ(Client_Version_Text(), Build_Stamp::version());
    // A field not filled in reads "Unknown".
    for (const char* text : {Build_Stamp::build_time(), Build_Stamp::build_computer()})
        EXPECT_TRUE(text[0] != '*' && text[0] != '\0') << text;
}
