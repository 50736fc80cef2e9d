#pragma once

// Reading a SIP message's text in tests: its first line and its headers, as
// the wire carries them (CRLF line ends).

#include <string>

inline std::string SipFirstLine(const std::string& text)
{
    return text.substr(0, text.find("\r\n"));
}

// The value of the first header line of that name; absent when there is
// none.
inline std::string SipHeaderValue(const std::string& text, const std::string& name, const std::string& absent = "")
{
    const size_t at = text.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return absent;
    const size_t start = at + name.size() + 4;
    return text.substr(start, text.find("\r\n", start) - start);
}
