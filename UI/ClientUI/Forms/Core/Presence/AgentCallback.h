#pragma once

// TAgentCallbackState: how many call-back requests wait in each ACD group
// (from the PBX's availability notifications) and the one call-back the
// agent is working on, from a successful take to a sent result. While one
// is in progress the presence machines count the agent as busy.
//
// Owned by the client state; user-interface thread only.

#include "QVTypes.h"

#include "IPC_OutboundPassword.h"

#include <QString>
#include <QVector>

#include <cstdint>

class TUserMode;
class TUserPresence;

class TAgentCallbackState final
{
public:
    struct TPendingCount
    {
        TGroupId GroupId;
        int32_t Count = 0;
    };

    // Neither owned; without them no event is raised and no group is the
    // active mode.
    void SetPresence(TUserPresence* presence) { FPresence = presence; }
    void SetUserMode(const TUserMode* mode) { FMode = mode; }

    // Looking up a group not seen yet appends it with count 0.
    bool HasPendingCallbacks(const TGroupId& groupId);
    int32_t PendingCallbackCount(const TGroupId& groupId);
    const QVector<TPendingCount>& PendingCounts() const { return FPending; }

    bool IsCallbackInProgress() const;
    TGroupId GetActiveGroupId() const;
    QString GetPhoneToCall() const;
    const t_om_base_record& Record() const { return FRecord; }

    // The PBX's user notification of kind 130; KM_AGENT_CALLBACK_CHANGED
    // when the count changed.
    void OnAvailabilityNotification(const t_rec_availability& availability);
    // The sessions frame's "Get callback record": true when the call-back
    // window may open. A take the PBX fails, or one without a number to
    // call (reported back as cancelled), ends the call-back at once.
    bool TakeCallback(const TGroupId& groupId);
    // The call-back window's outcome; false (everything kept, so the agent
    // can try again) when it could not be sent.
    bool SendCallbackResult(const QString& number, e_om_result result, uint32_t nextCallTime);

private:
    TPendingCount& Entry(const TGroupId& groupId);
    void Clear();
    void Raise(const TGroupId& groupId, int event);

    TUserPresence* FPresence = nullptr;
    const TUserMode* FMode = nullptr;
    QVector<TPendingCount> FPending;
    t_om_base_record FRecord = EmptyRecord();

    static t_om_base_record EmptyRecord();
};
