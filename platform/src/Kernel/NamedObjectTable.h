#pragma once

// Private: the per-user table of named events, mutexes, semaphores and
// small page-file mappings, shared by every process of the user.
//
// The table is one block of shared memory: by default the POSIX shared
// memory object "/qv-named-objects-2-<uid>" (the number is the layout's), or the file that the environment
// variable QV_NAMED_OBJECTS names (tests point it into their own folder so
// parallel runs never meet). It is created with mode 0600; a table owned by
// another user or open to others is refused.
//
// One robust process-shared mutex guards all entries (a process that dies
// holding it leaves it recoverable). Every change of an entry bumps a
// sequence word and wakes its futex; waiters sleep on that word, so a wait
// blocks without spinning and re-checks at a bounded interval only to notice
// owners that died.
//
// Each entry counts handles per process (pid and start time). An entry goes
// when its last handle closes; holders whose process ended are reaped the
// next time any process creates or opens a name, and a mutex whose owner
// process ended is abandoned.

#include "ProcessIdentity.h"
#include "qvplatform/win_types.h"

#include <pthread.h>

#include <chrono>
#include <cstdint>

namespace qvkernel
{

enum class NamedKind : uint32_t
{
    free = 0,
    event = 1,
    mutex = 2,
    semaphore = 3,
    mapping = 4,
};

constexpr uint32_t k_named_entries = 256;
constexpr uint32_t k_named_holders = 16; // processes sharing one name
constexpr uint32_t k_named_mapping_bytes = 16; // the largest named mapping

struct NamedHolder
{
    int32_t pid;
    uint32_t count; // open handles in that process
    uint64_t start_time;
};

struct NamedEntry
{
    uint32_t kind; // NamedKind
    uint32_t manual_reset;
    int32_t count;   // event: 1 when signalled; semaphore: its count
    int32_t maximum; // semaphore only
    uint64_t id;     // unique for every creation, so a reused slot is told apart
    int32_t owner_pid; // mutex: 0 when free
    uint32_t owner_tid;
    uint64_t owner_start;
    uint32_t recursion;
    uint32_t abandoned;
    // mapping: its bytes, zero when made; views point here, so a mapping is
    // shared without a block of its own.
    alignas(8) unsigned char data[k_named_mapping_bytes];
    NamedHolder holders[k_named_holders];
    char name[MAX_PATH + 1];
};

// What a creation asks for when the name is new.
struct NamedCreation
{
    NamedKind kind;
    bool manual_reset;
    bool initially_signalled;
    bool initial_owner;
    LONG count;
    LONG maximum;
};

class NamedObjectTable final
{
public:
    // Opens (or creates) the table on first use; null with *error set when
    // that fails.
    static NamedObjectTable* open(DWORD* error);
    // The table if this process has opened it, else null.
    static NamedObjectTable* opened();

    // Holds the table's lock; recovers it when its holder died.
    class Lock final
    {
    public:
        explicit Lock(NamedObjectTable& table);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        NamedObjectTable& table_;
    };

    // ---- with the lock held ----
    // Finds the name or creates it, and counts one more handle for this
    // process. Fails with ERROR_INVALID_HANDLE when the name exists as
    // another kind, ERROR_NOT_ENOUGH_MEMORY when the table or the entry's
    // holder list is full.
    bool open_entry(const char* name, const NamedCreation& creation, uint32_t* index, uint64_t* id,
                    bool* existed, DWORD* error);
    // One handle of this process fewer; the entry goes with its last handle.
    void close_entry(uint32_t index, uint64_t id);
    // The live entry, or null when it has gone.
    NamedEntry* entry(uint32_t index, uint64_t id);
    // Frees a mutex whose owner process ended; true when it did.
    bool reap_dead_owner(NamedEntry& entry);
    // The owner thread (of this process) ended without releasing.
    void abandon_mutex(uint32_t index, uint64_t id, DWORD thread_id);
    // Tells every waiter of every process to re-check.
    void changed();
    uint32_t sequence() const;

    // ---- without the lock ----
    // Sleeps until the sequence differs from seen, or at most max.
    void wait_for_change(uint32_t seen, std::chrono::nanoseconds max);
    // Wakes every waiter (used for in-process objects a named wait also
    // watches).
    void wake_all();

    struct Shared; // the block's layout, in the .cpp

private:
    explicit NamedObjectTable(Shared* shared) : shared_(shared) {}
    void reap_dead_holders();

    Shared* const shared_;
};

} // namespace qvkernel
