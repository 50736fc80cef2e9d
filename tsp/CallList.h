#pragma once

// Call_List: the line's ordered list of calls. When it owns them, removing
// a call deletes it. No lock of its own: the line's call-list lock guards
// it (shared for lookups, exclusive to add, remove or clear).
//
// A call is deleted only after its lock was entered once more: a thread
// that found the call under the shared list lock holds the call's lock or
// is about to, and the exclusive list lock lets no new finder in, so
// entering the lock waits for the last user.

#include <vector>

#include "tspi.h"

#include "IPC_SystemTypes.h"

class CCall;

class Call_List final
{
public:
    explicit Call_List(bool owns = true) : owns_(owns) {}
    ~Call_List() { DeleteAll(); }
    Call_List(const Call_List&) = delete;
    Call_List& operator=(const Call_List&) = delete;

    // Ignored when the call is already listed.
    void Add(CCall* call);
    // Removes the call and deletes it when the list owns it; false when it
    // was not listed.
    bool Remove(CCall* call);
    bool Contains(const CCall* call) const;
    void DeleteAll();

    // The first match in list order, or null.
    CCall* Find(const void* call) const;
    CCall* FindByHtCall(HTAPICALL htCall) const;
    // A handle of 16 zero bytes finds nothing.
    CCall* FindByCallHandle(const QVUID& handle) const;
    // Index and hash both equal.
    CCall* FindByLegID(const TID& leg) const;

    size_t Size() const { return calls_.size(); }

private:
    void Delete(CCall* call);

    std::vector<CCall*> calls_;
    bool owns_;
};
