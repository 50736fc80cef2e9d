#pragma once

// KP::StunImpl: the STUN service behind KP::Stun, owned by the firewall.
// States: 0 Uninitialised, 1 ServerDown, 2 Unusable, 3 Open, 4 Usable. The
// kept bindings are refreshed from the global timer (a one-shot binding
// timer, added again after each refresh while any is kept); a server
// configured while Uninitialised starts the service a second later (the
// reconnect timer). Progress goes to the reason sink as the system
// reasons 21 (lookup), 22 (up) and 23 (a NAT STUN cannot cross).

#include <functional>
#include <list>
#include <memory>

#include "KP_Log.h"
#include "KP_Monitor.h"
#include "Stun.h"
#include "StunClient.h"

namespace KP
{

class Timer;

struct StunBinding
{
    ESL_UINT32 mapped_address; // network order
    ESL_UINT32 local_address;  // host order
    ESL_UINT16 mapped_port;    // network order
    ESL_UINT16 local_port;     // host order
    int socket;                // 0: none
};

class StunImpl final : public Stun, public KLog, public Monitor
{
public:
    enum State
    {
        Uninitialised = 0,
        ServerDown = 1,
        Unusable = 2,
        Open = 3,
        Usable = 4
    };

    // timer: where the reconnect and binding timers go (null: the global
    // timer).
    explicit StunImpl(Timer* timer = nullptr);
    ~StunImpl() override;

    bool Initialize() override;
    void Shutdown() override;
    bool Bind(ESL_UINT16& port, ESL_UINT32& address) override;
    bool AddBinding(ESL_UINT16& port, ESL_UINT32& address, int socket, bool keep) override;
    void RemoveBinding(ESL_UINT16 port, ESL_UINT32 address) override;
    bool GetBinding(ESL_UINT16& port, ESL_UINT32& address) override;
    bool IsActive() override;
    bool IsConnected() override;
    bool IsUsable() override;
    void OnServerConfigChanged(const char* server) override;

    bool Connect();
    void RefreshBindings();

    // Where the system reasons go (the phone's event notifier).
    void SetReasonSink(std::function<void(int)> sink);
    State GetState();
    size_t KeptBindings();

private:
    ESL_UINT32 server_address(); // host order; all ones when not valid
    ESL_UINT16 server_port();
    ESL_UINT32 public_address(); // host order
    void raise(int reason);
    void add_reconnect_timer();
    void add_binding_timer();

    Timer* timer_;
    State state_ = Uninitialised;
    StunClient client_;
    std::list<StunBinding> bindings_;
    std::function<void(int)> reason_sink_;
};

// The one-shot timer handlers (each added with a new handler).
class ReconnectTimer final
{
public:
    explicit ReconnectTimer(Stun& stun) : stun_(stun) {}
    void OnTimer() { stun_.Initialize(); }

private:
    Stun& stun_;
};

class BindingTimer final
{
public:
    explicit BindingTimer(StunImpl& stun) : stun_(stun) {}
    void OnTimer() { stun_.RefreshBindings(); }

private:
    StunImpl& stun_;
};

} // namespace KP
