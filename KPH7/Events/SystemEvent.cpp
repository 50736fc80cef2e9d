#include "SystemEvent.h"

ESL_String SystemEvent::Dump() const
{
    ESL_String text;
    text.format("SystemEvent: reason=%s", KPSystemReasonName(reason_));
    return text;
}
