#include "KPMessageList.h"

namespace KP
{
namespace
{

// Holds a section's lock for reading or writing for its scope.
class SectionLock final
{
public:
    SectionLock(KPConfigSection& section, bool write) : section_(section)
    {
        if (write)
            section_.LockWrite();
        else
            section_.LockRead();
    }
    ~SectionLock() { section_.Unlock(); }
    SectionLock(const SectionLock&) = delete;
    SectionLock& operator=(const SectionLock&) = delete;

private:
    KPConfigSection& section_;
};

} // namespace

bool KPMessageList::Add(const KPMessageEntry& entry)
{
    SectionLock lock(*this, true);
    const size_t cost = static_cast<size_t>(entry.display_name.length()) + entry.address.length() +
                        entry.text.length() + kEntryOverhead;
    if (used_ + cost > kBudget)
        return false;
    KPMessageEntry added = entry;
    ESL_String text(nullptr, static_cast<int>(entry.text.length()));
    for (const char* p = entry.text.c_str(); *p; ++p)
        text += (*p == '\r' || *p == '\n' || *p == '\t') ? ' ' : *p;
    added.text = text;
    entries_.push_back(added);
    used_ += static_cast<ESL_UINT32>(cost);
    if (!added.read)
        ++unread_;
    return true;
}

ESL_UINT32 KPMessageList::UnreadCount()
{
    SectionLock lock(*this, false);
    return unread_;
}

ESL_UINT32 KPMessageList::UsedBytes()
{
    SectionLock lock(*this, false);
    return used_;
}

std::vector<KPMessageEntry> KPMessageList::Entries()
{
    SectionLock lock(*this, false);
    return entries_;
}

} // namespace KP
