#pragma once

// A looping playback buffer of n chunks of a fixed size, written one chunk
// at a time by a producer that keeps its own pace: the softphone engine's
// speaker. The write position is kept at least two chunks ahead of what
// the device plays; a write also reports how far the device has played
// since the previous one, which is the device's real clock.
//
// Threads: the owner's. The producer paces the stream: each write first
// hands the device what is due by then.

#include <cstdint>
#include <memory>
#include <string>

#include "Audio_Format.h"

class Audio_Backend;
class Audio_Stream;

class SoundStream final
{
public:
    // Results of write besides 0 and the backend's negative errnos.
    static constexpr int kNoStream = -1000;   // not created
    static constexpr int kFull = -1001;       // the buffer holds all it can

    // 0, or the backend's negative errno (stream is then null).
    static int create(Audio_Backend& backend, const std::string& device, const Audio_Format& format,
                      uint32_t chunk_bytes, uint32_t chunks, std::unique_ptr<SoundStream>& stream);
    ~SoundStream();   // stops and releases

    // Hundredths of a decibel, 0 full volume.
    void set_volume(int32_t volume);
    // Forgets the remembered play position and starts looping playback.
    int play();
    // At most one chunk of data at the write position; played: the bytes
    // the device played since the previous call. 0, kFull (nothing
    // written), or an error.
    int write(const void* data, uint32_t bytes, uint32_t& played);

    // The device or this buffer ran dry since the previous write.
    bool underflow() const { return underflow_; }
    uint32_t chunk_bytes() const { return chunk_; }

    SoundStream(const SoundStream&) = delete;
    SoundStream& operator=(const SoundStream&) = delete;

private:
    SoundStream(std::unique_ptr<Audio_Stream> stream, uint32_t chunk_bytes, uint32_t chunks);

    std::unique_ptr<Audio_Stream> stream_;
    const uint32_t chunk_;
    const uint32_t size_;
    uint32_t last_play_ = 0;      // the device's position at the previous call
    uint64_t played_total_ = 0;   // bytes played since play()
    uint64_t written_total_ = 0;  // the write position, in bytes since play()
    uint32_t device_underruns_ = 0;
    bool underflow_ = false;
};
