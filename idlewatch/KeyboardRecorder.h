#pragma once

// What stands in for the desktop-wide keyboard hook on X: a recorder of
// the key events the X server delivers to every client (the RECORD
// extension), on the display that DISPLAY names. It keeps no key: each
// record is told apart by its category and event type and dropped at once,
// and the callback learns only that a key went down or up. Key events of
// clients of other servers (Wayland programs without XWayland) are not
// seen.
//
// Two connections: the control one creates, disables and frees the
// context; the data one is the recording thread's own while it runs.
// Start and Stop from one thread at a time; the callback runs on the
// recording thread.

#include <functional>
#include <memory>

// How one intercepted record counts (category and protocol bytes as the
// RECORD extension hands them over; length in 4-byte units).
enum class TRecordKind
{
    StartOfData, // the context is enabled: recording runs
    KeyEvent,    // a KeyPress or KeyRelease the server delivered
    Other,
};
TRecordKind KindOfRecord(int category, const unsigned char* data, unsigned long length_in_words);

class TKeyboardRecorder final
{
public:
    using TKeyEvent = std::function<void()>;

    explicit TKeyboardRecorder(TKeyEvent onKeyEvent);
    // Stops a recording that still runs; when the server does not end it,
    // the data connection is cut so that the thread ends all the same.
    ~TKeyboardRecorder();
    TKeyboardRecorder(const TKeyboardRecorder&) = delete;
    TKeyboardRecorder& operator=(const TKeyboardRecorder&) = delete;

    // True once recording runs (also when it already ran). False, with
    // nothing left open, without an X display, without RECORD, or when the
    // context cannot be created or enabled.
    bool Start();
    // True when nothing runs or the recording ended (thread joined, both
    // connections closed); false when the server did not end it, and the
    // recorder keeps running.
    bool Stop();
    bool Running() const;

private:
    struct TSession;
    void CloseSession();

    TKeyEvent FOnKeyEvent;
    std::unique_ptr<TSession> FSession;
};
