#pragma once

// IMsgEvent: the SIP final status of an instant message that was sent; for
// the user-interface manager, which releases it without a callback. Dumps
// in the base form, its type named "Unknown".

#include "KPEvent.h"

class IMsgEvent final : public KPEvent
{
public:
    explicit IMsgEvent(ESL_INT32 status) : KPEvent(KP_IMsg_Event), status_(status) {}

    ESL_INT32 GetStatus() const { return status_; }

private:
    ESL_INT32 status_;
};
