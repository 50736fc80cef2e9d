#pragma once

// TalkTimeCalculator: the time during which at least one line is active.
// The call sessions count a line in with start_calc and out with
// stop_calc, on whatever thread they run; when the last line ends, the
// seconds since the first began go to the sink (the phone's accumulated
// talk time). Overlapping calls are therefore counted once. The count
// stays within 0..4; going beyond is logged as an error and clamped.

#include <functional>
#include <mutex>

#include "ESL_Config.h"

namespace KP
{
class KLog;
}

class TalkTimeCalculator final
{
public:
    typedef std::function<void(ESL_INT64 seconds)> Sink;

    // The log is the session manager's; not owned.
    explicit TalkTimeCalculator(KP::KLog& log) : log_(log) {}

    // Before the first line; the sink must not call back into the
    // calculator.
    void SetSink(Sink sink);

    void start_calc();
    void stop_calc();

    int GetActiveLines();

private:
    KP::KLog& log_;
    std::mutex lock_;
    ESL_INT64 start_time_ = 0; // seconds since the epoch, 0 while no line is active
    int active_lines_ = 0;
    Sink sink_;
};
