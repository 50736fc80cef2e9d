#pragma once

// The keyboard activity monitor library Idlewatch as the activity monitor
// sees it: loaded by file name at start-up, its three exports resolved by
// name and answered through IKeyboardActivityMonitor. The library is
// looked for beside the program first (where it ships), then where the
// dynamic loader looks. Unloaded when the object goes. User-interface
// thread.

#include "INeighbourKeyboardMonitor.h"

#include "qvplatform/win_types.h"

#include <QString>

#include <memory>

class TIdlewatchMonitor final : public IKeyboardActivityMonitor
{
public:
    static constexpr const char* LibraryFileName = "libIdlewatch.so";

    // The loaded library, or null when it is missing or lacks one of the
    // exports; warning then tells why, for the log (the caller writes it
    // once the client library's log is open: at start-up nothing may log
    // before it).
    static std::unique_ptr<TIdlewatchMonitor> Load(QString& warning);
    // The same from a given file name or path.
    static std::unique_ptr<TIdlewatchMonitor> LoadFrom(const char* fileName, QString& warning);
    ~TIdlewatchMonitor();
    TIdlewatchMonitor(const TIdlewatchMonitor&) = delete;
    TIdlewatchMonitor& operator=(const TIdlewatchMonitor&) = delete;

    bool MDLL_StartKeyboardHook() override;
    bool MDLL_StopKeyboardHook() override;
    uint32_t MDLL_GetLastKeyboardActivity() override;

private:
    using TStartKeyboardHook = bool (*)();
    using TStopKeyboardHook = bool (*)();
    using TGetLastKeyboardActivity = uint32_t (*)();

    TIdlewatchMonitor() = default;

    HMODULE FModule = nullptr;
    TStartKeyboardHook FStart = nullptr;
    TStopKeyboardHook FStop = nullptr;
    TGetLastKeyboardActivity FGetLast = nullptr;
};
