#include "DialableDigits.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DialableDigits, KeepsOnlyTheDigitsInOrder)
{
    struct Case
    {
        const char16_t* destination;
        const char* digits;
        DWORD type;
    };
    const Case cases[] = {
        {u"+1 (555) 123-45", "155512345", kAddressTypeDigits},
        {u"*72#100", "72100", kAddressTypeDigits},
        {u"office", "", kAddressTypeNone},
        {u"", "", kAddressTypeNone},
        {nullptr, "", kAddressTypeNone},
        {u"\u0661\u0662 9", "9", kAddressTypeDigits},   // other scripts' digits are not dialable
    };
    for (const Case& c : cases)
    {
        char digits[kDialableDigitsSize];
        EXPECT_EQ(GetDialableDigits(c.destination, 44, digits), c.type) << c.digits;
        EXPECT_STREQ(digits, c.digits);
    }
}

TEST(DialableDigits, LongDestinationIsCutTo127Characters)
{
    std::u16string destination(126, u'1');
    destination += u"23456";
    char digits[kDialableDigitsSize];
    EXPECT_EQ(GetDialableDigits(destination.c_str(), 0, digits), kAddressTypeDigits);
    EXPECT_EQ(std::string(digits), std::string(126, '1') + "2");
}

}  // namespace
