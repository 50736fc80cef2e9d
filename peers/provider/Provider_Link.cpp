#include "Provider_Link.h"

#include <cstdio>

#include "ESL_Exception.h"
#include "IPC_ClientGate.h"
#include "Pbx_Xdr.h"
#include "Peer_Connection.h"
#include "Peer_Journal.h"
#include "XDR.h"
#include "xrpc_header.h"
#include "qvplatform/win_kernel.h"

namespace
{

// A call's argument given as its XDR bytes, and the first bytes of a
// reply's result.
struct Raw_Argument
{
    const std::vector<unsigned char>* bytes;
};
int XDR_Raw_Argument(XDR_Stream* s, Raw_Argument* p)
{
    if (s->operation() == XDR_Stream::ENCODE && !p->bytes->empty())
        s->put_bytes(p->bytes->data(), static_cast<ESL_UINT32>(p->bytes->size()));
    return 1;
}
struct Raw_Result
{
    std::vector<unsigned char> bytes;
};
int XDR_Raw_Result(XDR_Stream* s, Raw_Result* p)
{
    if (s->operation() == XDR_Stream::DECODE && !p->bytes.empty())
        s->get_bytes(p->bytes.data(), static_cast<ESL_UINT32>(p->bytes.size()));
    return 1;
}

// Opens the named object without waiting; null when it cannot be had.
HANDLE Open_Event(const char* name)
{
    return CreateEventA(nullptr, TRUE, FALSE, name);
}

} // namespace

Provider_Link::Provider_Link(Peer_Journal* journal, std::string version, ESL_UINT32 address,
                             unsigned keep_alive_ms)
    : journal_(journal), version_(std::move(version)), address_(address), keep_alive_ms_(keep_alive_ms)
{
}

Provider_Link::~Provider_Link()
{
    disconnect();
}

std::string Provider_Link::fail(const std::string& what)
{
    journal_->write("error " + what);
    return "error " + what;
}

std::string Provider_Link::connect()
{
    HANDLE ready = Open_Event("QVOR_TSP_Provider_Ready_Event");
    const bool found = ready && WaitForSingleObject(ready, 0) == WAIT_OBJECT_0;
    if (ready)
        CloseHandle(ready);
    if (!found)
        return fail("Can't find QVOR");

    char name[MAX_PATH];
    ESL_UINT32 port = 0;
    std::snprintf(name, sizeof name, "D4BAF5E7-E862-4822-916F-F464515FE941 %s", version_.c_str());
    HANDLE guard = CreateMutexA(nullptr, FALSE, name);
    std::snprintf(name, sizeof name, "{A31149A7-8478-423F-9E80-3F2B271AC031} %s", version_.c_str());
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name);
    void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr;
    if (view)
    {
        if (guard)
            WaitForSingleObject(guard, INFINITE);
        port = *static_cast<volatile ESL_UINT32*>(view);
        if (guard)
            ReleaseMutex(guard);
        UnmapViewOfFile(view);
    }
    if (mapping)
        CloseHandle(mapping);
    if (guard)
        CloseHandle(guard);
    if (port == 0 || port > 65535)
        return fail("Unable to acquire QVOR port");
    return connect_port(static_cast<ESL_UINT16>(port));
}

std::string Provider_Link::connect_port(ESL_UINT16 port)
{
    disconnect();
    try
    {
        journal_->write("connect " + std::to_string(port));
        connection_ = std::make_shared<Peer_Connection>(address_, port);
        ClientGate_Proxy gate(connection_.get());
        gate.Ping();
        journal_->write("call ClientGate.Ping -> ok");
        return "connected " + std::to_string(port);
    }
    catch (const ESL_Exception& error)
    {
        connection_.reset();
        return fail(error.what());
    }
}

std::string Provider_Link::login(ESL_UINT32 address, ESL_UINT16 port)
{
    if (!connection_)
        return fail("not connected");
    try
    {
        t_login_info info;
        info.server_addr.ip = address;
        info.server_addr.port = port;
        t_login_result result;
        ClientGate_Proxy gate(connection_.get());
        gate.login(&result, &info);
        const std::string name = __E2S_Login_Result(result.LoginResult);
        t_login_result_Free(&result);
        journal_->write("call ClientGate.login " + std::to_string(address) + ":" + std::to_string(port) + " -> " +
                        name);
        if (result.LoginResult == Login_Ok)
            start_keep_alive();
        return name;
    }
    catch (const ESL_Exception& error)
    {
        disconnect();
        return fail(error.what());
    }
}

std::string Provider_Link::call(unsigned member, const std::vector<unsigned char>& argument,
                                unsigned result_bytes, bool one_way)
{
    if (!connection_)
        return fail("not connected");
    const ESL_UINT32 flags = one_way ? XRPC_ONE_WAY : 0;
    const ESL_UINT32 id = XRPC_Member_Id(ClientGate::module_number, ClientGate::interface_number, flags, member);
    Raw_Argument raw_argument{&argument};
    Raw_Result raw_result;
    raw_result.bytes.resize(one_way ? 0 : result_bytes);
    try
    {
        connection_->call(id, ClientGate::hash, &raw_result, &XDR_Proc<Raw_Result, &XDR_Raw_Result>, &raw_argument,
                          &XDR_Proc<Raw_Argument, &XDR_Raw_Argument>, flags);
    }
    catch (const ESL_Exception& error)
    {
        journal_->write("call ClientGate." + std::to_string(member) + " failed");
        disconnect();
        return fail(error.what());
    }
    const std::string hex = Pbx_Hex(raw_result.bytes);
    journal_->write("call ClientGate." + std::to_string(member) + " xdr " + Pbx_Hex(argument) +
                    (one_way ? std::string(" sent") : " -> " + hex));
    return one_way ? "sent" : "result " + hex;
}

std::string Provider_Link::ping()
{
    if (!connection_)
        return fail("not connected");
    try
    {
        ClientGate_Proxy gate(connection_.get());
        gate.Ping();
        return "ok";
    }
    catch (const ESL_Exception& error)
    {
        disconnect();
        return fail(error.what());
    }
}

void Provider_Link::start_keep_alive()
{
    stop_keep_alive();
    keep_alive_stop_ = false;
    std::shared_ptr<Peer_Connection> connection = connection_;
    keep_alive_ = std::thread([this, connection] {
        std::unique_lock<std::mutex> lock(keep_alive_lock_);
        while (!keep_alive_wake_.wait_for(lock, std::chrono::milliseconds(keep_alive_ms_),
                                          [this] { return keep_alive_stop_; }))
        {
            lock.unlock();
            try
            {
                ClientGate_Proxy gate(connection.get());
                gate.Ping();
            }
            catch (const ESL_Exception& error)
            {
                journal_->write(std::string("keep-alive failed ") + error.what());
                return;
            }
            lock.lock();
        }
    });
}

void Provider_Link::stop_keep_alive()
{
    if (!keep_alive_.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(keep_alive_lock_);
        keep_alive_stop_ = true;
    }
    keep_alive_wake_.notify_all();
    keep_alive_.join();
}

void Provider_Link::disconnect()
{
    stop_keep_alive();
    if (connection_)
        journal_->write("disconnect");
    connection_.reset();
}
