#pragma once

// ESL_Debug_Manager: one per process. Keeps the registered debug groups,
// reads per-group settings from an ini file named after the executable
// (its full path with ".ini" appended) and owns the one device that every
// accepted line goes to.
//
// Ini file: a [Debug_Manager] section (enabled, log_device = os_debug,
// stdout, stderr or a file path, global_time) and one section per group
// (enabled, max_level, print_tid, print_tname, print_gname, print_ms_time,
// print_time, print_level); only the value "1" switches a setting on. A
// group section that is present decides every setting of that group;
// without the file, or without a [Debug_Manager] section, lines go to the
// debugger output and groups keep the settings of their code.
//
// Life: the object manager calls start (after the thread manager),
// shutdown_device (first step of its stop) and stop (before the thread
// manager stops). Groups are made after start and destroyed before stop.
// Threads: any thread may print (printing takes only the device's lock);
// registration and the settings calls take the manager's mutex.

#include <stdio.h>

#include <atomic>

#include "ESL_Config.h"
#include "ESL_Debug_Group.h"
#include "ESL_Pointer_Vector.h"
#include "ESL_String.h"
#include "ESL_Thread_Mutex.h"

class ESL_Debug_Device;
class ESL_String_List;
template <class T> class ESL_Uninitialized;

// Makes a device for a log_device name, or returns null to leave the name
// to the built-in devices.
typedef ESL_Debug_Device* (*ESL_Debug_Device_Factory)(const char* name);

class ESL_Debug_Manager final
{
public:
    // Reads the ini file beside the executable.
    static void start();
    // Reads the given ini file instead: for tests, which cannot place files
    // beside the test executable.
    static void start(const char* ini_file_name);
    static void stop();
    // Tells the device that the system is stopping.
    static void shutdown_device();

    static ESL_Debug_Manager* instance();   // only while started

    // Consulted before the built-in devices when the device is made; set it
    // before start.
    static void set_device_factory(ESL_Debug_Device_Factory factory);

    void register_group(ESL_Debug_Group* group);
    void unregister_group(ESL_Debug_Group* group);

    // The settings of the registered group of that name, else of the ini
    // section of that name not yet taken by a group.
    bool get_settings(const char* name, ESL_Debug_Settings& settings);
    // Changes the first of those (a registered group at once); without one
    // and with create, keeps the settings for a group that registers later.
    bool set_settings(const char* name, const ESL_Debug_Settings& settings, bool create);
    // The names of the untaken ini sections, then of the registered groups.
    void list_groups(ESL_String_List& list);
    // The current configuration as an ini file that start reads back to the
    // same settings.
    void write_ini(FILE* stream);

    // The overall output switch: off, no line reaches the device.
    bool is_output_enabled();
    void set_output_enabled(bool enabled);
    // Time mode of the millisecond stamps: global (one time base for all
    // programs: the system's tick count) or local (since this manager
    // started).
    bool is_global_time() const { return global_time_.load(std::memory_order_relaxed); }
    void set_global_time(bool global) { global_time_.store(global, std::memory_order_relaxed); }

    ESL_Debug_Manager(const ESL_Debug_Manager&) = delete;
    ESL_Debug_Manager& operator=(const ESL_Debug_Manager&) = delete;

private:
    struct Ini_Group_Settings;

    explicit ESL_Debug_Manager(const char* ini_file_name);
    ~ESL_Debug_Manager();

    // The manager or null, without the assertion of instance().
    static ESL_Debug_Manager* running();

    void read_ini(FILE* file, const char* file_name);
    void make_device(const char* name);

    ESL_Thread_Mutex mutex_;   // guards the two lists
    ESL_Debug_Device* debug_device_ = nullptr;   // owned
    ESL_String log_device_name_;
    std::atomic<bool> global_time_{false};
    ESL_UINT32 start_tick_;
    ESL_Pointer_Vector<Ini_Group_Settings> ini_settings_;   // owned; not yet taken by a group
    ESL_Pointer_Vector<ESL_Debug_Group> groups_;             // registered; null once unregistered

    static std::atomic<ESL_Debug_Manager*> instance_;
    static std::atomic<ESL_Debug_Device_Factory> device_factory_;

    friend class ESL_Uninitialized<ESL_Debug_Manager>;
    friend class ESL_Debug_Group;
    friend struct ESL_Debug_Output;
};
