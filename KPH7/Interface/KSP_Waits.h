#pragma once

// The waits of the exports that block their caller. Each polls Ksp_object
// every kPollInterval ms of the engine clock (and wakes early when
// Ksp_object changes what it waits for), up to a bound.

#include <functional>

#include "ESL_Config.h"
#include "IPC_SoftPhone_UI.h"

class Ksp_object;

constexpr ESL_UINT32 kPollInterval = 200;
// Beyond the 60 s that one REGISTER may take.
constexpr ESL_UINT32 kInitVerdictLimit = 90000;
constexpr ESL_UINT32 kTransferWaitLimit = 10000;

// The init result once it is not KSP_IR_NONE; KSP_IR_NONE when quit()
// turns true first; KSP_IR_REGISTRATION_FAILURE after limit ms.
Ksp_Ty_InitResult WaitForInitResult(Ksp_object& ksp, const std::function<bool()>& quit, ESL_UINT32 limit);
// The line of the first activation after activations_before (the count
// the caller noted); 0 after limit ms.
int WaitForLineActivation(Ksp_object& ksp, ESL_UINT32 activations_before, ESL_UINT32 limit);
// Sleeps on the engine clock.
void EngineSleep(ESL_UINT32 milliseconds);
