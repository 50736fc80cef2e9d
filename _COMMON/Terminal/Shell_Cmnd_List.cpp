#include "Shell_Cmnd_List.h"

#include <strings.h>

const Shell_Cmnd* Shell_Cmnd_List::Find(const char* name) const
{
    for (const Shell_Cmnd* entry = table_; entry && entry->name; ++entry)
        if (strcasecmp(entry->name, name) == 0)
            return entry;
    return nullptr;
}
