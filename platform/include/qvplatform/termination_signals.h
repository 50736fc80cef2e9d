#pragma once

// The termination requests a program gets by signal: SIGINT (Ctrl+C),
// SIGTERM and SIGHUP (the terminal went). Instead of ending the process at
// once, each is turned into one byte (the signal's number) on a pipe whose
// read end the program watches in its event loop, so it can close
// properly. After the first such signal the three are back at their default
// action: a second one ends a program that hangs in its closing.
//
// Open and close from one thread; the descriptor is non-blocking and
// close-on-exec.

#include "qvplatform/export.h"

// The read end; -1 when the pipe or the handlers cannot be had. A second
// call returns the same descriptor.
QV_EXTERN_C QVPLATFORM_API int QvOpenTerminationSignals(void);
// Takes the pending requests off the pipe; the number of signals caught
// since the last call (0 when none or not open). Never blocks.
QV_EXTERN_C QVPLATFORM_API int QvTakeTerminationSignals(void);
// Nonzero once a signal was caught since the pipe was opened, whether or
// not the requests were taken: long work on any thread (a file's load)
// asks it to end early while the user-interface thread is busy.
QV_EXTERN_C QVPLATFORM_API int QvTerminationSignalCaught(void);
// The default actions back and the pipe closed.
QV_EXTERN_C QVPLATFORM_API void QvCloseTerminationSignals(void);
