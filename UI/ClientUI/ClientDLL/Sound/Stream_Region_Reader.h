#pragma once

// The reader of a WAVE image that lies in the region [start, end) of a
// Sound_Stream, with the rules of a multimedia-file I/O procedure: open
// seeks to start; reads are cut at end; seeks are kept within [start, end]
// (from the start, from the current position, from the end: end - offset);
// the disk offset is the position minus start. Writing, and everything on a
// missing stream, answers -1. Positions above 4 GB are not served.
//
// The name "dummy.KVMS+foo" (any name whose extension before '+' is the
// four characters "KVMS") selects it for a source (Wave_Source.h).
//
// Threads: the player's.

#include <cstdint>

class Sound_Stream;

// "KVMS", the first character in the lowest byte.
constexpr uint32_t Stream_Region_Fourcc = 'K' | 'V' << 8 | 'M' << 16 | 'S' << 24;

// Whether a source name selects the region reader.
bool Stream_Region_Selected(const char* name);

class Stream_Region_Reader final
{
public:
    enum Origin
    {
        from_start = 0,
        from_current = 1,
        from_end = 2
    };

    Stream_Region_Reader(Sound_Stream* stream, uint32_t start, uint32_t end);

    int32_t open();
    int32_t close();
    // The count read, or -1.
    int32_t read(void* buffer, int32_t n);
    // The new disk offset, or -1.
    int32_t seek(int32_t offset, int origin);
    int32_t write(const void* buffer, int32_t n);

    uint32_t disk_offset() const { return disk_offset_; }

private:
    // The stream's position; 0 when it cannot be read.
    uint32_t position() const;
    uint32_t clamp(int64_t target) const;

    Sound_Stream* const stream_;
    const uint32_t start_;
    const uint32_t end_;
    uint32_t disk_offset_ = 0;
};
