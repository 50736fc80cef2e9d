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
    // 126 ones, then 2 to 6: only the 2 is within the first 127.
    char16_t destination[132];
    for (int i = 0; i < 131; ++i)
        destination[i] = i < 126 ? u'1' : (char16_t)(u'2' + (i - 126));
    destination[131] = 0;
    char digits[kDialableDigitsSize];
    EXPECT_EQ(GetDialableDigits(destination, 0, digits), kAddressTypeDigits);
    std::string expected(127, '1');
    expected[126] = '2';
    EXPECT_EQ(std::string(digits), expected);
}

}  // namespace
