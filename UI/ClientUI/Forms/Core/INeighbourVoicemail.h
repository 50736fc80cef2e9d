#pragma once

// What the client core and the main window use of the voicemail centre and
// its windows. The voicemail subsystem installs its implementation with
// SetVoicemailServices; until then a neutral one answers (no messages), so
// the after-log-on sequence runs. User-interface thread only.

#include "QVTypes.h"

struct Vmclient_init_resp;
namespace IPC_Client2UI
{
struct CLNT_UI_Notification;
}

class IVoicemailServices
{
public:
    // Creates the voicemail centre (after log-on); false when it cannot exist.
    virtual bool CreateCenter() = 0;
    virtual void CloseCenter() = 0;
    virtual void HandleNotification(const IPC_Client2UI::CLNT_UI_Notification& notification) = 0;
    virtual void HandleInitResponse(const Vmclient_init_resp& response) = 0;
    virtual int GetNewMessageCount() const = 0;
    virtual TMailIdDynArray GetNewMessageIds() const = 0;
    // With the flag the newest new message is selected.
    virtual void ShowVoiceMailView(bool selectNewest) = 0;
    // Whether voice mail may be left for the group: always for a group;
    // for the null group (the user's own) mode 1 always, modes 0 and 2
    // when the directory says the logged-on user can receive voice mail.
    // Another mode is an assertion failure.
    virtual bool IsVoiceMailAllowed(int mode, const TGroupId& groupId);

protected:
    ~IVoicemailServices() = default;
};

IVoicemailServices& VoicemailServices();
IVoicemailServices* SetVoicemailServices(IVoicemailServices* services);
