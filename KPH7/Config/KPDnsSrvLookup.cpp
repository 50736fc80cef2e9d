#include "KPDnsSrvLookup.h"

namespace KP
{

int DnsSrvLookup(const char* /*service*/, const char* /*protocol*/, const char* /*name*/)
{
    return 0;
}

} // namespace KP
