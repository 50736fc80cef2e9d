#include "UserCHRState.h"

#include "AppNotifications.h"

#include "IPC_ClientLists.h"

void TUserCallHandlingRulesState::OnStatusChanged(bool present, bool active)
{
    FCallHandlingPresent = present;
    FCallHandlingActive = active;
    UI_Notification(KM_CHR_STATUS_CHANGED);
}

void TUserCallHandlingRulesState::OnRuleChanged(const TClient_CHRChanged& changed)
{
    // The send is synchronous: the copy outlives every handler.
    TClient_CHRChanged copy = changed;
    UI_Notification(KM_CHR_CHANGED, 0, reinterpret_cast<LPARAM>(&copy));
}
