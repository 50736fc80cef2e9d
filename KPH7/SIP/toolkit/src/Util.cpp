// Memory, text helpers and the parser's one-time start.

#include "Internal.h"

#include "qvplatform/random.h"

#include <cstdlib>
#include <cstring>

void* sdf_memget(size_t size)
{
    return std::calloc(1, size == 0 ? 1 : size);
}

void sdf_memfree(void* block)
{
    std::free(block);
}

Sdf_ty_s8bit* sdf_strdup(const Sdf_ty_s8bit* text)
{
    return text ? sdf::newText(text) : nullptr;
}

namespace sdf
{

void ensureParserInit()
{
    static std::once_flag once;
    std::call_once(once, [] { parser_init(); });
}

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

bool parseNumber(std::string_view text, uint64_t max, uint64_t* value)
{
    if (text.empty() || text.size() > 19)
        return false;
    uint64_t v = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max)
        return false;
    *value = v;
    return true;
}

Sdf_ty_s8bit* newText(std::string_view text)
{
    auto* out = static_cast<Sdf_ty_s8bit*>(sdf_memget(text.size() + 1));
    if (out && !text.empty())
        std::memcpy(out, text.data(), text.size());
    return out;
}

bool randomHex(size_t octets, std::string* out)
{
    std::vector<unsigned char> bytes(octets);
    if (!QvRandomBytes(bytes.data(), bytes.size()))
        return false;
    static const char digits[] = "0123456789abcdef";
    out->clear();
    for (unsigned char b : bytes)
    {
        out->push_back(digits[b >> 4]);
        out->push_back(digits[b & 15]);
    }
    return true;
}

} // namespace sdf
