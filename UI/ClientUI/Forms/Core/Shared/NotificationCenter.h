#pragma once

// The notification centre: an event bus keyed by notification id. Objects
// register handlers (a method bound to an object) with a reference count;
// Post calls every handler of an id on the posting thread, with the
// centre's lock held for the whole call. A handler may post, register and
// remove on the same thread (the lock is re-entrant) but must never wait
// for another thread that posts.

#include "Singleton.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

// The handler's parameters: the notification id, an integer parameter
// (pointer-wide so a WPARAM fits) and a pointer parameter.
using TNotificationRoutine = void (*)(void* object, uint32_t id, intptr_t param, void* data);

// A method bound to an object. Two handlers are the same when routine and
// object are the same; the routine stands for the method.
struct TNotificationHandler
{
    TNotificationRoutine Routine = nullptr;
    void* Object = nullptr;

    bool operator==(const TNotificationHandler& other) const
    {
        return Routine == other.Routine && Object == other.Object;
    }
};

// NotificationHandler<&TFoo::OnNotify>(this): the handler for a method
// void TFoo::OnNotify(uint32_t id, intptr_t param, void* data).
template <auto Method, class C>
TNotificationHandler NotificationHandler(C* object)
{
    TNotificationHandler handler;
    handler.Routine = [](void* target, uint32_t id, intptr_t param, void* data) {
        (static_cast<C*>(target)->*Method)(id, param, data);
    };
    handler.Object = object;
    return handler;
}

// The registrations of one routine: one entry per object, in the order of
// first registration.
struct TEventHandlerReg
{
    struct TEntry
    {
        TNotificationHandler Handler;
        int Count = 0;
    };
    TNotificationRoutine Routine = nullptr;
    std::vector<TEntry> Entries;
};

// The routines registered for one id. Kept, even when empty, until the
// centre dies.
struct TEventHandlerRegHash
{
    std::vector<TEventHandlerReg> Routines;
};

class TNotificationCenter final : public TThreadSafeSingleton
{
    friend class TSingleton;

public:
    // Registers the handler for the id, or counts one more registration of
    // the same handler.
    void AddObserver(uint32_t id, const TNotificationHandler& handler);
    // Takes one registration away; unknown ids and handlers are ignored.
    void RemoveObserver(uint32_t id, const TNotificationHandler& handler);
    // Calls each handler of the id once, routine by routine in order of
    // first registration. A raising handler ends the post (the rest are
    // skipped) and its exception reaches the caller; the centre stays usable.
    void Post(uint32_t id, intptr_t param, void* data);

private:
    TNotificationCenter() = default;
    void Init() override;
    void Done() override;

    // Guarded by the instance lock.
    std::unique_ptr<std::unordered_map<uint32_t, TEventHandlerRegHash>> FTable;
};
