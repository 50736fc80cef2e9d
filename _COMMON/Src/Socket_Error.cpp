/*
 * Builds the text and number of a socket exception and maps Winsock numbers to their symbolic
 * names. Both constructors fix the code first and then hand their arguments to build(), which
 * joins the caller's message, the number and its name into the one text kept by the base class.
 */
#include "Socket_Error.h"

#include "ESL_String.h"
#include "qvplatform/win_socket.h"

// The last error is read in the initializer list, before build() formats anything, because later
// calls may replace it.
Socket_Error::Socket_Error(const char* format, ...) : code_(static_cast<ESL_UINT32>(WSAGetLastError()))
{
    va_list args;
    va_start(args, format);
    build(format, args);
    va_end(args);
}

// For callers that saved the number earlier, since logging or closing a socket in between may
// change the thread's last error.
Socket_Error::Socket_Error(ESL_UINT32 code, const char* format, ...) : code_(code)
{
    va_list args;
    va_start(args, format);
    build(format, args);
    va_end(args);
}

void Socket_Error::build(const char* format, va_list args)
{
    // Formatting takes two steps: the caller's format first, then its result as a plain %s
    // argument, so a percent sign in it is not expanded again. "TCP, open failed" with 10061
    // becomes "TCP, open failed, error 10061 (WSAECONNREFUSED)".
    ESL_String operation;
    operation.vformat(format, args);
    ESL_String text;
    text.format("%s, error %u (%s)", operation.c_str(), code_, WSA_Error_Name(code_));
    set_message(text);
}

const char* WSA_Error_Name(ESL_UINT32 code)
{
    // Names are string literals, so callers may keep the pointer. Cancels have two numbers with
    // different names: 10103 and 10111.
    switch (code)
    {
    case 10004: return "WSAEINTR";
    case 10009: return "WSAEBADF";
    case 10013: return "WSAEACCES";
    case 10014: return "WSAEFAULT";
    case 10022: return "WSAEINVAL";
    case 10024: return "WSAEMFILE";
    case 10035: return "WSAEWOULDBLOCK";
    case 10036: return "WSAEINPROGRESS";
    case 10037: return "WSAEALREADY";
    case 10038: return "WSAENOTSOCK";
    case 10039: return "WSAEDESTADDRREQ";
    case 10040: return "WSAEMSGSIZE";
    case 10041: return "WSAEPROTOTYPE";
    case 10042: return "WSAENOPROTOOPT";
    case 10043: return "WSAEPROTONOSUPPORT";
    case 10044: return "WSAESOCKTNOSUPPORT";
    case 10045: return "WSAEOPNOTSUPP";
    case 10046: return "WSAEPFNOSUPPORT";
    case 10047: return "WSAEAFNOSUPPORT";
    case 10048: return "WSAEADDRINUSE";
    case 10049: return "WSAEADDRNOTAVAIL";
    case 10050: return "WSAENETDOWN";
    case 10051: return "WSAENETUNREACH";
    case 10052: return "WSAENETRESET";
    case 10053: return "WSAECONNABORTED";
    case 10054: return "WSAECONNRESET";
    case 10055: return "WSAENOBUFS";
    case 10056: return "WSAEISCONN";
    case 10057: return "WSAENOTCONN";
    case 10058: return "WSAESHUTDOWN";
    case 10059: return "WSAETOOMANYREFS";
    case 10060: return "WSAETIMEDOUT";
    case 10061: return "WSAECONNREFUSED";
    case 10062: return "WSAELOOP";
    case 10063: return "WSAENAMETOOLONG";
    case 10064: return "WSAEHOSTDOWN";
    case 10065: return "WSAEHOSTUNREACH";
    case 10066: return "WSAENOTEMPTY";
    case 10067: return "WSAEPROCLIM";
    case 10068: return "WSAEUSERS";
    case 10069: return "WSAEDQUOT";
    case 10070: return "WSAESTALE";
    case 10071: return "WSAEREMOTE";
    case 10091: return "WSASYSNOTREADY";
    case 10092: return "WSAVERNOTSUPPORTED";
    case 10093: return "WSANOTINITIALISED";
    case 10101: return "WSAEDISCON";
    case 10102: return "WSAENOMORE";
    case 10103: return "WSAECANCELLED";
    case 10104: return "WSAEINVALIDPROCTABLE";
    case 10105: return "WSAEINVALIDPROVIDER";
    case 10106: return "WSAEPROVIDERFAILEDINIT";
    case 10107: return "WSASYSCALLFAILURE";
    case 10108: return "WSASERVICE_NOT_FOUND";
    case 10109: return "WSATYPE_NOT_FOUND";
    case 10110: return "WSA_E_NO_MORE";
    case 10111: return "WSA_E_CANCELLED";
    case 10112: return "WSAEREFUSED";
    }
    return "UNKNOWN";
}
