#pragma once

// The bytes of one stream with their position and notification offsets,
// under one lock. Events are signalled after the lock is released.

#include <chrono>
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
    // position advances by n and, when signal, the events of the offsets
    // passed are set.
    void deliver(const void* in, uint32_t n, bool signal = true);
    void drain(void* out, uint32_t n, bool signal = true);
    // The events of the offsets that the next n bytes from the position
    // pass are set by the clock at `at`.
    void arm_passed(uint32_t n, std::chrono::steady_clock::time_point at);

    Audio_Ring(const Audio_Ring&) = delete;
    Audio_Ring& operator=(const Audio_Ring&) = delete;

private:
    void copy_out(uint32_t offset, unsigned char* out, uint32_t n) const;
    void copy_in(uint32_t offset, const unsigned char* in, uint32_t n);
    // The events one move of the position passed, gathered under the lock
    // and signalled after it; a stream's few notifications fit in place, so
    // a move allocates nothing.
    class Passed_Events
    {
    public:
        void add(HANDLE event);
        void signal() const;
        void set_at(std::chrono::steady_clock::time_point at) const;

    private:
        static constexpr size_t in_place = 8;
        HANDLE first_[in_place] = {};
        size_t count_ = 0;
        std::vector<HANDLE> more_;
    };

    // The events of the offsets that n bytes from the position pass (under
    // the lock).
    void passed(uint32_t n, Passed_Events& events) const;
    // Moves the position on by n (under the lock).
    void advance(uint32_t n);

    mutable std::mutex mutex_;
    std::vector<unsigned char> bytes_;
    uint32_t position_ = 0;
    const std::vector<Audio_Notification> notifications_;
};
