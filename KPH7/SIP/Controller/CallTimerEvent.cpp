#include "CallTimerEvent.h"

#include "KPSessionParts.h"
#include "KP_Timer.h"
#include "sdf/sdf_callobject.h"

namespace
{
// The timer's entry: it keeps the event until it fires and calls its
// OnTimer then; an entry that goes with the event unfired releases it.
// (KP::TimerEventT leaves its handler to the caller: an event still queued
// when the timer stops would be lost.)
class CallTimer final : public KP::TimerEvent
{
public:
    CallTimer(CallTimerEvent* event, ESL_INT64 interval_ms) : KP::TimerEvent(interval_ms), event_(event) {}
    ~CallTimer() override
    {
        if (event_)
            event_->Release();
    }
    CallTimer(const CallTimer&) = delete;
    CallTimer& operator=(const CallTimer&) = delete;

    void Fire() override
    {
        CallTimerEvent* event = event_;
        event_ = nullptr;
        if (event)
            event->OnTimer();
    }

private:
    CallTimerEvent* event_;
};
} // namespace

CallTimerEvent::CallTimerEvent(Sdf_st_callObject* call, KPbaseSession* session, ESL_INT64 interval_ms)
    : call_(call), session_(session), interval_ms_(interval_ms)
{
    if (call_)
        sdf_ivk_uaIncRefCountCallObject(call_);
}

CallTimerEvent::~CallTimerEvent()
{
    if (call_)
        sdf_ivk_uaFreeCallObject(&call_);
}

void CallTimerEvent::Start()
{
    KP::GetSessionParts().timer->AddTimerEvent(new CallTimer(this, interval_ms_));
}

void CallTimerEvent::OnTimer()
{
    KP::GetSessionParts().manager->PostEvent(this, false);
}
