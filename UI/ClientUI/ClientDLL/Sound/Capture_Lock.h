#pragma once

// A scoped lock of a region of the capture buffer: up to two parts, the
// second where the region wraps to the buffer's start. The parts are a copy
// taken under the buffer's own lock, so the device thread never writes
// under the reader, and giving them back at the end cannot fail. A failed
// lock prints "pDSBCapture_->Lock ERROR %d\n" on the debugger output.
//
// Threads: the capture object's.

#include <vector>

#include "qvplatform/win_sound.h"

class Audio_Stream;

class Capture_Lock final
{
public:
    // offset + bytes may pass the buffer's end; bytes at most its size.
    Capture_Lock(const Audio_Stream* stream, DWORD offset, DWORD bytes);

    HRESULT result() const { return result_; }
    const unsigned char* part1() const { return bytes_.data(); }
    DWORD length1() const { return length1_; }
    const unsigned char* part2() const { return bytes_.data() + length1_; }
    DWORD length2() const { return length2_; }

    Capture_Lock(const Capture_Lock&) = delete;
    Capture_Lock& operator=(const Capture_Lock&) = delete;

private:
    HRESULT result_ = S_OK;
    std::vector<unsigned char> bytes_;
    DWORD length1_ = 0;
    DWORD length2_ = 0;
};
