#pragma once

// The calls subsystem's answer to the client core and the main window; the
// members this subsystem does not bring yet answer neutrally.
// User-interface thread only.

#include "NeighbourServices.h"

class TCallsServices final : public TNeutralCallsServices
{
public:
    TCallsServices() = default;
    TCallsServices(const TCallsServices&) = delete;
    TCallsServices& operator=(const TCallsServices&) = delete;
};

// Fills the program's phone-stubs module: at its start the calls service
// is made and installed with SetCallsServices, at its end taken out again.
// main() calls it before the program runs, and so does a test that runs
// the program in its own process.
void InstallCallsModule();
