#include "Pbx_Application.h"

#include <chrono>
#include <string>

#include "ESL_Exception.h"
#include "Pbx_Connection.h"
#include "Peer_Journal.h"
#include "Pbx_Notify_Channel.h"
#include "Socket_Error.h"
#include "qvplatform/win_errors.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_socket.h"

namespace
{
std::string endpoint(ESL_UINT32 address, ESL_UINT16 port)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF) + ":" +
           std::to_string(port);
}
} // namespace

Pbx_Application::Pbx_Application(t_app_type app, ESL_UINT32 address, ESL_UINT16 port,
                                 const std::vector<const XRPC_Module_Def*>& modules, Peer_Journal* journal,
                                 const Pbx_Connection_Limits& limits)
    : ESL_Thread("Pbx_Application"), app_(app), journal_(journal), limits_(limits),
      listen_socket_(port, address, true), connection_finished_(false)
{
    for (const XRPC_Module_Def* def : modules)
        modules_.push_back(def);
    listen_socket_.listen();
}

Pbx_Application::~Pbx_Application()
{
    stop_and_wait();
    std::vector<std::unique_ptr<Pbx_Connection>> connections;
    std::vector<std::unique_ptr<Pbx_Notify_Channel>> channels;
    {
        std::lock_guard<std::mutex> guard(lock_);
        connections.swap(connections_);
        channels.swap(channels_);
    }
    // Destroyed outside the lock: a connection thread may be on its way
    // into adopt_channel. Each stops its thread and closes its socket.
    connections.clear();
    channels.clear();
}

size_t Pbx_Application::open_connections()
{
    accept_waiting();
    std::lock_guard<std::mutex> guard(lock_);
    return count_open(false);
}

size_t Pbx_Application::count_open(bool only_stopped)
{
    size_t open = 0;
    for (const auto& c : connections_)
        if (!c->finished() && (!only_stopped || c->is_stopping()))
            ++open;
    for (const auto& c : channels_)
        if (!c->finished() && (!only_stopped || c->is_stopping()))
            ++open;
    return open;
}

size_t Pbx_Application::drop(unsigned timeout_ms, size_t* left)
{
    // What waits to be accepted is dropped too; what connects meanwhile is
    // not waited for.
    accept_waiting();
    const size_t open = stop_all();
    wait_until_closed(timeout_ms, true);
    reap_finished();
    std::lock_guard<std::mutex> guard(lock_);
    *left = count_open(true);
    return open;
}

size_t Pbx_Application::stop_all()
{
    std::lock_guard<std::mutex> guard(lock_);
    size_t open = 0;
    for (const auto& c : connections_)
        if (!c->finished())
        {
            ++open;
            c->stop(); // wakes its socket wait, which closes the socket
        }
    for (const auto& c : channels_)
        if (!c->finished())
        {
            ++open;
            c->stop();
        }
    return open;
}

void Pbx_Application::adopt_channel(std::unique_ptr<Pbx_Notify_Channel> channel)
{
    std::lock_guard<std::mutex> guard(lock_);
    channel->start();
    channels_.push_back(std::move(channel));
}

bool Pbx_Application::with_channel(const std::function<void(Pbx_Notify_Channel*)>& use, int user)
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = channels_.rbegin(); it != channels_.rend(); ++it)
        if (!(*it)->finished() && (user < 0 || (*it)->user() == user))
        {
            use(it->get());
            return true;
        }
    return false;
}

bool Pbx_Application::wait_closed(unsigned timeout_ms)
{
    accept_waiting();
    return wait_until_closed(timeout_ms, false);
}

bool Pbx_Application::wait_until_closed(unsigned timeout_ms, bool only_stopped)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> guard(lock_);
    // The listener reaps every connection that ends and says so; a
    // finished one not reaped yet counts as closed too.
    return reaped_.wait_until(guard, deadline, [&] { return count_open(only_stopped) == 0; });
}

bool Pbx_Application::accept_waiting()
{
    std::lock_guard<std::mutex> accepting(accept_lock_);
    try
    {
        for (;;)
        {
            // The listening socket is non-blocking: none waiting is
            // WSAEWOULDBLOCK at once (a closed one fails otherwise).
            const SOCKET handle = QvSocketAccept(listen_socket_.handle(), nullptr, nullptr);
            if (handle == INVALID_SOCKET)
            {
                const int error = WSAGetLastError();
                if (error == WSAEWOULDBLOCK)
                    return true;
                // Out of descriptors or buffers, or a peer that gave up
                // before being accepted: the listener lives on and retries.
                if (error != WSAEMFILE && error != WSAENOBUFS && error != WSAECONNABORTED)
                    return false;
                journal_->write(std::string(__E2S_t_app_type(app_)) + " accept failed " + std::to_string(error));
                stop_event().wait(100);
                return true;
            }
            TCP_Socket* socket = new TCP_Socket(handle);
            const std::string peer = endpoint(socket->peer_address(), socket->peer_port());
            if (refusing_)
            {
                journal_->write(std::string(__E2S_t_app_type(app_)) + " refuse " + peer);
                delete socket;
                continue;
            }
            reap_finished();
            bool full;
            {
                std::lock_guard<std::mutex> guard(lock_);
                full = count_open(false) >= limits_.max_connections;
            }
            if (full)
            {
                journal_->write(std::string(__E2S_t_app_type(app_)) + " full " + peer);
                delete socket;
                continue;
            }
            add_connection(socket);
        }
    }
    catch (const ESL_Exception&)
    {
        return false; // no thread for the connection
    }
}

void Pbx_Application::add_connection(TCP_Socket* socket)
{
    // Journaled before the connection thread exists, so the line comes
    // before any line of a call on it.
    journal_->write(std::string(__E2S_t_app_type(app_)) + " accept " +
                    endpoint(socket->peer_address(), socket->peer_port()));
    std::unique_ptr<Pbx_Connection> connection;
    try
    {
        connection.reset(new Pbx_Connection(socket, &modules_, &connection_finished_, limits_.idle_seconds));
    }
    catch (...)
    {
        delete socket;
        throw;
    }
    std::lock_guard<std::mutex> guard(lock_);
    connections_.push_back(std::move(connection));
    // Started once counted: its first reply cannot come before
    // "connections" sees it.
    connections_.back()->start();
}

void Pbx_Application::reap_finished()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (auto it = connections_.begin(); it != connections_.end();)
    {
        if ((*it)->finished())
        {
            const bool handed_over = (*it)->handed_over();
            it = connections_.erase(it);
            // A connection that became a notification channel has not closed.
            if (!handed_over)
                journal_->write(std::string(__E2S_t_app_type(app_)) + " close");
        }
        else
            ++it;
    }
    for (auto it = channels_.begin(); it != channels_.end();)
    {
        if ((*it)->finished())
        {
            it = channels_.erase(it);
            journal_->write(std::string(__E2S_t_app_type(app_)) + " channel close");
        }
        else
            ++it;
    }
    reaped_.notify_all();
}

void Pbx_Application::execute()
{
    while (!is_stopping())
    {
        HANDLE objects[2] = {stop_event().handle(), connection_finished_.handle()};
        const DWORD r = QvSocketWait(listen_socket_.handle(), QV_SOCKET_READABLE, 2, objects, INFINITE);
        if (r == WAIT_OBJECT_0 + 1)
        {
            reap_finished();
            continue;
        }
        if (r != WAIT_OBJECT_0 + 2 || !accept_waiting())
            break; // stopped, or the listening socket failed
    }
    // Either way this application accepts no more: the listening socket
    // closes, so that nothing new connects while it is taken down.
    std::lock_guard<std::mutex> accepting(accept_lock_);
    listen_socket_.close();
}
