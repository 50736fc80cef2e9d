#include "Base64.h"

namespace KP
{

namespace
{

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decoding classes beside the six-bit values 0..63.
constexpr signed char END = -1;  // NUL and '=' end a quantum
constexpr signed char SKIP = -2; // line ends
constexpr signed char BAD = -3;

struct DecodeTable
{
    signed char value[128];
    constexpr DecodeTable() : value()
    {
        for (auto& v : value)
            v = BAD;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(ALPHABET[i])] = static_cast<signed char>(i);
        value[0] = END;
        value[static_cast<unsigned char>('=')] = END;
        value[static_cast<unsigned char>('\n')] = SKIP;
        value[static_cast<unsigned char>('\r')] = SKIP;
    }
};

constexpr DecodeTable TABLE;

class Writer
{
public:
    Writer(char* out, std::size_t size) : out_(out), left_(size) {}
    bool put(char c)
    {
        if (left_ == 0)
            return false;
        *out_++ = c;
        --left_;
        return true;
    }

private:
    char* out_;
    std::size_t left_;
};

bool base64_encode_group(Writer& w, const unsigned char* group, std::size_t n)
{
    unsigned long v = static_cast<unsigned long>(group[0]) << 16;
    if (n > 1)
        v |= static_cast<unsigned long>(group[1]) << 8;
    if (n > 2)
        v |= group[2];
    for (std::size_t i = 0; i < 4; ++i)
    {
        char c = i <= n ? ALPHABET[(v >> (18 - 6 * i)) & 63] : '=';
        if (!w.put(c))
            return false;
    }
    return true;
}

} // namespace

int base64_encode(const unsigned char* input, std::size_t length, char* out, std::size_t out_size,
                  int line_length)
{
    Writer w(out, out_size);
    const int per_line = line_length >= 4 ? line_length / 4 * 4 : 0;
    int on_line = 0;
    for (std::size_t at = 0; at < length; at += 3)
    {
        std::size_t n = length - at < 3 ? length - at : 3;
        if (!base64_encode_group(w, input + at, n))
            return BASE64_NO_ROOM;
        on_line += 4;
        if (per_line != 0 && on_line == per_line)
        {
            if (!w.put('\n'))
                return BASE64_NO_ROOM;
            on_line = 0;
        }
    }
    if (per_line != 0 && on_line != 0 && !w.put('\n'))
        return BASE64_NO_ROOM;
    return w.put('\0') ? 0 : BASE64_NO_ROOM;
}

int base64_decode_quantum(const char** text, unsigned char** out, const unsigned char* end)
{
    const char* p = *text;
    unsigned long v = 0;
    int count = 0;
    while (count < 4)
    {
        unsigned char c = static_cast<unsigned char>(*p);
        signed char cls = c < 128 ? TABLE.value[c] : BAD;
        if (cls == SKIP)
        {
            ++p;
            continue;
        }
        if (cls == BAD)
            return BASE64_INVALID;
        if (cls == END)
            break; // left in place: the caller stops after a short quantum
        v = v << 6 | static_cast<unsigned long>(cls);
        ++count;
        ++p;
    }
    *text = p;
    v <<= 6 * (4 - count);
    const int octets = 6 * count / 8;
    for (int i = 0; i < octets; ++i)
    {
        if (*out == end)
            return BASE64_OUTPUT_FULL;
        *(*out)++ = static_cast<unsigned char>(v >> (16 - 8 * i));
    }
    return octets;
}

int base64_decode(const char* text, unsigned char* out, std::size_t out_size)
{
    unsigned char* at = out;
    const unsigned char* end = out + out_size;
    for (;;)
    {
        int n = base64_decode_quantum(&text, &at, end);
        if (n < 0)
            return n;
        if (n < 3 || *text == '\0')
            break;
    }
    return static_cast<int>(at - out);
}

} // namespace KP
