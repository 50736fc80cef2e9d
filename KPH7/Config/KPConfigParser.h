#pragma once

// Reads one section at a time of a configuration text held in memory (the
// loaded file, or a downloaded one). A section starts at a line "[NAME]"
// (letters in either case); its entries are the "key=value" lines up to
// the next line that begins with "[". Keys match in either case and the
// first occurrence counts. Carriage returns, blanks and tabs at the end of
// a line are dropped, so files written on Windows give clean values; a
// value that still holds a control character is refused as if its key
// were missing, with a warning naming the key. Logs on "CfgMgr" at debug
// level. One thread.

#include <stddef.h>

#include <string>
#include <vector>

#include "ESL_Config.h"
#include "ESL_String.h"
#include "KP_Log.h"

namespace KP
{

class KPConfigParser final : public KLog
{
public:
    // The entries of a section share a block of this many bytes; each costs
    // its length plus one, and one byte stays reserved.
    static constexpr size_t kBlockSize = 16384;

    // text: not owned, not copied; must outlive the parser. Null or size 0
    // is an empty text.
    KPConfigParser(const char* text, size_t size);

    // Selects the first section of that name. Returns the bytes its entries
    // take in the block, 0 when the section is missing or has no entry.
    size_t SelectSection(const char* name);
    // The entry number of the key in the selected section, or -1.
    int FindKey(const char* key) const;

    long ReadInt(const char* key, long fallback);
    // A number outside low..high is refused with a warning naming the key,
    // and fallback (the default, or the value in use) stays.
    long ReadInt(const char* key, long fallback, long low, long high);
    bool ReadBool(const char* key, bool fallback);
    // Missing key: target becomes fallback, or stays as it is when fallback
    // is null.
    void ReadString(ESL_String& target, const char* key, const char* fallback);

    // The selected section's entries, each "key=value".
    const std::vector<std::string>& Entries() const { return entries_; }

private:
    // The value of the key's first entry, or null (also for a refused one).
    const char* value_of(const char* key);

    const char* text_;
    size_t size_;
    std::vector<std::string> entries_;
};

} // namespace KP
