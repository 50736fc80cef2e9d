#pragma once

// The client's registration with the companion application: the
// DCX_Interface proxy on the holder's client connection of AT_DCX, the
// local IPv4 address of that connection's socket and the companion
// server's port. At most one, owned by the connection holder as its
// companion registration (Companion_Registration) and dropped with the
// connection, before the connection it calls through.
//
// Used under the holder lock only.

#include <memory>

#include "Companion_Registration.h"
#include "ESL_Config.h"
#include "IPC_DCX.h"

class Application_Connections;

class DCX_Interface_Proxy final : public Companion_Registration
{
public:
    // Connects AT_DCX on first use (Application_Connections::connection),
    // builds the companion server on first use and lets it serve the
    // companion's address. Raises ESL_Exception when the companion cannot
    // be found or reached, or the server cannot listen.
    explicit DCX_Interface_Proxy(Application_Connections& connections);
    ~DCX_Interface_Proxy() override;

    DCX_Interface_Proxy(const DCX_Interface_Proxy&) = delete;
    DCX_Interface_Proxy& operator=(const DCX_Interface_Proxy&) = delete;

    // DCX_Interface::Register: app type AT_QVOR, the local address, the
    // server port, this process's id, the low 16 bits of param, flag 1,
    // kind 2, no text_1, text (at most 48 characters) as text_2. Raises
    // what the call raises (a longer text: the encoder's size error).
    void register_client(ESL_INT32 param, const char* text) override;

    ESL_UINT32 local_address() const { return local_address_; }
    ESL_UINT16 port() const { return port_; }

private:
    std::unique_ptr<IPC_DCX::DCX_Interface_Proxy> proxy_;
    ESL_UINT32 local_address_;
    ESL_UINT16 port_;
};
