#pragma once

// A stream that holds a WAVE image somewhere inside it, for
// SND_OpenWaveStream: the client program implements it over a stream of a
// compound file. Positions are bytes from the stream's start.
//
// Threads: the player's; the stream must outlive the source opened on it.

#include <stdint.h>

class Sound_Stream
{
public:
    virtual ~Sound_Stream() = default;

    // Up to n bytes from the position, which moves on; the count, or -1.
    virtual int64_t read(void* buffer, int64_t n) = 0;
    // Moves the position; false when it cannot.
    virtual bool seek(int64_t position) = 0;
    // The position, or -1.
    virtual int64_t position() = 0;
    // The stream's length, or -1.
    virtual int64_t size() = 0;

protected:
    Sound_Stream() = default;
    Sound_Stream(const Sound_Stream&) = delete;
    Sound_Stream& operator=(const Sound_Stream&) = delete;
};
