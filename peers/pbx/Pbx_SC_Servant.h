#pragma once

// The stand-in's system controller (SC_Interface on AT_SC's port): answers
// the registration table and the status list from Pbx_State and journals
// every call; the other members answer empty results. One servant per
// connection, on that connection's thread.

#include <string>

#include "IPC_SC.h"

class Pbx_SC_Servant final : public IPC_SC::SC_Interface
{
public:
    static XRPC_Interface* create(XRPC_Dispatcher* dispatcher);
    void on_release() override { delete this; }

    void register_app(IPC_SC::t_app_reg_ver_info* argument) override;
    void unregister_app(t_app_type argument) override;
    void set_app_status(IPC_SC::t_app_status_info* argument) override;
    void get_app_reg_list(IPC_SC::t_app_reg_list* result) override;
    void get_app_req_list(IPC_SC::t_app_req_list* result) override;
    void get_app_ver_list(IPC_SC::t_app_ver_list* result) override;
    void get_app_status_list(IPC_SC::t_app_status_list* result) override;
    void get_shell_command(IPC_SC::t_shell_command_request* result, t_app_type argument) override;
    ESL_UINT32 member_9() override;
    void member_10() override;
    void member_11() override;
    void member_12(IPC_SC::t_sc_request_value argument) override;
    void member_13(IPC_SC::t_sc_request_value argument) override;
    void member_14(bool argument) override;
    void member_15() override;
    bool member_16() override;
    void member_17() override;
    bool member_18() override;
    bool member_19() override;
    void member_20() override;

private:
    static void journal(const char* member, const std::string& detail = std::string());
};
