#include "Shell.h"

#include <string.h>

#include <string>
#include <vector>

#include "DgCommand.h"
#include "ESL_Exception.h"
#include "ESL_Guard.h"
#include "Shell_Log.h"
#include "TTerminal.h"

namespace
{

constexpr int kShellMaxWords = 100;

void shell_list_commands(int, char**, Shell_Cmnd_Ctx* ctx)
{
    ctx->shell->PrintCommandList();
}

void shell_help_command(int argc, char** argv, Shell_Cmnd_Ctx* ctx)
{
    if (argc < 2)
    {
        ctx->shell->PrintCommandHelp(ctx->cmnd);
        return;
    }
    if (const Shell_Cmnd* entry = ctx->shell->FindCommand(argv[1]))
        ctx->shell->PrintCommandHelp(*entry);
    else
        ctx->shell->GetTerminal().Printf("No help for command: <%s>\n", argv[1]);
}

void shell_history_command(int, char**, Shell_Cmnd_Ctx* ctx)
{
    Shell& shell = *ctx->shell;
    shell.GetTerminal().Printf("History:\n");
    for (int i = 0; i < shell.HistoryCount(); ++i)
        shell.GetTerminal().Printf("%2d. %s\n", i + 1, shell.GetHistory(i));
}

const Shell_Cmnd shell_builtin_commands[] = {
    {"?", shell_list_commands, "Print info on all commands. Use: ?", nullptr},
    {"help", shell_help_command, "Print help on command. Use: help [command-name]", nullptr},
    {"h", shell_history_command, "History list", nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

bool shell_is_separator(char c)
{
    return c == ' ' || c == ',' || c == '\t' || c == '\n';
}

} // namespace

Shell::Shell(TTerminal& terminal) : ESL_Thread("Shell"), terminal_(terminal), lists_(true, 16), editor_(terminal)
{
    AddCommandList(shell_builtin_commands);
    AddCommandList(DgCommandTable());
}

Shell::~Shell()
{
    // stop_and_wait() refuses a thread never started; stop() lets one run
    // its body once, which then ends at once.
    stop();
    wait();
}

void Shell::AddCommandList(const Shell_Cmnd* table)
{
    ESL_Guard<ESL_Thread_Mutex> guard(list_lock_);
    lists_.push_back(new Shell_Cmnd_List(table));
}

const Shell_Cmnd* Shell::FindCommand(const char* name)
{
    ESL_Guard<ESL_Thread_Mutex> guard(list_lock_);
    for (ESL_UINT32 i = 0; i < lists_.size(); ++i)
        if (const Shell_Cmnd* entry = lists_[i]->Find(name))
            return entry;
    return nullptr;
}

void Shell::PrintCommandHelp(const Shell_Cmnd& entry)
{
    if (entry.help)
        entry.help(terminal_);
    else
        terminal_.Printf(" %-20s%s\n", entry.name, entry.description);
}

void Shell::PrintCommandList()
{
    ESL_Guard<ESL_Thread_Mutex> guard(list_lock_);
    for (ESL_UINT32 i = 0; i < lists_.size(); ++i)
        for (const Shell_Cmnd* entry = lists_[i]->Table(); entry && entry->name; ++entry)
            terminal_.Printf(" %-20s%s\n", entry->name, entry->description);
}

void Shell::ExecuteLine(const char* line)
{
    ESL_Guard<ESL_Thread_Mutex> guard(list_lock_);
    std::string whole(line ? line : "");
    std::vector<char> copy(whole.begin(), whole.end());
    copy.push_back('\0');
    std::vector<char*> words;
    for (char* p = copy.data(); *p && words.size() < kShellMaxWords;)
    {
        while (*p && shell_is_separator(*p))
            *p++ = '\0';
        if (!*p)
            break;
        words.push_back(p);
        while (*p && !shell_is_separator(*p))
            ++p;
    }
    if (words.empty() || words[0][0] == '#')
        return;
    const Shell_Cmnd* entry = FindCommand(words[0]);
    if (!entry)
    {
        terminal_.Printf("Command %s can't be identified\n", whole.c_str());
        return;
    }
    const int argc = static_cast<int>(words.size());
    words.push_back(whole.data());
    Shell_Cmnd_Ctx ctx{*entry, this};
    try
    {
        entry->handler(argc, words.data(), &ctx);
    }
    catch (const ESL_Exception& e)
    {
        ESL_Debug_Print(Shell_Log(), 0, "Exception <%s> in command [%s]\n", e.what(), whole.c_str());
    }
    catch (...)
    {
        ESL_Debug_Print(Shell_Log(), 0, "Non-Esl Exception raised in command [%s]\n", whole.c_str());
    }
}

int Shell::GetKey()
{
    // Sleeps until a key comes or the thread is asked to stop: an idle
    // console never wakes the process.
    if (!terminal_.WaitForKey(stop_event().handle()))
        return 0;
    int key = terminal_.GetChar();
    if (key == 0xE0)
    {
        const int scan = terminal_.GetRawChar();
        key = scan < 0 ? -1 : 0xE000 + scan;
    }
    if (key < 0)
        throw ESL_Exception("End of file");
    return key;
}

bool Shell::ReadLine(char* line, int size)
{
    editor_.Clear();
    while (!is_stopping())
    {
        const int key = GetKey();
        switch (key)
        {
        case 0:
        case 0x7F:
        case 0xE033:
            break;
        case 0x08:
            editor_.Backspace();
            break;
        case 0xE053:
            editor_.Delete();
            break;
        case 0xE048:
            editor_.Replace(PrevHistory());
            break;
        case 0xE050:
            editor_.Replace(NextHistory());
            break;
        case 0xE04B:
            editor_.Left();
            break;
        case 0xE04D:
            editor_.Right();
            break;
        case 0x1B:
            editor_.Clear();
            break;
        case 0x0D:
            terminal_.PutString("\n");
            AddHistory(editor_.Text());
            strncpy(line, editor_.Text(), static_cast<size_t>(size) - 1);
            line[size - 1] = '\0';
            return true;
        default:
            if (key >= 0x20 && key < 0x100)
                editor_.Insert(static_cast<char>(key));
            else
                terminal_.Printf("undefined input: 0x%x\n", key);
            break;
        }
    }
    return false;
}

void Shell::execute()
{
    ESL_Debug_Print(Shell_Log(), 2, "Shell thread started\n");
    try
    {
        char line[Shell_Line_Editor::kMaxLength + 1];
        while (!is_stopping() && ReadLine(line, sizeof line))
        {
            ESL_Debug_Print(Shell_Log(), 2, "%s\n", line);
            ExecuteLine(line);
            terminal_.Printf("%s > ", "TQ7");
        }
    }
    catch (const ESL_Exception& e)
    {
        ESL_Debug_Print(Shell_Log(), 0, "Shell ESL_Exception '%s'\n", e.what());
    }
    catch (...)
    {
        ESL_Debug_Print(Shell_Log(), 0, "Shell unexpected exception\n");
    }
    ESL_Debug_Print(Shell_Log(), 2, "Shell thread stopped\n");
}
