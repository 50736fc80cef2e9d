#include "TSP_BackConnect.h"

#include <stdint.h>

#include "ESL_Exception.h"
#include "ESL_Guard.h"
#include "IPC_Client2UI.h"
#include "TSP_Debug_Groups.h"
#include "WinTCPClientConnection.h"

typedef ESL_Guard<ESL_Thread_Mutex> Back_Lock;

TSP_BackConnect::TSP_BackConnect(ESL_UINT32 address, ESL_UINT16 port)
{
    // A failure leaves the constructor with the lock released; the members
    // built so far go with it.
    Back_Lock lock(lock_);
    connect(address, port);
}

TSP_BackConnect::~TSP_BackConnect()
{
    {
        Back_Lock lock(lock_);
        disconnect();
    }
    proxy_ = nullptr;
    connection_ = nullptr;
}

void TSP_BackConnect::connect(ESL_UINT32 address, ESL_UINT16 port)
{
    Back_Lock lock(lock_);
    if (proxy_.get())
        disconnect();
    ESL_Debug_Print(TSP_Adapter_Debug(), 3, "TSP_BackConnect::connect to 0x%x:%d\n", address, (int)port);
    if (address == 0 || port == 0)
        throw ESL_Exception("Wrong TSP back address: ip = %d, port = %d\n", (int)address, (int)port);
    address_ = address;
    port_ = port;
    connection_ = new WinTCPClientConnection(address, port, false);
    ESL_Debug_Print(TSP_Adapter_Debug(), 3, "session created: 0x%x\n",
                    (unsigned)(uintptr_t)connection_.get());
    proxy_ = new Client2UI_Proxy(connection_.get());
}

void TSP_BackConnect::disconnect()
{
    Back_Lock lock(lock_);
    try
    {
        if (connection_.get())
        {
            ESL_Debug_Print(TSP_Adapter_Debug(), 3, "TSP_BackConnect::disconnect session: 0x%x\n",
                            (unsigned)(uintptr_t)connection_.get());
            proxy_ = nullptr;
            connection_ = nullptr;
        }
    }
    catch (const ESL_Exception& error)
    {
        ESL_Debug_Print(TSP_Adapter_Debug(), 0, "TSP_BackConnect::disconnect: '%s'\n", error.what());
    }
    address_ = 0;
    port_ = 0;
}

Client2UI_Proxy& TSP_BackConnect::proxy()
{
    Back_Lock lock(lock_);
    if (!proxy_.get())
        throw ESL_Exception("Connection from TSP to QVOR do not initialized");
    return *proxy_;
}

ESL_UINT32 TSP_BackConnect::address()
{
    Back_Lock lock(lock_);
    return address_;
}

ESL_UINT16 TSP_BackConnect::port()
{
    Back_Lock lock(lock_);
    return port_;
}
