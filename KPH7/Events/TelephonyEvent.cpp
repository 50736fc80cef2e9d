#include "TelephonyEvent.h"

ESL_String TelephonyEvent::Dump() const
{
    ESL_String text;
    text.format("TelephonyEvent: type=%s, line=%d, failure code=%d", KPTelephonyEventTypeName(telephony_type_),
                GetLineNumber(), failure_code_);
    return text;
}

ESL_String ParkEvent::Dump() const
{
    ESL_String text("ParkEvent: id=");
    text += park_id_;
    text += ", conf=";
    text += conference_ ? "Y" : "N";
    return text;
}
