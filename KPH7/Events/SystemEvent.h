#pragma once

// SystemEvent: start-up progress or a failure of the engine (KPSystemReason),
// for the user-interface manager.

#include "KPEvent.h"
#include "KP_Event_Names.h"

class SystemEvent final : public KPEvent
{
public:
    explicit SystemEvent(int reason) : KPEvent(KP_System_Event), reason_(reason) {}

    // "SystemEvent: reason=<reason text>"
    ESL_String Dump() const override;

    int GetReason() const { return reason_; }

private:
    int reason_;
};
