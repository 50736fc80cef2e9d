#pragma once

// TimerGate: timer entries for a handler that lives longer than any one of
// its schedules but may go before the timer does (a registration handler,
// the subscription refresh). The handler owns a gate, makes its entries
// through it and closes it before it goes. An entry calls the handler only
// while the gate is open; Close waits for a call under way, so once it has
// returned no entry touches the handler again, whether the timer fires the
// entry later, deletes it unfired or still holds it at its own end. The
// entries share the gate's state, which lives as long as the last of them.
//
//   event_id_ = timer.AddTimerEvent(gate_.Entry(ms, this, &Handler::OnTimer));
//   ...
//   gate_.Close();                       // first in the handler's stop
//   timer.RemoveTimerEvent(event_id_);   // tidy; no longer needed for safety
//
// Threads: entries fire on timer workers; Close from any thread but never
// from inside an entry's own call, which it would wait for.

#include <atomic>
#include <memory>
#include <mutex>

#include "KP_Timer.h"

namespace KP
{

class TimerGate
{
public:
    TimerGate();
    // Closes the gate.
    ~TimerGate();
    TimerGate(const TimerGate&) = delete;
    TimerGate& operator=(const TimerGate&) = delete;

    // A one-shot entry due after delay_ms that calls (handler->*method)()
    // while the gate is open. For the timer to take.
    template <class Handler>
    TimerEvent* Entry(ESL_INT64 delay_ms, Handler* handler, void (Handler::*method)())
    {
        return new GatedEvent<Handler>(delay_ms, state_, handler, method);
    }

    // From now on the entries call nothing; returns once a call under way
    // has returned. Final.
    void Close();
    bool IsOpen() const { return state_->open.load(std::memory_order_acquire); }

private:
    struct State
    {
        std::mutex calling; // held for each call of the handler
        std::atomic<bool> open{true};
    };

    template <class Handler> class GatedEvent final : public TimerEvent
    {
    public:
        GatedEvent(ESL_INT64 delay_ms, std::shared_ptr<State> state, Handler* handler,
                   void (Handler::*method)())
            : TimerEvent(delay_ms), state_(std::move(state)), handler_(handler), method_(method)
        {
        }
        void Fire() override
        {
            std::lock_guard<std::mutex> guard(state_->calling);
            if (state_->open.load(std::memory_order_acquire))
                (handler_->*method_)();
        }

    private:
        std::shared_ptr<State> state_;
        Handler* handler_;
        void (Handler::*method_)();
    };

    std::shared_ptr<State> state_;
};

} // namespace KP
