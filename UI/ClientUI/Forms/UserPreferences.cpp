#include "UserPreferences.h"

#include "SettingsContainer.h"

void TUserPreferences::LoadSettings(TAbstractStorage&) {}

bool TUserPreferences::SaveSettings(TAbstractStorage&)
{
    return true;
}
