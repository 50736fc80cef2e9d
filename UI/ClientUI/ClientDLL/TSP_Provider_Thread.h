#pragma once

// The thread through which every process that loaded the library competes
// for the telephony-provider role. Library_Globals holds it by value,
// starts it on construction and stops and joins it first on destruction.
//
// For now it only waits for its stop request; competing for the role comes
// with the telephony-provider link.

#include "ESL_Thread.h"

class TSP_Provider_Thread final : public ESL_Thread
{
public:
    TSP_Provider_Thread();
    ~TSP_Provider_Thread() override;

protected:
    void execute() override;
};
