#pragma once

// The library's own printf-style formatting engine.
//
// It writes into a window of memory and calls back when the window is full,
// so one engine fills fixed buffers, growing strings and buffered streams.
// It never writes a terminating NUL itself; the bounded wrappers below do.
//
// Conversions beyond C's: %pa / %pA print an IPv4 address held in a u32
// (host / network byte order), %pb / %pB an IPv6 address given as a pointer
// to 16 bytes in network byte order (%pB keeps "::ffff:" on IPv4-mapped
// addresses, %pb prints the bare dotted quad), %pp a pointer in lowercase hex
// without prefix, and %p<letter> any extension registered for that letter
// (its argument is a u32).
//
// Argument sizes on this 64-bit build: no length modifier reads an int
// (32 bits), `h` 16 bits, `l` a long, `q` 64 bits (pass long long /
// unsigned long long; for ESL_INT64 values use %ld or cast). There is no
// `ll`. Infinities and NaNs print "inf", "-inf" and "nan".
//
// SECURITY: %n writes through an argument. Never pass text that comes from
// outside (a peer, a file, a user) as the format; print it with "%s".
//
// Format checking: the printf-like entry points of the library are checked
// by the compiler. The checker does not know %pa, %pA or the extension
// letters (it sees %p and wants a pointer), so write such calls inside
// ESL_NO_FORMAT_CHECK( ... ); as a statement, or use a va_list variant.
// %pb, %pB and %pp take pointers and pass the check as they are.
//
// Thread rules: reentrant. Extensions are registered at start-up, before
// other threads format.

#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>

#include "ESL_Config.h"

// Suppresses printf-format warnings for one statement, for calls that use
// %pa, %pA or extension letters:  ESL_NO_FORMAT_CHECK(ESL_Debug_Printf("%pa\n", ip));
#define ESL_NO_FORMAT_CHECK(...)                                                 \
    do                                                                           \
    {                                                                            \
        _Pragma("GCC diagnostic push")                                           \
        _Pragma("GCC diagnostic ignored \"-Wformat\"")                           \
        _Pragma("GCC diagnostic ignored \"-Wformat-extra-args\"")                \
        __VA_ARGS__;                                                             \
        _Pragma("GCC diagnostic pop")                                            \
    } while (0)

// The part of memory the engine may write: [cursor, end). context belongs
// to the overflow callback (the engine never reads it).
struct ESL_Vformatter_Window
{
    char* cursor;
    char* end;
    void* context;
};

// Called when cursor has reached end. Returns 0 after setting a new window
// (cursor and end), or non-zero to stop the output.
typedef int (*ESL_Vformatter_Overflow)(ESL_Vformatter_Window* window);

// An extension conversion: receives its u32 argument and a 512-byte buffer;
// *length holds 512 on entry. Returns its text (in buffer or elsewhere) and
// stores the text's length through length.
typedef const char* (*ESL_Vformatter_Extension)(ESL_UINT32 argument, char* buffer, ESL_UINT32* length);

// Characters produced, or -1 when the output was stopped: by the callback,
// or, with a null callback, by the window running full.
int ESL_vformatter(ESL_Vformatter_Overflow overflow, ESL_Vformatter_Window* window, const char* format,
                   va_list args);

// size 0: writes nothing, returns 0. Otherwise at most size - 1 characters
// and a NUL; returns the characters written, or size when the text was cut.
int ESL_snprintf(char* buffer, size_t size, const char* format, ...) ESL_PRINTF_FORMAT(3, 4);
int ESL_vsnprintf(char* buffer, size_t size, const char* format, va_list args);

// Formats through a 512-byte buffer written with fwrite; returns the count
// of characters produced.
int ESL_vfprintf(FILE* stream, const char* format, va_list args);
int ESL_fprintf(FILE* stream, const char* format, ...) ESL_PRINTF_FORMAT(2, 3);

// Registers the conversion %p<letter>. a, A, b, B and p are built in and an
// extension under them is never called. A bogus letter or a second
// registration is reported on the debugger output and ignored.
void ESL_Register_Vformatter_Extension(char letter, ESL_Vformatter_Extension extension);
