#include "ClientConnection.h"

#include <string.h>

#include <random>

#include "Application_Connections.h"
#include "ConnectionStubHolder.h"
#include "ESL_Assert.h"
#include "QVUILibU.h"
#include "SendMessage2Main.h"
#include "WinTCPClientConnection.h"

namespace
{

QVUID Make_Guid()
{
    QVUID guid{};
    std::random_device source;
    for (size_t i = 0; i < sizeof(guid.Data); i += 4)
    {
        unsigned value = source();
        memcpy(guid.Data + i, &value, 4);
    }
    guid.Data[6] = static_cast<ESL_UINT8>((guid.Data[6] & 0x0F) | 0x40); // version 4
    guid.Data[8] = static_cast<ESL_UINT8>((guid.Data[8] & 0x3F) | 0x80); // variant 1
    return guid;
}

void Copy_Field(char (&field)[48], const char* text)
{
    memset(field, 0, sizeof(field));
    if (text)
        strncpy(field, text, sizeof(field) - 1);
}

// The password stays in memory no longer than the call; volatile so the
// stores are not dropped as dead.
void Wipe(char* field, size_t size)
{
    volatile char* p = field;
    for (size_t i = 0; i < size; ++i)
        p[i] = 0;
}

} // namespace

const QVUID& Client_Instance_Guid()
{
    // A random_device that fails leaves the value all zero, as a failed
    // GUID creation does.
    static const QVUID guid = [] {
        try
        {
            return Make_Guid();
        }
        catch (...)
        {
            return QVUID{};
        }
    }();
    return guid;
}

void Build_Login_Info(t_login_info& info, const char* name, const char* password, bool force,
                      QVOR_LoginType login_type, ESL_UINT32 local_address)
{
    Copy_Field(info.Login, name);
    Copy_Field(info.Password, password);
    info.InstanceId = QVUID{};
    info.InstanceId = Client_Instance_Guid();
    info.ForcedLogin = force;
    info.server_addr.ip = local_address;
    info.server_addr.port = 0;
    info.LoginType = login_type;
}

// ---- exports ------------------------------------------------------------------
// No exception leaves an export: what the frames do not catch (nothing of
// the library's own family) ends as false.

bool CLC_Create(const char* address, bool* compatible)
{
    bool verdict = true;
    bool connected = false;
    try
    {
        ESL_UINT32 server = resolve(address ? address : "");
        try
        {
            Request_Timeout_Guard timeout(Request_Timeout::request);
            if (ConnectionStubHolder::instance())
                ConnectionStubHolder::destroy_instance();
            ConnectionStubHolder::create(server);
        }
        catch (...)
        {
            ESL_Debug_Printf("CLC_Create:: Fatal error: failed to create ConnectionStubHolder\n");
        }
        if (ConnectionStubHolder* holder = ConnectionStubHolder::instance())
        {
            Holder_Lock lock(holder->lock());
            connected = holder->establish_connect(verdict);
        }
    }
    catch (...)
    {
        connected = false;
    }
    if (compatible)
        *compatible = verdict;
    return connected;
}

bool CLC_RestoreConnection(bool* compatible)
{
    bool verdict = true;
    bool connected = false;
    try
    {
        ConnectionStubHolder* holder = ConnectionStubHolder::instance();
        if (!holder)
        {
            ESL_Debug_Printf("CLC_RestoreConnection: CLC_Create should be called first\n");
        }
        else
        {
            // The lock may be held by another thread's call that hangs (a
            // PBX that stopped answering keeps it a request time-out long):
            // a cancel of this thread (the program's close) ends that call
            // and this wait.
            Holder_Lock_Unless_Cancelled lock(holder->lock(), Calling_Thread_Cancel_Event());
            if (!lock.acquired())
            {
                ESL_Debug_Printf("CLC_RestoreConnection: cancelled while another call held the connection\n");
            }
            else if (holder->is_alive())
            {
                ESL_Debug_Printf("CLC_RestoreConnection: connection already or still alive\n");
                connected = true;
            }
            else
            {
                connected = holder->establish_connect(verdict);
                if (connected)
                    SendMessage2Main(DLLMSG_CONNECTION_RESTORED, 0, 0);
            }
        }
    }
    catch (...)
    {
        connected = false;
    }
    if (compatible)
        *compatible = verdict;
    return connected;
}

void CLC_Destroy(void)
{
    try
    {
        ConnectionStubHolder::destroy_instance();
    }
    catch (...)
    {
    }
}

bool CLC_Test(void)
{
    try
    {
        ConnectionStubHolder* holder = ConnectionStubHolder::instance();
        if (!holder)
            return false;
        Holder_Lock lock(holder->lock());
        try
        {
            Request_Timeout_Guard timeout(Request_Timeout::request);
            holder->gate().client_gate().Test();
        }
        catch (const ESL_Exception&)
        {
            holder->connection_lost();
        }
        return holder->is_alive();
    }
    catch (...)
    {
        return false;
    }
}

bool CLC_Login(const char* name, const char* password, bool force, QVOR_LoginType login_type,
               t_login_result* result)
{
    try
    {
        ConnectionStubHolder* holder = ConnectionStubHolder::instance();
        if (!holder)
        {
            Print_No_ConnectionStub();
            return false;
        }
        Holder_Lock lock(holder->lock());
        if (holder->is_alive())
        {
            t_login_info info;
            try
            {
                // Before the time-out is set: a gate connection opened here
                // waits with the thread's own time-out.
                WinTCPClientConnection* gate_connection = holder->connections().connection(AT_CLIENT_GATE);
                Build_Login_Info(info, name, password, force, login_type,
                                 gate_connection->socket().local_address());
                t_login_result answer;
                {
                    Request_Timeout_Guard timeout(Request_Timeout::request);
                    holder->gate().client_gate().login(&answer, &info);
                    if (result)
                        *result = answer;
                    if (answer.LoginResult <= 0 && !holder->attach_notify_channel())
                        throw ESL_Exception("failed to attach notify channel");
                }
            }
            catch (const ESL_Exception& error)
            {
                Print_CLC_Exception(error);
                holder->connection_lost();
            }
            Wipe(info.Password, sizeof(info.Password));
        }
        return holder->is_alive();
    }
    catch (...)
    {
        return false;
    }
}

bool CLC_Logout(TID tid)
{
    try
    {
        return Run_Gate_Request(Request_Timeout::request,
                                [&](Gate_Proxies& gate) { gate.client_gate().Logout(&tid); });
    }
    catch (...)
    {
        return false;
    }
}
