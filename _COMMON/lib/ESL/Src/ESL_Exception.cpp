/*
 * Builds exception messages from printf-style arguments; the Win32 variant also keeps the thread's
 * last error and appends its number and, where the system has one, its description.
 */
#include "ESL_Exception.h"

#include "qvplatform/win_kernel.h"

ESL_Exception::ESL_Exception(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    message_.vformat(format, args);
    va_end(args);
}

// The code is read before the body runs, because formatting and allocation there could overwrite
// the last error.
ESL_Win32_Error::ESL_Win32_Error(const char* format, ...) : code_(GetLastError())
{
    va_list args;
    va_start(args, format);
    ESL_String prefix;
    prefix.vformat(format, args);
    va_end(args);

    char* system_text = nullptr;
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code_,
                       MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&system_text), 0, nullptr);
    ESL_String message;
    if (length != 0 && system_text != nullptr)
    {
        try
        {
            message.format("%s, %d - %s", prefix.c_str(), static_cast<int>(code_), system_text);
        }
        catch (...)
        {
            LocalFree(system_text);
            throw;
        }
        LocalFree(system_text);
        // System messages end in a line break, which the trim removes.
        message.trim();
    }
    else
        message.format("%s, %d", prefix.c_str(), static_cast<int>(code_));
    set_message(message);
}
