/*
 * Turns the library's error text into a C++ exception.
 */
#include "DllException.h"

void DllExceptionCallback(const char* message)
{
    // std::string cannot be built from a null pointer.
    throw DllException(message != nullptr ? std::string(message) : std::string());
}
