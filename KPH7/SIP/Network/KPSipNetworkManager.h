#pragma once

// KPSipNetworkManager: the engine's one UDP signalling socket and the
// receive loop of the "SIP_network" thread. Every datagram (any size UDP
// carries, RFC 3261 18.1.1: a NOTIFY or an offer may well pass the path
// MTU) becomes a NetworkEvent at the back of the session manager's
// queue; STUN traffic that reaches the socket while STUN is active is
// dropped. Outgoing messages do not pass here: the network send service
// sends on GetSocket.
//
// Made by the session manager's start-up (after the profile manager),
// looped by "SIP_network" only, deleted after that thread was joined.

#include <atomic>
#include <memory>

#include "ESL_Config.h"
#include "KPSipParts.h"
#include "KP_Log.h"
#include "KP_Monitor.h"

class KPEvent;
class KPProfileManager;
class KPSessionManager;

namespace KP
{
// RFC 3489 messages: at least 20 bytes, and the first two in network order
// one of the six message types.
bool IsStunMessage(const void* data, size_t length);

// What the network manager takes of the session manager and the firewall.
class ISipNetworkHost
{
public:
    virtual ~ISipNetworkHost() = default;
    virtual bool IsInitialized() = 0;
    // Appends at the back of the queue, which owns the event then.
    virtual void PostEvent(KPEvent* event) = 0;
    virtual bool UseStunForSip() = 0;
    virtual bool IsStunActive() = 0;
    // KP::Stun::AddBinding for the signalling socket: port and address in
    // host order. May wait inside.
    virtual bool AddStunBinding(ESL_UINT16 port, ESL_UINT32 address, int socket) = 0;
    virtual KPProfileManager* GetProfileManager() = 0;
};

// The host over the session manager and its ISipHost.
std::unique_ptr<ISipNetworkHost> MakeSessionManagerNetworkHost(KPSessionManager& manager);
} // namespace KP

class KPSipNetworkManager final : public KP::ISipNetworkManager, public KP::KLog, public KP::Monitor
{
public:
    static constexpr ESL_UINT32 kReceiveBufferSize = 65535;
    // A wait that failed is tried again this much later.
    static constexpr ESL_UINT32 kRetryMs = 500;

    // local_address: host order; 0 binds to every interface. Binds the
    // socket at once; a failure is logged and leaves the manager without
    // a socket. host is not owned and outlives the manager.
    KPSipNetworkManager(ESL_UINT32 local_address, KP::ISipNetworkHost& host);
    ~KPSipNetworkManager() override;
    KPSipNetworkManager(const KPSipNetworkManager&) = delete;
    KPSipNetworkManager& operator=(const KPSipNetworkManager&) = delete;

    void InitSocket();
    void CloseSocket();
    // Asleep until a datagram comes or StopLoop: no pass in between.
    void NetworkLoop() override;
    void StopLoop() override;
    // -1 without a socket.
    int GetSocket() const override { return socket_; }
    // Host order; 0 when the socket's address cannot be read.
    static ESL_UINT16 GetLocalPort(int socket);

private:
    void ReceiveOne();

    KP::ISipNetworkHost& host_;
    HANDLE stop_; // manual reset: set once, by StopLoop
    std::atomic<bool> stopping_{false};
    int socket_ = -1;
    int highest_descriptor_ = 0;
    ESL_UINT32 local_address_;
    std::unique_ptr<char[]> buffer_;
};
