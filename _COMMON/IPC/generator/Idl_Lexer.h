#pragma once

// Cuts a description into tokens. Line ends are tokens of their own: one
// row of a table (a field, an enum item, an arm, a member) is one line.
// Comments run from '#' or "//" to the end of the line.

#include "Idl_Model.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvidl
{

enum class Token_Kind
{
    Identifier,
    Integer,
    String,
    Punct, // one of { } [ ] < > ( ) , : = ; and the two-character -> and ::
    Newline,
    End,
};

struct Idl_Token
{
    Token_Kind kind = Token_Kind::End;
    std::string text;       // identifier, punctuation or string contents
    std::int64_t value = 0; // Integer
    int line = 0;
};

// Throws Idl_Error for a character that starts no token or a number out of range.
std::vector<Idl_Token> tokenize(const std::string& file, const std::string& text);

} // namespace qvidl
