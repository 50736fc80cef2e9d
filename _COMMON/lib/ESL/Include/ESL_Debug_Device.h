#pragma once

// Where accepted debug lines go: one device per process, owned by the debug
// manager and made from the ini file's log_device name.
//
// A line (or a dump) is written between lock and unlock, which take the
// device's mutex, so lines of different threads never interleave. Any
// thread may print; the manager switches the device on or off (its start, the
// console's "dg"); the switch is atomic.

#include <stdarg.h>
#include <stdio.h>

#include <atomic>

#include "ESL_Thread_Mutex.h"

class ESL_Debug_Device
{
public:
    virtual ~ESL_Debug_Device() = default;

    // Takes the device's mutex (the level is for devices that sort by it).
    virtual void lock(int level) = 0;
    // Ends the line group and releases the mutex.
    virtual void unlock() = 0;
    virtual void vprint(const char* format, va_list args) = 0;
    virtual void set_enabled(bool enabled) = 0;
    virtual bool is_enabled() = 0;
    // The object manager has begun to stop.
    virtual void shutdown() = 0;

protected:
    ESL_Thread_Mutex mutex_;
};

// A C runtime stream: a log file of its own, or standard output or error.
// Flushed at every unlock, so a crash loses no finished line.
class ESL_File_Debug_Device final : public ESL_Debug_Device
{
public:
    // Creates or empties the file; a file that cannot be opened leaves the
    // device disabled for good (nothing is printed, the program runs on).
    explicit ESL_File_Debug_Device(const char* file_name);
    // stdout or stderr; the stream is not closed.
    explicit ESL_File_Debug_Device(FILE* standard_stream);
    ~ESL_File_Debug_Device() override;

    void lock(int level) override;
    void unlock() override;
    void vprint(const char* format, va_list args) override;
    void set_enabled(bool enabled) override;
    bool is_enabled() override;
    void shutdown() override;

private:
    FILE* file_;
    bool owns_file_;
    std::atomic<bool> enabled_;
};

// The debugger output (OutputDebugStringA). Each vprint is one text of at
// most 1023 characters, so a line arrives as two texts: prefix and message.
class ESL_OS_Debug_Device final : public ESL_Debug_Device
{
public:
    ESL_OS_Debug_Device();

    void lock(int level) override;
    void unlock() override;
    void vprint(const char* format, va_list args) override;
    void set_enabled(bool enabled) override;
    bool is_enabled() override;
    void shutdown() override;

private:
    std::atomic<bool> enabled_;
};
