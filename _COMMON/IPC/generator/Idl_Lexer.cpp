#include "Idl_Lexer.h"

#include "Idl_Error.h"

#include <cctype>

namespace qvidl
{

namespace
{

bool is_ident_start(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool is_ident_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

std::vector<Idl_Token> tokenize(const std::string& file, const std::string& text)
{
    std::vector<Idl_Token> tokens;
    int line = 1;
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto push = [&](Token_Kind kind, std::string t, std::int64_t value = 0) {
        tokens.push_back(Idl_Token{kind, std::move(t), value, line});
    };
    while (i < n)
    {
        const char c = text[i];
        if (c == '\n')
        {
            push(Token_Kind::Newline, "\\n");
            ++line;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r')
        {
            ++i;
            continue;
        }
        if (c == '#' || (c == '/' && i + 1 < n && text[i + 1] == '/'))
        {
            while (i < n && text[i] != '\n')
                ++i;
            continue;
        }
        if (is_ident_start(c))
        {
            std::size_t start = i;
            while (i < n && is_ident_char(text[i]))
                ++i;
            push(Token_Kind::Identifier, text.substr(start, i - start));
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '-' && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1]))))
        {
            std::size_t start = i;
            bool negative = false;
            if (c == '-')
            {
                negative = true;
                ++i;
            }
            int base = 10;
            if (text[i] == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X'))
            {
                base = 16;
                i += 2;
            }
            std::uint64_t magnitude = 0;
            std::size_t digits = 0;
            while (i < n && std::isxdigit(static_cast<unsigned char>(text[i])))
            {
                const char d = text[i];
                int v;
                if (std::isdigit(static_cast<unsigned char>(d)))
                    v = d - '0';
                else if (base == 16)
                    v = std::tolower(static_cast<unsigned char>(d)) - 'a' + 10;
                else
                    break;
                magnitude = magnitude * base + v;
                if (magnitude > 0xFFFFFFFFull)
                    throw Idl_Error({file, line}, "number '" + text.substr(start, i + 1 - start) +
                                                      "' does not fit in 32 bits");
                ++digits;
                ++i;
            }
            if (digits == 0 || (i < n && is_ident_char(text[i])))
            {
                while (i < n && is_ident_char(text[i]))
                    ++i;
                throw Idl_Error({file, line},
                                "malformed number '" + text.substr(start, i - start) + "'");
            }
            std::int64_t value = negative ? -static_cast<std::int64_t>(magnitude)
                                          : static_cast<std::int64_t>(magnitude);
            if (negative && magnitude > 0x80000000ull)
                throw Idl_Error({file, line}, "number '" + text.substr(start, i - start) +
                                                  "' does not fit in 32 bits");
            push(Token_Kind::Integer, text.substr(start, i - start), value);
            continue;
        }
        if (c == '"')
        {
            std::size_t start = ++i;
            while (i < n && text[i] != '"' && text[i] != '\n')
                ++i;
            if (i >= n || text[i] != '"')
                throw Idl_Error({file, line}, "unterminated string");
            push(Token_Kind::String, text.substr(start, i - start));
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < n && text[i + 1] == '>')
        {
            push(Token_Kind::Punct, "->");
            i += 2;
            continue;
        }
        if (c == ':' && i + 1 < n && text[i + 1] == ':')
        {
            push(Token_Kind::Punct, "::");
            i += 2;
            continue;
        }
        static const std::string punct = "{}[]<>(),:=;";
        if (punct.find(c) != std::string::npos)
        {
            push(Token_Kind::Punct, std::string(1, c));
            ++i;
            continue;
        }
        throw Idl_Error({file, line}, std::string("unexpected character '") + c + "'");
    }
    push(Token_Kind::End, "end of file");
    return tokens;
}

} // namespace qvidl
