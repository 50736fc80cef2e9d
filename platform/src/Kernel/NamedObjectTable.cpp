#include "NamedObjectTable.h"

#include "qvplatform/win_kernel.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

namespace qvkernel
{

struct NamedObjectTable::Shared
{
    uint64_t magic;
    uint32_t layout_size;
    uint32_t ready;
    pthread_mutex_t lock;
    alignas(8) uint32_t sequence; // futex word
    uint32_t reserved;
    uint64_t next_id;
    NamedEntry entries[k_named_entries];
};

namespace
{
constexpr uint64_t k_magic = 0x32424f4e414d5651ull; // "QVMANOB2"

std::mutex& open_lock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

NamedObjectTable* g_table = nullptr;

std::string table_location(bool* is_file)
{
    const char* env = getenv("QV_NAMED_OBJECTS");
    if (env != nullptr && env[0] != '\0')
    {
        *is_file = true;
        return env;
    }
    *is_file = false;
    // The layout number keeps builds of another layout on a table of their own.
    return "/qv-named-objects-2-" + std::to_string(static_cast<unsigned>(geteuid()));
}

void make_parent_folders(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0700);
}

void init_shared(NamedObjectTable::Shared* shared)
{
    memset(shared, 0, sizeof(*shared));
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(&shared->lock, &attr);
    pthread_mutexattr_destroy(&attr);
    shared->next_id = 1;
    shared->layout_size = sizeof(*shared);
    shared->magic = k_magic;
    __atomic_store_n(&shared->ready, 1u, __ATOMIC_RELEASE);
}

DWORD error_of_errno(int err)
{
    switch (err)
    {
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
    case ENOSPC:
        return ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
        return ERROR_TOO_MANY_OPEN_FILES;
    default:
        return ERROR_INVALID_HANDLE;
    }
}

long futex(uint32_t* word, int op, uint32_t value, const timespec* timeout)
{
    return syscall(SYS_futex, word, op, value, timeout, nullptr, 0);
}
} // namespace

NamedObjectTable* NamedObjectTable::opened()
{
    std::lock_guard<std::mutex> guard(open_lock());
    return g_table;
}

NamedObjectTable* NamedObjectTable::open(DWORD* error)
{
    std::lock_guard<std::mutex> guard(open_lock());
    if (g_table != nullptr)
        return g_table;

    bool is_file = false;
    const std::string location = table_location(&is_file);
    int fd;
    if (is_file)
    {
        make_parent_folders(location);
        fd = ::open(location.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    else
    {
        fd = shm_open(location.c_str(), O_RDWR | O_CREAT, 0600);
    }
    if (fd < 0)
    {
        *error = error_of_errno(errno);
        return nullptr;
    }
    // The table is the user's own: one that another user made, or that others
    // may read or write, could be used to spoof or block this user's objects.
    struct stat st{};
    if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0 || !S_ISREG(st.st_mode))
    {
        close(fd);
        *error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    // Creation and initialisation run under an advisory lock so that two
    // processes starting together initialise the block once.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR)
    {
    }
    const size_t size = sizeof(Shared);
    bool fresh = false;
    if (fstat(fd, &st) != 0)
    {
        close(fd);
        *error = ERROR_INVALID_HANDLE;
        return nullptr;
    }
    if (st.st_size == 0)
    {
        if (ftruncate(fd, static_cast<off_t>(size)) != 0)
        {
            *error = error_of_errno(errno);
            close(fd);
            return nullptr;
        }
        fresh = true;
    }
    else if (static_cast<size_t>(st.st_size) != size)
    {
        close(fd);
        *error = ERROR_INVALID_DATA; // another layout version
        return nullptr;
    }
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (block == MAP_FAILED)
    {
        *error = error_of_errno(errno);
        close(fd);
        return nullptr;
    }
    auto* shared = static_cast<Shared*>(block);
    if (fresh || __atomic_load_n(&shared->ready, __ATOMIC_ACQUIRE) == 0)
        init_shared(shared);
    flock(fd, LOCK_UN);
    close(fd); // the mapping stays
    if (shared->magic != k_magic || shared->layout_size != size)
    {
        munmap(block, size);
        *error = ERROR_INVALID_DATA;
        return nullptr;
    }
    g_table = new NamedObjectTable(shared); // lives for the process
    return g_table;
}

NamedObjectTable::Lock::Lock(NamedObjectTable& table) : table_(table)
{
    int rc = pthread_mutex_lock(&table_.shared_->lock);
    if (rc == EOWNERDEAD)
    {
        // A process died inside a short update; the entries stay usable, and
        // the holders and owners it left are reaped by liveness checks.
        pthread_mutex_consistent(&table_.shared_->lock);
    }
}

NamedObjectTable::Lock::~Lock()
{
    pthread_mutex_unlock(&table_.shared_->lock);
}

void NamedObjectTable::changed()
{
    __atomic_add_fetch(&shared_->sequence, 1u, __ATOMIC_SEQ_CST);
    futex(&shared_->sequence, FUTEX_WAKE, INT_MAX, nullptr);
}

void NamedObjectTable::wake_all()
{
    changed();
}

uint32_t NamedObjectTable::sequence() const
{
    return __atomic_load_n(&shared_->sequence, __ATOMIC_SEQ_CST);
}

void NamedObjectTable::wait_for_change(uint32_t seen, std::chrono::nanoseconds max)
{
    if (max.count() <= 0)
        return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(max.count() / 1000000000);
    ts.tv_nsec = static_cast<long>(max.count() % 1000000000);
    // Shared (not private) futex: the word lives in memory mapped by several
    // processes. Returns at once when the sequence already moved on.
    futex(&shared_->sequence, FUTEX_WAIT, seen, &ts);
}

NamedEntry* NamedObjectTable::entry(uint32_t index, uint64_t id)
{
    if (index >= k_named_entries)
        return nullptr;
    NamedEntry& e = shared_->entries[index];
    if (e.kind == static_cast<uint32_t>(NamedKind::free) || e.id != id)
        return nullptr;
    return &e;
}

bool NamedObjectTable::reap_dead_owner(NamedEntry& e)
{
    if (e.kind != static_cast<uint32_t>(NamedKind::mutex) || e.owner_pid == 0)
        return false;
    const ProcessIdentity self = current_process();
    if (e.owner_pid == self.pid && e.owner_start == self.start_time)
        return false;
    if (process_alive(e.owner_pid, e.owner_start))
        return false;
    e.owner_pid = 0;
    e.owner_tid = 0;
    e.owner_start = 0;
    e.recursion = 0;
    e.abandoned = 1;
    changed();
    return true;
}

void NamedObjectTable::abandon_mutex(uint32_t index, uint64_t id, DWORD thread_id)
{
    NamedEntry* e = entry(index, id);
    if (e == nullptr || e->kind != static_cast<uint32_t>(NamedKind::mutex))
        return;
    const ProcessIdentity self = current_process();
    if (e->owner_pid != self.pid || e->owner_start != self.start_time || e->owner_tid != thread_id)
        return;
    e->owner_pid = 0;
    e->owner_tid = 0;
    e->owner_start = 0;
    e->recursion = 0;
    e->abandoned = 1;
    changed();
}

void NamedObjectTable::reap_dead_holders()
{
    const ProcessIdentity self = current_process();
    for (NamedEntry& e : shared_->entries)
    {
        if (e.kind == static_cast<uint32_t>(NamedKind::free))
            continue;
        bool any = false;
        for (NamedHolder& h : e.holders)
        {
            if (h.pid == 0)
                continue;
            const bool mine = h.pid == self.pid && h.start_time == self.start_time;
            if (!mine && !process_alive(h.pid, h.start_time))
                h = NamedHolder{};
            else
                any = true;
        }
        if (!any)
        {
            e = NamedEntry{};
            continue;
        }
        reap_dead_owner(e);
    }
}

bool NamedObjectTable::open_entry(const char* name, const NamedCreation& creation, uint32_t* index,
                                  uint64_t* id, bool* existed, DWORD* error)
{
    reap_dead_holders();
    const ProcessIdentity self = current_process();
    NamedEntry* found = nullptr;
    NamedEntry* free_slot = nullptr;
    for (NamedEntry& e : shared_->entries)
    {
        if (e.kind == static_cast<uint32_t>(NamedKind::free))
        {
            if (free_slot == nullptr)
                free_slot = &e;
        }
        else if (strcmp(e.name, name) == 0)
        {
            found = &e;
            break;
        }
    }
    if (found != nullptr && found->kind != static_cast<uint32_t>(creation.kind))
    {
        *error = ERROR_INVALID_HANDLE;
        return false;
    }
    NamedEntry* e = found;
    if (e == nullptr)
    {
        if (free_slot == nullptr)
        {
            *error = ERROR_NOT_ENOUGH_MEMORY;
            return false;
        }
        e = free_slot;
    }
    // Find or make this process's holder before changing anything.
    NamedHolder* holder = nullptr;
    NamedHolder* empty_holder = nullptr;
    for (NamedHolder& h : e->holders)
    {
        if (h.pid == self.pid && h.start_time == self.start_time)
            holder = &h;
        else if (h.pid == 0 && empty_holder == nullptr)
            empty_holder = &h;
    }
    if (holder == nullptr && empty_holder == nullptr)
    {
        *error = ERROR_NOT_ENOUGH_MEMORY;
        return false;
    }
    if (found == nullptr)
    {
        *e = NamedEntry{};
        e->kind = static_cast<uint32_t>(creation.kind);
        e->id = shared_->next_id++;
        snprintf(e->name, sizeof(e->name), "%s", name);
        switch (creation.kind)
        {
        case NamedKind::event:
            e->manual_reset = creation.manual_reset ? 1 : 0;
            e->count = creation.initially_signalled ? 1 : 0;
            break;
        case NamedKind::semaphore:
            e->count = creation.count;
            e->maximum = creation.maximum;
            break;
        case NamedKind::mapping: // its bytes start zero
            e->maximum = creation.maximum;
            break;
        case NamedKind::mutex:
        case NamedKind::free:
            break;
        }
    }
    if (holder == nullptr)
    {
        holder = empty_holder;
        holder->pid = self.pid;
        holder->start_time = self.start_time;
        holder->count = 0;
    }
    ++holder->count;
    *index = static_cast<uint32_t>(e - shared_->entries);
    *id = e->id;
    *existed = found != nullptr;
    return true;
}

void NamedObjectTable::close_entry(uint32_t index, uint64_t id)
{
    NamedEntry* e = entry(index, id);
    if (e == nullptr)
        return;
    const ProcessIdentity self = current_process();
    bool any = false;
    for (NamedHolder& h : e->holders)
    {
        if (h.pid == self.pid && h.start_time == self.start_time && h.count > 0)
        {
            if (--h.count == 0)
                h = NamedHolder{};
        }
        if (h.pid != 0)
            any = true;
    }
    if (!any)
        *e = NamedEntry{};
}

} // namespace qvkernel
