#pragma once

// KP::Firewall: the process's view of the NAT in front of it, and the owner
// of the STUN service, which it creates and destroys with itself. The
// object manager's singleton; created at first use, destroyed at engine
// shut-down.

#include <memory>

#include "KP_Log.h"
#include "KP_Monitor.h"

namespace KP
{

class Stun;
class StunImpl;

class Firewall final : public KLog, public Monitor
{
public:
    static Firewall* instance();

    Firewall();
    ~Firewall() override;

    Stun* GetStun();
    StunImpl& GetStunImpl();
    // IP_ADDR as a dotted address, network order; all ones when it is not one.
    ESL_UINT32 GetLocalAddress();
    ESL_UINT32 GetPublicAddress();
    // The public address is the local one: always true.
    bool IsOpen();
    void ShutdownStun();

private:
    std::unique_ptr<StunImpl> stun_;
};

} // namespace KP
