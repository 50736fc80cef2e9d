#include "ForwardTimerEvent.h"

#include "KPSessionParts.h"
#include "KP_Timer.h"
#include "sdf/sdf_callobject.h"

namespace
{
// The timer's entry: it keeps the event until it fires and calls its
// OnTimer then; an entry that goes with the event unfired releases it.
// (KP::TimerEventT leaves its handler to the caller: an event still queued
// when the timer stops would be lost.)
class ForwardTimer final : public KP::TimerEvent
{
public:
    explicit ForwardTimer(ForwardTimerEvent* event)
        : KP::TimerEvent(ForwardTimerEvent::kIntervalMs), event_(event)
    {
    }
    ~ForwardTimer() override
    {
        if (event_)
            event_->Release();
    }
    ForwardTimer(const ForwardTimer&) = delete;
    ForwardTimer& operator=(const ForwardTimer&) = delete;

    void Fire() override
    {
        ForwardTimerEvent* event = event_;
        event_ = nullptr;
        if (event)
            event->OnTimer();
    }

private:
    ForwardTimerEvent* event_;
};
} // namespace

ForwardTimerEvent::ForwardTimerEvent(Sdf_st_callObject* call, KPbaseSession* session)
    : call_(call), session_(session)
{
    if (call_)
        sdf_ivk_uaIncRefCountCallObject(call_);
}

ForwardTimerEvent::~ForwardTimerEvent()
{
    if (call_)
        sdf_ivk_uaFreeCallObject(&call_);
}

void ForwardTimerEvent::Start()
{
    KP::GetSessionParts().timer->AddTimerEvent(new ForwardTimer(this));
}

void ForwardTimerEvent::OnTimer()
{
    KP::GetSessionParts().manager->PostEvent(this, false);
}
