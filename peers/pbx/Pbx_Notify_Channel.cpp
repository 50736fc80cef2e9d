#include "Pbx_Notify_Channel.h"

#include <chrono>
#include <vector>

#include "ESL_Exception.h"
#include "ESL_Guard.h"
#include "Socket_Timeout.h"

namespace
{
typedef ESL_Guard<ESL_Thread_Mutex> Lock;
// A notification that cannot be written within this long is a failure.
const ESL_INT32 SEND_TIMEOUT_S = 10;
} // namespace

Pbx_Notify_Channel::Pbx_Notify_Channel(std::unique_ptr<TCP_Socket> socket, ESL_Event* finished_event)
    : ESL_Thread("Pbx_Notify_Channel"), socket_(std::move(socket)), adapter_(socket_.get()), client_(&adapter_),
      finished_event_(finished_event)
{
}

Pbx_Notify_Channel::~Pbx_Notify_Channel()
{
    stop_and_wait();
}

bool Pbx_Notify_Channel::finished()
{
    Lock guard(lock_);
    return finished_;
}

bool Pbx_Notify_Channel::call(const std::function<void(XRPC_Connection*)>& send)
{
    Lock guard(lock_);
    if (finished_)
        return false;
    Socket_Timeout_Guard timeout(SEND_TIMEOUT_S);
    try
    {
        send(&client_);
    }
    catch (...)
    {
        stop(); // the watch ends and closes the socket
        throw;
    }
    return true;
}

long long Pbx_Notify_Channel::flood_empty_fragments(int ms)
{
    Lock guard(lock_);
    if (finished_)
        return -1;
    const std::vector<unsigned char> empty(64 * 1024, 0); // 16384 empty fragments
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    long long sent = 0;
    try
    {
        while (std::chrono::steady_clock::now() < end)
        {
            socket_->send(empty.data(), static_cast<ESL_UINT32>(empty.size()), 1000);
            sent += static_cast<long long>(empty.size());
        }
    }
    catch (const ESL_Exception&)
    {
        // The client gave up: what the flood is for. A full buffer that
        // does not drain within a second counts the same.
    }
    stop();
    return sent;
}

void Pbx_Notify_Channel::execute()
{
    Socket_Timeout::set(-1);
    try
    {
        unsigned char scratch[256];
        // Any input is a protocol error here; the peer's close ends the
        // receive with an error too.
        socket_->recv(scratch, sizeof(scratch));
    }
    catch (const ESL_Exception&)
    {
        // Closed, broken or stopped.
    }
    {
        Lock guard(lock_);
        socket_->close();
        finished_ = true;
    }
    if (finished_event_)
        finished_event_->set();
}
