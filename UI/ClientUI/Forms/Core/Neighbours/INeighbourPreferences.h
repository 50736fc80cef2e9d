#pragma once

// What the client core, the main window, the calls and the voicemail use
// of the preferences dialog, the event sounds and the call rules. The
// preferences subsystem installs its implementation with
// SetPreferencesServices at start; until then a neutral one answers (no
// dialog, no conditions, every sound the default beep). User-interface
// thread only, but for the sound conditions' Add and Remove, which any
// thread may call.

#include "QVTypes.h"
#include "UserSounds.h"

#include <QString>

#include <memory>

// An event that sounds: the sounds manager plays it when it is added and,
// while it repeats, again when it is due, until it is finished. Its checks
// and its playing run under the manager's lock.
class IUserSoundsCondition
{
public:
    virtual ~IUserSoundsCondition() = default;

    // The two stand for the same event.
    virtual bool SameCondition(const IUserSoundsCondition& other) const = 0;
    // Asked of a listed condition when an equal one arrives: true lets the
    // newcomer take its place.
    virtual bool ReplacesExisting(const IUserSoundsCondition& newcomer) const = 0;
    // The sound should be played again now.
    virtual bool IsDue() = 0;
    // The event is over; once true it stays true.
    virtual bool IsFinished() = 0;
    virtual const TUserSound& GetSound() const = 0;
    // Plays the sound and records the time.
    virtual void Play() = 0;
};

using TUserSoundsConditionPtr = std::unique_ptr<IUserSoundsCondition>;

class IPreferencesServices
{
public:
    // Plays the file asynchronously when it exists, else the default beep.
    virtual void PlaySoundFile(const QString& fileName) = 0;
    // The sound manager's once-a-second tick.
    virtual void SoundsTick() = 0;
    // Page 0 as it was, 1 to 14 a given page (9: call-handling rules).
    virtual void ShowUserPreferences(int page) = 0;

    // ---- the sounds manager and its conditions ----
    // The members below answer neutrally until the preferences subsystem
    // brings its own: no conditions (null), and adding one beeps.

    // Takes the condition (null: the default beep) and plays it; an equal
    // listed one is replaced, or the newcomer dropped.
    virtual void AddSoundCondition(TUserSoundsConditionPtr condition);
    // Removes every listed condition equal to the pattern, then frees it.
    virtual void RemoveSoundCondition(TUserSoundsConditionPtr pattern);

    // The conditions, each with the user's current sound of its kind. The
    // incoming-call and chat-request ones are keyed by the session's GUID,
    // the chat and instant-message ones by the window key of the sender
    // (ActiveWindowKey) and the failure one by the popup's notifier id.
    virtual TUserSoundsConditionPtr NewOnHoldSoundCondition();
    virtual TUserSoundsConditionPtr NewOnInternalIncomingCallSoundCondition(const TGUID& sessionGuid);
    virtual TUserSoundsConditionPtr NewOnExternalIncomingCallSoundCondition(const TGUID& sessionGuid);
    virtual TUserSoundsConditionPtr NewOnChatRequestSoundCondition(const TGUID& sessionGuid);
    virtual TUserSoundsConditionPtr NewOnChatSoundCondition(const QString& windowKey);
    virtual TUserSoundsConditionPtr NewOnIMSoundCondition(const QString& windowKey);
    virtual TUserSoundsConditionPtr NewVoiceMailSoundCondition();
    virtual TUserSoundsConditionPtr NewFailureSoundCondition(const QString& notifierId);

protected:
    ~IPreferencesServices() = default;
};

IPreferencesServices& PreferencesServices();
IPreferencesServices* SetPreferencesServices(IPreferencesServices* services);
