#pragma once

// Debug groups: named diagnostic channels with an on/off switch, a maximum
// level and flags choosing the prefix of each line; and the functions that
// print through them. Level 0 is for errors and exceptions.
//
// A group registers with the debug manager at construction (the manager
// must be running), which may replace the code's settings by those of the
// ini file, and unregisters at destruction. Any thread may print; the
// settings are read without a lock, so a change from another thread may
// take effect one line late. A rejected line costs one comparison: nothing
// is formatted.

#include <stdarg.h>

#include <atomic>

#include "ESL_Config.h"

// Prefix parts, in the order they appear on a line.
enum : ESL_UINT32
{
    ESL_DEBUG_PRINT_TID = 0x01,       // "{0x1a4} "
    ESL_DEBUG_PRINT_MS_TIME = 0x02,   // "[7654.321] "; wins over ESL_DEBUG_PRINT_TIME
    ESL_DEBUG_PRINT_LEVEL = 0x08,     // "1 "
    ESL_DEBUG_PRINT_TNAME = 0x10,     // thread name (always empty): "{} " or "{, 0x1a4} "
    ESL_DEBUG_PRINT_GNAME = 0x20,     // "[xrpc] "
    ESL_DEBUG_PRINT_TIME = 0x40,      // "[Dec 15 05:28:07.000] " local time
    ESL_DEBUG_PRINT_DEFAULT = 0x23    // thread id, milliseconds, group name
};

struct ESL_Debug_Settings
{
    bool enabled;
    ESL_INT32 max_level;
    ESL_UINT32 print_flags;
};

class ESL_Debug_Group final
{
public:
    // name is not copied: it must live as long as the group (a literal).
    explicit ESL_Debug_Group(const char* name, bool enabled = true, ESL_INT32 max_level = 1,
                             ESL_UINT32 print_flags = ESL_DEBUG_PRINT_DEFAULT);
    ~ESL_Debug_Group();

    ESL_Debug_Group(const ESL_Debug_Group&) = delete;
    ESL_Debug_Group& operator=(const ESL_Debug_Group&) = delete;

    const char* name() const { return name_; }

    // enabled and level <= max_level.
    bool accepts(ESL_INT32 level) const
    {
        return enabled_.load(std::memory_order_relaxed) &&
               level <= max_level_.load(std::memory_order_relaxed);
    }

    ESL_Debug_Settings settings() const;
    // Use ESL_Debug_Manager::set_settings to change a group by name.
    void set_settings(const ESL_Debug_Settings& settings);
    ESL_UINT32 print_flags() const { return print_flags_.load(std::memory_order_relaxed); }

private:
    const char* name_;
    std::atomic<bool> enabled_;
    std::atomic<ESL_INT32> max_level_;
    std::atomic<ESL_UINT32> print_flags_;
};

// One line when the group accepts the level: the prefix, then the formatted
// text (which brings its own "\n"). Formats are those of ESL_Vformatter.h.
void ESL_Debug_Print(const ESL_Debug_Group& group, int level, const char* format, ...)
    ESL_PRINTF_FORMAT(3, 4);
void ESL_Debug_VPrint(const ESL_Debug_Group& group, int level, const char* format, va_list args);
// The same without asking the group.
void ESL_Debug_Print_Always(const ESL_Debug_Group& group, int level, const char* format, ...)
    ESL_PRINTF_FORMAT(3, 4);

// A heading line (prefix and formatted text) and a hex dump of size bytes,
// 16 a line: "   0010: 41 42 ... 48-49 ...  AB..\n".
void ESL_Debug_Dump(const ESL_Debug_Group& group, int level, const void* data, ESL_UINT32 size,
                    const char* format, ...) ESL_PRINTF_FORMAT(5, 6);
void ESL_Debug_VDump(const ESL_Debug_Group& group, int level, const void* data, ESL_UINT32 size,
                     const char* format, va_list args);
void ESL_Debug_Dump_Always(const ESL_Debug_Group& group, int level, const void* data,
                           ESL_UINT32 size, const char* format, ...) ESL_PRINTF_FORMAT(5, 6);
