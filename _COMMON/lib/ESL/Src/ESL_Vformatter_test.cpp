#include "ESL_Vformatter.h"

#include <gtest/gtest.h>
#include <math.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "qvplatform/win_debug.h"

namespace
{

std::string F(const char* format, ...) ESL_PRINTF_FORMAT(1, 2);
std::string F(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    ESL_vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

// For the conversions the compiler's checker does not know, and for the
// arguments it refuses on purpose (an int past the range of short under
// %h, which the formatter must narrow as printf does).
std::string U(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    ESL_vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    return buffer;
}

struct Ipv6
{
    unsigned char bytes[16];
};

Ipv6 ipv6(std::initializer_list<unsigned> groups)
{
    Ipv6 a{};
    int i = 0;
    for (unsigned g : groups)
    {
        a.bytes[2 * i] = static_cast<unsigned char>(g >> 8);
        a.bytes[2 * i + 1] = static_cast<unsigned char>(g);
        ++i;
    }
    return a;
}

} // namespace

TEST(EslVformatter, IntegerConversions)
{
    EXPECT_EQ(F("%d", 42), "42");
    EXPECT_EQ(F("%i", -7), "-7");
    EXPECT_EQ(F("%-5d|", 42), "42   |");
    EXPECT_EQ(F("%5d", 42), "   42");
    EXPECT_EQ(F("%05d", -42), "-0042");
    EXPECT_EQ(F("%+d %+d", 5, -5), "+5 -5");
    EXPECT_EQ(F("% d", 5), " 5");
    EXPECT_EQ(F("%.3d", 5), "005");
    EXPECT_EQ(F("%u", 4294967295u), "4294967295");
    EXPECT_EQ(F("%o", 8u), "10");
    EXPECT_EQ(F("%#o", 8u), "010");
    EXPECT_EQ(F("%#o", 0u), "0");
    EXPECT_EQ(F("%x %X", 255u, 255u), "ff FF");
    EXPECT_EQ(F("%#x", 0u), "0");
    EXPECT_EQ(F("%#x", 255u), "0xff");
    EXPECT_EQ(F("%#X", 255u), "0XFF");
    EXPECT_EQ(F("%#06x", 255u), "0x00ff");
    EXPECT_EQ(U("%hd", 65535), "-1");
    EXPECT_EQ(U("%hu", 65537), "1");
    EXPECT_EQ(F("%ld", LONG_MIN), "-9223372036854775808");
    EXPECT_EQ(F("%lu", ULONG_MAX), "18446744073709551615");
    EXPECT_EQ(F("%qd", -1LL), "-1");
    EXPECT_EQ(F("%qx", 0x123456789abcdef0ULL), "123456789abcdef0");
    EXPECT_EQ(F("%d", INT_MIN), "-2147483648");
    EXPECT_EQ(F("%*d", 4, 7), "   7");
    EXPECT_EQ(F("%*d", -4, 7), "7   ");
}

TEST(EslVformatter, TextConversions)
{
    EXPECT_EQ(F("%5s", "ab"), "   ab");
    EXPECT_EQ(F("%-5s|", "ab"), "ab   |");
    EXPECT_EQ(F("%.2s", "abcdef"), "ab");
    EXPECT_EQ(U("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(F("%c%3c", 'A', 'B'), "A  B");
    EXPECT_EQ(U("%05s", "ab"), "   ab");
    EXPECT_EQ(F("100%%"), "100%");
    EXPECT_EQ(U("%.*s", -1, "abc"), "");
    EXPECT_EQ(U("%y"), "%y");
    EXPECT_EQ(U("abc%"), "abc");
    EXPECT_EQ(U("abc%-5"), "abc");
}

TEST(EslVformatter, CountConversionStoresCharactersSoFar)
{
    int n = -1;
    short h = -1;
    long long q = -1;
    EXPECT_EQ(F("ab%ncd%hnef%qn", &n, &h, &q), "abcdef");
    EXPECT_EQ(n, 2);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(q, 6);
}

TEST(EslVformatter, FloatingConversions)
{
    EXPECT_EQ(F("%f", 3.14159), "3.141590");
    EXPECT_EQ(F("%f", 0.0), "0.000000");
    EXPECT_EQ(F("%f", -1.5), "-1.500000");
    EXPECT_EQ(F("%08.2f", -1.5), "-0001.50");
    EXPECT_EQ(F("%.0f", 0.6), "1");
    EXPECT_EQ(F("%#.0f", 3.0), "3.");
    EXPECT_EQ(F("%.2f", 0.0001), "0.00");
    EXPECT_EQ(F("%.1f", 9.96), "10.0");
    EXPECT_EQ(F("%f", 1e20), "100000000000000000000.000000");
    EXPECT_EQ(F("%e", 12345.678), "1.234568e+04");
    EXPECT_EQ(F("%E", 1.5), "1.500000E+00");
    EXPECT_EQ(F("%e", 0.0), "0.000000e+00");
    EXPECT_EQ(F("%.0e", 5.0), "5e+00");
    EXPECT_EQ(F("%#.0e", 5.0), "5.e+00");
    EXPECT_EQ(F("%.2e", 9.999), "1.00e+01");
    EXPECT_EQ(F("%e", 1e300), "1.000000e+300");
    EXPECT_EQ(F("%e", 1.5e-300), "1.500000e-300");
}

TEST(EslVformatter, GeneralFloatingForm)
{
    EXPECT_EQ(F("%g", 100000.0), "1.e+5");
    EXPECT_EQ(F("%g", 0.0001), ".0001");
    EXPECT_EQ(F("%g", 0.5), ".5");
    EXPECT_EQ(F("%g", 123.456), "123.456");
    EXPECT_EQ(F("%g", 12345678.0), "12345700");
    EXPECT_EQ(F("%g", 0.0), "0");
    EXPECT_EQ(F("%g", 1e-5), "1.e-5");
    EXPECT_EQ(F("%G", 1e-5), "1.E-5");
    EXPECT_EQ(F("%g", 1.5), "1.5");
    EXPECT_EQ(F("%g", -2.0), "-2");
    EXPECT_EQ(F("%#g", 1.0), "1.");
    EXPECT_EQ(F("%.0g", 7.0), "7");
    EXPECT_EQ(F("%g", 1e300), "1.e+300");
}

TEST(EslVformatter, InfinityAndNanPrintAsWords)
{
    EXPECT_EQ(F("%f", static_cast<double>(INFINITY)), "inf");
    EXPECT_EQ(F("%e", static_cast<double>(-INFINITY)), "-inf");
    EXPECT_EQ(F("%g", static_cast<double>(NAN)), "nan");
    EXPECT_EQ(F("%5f|%-5g|", static_cast<double>(INFINITY), static_cast<double>(NAN)), "  inf|nan  |");
}

TEST(EslVformatter, HugePrecisionBehavesAs78Digits)
{
    const std::string text = F("%.200f", 1.0);
    EXPECT_EQ(text, "1." + std::string(78, '0'));
    EXPECT_EQ(F("%.200e", 1.0).size(), strlen("1.") + 78 + strlen("e+00"));
}

TEST(EslVformatter, Ipv4Addresses)
{
    EXPECT_EQ(U("%pa", 0xC0A80001u), "192.168.0.1");
    EXPECT_EQ(U("%pA", 0xC0A80001u), "1.0.168.192");
    EXPECT_EQ(U("[%13pa]", 0x0A000001u), "[     10.0.0.1]");
    EXPECT_EQ(U("[%-09pa]", 0x0A000001u), "[10.0.0.1 ]");
}

TEST(EslVformatter, Ipv6Addresses)
{
    struct Case
    {
        Ipv6 address;
        const char* lower;  // %pb
        const char* upper;  // %pB
    };
    const Case cases[] = {
        {ipv6({0, 0, 0, 0, 0, 0xffff, 0x0a00, 0x0001}), "10.0.0.1", "::ffff:10.0.0.1"},
        {ipv6({0, 0, 0, 0, 0, 0, 0, 1}), "::1", "::1"},
        {ipv6({0, 0, 0, 0, 0, 0, 0, 0}), "::", "::"},
        {ipv6({0, 0, 0, 0, 0, 0, 0x0a00, 0x0001}), "::10.0.0.1", "::10.0.0.1"},
        {ipv6({0x2001, 0xdb8, 0, 0, 1, 0, 0, 0}), "2001:db8:0:0:1::", "2001:db8:0:0:1::"},
        {ipv6({0x2001, 0xdb8, 0, 0, 0, 1, 0, 0}), "2001:db8::1:0:0", "2001:db8::1:0:0"},
        {ipv6({1, 0, 0, 2, 0, 0, 3, 4}), "1::2:0:0:3:4", "1::2:0:0:3:4"},
        {ipv6({1, 0, 2, 3, 4, 5, 6, 7}), "1:0:2:3:4:5:6:7", "1:0:2:3:4:5:6:7"},
        {ipv6({0xfe80, 0, 0, 0, 0x0202, 0xb3ff, 0xfe1e, 0x8329}), "fe80::202:b3ff:fe1e:8329",
         "fe80::202:b3ff:fe1e:8329"},
        {ipv6({0xABCD, 0, 0, 0, 0, 0, 0, 0}), "abcd::", "abcd::"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(F("%pb", c.address.bytes), c.lower);
        EXPECT_EQ(F("%pB", c.address.bytes), c.upper);
    }
    EXPECT_EQ(F("%pb", static_cast<const unsigned char*>(nullptr)), "(null)");
}

TEST(EslVformatter, PointerAndBogusForms)
{
    EXPECT_EQ(F("%pp", reinterpret_cast<void*>(0x12abU)), "12ab");
    EXPECT_EQ(U("%p %d", 5), "bogus %p5"); // the blank is consumed, no argument taken
    EXPECT_EQ(U("%p1%d", 5), "bogus %p5");
    EXPECT_EQ(U("%pz%d", 5), "bogus %p5"); // no extension for z
    EXPECT_EQ(U("x%p"), "x");
}

namespace
{

const char* extension_text(ESL_UINT32 argument, char* buffer, ESL_UINT32* length)
{
    EXPECT_EQ(*length, 512u);
    *length = static_cast<ESL_UINT32>(ESL_snprintf(buffer, *length, "ext%u", argument));
    return buffer;
}

const char* other_extension(ESL_UINT32, char*, ESL_UINT32* length)
{
    *length = 5;
    return "other";
}

void record_debug_output(const char* text, void* context)
{
    static_cast<std::vector<std::string>*>(context)->push_back(text);
}

} // namespace

TEST(EslVformatter, RegisteredExtensionsPrintUnderTheirLetter)
{
    std::vector<std::string> lines;
    QvSetDebugOutputSink(record_debug_output, &lines, FALSE);
    ESL_Register_Vformatter_Extension('Z', extension_text);
    ESL_Register_Vformatter_Extension('Z', other_extension);
    ESL_Register_Vformatter_Extension('1', other_extension);
    ESL_Register_Vformatter_Extension('a', other_extension); // built in wins
    QvSetDebugOutputSink(nullptr, nullptr, TRUE);

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Extension 'Z' already registered\n");
    EXPECT_EQ(lines[1], "Attempt to register bogus 49 vformatter extension\n");
    EXPECT_EQ(U("%pZ", 7u), "ext7");
    EXPECT_EQ(U("%.2pZ|%6pZ", 7u, 8u), "ex|  ext8");
    EXPECT_EQ(U("%pa", 0x01020304u), "1.2.3.4");
}

TEST(EslVformatter, SnprintfReportsCutTextWithItsSize)
{
    char buffer[16];
    memset(buffer, 'x', sizeof(buffer));
    EXPECT_EQ(ESL_snprintf(buffer, 5, "%s", "0123456789"), 5);
    EXPECT_STREQ(buffer, "0123");
    EXPECT_EQ(ESL_snprintf(buffer, 11, "%s", "0123456789"), 10);
    EXPECT_STREQ(buffer, "0123456789");
    buffer[0] = 'q';
    EXPECT_EQ(ESL_snprintf(buffer, 0, "%s", "abc"), 0);
    EXPECT_EQ(buffer[0], 'q');
}

namespace
{

// Hands out the next 3-byte piece of a larger buffer; stops at its end.
struct Pieces
{
    char bytes[32];
    char* next;
};

int next_piece(ESL_Vformatter_Window* window)
{
    Pieces* pieces = static_cast<Pieces*>(window->context);
    if (pieces->next + 3 > pieces->bytes + sizeof(pieces->bytes))
        return 1;
    window->cursor = pieces->next;
    window->end = pieces->next + 3;
    pieces->next += 3;
    return 0;
}

int format_into(Pieces& pieces, const char* format, ...)
{
    pieces.next = pieces.bytes + 3;
    ESL_Vformatter_Window window = {pieces.bytes, pieces.bytes + 3, &pieces};
    va_list args;
    va_start(args, format);
    const int count = ESL_vformatter(next_piece, &window, format, args);
    va_end(args);
    return count;
}

} // namespace

TEST(EslVformatter, OverflowCallbackProvidesNewWindows)
{
    Pieces pieces;
    memset(pieces.bytes, 0, sizeof(pieces.bytes));
    EXPECT_EQ(format_into(pieces, "%s-%d", "abcdefg", 12345), 13);
    EXPECT_EQ(std::string(pieces.bytes, 13), "abcdefg-12345");
    EXPECT_EQ(format_into(pieces, "%40s", "x"), -1); // the callback stopped it
}

TEST(EslVformatter, FprintfWritesThroughItsBuffer)
{
    FILE* file = tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string long_text(1500, 'k');
    EXPECT_EQ(ESL_fprintf(file, "<%s>%d", long_text.c_str(), 7), 1503);
    rewind(file);
    char read_back[2000] = {};
    EXPECT_EQ(fread(read_back, 1, sizeof(read_back), file), 1503u);
    EXPECT_EQ(std::string(read_back), "<" + long_text + ">7");
    fclose(file);
}
