/*
 * Measures, under one mutex, the wall-clock span from the first active line's start to the last
 * one's stop, and hands it to the sink.
 */
#include "TalkTimeCalculator.h"

#include "KP_Log.h"
#include "KP_Utils.h"

namespace
{
ESL_INT64 TalkTimeNowSeconds()
{
    KP::TimeValue now{};
    KP::GetTimeOfDay(&now);
    return now.tv_sec;
}
} // namespace

void TalkTimeCalculator::SetSink(Sink sink)
{
    std::lock_guard<std::mutex> guard(lock_);
    sink_ = std::move(sink);
}

void TalkTimeCalculator::start_calc()
{
    std::lock_guard<std::mutex> guard(lock_);
    ++active_lines_;
    if (active_lines_ > 4)
    {
        log_.error("TalkTimeCalculator::start_calc: number of active lines > 4");
        active_lines_ = 4;
    }
    // A second overlapping line makes the count 2 and so keeps the first line's start time.
    if (active_lines_ < 2)
        start_time_ = TalkTimeNowSeconds();
}

void TalkTimeCalculator::stop_calc()
{
    std::lock_guard<std::mutex> guard(lock_);
    --active_lines_;
    if (active_lines_ < 0)
    {
        log_.error("TalkTimeCalculator::stop_calc: number of active lines < 0");
        active_lines_ = 0;
        // Without this return a stray stop would pass the zero test below and report now minus 0,
        // the whole time since the epoch.
        return;
    }
    if (active_lines_ == 0)
    {
        if (sink_)
            sink_(TalkTimeNowSeconds() - start_time_);
        start_time_ = 0;
    }
}

int TalkTimeCalculator::GetActiveLines()
{
    std::lock_guard<std::mutex> guard(lock_);
    return active_lines_;
}
