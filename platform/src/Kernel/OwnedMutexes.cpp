#include "OwnedMutexes.h"

#include "LocalMutex.h"
#include "NamedObjectTable.h"
#include "qvplatform/win_kernel.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace qvkernel
{
namespace
{
struct NamedRef
{
    uint32_t index;
    uint64_t id;
};

struct OwnedLists
{
    std::vector<std::weak_ptr<LocalMutex>> local;
    std::vector<NamedRef> named;

    ~OwnedLists();
};

void abandon(OwnedLists& lists)
{
    std::vector<std::weak_ptr<LocalMutex>> local = std::move(lists.local);
    std::vector<NamedRef> named = std::move(lists.named);
    lists.local.clear();
    lists.named.clear();
    const DWORD tid = GetCurrentThreadId();
    if (!local.empty())
    {
        std::vector<std::shared_ptr<LocalMutex>> alive;
        {
            std::lock_guard<KernelLock> guard(kernel_lock());
            for (const auto& weak : local)
            {
                if (auto mutex = weak.lock())
                {
                    mutex->abandon(tid);
                    alive.push_back(std::move(mutex));
                }
            }
        }
        // alive drops its references here, outside the lock.
    }
    if (!named.empty())
    {
        if (NamedObjectTable* table = NamedObjectTable::opened())
        {
            NamedObjectTable::Lock guard(*table);
            for (const NamedRef& ref : named)
                table->abandon_mutex(ref.index, ref.id, tid);
        }
    }
}

OwnedLists::~OwnedLists()
{
    abandon(*this);
}

OwnedLists& owned_lists()
{
    thread_local OwnedLists lists;
    return lists;
}
} // namespace

void note_owned_local(const std::shared_ptr<LocalMutex>& mutex)
{
    owned_lists().local.push_back(mutex);
}

void note_released_local(const LocalMutex* mutex)
{
    auto& local = owned_lists().local;
    local.erase(std::remove_if(local.begin(), local.end(),
                               [mutex](const std::weak_ptr<LocalMutex>& weak) {
                                   auto locked = weak.lock();
                                   return locked == nullptr || locked.get() == mutex;
                               }),
                local.end());
}

void note_owned_named(uint32_t index, uint64_t id)
{
    owned_lists().named.push_back(NamedRef{index, id});
}

void note_released_named(uint32_t index, uint64_t id)
{
    auto& named = owned_lists().named;
    named.erase(std::remove_if(named.begin(), named.end(),
                               [&](const NamedRef& ref) { return ref.index == index && ref.id == id; }),
                named.end());
}

void abandon_owned_mutexes()
{
    abandon(owned_lists());
}

} // namespace qvkernel
