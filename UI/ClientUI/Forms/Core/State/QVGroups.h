#pragma once

// TQVGroups: the systems of the PBX network the user's system belongs to,
// as the PBX lists them after log-on and updates them later, so that users
// of another system can be marked as foreign and their system named.
// Owned by the client state; user-interface thread only.

#include "QVUserGlobals.h"

#include <QString>
#include <QVector>

#include <cstdint>

struct t_QVGroups_list;

struct TQVSystem
{
    int32_t Number = 0;
    QString Name;
};

class TQVGroups final
{
public:
    int Count() const { return FSystems.size(); }
    const TQVSystem& GetSystem(int index) const { return FSystems.at(index); }
    const TQVSystem* FindSystem(int32_t number) const;
    QString SystemName(int32_t number) const;
    // True also when either number is 0.
    bool IsLocalSystem(int32_t number) const;

    // GetQVGroupsList, applied (a failed request applies an empty list whose
    // own number is 0). 0 when the request succeeded, 2 when it failed.
    TStepResult AfterSuccessLogin();
    // KM_QV_GROUPS_CHANGED when the systems (by number and name, in any
    // order) or the own number changed.
    void ApplyList(const t_QVGroups_list& list);

    int32_t OwnNumber() const { return FOwnNumber; }

private:
    int32_t FOwnNumber = -1; // unknown until the first list
    QVector<TQVSystem> FSystems;
};
