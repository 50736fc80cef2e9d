#pragma once

// What the session rows and the session frames ask of the rest of the
// program: the calls-and-chat services, the session appearance and font
// preferences, the user's modes, the bound device and the clock. The
// program answers over its singletons (TSessionAreaProgramEnvironment);
// tests give a fake. User-interface thread only.

#include "QVTypes.h"
#include "Tools.h"

#include <QString>

#include <vector>

class IAddressBookEntry;
using TAddressBookEntries = std::vector<const IAddressBookEntry*>;
class ICallsServices;
class ISession;
class QFont;

class ISessionAreaEnvironment
{
public:
    virtual ~ISessionAreaEnvironment() = default;

    virtual ICallsServices& Calls() = 0;

    // ---- preferences ----
    // "SessionAppearance": "ShowSessionTypeImage" (default on) and
    // "ShowCtrlButtons" (default off).
    virtual bool ShowSessionTypeImage() const = 0;
    virtual bool ShowCtrlButtons() const = 0;
    // The general appearance preferences' font applied to the font.
    virtual void ApplyAppearanceFont(QFont& font) const = 0;

    // ---- the user's modes ----
    virtual bool IsModeActive(const TGroupId& groupId) const = 0;
    virtual bool IsOnlyMode(const TGroupId& groupId) const = 0;
    virtual TGroupId ActiveModeGroup() const = 0;
    virtual void SetActiveGroupId(const TGroupId& groupId) = 0;
    virtual QString ModeCaption(const TGroupId& groupId) const = 0;
    // The group is in the user's group list as an operator group.
    virtual bool IsOperatorGroup(const TGroupId& groupId) const = 0;
    // The ids of the user's group list, in its order.
    virtual std::vector<TGroupId> UserGroups() const = 0;

    // ---- the agent call-backs waiting in a group ----
    virtual bool HasPendingCallbacks(const TGroupId& groupId) = 0;
    virtual int PendingCallbackCount(const TGroupId& groupId) = 0;
    // Whether a call-back record was taken for the group: the call-back
    // window may open.
    virtual bool TakeCallback(const TGroupId& groupId) = 0;

    // The Ctrl key is held down (resizing frames against the last one).
    virtual bool IsCtrlDown() const = 0;

    virtual bool IsBoundDeviceActive() const = 0;
    // The dragged address-book entries can be called.
    virtual bool CanCallEntries(const TAddressBookEntries& entries) const = 0;

    // The popup text "Unable to perform command" with the session's type
    // picture.
    virtual void ShowCommandRefused(const ISession& session) = 0;

    // Local date and time.
    virtual TDateTime Now() const = 0;
};

// Over the program's singletons: the client state's preferences and user
// mode, the bound state, the popups and the system clock.
class TSessionAreaProgramEnvironment final : public ISessionAreaEnvironment
{
public:
    ICallsServices& Calls() override;
    bool ShowSessionTypeImage() const override;
    bool ShowCtrlButtons() const override;
    void ApplyAppearanceFont(QFont& font) const override;
    bool IsModeActive(const TGroupId& groupId) const override;
    bool IsOnlyMode(const TGroupId& groupId) const override;
    TGroupId ActiveModeGroup() const override;
    void SetActiveGroupId(const TGroupId& groupId) override;
    QString ModeCaption(const TGroupId& groupId) const override;
    bool IsOperatorGroup(const TGroupId& groupId) const override;
    std::vector<TGroupId> UserGroups() const override;
    bool HasPendingCallbacks(const TGroupId& groupId) override;
    int PendingCallbackCount(const TGroupId& groupId) override;
    bool TakeCallback(const TGroupId& groupId) override;
    bool IsCtrlDown() const override;
    bool IsBoundDeviceActive() const override;
    bool CanCallEntries(const TAddressBookEntries& entries) const override;
    void ShowCommandRefused(const ISession& session) override;
    TDateTime Now() const override;
};
