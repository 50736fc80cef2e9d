#include "KPDnsSrvLookup.h"

#include <atomic>

namespace KP
{

namespace
{
std::atomic<DnsSrvLookupFunction> g_lookup{&DnsSrvLookup};
}

int DnsSrvLookup(const char* /*service*/, const char* /*protocol*/, const char* /*name*/)
{
    return 0;
}

DnsSrvLookupFunction SetDnsSrvLookup(DnsSrvLookupFunction lookup)
{
    return g_lookup.exchange(lookup ? lookup : &DnsSrvLookup);
}

DnsSrvLookupFunction GetDnsSrvLookup()
{
    return g_lookup.load();
}

} // namespace KP
