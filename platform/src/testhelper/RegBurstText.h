#pragma once

// The value texts of the helper's reg-burst writer, so that a test can tell
// a value some writer wrote from a torn or mixed one: "<writer>:<sequence>:"
// then a filler whose length and bytes follow from the sequence, then ":end".

#include <string>

inline std::string reg_burst_text(const std::string& writer, unsigned long sequence)
{
    std::string text = writer + ":" + std::to_string(sequence) + ":";
    const size_t filler = 1 + sequence * 37 % 600;
    for (size_t i = 0; i < filler; ++i)
        text += static_cast<char>('a' + (sequence + i) % 26);
    return text + ":end";
}

// True when text is reg_burst_text of some sequence of the writer.
inline bool is_reg_burst_text(const std::string& writer, const std::string& text)
{
    const std::string prefix = writer + ":";
    if (text.compare(0, prefix.size(), prefix) != 0)
        return false;
    const size_t colon = text.find(':', prefix.size());
    if (colon == std::string::npos || colon == prefix.size())
        return false;
    const std::string digits = text.substr(prefix.size(), colon - prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9)
        return false;
    return text == reg_burst_text(writer, std::stoul(digits));
}
