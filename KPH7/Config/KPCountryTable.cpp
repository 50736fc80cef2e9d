#include "KPCountryTable.h"

#include <string.h>

namespace KP
{

int KPCountryTable::Find(const char* country) const
{
    static const char* const countries[] = {"Australia", "Canada", "France",      "Germany",
                                            "Ireland",   "Israel", "Italy",       "Japan",
                                            "Korea",     "New Zealand", "UK",     "USA"};
    if (!country)
        return -1;
    for (int plan = 0; plan < static_cast<int>(sizeof countries / sizeof countries[0]); ++plan)
        if (strcmp(countries[plan], country) == 0)
            return plan;
    return -1;
}

} // namespace KP
