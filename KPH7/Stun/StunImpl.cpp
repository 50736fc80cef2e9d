/*
 * Classifies the NAT by asking a STUN server, then hands out and keeps alive the public address
 * and port that map to a local one. Connect sets the state that AddBinding, GetBinding and
 * RefreshBindings branch on, and AddBinding or RefreshBindings calls it again when the server does
 * not answer or the state is not Usable. State, binding list and sink are shared under the Monitor
 * lock, which has to be re-entrant because AddBinding holds it while calling Connect. Initialize
 * has to run before AddBinding, which refuses while the state is Uninitialised.
 */
#include "StunImpl.h"

#include <arpa/inet.h>

#include <utility>

#include "ESL_Singleton.h"
#include "Firewall.h"
#include "KPConfigAccessors.h"
#include "KP_Debug_Groups.h"
#include "KP_Event_Names.h"
#include "KP_Timer.h"
#include "qvplatform/win_socket.h"

namespace KP
{

namespace
{

constexpr ESL_INT64 kReconnectDelayMs = 1000;
constexpr ESL_INT64 kBindingRefreshMs = 10000;
constexpr ESL_UINT16 kDiscoveryPort = 3478;

// A one-shot event that owns its handler.
template <class Handler> class OwnedTimerEvent final : public TimerEvent
{
public:
    OwnedTimerEvent(ESL_INT64 delay_ms, Handler* handler) : TimerEvent(delay_ms), handler_(handler) {}
    void Fire() override { handler_->OnTimer(); }

private:
    // Deleted together with the event. The handler itself holds a plain reference to the service,
    // so the service must still exist when the event fires.
    std::unique_ptr<Handler> handler_;
};

} // namespace

bool Stun::IsStunPacket(const void* bytes, size_t length)
{
    // A STUN header is 20 bytes, so anything shorter is rejected before the type is read.
    if (!bytes || length < 20)
        return false;
    const auto* b = static_cast<const unsigned char*>(bytes);
    // The message type is the first two bytes, high byte first: 01 01 gives 0x0101.
    switch ((static_cast<unsigned>(b[0]) << 8) | b[1])
    {
    case kStunBindRequest:
    case kStunBindResponse:
    case kStunBindErrorResponse:
    case kStunSharedSecretRequest:
    case kStunSharedSecretResponse:
    case kStunSharedSecretErrorResponse:
        return true;
    default:
        return false;
    }
}

StunImpl::StunImpl(Timer* timer) : KLog(GetDebugGroup(DG_stun)), timer_(timer)
{
    debug("StunImpl calling constructor.");
}

StunImpl::~StunImpl()
{
    debug("StunImpl calling destructor.");
    if (state_ != Uninitialised)
        Shutdown();
}

void StunImpl::SetReasonSink(std::function<void(int)> sink)
{
    Guard guard(*this);
    reason_sink_ = std::move(sink);
}

void StunImpl::raise(int reason)
{
    std::function<void(int)> sink;
    {
        Guard guard(*this);
        // Calling a copy lets this method release its own lock before the sink runs, and a
        // concurrent SetReasonSink cannot replace the function during the call.
        sink = reason_sink_;
    }
    if (sink)
        sink(reason);
}

StunImpl::State StunImpl::GetState()
{
    Guard guard(*this);
    return state_;
}

size_t StunImpl::KeptBindings()
{
    Guard guard(*this);
    return bindings_.size();
}

ESL_UINT32 StunImpl::server_address()
{
    ESL_String server;
    {
        // The accessor lives just long enough to copy the string, so the address conversion runs
        // after it is gone.
        net_configReadAccessor net;
        server = net->stun_server;
    }
    // An empty setting yields the same value as an invalid address, which IsActive reads as no
    // server.
    return server.length() ? QvInetAddr(server.c_str()) : INADDR_NONE_HOST;
}

ESL_UINT16 StunImpl::server_port()
{
    net_configReadAccessor net;
    return net->stun_server_port ? net->stun_server_port : 3478;
}

ESL_UINT32 StunImpl::public_address()
{
    return ntohl(Firewall::instance()->GetPublicAddress());
}

void StunImpl::add_reconnect_timer()
{
    Timer* timer = timer_ ? timer_ : ESL_Singleton<Timer>::instance();
    timer->AddTimerEvent(new OwnedTimerEvent<ReconnectTimer>(kReconnectDelayMs, new ReconnectTimer(*this)));
}

void StunImpl::add_binding_timer()
{
    Timer* timer = timer_ ? timer_ : ESL_Singleton<Timer>::instance();
    timer->AddTimerEvent(new OwnedTimerEvent<BindingTimer>(kBindingRefreshMs, new BindingTimer(*this)));
}

bool StunImpl::IsActive()
{
    return server_address() != INADDR_NONE_HOST;
}

bool StunImpl::IsConnected()
{
    const State state = GetState();
    return state == Open || state == Usable;
}

bool StunImpl::IsUsable()
{
    // Also true for Uninitialised and ServerDown: the answer is no just when a NAT has been found
    // that rules STUN out.
    return GetState() != Unusable;
}

bool StunImpl::Connect()
{
    // A retry from ServerDown stays quiet, so an outage does not report a lookup on each attempt.
    if (GetState() != ServerDown)
        raise(KP_SR_Stun_lookup);
    if (!IsActive())
    {
        error("Connection failure. Invalid stun server address.");
        return false;
    }
    State state = Uninitialised;
    {
        Guard guard(*this);
        const StunNatType type =
            client_.GetNatType(htonl(public_address()), kDiscoveryPort, htonl(server_address()), server_port());
        switch (type)
        {
        // No verdict counts as an unreachable server, which a later Connect may still turn into
        // Open or Usable.
        case StunTypeUnknown:
            state_ = ServerDown;
            break;
        case StunTypeOpen:
            state_ = Open;
            break;
        case StunTypeConeNat:
        case StunTypeRestrictedNat:
        case StunTypePortRestrictedNat:
            state_ = Usable;
            break;
        default:
            state_ = Unusable;
            break;
        }
        // The reasons below are chosen from this copy, after the guard's scope has ended.
        state = state_;
    }
    const bool connected = state == Open || state == Usable;
    if (state == Unusable)
        raise(KP_SR_Stun_Wrong_NAT);
    if (connected)
        raise(KP_SR_Stun_up);
    return connected;
}

bool StunImpl::Initialize()
{
    debug("Initializing stun");
    return Connect();
}

void StunImpl::Shutdown()
{
    debug("Shutting down stun");
    Guard guard(*this);
    state_ = Uninitialised;
    // A binding timer still pending finds the list empty and does not add itself again.
    bindings_.clear();
}

bool StunImpl::Bind(ESL_UINT16& port, ESL_UINT32& address)
{
    // Not kept, so the mapping is neither refreshed nor found by GetBinding.
    return AddBinding(port, address, 0, false);
}

// Port and address come in as host order, with address 0 meaning the public address, and go out as
// the mapped pair in network order. Port 5060 mapped to itself therefore reads as 50195 on a
// little-endian machine. In the Open state both are left untouched.
bool StunImpl::AddBinding(ESL_UINT16& port, ESL_UINT32& address, int socket, bool keep)
{
    Guard guard(*this);
    if (state_ == Uninitialised)
    {
        error("Stun is not initialized");
        return false;
    }
    if (!IsActive())
    {
        warning("Stun is not active. Ignoring add binding.");
        return false;
    }
    if (state_ == Open)
    {
        info("We have open configuration: not adding port for binding list.");
        return true;
    }
    StunBinding entry{0, address ? address : public_address(), 0, port, socket};
    char text[32];
    debug("Added binding entry %s(%d)", IpAddrToString(entry.local_address, text, sizeof text), entry.local_port);
    std::unique_ptr<sockaddr_in> mapped;
    // Each failed query runs Connect: success retries with the server settings read afresh,
    // failure gives up.
    for (;;)
    {
        const ESL_UINT32 server = htonl(server_address());
        mapped.reset(socket ? client_.GetMappedAddressOnSocket(static_cast<SOCKET>(socket), server, server_port())
                            : client_.GetMappedAddress(entry.local_address, entry.local_port, server, server_port()));
        if (mapped)
            break;
        error("Binding failed. Apparently stun server is down.");
        if (!Connect())
            return false;
    }
    entry.mapped_address = mapped->sin_addr.s_addr;
    entry.mapped_port = mapped->sin_port;
    if (keep)
    {
        bindings_.push_back(entry);
        // The first kept entry starts the refresh cycle; later ones join it.
        if (bindings_.size() == 1)
            add_binding_timer();
    }
    port = entry.mapped_port;
    address = entry.mapped_address;
    return true;
}

bool StunImpl::GetBinding(ESL_UINT16& port, ESL_UINT32& address)
{
    const State state = GetState();
    if (state == Open)
    {
        info("We have open configuration: no binding is necessary.");
        return true;
    }
    if (!IsActive())
    {
        warning("Stun is not active. Ignoring get binding.");
        // True here means the caller's values stand unchanged, not that a mapping was found.
        return true;
    }
    const ESL_UINT32 local = address ? address : public_address();
    if (state != Usable)
    {
        char text[32];
        warning("Stun server is down, can not get binding for %s(%d)", IpAddrToString(local, text, sizeof text), port);
        return false;
    }
    Guard guard(*this);
    for (const StunBinding& b : bindings_)
        if (b.local_address == local && b.local_port == port)
        {
            port = b.mapped_port;
            address = b.mapped_address;
            return true;
        }
    return false;
}

void StunImpl::RemoveBinding(ESL_UINT16 port, ESL_UINT32 address)
{
    Guard guard(*this);
    const ESL_UINT32 local = address ? address : public_address();
    for (auto it = bindings_.begin(); it != bindings_.end(); ++it)
        if (it->local_address == local && it->local_port == port)
        {
            bindings_.erase(it);
            return;
        }
}

void StunImpl::RefreshBindings()
{
    if (KeptBindings() == 0)
    {
        debug("Skip bindings refresh. List is empty.");
        return;
    }
    if (!IsActive())
    {
        warning("Stun is not active. Ignoring refresh binding.");
        return;
    }
    debug("Refreshing bindings...");
    if (GetState() != Usable)
    {
        warning("Stun server is down, can not refresh bindings");
        // On failure the timer is added again first, so the next attempt comes 10 seconds later.
        if (!Connect())
        {
            add_binding_timer();
            return;
        }
    }
    {
        Guard guard(*this);
        const ESL_UINT32 server = htonl(server_address());
        // Entries are read-only here: a refresh keeps the NAT mapping alive but does not update
        // the stored mapped address or port.
        for (const StunBinding& b : bindings_)
        {
            if (b.socket)
                client_.SendBindingRequest(static_cast<SOCKET>(b.socket), server, server_port());
            else
                client_.RefreshBinding(b.local_address, b.local_port, server, server_port());
        }
    }
    add_binding_timer();
}

void StunImpl::OnServerConfigChanged(const char* server)
{
    diag("New server config notified: %s", server ? server : "");
    const bool empty = !server || !*server;
    const State state = GetState();
    // The argument is tested just for being empty. A different address while running triggers
    // nothing here, since server_address reads the configuration on each use.
    if (empty && state != Uninitialised)
        Shutdown();
    else if (!empty && state == Uninitialised)
        add_reconnect_timer();
}

} // namespace KP
