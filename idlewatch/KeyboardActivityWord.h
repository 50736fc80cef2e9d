#pragma once

// The shared word behind the keyboard activity monitor: the tick count
// (GetTickCount, milliseconds since the system started, 32 bits, wrapping)
// of the last keyboard event, in the user's named mapping
// "{A31149A7-8478-423F-9E80-3F2B271AC031}" (4 bytes) under the named mutex
// "0CE9136A-9970-4198-B69E-15FFD64937FF". Every process that loads the
// monitor opens both; the first creates them, and only that one sets the
// word to 0, so a later process keeps what is stored.
//
// The client library's port mapping has the same text followed by a blank
// and the version: a different object.
//
// Any thread; every access holds the named mutex for one 32-bit read or
// write.

#include "qvplatform/win_types.h"

#include <cstdint>

class TKeyboardActivityWord final
{
public:
    static constexpr const char* MutexName = "0CE9136A-9970-4198-B69E-15FFD64937FF";
    static constexpr const char* MappingName = "{A31149A7-8478-423F-9E80-3F2B271AC031}";

    // Creates or opens the mutex and the mapping and maps the word. When
    // creating or mapping the mapping fails there is no view: reads give 0
    // and stores do nothing.
    TKeyboardActivityWord();
    ~TKeyboardActivityWord();
    TKeyboardActivityWord(const TKeyboardActivityWord&) = delete;
    TKeyboardActivityWord& operator=(const TKeyboardActivityWord&) = delete;

    bool HasView() const { return FView != nullptr; }
    // Whether this process created the mapping.
    bool Created() const { return FCreated; }
    uint32_t Read() const;
    void Store(uint32_t tick);

private:
    HANDLE FMutex = nullptr;
    HANDLE FMapping = nullptr;
    // Written by other processes: every access goes through the mutex.
    volatile uint32_t* FView = nullptr;
    bool FCreated = false;
};
