#include "UserSoundsConditions.h"

#include "ClientState.h"
#include "NeighbourServices.h"
#include "UserNotification.h"
#include "UserPreferences.h"
#include "WindowKey.h"

#include <mutex>

namespace
{
// Set by tests before conditions exist; read under the manager's lock by
// any thread, hence its own lock.
std::mutex GHooksMutex;
std::function<QDateTime()> GClock;

const TUserSound& CurrentSound(int kind)
{
    return TClientState::Instance().UserPreferences().Sounds().Sounds.GetItem(kind);
}

ISessionList& Sessions()
{
    return CallsServices().SessionList();
}
} // namespace

QDateTime UserSoundsNowUtc()
{
    std::function<QDateTime()> clock;
    {
        std::lock_guard<std::mutex> lock(GHooksMutex);
        clock = GClock;
    }
    return clock ? clock() : QDateTime::currentDateTimeUtc();
}

void SetUserSoundsClock(std::function<QDateTime()> clock)
{
    std::lock_guard<std::mutex> lock(GHooksMutex);
    GClock = std::move(clock);
}

// ---- generic ---------------------------------------------------------------------

TGenericUserSoundsCondition::TGenericUserSoundsCondition(int kind) : FSound(kind)
{
    FSound.Assign(CurrentSound(kind));
}

bool TGenericUserSoundsCondition::SameCondition(const IUserSoundsCondition& other) const
{
    return FSound == other.GetSound();
}

bool TGenericUserSoundsCondition::ReplacesExisting(const IUserSoundsCondition&) const
{
    return true;
}

bool TGenericUserSoundsCondition::IsDue()
{
    if (IsFinished())
        return false;
    // A condition that never played is due at once.
    if (!FLastPlayed.isValid())
        return true;
    return FLastPlayed.secsTo(UserSoundsNowUtc()) >= FSound.RepeatSeconds;
}

bool TGenericUserSoundsCondition::IsFinished()
{
    if (FSound.RepeatSeconds == 0)
        FFinished = true;
    return FFinished;
}

void TGenericUserSoundsCondition::Play()
{
    PreferencesServices().PlaySoundFile(FSound.FileName);
    FLastPlayed = UserSoundsNowUtc();
}

// ---- pop-up notifications ----------------------------------------------------------

TUserSoundsCondition_Notification::TUserSoundsCondition_Notification(const QString& text)
    : TGenericUserSoundsCondition(uskFailure), FText(text)
{
}

bool TUserSoundsCondition_Notification::SameCondition(const IUserSoundsCondition& other) const
{
    const auto* notification = dynamic_cast<const TUserSoundsCondition_Notification*>(&other);
    return notification != nullptr && notification->FText == FText &&
           TGenericUserSoundsCondition::SameCondition(other);
}

bool TUserSoundsCondition_Notification::IsDue()
{
    if (!IsPopupNotificationShown(FText))
        Finish();
    return TGenericUserSoundsCondition::IsDue();
}

// ---- calls ---------------------------------------------------------------------------

TUserSoundsCondition_Call::TUserSoundsCondition_Call(int kind, const TGUID& sessionGuid)
    : TGenericUserSoundsCondition(kind), FSessionGuid(sessionGuid)
{
}

bool TUserSoundsCondition_Call::SameCondition(const IUserSoundsCondition& other) const
{
    const auto* call = dynamic_cast<const TUserSoundsCondition_Call*>(&other);
    return call != nullptr && SameGuid(call->FSessionGuid, FSessionGuid) &&
           TGenericUserSoundsCondition::SameCondition(other);
}

bool TUserSoundsCondition_IncomingCall::IsDue()
{
    const ISession* session = Sessions().FindByGuid(SessionGuid());
    if (session == nullptr || session->IsActive() || session->IsIdleOrDisconnected())
    {
        Finish();
        return false;
    }
    return TGenericUserSoundsCondition::IsDue();
}

TUserSoundsCondition_OnChatRequest::TUserSoundsCondition_OnChatRequest(const TGUID& sessionGuid)
    : TUserSoundsCondition_IncomingCall(uskChat, sessionGuid)
{
}

TUserSoundsCondition_OnExternalIncomingCall::TUserSoundsCondition_OnExternalIncomingCall(const TGUID& sessionGuid)
    : TUserSoundsCondition_IncomingCall(uskIncomingCall, sessionGuid)
{
}

TUserSoundsCondition_OnInternalIncomingCall::TUserSoundsCondition_OnInternalIncomingCall(const TGUID& sessionGuid)
    : TUserSoundsCondition_IncomingCall(uskIncomingIntCall, sessionGuid)
{
}

// ---- messages ------------------------------------------------------------------------

TUserSoundsCondition_Message::TUserSoundsCondition_Message(int kind, const QString& text)
    : TGenericUserSoundsCondition(kind), FText(text)
{
}

bool TUserSoundsCondition_Message::SameCondition(const IUserSoundsCondition& other) const
{
    const auto* message = dynamic_cast<const TUserSoundsCondition_Message*>(&other);
    return message != nullptr && message->FText == FText && TGenericUserSoundsCondition::SameCondition(other);
}

bool TUserSoundsCondition_Message::IsDue()
{
    if (ActiveWindowKey() == FText)
        Finish();
    return TGenericUserSoundsCondition::IsDue();
}

TUserSoundsCondition_OnIM::TUserSoundsCondition_OnIM(const QString& text) : TUserSoundsCondition_Message(uskIM, text)
{
}

TUserSoundsCondition_OnChat::TUserSoundsCondition_OnChat(const QString& text)
    : TUserSoundsCondition_Message(uskChatMessage, text)
{
}

// ---- on hold and voice mail ----------------------------------------------------------

TUserSoundsCondition_OnHold::TUserSoundsCondition_OnHold() : TGenericUserSoundsCondition(uskCallOnHold) {}

bool TUserSoundsCondition_OnHold::ReplacesExisting(const IUserSoundsCondition&) const
{
    return false;
}

bool TUserSoundsCondition_OnHold::IsDue()
{
    if (!Sessions().IsSomeSessionOnHold())
    {
        Finish();
        return false;
    }
    return TGenericUserSoundsCondition::IsDue();
}

TUserSoundsCondition_VoiceMail::TUserSoundsCondition_VoiceMail() : TGenericUserSoundsCondition(uskVoiceMail) {}

bool TUserSoundsCondition_VoiceMail::IsDue()
{
    if (VoicemailServices().GetNewMessageCount() == 0)
        Finish();
    return TGenericUserSoundsCondition::IsDue();
}
