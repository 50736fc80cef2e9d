// The library's start and end, the hook procedure and the three exports.
// The start (the constructor of the one module object, when the library is
// loaded) opens the shared word; the end (its destructor, when the library
// is unloaded or the process exits) stops a recorder that still runs and
// closes the word.

#include "Idlewatch.h"

#include "KeyboardActivityWord.h"
#include "KeyboardRecorder.h"

#include "qvplatform/win_kernel.h"

#include <memory>
#include <mutex>

namespace
{

class TMonitorModule final
{
public:
    TMonitorModule() = default;
    // The recorder's thread writes the word: it ends before the word goes.
    ~TMonitorModule() { FRecorder.reset(); }
    TMonitorModule(const TMonitorModule&) = delete;
    TMonitorModule& operator=(const TMonitorModule&) = delete;

    bool StartHook()
    {
        auto recorder = std::make_unique<TKeyboardRecorder>([this] { HookProcedure(); });
        if (!recorder->Start())
            return false;
        std::lock_guard<std::mutex> guard(FLock);
        // The replaced recorder ends as it is destroyed.
        std::swap(FRecorder, recorder);
        return true;
    }

    bool StopHook()
    {
        std::lock_guard<std::mutex> guard(FLock);
        if (FRecorder == nullptr)
            return true;
        if (!FRecorder->Stop())
            return false;
        FRecorder.reset();
        return true;
    }

    uint32_t LastActivity() const { return FWord.Read(); }

private:
    // A key went down or up somewhere on the display.
    void HookProcedure() { FWord.Store(GetTickCount()); }

    TKeyboardActivityWord FWord;
    std::mutex FLock; // the recorder: start and stop from any thread
    std::unique_ptr<TKeyboardRecorder> FRecorder;
};

TMonitorModule monitor_module;

} // namespace

bool MDLL_StartKeyboardHook()
{
    return monitor_module.StartHook();
}

bool MDLL_StopKeyboardHook()
{
    return monitor_module.StopHook();
}

uint32_t MDLL_GetLastKeyboardActivity()
{
    return monitor_module.LastActivity();
}
