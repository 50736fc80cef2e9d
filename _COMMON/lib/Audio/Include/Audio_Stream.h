#pragma once

// One capture or playback buffer: a ring of bytes that the device side
// fills (capture) or drains (playback) on its own thread while the owner
// reads or writes the rest, a position, and the notification events.
//
// The position is the offset the device side reaches next: for capture,
// everything before it (back to the owner's own read offset) is captured
// and safe to read; for playback, everything from it on is still to be
// played. It wraps at the ring's size.
//
// Threads: the owner's thread calls everything; the device side runs on
// the backend's thread, or in the owner's service() calls for a stream its
// owner paces. They share only the ring and the position, under
// the ring's own lock; read() and write() copy under that lock, so the
// owner never holds a pointer into the ring.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "Audio_Backend.h"

class Audio_Ring;

class Audio_Stream
{
public:
    virtual ~Audio_Stream();

    // Starts the device side, looping over the ring from the position.
    // 0, or a negative errno (the reason on the debugger output).
    virtual int start() = 0;
    // Stops the device side; once it returns the ring no longer moves.
    virtual void stop() = 0;
    virtual bool running() const = 0;
    // A stream paced by its owner (Audio_Stream_Params::paced_by_owner):
    // moves the device side up to now. Others move on their own; nothing.
    virtual void service() {}
    // A capture stream paced by its owner: when the clock sets the events
    // next (the owner may sleep until then instead of waiting on them).
    // None for others.
    virtual std::optional<std::chrono::steady_clock::time_point> events_due() const { return std::nullopt; }

    Audio_Direction direction() const { return direction_; }
    const Audio_Format& format() const { return format_; }
    uint32_t size() const;

    uint32_t position() const;
    void set_position(uint32_t offset);
    // n bytes from or to the ring at offset, wrapping at its end.
    void read(uint32_t offset, void* out, uint32_t n) const;
    void write(uint32_t offset, const void* in, uint32_t n);

    // Playback gain in hundredths of a decibel, -10000 (silence) to 0 (as
    // recorded); applied as the device side takes the bytes.
    void set_volume(int32_t volume);
    int32_t volume() const { return volume_.load(); }

    // How often the device ran dry (playback) or over (capture) since the
    // stream was opened; any thread.
    uint32_t underruns() const { return underruns_.load(); }

    Audio_Stream(const Audio_Stream&) = delete;
    Audio_Stream& operator=(const Audio_Stream&) = delete;

protected:
    explicit Audio_Stream(const Audio_Stream_Params& params);

    // The device side, on the backend's thread: n captured bytes copied in
    // at the position, or n bytes to play copied out (volume applied); the
    // position advances and the events of the offsets passed are signalled.
    void transfer(void* device_bytes, uint32_t n);
    // The same with the events left alone: a stream paced by its owner has
    // the clock set them (arm_notifications).
    void transfer_quietly(void* device_bytes, uint32_t n);
    // Each event of an offset that the next n bytes pass is set by the
    // clock at `at` (steady clock).
    void arm_notifications(uint32_t n, std::chrono::steady_clock::time_point at);
    void count_underrun() { underruns_.fetch_add(1); }

private:
    void move(void* device_bytes, uint32_t n, bool signal);

    const Audio_Direction direction_;
    const Audio_Format format_;
    std::unique_ptr<Audio_Ring> ring_;
    std::atomic<int32_t> volume_{0};
    std::atomic<uint32_t> underruns_{0};
};
