#pragma once

// Events for the user-interface manager that carry no telephony state: a
// key, a DTMF digit received on a line, a missed call, a registration
// result.

#include "KPEvent.h"
#include "KP_Event_Names.h"

namespace KP
{

class UIEvent : public KPEvent
{
public:
    UIEvent() : KPEvent(KP_UI_Event) {}
};

class KeyEvent final : public UIEvent
{
public:
    KeyEvent(int tkey, int btn) : tkey(tkey), btn(btn) {}

    // "KeyEvent: tkey=<tkey>, btn=<button name>"
    ESL_String Dump() const override;

    int tkey;
    int btn;
};

class DtmfRcvEvent final : public UIEvent
{
public:
    DtmfRcvEvent(ESL_UINT8 line, char digit) : line_(line), digit_(digit) {}

    // "DtmfRcvEvent[<line>]:<digit>"
    ESL_String Dump() const override;

    ESL_UINT8 GetLine() const { return line_; }
    char GetDigit() const { return digit_; }

private:
    ESL_UINT8 line_;
    char digit_;
};

class MissedCallEvent final : public UIEvent
{
public:
    MissedCallEvent(ESL_String display_name, ESL_String address)
        : display_name_(display_name), address_(address)
    {
    }

    // "MissedCallEvent: <display name>[<address>]"
    ESL_String Dump() const override;

    const ESL_String& GetDisplayName() const { return display_name_; }
    const ESL_String& GetAddress() const { return address_; }

private:
    ESL_String display_name_;
    ESL_String address_;
};

class SipRegEvent final : public UIEvent
{
public:
    // result: 0 OK, 1 timeout, anything else rejected.
    SipRegEvent(bool primary, int result) : primary_(primary ? 1 : 0), result_(result) {}

    // "SipRegEvent(Primary): OK", "SipRegEvent(Backup): Timeout" ...
    ESL_String Dump() const override;

    bool IsPrimary() const { return primary_ != 0; }
    int GetResult() const { return result_; }

private:
    ESL_UINT8 primary_;
    int result_;
};

} // namespace KP
