#include "MissedCalls.h"

#include "CallLog.h"
#include "CallLogEnvironment.h"
#include "LogCall.h"

#include "AppNotifications.h"
#include "NotificationCenter.h"

namespace
{
const uint32_t MissedCallsNotifications[] = {KM_LOGIN, KM_LOG_CHANGED};

// A row's time on the PBX's clock (days since 1899-12-30, UTC).
TDateTime ServerDateTime(int32_t seconds)
{
    return 25569.0 + seconds / 86400.0;
}
} // namespace

TMissedCalls::TMissedCalls(TLog& log) : FLog(log)
{
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : MissedCallsNotifications)
        centre.AddObserver(id, NotificationHandler<&TMissedCalls::OnNotify>(this));
}

TMissedCalls::~TMissedCalls()
{
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : MissedCallsNotifications)
        centre.RemoveObserver(id, NotificationHandler<&TMissedCalls::OnNotify>(this));
}

void TMissedCalls::OnNotify(uint32_t id, intptr_t, void*)
{
    if (id == KM_LOGIN)
        ResetSince();
    else
        Recount();
}

void TMissedCalls::ResetSince()
{
    FSince = CallLogEnvironment().ServerTime();
    Recount();
}

void TMissedCalls::Recount()
{
    int count = 0;
    FLog.Lock();
    for (int i = 0; i < FLog.GetCount(); ++i)
    {
        const auto* call = dynamic_cast<const TLogCall*>(FLog.GetEntry(i));
        // Compared in seconds: the row's and the PBX's time on one clock.
        if (call != nullptr && ServerDateTime(call->SortTime()) >= FSince - 1e-9 &&
            call->CallType() == LogCallTypeVoice && call->Direction() == LogCallIncoming && call->IsNotConnected() &&
            call->RedirectServiceText().isEmpty())
            ++count;
    }
    FLog.Unlock();
    if (count == FCount)
        return;
    FCount = count;
    CallLogEnvironment().Notify(KM_MISSED_CALLS_CHANGED);
}
