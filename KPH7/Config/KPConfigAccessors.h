#pragma once

// The only ways to a configuration section. A read accessor holds the
// section's lock for reading for its life. A write accessor holds an
// update open (so the save thread waits) and the lock for writing, and
// keeps a copy of the record; when it ends, a difference in a compared
// field marks the section's changed flag, and one in a restart-relevant
// field also its modified flag. Never open a write accessor on a section
// whose accessor the same thread already holds.
//
//   KP::sip_configWriteAccessor sip;
//   sip->proxy_addr = "10.0.0.1";

#include <optional>

#include "KPConfigManager.h"
#include "KPConfigRecords.h"

namespace KP
{

template <class Record> class KPReadAccessor final
{
public:
    explicit KPReadAccessor(KPConfigManager& manager = KPConfigManager::Instance())
        : record_(manager.Section<Record>())
    {
        record_.LockRead();
    }
    ~KPReadAccessor() { record_.Unlock(); }
    KPReadAccessor(const KPReadAccessor&) = delete;
    KPReadAccessor& operator=(const KPReadAccessor&) = delete;

    const Record* operator->() const { return &record_; }
    const Record& operator*() const { return record_; }

private:
    Record& record_;
};

template <class Record> class KPWriteAccessor final
{
public:
    explicit KPWriteAccessor(KPConfigManager& manager = KPConfigManager::Instance())
        : manager_(manager), record_(manager.Section<Record>())
    {
        manager_.diag("***WA constructor:%s", Record::kName);
        manager_.BeginUpdate(record_.GetId());
        record_.LockWrite();
        before_.emplace(record_);
    }

    ~KPWriteAccessor()
    {
        const KPConfigChange change = CompareRecords(record_, *before_);
        if (change.changed)
        {
            manager_.SetChanged(true, record_.GetId());
            if (change.restart)
                record_.SetModified();
        }
        record_.Unlock();
        manager_.EndUpdate(record_.GetId());
        manager_.diag("***WA de-structor:%s", Record::kName);
    }

    KPWriteAccessor(const KPWriteAccessor&) = delete;
    KPWriteAccessor& operator=(const KPWriteAccessor&) = delete;

    Record* operator->() { return &record_; }
    Record& operator*() { return record_; }

private:
    KPConfigManager& manager_;
    Record& record_;
    std::optional<Record> before_;
};

using net_configReadAccessor = KPReadAccessor<net_config>;
using sip_configReadAccessor = KPReadAccessor<sip_config>;
using audio_infoReadAccessor = KPReadAccessor<audio_info>;
using general_infoReadAccessor = KPReadAccessor<general_info>;
using net_configWriteAccessor = KPWriteAccessor<net_config>;
using sip_configWriteAccessor = KPWriteAccessor<sip_config>;
using audio_infoWriteAccessor = KPWriteAccessor<audio_info>;
using general_infoWriteAccessor = KPWriteAccessor<general_info>;

} // namespace KP
