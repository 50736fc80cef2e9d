#include "DgCommand.h"

#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "ESL_Debug_Manager.h"
#include "ESL_Exception.h"
#include "ESL_String_List.h"
#include "ESL_Utils.h"
#include "Shell.h"
#include "TTerminal.h"

namespace
{

const Shell_Cmnd dg_command_table[] = {
    {"dg", DgCommand, "Debug group manipulations. 'help dg' - for options", DgCommandUsage},
    {nullptr, nullptr, nullptr, nullptr},
};

struct Dg_Name_Value
{
    const char* name;
    ESL_UINT32 value;
};

const Dg_Name_Value dg_levels[] = {{"ERROR", 0},    {"WARNING", 1},  {"INFO", 2},
                                   {"VERBOSE", 3},  {"VERBOSE2", 4}, {"DUMP", 5}};

// In the order of their bits.
const Dg_Name_Value dg_flags[] = {{"TID", 1},    {"MS_TIME", 2}, {"CPU", 4},  {"LEVEL", 8},
                                  {"TNAME", 16}, {"GNAME", 32},  {"TIME", 64}};

constexpr ESL_UINT32 kDgMsTime = 2;
constexpr ESL_UINT32 kDgTime = 64;

std::mutex dg_save_file_lock;
std::string dg_save_file;

ESL_Debug_Manager& dg_manager()
{
    return *ESL_Debug_Manager::instance();
}

// The names of all groups in name order.
std::vector<std::string> dg_group_names()
{
    ESL_String_List list;
    dg_manager().list_groups(list);
    std::vector<std::string> names;
    for (ESL_UINT32 i = 0; i < list.size(); ++i)
        names.emplace_back(list.at(i).c_str());
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// A change to one group: read, change, store back. False for an unknown
// name.
// The group of a typed name: that name, else the first of another case
// ("sip" for "SIP"); empty for none.
std::string dg_group_named(const char* typed)
{
    ESL_Debug_Settings settings{};
    if (dg_manager().get_settings(typed, settings))
        return typed;
    for (const std::string& name : dg_group_names())
        if (strcasecmp(name.c_str(), typed) == 0)
            return name;
    return std::string();
}

template <class Change> bool dg_change(const char* typed, Change change)
{
    const std::string name = dg_group_named(typed);
    ESL_Debug_Settings settings{};
    if (name.empty() || !dg_manager().get_settings(name.c_str(), settings))
        return false;
    change(settings);
    dg_manager().set_settings(name.c_str(), settings, false);
    return true;
}

// Applies the change to the named groups (words from first), or to all
// without names; unknown names are reported, then the usage once.
template <class Change> void dg_apply(TTerminal& terminal, int argc, char** argv, int first, Change change)
{
    if (first >= argc)
    {
        for (const std::string& name : dg_group_names())
            dg_change(name.c_str(), change);
        return;
    }
    bool unknown = false;
    for (int i = first; i < argc; ++i)
        if (!dg_change(argv[i], change))
        {
            terminal.Printf("Unknown debug group name : %s\n", argv[i]);
            unknown = true;
        }
    if (unknown)
        DgCommandUsage(terminal);
}

void dg_status(TTerminal& terminal)
{
    terminal.Printf(" Debug Manager: %s\n", dg_manager().is_output_enabled() ? "enable" : "disable");
    terminal.Printf(" Time: %s\n", dg_manager().is_global_time() ? "global" : "local");
    terminal.Printf(" %-20s%8s%8s   %s\n", "group", "enabled", "level", "flags");
    terminal.Printf(" %-20s%8s%8s   %s\n", "-----", "-------", "-----", "-----");
    for (const std::string& name : dg_group_names())
    {
        ESL_Debug_Settings settings{};
        if (!dg_manager().get_settings(name.c_str(), settings))
            continue;
        std::string flags;
        for (const Dg_Name_Value& flag : dg_flags)
            if (settings.print_flags & flag.value)
                flags += (flags.empty() ? "" : " | ") + std::string(flag.name);
        terminal.Printf(" %-20s%8s%8d   %s\n", name.c_str(), settings.enabled ? "true" : "false",
                        static_cast<int>(settings.max_level), flags.c_str());
    }
    terminal.Printf("\n");
}

void dg_list(TTerminal& terminal)
{
    const std::vector<std::string> names = dg_group_names();
    std::string line;
    for (size_t i = 0; i < names.size(); ++i)
    {
        char cell[64];
        snprintf(cell, sizeof cell, "%-20s", names[i].c_str());
        line += cell;
        if (i % 3 == 2 || i + 1 == names.size())
        {
            terminal.Printf(" %s\n", line.c_str());
            line.clear();
        }
    }
}

void dg_level(TTerminal& terminal, int argc, char** argv)
{
    if (argc < 3)
    {
        terminal.Printf("Level number required\n");
        return;
    }
    int level = -1;
    if (isdigit(static_cast<unsigned char>(argv[2][0])))
        level = atoi(argv[2]);
    else
        for (const Dg_Name_Value& name : dg_levels)
            if (strcasecmp(name.name, argv[2]) == 0)
                level = static_cast<int>(name.value);
    if (level < 0)
    {
        terminal.Printf("Invalid level index : %d\n", level);
        return;
    }
    dg_apply(terminal, argc, argv, 3, [level](ESL_Debug_Settings& s) { s.max_level = level; });
}

void dg_format(TTerminal& terminal, int argc, char** argv)
{
    ESL_UINT32 add = 0, remove = 0;
    int i = 2;
    for (; i < argc && (argv[i][0] == '+' || argv[i][0] == '-'); ++i)
    {
        const char* tag = argv[i] + 1;
        const Dg_Name_Value* found = nullptr;
        for (const Dg_Name_Value& flag : dg_flags)
            if (strcasecmp(flag.name, tag) == 0)
                found = &flag;
        if (!found)
        {
            terminal.Printf("Unknown flag '%s'\n", tag);
            DgCommandUsage(terminal);
            return;
        }
        (argv[i][0] == '+' ? add : remove) |= found->value;
    }
    dg_apply(terminal, argc, argv, i, [&terminal, add, remove](ESL_Debug_Settings& s) {
        ESL_UINT32 added = add;
        if ((added & kDgMsTime) && (added & kDgTime))
        {
            terminal.Printf("Tags MS_TIME and TIME can't be used together. TIME is ignored.\n");
            added &= ~kDgTime;
        }
        ESL_UINT32 flags = s.print_flags;
        if (added & kDgMsTime)
            flags &= ~kDgTime;
        if (added & kDgTime)
            flags &= ~kDgMsTime;
        s.print_flags = (flags | added) & ~remove;
    });
}

void dg_time(TTerminal& terminal, int argc, char** argv)
{
    if (argc < 3)
        terminal.Printf("Time specifier [global | local] required\n");
    else if (strcasecmp(argv[2], "global") == 0 || strcasecmp(argv[2], "local") == 0)
    {
        dg_manager().set_global_time(strcasecmp(argv[2], "global") == 0);
        return;
    }
    else
        terminal.Printf("Unknown time specifier '%s'\n", argv[2]);
    DgCommandUsage(terminal);
}

std::string dg_save_file_name()
{
    std::lock_guard<std::mutex> guard(dg_save_file_lock);
    if (!dg_save_file.empty())
        return dg_save_file;
    ESL_String name = ESL_Utils::module_file_name();
    name += ".ini";
    return name.c_str();
}

void dg_save(TTerminal& terminal)
{
    try
    {
        const std::string name = dg_save_file_name();
        FILE* file = fopen(name.c_str(), "w");
        if (!file)
            throw ESL_Exception("unable to open file %s (%s)", name.c_str(), strerror(errno));
        dg_manager().write_ini(file);
        fclose(file);
    }
    catch (const ESL_Exception& e)
    {
        terminal.Printf("Exception: %s\n", e.what());
    }
}

} // namespace

const Shell_Cmnd* DgCommandTable()
{
    return dg_command_table;
}

void DgCommandSetSaveFile(const char* path)
{
    std::lock_guard<std::mutex> guard(dg_save_file_lock);
    dg_save_file = path ? path : "";
}

void DgCommand(int argc, char** argv, Shell_Cmnd_Ctx* ctx)
{
    TTerminal& terminal = ctx->shell->GetTerminal();
    if (argc < 2)
    {
        dg_status(terminal);
        return;
    }
    const char* sub = argv[1];
    if (strcasecmp(sub, "list") == 0)
        dg_list(terminal);
    else if (strcasecmp(sub, "enable") == 0)
    {
        dg_manager().set_output_enabled(true);
        dg_apply(terminal, argc, argv, 2, [](ESL_Debug_Settings& s) { s.enabled = true; });
    }
    else if (strcasecmp(sub, "disable") == 0)
    {
        if (argc == 2)
            dg_manager().set_output_enabled(false);
        dg_apply(terminal, argc, argv, 2, [](ESL_Debug_Settings& s) { s.enabled = false; });
    }
    else if (strcasecmp(sub, "level") == 0)
        dg_level(terminal, argc, argv);
    else if (strcasecmp(sub, "format") == 0)
        dg_format(terminal, argc, argv);
    else if (strcasecmp(sub, "time") == 0)
        dg_time(terminal, argc, argv);
    else if (strcasecmp(sub, "save") == 0)
        dg_save(terminal);
    else
        DgCommandUsage(terminal);
}

void DgCommandUsage(TTerminal& terminal)
{
    static const char* const lines[] = {
        "dg [enable|disable|level|format|save] [level_idx] [[group_name][group_name]...]",
        "",
        "Change the status of trace for debug groups.",
        "If group name(s) are not specified - command will be applied to All groups",
        "",
        "enable/disable - turn on/off debug output for groups",
        "level n        - set maximum level for group to n",
        "                   levels(0-5): ERROR, WARNING, INFO, VERBOSE, VERBOSE2, DUMP",
        "                   levels can be called be name",
        "format +XX -YY - add tag XX option to output, and remove tag YY from output",
        "                   tags: TID, MS_TIME, LEVEL, GNAME, TIME",
        "time global/local - set time counter to be common for all applications or not",
        "save           - save to file",
        "",
        "\texamples:",
        "\t  dg                 - list with descriptions",
        "\t  dg list            - list only",
        "\t  dg enable          - enable all groups",
        "\t  dg enable sock     - enable group sock",
        "\t  dg disable         - disable all groups",
        "\t  dg disable sock    - disable group sock",
        "\t  dg level 3         - set maxlevel to 3 for all groups",
        "\t  dg level 2 sock    - set maxlevel to 2 for group sock",
        "\t  dg format +TID -MS_TIME    - add threadId and exclude milliseconds for all traces from all groups",
        "\t  dg format +TID sock        - ---//--- for group sock",
        "\t  dg time global     - set common (global) timer for all applications",
        "\t  dg save",
    };
    for (const char* line : lines)
        terminal.Printf("%s\n", line);
}
