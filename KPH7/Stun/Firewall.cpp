#include "Firewall.h"

#include <arpa/inet.h>

#include "ESL_Singleton.h"
#include "KPConfigAccessors.h"
#include "KP_Debug_Groups.h"
#include "StunImpl.h"
#include "qvplatform/win_socket.h"

namespace KP
{

Firewall* Firewall::instance()
{
    return ESL_Singleton<Firewall>::instance();
}

Firewall::Firewall() : KLog(GetDebugGroup(DG_fw)), stun_(std::make_unique<StunImpl>()) {}

Firewall::~Firewall() = default;

Stun* Firewall::GetStun()
{
    return stun_.get();
}

StunImpl& Firewall::GetStunImpl()
{
    return *stun_;
}

ESL_UINT32 Firewall::GetLocalAddress()
{
    ESL_String address;
    {
        net_configReadAccessor net;
        address = net->ip_addr;
    }
    const DWORD host = QvInetAddr(address.c_str());
    return host == INADDR_NONE_HOST ? 0xFFFFFFFFu : htonl(host);
}

ESL_UINT32 Firewall::GetPublicAddress()
{
    return GetLocalAddress();
}

bool Firewall::IsOpen()
{
    return GetPublicAddress() == GetLocalAddress();
}

void Firewall::ShutdownStun()
{
    stun_->Shutdown();
}

} // namespace KP
