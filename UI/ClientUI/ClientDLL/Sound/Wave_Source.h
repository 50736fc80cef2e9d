#pragma once

// The WAVE source of the player: a file, or a region of a Sound_Stream
// (Stream_Region_Reader.h), read as mono linear PCM of 8 or 16 bits at any
// rate. Another format, or a file that cannot be read, fails to open with
// an ESL_Exception (the WAVE reader's texts, or "unable to play %s").
//
// Threads: the player's.

#include <memory>

#include "ESL_Config.h"
#include "Wav_Format.h"

class Sound_Stream;
class Wav_Reader;
class Wav_Stream;

struct Wave_Region
{
    Sound_Stream* stream = nullptr;
    ESL_UINT32 start = 0;
    ESL_UINT32 end = 0; // exclusive
};

class Wave_Source final
{
public:
    // region: where a name that selects the region reader finds its image.
    Wave_Source(const char* name, const Wave_Region* region);
    ~Wave_Source();

    const Wav_Format& format() const;
    // Bytes of wave data.
    ESL_UINT32 size() const;
    // Up to n bytes of data from the read position; the count (0 at the end).
    ESL_UINT32 read(void* buffer, ESL_UINT32 n);
    // Back to the first byte of data.
    void rewind();

    Wave_Source(const Wave_Source&) = delete;
    Wave_Source& operator=(const Wave_Source&) = delete;

private:
    std::unique_ptr<Wav_Stream> stream_;
    std::unique_ptr<Wav_Reader> reader_; // on stream_, so it goes first
};
