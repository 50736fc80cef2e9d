#include "PreferencesPage.h"

#include "UserPreferencesViewForm.h"

TPreferencesDialogState::TPreferencesDialogState(IUserPreferencesViewEnvironment& environment)
    : Environment(environment), Preferences(environment.Preferences())
{
}
