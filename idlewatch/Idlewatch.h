#pragma once

// The keyboard activity monitor: a shared library that tells how long the
// user has not touched the keyboard. While the hook is set, every key that
// goes down or up anywhere on the X display stores the tick count
// (GetTickCount: milliseconds since the system started, 32 bits, wrapping)
// in a word every process of the user shares; any process that loads the
// library reads it. Only that time is kept, never which key.
//
// The three exports are its whole interface; programs load the library by
// file name and resolve them by name.

#include <cstdint>

#define IDLEWATCH_API __attribute__((visibility("default")))

// Starts recording the display that DISPLAY names, on a thread of its own
// in this process. True when recording runs; false without an X display or
// without its RECORD extension. A second call replaces the running
// recorder (when the new one cannot start, the old one keeps running).
extern "C" IDLEWATCH_API bool MDLL_StartKeyboardHook();
// True when no recorder runs or it was stopped (thread joined, connections
// closed); false when the server did not end it, and it keeps running.
extern "C" IDLEWATCH_API bool MDLL_StopKeyboardHook();
// The tick count of the last key event seen by a recorder of any process;
// 0 until the first key, and 0 when the shared word could not be mapped.
extern "C" IDLEWATCH_API uint32_t MDLL_GetLastKeyboardActivity();
