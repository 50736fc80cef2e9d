#pragma once

// The bodies of the PBX event package: ini-style text of sections, each
// opened by a line "[name]" and followed by lines "key=value" up to the
// next section. The key is the text before the first "=", the value the
// text after it; a line without "=" is a key with an empty value; no blanks
// are trimmed. Bodies come from the network: every read is bounded by the
// given length, a zero byte ends the text (text bodies arrive with their
// terminator), and at most 1024 bytes of one section are read, counted as
// the foundation library's section reader packs them (each line with its
// terminator, and one final terminator); a line that does not fit ends the
// section. Empty lines are not entries. Any thread; no state.

#include <cstddef>
#include <string>
#include <vector>

struct KPEventBodyLine
{
    std::string key;
    std::string value;
};

class KPEventBody final
{
public:
    static constexpr size_t MaxSectionBytes = 1024;

    // The lines of the first section of that name (ASCII case ignored, as
    // the foundation reader does); empty when there is none or it has no
    // lines.
    static std::vector<KPEventBodyLine> ReadSection(const char* text, size_t length,
                                                    const char* section);
};
