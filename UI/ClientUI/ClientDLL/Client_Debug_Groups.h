#pragma once

// The debug groups that the client program declares by name
// (CMN_DeclareClientDebugGroup, CMN_ClientDebugPrint). One registry per
// process, a foundation-library singleton; it owns its groups, and the
// object manager's stop destroys them with it (while the debug manager
// still runs, so they unregister cleanly).
//
//   ESL_Debug_Group* group = ESL_Singleton<Client_Debug_Groups>::instance()->declare("ui");
//
// Any thread may call; the list is guarded by the registry's mutex. A group
// once declared lives until the registry goes, so a handle stays valid for
// the library's running period.

#include "ESL_Debug_Group.h"
#include "ESL_Pointer_Vector.h"
#include "ESL_String.h"
#include "ESL_Thread_Mutex.h"

template <class T> class ESL_Singleton;

// A group together with its name: the group keeps only a pointer to the
// name, so the name is stored first and outlives it.
class Client_Debug_Group final
{
public:
    explicit Client_Debug_Group(const char* name);

    const ESL_String& name() const { return name_; }
    ESL_Debug_Group& group() { return group_; }

    Client_Debug_Group(const Client_Debug_Group&) = delete;
    Client_Debug_Group& operator=(const Client_Debug_Group&) = delete;

private:
    const ESL_String name_;
    ESL_Debug_Group group_;
};

class Client_Debug_Groups final
{
public:
    // The group of that name (exact, case-sensitive), created when there is
    // none: enabled, maximum level 1, the default prefix flags (35).
    ESL_Debug_Group* declare(const char* name);
    // Declares, then prints the text with "%s\n" at the level.
    void print(const char* name, int level, const char* text);

    Client_Debug_Groups(const Client_Debug_Groups&) = delete;
    Client_Debug_Groups& operator=(const Client_Debug_Groups&) = delete;

private:
    friend class ESL_Singleton<Client_Debug_Groups>;
    Client_Debug_Groups();
    ~Client_Debug_Groups() = default;

    ESL_Debug_Group* declare_locked(const char* name);

    ESL_Thread_Mutex mutex_;                        // guards groups_
    ESL_Pointer_Vector<Client_Debug_Group> groups_; // owning
};
