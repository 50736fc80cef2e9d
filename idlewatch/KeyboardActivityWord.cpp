#include "KeyboardActivityWord.h"

#include "qvplatform/win_kernel.h"

namespace
{
// A wait without limit; a mutex left by a process that died is ours all the
// same (WAIT_ABANDONED_0): the word is one aligned 32-bit value and cannot
// be half written.
bool Acquire(HANDLE mutex)
{
    if (mutex == nullptr)
        return false;
    const DWORD result = WaitForSingleObject(mutex, INFINITE);
    return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0;
}
} // namespace

TKeyboardActivityWord::TKeyboardActivityWord()
{
    // Named objects live in the user's own table (mode 0600): default
    // security, so no other user can hold the mutex.
    FMutex = CreateMutexA(nullptr, FALSE, MutexName);
    FMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(uint32_t), MappingName);
    if (FMapping == nullptr)
        return;
    FCreated = GetLastError() != static_cast<DWORD>(ERROR_ALREADY_EXISTS);
    FView = static_cast<volatile uint32_t*>(MapViewOfFile(FMapping, FILE_MAP_WRITE, 0, 0, sizeof(uint32_t)));
    if (FView == nullptr)
    {
        CloseHandle(FMapping);
        FMapping = nullptr;
        FCreated = false;
        return;
    }
    if (FCreated)
        Store(0);
}

TKeyboardActivityWord::~TKeyboardActivityWord()
{
    if (FView != nullptr)
        UnmapViewOfFile(const_cast<uint32_t*>(FView));
    if (FMapping != nullptr)
        CloseHandle(FMapping);
    if (FMutex != nullptr)
        CloseHandle(FMutex);
}

uint32_t TKeyboardActivityWord::Read() const
{
    if (FView == nullptr)
        return 0;
    const bool held = Acquire(FMutex);
    const uint32_t tick = *FView;
    if (held)
        ReleaseMutex(FMutex);
    return tick;
}

void TKeyboardActivityWord::Store(uint32_t tick)
{
    if (FView == nullptr)
        return;
    const bool held = Acquire(FMutex);
    *FView = tick;
    if (held)
        ReleaseMutex(FMutex);
}
