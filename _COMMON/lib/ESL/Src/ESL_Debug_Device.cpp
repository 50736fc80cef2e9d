/*
 * Provides two debug output devices, one writing to a stdio stream and one to the debugger output.
 * Printing takes no lock itself: callers bracket their vprint calls with lock and unlock, which
 * keeps the output of one group together. The enabled flag is atomic, so it can be read and
 * changed without that lock.
 */
#include "ESL_Debug_Device.h"

#include "ESL_Assert.h"
#include "ESL_Vformatter.h"

#include "qvplatform/win_debug.h"

ESL_File_Debug_Device::ESL_File_Debug_Device(const char* file_name)
    : file_(fopen(file_name, "w")), owns_file_(true), enabled_(true)
{
    ESL_Debug_Printf("ESL_File_Debug_Device created for '%s'\n", file_name);
}

ESL_File_Debug_Device::ESL_File_Debug_Device(FILE* standard_stream)
    : file_(standard_stream), owns_file_(false), enabled_(true)
{
    ESL_Debug_Printf("ESL_File_Debug_Device created for standard device\n");
}

ESL_File_Debug_Device::~ESL_File_Debug_Device()
{
    if (owns_file_ && file_)
        fclose(file_);
}

void ESL_File_Debug_Device::lock(int)
{
    mutex_.acquire();
}

void ESL_File_Debug_Device::unlock()
{
    // Flushing before the mutex is released hands the group's text on before another thread can
    // add to it.
    if (file_)
        fflush(file_);
    mutex_.release();
}

void ESL_File_Debug_Device::vprint(const char* format, va_list args)
{
    if (file_)
        ESL_vfprintf(file_, format, args);
}

void ESL_File_Debug_Device::set_enabled(bool enabled)
{
    enabled_.store(enabled, std::memory_order_relaxed);
}

bool ESL_File_Debug_Device::is_enabled()
{
    return file_ && enabled_.load(std::memory_order_relaxed);
}

void ESL_File_Debug_Device::shutdown()
{
}

ESL_OS_Debug_Device::ESL_OS_Debug_Device() : enabled_(true)
{
    ESL_Debug_Printf("ESL_OS_Debug_Device created\n");
}

void ESL_OS_Debug_Device::lock(int)
{
    mutex_.acquire();
}

void ESL_OS_Debug_Device::unlock()
{
    mutex_.release();
}

void ESL_OS_Debug_Device::vprint(const char* format, va_list args)
{
    // Longer texts are cut to 1023 characters per call.
    char text[1024];
    ESL_vsnprintf(text, sizeof(text), format, args);
    OutputDebugStringA(text);
}

void ESL_OS_Debug_Device::set_enabled(bool enabled)
{
    enabled_.store(enabled, std::memory_order_relaxed);
}

bool ESL_OS_Debug_Device::is_enabled()
{
    return enabled_.load(std::memory_order_relaxed);
}

void ESL_OS_Debug_Device::shutdown()
{
}
