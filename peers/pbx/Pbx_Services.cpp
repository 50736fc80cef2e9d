#include "Pbx_Services.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace
{
std::atomic<Pbx_Services*> installed{nullptr};
}

void Pbx_Services::install(Pbx_Services* services)
{
    installed = services;
}

Pbx_Services& Pbx_Services::get()
{
    Pbx_Services* services = installed;
    if (services == nullptr)
    {
        std::fputs("stand-in PBX: servant used without services\n", stderr);
        std::abort();
    }
    return *services;
}
