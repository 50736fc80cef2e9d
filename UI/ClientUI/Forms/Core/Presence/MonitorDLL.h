#pragma once

// The three functions of the keyboard activity monitor library, which the
// activity monitor calls by name. They go to the monitor installed with
// SetKeyboardActivityMonitor (a neutral one until Idlewatch installs
// itself: no hook, no key seen).

#include <cstdint>

bool MDLL_StartKeyboardHook();
// Removing a hook that is not installed is harmless.
bool MDLL_StopKeyboardHook();
uint32_t MDLL_GetLastKeyboardActivity();
