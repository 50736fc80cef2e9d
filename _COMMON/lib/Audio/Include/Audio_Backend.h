#pragma once

// The sound system behind the capture and playback buffers: ALSA in the
// product (Alsa_Backend), a fake with a test-driven clock in tests
// (Fake_Audio_Backend). A backend opens streams by device name; "" is the
// sound system's default device.
//
// Threads: any thread may enumerate and open; each stream then belongs to
// its opener (Audio_Stream.h).

#include <memory>
#include <string>
#include <vector>

#include "Audio_Format.h"
#include "qvplatform/win_types.h"

class Audio_Stream;

enum class Audio_Direction
{
    capture,
    playback
};

struct Audio_Device
{
    std::string name;        // what open() takes
    std::string description; // for people
};

// An event signalled each time the stream's position passes offset, that
// is once the byte at offset has been captured or handed to the device.
struct Audio_Notification
{
    uint32_t offset = 0;
    HANDLE event = nullptr;
};

struct Audio_Stream_Params
{
    Audio_Direction direction = Audio_Direction::capture;
    std::string device;
    Audio_Format format;
    uint32_t buffer_bytes = 0; // the ring, a whole number of frames
    std::vector<Audio_Notification> notifications;
    // The device side moves only when the owner calls service() (which an
    // owner that keeps a steady pace of its own does at every read or
    // write), instead of on a thread of the backend's; the notification
    // events are then set by the clock at the times their offsets are due.
    // Saves a thread's wake-up per period. Backends that move by a clock of
    // their own (the tests' fake) may ignore it.
    bool paced_by_owner = false;
    // Paced by the owner, false: the clock only keeps the time the events
    // would be set (Audio_Stream::events_due) for an owner that sleeps
    // until then; no event is set. Backends that move by themselves set
    // the events regardless.
    bool clock_sets_events = true;
};

class Audio_Backend
{
public:
    virtual ~Audio_Backend() = default;

    // The devices that can capture, in the sound system's order, without
    // the default device and without sinks that capture nothing.
    virtual std::vector<Audio_Device> capture_devices() = 0;

    // 0 and a stopped stream, or a negative errno: -ENOENT no such device,
    // -EBUSY device in use, -EINVAL format or buffer refused. The reason,
    // in the sound system's words, goes to the debugger output.
    virtual int open(const Audio_Stream_Params& params, std::unique_ptr<Audio_Stream>& stream) = 0;

protected:
    Audio_Backend() = default;
    Audio_Backend(const Audio_Backend&) = delete;
    Audio_Backend& operator=(const Audio_Backend&) = delete;
};
