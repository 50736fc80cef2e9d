// Creation and signalling of events, mutexes and semaphores, unnamed
// (in-process) and named (shared by the user's processes), and CloseHandle.

#include "qvplatform/win_kernel.h"

#include "HandleTable.h"
#include "LocalEvent.h"
#include "LocalMutex.h"
#include "LocalSemaphore.h"
#include "NamedObject.h"
#include "NamedObjectTable.h"
#include "OwnedMutexes.h"

#include <string.h>

#include <utility>
#include <vector>

using namespace qvkernel;

namespace
{
bool is_named(LPCSTR name)
{
    // An empty name makes an unnamed object, as on the original.
    return name != nullptr && name[0] != '\0';
}

HANDLE insert_local(std::shared_ptr<KernelObject> object)
{
    std::lock_guard<KernelLock> guard(kernel_lock());
    HANDLE handle = HandleTable::instance().insert(std::move(object));
    SetLastError(handle == nullptr ? ERROR_NOT_ENOUGH_MEMORY : ERROR_SUCCESS);
    return handle;
}

HANDLE create_named(LPCSTR name, ObjectKind kind, const NamedCreation& creation)
{
    if (strlen(name) > MAX_PATH)
    {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    DWORD error = ERROR_SUCCESS;
    NamedObjectTable* table = NamedObjectTable::open(&error);
    if (table == nullptr)
    {
        SetLastError(error);
        return nullptr;
    }
    std::shared_ptr<KernelObject> object;
    bool existed = false;
    HANDLE handle = nullptr;
    {
        std::lock_guard<KernelLock> guard(kernel_lock());
        uint32_t index = 0;
        uint64_t id = 0;
        {
            NamedObjectTable::Lock table_guard(*table);
            if (!table->open_entry(name, creation, &index, &id, &existed, &error))
            {
                SetLastError(error);
                return nullptr;
            }
            if (!existed && creation.kind == NamedKind::mutex && creation.initial_owner)
            {
                NamedEntry* e = table->entry(index, id);
                const ProcessIdentity self = current_process();
                e->owner_pid = self.pid;
                e->owner_start = self.start_time;
                e->owner_tid = GetCurrentThreadId();
                e->recursion = 1;
                note_owned_named(index, id);
            }
        }
        object = std::make_shared<NamedObject>(kind, *table, index, id);
        handle = HandleTable::instance().insert(object);
        if (handle == nullptr)
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr; // object gives its count back (kernel lock, then table lock)
        }
    }
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

// The object of a handle if it is of the kind, else null with
// ERROR_INVALID_HANDLE. Kernel lock held.
std::shared_ptr<KernelObject> object_of_kind(HANDLE handle, ObjectKind kind)
{
    std::shared_ptr<KernelObject> object = object_of(handle);
    if (object != nullptr && object->kind() != kind)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

// Takes a named object out of the kernel lock's scope: its operations take
// the table lock only.
std::shared_ptr<KernelObject> find_of_kind(HANDLE handle, ObjectKind kind)
{
    std::lock_guard<KernelLock> guard(kernel_lock());
    return object_of_kind(handle, kind);
}
} // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manual_reset, BOOL initial_state, LPCSTR name)
{
    if (!is_named(name))
        return insert_local(std::make_shared<LocalEvent>(manual_reset != FALSE, initial_state != FALSE));
    NamedCreation creation{NamedKind::event, manual_reset != FALSE, initial_state != FALSE, false, 0, 0};
    return create_named(name, ObjectKind::event, creation);
}

BOOL SetEvent(HANDLE event)
{
    std::shared_ptr<KernelObject> object = find_of_kind(event, ObjectKind::event);
    if (object == nullptr)
        return FALSE;
    if (object->is_named())
        return static_cast<NamedObject&>(*object).set_event() ? TRUE : FALSE;
    std::lock_guard<KernelLock> guard(kernel_lock());
    static_cast<LocalEvent&>(*object).set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event)
{
    std::shared_ptr<KernelObject> object = find_of_kind(event, ObjectKind::event);
    if (object == nullptr)
        return FALSE;
    if (object->is_named())
        return static_cast<NamedObject&>(*object).reset_event() ? TRUE : FALSE;
    std::lock_guard<KernelLock> guard(kernel_lock());
    static_cast<LocalEvent&>(*object).reset();
    return TRUE;
}

BOOL QvSetEventAt(HANDLE event, ULONGLONG at_ns)
{
    std::shared_ptr<KernelObject> object = find_of_kind(event, ObjectKind::event);
    if (object == nullptr)
        return FALSE;
    if (object->is_named())
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    std::optional<std::chrono::steady_clock::time_point> at;
    if (at_ns != 0)
        at = std::chrono::steady_clock::time_point(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(at_ns)));
    std::lock_guard<KernelLock> guard(kernel_lock());
    static_cast<LocalEvent&>(*object).set_at(at);
    return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initial_owner, LPCSTR name)
{
    if (!is_named(name))
    {
        auto mutex = std::make_shared<LocalMutex>();
        std::lock_guard<KernelLock> guard(kernel_lock());
        if (initial_owner)
            mutex->acquire(current_caller());
        HANDLE handle = HandleTable::instance().insert(mutex);
        SetLastError(handle == nullptr ? ERROR_NOT_ENOUGH_MEMORY : ERROR_SUCCESS);
        return handle;
    }
    NamedCreation creation{NamedKind::mutex, false, false, initial_owner != FALSE, 0, 0};
    return create_named(name, ObjectKind::mutex, creation);
}

BOOL ReleaseMutex(HANDLE mutex)
{
    std::shared_ptr<KernelObject> object = find_of_kind(mutex, ObjectKind::mutex);
    if (object == nullptr)
        return FALSE;
    if (object->is_named())
        return static_cast<NamedObject&>(*object).release_mutex(current_caller()) ? TRUE : FALSE;
    std::lock_guard<KernelLock> guard(kernel_lock());
    return static_cast<LocalMutex&>(*object).release(current_caller()) ? TRUE : FALSE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initial_count, LONG maximum_count, LPCSTR name)
{
    if (maximum_count <= 0 || initial_count < 0 || initial_count > maximum_count)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!is_named(name))
        return insert_local(std::make_shared<LocalSemaphore>(initial_count, maximum_count));
    NamedCreation creation{NamedKind::semaphore, false, false, false, initial_count, maximum_count};
    return create_named(name, ObjectKind::semaphore, creation);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG release_count, LPLONG previous_count)
{
    if (release_count <= 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::shared_ptr<KernelObject> object = find_of_kind(semaphore, ObjectKind::semaphore);
    if (object == nullptr)
        return FALSE;
    if (object->is_named())
        return static_cast<NamedObject&>(*object).release_semaphore(release_count, previous_count) ? TRUE
                                                                                                    : FALSE;
    std::lock_guard<KernelLock> guard(kernel_lock());
    return static_cast<LocalSemaphore&>(*object).release(release_count, previous_count) ? TRUE : FALSE;
}

namespace
{
// This process's views: each holds its mapping's proxy, so the mapping
// outlives its handle while a view is open.
std::vector<std::pair<LPCVOID, std::shared_ptr<KernelObject>>>& views()
{
    static auto* list = new std::vector<std::pair<LPCVOID, std::shared_ptr<KernelObject>>>;
    return *list;
}
} // namespace

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD size_high, DWORD size_low,
                          LPCSTR name)
{
    if (file != INVALID_HANDLE_VALUE || !is_named(name) || (protect != PAGE_READWRITE && protect != PAGE_READONLY))
    {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (size_high != 0 || size_low == 0 || size_low > k_named_mapping_bytes)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    NamedCreation creation{NamedKind::mapping, false, false, false, 0, static_cast<LONG>(size_low)};
    return create_named(name, ObjectKind::mapping, creation);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD, DWORD offset_high, DWORD offset_low, size_t bytes)
{
    std::shared_ptr<KernelObject> object = find_of_kind(mapping, ObjectKind::mapping);
    if (object == nullptr)
        return nullptr;
    uint32_t size = 0;
    void* data = static_cast<NamedObject&>(*object).mapping_data(&size);
    if (data == nullptr)
        return nullptr;
    if (offset_high != 0 || offset_low != 0 || bytes > size)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<KernelLock> guard(kernel_lock());
    views().emplace_back(data, std::move(object));
    return data;
}

BOOL UnmapViewOfFile(LPCVOID view)
{
    std::shared_ptr<KernelObject> removed;
    {
        std::lock_guard<KernelLock> guard(kernel_lock());
        auto& list = views();
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->first == view)
            {
                removed = std::move(it->second);
                list.erase(it);
                break;
            }
    }
    if (removed == nullptr)
    {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    // Dropped outside the kernel lock, as CloseHandle does.
    return TRUE;
}

BOOL CloseHandle(HANDLE object)
{
    std::shared_ptr<KernelObject> removed;
    {
        std::lock_guard<KernelLock> guard(kernel_lock());
        removed = HandleTable::instance().remove(object);
    }
    if (removed == nullptr)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // removed is dropped here, outside the kernel lock: a named object gives
    // its handle count back to the shared table, a running thread goes on
    // detached.
    return TRUE;
}
