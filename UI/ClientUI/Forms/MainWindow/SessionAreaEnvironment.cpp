/*
 * Answers what the session rows and frames ask of the program by passing each question on to the
 * client state, the calls services or the address book services. The class keeps no copy of an
 * answer, so a changed preference or mode counts from the next call. A few methods do more than
 * forward: they turn the group list into ids, build the popup for a refused command or convert the
 * clock's time.
 */
#include "SessionAreaEnvironment.h"

#include "AgentCallback.h"
#include "ClientState.h"
#include "INeighbourAddressBook.h"
#include "INeighbourCalls.h"
#include "QVUserGraphicRes.h"
#include "UserMode.h"
#include "UserNotification.h"
#include "UserPreferences.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFont>

#include "QVUserResourcesLocal.h"

namespace
{
// Returns a reference, so SetActiveGroupId changes the client state's own mode and not a copy.
TUserMode& Mode()
{
    return TClientState::Instance().UserMode();
}

TUserPreferences& SessionAreaEnvironmentPreferences()
{
    return TClientState::Instance().UserPreferences();
}
} // namespace

ICallsServices& TSessionAreaProgramEnvironment::Calls()
{
    return CallsServices();
}

bool TSessionAreaProgramEnvironment::ShowSessionTypeImage() const
{
    return SessionAreaEnvironmentPreferences().SessionAppearance().ShowSessionTypeImage;
}

bool TSessionAreaProgramEnvironment::ShowCtrlButtons() const
{
    return SessionAreaEnvironmentPreferences().SessionAppearance().ShowCtrlButtons;
}

void TSessionAreaProgramEnvironment::ApplyAppearanceFont(QFont& font) const
{
    // The call below needs its leading colons, because the member function of the same name hides
    // the global one.
    const TGeneralAppearancePreferences& appearance = SessionAreaEnvironmentPreferences().GeneralAppearance();
    ::ApplyAppearanceFont(font, appearance.UseWindowsFont, appearance.FontName, appearance.FontSize);
}

bool TSessionAreaProgramEnvironment::IsModeActive(const TGroupId& groupId) const
{
    return Mode().IsModeActive(groupId);
}

bool TSessionAreaProgramEnvironment::IsOnlyMode(const TGroupId& groupId) const
{
    return Mode().IsOnlyMode(groupId);
}

TGroupId TSessionAreaProgramEnvironment::ActiveModeGroup() const
{
    return Mode().ActiveModeGroup();
}

void TSessionAreaProgramEnvironment::SetActiveGroupId(const TGroupId& groupId)
{
    Mode().SetActiveGroupId(groupId);
}

QString TSessionAreaProgramEnvironment::ModeCaption(const TGroupId& groupId) const
{
    return Mode().ModeCaption(groupId);
}

bool TSessionAreaProgramEnvironment::IsOperatorGroup(const TGroupId& groupId) const
{
    // The lookup reports through its result whether the group is in the list. The starting value
    // is deliberately not gkOperator, and a group that is not found gives false whatever kind
    // holds.
    TGroupKind kind = gkACDAgent;
    return Mode().GroupList().GetGroupKind(groupId, kind) && kind == gkOperator;
}

std::vector<TGroupId> TSessionAreaProgramEnvironment::UserGroups() const
{
    const TGroupList& groups = Mode().GroupList();
    // The ids are copied in list order, so the result stays usable when the group list changes
    // later.
    std::vector<TGroupId> ids;
    ids.reserve(static_cast<size_t>(groups.Count()));
    for (int i = 0; i < groups.Count(); ++i)
        ids.push_back(groups.GetGroup(i).Id());
    return ids;
}

bool TSessionAreaProgramEnvironment::HasPendingCallbacks(const TGroupId& groupId)
{
    return TClientState::Instance().AgentCallbackState().HasPendingCallbacks(groupId);
}

int TSessionAreaProgramEnvironment::PendingCallbackCount(const TGroupId& groupId)
{
    return TClientState::Instance().AgentCallbackState().PendingCallbackCount(groupId);
}

// Not a mere question like the two methods above: true means that a record has been taken.
bool TSessionAreaProgramEnvironment::TakeCallback(const TGroupId& groupId)
{
    return TClientState::Instance().AgentCallbackState().TakeCallback(groupId);
}

bool TSessionAreaProgramEnvironment::IsCtrlDown() const
{
    return IsKeyDown(17); // the Ctrl key's virtual key
}

bool TSessionAreaProgramEnvironment::IsBoundDeviceActive() const
{
    return CallsServices().BoundState().IsBoundDeviceActive();
}

bool TSessionAreaProgramEnvironment::CanCallEntries(const TAddressBookEntries& entries) const
{
    return AddressBookServices().AcceptEntriesDropForCall(entries);
}

void TSessionAreaProgramEnvironment::ShowCommandRefused(const ISession& session)
{
    // The text is looked up in the TSessionsFrame translation context, so the context name has to
    // stay as it is for the translation to be found. The popup receives ownership of the picture
    // provider.
    ShowPopupText(QCoreApplication::translate("TSessionsFrame", "Unable to perform command"), NewNotificationKey(), PopupSoundNone, 0,
                  std::make_unique<TQVORRefBitmapImageProvider>(GetSessionTypeImage(session.Kind(), false, false)));
}

TDateTime TSessionAreaProgramEnvironment::Now() const
{
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}
