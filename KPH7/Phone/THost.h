#pragma once

// THost: the local host's name and IPv4 address, filled at construction.
// When the name does not resolve, the address is the configured one
// (IP_ADDR of NET_CONFIG).

#include "ESL_String.h"
#include "KP_Log.h"

namespace KP
{
class KPConfigManager;
}

class THost final : public KP::KLog
{
public:
    static constexpr int kMaxNameLength = 127;

    // configuration: where IP_ADDR is read; null: the engine's.
    explicit THost(KP::KPConfigManager* configuration = nullptr);

    const ESL_String& GetName() const { return name_; }
    // Dotted text.
    const ESL_String& GetAddress() const { return address_; }

private:
    ESL_String name_;
    ESL_String address_;
};
