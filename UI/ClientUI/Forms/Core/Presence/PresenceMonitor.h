#pragma once

// The activity monitor: the time of the user's last activity (a key
// anywhere on the desktop, a pointer movement or button, a call in
// progress, the bound desk phone in use), from which the own presence's
// idle check derives Be Right Back and Not Available. One set of values per
// process; user-interface thread only. The pointer is polled once a second
// through the activity source; keys come from the keyboard activity
// monitor library.

#include "Tools.h"

#include <functional>

// Installs the keyboard hook, marks activity now and takes a first pointer
// sample (which counts unless the pointer is at (0, 0) with no button).
void StartPresenceMonitoring();
void StopPresenceMonitoring();
// A pointer sample, a keyboard sample, a call sample, in that order.
void RefreshActivity();
void MarkActivity();
// The zero date-time until monitoring first starts.
TDateTime LastActivity();

// The clock of the monitor and the idle check (the local time by default;
// tests fake it). Returns the previous one (empty for the default).
using TPresenceClock = std::function<TDateTime()>;
TPresenceClock SetPresenceMonitorClock(TPresenceClock clock);
TDateTime PresenceMonitorNow();
// Forgets everything (tests start each case from the program's start).
void ResetPresenceMonitor();
