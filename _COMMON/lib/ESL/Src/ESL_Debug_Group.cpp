/*
 * Registers a debug group with the manager when it is built and removes it when it is destroyed.
 * The settings live in separate atomics, so they can be read without a lock while another thread
 * changes them.
 */
#include "ESL_Debug_Group.h"

#include "ESL_Debug_Manager.h"

ESL_Debug_Group::ESL_Debug_Group(const char* name, bool enabled, ESL_INT32 max_level,
                                 ESL_UINT32 print_flags)
    : name_(name), enabled_(enabled), max_level_(max_level), print_flags_(print_flags)
{
    // Registering may at once replace the values set above with those waiting under this name.
    if (ESL_Debug_Manager* manager = ESL_Debug_Manager::instance())
        manager->register_group(this);
}

ESL_Debug_Group::~ESL_Debug_Group()
{
    // A group that outlives the manager (reported at its stop) has nothing
    // left to leave.
    if (ESL_Debug_Manager* manager = ESL_Debug_Manager::running())
        manager->unregister_group(this);
}

ESL_Debug_Settings ESL_Debug_Group::settings() const
{
    return ESL_Debug_Settings{enabled_.load(std::memory_order_relaxed),
                              max_level_.load(std::memory_order_relaxed),
                              print_flags_.load(std::memory_order_relaxed)};
}

void ESL_Debug_Group::set_settings(const ESL_Debug_Settings& settings)
{
    // Three independent stores: a concurrent reader may see the new enabled with the old
    // max_level.
    enabled_.store(settings.enabled, std::memory_order_relaxed);
    max_level_.store(settings.max_level, std::memory_order_relaxed);
    print_flags_.store(settings.print_flags, std::memory_order_relaxed);
}
