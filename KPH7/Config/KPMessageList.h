#pragma once

// A bounded list of instant messages in arrival order, kept in memory only
// (section index 1). Each entry costs its display name, address and text
// plus 43 bytes of a 16,384-byte budget, of which 10 are used from the
// start. Any thread; the list's lock guards it.

#include <vector>

#include "ESL_Config.h"
#include "ESL_String.h"
#include "KPConfigSection.h"

namespace KP
{

struct KPMessageEntry
{
    ESL_String display_name;
    ESL_String address;
    ESL_INT32 time = 0; // seconds since 1970
    ESL_String text;
    bool read = false;
};

class KPMessageList final : public KPConfigSection
{
public:
    static constexpr ESL_UINT32 kBudget = 16384;
    static constexpr ESL_UINT32 kStartUsed = 10;
    static constexpr ESL_UINT32 kEntryOverhead = 43;

    KPMessageList() : KPConfigSection(1) {}
    KPMessageList(const KPMessageList&) = delete;
    KPMessageList& operator=(const KPMessageList&) = delete;

    // Refuses an entry that would take the used bytes past the budget and
    // changes nothing; otherwise line ends and tabs of the text become
    // blanks and the entry is appended.
    bool Add(const KPMessageEntry& entry);
    ESL_UINT32 UnreadCount();
    ESL_UINT32 UsedBytes();
    std::vector<KPMessageEntry> Entries();

private:
    std::vector<KPMessageEntry> entries_;
    ESL_UINT32 used_ = kStartUsed;
    ESL_UINT32 unread_ = 0;
};

} // namespace KP
