#pragma once

// Looping capture from one device for a reader that polls: the softphone
// engine's microphone. Read hands out what was captured since the last
// read, in whole sample blocks, without waiting.
//
// Threads: the owner's. The reader paces the stream: each read moves the
// device side up to now, and the clock sets the event of each piece.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Audio_Backend.h"
#include "Audio_Format.h"

class Audio_Backend;
class Audio_Stream;

class DSCaptureBuffer final
{
public:
    // device: an Audio_Device name; "" is the default device.
    DSCaptureBuffer(Audio_Backend& backend, std::string device);
    ~DSCaptureBuffer();

    void set_format(const Audio_Format& format);
    // From the next start on, event (not owned) is signalled each time
    // another bytes have been captured, so a reader can sleep until there
    // is something to read; bytes a whole number of blocks. Null: none.
    // A reader that sleeps until notification_due() instead, as long as
    // it gives a time, has the clock leave the event alone (clock false):
    // only a backend that moves by itself then sets it.
    void set_notification(HANDLE event, uint32_t bytes, bool clock = true);
    // Creates a buffer of one second and starts looping capture; 0 or the
    // backend's negative errno.
    int start();
    // The captured bytes between the last read and the capture position,
    // whole blocks, at most bytes; 0 when none or not started. A reader
    // more than the buffer's second behind loses the overwritten data.
    uint32_t read(void* buffer, uint32_t bytes);
    // When the clock sets the notification event next; none when there is
    // no event, the buffer is stopped or its backend moves by itself.
    std::optional<std::chrono::steady_clock::time_point> notification_due() const;
    // Stops and releases the buffer.
    void stop();

    bool started() const { return stream_ != nullptr; }
    const std::string& device() const { return device_; }

    DSCaptureBuffer(const DSCaptureBuffer&) = delete;
    DSCaptureBuffer& operator=(const DSCaptureBuffer&) = delete;

private:
    Audio_Backend& backend_;
    const std::string device_;
    Audio_Format format_{8000, 1, 16};
    std::unique_ptr<Audio_Stream> stream_;
    uint32_t read_position_ = 0;
    HANDLE event_ = nullptr;
    uint32_t event_bytes_ = 0;
    bool clock_sets_event_ = true;
};
