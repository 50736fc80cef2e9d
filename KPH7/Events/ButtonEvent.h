#pragma once

// ButtonEvent: a key of the phone pressed (by the client program through
// the engine's interface, or by the engine itself), for the session
// manager. ButtonStateEvent: a button's lamp on or off, for the
// user-interface manager.

#include "KPEvent.h"
#include "KP_Event_Names.h"

class ButtonEvent : public KPEvent
{
public:
    // argument: -1 for none.
    ButtonEvent(int button, int argument) : KPEvent(KP_Button_Event), button_(button), argument_(argument) {}

    // "KP_Button_Event(<button name>)"
    ESL_String Dump() const override;

    int GetButton() const { return button_; }
    int GetArgument() const { return argument_; }

private:
    int button_;
    int argument_;
};

class ButtonStateEvent final : public ButtonEvent
{
public:
    ButtonStateEvent(int button, bool off) : ButtonEvent(button, -1), off_(off ? 1 : 0) {}

    // "ButtonStateEvent(<button name>: on)" or ": off"
    ESL_String Dump() const override;

    bool IsOff() const { return off_ != 0; }

private:
    ESL_UINT8 off_;
};
