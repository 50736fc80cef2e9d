#include "THost.h"

#include <stdio.h>

#include "KPConfigAccessors.h"
#include "KP_Debug_Groups.h"
#include "qvplatform/win_socket.h"

THost::THost(KP::KPConfigManager* configuration) : KLog(KP::GetDebugGroup(KP::DG_HOST))
{
    char name[kMaxNameLength + 1] = {};
    if (QvGetHostName(name, sizeof name) != 0)
        name[0] = '\0';
    name[kMaxNameLength] = '\0';
    name_ = name;

    DWORD address = 0;
    if (name[0] && QvResolveHostIPv4(name, &address) == 0)
    {
        char dotted[16];
        snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", (unsigned)(address >> 24) & 0xFF,
                 (unsigned)(address >> 16) & 0xFF, (unsigned)(address >> 8) & 0xFF, (unsigned)address & 0xFF);
        address_ = dotted;
    }
    else
    {
        warning("Could not resolve local hostname. Setting it to IP address.");
        KP::net_configReadAccessor net(configuration ? *configuration : KP::KPConfigManager::Instance());
        address_ = net->ip_addr.c_str();
    }
    diag("Local host name: %s, IP: %s\n", name_.c_str(), address_.c_str());
}
