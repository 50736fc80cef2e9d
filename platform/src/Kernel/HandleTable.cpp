#include "HandleTable.h"

#include "qvplatform/win_kernel.h"

namespace qvkernel
{
namespace
{
constexpr uintptr_t k_first_handle = 0x100;
constexpr uintptr_t k_handle_limit = 0x7FFFFF00u;
constexpr uintptr_t k_handle_step = 4;
constexpr size_t k_max_handles = 1u << 20;
} // namespace

HandleTable& HandleTable::instance()
{
    static HandleTable* table = new HandleTable; // lives for the process
    return *table;
}

HANDLE HandleTable::insert(std::shared_ptr<KernelObject> object)
{
    if (objects_.size() >= k_max_handles)
        return nullptr;
    for (;;)
    {
        const uintptr_t value = next_;
        next_ += k_handle_step;
        if (next_ >= k_handle_limit)
            next_ = k_first_handle;
        if (objects_.find(value) == objects_.end())
        {
            objects_.emplace(value, std::move(object));
            return reinterpret_cast<HANDLE>(value);
        }
    }
}

std::shared_ptr<KernelObject> HandleTable::find(HANDLE handle) const
{
    auto it = objects_.find(reinterpret_cast<uintptr_t>(handle));
    return it == objects_.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> HandleTable::remove(HANDLE handle)
{
    auto it = objects_.find(reinterpret_cast<uintptr_t>(handle));
    if (it == objects_.end())
        return nullptr;
    std::shared_ptr<KernelObject> object = std::move(it->second);
    objects_.erase(it);
    removals_.fetch_add(1, std::memory_order_release);
    return object;
}

std::shared_ptr<KernelObject> object_of(HANDLE handle)
{
    std::shared_ptr<KernelObject> object = HandleTable::instance().find(handle);
    if (object == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

} // namespace qvkernel
