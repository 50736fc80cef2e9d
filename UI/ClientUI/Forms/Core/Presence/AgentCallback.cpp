/*
 * Follows one agent call-back from the waiting counts to the sent result. Availability
 * notifications fill the counts, TakeCallback moves the agent into the group's mode and fetches a
 * record from the PBX, and SendCallbackResult returns that record with its outcome. The group id
 * in FRecord doubles as the state: while it is not null a call-back is in progress. Presence
 * events are raised around these steps so that the agent's presence follows.
 */
#include "AgentCallback.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "UserMode.h"
#include "UserPresence.h"

#include <cstring>

namespace
{
TGroupId FromDbId(const DB_ID& id)
{
    TGroupId result;
    result.Lo = id.boxID;
    result.Hi = id.dbID;
    return result;
}

DB_ID ToDbId(const TGroupId& id)
{
    DB_ID result;
    result.boxID = id.Lo;
    result.dbID = id.Hi;
    return result;
}
} // namespace

t_om_base_record TAgentCallbackState::EmptyRecord()
{
    t_om_base_record record{};
    // The null group here is what IsCallbackInProgress reads as no call-back.
    record.operator_id = ToDbId(GetNullGroupId());
    return record;
}

// The reference points into FPending, so use it before another lookup can append and move the
// entries.
TAgentCallbackState::TPendingCount& TAgentCallbackState::Entry(const TGroupId& groupId)
{
    for (TPendingCount& entry : FPending)
        if (SameGroupId(entry.GroupId, groupId))
            return entry;
    FPending.append(TPendingCount{groupId, 0});
    return FPending.last();
}

bool TAgentCallbackState::HasPendingCallbacks(const TGroupId& groupId)
{
    return Entry(groupId).Count > 0;
}

int32_t TAgentCallbackState::PendingCallbackCount(const TGroupId& groupId)
{
    return Entry(groupId).Count;
}

bool TAgentCallbackState::IsCallbackInProgress() const
{
    return !IsNullGroupId(GetActiveGroupId());
}

TGroupId TAgentCallbackState::GetActiveGroupId() const
{
    return FromDbId(FRecord.operator_id);
}

QString TAgentCallbackState::GetPhoneToCall() const
{
    return QString::fromUtf8(FRecord.phone2call,
                             static_cast<qsizetype>(strnlen(FRecord.phone2call, sizeof(FRecord.phone2call))));
}

void TAgentCallbackState::OnAvailabilityNotification(const t_rec_availability& availability)
{
    TPendingCount& entry = Entry(FromDbId(availability.group_id));
    // A new group starts at 0, so a first report of 0 is not announced.
    if (entry.Count == availability.records_available)
        return;
    // Stored before the notification, so a receiver that asks for the count gets the new one.
    entry.Count = availability.records_available;
    UI_Notification(KM_AGENT_CALLBACK_CHANGED);
}

void TAgentCallbackState::Clear()
{
    FRecord = EmptyRecord();
}

void TAgentCallbackState::Raise(const TGroupId& groupId, int event)
{
    if (FPresence != nullptr)
        FPresence->RaiseEvent(groupId, static_cast<TPresenceTransitionEvent>(event));
}

bool TAgentCallbackState::TakeCallback(const TGroupId& groupId)
{
    // Checked before any event is raised, so a refused take leaves presence and mode alone.
    if (IsCallbackInProgress() || !HasPendingCallbacks(groupId))
        return false;
    // An available agent becomes Active and this group the active mode.
    Raise(groupId, pte_AgentCallbackRequest);
    // The event above is what switches the mode. If the agent could not become active the mode is
    // still another one, and the PBX is not asked.
    if (FMode == nullptr || !SameGroupId(FMode->ActiveModeGroup(), groupId))
        return false;
    t_om_base_record record = EmptyRecord();
    const bool taken = TClientConnection::Instance().TakeAgentCallback(groupId, record);
    if (taken && strnlen(record.phone2call, sizeof(record.phone2call)) > 0)
    {
        FRecord = record;
        // The requested group is written over whatever the PBX put there, since this field marks
        // the call-back as in progress.
        FRecord.operator_id = ToDbId(groupId);
        return true;
    }
    // Nothing the call-back window could finish: the PBX gets a record
    // without a number back as cancelled, and the agent is freed.
    if (taken)
    {
        record.last_call_res = OM_RES_Cancelled;
        TClientConnection::Instance().SendAgentCallbackResult(record);
    }
    // Cleared before the event, because the presence machines count the agent as busy while a
    // call-back is in progress.
    Clear();
    Raise(groupId, pte_AgentCallbackCancelled);
    return false;
}

bool TAgentCallbackState::SendCallbackResult(const QString& number, e_om_result result, uint32_t nextCallTime)
{
    QV_ASSERT(IsCallbackInProgress(), "AgentCallback");
    // Works on a copy, so a failed send leaves the taken record and its number for another try.
    t_om_base_record record = FRecord;
    // Without this a shorter number would keep the old tail: "42" over "5551234" would read
    // "4251234".
    std::memset(record.phone2call, 0, sizeof(record.phone2call));
    const QByteArray text = number.toUtf8();
    // A longer number is cut to the field, which then has no terminator. Readers limit the length
    // with strnlen for that reason.
    std::memcpy(record.phone2call, text.constData(),
                std::min(static_cast<size_t>(text.size()), sizeof(record.phone2call)));
    record.last_call_res = result;
    record.next_call_time = nextCallTime;
    if (!TClientConnection::Instance().SendAgentCallbackResult(record))
        return false;
    // Read before Clear, which resets the group.
    const TGroupId group = GetActiveGroupId();
    Clear();
    // Cancelled and timed-out results free the agent directly; the others count as a finished
    // call-back, which can lead to wrap-up.
    Raise(group, result == OM_RES_Cancelled || result == OM_RES_Timeout ? pte_AgentCallbackCancelled
                                                                        : pte_AgentCallbackDone);
    return true;
}
