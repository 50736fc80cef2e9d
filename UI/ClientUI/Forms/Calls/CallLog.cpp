#include "CallLog.h"

#include "CallLogEnvironment.h"
#include "LogCall.h"

#include "AppNotifications.h"
#include "NotificationCenter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <set>
#include <utility>

namespace
{
const uint32_t CallLogNotifications[] = {KM_USER_PREFERENCES_CHANGED, KM_CONNECTION_LOST};

bool SameLimits(const StartNotificationRequest& a, const StartNotificationRequest& b)
{
    return a.isDayCountActive == b.isDayCountActive && a.dayCount == b.dayCount &&
           a.isSessionCountActive == b.isSessionCountActive && a.sessionCount == b.sessionCount;
}
} // namespace

TLog::TLog()
{
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : CallLogNotifications)
        centre.AddObserver(id, NotificationHandler<&TLog::OnNotify>(this));
}

TLog::~TLog()
{
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : CallLogNotifications)
        centre.RemoveObserver(id, NotificationHandler<&TLog::OnNotify>(this));
}

void TLog::OnNotify(uint32_t id, intptr_t, void*)
{
    if (id == KM_CONNECTION_LOST)
    {
        // The next download asks again.
        FLastRequest = StartNotificationRequest{};
        return;
    }
    if (!CallLogEnvironment().Loaded())
        return;
    StartDownload();
    ApplyLimits();
}

void TLog::StartDownload()
{
    ICallLogEnvironment& environment = CallLogEnvironment();
    const TLogLimits limits = environment.Limits();
    if (!limits.Active)
    {
        environment.StopCdrNotification();
        FLastRequest = StartNotificationRequest{};
        ApplyLimits();
        return;
    }
    StartNotificationRequest request{};
    request.isDayCountActive = limits.TimeActive;
    request.dayCount = limits.TimeValue;
    request.isSessionCountActive = limits.CountActive;
    request.sessionCount = limits.CountValue;
    if (SameLimits(request, FLastRequest))
        return;
    if (environment.StartCdrNotification(request))
        FLastRequest = request;
}

bool TLog::ApplyCountLimit()
{
    const TLogLimits limits = CallLogEnvironment().Limits();
    if (!limits.Active || !limits.CountActive)
        return false;
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    const size_t keep = static_cast<size_t>(std::max(limits.CountValue, 0));
    if (FEntries.size() <= keep)
        return false;
    FEntries.resize(keep);
    return true;
}

void TLog::ApplyLimits()
{
    ICallLogEnvironment& environment = CallLogEnvironment();
    const TLogLimits limits = environment.Limits();
    bool changed = false;
    if (!limits.Active)
    {
        const std::lock_guard<std::recursive_mutex> guard(FLock);
        changed = !FEntries.empty();
        FEntries.clear();
    }
    else
    {
        changed = ApplyCountLimit();
        if (limits.TimeActive)
        {
            const std::lock_guard<std::recursive_mutex> guard(FLock);
            const TDateTime now = environment.Now();
            // Whole days between now and the oldest row's time.
            while (!FEntries.empty() &&
                   std::floor(std::fabs(now - FEntries.back()->GetTime()) + 1e-9) > limits.TimeValue)
            {
                FEntries.pop_back();
                changed = true;
            }
        }
    }
    if (changed)
        environment.Notify(KM_LOG_CHANGED);
}

bool TLog::IsListed(int32_t recordId, int32_t time) const
{
    // First row older than the record: it would go after rows of its time.
    const auto place = std::partition_point(FEntries.begin(), FEntries.end(),
                                            [time](const std::unique_ptr<TLogEntry>& entry)
                                            { return entry->SortTime() >= time; });
    // Listed already: among the rows of its time and the nearest later one.
    for (auto it = place; it != FEntries.begin();)
    {
        --it;
        if ((*it)->RecordId() == recordId)
            return true;
        if ((*it)->SortTime() != time)
            break;
    }
    return false;
}

void TLog::AddRecords(const CdrRecord* records, uint32_t count)
{
    {
        const std::lock_guard<std::recursive_mutex> guard(FLock);
        // The block's new rows, then one merge in place from the oldest end:
        // each row lands after the rows of its time, as if inserted one by
        // one, without moving the list once for every record nor building
        // it anew for every block.
        std::vector<std::unique_ptr<TLogEntry>> fresh;
        std::set<std::pair<int32_t, int32_t>> taken; // the block's (time, id)
        for (uint32_t i = 0; i < count; ++i)
        {
            const CdrRecord& record = records[i];
            const int32_t time = record.connect_time > 0 ? record.connect_time : record.end_time;
            if (IsListed(record.id, time) || !taken.emplace(time, record.id).second)
                continue;
            fresh.push_back(std::make_unique<TLogCall>(record));
        }
        const auto newer = [](const std::unique_ptr<TLogEntry>& a, const std::unique_ptr<TLogEntry>& b)
        { return a->SortTime() > b->SortTime(); };
        std::stable_sort(fresh.begin(), fresh.end(), newer);
        size_t listed = FEntries.size();
        size_t added = fresh.size();
        FEntries.resize(listed + added);
        // Listed rows first among equal times: a listed row moves behind a
        // new one only when it is older. The rows newer than every new one
        // stay where they are.
        for (size_t place = FEntries.size(); added > 0;)
        {
            if (listed > 0 && FEntries[listed - 1]->SortTime() < fresh[added - 1]->SortTime())
                FEntries[--place] = std::move(FEntries[--listed]);
            else
                FEntries[--place] = std::move(fresh[--added]);
        }
    }
    ApplyCountLimit();
    CallLogEnvironment().Notify(KM_LOG_CHANGED);
}

void TLog::AddRecords(const IPC_CDR2Qvor_Client::CdrRecords& records)
{
    AddRecords(records.records.items, records.records.count);
}

TLogCall* TLog::FindCallByNotableId(int32_t notableCallId) const
{
    if (notableCallId == -1)
        return nullptr;
    for (const std::unique_ptr<TLogEntry>& entry : FEntries)
        if (auto* call = dynamic_cast<TLogCall*>(entry.get()))
            if (call->CallNotes().NotableCallId == notableCallId)
                return call;
    return nullptr;
}

bool TLog::ReloadCallNotes(int32_t notableCallId)
{
    TLogCall* call = FindCallByNotableId(notableCallId);
    return call != nullptr && CallLogEnvironment().ReloadCallNotes(call->CallNotes());
}

void TLog::OnCallNotesChanged(int32_t notableCallId)
{
    if (ReloadCallNotes(notableCallId))
        CallLogEnvironment().Notify(KM_LOG_CHANGED);
}
