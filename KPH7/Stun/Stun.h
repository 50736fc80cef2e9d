#pragma once

// KP::Stun: the engine's STUN service (RFC 3489). It classifies the NAT
// with the configured server (NET_CONFIG STUN_SERVER, a dotted address;
// a name or nothing leaves the service inactive), hands out the public
// address and port of a local port or socket, and keeps chosen bindings
// alive with a Binding Request every 10 s. Addresses and ports passed in
// are in host order (a local address of 0 is the firewall's public
// address); mapped ones passed back are in network order. Any thread; the
// operations serialise on the service's lock, and a discovery holds it for
// up to four transactions.

#include <stddef.h>

#include "ESL_Config.h"

namespace KP
{

class Stun
{
public:
    virtual ~Stun() = default;

    // True when the service is Open or Usable afterwards.
    virtual bool Initialize() = 0;
    virtual void Shutdown() = 0;
    virtual bool Bind(ESL_UINT16& port, ESL_UINT32& address) = 0;
    // socket 0: none; keep: refreshed every 10 s until removed.
    virtual bool AddBinding(ESL_UINT16& port, ESL_UINT32& address, int socket, bool keep) = 0;
    virtual void RemoveBinding(ESL_UINT16 port, ESL_UINT32 address) = 0;
    virtual bool GetBinding(ESL_UINT16& port, ESL_UINT32& address) = 0;
    virtual bool IsActive() = 0;
    virtual bool IsConnected() = 0;
    virtual bool IsUsable() = 0;
    virtual void OnServerConfigChanged(const char* server) = 0;

    // At least 20 octets whose first two are a STUN message type; usable
    // without a service.
    static bool IsStunPacket(const void* bytes, size_t length);
};

} // namespace KP
