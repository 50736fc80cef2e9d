// The further connection exports: addresses, paged blocks, instant
// messages, the administrator program's update and the cable-unplug
// emulation. Each runs under the holder lock.

#include "Application_Connections.h"
#include "ConnectionStubHolder.h"
#include "IPC_SC.h"
#include "Notify_Channel_Watch.h"
#include "Notify_Server_Slot.h"
#include "QVUILibU.h"
#include "Socket_Close_Guard.h"
#include "WinTCPClientConnection.h"

bool CLC_GetLocalAddress(ESL_UINT32* address)
{
    try
    {
        ConnectionStubHolder* holder = ConnectionStubHolder::instance();
        if (!holder)
            return false;
        Holder_Lock lock(holder->lock());
        if (!holder->is_alive())
            return false;
        try
        {
            WinTCPClientConnection* connection = holder->connections().connection(AT_CLIENT_GATE);
            if (!connection || connection->socket().handle() == INVALID_SOCKET)
                return false;
            if (address)
                *address = connection->socket().local_address();
            return true;
        }
        catch (const ESL_Exception& error)
        {
            Print_CLC_Exception(error);
        }
    }
    catch (...)
    {
    }
    return false;
}

bool CLC_GetApplicationAddress(t_app_type app, ESL_UINT32* address)
{
    try
    {
        ConnectionStubHolder* holder = ConnectionStubHolder::instance();
        if (!holder)
            return false;
        Holder_Lock lock(holder->lock());
        if (!holder->is_alive())
            return false;
        try
        {
            // A type outside the table is reported there and gives false.
            IPC_SC::t_app_address entry;
            if (!holder->connections().address(app, &entry))
                return false;
            if (address)
                *address = entry.address;
            return true;
        }
        catch (const ESL_Exception& error)
        {
            Print_CLC_Exception(error);
        }
    }
    catch (...)
    {
    }
    return false;
}

namespace
{

// A request whose errors not of the library's family end as false.
template <class Call> bool Export_Request(Request_Timeout timeout, Call&& call)
{
    try
    {
        return Run_Gate_Request(timeout, call);
    }
    catch (...)
    {
        return false;
    }
}

} // namespace

bool CLC_GetAddressBook(IPC_Client::address_book_block* block, int index)
{
    return Export_Request(Request_Timeout::paged_block,
                          [&](Gate_Proxies& gate) { gate.blocks().GetAddressBookBlock(block, index); });
}

bool CLC_GetSpeedDial(IPC_Client::speed_dial_block* block, int index)
{
    return Export_Request(Request_Timeout::paged_block,
                          [&](Gate_Proxies& gate) { gate.blocks().GetSpeedDialBlock(block, index); });
}

bool CLC_GetUserProfiles(IPC_Client::user_profiles_block* block, int index)
{
    return Export_Request(Request_Timeout::paged_block,
                          [&](Gate_Proxies& gate) { gate.blocks().GetUserProfilesBlock(block, index); });
}

// One-way: only the request is written.
bool CLC_Deliver_IMS_Msg(IPC_IMS_Node::ims_msg_wrapper* msg)
{
    return Export_Request(Request_Timeout::none, [&](Gate_Proxies& gate) { gate.ims_node().DeliverMsg(msg); });
}

bool CLC_Send_IMS_Ack(IPC_IMS_Node::ims_msg_ack* ack)
{
    return Export_Request(Request_Timeout::none, [&](Gate_Proxies& gate) { gate.ims_node().SendAck(ack); });
}

bool CLC_ForcedUpdateAdminUI(bool* done)
{
    return Export_Request(Request_Timeout::none, [&](Gate_Proxies&) {
        ConnectionStubHolder* holder = ConnectionStubHolder::instance();
        const bool ran = holder->check_forced_update();
        if (done)
            *done = ran;
    });
}

bool CLC_NetworkCableUnpluggedEmulation(void)
{
    try
    {
        // Every socket closed from here to the end is only forgotten, so the
        // PBX sees neither connection end.
        Socket_Close_Guard forget_sockets(false);
        ConnectionStubHolder* holder = ConnectionStubHolder::instance();
        if (!holder)
        {
            Print_No_ConnectionStub();
            return false;
        }
        Holder_Lock lock(holder->lock());
        if (holder->is_alive())
        {
            try
            {
                if (Notify_Server_Slot* slot = Notify_Server_Slot::instance())
                {
                    if (slot->get())
                        Notify_Channel_Watch::instance()->forget();
                    slot->set(nullptr);
                }
                throw ESL_Exception("NetworkCableUnpluggedEmulation");
            }
            catch (const ESL_Exception& error)
            {
                Print_CLC_Exception(error);
                holder->connection_lost();
            }
        }
        return holder->is_alive();
    }
    catch (...)
    {
        return false;
    }
}
