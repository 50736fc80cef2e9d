#pragma once

// The exception family of the library: every exception class of the
// libraries derives from ESL_Exception. Thrown by value, caught by
// reference; copying shares the message string, so copies are cheap. No
// virtual operations: what() is the message of the object as thrown.
//
// The printf-like constructors take a format: never pass outside text as
// the format (use "%s"). Derived classes build their message with the
// protected default constructor and format_message / vformat_message.

#include <stdarg.h>

#include "ESL_Config.h"
#include "ESL_String.h"

class ESL_Exception
{
public:
    ESL_Exception() = default;                                          // empty message
    explicit ESL_Exception(const char* format, ...) ESL_PRINTF_FORMAT(2, 3);

    const char* what() const { return message_.c_str(); }
    const ESL_String& message() const { return message_; }

protected:
    void vformat_message(const char* format, va_list args) { message_.vformat(format, args); }
    void set_message(const ESL_String& message) { message_ = message; }

private:
    ESL_String message_;
};

// A failed system call: the code is GetLastError taken before anything
// else, and the message reads "<prefix>, <code> - <system text>" (trimmed),
// or "<prefix>, <code>" when the system has no text for the code.
class ESL_Win32_Error : public ESL_Exception
{
public:
    explicit ESL_Win32_Error(const char* format, ...) ESL_PRINTF_FORMAT(2, 3);

    ESL_UINT32 code() const { return code_; }

private:
    ESL_UINT32 code_;
};

// Heap exhausted; the message is empty.
class ESL_Out_Of_Memory : public ESL_Exception
{
public:
    ESL_Out_Of_Memory() = default;
};
