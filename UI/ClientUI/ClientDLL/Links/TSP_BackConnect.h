#pragma once

// The library's connection back to the telephony provider's notification
// server (the address the provider gave in its log-on), with the Client2UI
// proxy through which notifications are passed on. Owned by the provider
// adapter; made by the provider's log-on on its serving thread.
//
// The constructor connects at once; a bad address (0 or port 0) or a
// refused connect leaves it as an ESL_Exception. Its mutex guards the
// members; connect, disconnect, proxy and the destructor take it.

#include "ESL_Auto_Ptr.h"
#include "ESL_Config.h"
#include "ESL_Thread_Mutex.h"

class Client2UI_Proxy;
class WinTCPClientConnection;

class TSP_BackConnect final
{
public:
    // Address and port in host order.
    TSP_BackConnect(ESL_UINT32 address, ESL_UINT16 port);
    ~TSP_BackConnect();

    // Drops a previous connection first. ESL_Exception "Wrong TSP back
    // address: ip = %d, port = %d\n" for address or port 0, nothing tried;
    // the connect's own error when it fails.
    void connect(ESL_UINT32 address, ESL_UINT16 port);
    // Drops the proxy, then the connection; the stored address becomes 0.
    void disconnect();

    // ESL_Exception "Connection from TSP to QVOR do not initialized" when
    // there is none.
    Client2UI_Proxy& proxy();

    ESL_UINT32 address();
    ESL_UINT16 port();

    TSP_BackConnect(const TSP_BackConnect&) = delete;
    TSP_BackConnect& operator=(const TSP_BackConnect&) = delete;

private:
    ESL_Thread_Mutex lock_;
    ESL_UINT32 address_ = 0;
    ESL_UINT16 port_ = 0;
    ESL_Auto_Ptr<WinTCPClientConnection> connection_;
    ESL_Auto_Ptr<Client2UI_Proxy> proxy_;
};
