#pragma once

// The exception bridge: how the file-transfer and WAV exports hand an error
// text to the client program instead of returning a result.
//
// Use it as the last action of an export's error handler, after everything
// the failed operation created has been released and with no lock held:
// the client program's handler raises its own exception with the text,
// which unwinds through the export's frames back into the client program.
// Exports that report this way are therefore not noexcept.
//
// ExceptionCallback (QVUILibU.h) is read and written without a lock: the
// client program sets it before any work that could fail this way starts
// and clears it after that work has ended. The handler runs on the thread
// of the failing export.

// Calls the installed handler with the text. With none installed, a debug
// assertion fires and nothing is called. Returns only when the handler
// returns.
void raise_exception_callback(const char* text);
