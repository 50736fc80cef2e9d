#pragma once

// Keys from a console, in the form the Windows console gives them to a
// program that reads single keys: a plain key is its byte; a cursor,
// editing or function key is the prefix 0xE0 followed by its scan code
// (Up 0x48, Down 0x50, Left 0x4B, Right 0x4D, Home 0x47, End 0x4F, Insert
// 0x52, Delete 0x53, Page Up 0x49, Page Down 0x51, F1 to F10 0x3B to 0x44,
// F11 0x85, F12 0x86); Enter is 0x0D and Backspace 0x08.
//
// On a terminal the descriptor is put in raw mode while open (no echo, no
// line editing; Ctrl+C still raises SIGINT) and its escape sequences are
// turned into those keys; the mode is restored at close and at exit.
// Without a terminal the descriptor is read as a stream of lines, each
// line end given as Enter.
//
// One object serves one reader at a time; the caller serialises.

#include "qvplatform/export.h"

typedef struct QvConsoleKeys QvConsoleKeys;

// Null when fd is not open.
QV_EXTERN_C QVPLATFORM_API QvConsoleKeys* QvOpenConsoleKeys(int fd);
// Non-zero when the descriptor is a terminal (in raw mode now).
QV_EXTERN_C QVPLATFORM_API int QvConsoleKeysIsTerminal(const QvConsoleKeys* keys);
// Non-zero when a key byte is waiting, or when the input ended (the next
// read then fails); never blocks longer than an escape sequence takes.
QV_EXTERN_C QVPLATFORM_API int QvConsoleKeyWaiting(QvConsoleKeys* keys);
// The next key byte (0 to 255), waiting for it; -1 at the end of the
// input or on a failed read.
QV_EXTERN_C QVPLATFORM_API int QvReadConsoleKey(QvConsoleKeys* keys);
// Restores the terminal mode and releases the object (not the descriptor).
QV_EXTERN_C QVPLATFORM_API void QvCloseConsoleKeys(QvConsoleKeys* keys);
