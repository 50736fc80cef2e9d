#pragma once

// The provider's configuration (theConfig). It keeps two registry keys,
// both closed; nothing is read from them, so its read always succeeds.
// Made on first use; any thread that holds the line lock, or the
// installation entry points, may read it.

#include "qvplatform/win_registry.h"

class CRegUserConfig final
{
public:
    // Closes whichever key is still open and reports success.
    bool Initialize();

private:
    HKEY userKey_ = nullptr;
    HKEY machineKey_ = nullptr;
};

// The one configuration of the process. Nothing to release at exit (its
// keys are closed after every read), so it needs no foundation stop.
CRegUserConfig& theConfig();
