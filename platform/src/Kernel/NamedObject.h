#pragma once

// Private: this process's handle-side proxy of one entry of the named
// object table. The state lives in the table; the proxy holds one of this
// process's handle counts on the entry and gives it back when destroyed
// (so it must never be destroyed with the table's lock held).

#include "KernelObject.h"
#include "NamedObjectTable.h"

namespace qvkernel
{

class NamedObject final : public KernelObject
{
public:
    NamedObject(ObjectKind kind, NamedObjectTable& table, uint32_t index, uint64_t id);
    ~NamedObject() override;

    bool is_named() const override { return true; }
    NamedObjectTable& table() const { return table_; }

    // Table lock held (and the kernel lock, as for every object).
    bool ready(const Caller& caller) override;
    bool acquire(const Caller& caller) override;

    // These take the table's lock themselves; same results and errors as
    // the in-process objects.
    bool set_event();
    bool reset_event();
    bool release_mutex(const Caller& caller);
    bool release_semaphore(LONG count, LONG* previous);
    // A mapping's bytes in the shared table and its size; they stay valid
    // while this proxy lives.
    void* mapping_data(uint32_t* size);

private:
    NamedObjectTable& table_;
    const uint32_t index_;
    const uint64_t id_;
};

} // namespace qvkernel
