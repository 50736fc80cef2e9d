#pragma once

// Country names and their tone-plan numbers (0 "Australia" to 11 "USA"),
// matched exactly, case included. Fixed at construction; any thread.

#include "KPConfigSection.h"

namespace KP
{

class KPCountryTable final : public KPConfigSection
{
public:
    KPCountryTable() : KPConfigSection(-1) {}

    // The plan number of the country, or -1 for a name not in the table.
    int Find(const char* country) const;
};

} // namespace KP
