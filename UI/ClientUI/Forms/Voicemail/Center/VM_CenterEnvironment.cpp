// The voicemail centre's view of the running program: the client core's
// connection, mode and directory, the user's preferences, the popups, the
// event sounds and the notifications.

#include "VM_Center.h"

#include "AppNotifications.h"
#include "ClientConnect.h"
#include "ClientState.h"
#include "FileTools.h"
#include "INeighbourPreferences.h"
#include "IPC_ResultWrappers.h"
#include "IPC_VMClient.h"
#include "QVDirectoryInfo.h"
#include "QVUserGlobals.h"
#include "QVUserGraphicRes.h"
#include "SettingsContainer.h"
#include "Tools.h"
#include "UserMode.h"
#include "UserNotification.h"
#include "UserPreferences.h"
#include "UserRoleGroupList.h"
#include "VMPreferences.h"
#include "VM_Message.h"
#include "VM_Transfer.h"

#include <QApplication>

namespace
{
constexpr int VoiceMailToolbarImage = 12;

// The voice-mail command's tool-bar picture in its enabled form.
class TVoiceMailImageProvider final : public TQVORRefBitmapImageProvider
{
public:
    TVoiceMailImageProvider() : TQVORRefBitmapImageProvider(GetToolbarImage(VoiceMailToolbarImage, true)) {}
};

class TProgramVMCenterEnvironment final : public IVM_CenterEnvironment
{
public:
    bool IsConnected() override { return TClientConnection::Instance().IsConnected(); }
    bool IsUserRoleActive() override { return State().UserMode().IsModeActive(GetNullGroupId()); }
    bool OwnEntityMayReceiveVoiceMail() override
    {
        return CanReceiveVoiceMail(TClientConnection::Instance().GetOwnEntity());
    }
    TGroupIdDynArray ActiveGroups() override { return State().UserMode().ActiveGroups(); }
    QString ModeCaption(const TGroupId& group) override { return State().UserMode().ModeCaption(group); }
    bool IsUserGroup(const TGroupId& group) override
    {
        return State().UserMode().GroupList().FindGroup(group) != nullptr;
    }
    TVMPreferences& Preferences() override { return State().UserPreferences().VoiceMail(); }
    void FlushPreferences() override
    {
        TAbstractStorage& storage = State().UserStorage();
        Preferences().Save(storage);
        storage.Flush();
    }
    bool CanWriteFolder(const QString& folder) override { return CanWriteToDirectory(folder); }
    QString LocalTempFolder() override { return GetLocalTempFolder(); }
    QString DropFilesFolder() override { return GetCacheTempFolder(); }

    bool SendInitRequest(const TGroupId& group) override
    {
        return TClientConnection::Instance().InitVMInfoTransmission(group);
    }
    bool SubmitUpdate(const Vmclient_user_update& request, int& result, QVector<TVMUnsentMail>* unsent) override
    {
        IPC_UI_UILib::t_UpdateMBoxResult_res answer{};
        const bool called = TClientConnection::Instance().SubmitVMUpdate(request, answer);
        if (called)
        {
            result = answer.value.overall_res;
            if (unsent != nullptr)
                for (uint32_t i = 0; i < answer.value.unsended_mails.count; ++i)
                {
                    const UnsendedMailType& mail = answer.value.unsended_mails.items[i];
                    unsent->push_back({mail.mailid_, IdOfDbId(mail.user_id_), mail.clientType_, mail.res_});
                }
        }
        UpdateMBoxResult_Free(&answer.value);
        return called;
    }

    void Broadcast(uint32_t id) override { UI_Notification(id); }
    void ShowNewMessageNotice(const QString& key, const QString& text) override
    {
        QWidget* main = MainWindow();
        if (QApplication::activeWindow() != nullptr && main != nullptr && main->isActiveWindow())
            return;
        if (main != nullptr)
            FlashWindowUntilForeground(main, 1);
        ShowPopupText(text, key, PopupSoundNone, 0, std::make_unique<TVoiceMailImageProvider>());
    }
    void StartVoiceMailSound() override
    {
        PreferencesServices().AddSoundCondition(PreferencesServices().NewVoiceMailSoundCondition());
    }
    void StopVoiceMailSound() override
    {
        PreferencesServices().RemoveSoundCondition(PreferencesServices().NewVoiceMailSoundCondition());
    }

    void ReceiveMessageFile(int kind, const QString& remote, const QString& localFile) override
    {
        ::ReceiveMessageFile(kind, remote, localFile);
    }

private:
    static TClientState& State() { return TClientState::Instance(); }
};
} // namespace

IVM_CenterEnvironment& ProgramVMCenterEnvironment()
{
    static TProgramVMCenterEnvironment environment;
    return environment;
}
