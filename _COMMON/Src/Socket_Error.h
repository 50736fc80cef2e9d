#pragma once

// The exception of the socket layer: the operation's message plus the
// Winsock error number. what() reads "<message>, error <code> (<name>)".

#include "ESL_Config.h"
#include "ESL_Exception.h"

class Socket_Error : public ESL_Exception
{
public:
    // The code is the calling thread's WSAGetLastError().
    explicit Socket_Error(const char* format, ...) ESL_PRINTF_FORMAT(2, 3);
    Socket_Error(ESL_UINT32 code, const char* format, ...) ESL_PRINTF_FORMAT(3, 4);

    ESL_UINT32 code() const { return code_; }

private:
    void build(const char* format, va_list args);

    ESL_UINT32 code_;
};

// The Winsock symbolic name of an error number ("WSAETIMEDOUT" for 10060),
// "UNKNOWN" for a number Winsock does not name.
const char* WSA_Error_Name(ESL_UINT32 code);
