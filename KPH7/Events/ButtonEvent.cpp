#include "ButtonEvent.h"

ESL_String ButtonEvent::Dump() const
{
    ESL_String text = GetTypeName();
    text += "(";
    text += KPButtonName(button_);
    text += ")";
    return text;
}

ESL_String ButtonStateEvent::Dump() const
{
    ESL_String text("ButtonStateEvent(");
    text += KPButtonName(GetButton());
    text += off_ ? ": off" : ": on";
    text += ")";
    return text;
}
