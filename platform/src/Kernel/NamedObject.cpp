#include "NamedObject.h"

#include "OwnedMutexes.h"
#include "qvplatform/win_kernel.h"

namespace qvkernel
{
namespace
{
bool owned_by(const NamedEntry& e, const ProcessIdentity& self, DWORD thread_id)
{
    return e.owner_pid == self.pid && e.owner_start == self.start_time && e.owner_tid == thread_id;
}
} // namespace

NamedObject::NamedObject(ObjectKind kind, NamedObjectTable& table, uint32_t index, uint64_t id)
    : KernelObject(kind), table_(table), index_(index), id_(id)
{
}

NamedObject::~NamedObject()
{
    NamedObjectTable::Lock guard(table_);
    table_.close_entry(index_, id_);
}

bool NamedObject::ready(const Caller& caller)
{
    NamedEntry* e = table_.entry(index_, id_);
    if (e == nullptr)
        return false;
    switch (static_cast<NamedKind>(e->kind))
    {
    case NamedKind::event:
    case NamedKind::semaphore:
        return e->count > 0;
    case NamedKind::mutex:
        if (e->owner_pid == 0)
            return true;
        if (owned_by(*e, current_process(), caller.thread_id))
            return true;
        return table_.reap_dead_owner(*e);
    case NamedKind::mapping:
    case NamedKind::free:
        break;
    }
    return false;
}

bool NamedObject::acquire(const Caller& caller)
{
    NamedEntry* e = table_.entry(index_, id_);
    if (e == nullptr)
        return false;
    switch (static_cast<NamedKind>(e->kind))
    {
    case NamedKind::event:
        if (e->manual_reset == 0)
            e->count = 0;
        return false;
    case NamedKind::semaphore:
        --e->count;
        return false;
    case NamedKind::mutex: {
        const bool was_abandoned = e->abandoned != 0;
        e->abandoned = 0;
        if (e->owner_pid == 0)
        {
            const ProcessIdentity self = current_process();
            e->owner_pid = self.pid;
            e->owner_start = self.start_time;
            e->owner_tid = caller.thread_id;
            e->recursion = 1;
            note_owned_named(index_, id_);
        }
        else
        {
            ++e->recursion;
        }
        return was_abandoned;
    }
    case NamedKind::mapping:
    case NamedKind::free:
        break;
    }
    return false;
}

void* NamedObject::mapping_data(uint32_t* size)
{
    NamedObjectTable::Lock guard(table_);
    NamedEntry* e = table_.entry(index_, id_);
    if (e == nullptr || e->kind != static_cast<uint32_t>(NamedKind::mapping))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    *size = static_cast<uint32_t>(e->maximum);
    return e->data;
}

bool NamedObject::set_event()
{
    NamedObjectTable::Lock guard(table_);
    NamedEntry* e = table_.entry(index_, id_);
    if (e == nullptr || e->kind != static_cast<uint32_t>(NamedKind::event))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    e->count = 1;
    table_.changed();
    return true;
}

bool NamedObject::reset_event()
{
    NamedObjectTable::Lock guard(table_);
    NamedEntry* e = table_.entry(index_, id_);
    if (e == nullptr || e->kind != static_cast<uint32_t>(NamedKind::event))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    e->count = 0;
    return true;
}

bool NamedObject::release_mutex(const Caller& caller)
{
    NamedObjectTable::Lock guard(table_);
    NamedEntry* e = table_.entry(index_, id_);
    if (e == nullptr || e->kind != static_cast<uint32_t>(NamedKind::mutex))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (e->owner_pid == 0 || !owned_by(*e, current_process(), caller.thread_id))
    {
        SetLastError(ERROR_NOT_OWNER);
        return false;
    }
    if (--e->recursion == 0)
    {
        e->owner_pid = 0;
        e->owner_tid = 0;
        e->owner_start = 0;
        note_released_named(index_, id_);
        table_.changed();
    }
    return true;
}

bool NamedObject::release_semaphore(LONG count, LONG* previous)
{
    NamedObjectTable::Lock guard(table_);
    NamedEntry* e = table_.entry(index_, id_);
    if (e == nullptr || e->kind != static_cast<uint32_t>(NamedKind::semaphore))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    if (count > e->maximum - e->count)
    {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return false;
    }
    if (previous != nullptr)
        *previous = e->count;
    e->count += count;
    table_.changed();
    return true;
}

} // namespace qvkernel
