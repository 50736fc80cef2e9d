#include "KPEvent.h"

namespace
{

const char* const type_names[] = {
    "KP_Telephony_Event", "KP_Button_Event", "KP_Hook_Event",
    "KP_UI_Event",        "KP_Network_Event", "KP_Sip_Event",
    "KP_Session_Event",   "KP_System_Event", "KP_UsrAcdLogin_Event"};

} // namespace

void KPEvent::Release()
{
    if (count_.load(std::memory_order_acquire) <= 0)
        delete this;
}

const char* KPEvent::TypeName(int type)
{
    return type >= 0 && type <= KP_UsrAcdLogin_Event ? type_names[type] : "Unknown";
}

ESL_String KPEvent::GetTypeName() const
{
    return ESL_String(TypeName(type_));
}

ESL_String KPEvent::BaseDump() const
{
    ESL_String text = ClassName();
    text += " : ";
    text += TypeName(type_);
    return text;
}

ESL_String KPEvent::Dump() const
{
    return BaseDump();
}
