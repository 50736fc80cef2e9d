#include "PreferencesServices.h"

#include "UserPreferencesViewForm.h"
#include "UserSoundsConditions.h"
#include "UserSoundsManager.h"

void TPreferencesServices::PlaySoundFile(const QString& fileName)
{
    FPlayer.PlaySoundFile(fileName);
}

void TPreferencesServices::SoundsTick()
{
    TUserSoundsManager::Instance().Tick();
}

void TPreferencesServices::ShowUserPreferences(int page)
{
    ShowUserPreferencesView(ProgramUserPreferencesEnvironment(), page);
}

void TPreferencesServices::AddSoundCondition(TUserSoundsConditionPtr condition)
{
    TUserSoundsManager::Instance().Add(std::move(condition));
}

void TPreferencesServices::RemoveSoundCondition(TUserSoundsConditionPtr pattern)
{
    TUserSoundsManager::Instance().Remove(std::move(pattern));
}

TUserSoundsConditionPtr TPreferencesServices::NewOnHoldSoundCondition()
{
    return std::make_unique<TUserSoundsCondition_OnHold>();
}

TUserSoundsConditionPtr TPreferencesServices::NewOnInternalIncomingCallSoundCondition(const TGUID& sessionGuid)
{
    return std::make_unique<TUserSoundsCondition_OnInternalIncomingCall>(sessionGuid);
}

TUserSoundsConditionPtr TPreferencesServices::NewOnExternalIncomingCallSoundCondition(const TGUID& sessionGuid)
{
    return std::make_unique<TUserSoundsCondition_OnExternalIncomingCall>(sessionGuid);
}

TUserSoundsConditionPtr TPreferencesServices::NewOnChatRequestSoundCondition(const TGUID& sessionGuid)
{
    return std::make_unique<TUserSoundsCondition_OnChatRequest>(sessionGuid);
}

TUserSoundsConditionPtr TPreferencesServices::NewOnChatSoundCondition(const QString& windowKey)
{
    return std::make_unique<TUserSoundsCondition_OnChat>(windowKey);
}

TUserSoundsConditionPtr TPreferencesServices::NewOnIMSoundCondition(const QString& windowKey)
{
    return std::make_unique<TUserSoundsCondition_OnIM>(windowKey);
}

TUserSoundsConditionPtr TPreferencesServices::NewVoiceMailSoundCondition()
{
    return std::make_unique<TUserSoundsCondition_VoiceMail>();
}

TUserSoundsConditionPtr TPreferencesServices::NewFailureSoundCondition(const QString& notifierId)
{
    return std::make_unique<TUserSoundsCondition_Failure>(notifierId);
}
