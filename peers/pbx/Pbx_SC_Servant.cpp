#include "Pbx_SC_Servant.h"

#include <string>

#include "Peer_Journal.h"
#include "Pbx_Services.h"
#include "Pbx_State.h"

XRPC_Interface* Pbx_SC_Servant::create(XRPC_Dispatcher*)
{
    return new Pbx_SC_Servant;
}

void Pbx_SC_Servant::journal(const char* member, const std::string& detail)
{
    std::string line = std::string("AT_SC call SC_Interface.") + member;
    if (!detail.empty())
        line += " " + detail;
    Pbx_Services::get().journal->write(line);
}

void Pbx_SC_Servant::register_app(IPC_SC::t_app_reg_ver_info* argument)
{
    journal("register_app", __E2S_t_app_type(argument->reg.app));
}

void Pbx_SC_Servant::unregister_app(t_app_type argument)
{
    journal("unregister_app", __E2S_t_app_type(argument));
}

void Pbx_SC_Servant::set_app_status(IPC_SC::t_app_status_info* argument)
{
    journal("set_app_status", __E2S_t_app_type(argument->app));
}

void Pbx_SC_Servant::get_app_reg_list(IPC_SC::t_app_reg_list* result)
{
    *result = Pbx_Services::get().state->registration_table();
    journal("get_app_reg_list");
}

void Pbx_SC_Servant::get_app_req_list(IPC_SC::t_app_req_list*)
{
    journal("get_app_req_list");
}

void Pbx_SC_Servant::get_app_ver_list(IPC_SC::t_app_ver_list*)
{
    journal("get_app_ver_list");
}

void Pbx_SC_Servant::get_app_status_list(IPC_SC::t_app_status_list* result)
{
    *result = Pbx_Services::get().state->status_list();
    journal("get_app_status_list", "-> " + std::to_string(static_cast<int>(result->status)));
}

void Pbx_SC_Servant::get_shell_command(IPC_SC::t_shell_command_request*, t_app_type argument)
{
    journal("get_shell_command", __E2S_t_app_type(argument));
}

ESL_UINT32 Pbx_SC_Servant::member_9()
{
    journal("member_9");
    return 0;
}

void Pbx_SC_Servant::member_10()
{
    journal("member_10");
}

void Pbx_SC_Servant::member_11()
{
    journal("member_11");
}

void Pbx_SC_Servant::member_12(IPC_SC::t_sc_request_value argument)
{
    journal("member_12", std::to_string(static_cast<int>(argument)));
}

void Pbx_SC_Servant::member_13(IPC_SC::t_sc_request_value argument)
{
    journal("member_13", std::to_string(static_cast<int>(argument)));
}

void Pbx_SC_Servant::member_14(bool argument)
{
    journal("member_14", argument ? "true" : "false");
}

void Pbx_SC_Servant::member_15()
{
    journal("member_15");
}

bool Pbx_SC_Servant::member_16()
{
    journal("member_16");
    return false;
}

void Pbx_SC_Servant::member_17()
{
    journal("member_17");
}

bool Pbx_SC_Servant::member_18()
{
    journal("member_18");
    return false;
}

bool Pbx_SC_Servant::member_19()
{
    journal("member_19");
    return false;
}

void Pbx_SC_Servant::member_20()
{
    journal("member_20");
}
