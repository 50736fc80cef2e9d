#pragma once

// Shell: the debug console's thread ("Shell"). It reads command lines from
// its terminal with line editing and history, sleeping until a key comes or
// a stop is asked for, and runs each line's command from the registered tables: the
// built-in "?", "help" and "h", then "dg" (DgCommand.h), then whatever the
// program adds. After each command it prints the prompt "TQ7 > ".
//
// Threads: the shell thread reads and runs the commands, under the list
// lock; any thread may add a table (waiting for a running command).

#include "ESL_Pointer_Vector.h"
#include "ESL_Thread.h"
#include "ESL_Thread_Mutex.h"
#include "Shell_Cmnd_List.h"
#include "Shell_History.h"
#include "Shell_Line_Editor.h"

class TTerminal;

class Shell final : public ESL_Thread
{
public:
    // Registers the built-in and "dg" tables. The terminal starts the
    // thread when it has a console to read.
    explicit Shell(TTerminal& terminal);
    // Asks the thread to stop and waits for it (a thread never started runs
    // its body once, finds the stop and ends).
    ~Shell() override;

    void AddCommandList(const Shell_Cmnd* table);
    // Searching the tables in registration order; null for none.
    const Shell_Cmnd* FindCommand(const char* name);
    void ExecuteLine(const char* line);

    // The line typed up to Enter; false when a stop came first. Throws
    // ESL_Exception "End of file" when the console's input failed.
    bool ReadLine(char* line, int size);
    // The next key (0xE0 * 256 + scan code for cursor and function keys),
    // waiting for it; 0 when a stop came first.
    int GetKey();

    void AddHistory(const char* line) { history_.Add(line); }
    const char* PrevHistory() { return history_.Prev(); }
    const char* NextHistory() { return history_.Next(); }
    const char* GetHistory(int i) const { return history_.Get(i); }
    int HistoryCount() const { return history_.Count(); }

    // The entry's help function, else its name and description.
    void PrintCommandHelp(const Shell_Cmnd& entry);
    // Every entry of every table: name and description.
    void PrintCommandList();

    TTerminal& GetTerminal() { return terminal_; }

protected:
    void execute() override;

private:
    ESL_Thread_Mutex list_lock_;
    TTerminal& terminal_;
    ESL_Pointer_Vector<Shell_Cmnd_List> lists_;
    Shell_Line_Editor editor_;
    Shell_History history_;
};
