#include "UserPresence.h"

#include "AppNotifications.h"
#include "ClientConnect.h"
#include "UserMode.h"

#include "IPC_ClientTypes.h"

void TUserPresence::AfterSuccessLogin(const TUserMode& mode)
{
    TClientConnection& connection = TClientConnection::Instance();
    FAgentPresenceGroup = GetNullId();
    FUserPresence = Client_AppearOffline;
    const Client_Presence user = mode.IsRoleActive(urUser) ? Client_Avaliable : Client_LoggedOut;
    if (user != FUserPresence)
    {
        FUserPresence = user;
        connection.ChangeUserPresence(user);
    }
    FAgentPresence = Client_AppearOffline;
    const Client_Presence agent = mode.IsRoleActive(urOperatorAgent) ? Client_Avaliable : Client_LoggedOut;
    if (agent != FAgentPresence)
    {
        FAgentPresence = agent;
        connection.ChangeAgentPresence(agent, FAgentPresenceGroup);
    }
    NotifyPresenceChanged();
}

void TUserPresence::OnServerPresenceNotification()
{
    NotifyPresenceChanged();
}

void TUserPresence::NotifyPresenceChanged()
{
    UI_Notification(KM_USER_PRESENCE_CHANGED);
}

void TUserPresence::RaiseEvent(TPresenceTransitionEvent)
{
}

void TUserPresence::RaiseEvent(const TGroupId&, TPresenceTransitionEvent)
{
}
