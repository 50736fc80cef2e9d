#include "Companion_Server.h"

#include <atomic>

#include "Peer_Journal.h"
#include "IPC_DCX.h"
#include "TCP_Socket.h"
#include "XRPC_Memory.h"
#include "XRPC_TCP_Server.h"

namespace
{

// The server's threads reach these through the factory and the filter,
// which take no context; one server exists per process.
Peer_Journal* g_journal = nullptr;
std::string g_stat;
std::atomic<unsigned> g_registrations{0};
std::atomic<ESL_UINT32> g_value{0};
std::mutex g_last_lock;
Companion_Registration g_last; // guarded by g_last_lock

std::string Quoted(const char* text)
{
    return std::string("\"") + (text ? text : "") + "\"";
}

bool Journal_Accept(TCP_Socket& accepted)
{
    g_journal->write("accept " + Dotted(accepted.peer_address()) + ":" +
                     std::to_string(accepted.peer_port()));
    return true;
}

class Companion_Servant final : public IPC_DCX::DCX_Interface
{
public:
    void on_release() override { delete this; }

    void GetStat(IPC_DCX::t_DCX_stat* result) override
    {
        result->text = XRPC_StrDup(g_stat.c_str());
        g_journal->write("GetStat -> " + g_stat);
    }

    void Register(IPC_DCX::t_lreg* r) override
    {
        g_journal->write("register app_type " + std::to_string(r->app_type) + " ip " +
                         Dotted(r->ip) + " port " + std::to_string(r->port) + " process_id " +
                         std::to_string(r->process_id) + " param " + std::to_string(r->param) +
                         " flag " + std::to_string(r->flag ? 1 : 0) + " kind " +
                         std::to_string(static_cast<ESL_INT32>(r->kind)) + " text_1 " +
                         Quoted(r->text_1) + " text_2 " + Quoted(r->text_2));
        {
            std::lock_guard<std::mutex> guard(g_last_lock);
            g_last.ip = r->ip;
            g_last.port = r->port;
        }
        ++g_registrations;
    }

    void SendRec(IPC_DCX::t_lrec* r) override
    {
        g_journal->write("SendRec b_1 " + std::to_string(r->b_1) + " b_2 " +
                         std::to_string(r->b_2) + " w " + std::to_string(r->w) + " n " +
                         std::to_string(r->n) + " text " + Quoted(r->text));
    }

    ESL_UINT32 GetValue() override
    {
        const ESL_UINT32 value = g_value.load();
        g_journal->write("GetValue -> " + std::to_string(value));
        return value;
    }
};

XRPC_Interface* Create_Servant(XRPC_Dispatcher*)
{
    return new Companion_Servant;
}

using Companion_Definition = IPC_DCX::DCX_Module<&Create_Servant>;

} // namespace

std::string Dotted(ESL_UINT32 address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

Companion_Server::Companion_Server(ESL_UINT16 port, const std::string& stat,
                                   Peer_Journal* journal)
{
    g_journal = journal;
    g_stat = stat;
    const XRPC_Module_Def* modules[] = {&Companion_Definition::definition};
    server_ = std::make_unique<XRPC_TCP_Server>(port, modules, 1, &Journal_Accept);
}

Companion_Server::~Companion_Server()
{
    server_.reset();
}

ESL_UINT16 Companion_Server::port() const
{
    return server_->port();
}

unsigned Companion_Server::registrations() const
{
    return g_registrations.load();
}

Companion_Registration Companion_Server::last_registration() const
{
    std::lock_guard<std::mutex> guard(g_last_lock);
    return g_last;
}

void Companion_Server::set_value(ESL_UINT32 value)
{
    g_value.store(value);
}
