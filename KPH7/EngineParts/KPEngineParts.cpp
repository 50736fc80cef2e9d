/*
 * Keeps two atomic pointers to part tables. Release stores paired with acquire loads let a thread
 * that sees a new pointer also see the table filled in behind it. The tables are not copied, so
 * they must outlive their use.
 */
#include "KPEngineParts.h"

#include <atomic>

namespace KP
{
namespace
{
std::atomic<const EngineParts*> installed{nullptr};
std::atomic<const EngineParts*> defaults{nullptr};
}

const EngineParts& GetEngineParts()
{
    const EngineParts* parts = installed.load(std::memory_order_acquire);
    if (!parts)
        parts = defaults.load(std::memory_order_acquire);
    return parts ? *parts : StandInParts();
}

void SetDefaultEngineParts(const EngineParts* parts)
{
    defaults.store(parts, std::memory_order_release);
}

const EngineParts* SetEngineParts(const EngineParts* parts)
{
    return installed.exchange(parts, std::memory_order_acq_rel);
}

} // namespace KP
