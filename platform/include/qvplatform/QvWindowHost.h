#pragma once

// Lets another event loop serve windows of this layer (the client program's
// Qt adapter turns them into events on its GUI thread).
//
// A host is attached to a window by the window's thread. From then on every
// time a message is queued for that window (posted, or sent from another
// thread) and the host has not been told since its last drain, the host's
// message_waiting is called on the thread that queued the message. The host
// then arranges for QvDrainWindowMessages to run on the window's thread
// (for Qt: post an event to an object living there). The drain hands the
// waiting messages to the window procedure, as the thread's own message
// loop would.
//
// The window's own thread may still run GetMessageA / PeekMessageA; those
// deliver the window's messages as well (a modal loop keeps every window of
// the thread served). Timers are served only by such a loop.

#include "qvplatform/export.h"
#include "qvplatform/win_messages.h"

class QvWindowHost
{
public:
    // Any thread, with no lock of this layer held. Must return quickly and
    // must never wait for the window's thread: DestroyWindow and detaching
    // wait until calls in progress have returned.
    virtual void message_waiting(HWND window) = 0;

protected:
    ~QvWindowHost() = default;
};

// The window's thread only. Attaches the host (null detaches; the call
// then waits until no call of the previous host is in progress). When
// messages are already waiting, the host is told at once, on this thread.
// FALSE for an invalid window (ERROR_INVALID_WINDOW_HANDLE) or another
// thread's window (ERROR_WINDOW_OF_OTHER_THREAD). The host must outlive its
// attachment: detach it, or destroy the window, before destroying it.
QVPLATFORM_API BOOL QvSetWindowHost(HWND window, QvWindowHost* host);

// The window's thread only. Handles every message sent to this thread by
// other threads, then the posted messages of this window that were waiting
// when the drain began (messages posted meanwhile cause a new call of
// message_waiting and wait for the next drain). Stops early when a
// procedure destroys the window. Returns the number of posted messages
// delivered, or -1 (ERROR_INVALID_WINDOW_HANDLE, ERROR_WINDOW_OF_OTHER_THREAD).
QVPLATFORM_API int QvDrainWindowMessages(HWND window);
