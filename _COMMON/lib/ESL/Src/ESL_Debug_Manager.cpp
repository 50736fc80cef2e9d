/*
 * Reads the output device and group settings from an ini file, then formats the lines and hex
 * dumps that groups print. start() builds the manager in static storage and stop() destroys it;
 * groups are created in between. Settings from the ini wait in ini_settings_ until a group of that
 * name registers and takes them, after which the group holds the live values. A print call finds
 * the manager's enabled device and writes prefix and text under the device's lock. Methods that
 * look up or change settings by name hold mutex_; the print path does not take it.
 */
#include "ESL_Debug_Manager.h"

#include "ESL_Assert.h"
#include "ESL_Debug_Device.h"
#include "ESL_Guard.h"
#include "ESL_Ini.h"
#include "ESL_OS.h"
#include "ESL_String_List.h"
#include "ESL_Uninitialized.h"
#include "ESL_Utils.h"
#include "ESL_Vformatter.h"

#include "qvplatform/win_kernel.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

// Settings waiting for a group of this name, either read from the ini file or added by
// set_settings with create. register_group hands them over and removes the entry.
struct ESL_Debug_Manager::Ini_Group_Settings
{
    ESL_String name;
    ESL_Debug_Settings settings;
    bool valid;   // the section could be read
};

namespace
{

ESL_Uninitialized<ESL_Debug_Manager> debug_manager_storage;

struct Print_Flag_Key
{
    const char* key;
    ESL_UINT32 flag;
};

// read_ini turns these keys into flag bits. write_group spells the same keys by hand, so a new
// flag needs an entry here and a line there, or it is lost when the file is read back.
const Print_Flag_Key print_flag_keys[] = {
    {"print_tid", ESL_DEBUG_PRINT_TID},         {"print_tname", ESL_DEBUG_PRINT_TNAME},
    {"print_gname", ESL_DEBUG_PRINT_GNAME},     {"print_ms_time", ESL_DEBUG_PRINT_MS_TIME},
    {"print_time", ESL_DEBUG_PRINT_TIME},       {"print_level", ESL_DEBUG_PRINT_LEVEL},
};

// Only the text "1" (around blanks) switches a setting on.
bool is_on(const ESL_String_List& entries, const char* key)
{
    ESL_String value = entries.get(key);
    value.trim();
    return value == "1";
}

int on_off(bool value)
{
    return value ? 1 : 0;
}

} // namespace

std::atomic<ESL_Debug_Manager*> ESL_Debug_Manager::instance_{nullptr};
std::atomic<ESL_Debug_Device_Factory> ESL_Debug_Manager::device_factory_{nullptr};

void ESL_Debug_Manager::start()
{
    ESL_String ini_file_name = ESL_Utils::module_file_name();
    // The suffix goes after the whole module name, whatever extension that already has.
    ini_file_name += ".ini";
    start(ini_file_name);
}

void ESL_Debug_Manager::start(const char* ini_file_name)
{
    ESL_ASSERT(!instance_);
    if (instance_)
        return; // building over the running manager would corrupt it
    debug_manager_storage.construct(ini_file_name);
}

void ESL_Debug_Manager::stop()
{
    ESL_ASSERT(instance_);
    if (!instance_)
        return;
    // The destructor clears instance_, which allows a later start() to build a new manager in the
    // same storage.
    debug_manager_storage.destroy();
}

// Shuts the device down but leaves the manager running and still owning it. Without a running
// manager this does nothing.
void ESL_Debug_Manager::shutdown_device()
{
    ESL_Debug_Manager* manager = running();
    if (manager && manager->debug_device_)
        manager->debug_device_->shutdown();
}

// For callers that need a manager to exist: asserts when there is none. Where its absence is
// normal, as in a group's destructor or when printing, running() is used instead.
ESL_Debug_Manager* ESL_Debug_Manager::instance()
{
    ESL_ASSERT(instance_);
    return instance_.load(std::memory_order_acquire);
}

ESL_Debug_Manager* ESL_Debug_Manager::running()
{
    return instance_.load(std::memory_order_acquire);
}

void ESL_Debug_Manager::set_device_factory(ESL_Debug_Device_Factory factory)
{
    // Only make_device reads the factory, and it runs while a manager is being built, so a factory
    // set after start() first counts at the next start.
    device_factory_.store(factory);
}

ESL_Debug_Manager::ESL_Debug_Manager(const char* ini_file_name)
    : start_tick_(GetTickCount()), ini_settings_(true, 16), groups_(false, 16)
{
    // From here on running() returns this object although no device exists yet, which is why users
    // of debug_device_ check it for null.
    instance_.store(this, std::memory_order_release);

    FILE* file = fopen(ini_file_name, "r");
    if (!file)
    {
        ESL_Debug_Printf("ESL_Debug_Manager, '%s' is not found\n", ini_file_name);
    }
    else
    {
        read_ini(file, ini_file_name);
        fclose(file);
    }

    // Reached without a device when the file is missing or has no sections, or when its
    // [Debug_Manager] section is absent or empty. Output then goes to the debugger.
    if (!debug_device_)
    {
        make_device("os_debug");
        ESL_ASSERT(debug_device_);
    }
}

// Fills ini_settings_ in file order and makes the device when a [Debug_Manager] section has
// entries. It takes no lock, as it runs only from the constructor.
void ESL_Debug_Manager::read_ini(FILE* file, const char* file_name)
{
    char names_buffer[1024];
    ESL_UINT32 used = ESL_Ini::read_section_names(file, names_buffer, sizeof(names_buffer));
    if (used == 0)
    {
        ESL_Debug_Printf("ESL_Debug_Manager, '%s' is empty\n", file_name);
        return;
    }
    ESL_String_List names;
    names.from_packed(names_buffer, used + 1);

    char entries_buffer[512];
    for (ESL_UINT32 i = 0; i < names.size(); ++i)
    {
        const ESL_String& name = names.at(i);
        // The previous read has moved the file position, so each section is looked up again from
        // the top.
        rewind(file);
        used = ESL_Ini::read_section(file, name, entries_buffer, sizeof(entries_buffer));
        ESL_String_List entries;
        entries.from_packed(entries_buffer, used + 1);

        // Only a section met before a device exists configures the manager. Once there is one, a
        // further section of this name is stored like that of a group.
        if (name == "Debug_Manager" && !debug_device_)
        {
            if (entries.size() == 0)
                continue;
            global_time_.store(is_on(entries, "global_time"));
            // The name is taken as written: "stdout " is a file called so.
            make_device(entries.get("log_device"));
            ESL_ASSERT(debug_device_);
            if (debug_device_)
                debug_device_->set_enabled(is_on(entries, "enabled"));
            continue;
        }

        if (entries.size() == 0)
            continue;
        // A section that is present decides every setting: a key left out
        // is off (max_level 0).
        Ini_Group_Settings* entry = new Ini_Group_Settings{name, {true, 1, ESL_DEBUG_PRINT_DEFAULT}, true};
        entry->settings.enabled = is_on(entries, "enabled");
        ESL_String max_level = entries.get("max_level");
        max_level.trim();
        // atoi gives 0 for text that is no number, so "max_level=x" still lets level 0 through;
        // negative values are kept.
        entry->settings.max_level = atoi(max_level);
        entry->settings.print_flags = 0;
        for (const Print_Flag_Key& key : print_flag_keys)
        {
            if (is_on(entries, key.key))
                entry->settings.print_flags |= key.flag;
        }
        // Until push_back succeeds nothing else holds the entry, so a throw has to free it here.
        try
        {
            ini_settings_.push_back(entry);
        }
        catch (...)
        {
            delete entry;
            throw;
        }
    }
    // The count covers the stored group sections only: an empty [Debug_Manager], a filled [a] and
    // an empty [b] report 1.
    ESL_Debug_Printf("ESL_Debug_Manager, '%s', %d section(s) read\n", file_name, (int)ini_settings_.size());
}

// The factory is asked first. If there is none or it returns null, the three built-in names are
// tried, and any other name is opened as a log file.
void ESL_Debug_Manager::make_device(const char* name)
{
    ESL_Debug_Device* device = nullptr;
    if (ESL_Debug_Device_Factory factory = device_factory_.load())
        device = factory(name);
    if (!device)
    {
        if (strcmp(name, "os_debug") == 0)
            device = new ESL_OS_Debug_Device;
        else if (strcmp(name, "stdout") == 0)
            device = new ESL_File_Debug_Device(stdout);
        else if (strcmp(name, "stderr") == 0)
            device = new ESL_File_Debug_Device(stderr);
        else
            device = new ESL_File_Debug_Device(name);
    }
    // Nothing is freed here: both callers make a device only while debug_device_ is null. The name
    // is kept as it was given, so that write_ini can write it back even for a device of the
    // factory.
    debug_device_ = device;
    log_device_name_ = name;
}

ESL_Debug_Manager::~ESL_Debug_Manager()
{
    // Removing a group can leave a null slot, so the list is compacted before its size is taken as
    // the number of groups left.
    groups_.compact();
    if (groups_.size() > 0)
        ESL_Debug_Printf("ESL_Debug_Manager, groups_ is not empty, %u\n", groups_.size());
    // Cleared before the device is deleted, so that running() gives null from here on. A thread
    // that fetched the pointer earlier is not held back, so printing must have ended before
    // stop().
    instance_.store(nullptr, std::memory_order_release);
    delete debug_device_;
    debug_device_ = nullptr;
    ESL_Debug_Printf("ESL_Debug_Manager has been shut down\n");
}

// Called from the group's constructor, after its own settings are in place, so that waiting ini
// settings overwrite them and not the other way round.
void ESL_Debug_Manager::register_group(ESL_Debug_Group* group)
{
    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    for (ESL_UINT32 i = 0; i < ini_settings_.size(); ++i)
    {
        Ini_Group_Settings* entry = ini_settings_[i];
        if (entry && entry->name == group->name())
        {
            // The first group of a name takes the ini settings; a later one
            // keeps those of its code.
            group->set_settings(entry->settings);
            ini_settings_.remove(entry);
            ini_settings_.compact();
            // The list has just been changed under the loop index, and one entry is all a group
            // takes.
            break;
        }
    }
    groups_.push_back(group);
}

// A group that registered with an earlier manager is not in this list; the search then ends
// without changing anything.
void ESL_Debug_Manager::unregister_group(ESL_Debug_Group* group)
{
    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    for (ESL_UINT32 i = 0; i < groups_.size(); ++i)
    {
        if (groups_[i] == group)
        {
            groups_.remove(group);
            return;
        }
    }
}

// Registered groups are asked before waiting entries. If several groups share the name, the one
// registered first answers. When nothing matches, settings is left as the caller passed it.
bool ESL_Debug_Manager::get_settings(const char* name, ESL_Debug_Settings& settings)
{
    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    for (ESL_UINT32 i = 0; i < groups_.size(); ++i)
    {
        ESL_Debug_Group* group = groups_[i];
        if (group && strcmp(group->name(), name) == 0)
        {
            settings = group->settings();
            return true;
        }
    }
    for (ESL_UINT32 i = 0; i < ini_settings_.size(); ++i)
    {
        Ini_Group_Settings* entry = ini_settings_[i];
        if (entry && strcmp(entry->name, name) == 0)
        {
            settings = entry->settings;
            return true;
        }
    }
    return false;
}

// Changes the first registered group of that name at once, or else the waiting entry. Other groups
// of the same name keep their settings. The result is false only if the name is unknown and create
// is false.
bool ESL_Debug_Manager::set_settings(const char* name, const ESL_Debug_Settings& settings, bool create)
{
    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    for (ESL_UINT32 i = 0; i < groups_.size(); ++i)
    {
        ESL_Debug_Group* group = groups_[i];
        if (group && strcmp(group->name(), name) == 0)
        {
            group->set_settings(settings);
            return true;
        }
    }
    for (ESL_UINT32 i = 0; i < ini_settings_.size(); ++i)
    {
        Ini_Group_Settings* entry = ini_settings_[i];
        if (entry && strcmp(entry->name, name) == 0)
        {
            entry->settings = settings;
            return true;
        }
    }
    if (!create)
        return false;
    // Kept for a group that does not exist yet; the next one built with this name takes these
    // settings instead of its own.
    Ini_Group_Settings* entry = new Ini_Group_Settings{name, settings, true};
    try
    {
        ini_settings_.push_back(entry);
    }
    catch (...)
    {
        delete entry;
        throw;
    }
    return true;
}

// Replaces the list's contents with the waiting names, then the registered ones, the same order
// write_ini uses. A name occurs twice if it belongs to two groups.
void ESL_Debug_Manager::list_groups(ESL_String_List& list)
{
    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    list.clear();
    for (ESL_UINT32 i = 0; i < ini_settings_.size(); ++i)
    {
        if (ini_settings_[i])
            list.push_back(ini_settings_[i]->name);
    }
    for (ESL_UINT32 i = 0; i < groups_.size(); ++i)
    {
        if (groups_[i])
            list.push_back(groups_[i]->name());
    }
}

namespace
{

// Writes every key, including those that are off, in the form read_ini accepts: 1 or 0 for a
// switch and a plain number for max_level.
void write_group(FILE* stream, const char* name, const ESL_Debug_Settings& settings)
{
    const ESL_UINT32 flags = settings.print_flags;
    ESL_fprintf(stream,
                "[%s]\nenabled = %d\nmax_level = %d\nprint_tid = %d\nprint_tname = %d\n"
                "print_gname = %d\nprint_ms_time = %d\nprint_time = %d\nprint_level = %d\n\n",
                name, on_off(settings.enabled), (int)settings.max_level,
                on_off(flags & ESL_DEBUG_PRINT_TID), on_off(flags & ESL_DEBUG_PRINT_TNAME),
                on_off(flags & ESL_DEBUG_PRINT_GNAME), on_off(flags & ESL_DEBUG_PRINT_MS_TIME),
                on_off(flags & ESL_DEBUG_PRINT_TIME), on_off(flags & ESL_DEBUG_PRINT_LEVEL));
}

} // namespace

// Writes the current state so that a later start() can read it back. Waiting entries come before
// groups; after reading, all of them are waiting entries in that order, so writing again gives the
// same text.
void ESL_Debug_Manager::write_ini(FILE* stream)
{
    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    ESL_fprintf(stream, "[Debug_Manager]\nenabled = %d\nlog_device = %s\nglobal_time = %d\n\n",
                on_off(debug_device_ && debug_device_->is_enabled()), log_device_name_.c_str(),
                on_off(global_time_.load()));
    for (ESL_UINT32 i = 0; i < ini_settings_.size(); ++i)
    {
        if (ini_settings_[i])
            write_group(stream, ini_settings_[i]->name, ini_settings_[i]->settings);
    }
    for (ESL_UINT32 i = 0; i < groups_.size(); ++i)
    {
        if (groups_[i])
            write_group(stream, groups_[i]->name(), groups_[i]->settings());
    }
}

bool ESL_Debug_Manager::is_output_enabled()
{
    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    return debug_device_ && debug_device_->is_enabled();
}

// The print path checks the switch once before it locks the device, so a line already past that
// check is still handed over after switching off.
void ESL_Debug_Manager::set_output_enabled(bool enabled)
{
    ESL_Guard<ESL_Thread_Mutex> guard(mutex_);
    if (debug_device_)
        debug_device_->set_enabled(enabled);
}

// ---- printing ---------------------------------------------------------------

namespace
{

// Packs its arguments into the va_list that the device's vprint takes.
void device_print(ESL_Debug_Device* device, const char* format, ...) ESL_PRINTF_FORMAT(2, 3);
void device_print(ESL_Debug_Device* device, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    device->vprint(format, args);
    va_end(args);
}

// Appends to [*cursor, end); a cut text leaves *cursor at end.
void append(char** cursor, char* end, const char* format, ...) ESL_PRINTF_FORMAT(3, 4);
void append(char** cursor, char* end, const char* format, ...)
{
    // The result of ESL_vsnprintf is added unchecked, so it must not exceed the room passed in.
    // Standard vsnprintf, which returns the full length even when it cuts, would move the cursor
    // beyond end.
    va_list args;
    va_start(args, format);
    *cursor += ESL_vsnprintf(*cursor, (size_t)(end - *cursor), format, args);
    va_end(args);
}

// Indexed by tm_mon, which counts from 0. A fixed table keeps the names the same in every locale.
const char* const month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char hex_digits[] = "0123456789ABCDEF";

} // namespace

// The work behind ESL_Debug_Print and ESL_Debug_Dump, with access to the
// manager's device and clock.
struct ESL_Debug_Output
{
    // The device when it takes lines, else null.
    static ESL_Debug_Device* device(ESL_Debug_Manager*& manager)
    {
        manager = ESL_Debug_Manager::running();
        if (!manager || !manager->debug_device_ || !manager->debug_device_->is_enabled())
            return nullptr;
        return manager->debug_device_;
    }

    // Called under the device's lock; the lock also serialises the C
    // runtime's localtime, whose result lives in static storage.
    static void write_prefix(ESL_Debug_Manager* manager, ESL_Debug_Device* device,
                             const ESL_Debug_Group& group, int level)
    {
        // Room for 98 characters and the terminator. A longer prefix loses its tail, while the
        // message itself is printed separately and stays whole.
        char prefix[99];
        char* cursor = prefix;
        char* const end = prefix + sizeof(prefix);
        // A group without print flags appends nothing, so the buffer must already be an empty
        // string.
        prefix[0] = '\0';
        const ESL_UINT32 flags = group.print_flags();
        const char* thread_name = ""; // thread names are not looked up

        // With both flags set, name and id share one pair of braces, hence a switch over the
        // combination instead of two tests.
        switch (flags & (ESL_DEBUG_PRINT_TID | ESL_DEBUG_PRINT_TNAME))
        {
        case ESL_DEBUG_PRINT_TID:
            append(&cursor, end, "{0x%03x} ", ESL_OS::current_thread_id());
            break;
        case ESL_DEBUG_PRINT_TNAME:
            append(&cursor, end, "{%s} ", thread_name);
            break;
        case ESL_DEBUG_PRINT_TID | ESL_DEBUG_PRINT_TNAME:
            append(&cursor, end, "{%s, 0x%03x} ", thread_name, ESL_OS::current_thread_id());
            break;
        }

        if (flags & ESL_DEBUG_PRINT_MS_TIME)
        {
            ESL_UINT32 t = GetTickCount();
            // Counts from the manager's start unless global_time is on. The unsigned subtraction
            // stays right when the tick counter wraps once. A start at 1000 and a tick of 13345
            // give 12345, printed as "[12.345] ".
            if (!manager->global_time_)
                t -= manager->start_tick_;
            append(&cursor, end, "[%u.%03u] ", t / 1000, t % 1000);
        }
        else if (flags & ESL_DEBUG_PRINT_TIME)
        {
            // time() counts whole seconds, so the milliseconds are printed as 000.
            time_t now = time(nullptr);
            struct tm* ptm = localtime(&now);
            if (ptm)
            {
                ESL_ASSERT_MEM(ptm->tm_mon >= 0 && ptm->tm_mon < 12);
                append(&cursor, end, "[%s %02d %02d:%02d:%02d.%03d] ", month_names[ptm->tm_mon],
                       ptm->tm_mday, ptm->tm_hour, ptm->tm_min, ptm->tm_sec, 0);
            }
        }

        if (flags & ESL_DEBUG_PRINT_LEVEL)
            append(&cursor, end, "%d ", level);
        if (flags & ESL_DEBUG_PRINT_GNAME)
            append(&cursor, end, "[%s] ", group.name());

        // The prefix may contain a group name with a percent sign, so it is passed as an argument
        // and not as the format.
        device_print(device, "%s", prefix);
    }

    // Prefix and message are separate calls to the device. Holding its lock over both keeps
    // another thread's line from landing between them.
    static void vline(const ESL_Debug_Group& group, int level, const char* format, va_list args)
    {
        ESL_Debug_Manager* manager;
        ESL_Debug_Device* out = device(manager);
        if (!out)
            return;
        out->lock(level);
        write_prefix(manager, out, group, level);
        out->vprint(format, args);
        out->unlock();
    }

    // Prints the heading and then rows of up to 16 bytes, all under one lock so that the dump
    // stays together. The heading's format has to bring its own newline. With size 0 only the
    // heading appears and data is not read.
    static void vdump(const ESL_Debug_Group& group, int level, const void* data, ESL_UINT32 size,
                      const char* format, va_list args)
    {
        ESL_Debug_Manager* manager;
        ESL_Debug_Device* out = device(manager);
        if (!out)
            return;
        const unsigned char* bytes = static_cast<const unsigned char*>(data);
        out->lock(level);
        write_prefix(manager, out, group, level);
        out->vprint(format, args);
        for (ESL_UINT32 offset = 0; offset < size; offset += 16)
        {
            const ESL_UINT32 count = size - offset < 16 ? size - offset : 16;
            // "   " + offset (up to 8 digits) + ": " + 16 * 3 + 2 + 16 + "\n"
            char line[96];
            // The widest row has 3 + 8 + 2 + 48 + 2 + 16 + 1 = 80 characters plus the terminator,
            // so the unchecked writes through cursor fit in line.
            char* cursor = line;
            append(&cursor, line + sizeof(line), "   %04X: ", offset);
            for (ESL_UINT32 i = 0; i < count; ++i)
            {
                const unsigned char b = bytes[offset + i];
                *cursor++ = hex_digits[b >> 4];
                *cursor++ = hex_digits[b & 15];
                *cursor++ = i == 7 ? '-' : ' ';
            }
            // Pads a short row so that its text column lines up with that of a full one. Three
            // bytes leave 13 * 3 + 2 = 41 blanks; a full row gets just the 2.
            const ESL_UINT32 blanks = (16 - count) * 3 + 2;
            memset(cursor, ' ', blanks);
            cursor += blanks;
            for (ESL_UINT32 i = 0; i < count; ++i)
            {
                // Only printable ASCII is shown as it is; 0x7F and everything above become dots.
                const unsigned char b = bytes[offset + i];
                *cursor++ = b >= 0x20 && b <= 0x7E ? (char)b : '.';
            }
            *cursor++ = '\n';
            *cursor = '\0';
            device_print(out, "%s", line);
        }
        out->unlock();
    }
};

// The group's level check comes first, so a rejected line is neither formatted nor takes the
// device's lock.
void ESL_Debug_Print(const ESL_Debug_Group& group, int level, const char* format, ...)
{
    if (!group.accepts(level))
        return;
    va_list args;
    va_start(args, format);
    ESL_Debug_Output::vline(group, level, format, args);
    va_end(args);
}

// For callers that already hold a va_list. They keep the duty to call va_end and must not read
// further arguments from args afterwards.
void ESL_Debug_VPrint(const ESL_Debug_Group& group, int level, const char* format, va_list args)
{
    if (group.accepts(level))
        ESL_Debug_Output::vline(group, level, format, args);
}

// Skips the group's own check only: a disabled device still drops the line, and the group's flags
// still shape the prefix.
void ESL_Debug_Print_Always(const ESL_Debug_Group& group, int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ESL_Debug_Output::vline(group, level, format, args);
    va_end(args);
}

// The level decides over the whole dump: a rejected call prints neither heading nor rows.
void ESL_Debug_Dump(const ESL_Debug_Group& group, int level, const void* data, ESL_UINT32 size,
                    const char* format, ...)
{
    if (!group.accepts(level))
        return;
    va_list args;
    va_start(args, format);
    ESL_Debug_Output::vdump(group, level, data, size, format, args);
    va_end(args);
}

void ESL_Debug_VDump(const ESL_Debug_Group& group, int level, const void* data, ESL_UINT32 size,
                     const char* format, va_list args)
{
    if (group.accepts(level))
        ESL_Debug_Output::vdump(group, level, data, size, format, args);
}

// Dumps even if the group is off or the level is above its maximum; the device must still be
// enabled.
void ESL_Debug_Dump_Always(const ESL_Debug_Group& group, int level, const void* data,
                           ESL_UINT32 size, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    ESL_Debug_Output::vdump(group, level, data, size, format, args);
    va_end(args);
}
