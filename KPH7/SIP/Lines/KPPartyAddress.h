#pragma once

// KPPartyAddress: a party of a call or an instant message (our side or the
// far end): its address text, the dialable digits of that text, when the
// record was made and the display name. A plain value; whoever holds it
// guards it.

#include "ESL_String.h"
#include "KP_Utils.h"

class KPPartyAddress
{
public:
    // Empty texts, the engine clock's current time, kind 4.
    KPPartyAddress();

    // Stores the text and its dialable digits: the decimal digits in order
    // when every other character is one of "()-+." or a blank, else none.
    void SetAddress(const char* address);
    ESL_String GetAddress() const { return address_; }
    const ESL_String& GetDigits() const { return digits_; }

    void SetDisplayName(const char* name) { display_name_ = name ? name : ""; }
    const ESL_String& GetDisplayName() const { return display_name_; }

    const KP::TimeValue& GetTime() const { return time_; }
    void SetTime(const KP::TimeValue& time) { time_ = time; }
    ESL_INT32 GetKind() const { return kind_; }
    void SetKind(ESL_INT32 kind) { kind_ = kind; }

    // Address and display name empty again.
    void Clear();

private:
    ESL_String address_;
    ESL_String digits_;
    KP::TimeValue time_;
    ESL_String display_name_;
    ESL_INT32 kind_;
};
