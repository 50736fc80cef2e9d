#include "VM_Source.h"

#include <string.h>

#include "ESL_Assert.h"
#include "IPC_DBTypes.h"
#include "QVUILibU.h"

namespace
{

// Texts this long or longer hold decimal numbers; shorter ones hexadecimal.
constexpr size_t decimal_from_length = 20;

// The value of c as a digit of base, or -1.
int digit_value(char c, ESL_UINT32 base)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

ESL_UINT64 VM_Source_Number(const char* text)
{
    if (!text || !*text)
        return 0;
    const ESL_UINT32 base = strlen(text) < decimal_from_length ? 16 : 10;
    ESL_UINT64 value = 0;
    ESL_UINT64 digit = 0;
    for (const char* p = text; *p; ++p)
    {
        const int d = digit_value(*p, base);
        if (d >= 0)
            digit = static_cast<ESL_UINT64>(d);
        value = value * base + digit; // unsigned: wraps modulo 2^64
    }
    return value;
}

DB_ID VM_Source_Id(const char* text, const char* prefix)
{
    DB_ID id; // the null DB_ID {0, -1}
    const size_t prefix_length = strlen(prefix);
    if (!text || strlen(text) <= prefix_length || strncmp(text, prefix, prefix_length) != 0)
        return id;
    const ESL_UINT64 number = VM_Source_Number(text + prefix_length);
    if (number != 0)
    {
        id.boxID = static_cast<ESL_UINT32>(number >> 32);
        id.dbID = static_cast<ESL_INT32>(static_cast<ESL_UINT32>(number & 0xFFFFFFFFu));
    }
    return id;
}

DB_ID* UDLL_GetClientIdFromVMSource(DB_ID* id, const char* text)
{
    ESL_ASSERT(id);
    if (id)
        *id = VM_Source_Id(text, "user:");
    return id;
}

DB_ID* UDLL_GetGroupIdFromVMSource(DB_ID* id, const char* text)
{
    ESL_ASSERT(id);
    if (id)
        *id = VM_Source_Id(text, "service:");
    return id;
}

bool UDLL_IsUnknownVMCaller(const char* text)
{
    return text && (strcmp(text, "phone#: unknown") == 0 || strcmp(text, "phone#unknown") == 0);
}
