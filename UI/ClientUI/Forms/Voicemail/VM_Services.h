#pragma once

// The voicemail subsystem's answer to the client core and the main window
// (INeighbourVoicemail.h): it reaches the voicemail centre, the box
// operations, the sound and the voicemail window.

#include "INeighbourVoicemail.h"
#include "VM_Definitions.h"

#include <QString>

class TVoicemailServices final : public IVoicemailServices
{
public:
    // Activates and opens the centre; the PBX is asked at once.
    bool CreateCenter() override;
    // Saves and closes it; it follows no change until the next log-on.
    void CloseCenter() override;
    // The voice-mail notices of the user notification class 40.
    void HandleNotification(const IPC_Client2UI::CLNT_UI_Notification& notification) override;
    void HandleInitResponse(const Vmclient_init_resp& response) override;
    int GetNewMessageCount() const override;
    TMailIdDynArray GetNewMessageIds() const override;
    void ShowVoiceMailView(bool selectNewest) override;
    bool IsVoiceMailAllowed(int mode, const TGroupId& groupId) override;
    bool CanSendVoiceMailTo(const TGroupId& groupId) const override;
    bool ComposeVoiceMessageTo(const TQVEntityDynArray& recipients, const TGroupId& groupId) override;
    QString DroppedMessageCallBackText(const QMimeData* data) const override;
    bool HasDroppedVoiceMessages(const QMimeData* data) const override;
    QString DroppedVoiceMessagesType() const override;
    bool ForwardDroppedVoiceMessages(const TQVEntityDynArray& recipients, const QMimeData* data,
                                     const TGroupId& boxId) override;

    TVoiceMessageKeys GetNewMessageKeys() const override;
    bool FindMessage(TVoiceMessageKey key, TVoiceMessageSummary& summary) const override;
    void InitSoundPlayback(HWND window) override;
    bool PlayMessage(TMediaPlayer& player, TVoiceMessageKey key) override;
    void StopPlayer(TMediaPlayer& player, bool enablePlay) override;
    bool DeleteMessages(const TVoiceMessageKeys& keys, QString& error) override;
    bool MarkMessages(const TVoiceMessageKeys& keys, int mode, QString& error) override;

    bool UseVoiceMailStorage(const QString& name) override;
    bool SaveVoiceMailStorageAs(const QString& name) override;
};

// The model's identifiers and the keys the client core uses for them.
TVoiceMessageKey KeyOfMessageId(const TVMMessageId& id);
TVMMessageId MessageIdOfKey(TVoiceMessageKey key);

// Fills the program's voicemail module: at its start the service is
// installed with SetVoicemailServices, at its end taken out again. main()
// calls it before the program runs, and so does a test that runs the
// program in its own process.
void InstallVoicemailModule();

// The client connection's login name while a user is logged in, else
// empty: the source of the voicemail preferences' default file name.
QString LoggedInLoginName();
