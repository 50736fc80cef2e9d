/*
 * Formats printf-style text byte by byte into a caller's window, with an optional callback that
 * makes room when the window is full. ESL_vformatter parses each directive into a Directive and
 * passes the argument to an integer, float, text or %p routine. They all write through Output,
 * which counts the bytes and stops for good once no room can be had. The buffer functions give no
 * callback, so a full buffer ends the output; the stream functions give one that flushes the
 * buffer and reuses it. Letters after %p choose built-in forms or extensions from a shared table,
 * whose slots are filled once and never replaced.
 */
#include "ESL_Vformatter.h"

#include <math.h>
#include <string.h>

#include "ESL_Assert.h"

namespace
{

// One slot per letter: A-Z at 0-25, a-z at 26-51. Written only by
// registration at start-up; read with atomic loads so late registrations
// stay well-defined.
ESL_Vformatter_Extension extensions_[52];

// 'C' gives 2 and 'c' gives 28; -1 means not a letter and must be checked before indexing.
int extension_index(int letter)
{
    if (letter >= 'A' && letter <= 'Z')
        return letter - 'A';
    if (letter >= 'a' && letter <= 'z')
        return letter - 'a' + 26;
    return -1;
}

bool is_letter(char c)
{
    return extension_index(static_cast<unsigned char>(c)) >= 0;
}

// The sink every byte goes through. Once stopped, nothing more is written
// and no callback is made.
class Output
{
public:
    Output(ESL_Vformatter_Overflow overflow, ESL_Vformatter_Window* window) : overflow_(overflow), window_(window) {}

    bool stopped() const { return stopped_; }
    int count() const { return count_; }

    void put(char c)
    {
        if (stopped_)
            return;
        // Room is asked for only when a byte has nowhere to go, so text that exactly fills the
        // window causes no callback.
        if (window_->cursor >= window_->end)
        {
            // A callback that reports success without giving room stops too:
            // writing on would go past the window.
            if (overflow_ == nullptr || overflow_(window_) != 0 || window_->cursor >= window_->end)
            {
                stopped_ = true;
                return;
            }
        }
        *window_->cursor++ = c;
        // Counts stored bytes only; those refused after a stop are not included.
        ++count_;
    }

    void put(const char* text, size_t length)
    {
        for (size_t i = 0; i < length && !stopped_; ++i)
            put(text[i]);
    }

    // The check for a stop ends the loop early, since a width can ask for up to INT32_MAX
    // characters.
    void repeat(char c, int times)
    {
        for (int i = 0; i < times && !stopped_; ++i)
            put(c);
    }

private:
    ESL_Vformatter_Overflow overflow_;
    ESL_Vformatter_Window* window_;
    int count_ = 0;
    bool stopped_ = false;
};

struct Directive
{
    bool left = false;
    bool plus = false;
    bool blank = false;
    bool alternate = false;
    bool zero = false;
    int width = 0;
    int precision = -1; // -1: none given
    char length = 0;    // 'q', 'l', 'h' or 0
};

// A text padded with blanks only (%p forms, c, s, %).
void put_padded_text(Output& out, const Directive& d, const char* text, size_t length)
{
    // A text as wide as the field or wider gets no padding and is never cut by the width.
    const int pad = d.width > static_cast<int>(length) ? d.width - static_cast<int>(length) : 0;
    if (!d.left)
        out.repeat(' ', pad);
    out.put(text, length);
    if (d.left)
        out.repeat(' ', pad);
}

// sign, prefix, then body; zero padding goes between prefix and body.
void put_padded_number(Output& out, const Directive& d, const char* sign_and_prefix, size_t prefix_length,
                       const char* body, size_t body_length)
{
    // For -3.14159 with "%08.2f" the prefix is "-" and the body "3.14", so total is 5, pad is 3
    // and the result "-0003.14".
    const int total = static_cast<int>(prefix_length + body_length);
    const int pad = d.width > total ? d.width - total : 0;
    // Left adjustment wins over the zero flag, as zeros behind the digits would change the value.
    if (d.left)
    {
        out.put(sign_and_prefix, prefix_length);
        out.put(body, body_length);
        out.repeat(' ', pad);
    }
    else if (d.zero)
    {
        out.put(sign_and_prefix, prefix_length);
        out.repeat('0', pad);
        out.put(body, body_length);
    }
    else
    {
        out.repeat(' ', pad);
        out.put(sign_and_prefix, prefix_length);
        out.put(body, body_length);
    }
}

// Returns how many characters it stored, 0 or 1. Minus comes first, then plus, then blank.
size_t sign_of(const Directive& d, bool negative, char* sign)
{
    if (negative)
        *sign = '-';
    else if (d.plus)
        *sign = '+';
    else if (d.blank)
        *sign = ' ';
    else
        return 0;
    return 1;
}

// The magnitude comes apart from its sign, so even the lowest 64-bit value can be printed.
void put_integer(Output& out, const Directive& d, char conversion, ESL_UINT64 magnitude, bool negative)
{
    unsigned base = 10;
    const char* digits = "0123456789abcdef";
    if (conversion == 'o')
        base = 8;
    else if (conversion == 'x')
        base = 16;
    else if (conversion == 'X')
    {
        base = 16;
        digits = "0123456789ABCDEF";
    }

    // 64 bits in octal is 22 digits; a precision may ask for more zeros.
    char reversed[24];
    int n = 0;
    // Runs at least once, so zero yields the digit "0", even with a precision of 0.
    do
    {
        reversed[n++] = digits[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);

    const bool value_is_zero = n == 1 && reversed[0] == '0';
    // "%.5d" of 42 has n = 2, so three zeros give "00042".
    int zeros = d.precision > n ? d.precision - n : 0;

    char prefix[3];
    size_t prefix_length = sign_of(d, negative, prefix);
    if (d.alternate)
    {
        if (conversion == 'o' && zeros == 0 && !value_is_zero)
            zeros = 1; // octal's alternate form: a leading 0 unless one is there
        else if ((conversion == 'x' || conversion == 'X') && !value_is_zero)
        {
            // "%#010x" of 255 has the prefix "0x" and two digits, so total is 4, pad is 6 and the
            // result "0x000000ff".
            prefix[prefix_length++] = '0';
            prefix[prefix_length++] = conversion;
        }
    }

    const int total = static_cast<int>(prefix_length) + zeros + n;
    const int pad = d.width > total ? d.width - total : 0;
    if (!d.left && !d.zero)
        out.repeat(' ', pad);
    out.put(prefix, prefix_length);
    if (!d.left && d.zero)
        out.repeat('0', pad);
    out.repeat('0', zeros);
    // The digits were collected least significant first, so they go out backwards.
    while (n > 0)
        out.put(reversed[--n]);
    if (d.left)
        out.repeat(' ', pad);
}

// ---- floating point ------------------------------------------------------

// The digit generator. Digits are kept without a terminating NUL so that the
// whole 80-byte buffer is usable and never overrun.
constexpr int digit_buffer_size = 80;

// 123.45 is held as 12345 with decimal_point 3, and 0.00123 as 123 with decimal_point -2.
struct Digits
{
    char digit[digit_buffer_size];
    int count = 0;
    int decimal_point = 0; // the value is 0.d1d2... x 10^decimal_point
    bool negative = false;
};

// e_form: ndigits significant digits; otherwise ndigits after the point.
// At most 78 digits are asked for; larger requests behave as 78.
void generate_digits(double value, int ndigits, bool e_form, Digits& out)
{
    if (ndigits < 0)
        ndigits = 0;
    // With 78 digits kept, the one behind them that decides the rounding still has a slot.
    if (ndigits > digit_buffer_size - 2)
        ndigits = digit_buffer_size - 2;

    out.count = 0;
    out.negative = value < 0;
    if (out.negative)
        value = -value;

    double integer_part;
    double fraction = modf(value, &integer_part);
    int exponent = 0;

    if (integer_part != 0)
    {
        // Least significant digit first. Values above 10^80 keep their most
        // significant digits and count the dropped ones in the exponent.
        char reversed[digit_buffer_size];
        int n = 0;
        while (integer_part != 0)
        {
            double next;
            const double part = modf(integer_part / 10, &next);
            integer_part = next;
            // The remainder of the division is inexact: a 7 may arrive as 0.69999. Adding .03
            // before scaling gives 7.2999, which truncates to 7.
            int digit = static_cast<int>((part + .03) * 10);
            if (digit > 9)
                digit = 9;
            if (n < digit_buffer_size)
                reversed[n++] = static_cast<char>('0' + digit);
            else
            {
                // reversed[0] is the least significant digit kept; it is dropped to make room for
                // the new, more significant one.
                memmove(reversed, reversed + 1, digit_buffer_size - 1);
                reversed[digit_buffer_size - 1] = static_cast<char>('0' + digit);
                fraction = 0; // the fraction no longer follows the kept digits
            }
            ++exponent;
        }
        while (n > 0)
            out.digit[out.count++] = reversed[--n];
    }
    else if (fraction > 0)
    {
        double scaled;
        // Skips leading zeros: 0.00123 becomes 0.0123, then 0.123, and the exponent ends at -2.
        while ((scaled = fraction * 10) < 1)
        {
            fraction = scaled;
            --exponent;
        }
    }

    out.decimal_point = exponent;
    // Index of the first digit not kept. 123.45 with one decimal in the f form has exponent 3, so
    // round_at is 4: 1234 stays and the 5 decides.
    const int round_at = ndigits + (e_form ? 0 : exponent);
    // For 0.0002 with two decimals the exponent is -3 and round_at is -1: even the deciding digit
    // lies before the first one held.
    if (round_at < 0)
    {
        out.count = 0; // rounds away entirely (a tiny value in the f form)
        return;
    }
    // Continues with the fraction up to and including the deciding digit at round_at.
    while (out.count <= round_at && out.count < digit_buffer_size)
    {
        double digit;
        fraction = modf(fraction * 10, &digit);
        out.digit[out.count++] = static_cast<char>('0' + static_cast<int>(digit));
    }
    if (round_at >= digit_buffer_size)
    {
        out.count = digit_buffer_size - 1; // more than the buffer holds: no rounding
        return;
    }

    out.count = round_at;
    int i = round_at;
    // Adding 5 to the deciding digit rounds half up, and the loop carries. 9.96 with one decimal
    // holds 9, 9, 6; the carry runs through both nines, leaving 100 with decimal_point 2, which is
    // 10.0.
    out.digit[i] = static_cast<char>(out.digit[i] + 5);
    while (out.digit[i] > '9')
    {
        out.digit[i] = '0';
        if (i > 0)
            ++out.digit[--i];
        else
        {
            out.digit[0] = '1';
            ++out.decimal_point;
            // The e form keeps its number of digits, so only the exponent grows there.
            if (!e_form)
            {
                // One more integer digit; round_at < 80, so the slot exists.
                if (out.count > 0)
                    out.digit[out.count] = '0';
                // With no digits kept, as for 0.7 at zero decimals, the count goes from 0 to 1 and
                // the value prints as 1.
                ++out.count;
            }
        }
    }
}

// A text buffer for one floating conversion: sign, up to 78 digits, zeros
// of the f form (bounded by the exponent range) and the exponent.
class Float_Text
{
public:
    // Characters beyond the buffer are dropped.
    void add(char c)
    {
        if (length_ < sizeof(text_))
            text_[length_++] = c;
    }
    const char* text() const { return text_; }
    size_t length() const { return length_; }
    bool contains(char c) const { return memchr(text_, c, length_) != nullptr; }
    // Needs a non-empty text; the caller makes sure by testing last(), which gives 0 when there is
    // none.
    void drop_last() { --length_; }
    char last() const { return length_ ? text_[length_ - 1] : 0; }

private:
    // Large enough for the f form: the largest double has 309 integer digits, and a point and 78
    // decimals make 388.
    char text_[digit_buffer_size + 400 + 16];
    size_t length_ = 0;
};

// min_digits pads with zeros: exponent 5 becomes "e+05" with 2 and "e+5" with 1.
void add_exponent(Float_Text& t, char letter, int exponent, int min_digits)
{
    t.add(letter);
    t.add(exponent < 0 ? '-' : '+');
    if (exponent < 0)
        exponent = -exponent;
    char reversed[8];
    int n = 0;
    do
    {
        reversed[n++] = static_cast<char>('0' + exponent % 10);
        exponent /= 10;
    } while (exponent != 0);
    for (int i = n; i < min_digits; ++i)
        t.add('0');
    while (n > 0)
        t.add(reversed[--n]);
}

void format_e(const Directive& d, char conversion, double value, int precision, Float_Text& t)
{
    Digits g;
    // One digit more than the precision, for the one before the point.
    generate_digits(value, precision + 1, true, g);
    t.add(g.count > 0 ? g.digit[0] : '0');
    if (precision > 0 || d.alternate)
        t.add('.');
    for (int i = 1; i <= precision; ++i)
        t.add(i < g.count ? g.digit[i] : '0');
    // The digits stand for 0.d1d2..., while this form shows d1.d2..., so the exponent is one less:
    // 1500 has decimal_point 4 and prints e+03. Zero would come out as -1 and is set to 0.
    add_exponent(t, conversion, value == 0 ? 0 : g.decimal_point - 1, 2);
}

void format_f(const Directive& d, double value, int precision, Float_Text& t)
{
    Digits g;
    generate_digits(value, precision, false, g);
    if (g.decimal_point <= 0)
        t.add('0');
    else
        for (int i = 0; i < g.decimal_point; ++i)
            t.add(i < g.count ? g.digit[i] : '0');
    if (precision > 0 || d.alternate)
        t.add('.');
    for (int j = 0; j < precision; ++j)
    {
        // Negative positions are the zeros after the point. 0.00123 with four decimals starts at
        // -2, so two zeros come before 1 and 2, giving "0.0012".
        const int position = g.decimal_point + j;
        t.add(position >= 0 && position < g.count ? g.digit[position] : '0');
    }
}

void format_g(const Directive& d, char conversion, double value, int precision, Float_Text& t)
{
    if (precision == 0)
        precision = 1;
    Digits g;
    int n;
    int x;
    if (value == 0)
    {
        // Zero bypasses the generator: one digit with x = 1 takes the fixed branch below and
        // prints "0".
        g.digit[0] = '0';
        n = 1;
        x = 1;
    }
    else
    {
        generate_digits(value, precision, true, g);
        n = g.count;
        // Trailing zeros go, but at least one digit stays.
        while (n > 1 && g.digit[n - 1] == '0')
            --n;
        x = g.decimal_point;
    }

    // The exponent form is for values that need more than four zeros filled in before the point,
    // or three or more leading zeros beyond x = -3's own. 10000 has x = 5, n = 1 and stays fixed;
    // 100000 has x = 6 and prints "1.e+5".
    if (x < -3 || (x >= 0 && x - n > 4))
    {
        t.add(g.digit[0]);
        t.add('.');
        for (int i = 1; i < n; ++i)
            t.add(g.digit[i]);
        add_exponent(t, conversion == 'G' ? 'E' : 'e', x - 1, 1);
    }
    else
    {
        // Values below one start with the point itself: 0.05 has x = -1 and prints ".05".
        if (x <= 0)
        {
            if (g.digit[0] != '0')
                t.add('.');
            for (int i = 0; i < -x; ++i)
                t.add('0');
            for (int i = 0; i < n; ++i)
                t.add(g.digit[i]);
        }
        else
        {
            for (int i = 0; i < x; ++i)
            {
                t.add(i < n ? g.digit[i] : '0');
                if (i == x - 1)
                    t.add('.');
            }
            for (int i = x; i < n; ++i)
                t.add(g.digit[i]);
        }
        // A whole number leaves a bare point at the end, which only the alternate form keeps.
        if (t.last() == '.' && !d.alternate)
            t.drop_last();
    }
    if (d.alternate && !t.contains('.'))
        t.add('.');
}

void put_float(Output& out, const Directive& d, char conversion, double value)
{
    char sign[1];
    if (isnan(value))
    {
        // Treated as text, so the zero flag pads with blanks and the plus flag adds no sign.
        put_padded_text(out, d, "nan", 3);
        return;
    }
    if (isinf(value))
    {
        if (value < 0)
            put_padded_text(out, d, "-inf", 4);
        else
            put_padded_text(out, d, "inf", 3);
        return;
    }

    // The generator yields at most 78 digits; larger precisions behave as 78.
    int precision = d.precision < 0 ? 6 : d.precision;
    if (precision > digit_buffer_size - 2)
        precision = digit_buffer_size - 2;
    Float_Text t;
    // Negative zero is not below zero, so it prints without a sign.
    const double magnitude = value < 0 ? -value : value;
    if (conversion == 'e' || conversion == 'E')
        format_e(d, conversion, magnitude, precision, t);
    else if (conversion == 'f')
        format_f(d, magnitude, precision, t);
    else
        format_g(d, conversion, magnitude, precision, t);
    // sign_of fills the array while the arguments are evaluated; it is read only inside the call.
    put_padded_number(out, d, sign, sign_of(d, value < 0, sign), t.text(), t.length());
}

// ---- addresses -------------------------------------------------------------

size_t format_dotted_quad(char* text, const ESL_UINT8* bytes)
{
    return static_cast<size_t>(
        ESL_snprintf(text, 16, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]));
}

size_t format_ipv4(char* text, ESL_UINT32 host_order)
{
    const ESL_UINT8 bytes[4] = {static_cast<ESL_UINT8>(host_order >> 24), static_cast<ESL_UINT8>(host_order >> 16),
                                static_cast<ESL_UINT8>(host_order >> 8), static_cast<ESL_UINT8>(host_order)};
    return format_dotted_quad(text, bytes);
}

// RFC 4291 section 2.2 text form; text holds at least 48 bytes.
size_t format_ipv6(char* text, const ESL_UINT8* address, bool keep_mapped_prefix)
{
    unsigned group[8];
    for (int i = 0; i < 8; ++i)
        group[i] = (static_cast<unsigned>(address[2 * i]) << 8) | address[2 * i + 1];

    // Finds the longest run of zero groups for "::". A single zero group does not count, and of
    // equal runs the first wins.
    int run_start = -1;
    int run_length = 0;
    for (int i = 0; i < 8;)
    {
        if (group[i] != 0)
        {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && group[j] == 0)
            ++j;
        if (j - i >= 2 && j - i > run_length)
        {
            run_start = i;
            run_length = j - i;
        }
        i = j;
    }

    size_t n = 0;
    if (run_start == 0)
    {
        if (run_length == 8)
        {
            memcpy(text, "::", 3);
            return 2;
        }
        // IPv4-mapped address: five zero groups, then ffff. It prints as a dotted quad, with
        // "::ffff:" in front only on request.
        if (run_length == 5 && group[5] == 0xFFFF)
        {
            if (keep_mapped_prefix)
            {
                memcpy(text, "::ffff:", 7);
                n = 7;
            }
            return n + format_dotted_quad(text + n, address + 12);
        }
        // Addresses with only the last 32 bits in use print as "::" and a dotted quad, except
        // loopback, which falls through and becomes "::1".
        if (run_length >= 6 && !(group[6] == 0 && group[7] == 1))
        {
            memcpy(text, "::", 2);
            return 2 + format_dotted_quad(text + 2, address + 12);
        }
    }

    for (int i = 0; i < 8; ++i)
    {
        if (i == run_start)
        {
            text[n++] = ':';
            text[n++] = ':';
            // Moves to the last group of the run; the loop's own step then leaves it.
            i += run_length - 1;
            continue;
        }
        // No colon right after the run, since "::" already ends in one. Without a run the sum is
        // -1 and matches no group.
        if (i > 0 && i != run_start + run_length)
            text[n++] = ':';
        // Four hex digits and the NUL need 5 bytes; the next piece overwrites the NUL.
        n += static_cast<size_t>(ESL_snprintf(text + n, 5, "%x", group[i]));
    }
    text[n] = 0;
    return n;
}

// %p followed by a letter.
void put_p_form(Output& out, const Directive& d, char letter, va_list& args)
{
    // The argument list comes by reference, so what is taken here is also used up for the caller's
    // next directive.
    char text[512];
    size_t length = 0;
    const char* shown = text;

    switch (letter)
    {
    case 'a':
        length = format_ipv4(text, va_arg(args, ESL_UINT32));
        break;
    case 'A':
        // Swapping the bytes first makes a network-order address read correctly on a little-endian
        // machine.
        length = format_ipv4(text, __builtin_bswap32(va_arg(args, ESL_UINT32)));
        break;
    // Both take a pointer to 16 address bytes; 'B' keeps the prefix of a mapped address and 'b'
    // leaves it out.
    case 'b':
    case 'B':
    {
        const ESL_UINT8* address = va_arg(args, const ESL_UINT8*);
        if (address == nullptr)
        {
            shown = "(null)";
            length = 6;
        }
        else
            length = format_ipv6(text, address, letter == 'B');
        break;
    }
    case 'p':
        length = static_cast<size_t>(
            ESL_snprintf(text, sizeof(text), "%lx", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(va_arg(args, void*)))));
        break;
    default:
    {
        const int index = extension_index(static_cast<unsigned char>(letter));
        ESL_Vformatter_Extension extension =
            index < 0 ? nullptr : __atomic_load_n(&extensions_[index], __ATOMIC_ACQUIRE);
        // An unregistered letter takes no argument from the list.
        if (extension == nullptr)
        {
            shown = "bogus %p";
            length = 8;
            break;
        }
        // Goes in as the size of the buffer and comes back as the length of the text. The
        // extension may return a pointer other than the buffer; null prints only the padding.
        ESL_UINT32 extension_length = sizeof(text);
        shown = extension(va_arg(args, ESL_UINT32), text, &extension_length);
        length = shown == nullptr ? 0 : extension_length;
        // Precision cuts the text of extensions only; the built-in forms ignore it.
        if (d.precision >= 0 && length > static_cast<size_t>(d.precision))
            length = static_cast<size_t>(d.precision);
        break;
    }
    }
    put_padded_text(out, d, shown, length);
}

} // namespace

int ESL_vformatter(ESL_Vformatter_Overflow overflow, ESL_Vformatter_Window* window, const char* format,
                   va_list args_in)
{
    Output out(overflow, window);
    va_list args;
    // Where va_list is an array type, the parameter is really a pointer and could not bind to
    // put_p_form's reference; a local copy can.
    va_copy(args, args_in);
    const char* f = format;

    while (*f != 0 && !out.stopped())
    {
        if (*f != '%')
        {
            out.put(*f++);
            continue;
        }
        ++f;

        Directive d;
        for (;; ++f)
        {
            if (*f == '-')
                d.left = true;
            else if (*f == '+')
                d.plus = true;
            else if (*f == ' ')
                d.blank = true;
            else if (*f == '#')
                d.alternate = true;
            else if (*f == '0')
                d.zero = true;
            else
                break;
        }

        // A width written in digits stops growing once it reaches 100000000, and further digits
        // are skipped, so it cannot overflow. The precision below does the same.
        if (*f == '*')
        {
            ++f;
            int width = va_arg(args, int);
            if (width < 0)
            {
                d.left = true;
                // Negating INT32_MIN would overflow, so it becomes the largest width instead.
                width = width == INT32_MIN ? INT32_MAX : -width;
            }
            d.width = width;
        }
        else
            while (*f >= '0' && *f <= '9')
                d.width = d.width < 100000000 ? d.width * 10 + (*f++ - '0') : (++f, d.width);

        if (*f == '.')
        {
            ++f;
            d.precision = 0;
            if (*f == '*')
            {
                ++f;
                const int precision = va_arg(args, int);
                // A negative precision from the list counts as 0, not as none given.
                d.precision = precision < 0 ? 0 : precision;
            }
            else
                while (*f >= '0' && *f <= '9')
                    d.precision = d.precision < 100000000 ? d.precision * 10 + (*f++ - '0') : (++f, d.precision);
        }

        // Just one length letter is read; 'q' selects long long.
        if (*f == 'q' || *f == 'l' || *f == 'h')
            d.length = *f++;

        const char conversion = *f;
        if (conversion == 0)
            break; // the format ended inside a directive
        ++f;

        switch (conversion)
        {
        case 'd':
        case 'i':
        {
            // Arguments of 'h' arrive promoted to int and are cut back to 16 bits, so 65535 prints
            // as -1.
            ESL_INT64 value;
            if (d.length == 'q')
                value = va_arg(args, long long);
            else if (d.length == 'l')
                value = va_arg(args, long);
            else if (d.length == 'h')
                value = static_cast<short>(va_arg(args, int));
            else
                value = va_arg(args, int);
            // Subtracting in unsigned arithmetic gives the lowest value its magnitude of 2^63
            // without signed overflow.
            const ESL_UINT64 magnitude =
                value < 0 ? ESL_UINT64(0) - static_cast<ESL_UINT64>(value) : static_cast<ESL_UINT64>(value);
            put_integer(out, d, 'd', magnitude, value < 0);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X':
        {
            ESL_UINT64 value;
            if (d.length == 'q')
                value = va_arg(args, unsigned long long);
            else if (d.length == 'l')
                value = va_arg(args, unsigned long);
            else if (d.length == 'h')
                value = static_cast<unsigned short>(va_arg(args, unsigned));
            else
                value = va_arg(args, unsigned);
            put_integer(out, d, conversion, value, false);
            break;
        }
        case 'c':
        {
            const char c = static_cast<char>(va_arg(args, int));
            put_padded_text(out, d, &c, 1);
            break;
        }
        case 's':
        {
            const char* text = va_arg(args, const char*);
            if (text == nullptr)
                text = "(null)";
            size_t length;
            if (d.precision >= 0)
            {
                // Looks no further than the precision, so a text with a precision needs no NUL.
                const void* nul = memchr(text, 0, static_cast<size_t>(d.precision));
                length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text)
                             : static_cast<size_t>(d.precision);
            }
            else
                length = strlen(text);
            put_padded_text(out, d, text, length);
            break;
        }
        case '%':
            put_padded_text(out, d, "%", 1);
            break;
        // Stores the number of bytes written so far and prints nothing.
        case 'n':
            if (d.length == 'q')
                *va_arg(args, long long*) = out.count();
            else if (d.length == 'l')
                *va_arg(args, long*) = out.count();
            else if (d.length == 'h')
                *va_arg(args, short*) = static_cast<short>(out.count());
            else
                *va_arg(args, int*) = out.count();
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            put_float(out, d, conversion, va_arg(args, double));
            break;
        case 'p':
        {
            const char letter = *f;
            if (letter == 0)
                break; // the end of the format: nothing
            // The character after %p is used up whether or not it is a letter; a plain pointer is
            // written "%pp".
            ++f;
            if (!is_letter(letter))
                put_padded_text(out, d, "bogus %p", 8);
            else
                put_p_form(out, d, letter, args);
            break;
        }
        default:
            // An unknown conversion is echoed without its flags and width, and takes no argument.
            out.put('%');
            out.put(conversion);
            break;
        }
    }

    va_end(args);
    // -1 tells that the output was cut short; the part before the stop has still been written.
    return out.stopped() ? -1 : out.count();
}

int ESL_vsnprintf(char* buffer, size_t size, const char* format, va_list args)
{
    if (size == 0)
        return 0;
    // The last byte is kept out of the window, so there is room for the NUL after any stop.
    ESL_Vformatter_Window window = {buffer, buffer + size - 1, nullptr};
    const int count = ESL_vformatter(nullptr, &window, format, args);
    *window.cursor = 0;
    // Cut text returns the full size, not the length needed: with size 4, "abc" returns 3 and
    // "abcd" returns 4.
    return count < 0 ? static_cast<int>(size) : count;
}

int ESL_snprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int count = ESL_vsnprintf(buffer, size, format, args);
    va_end(args);
    return count;
}

namespace
{

struct Stream_Buffer
{
    FILE* stream;
    char bytes[512];
};

// Empties the whole buffer into the stream and opens the window again from its start, so the
// formatter can go on.
int flush_to_stream(ESL_Vformatter_Window* window)
{
    Stream_Buffer* buffer = static_cast<Stream_Buffer*>(window->context);
    fwrite(buffer->bytes, 1, static_cast<size_t>(window->cursor - buffer->bytes), buffer->stream);
    window->cursor = buffer->bytes;
    window->end = buffer->bytes + sizeof(buffer->bytes);
    return 0;
}

} // namespace

int ESL_vfprintf(FILE* stream, const char* format, va_list args)
{
    Stream_Buffer buffer;
    buffer.stream = stream;
    // No byte is held back here, as the stream needs no NUL. The context leads the callback back
    // to this buffer.
    ESL_Vformatter_Window window = {buffer.bytes, buffer.bytes + sizeof(buffer.bytes), &buffer};
    const int count = ESL_vformatter(flush_to_stream, &window, format, args);
    // Writes what was left since the last flush; short texts go out only here.
    if (window.cursor > buffer.bytes)
        fwrite(buffer.bytes, 1, static_cast<size_t>(window.cursor - buffer.bytes), stream);
    return count;
}

int ESL_fprintf(FILE* stream, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int count = ESL_vfprintf(stream, format, args);
    va_end(args);
    return count;
}

void ESL_Register_Vformatter_Extension(char letter, ESL_Vformatter_Extension extension)
{
    const int index = extension_index(static_cast<unsigned char>(letter));
    if (index < 0)
    {
        ESL_Debug_Printf("Attempt to register bogus %d vformatter extension\n", letter);
        return;
    }
    // The exchange succeeds only on an empty slot, so the first registration wins even when two
    // threads race. Its release pairs with the acquire load in put_p_form.
    ESL_Vformatter_Extension expected = nullptr;
    if (!__atomic_compare_exchange_n(&extensions_[index], &expected, extension, false, __ATOMIC_ACQ_REL,
                                     __ATOMIC_ACQUIRE))
        ESL_Debug_Printf("Extension '%c' already registered\n", letter);
}
