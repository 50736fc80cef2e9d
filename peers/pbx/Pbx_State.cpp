#include "Pbx_State.h"

Pbx_State::Pbx_State(const Pbx_Fixture& fixture) : fixture_(fixture)
{
    for (const Pbx_Application_Fixture& a : fixture_.applications)
    {
        Application& slot = applications_[a.app];
        slot.known = true;
        slot.registered = a.registered;
        slot.state = a.state;
    }
}

void Pbx_State::set_port(t_app_type app, ESL_UINT16 port)
{
    std::lock_guard<std::mutex> guard(lock_);
    applications_[app].port = port;
}

ESL_UINT16 Pbx_State::port(t_app_type app)
{
    std::lock_guard<std::mutex> guard(lock_);
    return applications_[app].port;
}

void Pbx_State::set_registered(t_app_type app, bool registered)
{
    std::lock_guard<std::mutex> guard(lock_);
    applications_[app].known = true;
    applications_[app].registered = registered;
}

IPC_SC::t_app_reg_list Pbx_State::registration_table()
{
    IPC_SC::t_app_reg_list table;
    table.status = static_cast<IPC_SC::t_sc_state>(fixture_.status);
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < AT_TOTAL; ++i)
    {
        const Application& a = applications_[i];
        if (!a.known || !a.registered)
            continue;
        IPC_SC::t_app_reg_info& entry = table.entries[i];
        entry.app = static_cast<t_app_type>(i);
        entry.address.address = fixture_.address;
        entry.address.port = a.port;
        entry.state = static_cast<IPC_SC::t_sc_state>(a.state);
    }
    return table;
}

IPC_SC::t_app_status_list Pbx_State::status_list()
{
    IPC_SC::t_app_status_list list;
    list.status = static_cast<IPC_SC::t_sc_state>(fixture_.status);
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < AT_TOTAL; ++i)
        if (applications_[i].known && applications_[i].registered)
            list.states[i] = static_cast<IPC_SC::t_sc_state>(applications_[i].state);
    return list;
}
