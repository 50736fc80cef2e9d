#pragma once

// Errors of the client library's file and WAV exports reach the program as
// DllException: the library calls DllExceptionCallback with its message
// text, in the thread that called the export, and the exception unwinds
// through the export back to that caller, who catches it.

#include <stdexcept>
#include <string>

class DllException final : public std::runtime_error
{
public:
    explicit DllException(const std::string& message) : std::runtime_error(message) {}
};

// Registered with UDLL_SetExceptionCallback at start-up; raises DllException
// with the text (an empty one for null). Never returns.
[[noreturn]] void DllExceptionCallback(const char* message);
