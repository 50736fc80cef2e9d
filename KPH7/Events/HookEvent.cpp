#include "HookEvent.h"

#include <string.h>

HookEvent::HookEvent(int button, const char* number, int argument, int kind, int assoc_line)
    : KPEvent(KP_Hook_Event), button_(button), number_(nullptr), argument_(argument), kind_(kind),
      assoc_line_(assoc_line)
{
    if (number)
    {
        const size_t size = strlen(number) + 1;
        number_ = new char[size];
        memcpy(number_, number, size);
    }
}

HookEvent::HookEvent(int button, const char* number, int argument) : HookEvent(button, number, argument, 2, -1)
{
}

HookEvent::HookEvent(int button, const char* number, AssocLine line) : HookEvent(button, number, -1, 2, line.line)
{
}

HookEvent::HookEvent(int button, const char* number, CallKind kind) : HookEvent(button, number, -1, kind.kind, -1)
{
}

HookEvent::~HookEvent()
{
    delete[] number_;
}

void HookEvent::DiscardNumber()
{
    delete[] number_;
    number_ = nullptr;
}

ESL_String HookEvent::Dump() const
{
    ESL_String text;
    text.format("%s(%s %s, %d, Assoc Line=%d)", TypeName(GetType()), KPButtonName(button_),
                number_ ? number_ : "NULL", argument_, assoc_line_);
    return text;
}
