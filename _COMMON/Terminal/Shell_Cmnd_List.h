#pragma once

// Command tables of the debug console's shell. A table is a static array of
// entries ended by an entry with no name; the shell wraps each registered
// table in a Shell_Cmnd_List.

class Shell;
class TTerminal;
struct Shell_Cmnd;

// What a handler is given besides its words: a copy of its entry and the
// shell that runs it.
struct Shell_Cmnd_Ctx;

// argc words in argv, the first being the command name; argv[argc] is the
// whole line.
typedef void (*Shell_Cmnd_Handler)(int argc, char** argv, Shell_Cmnd_Ctx* ctx);
// Prints the command's longer help.
typedef void (*Shell_Cmnd_Help)(TTerminal& terminal);

struct Shell_Cmnd
{
    const char* name;
    Shell_Cmnd_Handler handler;
    const char* description;
    Shell_Cmnd_Help help;   // null: the description line serves
};

struct Shell_Cmnd_Ctx
{
    Shell_Cmnd cmnd;
    Shell* shell;
};

class Shell_Cmnd_List
{
public:
    explicit Shell_Cmnd_List(const Shell_Cmnd* table) : table_(table) {}
    virtual ~Shell_Cmnd_List() = default;

    Shell_Cmnd_List(const Shell_Cmnd_List&) = delete;
    Shell_Cmnd_List& operator=(const Shell_Cmnd_List&) = delete;

    // The first entry of that name in any case; null for none.
    virtual const Shell_Cmnd* Find(const char* name) const;

    const Shell_Cmnd* Table() const { return table_; }

private:
    const Shell_Cmnd* table_;
};
