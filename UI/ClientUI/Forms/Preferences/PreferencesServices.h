#pragma once

// The preferences subsystem's services as the rest of the program reaches
// them (INeighbourPreferences.h): the event sounds through the sounds
// manager and the sound file player, and the preferences dialog. Made and
// installed at start, on
// the user-interface thread.

#include "INeighbourPreferences.h"
#include "SoundFilePlayer.h"

class TPreferencesServices final : public IPreferencesServices
{
public:
    void PlaySoundFile(const QString& fileName) override;
    void SoundsTick() override;
    void ShowUserPreferences(int page) override;

    void AddSoundCondition(TUserSoundsConditionPtr condition) override;
    void RemoveSoundCondition(TUserSoundsConditionPtr pattern) override;
    TUserSoundsConditionPtr NewOnHoldSoundCondition() override;
    TUserSoundsConditionPtr NewOnInternalIncomingCallSoundCondition(const TGUID& sessionGuid) override;
    TUserSoundsConditionPtr NewOnExternalIncomingCallSoundCondition(const TGUID& sessionGuid) override;
    TUserSoundsConditionPtr NewOnChatRequestSoundCondition(const TGUID& sessionGuid) override;
    TUserSoundsConditionPtr NewOnChatSoundCondition(const QString& windowKey) override;
    TUserSoundsConditionPtr NewOnIMSoundCondition(const QString& windowKey) override;
    TUserSoundsConditionPtr NewVoiceMailSoundCondition() override;
    TUserSoundsConditionPtr NewFailureSoundCondition(const QString& notifierId) override;

private:
    TSoundFilePlayer FPlayer;
};
