#include "mikey.h"

void MIKEY_SA::init(const char* identity)
{
    identity_ = identity ? identity : "";
}

bool MIKEY_SA::create_request(ESL_UINT32, ESL_UINT32, ESL_String& out)
{
    out = "";
    return false;
}

bool MIKEY_SA::create_response(ESL_UINT32, ESL_UINT32, ESL_String& out)
{
    out = "";
    return false;
}

bool MIKEY_SA::decode(const char*)
{
    return false;
}

void MIKEY_SA::reset() {}

const unsigned char* MIKEY_SA::get_tek()
{
    return nullptr;
}

const unsigned char* MIKEY_SA::get_salt(int* length)
{
    if (length)
        *length = 0;
    return nullptr;
}

int MIKEY_SA::get_state() const
{
    return Idle;
}
