#include "Client_Debug_Groups.h"

#include "ESL_Assert.h"
#include "ESL_Auto_Ptr.h"
#include "ESL_Guard.h"
#include "ESL_Singleton.h"
#include "QVUILibU.h"

Client_Debug_Group::Client_Debug_Group(const char* name)
    : name_(name), group_(name_.c_str(), true, 1, ESL_DEBUG_PRINT_DEFAULT)
{
}

Client_Debug_Groups::Client_Debug_Groups() : groups_(true) {}

ESL_Debug_Group* Client_Debug_Groups::declare(const char* name)
{
    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    return declare_locked(name);
}

void Client_Debug_Groups::print(const char* name, int level, const char* text)
{
    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    ESL_Debug_Group* group = declare_locked(name);
    if (group)
        ESL_Debug_Print(*group, level, "%s\n", text);
}

ESL_Debug_Group* Client_Debug_Groups::declare_locked(const char* name)
{
    ESL_ASSERT(name);
    if (!name)
        return nullptr;
    for (ESL_UINT32 i = 0; i < groups_.size(); ++i)
    {
        Client_Debug_Group* entry = groups_[i];
        if (entry->name() == name)
            return &entry->group();
    }
    ESL_Auto_Ptr<Client_Debug_Group> entry(new Client_Debug_Group(name));
    groups_.push_back(entry.get());
    return &entry.release()->group();
}

void* CMN_DeclareClientDebugGroup(const char* name)
{
    return ESL_Singleton<Client_Debug_Groups>::instance()->declare(name);
}

void CMN_ClientDebugPrint(const char* name, int level, const char* text)
{
    ESL_Singleton<Client_Debug_Groups>::instance()->print(name, level, text);
}
