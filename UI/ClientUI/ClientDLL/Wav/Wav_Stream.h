#pragma once

// A byte stream under the WAVE reader and writer: a stdio file (Wav_File)
// or memory (Wav_Memory_Stream). Every operation either does all it was
// asked or raises an ESL_Exception with the stream's message, so callers
// never check counts.
//
// One thread at a time; the owner closes the stream after the reader or
// writer on it is gone.

#include "ESL_Config.h"

class Wav_Stream
{
public:
    virtual ~Wav_Stream() = default;

    // Exactly n bytes into buffer.
    virtual void read(void* buffer, ESL_UINT32 n) = 0;
    virtual void write(const void* buffer, ESL_UINT32 n) = 0;
    virtual void flush() = 0;
    // position: bytes from the start.
    virtual void seek(ESL_UINT32 position) = 0;
    virtual ESL_UINT32 tell() = 0;
    // Bytes the stream holds from its start, as far as it can tell:
    // UINT32_MAX when it cannot (a pipe, a device) or holds more.
    virtual ESL_UINT32 size() = 0;

protected:
    Wav_Stream() = default;
    Wav_Stream(const Wav_Stream&) = delete;
    Wav_Stream& operator=(const Wav_Stream&) = delete;
};
