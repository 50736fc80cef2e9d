#pragma once

// Base of every part of the engine's configuration: the index of the
// changed flag it raises (0 for the four file sections, which the save
// thread writes; 1 for the message lists, kept in memory only; -1 for the
// country table), a reader-writer lock and the modified flag, which says
// that a change needs an engine restart (consumed by
// KPConfigManager::CheckReboot). Any thread; the data of a section is
// reached through its accessors (KPConfigAccessors.h), which hold the lock.

#include <atomic>

#include "ESL_Config.h"
#include "ESL_RW_Lock.h"

namespace KP
{

class KPConfigSection
{
public:
    explicit KPConfigSection(ESL_INT32 id) : id_(id) {}

    // The copy a write accessor keeps: the values only, never the lock.
    KPConfigSection(const KPConfigSection& other) : id_(other.id_) {}
    KPConfigSection& operator=(const KPConfigSection&) { return *this; }

    ESL_INT32 GetId() const { return id_; }
    bool IsModified() const { return modified_.load(); }
    void SetModified() { modified_.store(true); }
    void ClearModified() { modified_.store(false); }

    void LockRead() { lock_.acquire_read(); }
    void LockWrite() { lock_.acquire_write(); }
    void Unlock() { lock_.release(); }

private:
    ESL_INT32 id_;
    ESL_RW_Lock lock_;
    std::atomic<bool> modified_{false};
};

} // namespace KP
