#include "NotificationCenter.h"

#include <algorithm>

void TNotificationCenter::Init()
{
    TThreadSafeSingleton::Init();
    FTable = std::make_unique<std::unordered_map<uint32_t, TEventHandlerRegHash>>();
    FTable->reserve(256);
}

void TNotificationCenter::Done()
{
    FTable.reset();
    TThreadSafeSingleton::Done();
}

void TNotificationCenter::AddObserver(uint32_t id, const TNotificationHandler& handler)
{
    TSingletonLockGuard guard(*this);
    TEventHandlerRegHash& hash = (*FTable)[id];
    auto reg = std::find_if(hash.Routines.begin(), hash.Routines.end(),
                            [&](const TEventHandlerReg& r) { return r.Routine == handler.Routine; });
    if (reg == hash.Routines.end())
    {
        hash.Routines.push_back(TEventHandlerReg{handler.Routine, {}});
        reg = hash.Routines.end() - 1;
    }
    for (TEventHandlerReg::TEntry& entry : reg->Entries)
        if (entry.Handler == handler)
        {
            ++entry.Count;
            return;
        }
    reg->Entries.push_back(TEventHandlerReg::TEntry{handler, 1});
}

void TNotificationCenter::RemoveObserver(uint32_t id, const TNotificationHandler& handler)
{
    TSingletonLockGuard guard(*this);
    auto found = FTable->find(id);
    if (found == FTable->end())
        return;
    std::vector<TEventHandlerReg>& routines = found->second.Routines;
    auto reg = std::find_if(routines.begin(), routines.end(),
                            [&](const TEventHandlerReg& r) { return r.Routine == handler.Routine; });
    if (reg == routines.end())
        return;
    auto entry = std::find_if(reg->Entries.begin(), reg->Entries.end(),
                              [&](const TEventHandlerReg::TEntry& e) { return e.Handler == handler; });
    if (entry == reg->Entries.end())
        return;
    if (--entry->Count > 0)
        return;
    reg->Entries.erase(entry);
    if (reg->Entries.empty())
        routines.erase(reg);
}

void TNotificationCenter::Post(uint32_t id, intptr_t param, void* data)
{
    TSingletonLockGuard guard(*this);
    auto found = FTable->find(id);
    if (found == FTable->end())
        return;
    // Handlers may add and remove registrations (also of this id) while the
    // post runs: walk by index and re-read the tables after every call, so
    // nothing is reached through a reference the change made stale. The
    // id's table itself stays put (map nodes do not move, entries are never
    // erased).
    const TEventHandlerRegHash& hash = found->second;
    for (size_t r = 0; r < hash.Routines.size(); ++r)
        for (size_t e = 0; r < hash.Routines.size() && e < hash.Routines[r].Entries.size(); ++e)
        {
            const TNotificationHandler handler = hash.Routines[r].Entries[e].Handler;
            handler.Routine(handler.Object, id, param, data);
        }
}
