#include "CallLog.h"

#include "CallLogEnvironment.h"
#include "LogCall.h"

#include "AppNotifications.h"
#include "NotificationCenter.h"

#include <algorithm>
#include <cmath>
#include <iterator>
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
    if (FEntries.size() + FPushed.size() <= keep)
        return false;
    Settle();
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
        Settle();
        changed = !FEntries.empty();
        FEntries.clear();
    }
    else
    {
        changed = ApplyCountLimit();
        if (limits.TimeActive)
        {
            const std::lock_guard<std::recursive_mutex> guard(FLock);
            Settle();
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

int TLog::GetCount() const
{
    Settle();
    return static_cast<int>(FEntries.size());
}

TLogEntry* TLog::GetEntry(int index) const
{
    Settle();
    return FEntries.at(static_cast<size_t>(index)).get();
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

void TLog::DropPushedTwice() const
{
    // Per time: the listed rows and the pushed ones (in arrival order) by
    // record id; of the rows sharing an id only the first stays.
    std::vector<std::pair<int32_t, size_t>> ids; // record id, rank among the rows of the time
    std::vector<bool> twice(FPushed.size(), false);
    for (size_t first = 0; first < FPushed.size();)
    {
        const int32_t time = FPushed[first]->SortTime();
        size_t last = first;
        while (last < FPushed.size() && FPushed[last]->SortTime() == time)
            ++last;
        const auto listedFrom = std::partition_point(FEntries.begin(), FEntries.end(),
                                                     [time](const std::unique_ptr<TLogEntry>& entry)
                                                     { return entry->SortTime() > time; });
        const auto listedTo = std::partition_point(listedFrom, FEntries.end(),
                                                   [time](const std::unique_ptr<TLogEntry>& entry)
                                                   { return entry->SortTime() == time; });
        const size_t listed = static_cast<size_t>(listedTo - listedFrom);
        if (last - first > 1 || listed > 0)
        {
            ids.clear();
            for (auto it = listedFrom; it != listedTo; ++it)
                ids.emplace_back((*it)->RecordId(), static_cast<size_t>(it - listedFrom));
            for (size_t i = first; i < last; ++i)
                ids.emplace_back(FPushed[i]->RecordId(), listed + i - first);
            std::sort(ids.begin(), ids.end());
            for (size_t i = 1; i < ids.size(); ++i)
                if (ids[i].first == ids[i - 1].first)
                    twice[first + ids[i].second - listed] = true; // never a listed row: it ranks first
        }
        first = last;
    }
    size_t kept = 0;
    for (size_t i = 0; i < FPushed.size(); ++i)
        if (!twice[i])
            FPushed[kept++] = std::move(FPushed[i]);
    FPushed.resize(kept);
}

void TLog::Settle() const
{
    const std::lock_guard<std::recursive_mutex> guard(FLock);
    if (FPushed.empty())
        return;
    const auto newer = [](const std::unique_ptr<TLogEntry>& a, const std::unique_ptr<TLogEntry>& b)
    { return a->SortTime() > b->SortTime(); };
    std::stable_sort(FPushed.begin(), FPushed.end(), newer);
    DropPushedTwice();
    // One merge in place from the oldest end: each row lands after the
    // rows of its time, as if inserted one by one. Listed rows first among
    // equal times: a listed row moves behind a new one only when it is
    // older; the rows newer than every new one stay where they are.
    size_t listed = FEntries.size();
    size_t added = FPushed.size();
    FEntries.resize(listed + added);
    for (size_t place = FEntries.size(); added > 0;)
    {
        if (listed > 0 && FEntries[listed - 1]->SortTime() < FPushed[added - 1]->SortTime())
            FEntries[--place] = std::move(FEntries[--listed]);
        else
            FEntries[--place] = std::move(FPushed[--added]);
    }
    FPushed.clear();
}

void TLog::AddRecords(const CdrRecord* records, uint32_t count)
{
    {
        const std::lock_guard<std::recursive_mutex> guard(FLock);
        // The new rows wait beside the list until it is read; a record
        // pushed twice before that is dropped then.
        for (uint32_t i = 0; i < count; ++i)
        {
            const CdrRecord& record = records[i];
            const int32_t time = record.connect_time > 0 ? record.connect_time : record.end_time;
            if (!IsListed(record.id, time))
                FPushed.push_back(std::make_unique<TLogCall>(record));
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
    Settle();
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
