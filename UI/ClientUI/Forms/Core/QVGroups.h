#pragma once

// TQVGroups: the systems of the PBX network the user's system belongs to,
// as the PBX lists them after log-on and updates them later.
//
// Incomplete: this is the part the log-on and the receiver window need
// (the list, its request after log-on and its updates). User-interface
// thread only.

#include "QVUserGlobals.h"

#include <QString>
#include <QVector>

#include <cstdint>

struct t_QVGroups_list;

struct TQVGroupSystem
{
    int32_t Number = 0;
    QString Name;
};

class TQVGroups final
{
public:
    int Count() const { return FSystems.size(); }
    const TQVGroupSystem& GetSystem(int index) const { return FSystems.at(index); }
    const TQVGroupSystem* FindSystem(int32_t number) const;
    QString SystemName(int32_t number) const;
    // True also when either number is 0.
    bool IsLocalSystem(int32_t number) const;

    // GetQVGroupsList, applied (a failed request applies an empty list whose
    // own number is 0). 0 when the request succeeded, 2 when it failed.
    TStepResult AfterSuccessLogin();
    // KM_QV_GROUPS_CHANGED when the list changed.
    void ApplyList(const t_QVGroups_list& list);

private:
    int32_t FOwnNumber = 0;
    QVector<TQVGroupSystem> FSystems;
};
