#pragma once

// One client connection per PBX application type, made on first use.
//
// The client knows one address, the PBX server's. The system controller
// listens there on its well-known port and hands out the registration table
// of all applications; every other application is reached at the server
// address on the port its table entry gives (the entry's own address field
// only tells whether the application is registered). The companion
// application is the exception: with the environment variable "QV_DCX" set
// it is reached at that host instead, on its well-known port.
//
// Ownership: the object owns its connections; a pointer returned by
// connection() is valid until drop() of that type, drop_all(),
// reconnect_sc() or destruction.
//
// Threads: no lock of its own. Its users serialise every use (the
// connection holder under its lock; file transfers as they document).
//
// Application types come from callers and records: a type outside
// 0..AT_TOTAL-1 is reported (assertion "app < AT_TOTAL") and gives an
// error result; it never indexes the table.

#include <memory>

#include "ESL_Config.h"
#include "IPC_SC.h"
#include "IPC_SystemTypes.h"

class WinTCPClientConnection;

// The host-order IPv4 address of a dotted address or, failing that, the
// first address of a host name; 0xFFFFFFFF when the text is neither. Note
// that "255.255.255.255" itself also gives 0xFFFFFFFF: callers treat that
// value as "does not resolve", never as an address to connect to.
ESL_UINT32 resolve(const char* text);

// The well-known port of an application type: 7100 + type (the system
// controller on 7100). Tests move a type's port with the environment
// variable QV_APP_PORT_<type> (for example QV_APP_PORT_0=40123); a value
// that is not a port number 1..65535 is ignored.
ESL_UINT16 Application_Port(t_app_type app);

class Application_Connections final
{
public:
    // 48 empty slots and an all-zero table. server_address is host order;
    // reuse is passed to every connection (SO_REUSEADDR).
    Application_Connections(ESL_UINT32 server_address, bool reuse);
    ~Application_Connections();

    Application_Connections(const Application_Connections&) = delete;
    Application_Connections& operator=(const Application_Connections&) = delete;

    // The connection of type app, created on first use at the server
    // address and the port of its table entry (the table is refreshed
    // first when the entry has no address or no port). Raises
    // XRPC_Communication_Error when it cannot connect ("Can not communicate
    // with app %d, (%s)" on the debugger output; the slot stays empty and
    // the next call tries again), and also after the assertion for a bad
    // type or a missing system-controller connection.
    WinTCPClientConnection* connection(t_app_type app);

    // Copies table entry app to out, refreshing the table from the system
    // controller once when the entry's address or port is 0. True when the
    // address is non-zero afterwards. A bad type or no system-controller
    // connection: assertion, false, out untouched. May raise what the
    // refresh call raises.
    bool address(t_app_type app, IPC_SC::t_app_address* out);

    ESL_UINT32 server_address() const { return server_address_; }

    // connection(app), handed over: the caller owns it from then on and
    // the slot is empty again, so no drop of that type (or drop_all) can
    // pull it from under the caller. Raises what connection() raises.
    std::unique_ptr<WinTCPClientConnection> take(t_app_type app);

    // Destroys the connection of type app, if any (closing its socket);
    // the table stays. False only for a type outside the table.
    bool drop(t_app_type app);
    // drop() of every type, then the table's list status becomes 0.
    void drop_all();

    // drop_all(), then connects the system controller at the server
    // address on its well-known port, requires list status 7 from it
    // (otherwise the connection is destroyed again and
    // XRPC_Communication_Error is raised) and reads the table.
    void reconnect_sc();

private:
    // Connects slot app (which must be empty) to address:port; for AT_DCX
    // "QV_DCX" overrides both.
    void create(t_app_type app, ESL_UINT32 address, ESL_UINT16 port);
    void refresh_table();

    std::unique_ptr<WinTCPClientConnection> items_[AT_TOTAL];
    ESL_UINT32 server_address_;
    IPC_SC::t_app_reg_list table_;
    bool reuse_;
};
