#pragma once

// Assertions and raw debug output: the lowest layer of the library.
//
// ESL_ASSERT(cond) reports a false condition in a message box
// ("Debug subsystem", Abort/Retry/Ignore): Abort ends the process, Retry
// breaks into the debugger at the call site, Ignore goes on behind the
// check. The condition is always evaluated (checks may call functions);
// the report names __FILE__, __LINE__ and the condition as written.
//
// ESL_ASSERT_MEM(cond) is for checks that guard memory (an index below a
// size, guard words, block sizes, a thread object destroyed while it runs):
// it reports the same way but never goes on behind the check; when the report
// returns (Ignore, or Retry after the debugger break) the process ends with
// one line on the debugger output.
//
// Thread rules: any thread may assert or print. The flags and the callback
// are set by the library's owner at start-up and shut-down, without a lock.

#include "ESL_Config.h"

// Reports a failed check; true when the user asked to debug (Retry).
// Shown from a helper thread when called on the recorded main thread.
bool ESL_Assertion_Failed(const char* file, int line, const char* condition);

// Breakpoint: stops in an attached debugger; without one the process ends.
void ESL_Debug_Break();

// Ends the process after a failed memory check: one debugger-output line,
// then abort. Used by ESL_ASSERT_MEM.
[[noreturn]] void ESL_Memory_Check_Failed(const char* file, int line, const char* condition);

// Formats (at most 1023 characters, the rest is cut) and sends the text to
// the debugger output. Needs no debug manager.
void ESL_Debug_Printf(const char* format, ...) ESL_PRINTF_FORMAT(1, 2);

// Bit 0 set: records the calling thread as the main thread.
void ESL_Set_Debug_Flags(ESL_UINT32 flags);

// Writes a NUL-terminated text of at most size bytes into buffer: context
// such as the calling thread's state, added to failure reports.
typedef void (*ESL_Diagnostic_Callback)(char* buffer, ESL_UINT32 size);
void ESL_Set_Diagnostic_Callback(ESL_Diagnostic_Callback callback); // null removes it

// With a callback set: lets it fill 2048 bytes and sends them to the
// debugger output; otherwise does nothing.
void ESL_Print_Diagnostics();

#define ESL_ASSERT(cond)                                                         \
    do                                                                           \
    {                                                                            \
        if (!(cond) && ESL_Assertion_Failed(__FILE__, __LINE__, #cond))          \
            ESL_Debug_Break();                                                   \
    } while (0)

#define ESL_ASSERT_MEM(cond)                                                     \
    do                                                                           \
    {                                                                            \
        if (!(cond))                                                             \
        {                                                                        \
            if (ESL_Assertion_Failed(__FILE__, __LINE__, #cond))                 \
                ESL_Debug_Break();                                               \
            ESL_Memory_Check_Failed(__FILE__, __LINE__, #cond);                  \
        }                                                                        \
    } while (0)
