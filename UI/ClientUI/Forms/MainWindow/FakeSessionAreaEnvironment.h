#pragma once

// The session rows' and frames' environment for tests: the preferences,
// the modes and the clock as fields, every request recorded. Header only;
// user-interface thread.

#include "INeighbourCalls.h"
#include "QVUserResourcesLocal.h"
#include "SessionAreaEnvironment.h"

#include <QDateTime>
#include <QFont>
#include <QStringList>

#include <vector>

class TFakeSessionAreaEnvironment final : public ISessionAreaEnvironment
{
public:
    explicit TFakeSessionAreaEnvironment(ICallsServices& calls) : FCalls(calls) {}

    bool ShowType = true;
    bool ShowCtrl = false;
    // The user mode (null group) is active; so are these groups.
    bool UserModeActive = true;
    std::vector<TGroupId> ActiveGroups;
    bool OnlyMode = true;
    TGroupId ActiveGroup;
    bool DeviceActive = false;
    bool EntriesCallable = false;
    bool OperatorGroup = false;
    TDateTime Clock = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 16), QTime(12, 0)));
    QStringList Log; // "active group <id>", "refused <name>"

    ICallsServices& Calls() override { return FCalls; }
    bool ShowSessionTypeImage() const override { return ShowType; }
    bool ShowCtrlButtons() const override { return ShowCtrl; }
    void ApplyAppearanceFont(QFont&) const override {}
    bool IsModeActive(const TGroupId& groupId) const override
    {
        if (IsNullGroupId(groupId))
            return UserModeActive;
        for (const TGroupId& group : ActiveGroups)
            if (SameGroupId(group, groupId))
                return true;
        return false;
    }
    bool IsOnlyMode(const TGroupId&) const override { return OnlyMode; }
    TGroupId ActiveModeGroup() const override { return ActiveGroup; }
    void SetActiveGroupId(const TGroupId& groupId) override
    {
        ActiveGroup = groupId;
        Log << QStringLiteral("active group ") + GroupIdToStr(groupId);
    }
    QString ModeCaption(const TGroupId& groupId) const override
    {
        return IsNullGroupId(groupId) ? QStringLiteral("alice") : QStringLiteral("group ") + GroupIdToStr(groupId);
    }
    bool IsOperatorGroup(const TGroupId&) const override { return OperatorGroup; }
    bool IsBoundDeviceActive() const override { return DeviceActive; }
    bool CanCallEntries(const TAddressBookEntries&) const override { return EntriesCallable; }
    void ShowCommandRefused(const ISession& session) override
    {
        Log << QStringLiteral("refused ") + session.DisplayName();
    }
    TDateTime Now() const override { return Clock; }

private:
    ICallsServices& FCalls;
};

