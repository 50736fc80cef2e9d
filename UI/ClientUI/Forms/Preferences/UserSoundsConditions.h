#pragma once

// The sound conditions: one event each that the sounds manager plays and
// repeats (INeighbourPreferences.h). A condition takes a copy of the user's
// current sound of its kind when it is made; it is due again once the whole
// seconds since it last played (universal time) reach the sound's repeat
// interval, and with no repeat it is finished after its first play. The
// derived conditions end with their event:
//
//   Notification, Failure   the popup with the notifier id is no longer shown
//   IncomingCall and kin    the session with the GUID is gone, answered,
//                           idle or disconnected
//   Message, OnIM, OnChat   the window with the sender's key is the active one
//   OnHold                  no session is on hold
//   VoiceMail               no new voice messages
//
// Play goes through PreferencesServices().PlaySoundFile.
//
// Two conditions are the same event when their sounds are equal and, for
// the keyed ones, their classes and keys match. A listed on-hold condition
// keeps its place (the newcomer is dropped); the others give way.
//
// Threads: a condition is used by one thread at a time, under the manager's
// lock; the event checks ask the user-interface models.

#include "INeighbourPreferences.h"
#include "QVTypes.h"

#include <QDateTime>
#include <QString>

#include <functional>

// The universal time the conditions count with; tests set their own (an
// empty function: the system's).
QDateTime UserSoundsNowUtc();
void SetUserSoundsClock(std::function<QDateTime()> clock);

class TGenericUserSoundsCondition : public IUserSoundsCondition
{
public:
    // With the client state's current sound of the kind.
    explicit TGenericUserSoundsCondition(int kind);

    bool SameCondition(const IUserSoundsCondition& other) const override;
    bool ReplacesExisting(const IUserSoundsCondition& newcomer) const override;
    bool IsDue() override;
    bool IsFinished() override;
    const TUserSound& GetSound() const override { return FSound; }
    void Play() override;

protected:
    void Finish() { FFinished = true; }

private:
    TUserSound FSound;
    QDateTime FLastPlayed;
    bool FFinished = false;
};

class TUserSoundsCondition_Notification : public TGenericUserSoundsCondition
{
public:
    explicit TUserSoundsCondition_Notification(const QString& text);

    bool SameCondition(const IUserSoundsCondition& other) const override;
    bool IsDue() override;
    const QString& Text() const { return FText; }

private:
    QString FText;
};

class TUserSoundsCondition_Failure final : public TUserSoundsCondition_Notification
{
public:
    using TUserSoundsCondition_Notification::TUserSoundsCondition_Notification;
};

class TUserSoundsCondition_Call : public TGenericUserSoundsCondition
{
public:
    TUserSoundsCondition_Call(int kind, const TGUID& sessionGuid);

    bool SameCondition(const IUserSoundsCondition& other) const override;
    const TGUID& SessionGuid() const { return FSessionGuid; }

private:
    TGUID FSessionGuid;
};

class TUserSoundsCondition_IncomingCall : public TUserSoundsCondition_Call
{
public:
    using TUserSoundsCondition_Call::TUserSoundsCondition_Call;
    bool IsDue() override;
};

class TUserSoundsCondition_OnChatRequest final : public TUserSoundsCondition_IncomingCall
{
public:
    explicit TUserSoundsCondition_OnChatRequest(const TGUID& sessionGuid);
};

class TUserSoundsCondition_OnExternalIncomingCall final : public TUserSoundsCondition_IncomingCall
{
public:
    explicit TUserSoundsCondition_OnExternalIncomingCall(const TGUID& sessionGuid);
};

class TUserSoundsCondition_OnInternalIncomingCall final : public TUserSoundsCondition_IncomingCall
{
public:
    explicit TUserSoundsCondition_OnInternalIncomingCall(const TGUID& sessionGuid);
};

class TUserSoundsCondition_Message : public TGenericUserSoundsCondition
{
public:
    TUserSoundsCondition_Message(int kind, const QString& text);

    bool SameCondition(const IUserSoundsCondition& other) const override;
    bool IsDue() override;
    const QString& Text() const { return FText; }

private:
    QString FText;
};

class TUserSoundsCondition_OnIM final : public TUserSoundsCondition_Message
{
public:
    explicit TUserSoundsCondition_OnIM(const QString& text);
};

class TUserSoundsCondition_OnChat final : public TUserSoundsCondition_Message
{
public:
    explicit TUserSoundsCondition_OnChat(const QString& text);
};

class TUserSoundsCondition_OnHold final : public TGenericUserSoundsCondition
{
public:
    TUserSoundsCondition_OnHold();

    bool ReplacesExisting(const IUserSoundsCondition& newcomer) const override;
    bool IsDue() override;
};

class TUserSoundsCondition_VoiceMail final : public TGenericUserSoundsCondition
{
public:
    TUserSoundsCondition_VoiceMail();

    bool IsDue() override;
};
