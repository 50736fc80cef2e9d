#include "KPEngineParts.h"

#include <atomic>

namespace KP
{
namespace
{
std::atomic<const EngineParts*> installed{nullptr};
}

const EngineParts& GetEngineParts()
{
    const EngineParts* parts = installed.load(std::memory_order_acquire);
    return parts ? *parts : StandInParts();
}

const EngineParts* SetEngineParts(const EngineParts* parts)
{
    return installed.exchange(parts, std::memory_order_acq_rel);
}

} // namespace KP
