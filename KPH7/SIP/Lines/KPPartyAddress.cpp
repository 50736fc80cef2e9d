/*
 * Keeps a party's address and derives its dialable digits; Clear leaves time and kind alone.
 */
#include "KPPartyAddress.h"

#include <string.h>

KPPartyAddress::KPPartyAddress() : time_{}, kind_(4)
{
    KP::GetTimeOfDay(&time_);
}

void KPPartyAddress::SetAddress(const char* address)
{
    address_ = address ? address : "";
    digits_ = "";
    // Collected aside: "20-1" gives 201, but "20a" returns early with digits_ empty.
    ESL_String digits;
    for (const char* p = address_.c_str(); *p; ++p)
    {
        if (*p >= '0' && *p <= '9')
            digits += *p;
        else if (!strchr("()-+. ", *p))
            return;
    }
    digits_ = digits;
}

void KPPartyAddress::Clear()
{
    address_ = "";
    digits_ = "";
    display_name_ = "";
}
