#pragma once

// The bytes of one stream with their position and notification offsets,
// under one lock. Events are signalled after the lock is released.

#include <cstdint>
#include <mutex>
#include <vector>

#include "Audio_Backend.h"

class Audio_Ring final
{
public:
    Audio_Ring(uint32_t size, std::vector<Audio_Notification> notifications);

    uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }
    uint32_t position() const;
    void set_position(uint32_t offset);

    void read(uint32_t offset, void* out, uint32_t n) const;
    void write(uint32_t offset, const void* in, uint32_t n);

    // At the position: n bytes copied in (capture) or out (playback); the
    // position advances by n.
    void deliver(const void* in, uint32_t n);
    void drain(void* out, uint32_t n);

    Audio_Ring(const Audio_Ring&) = delete;
    Audio_Ring& operator=(const Audio_Ring&) = delete;

private:
    void copy_out(uint32_t offset, unsigned char* out, uint32_t n) const;
    void copy_in(uint32_t offset, const unsigned char* in, uint32_t n);
    // Moves the position on by n (under the lock); the events to signal.
    void advance(uint32_t n, std::vector<HANDLE>& events);
    static void signal(const std::vector<HANDLE>& events);

    mutable std::mutex mutex_;
    std::vector<unsigned char> bytes_;
    uint32_t position_ = 0;
    const std::vector<Audio_Notification> notifications_;
};
