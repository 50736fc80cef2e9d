#pragma once

// An audio backend for tests: nothing moves until the test advances the
// clock. advance(n) moves n bytes through every running stream: capture
// streams receive the next bytes of the capture source (zeros once it is
// used up), playback streams hand theirs to the recorded output.
//
// Threads: any; the test may advance from one thread while the code under
// test works on another.

#include <cstdint>
#include <mutex>
#include <vector>

#include "Audio_Backend.h"

class Fake_Audio_Stream;

class Fake_Audio_Backend final : public Audio_Backend
{
public:
    Fake_Audio_Backend();
    ~Fake_Audio_Backend() override;

    std::vector<Audio_Device> capture_devices() override;
    // Refuses a format of no channels or no rate, or a buffer that is not a
    // whole number of frames, with -EINVAL, and devices not listed (other
    // than "") with -ENOENT, as the real sound system would.
    int open(const Audio_Stream_Params& params, std::unique_ptr<Audio_Stream>& stream) override;

    void set_capture_devices(std::vector<Audio_Device> devices);
    // Every later open fails with error (0 accepts again).
    void refuse_open(int error);
    void set_capture_source(std::vector<unsigned char> bytes);

    void advance(uint32_t bytes);
    // Only the streams of one direction: capture and playback clocks that
    // run apart.
    void advance(Audio_Direction direction, uint32_t bytes);
    // The running streams of the direction count a device under- or
    // overrun.
    void underrun(Audio_Direction direction);

    std::vector<unsigned char> played() const;
    // The parameters of the latest open of each direction, and how many
    // streams are open now.
    Audio_Stream_Params last_params(Audio_Direction direction) const;
    int open_streams() const;
    // The latest stream of a direction that is still open, or null.
    Audio_Stream* stream(Audio_Direction direction) const;

private:
    friend class Fake_Audio_Stream;
    void forget(Fake_Audio_Stream* stream);

    mutable std::mutex mutex_;
    std::vector<Audio_Device> devices_;
    int refusal_ = 0;
    std::vector<unsigned char> source_;
    size_t source_used_ = 0;
    std::vector<unsigned char> played_;
    Audio_Stream_Params last_capture_;
    Audio_Stream_Params last_playback_;
    std::vector<Fake_Audio_Stream*> streams_;
};
