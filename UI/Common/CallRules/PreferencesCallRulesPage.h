#pragma once

// The call rules window as the preferences dialog's "Call Handling" page:
// the program installs this maker (SetPreferencesCallRulesPageMaker).

#include "UserPreferencesViewForm.h"

#include <memory>

std::unique_ptr<IPreferencesCallRulesPage> NewPreferencesCallRulesPage(QWidget* parent);
