#pragma once

// TTerminal: the debug console's terminal over an input and an output
// stream. It owns the shell that reads command lines from it (Shell.h).
// One terminal of a process is the active one: constructing a terminal
// makes it active, destroying the active one clears the pointer; other
// parts print their dumps to it.
//
// Keys come as the console gives them (qvplatform/console_keys.h): a plain
// key is its byte, a cursor or function key 0xE0 followed by its scan
// code. Without an input stream no key is ever waiting, and the shell's
// thread is not started: the terminal is then only there for the dumps and
// for commands run by the program itself, and costs no wake-ups.
//
// Threads: any thread may print (the output lock keeps each call whole);
// keys are read by the shell thread (under the input lock).

#include <stdio.h>

#include <atomic>

#include "ESL_Config.h"
#include "ESL_Thread_Mutex.h"
#include "qvplatform/win_types.h"

struct QvConsoleKeys;
class Shell;

class TTerminal
{
public:
    // input null: no console. Starts the shell thread when there is one.
    TTerminal(FILE* input, FILE* output);
    // Stops the shell thread, waits for it and restores the console mode.
    virtual ~TTerminal();

    TTerminal(const TTerminal&) = delete;
    TTerminal& operator=(const TTerminal&) = delete;

    // The active terminal; there must be one.
    static TTerminal* GetActive();
    static void SetActive(TTerminal* term);
    // The active terminal or null, for parts that print only when there is
    // one.
    static TTerminal* FindActive();

    void Printf(const char* format, ...) ESL_PRINTF_FORMAT(2, 3);
    void PutChar(int c);
    void PutString(const char* text);

    // 0 when no key is waiting; 0xE0 for the prefix of a cursor or function
    // key (0 or 0xE0 from the console); -1 when the input failed or ended.
    int GetChar();
    // The next key byte, waiting for it; -1 when the input failed or ended.
    int GetRawChar();
    // Blocks until a key is waiting or the input ended (true), or until
    // stop is signalled (false). Without an input it waits for stop alone.
    bool WaitForKey(HANDLE stop);
    bool HasInput() const { return keys_ != nullptr; }

    Shell& GetShell() { return *shell_; }

private:
    ESL_Thread_Mutex output_lock_;
    ESL_Thread_Mutex input_lock_;
    FILE* input_;
    FILE* output_;
    QvConsoleKeys* keys_ = nullptr;   // null without input
    bool input_failed_ = false;       // the input could not be waited on; under input_lock_
    Shell* shell_ = nullptr;           // owned

    static std::atomic<TTerminal*> active_term_;
};
