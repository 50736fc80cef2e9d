#pragma once

// Helpers of the toolkit's tests: fixture files, decoding and writing.

#include "sdf/sdf_toolkit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace test_support
{
inline std::string readFixture(const std::string& name)
{
    // Appended piece by piece: GCC 12 takes the + of a temporary for an
    // out-of-bounds copy in optimised builds (for some lengths of the path).
    std::string path = SDF_FIXTURES;
    path += "/";
    path += name;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct MessageFree
{
    void operator()(SipMessage* m) const { sip_freeSipMessage(m); }
};
using MessagePtr = std::unique_ptr<SipMessage, MessageFree>;

inline MessagePtr decode(const std::string& text)
{
    SipMessage* m = nullptr;
    Sdf_st_error err{};
    if (!sip_decodeMessage(text.data(), static_cast<Sdf_ty_u32bit>(text.size()), &m, nullptr, &err))
        return nullptr;
    return MessagePtr(m);
}

inline std::string write(SipMessage* m)
{
    Sdf_ty_s8bit* text = nullptr;
    Sdf_ty_u32bit length = 0;
    Sdf_st_error err{};
    if (!sip_formMessage(m, SDF_OPT_FULLFORM | SDF_OPT_CLEN, &text, &length, &err))
        return "<form failed " + std::to_string(err.errCode) + ">";
    std::string out(text, length);
    sdf_memfree(text);
    return out;
}

// CRLF line ends for readable test texts written with "\n".
inline std::string crlf(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}
} // namespace test_support
