#include "KP_UIEvent.h"

namespace KP
{

ESL_String KeyEvent::Dump() const
{
    ESL_String text;
    text.format("KeyEvent: tkey=%d, btn=%s", tkey, KPButtonName(btn));
    return text;
}

ESL_String DtmfRcvEvent::Dump() const
{
    ESL_String text;
    text.format("DtmfRcvEvent[%d]:%c", line_, digit_);
    return text;
}

ESL_String MissedCallEvent::Dump() const
{
    ESL_String text;
    text.format("MissedCallEvent: %s[%s]", display_name_.c_str(), address_.c_str());
    return text;
}

ESL_String SipRegEvent::Dump() const
{
    ESL_String text("SipRegEvent(");
    text += primary_ ? "Primary" : "Backup";
    text += "): ";
    text += result_ == 0 ? "OK" : result_ == 1 ? "Timeout" : "Rejected";
    return text;
}

} // namespace KP
