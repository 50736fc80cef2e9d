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

#include <map>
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
    // The user's group list, in its order.
    std::vector<TGroupId> Groups;
    // Call-back records waiting per group (by the group id's text); a take
    // succeeds while TakeSucceeds is set.
    std::map<QString, int> Callbacks;
    bool TakeSucceeds = true;
    bool CtrlDown = false;
    QStringList Log; // "active group <id>", "refused <name>", "take callback <id>"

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
    std::vector<TGroupId> UserGroups() const override { return Groups; }
    bool HasPendingCallbacks(const TGroupId& groupId) override { return PendingCallbackCount(groupId) > 0; }
    int PendingCallbackCount(const TGroupId& groupId) override
    {
        const auto found = Callbacks.find(GroupIdToStr(groupId));
        return found == Callbacks.end() ? 0 : found->second;
    }
    bool TakeCallback(const TGroupId& groupId) override
    {
        Log << QStringLiteral("take callback ") + GroupIdToStr(groupId);
        return TakeSucceeds && HasPendingCallbacks(groupId);
    }
    bool IsCtrlDown() const override { return CtrlDown; }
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

