#include "KP_Timer_Gate.h"

namespace KP
{

TimerGate::TimerGate() : state_(std::make_shared<State>()) {}

TimerGate::~TimerGate()
{
    Close();
}

void TimerGate::Close()
{
    // Closed first, so that an entry that fires while Close waits finds it
    // closed; the lock then waits for a call that had already begun.
    state_->open.store(false, std::memory_order_release);
    std::lock_guard<std::mutex> guard(state_->calling);
}

} // namespace KP
