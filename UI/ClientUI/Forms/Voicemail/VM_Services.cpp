#include "VM_Services.h"

#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "IPC_NotifyTypes.h"
#include "IPC_URMNotify.h"
#include "IPC_VMClient.h"
#include "QVUserProgram.h"
#include "VMPreferences.h"
#include "DirectSoundTools.h"
#include "VM_Box.h"
#include "CaptureVM.h"
#include "VMDropSource.h"
#include "VM_Registry.h"
#include "CaptureVMInterface.h"
#include "UserLookup.h"
#include "VM_Center.h"
#include "VM_Message.h"
#include "VM_BoxViewForm.h"
#include "VMSendReceiveProgressView.h"

#include <QMimeData>

#include <memory>

bool TVoicemailServices::CreateCenter()
{
    TVM_Center& center = TVM_Center::Instance();
    center.Activate();
    center.Open();
    return true;
}

void TVoicemailServices::CloseCenter()
{
    TVM_Center& center = TVM_Center::Instance();
    center.Deactivate();
    center.Close();
}

void TVoicemailServices::HandleNotification(const IPC_Client2UI::CLNT_UI_Notification& notification)
{
    const TURM_VoiceMailNotifyBody& body = notification.Body.VoiceMail().Body;
    switch (body.Type)
    {
    case NT_VoiceMailChanged:
        TVM_Center::Instance().OnVoiceMailNotification(body.Type, &body.VoiceMailChanged());
        return;
    case NT_VoiceMailDeleted:
        if (body.VoiceMailDeleted().clientType_ == VMCT_Client)
            TVM_Center::Instance().OnVoiceMailNotification(body.Type, &body.VoiceMailDeleted());
        return;
    case NT_VoiceMailCapacity:
        if (body.VoiceMailCapacity().clientType_ == VMCT_Client)
            TVM_Center::Instance().OnVoiceMailNotification(body.Type, &body.VoiceMailCapacity());
        return;
    default:
        RaiseAssertionFailed("Unknown notification type", __LINE__);
    }
}

void TVoicemailServices::HandleInitResponse(const Vmclient_init_resp& response)
{
    TVM_Center::Instance().OnInitAnswerReceived(response);
}

int TVoicemailServices::GetNewMessageCount() const
{
    return TVM_Center::Instance().GetNewMessageCount();
}

TMailIdDynArray TVoicemailServices::GetNewMessageIds() const
{
    // The core's array holds the PBX's numbers of the new messages.
    TVM_Center& center = TVM_Center::LockVMCenter();
    TMailIdDynArray numbers;
    for (const TVMMessageId& id : center.GetNewMessageIds())
        if (auto* message = dynamic_cast<TQV_VM_Message*>(center.Registry().FindMessageObject(id)))
            numbers.push_back(message->ServerNumber());
    center.Unlock();
    return numbers;
}

void TVoicemailServices::ShowVoiceMailView(bool selectNewest)
{
    ::ShowVoiceMailView(selectNewest);
}

bool TVoicemailServices::IsVoiceMailAllowed(int mode, const TGroupId& groupId)
{
    if (mode < 0 || mode > 2)
        RaiseAssertionFailed("VoiceMailCenter", __LINE__);
    return TVM_Center::Instance().IsVoiceMailAllowed(mode, groupId);
}

TVoiceMessageKey KeyOfMessageId(const TVMMessageId& id)
{
    return static_cast<TVoiceMessageKey>(id.Hi) << 32 | id.Lo;
}

TVMMessageId MessageIdOfKey(TVoiceMessageKey key)
{
    return TVMMessageId{static_cast<uint32_t>(key), static_cast<uint32_t>(key >> 32)};
}

namespace
{
TMessageArray MessageIdsOfKeys(const TVoiceMessageKeys& keys)
{
    TMessageArray ids;
    ids.reserve(keys.size());
    for (TVoiceMessageKey key : keys)
        ids.push_back(MessageIdOfKey(key));
    return ids;
}
} // namespace

TVoiceMessageKeys TVoicemailServices::GetNewMessageKeys() const
{
    TVoiceMessageKeys keys;
    for (const TVMMessageId& id : TVM_Center::Instance().GetNewMessageIds())
        keys.push_back(KeyOfMessageId(id));
    return keys;
}

bool TVoicemailServices::FindMessage(TVoiceMessageKey key, TVoiceMessageSummary& summary) const
{
    TVM_Center& center = TVM_Center::LockVMCenter();
    TVM_Message* message = nullptr;
    const bool found =
        center.Registry().FindMessage(MessageIdOfKey(key), message) && message != nullptr;
    if (found)
    {
        const TVM_Message_Info& info = message->Info();
        summary = TVoiceMessageSummary{};
        summary.CallerText = info.CallerText;
        summary.Received = info.Received;
        summary.Duration = info.Duration;
        summary.HasCallerEntity = message->HasCallerEntity();
        summary.UnknownCaller = message->IsUnknownCaller();
        summary.CallBackNumber = message->GetCallBackText();
        summary.CallerName = info.CallerText;
        if (TQVEntity entity; message->GetCallerEntity(entity))
            summary.CallerName = EntityDisplayName(entity);
        summary.New = message->IsNew();
        summary.Urgent = message->IsUrgent();
        summary.Private = message->IsPrivate();
    }
    center.Unlock();
    return found;
}

void TVoicemailServices::InitSoundPlayback(HWND window)
{
    ::InitSoundPlayback(window);
}

bool TVoicemailServices::CanSendVoiceMailTo(const TGroupId& groupId) const
{
    return TVM_Center::Instance().CanSendVoiceMailTo(groupId);
}

bool TVoicemailServices::ComposeVoiceMessageTo(const TQVEntityDynArray& recipients, const TGroupId& groupId)
{
    return ::ComposeVoiceMessageTo(recipients, groupId);
}

bool TVoicemailServices::HasDroppedVoiceMessages(const QMimeData* data) const
{
    return data != nullptr && data->hasFormat(VMMessageFormat());
}

QString TVoicemailServices::DroppedVoiceMessagesType() const
{
    return VMMessageFormat();
}

bool TVoicemailServices::ForwardDroppedVoiceMessages(const TQVEntityDynArray& recipients, const QMimeData* data,
                                                     const TGroupId& boxId)
{
    return ::ForwardDroppedVoiceMessages(recipients, data, boxId);
}

QString TVoicemailServices::DroppedMessageCallBackText(const QMimeData* data) const
{
    TMessageArray ids;
    if (!ReadDroppedVoiceMessageIds(data, ids) || ids.size() != 1)
        return QString();
    TVM_Center& center = TVM_Center::LockVMCenter();
    QString text;
    if (const TVM_Message* message = center.Registry().FindMessageObject(ids[0]))
        text = message->GetCallBackText();
    center.Unlock();
    return text;
}

bool TVoicemailServices::PlayMessage(TMediaPlayer& player, TVoiceMessageKey key)
{
    return ::PlayMessage(player, MessageIdOfKey(key));
}

void TVoicemailServices::StopPlayer(TMediaPlayer& player, bool enablePlay)
{
    ::StopPlayer(player, enablePlay);
}

bool TVoicemailServices::DeleteMessages(const TVoiceMessageKeys& keys, QString& error)
{
    error.clear();
    if (keys.isEmpty())
        return false;
    return ::DeleteMessages(MessageIdsOfKeys(keys), error);
}

bool TVoicemailServices::MarkMessages(const TVoiceMessageKeys& keys, int mode, QString& error)
{
    error.clear();
    if (keys.isEmpty())
        return false;
    return ::MarkMessages(MessageIdsOfKeys(keys), mode, error);
}

void InstallVoicemailModule()
{
    struct TInstalled
    {
        std::unique_ptr<TVoicemailServices> Services;
        IVoicemailServices* Previous = nullptr;
        TVMPreferences::TLoginNameSource PreviousLogin = nullptr;
        TVoiceMailNoticeHandler PreviousNotices;
        TVMTransferProgressViewMaker PreviousProgressView = nullptr;
    };
    static TInstalled installed;
    SetProgramModuleHooks(TProgramModule::VoicemailRegistry,
                          {[]() {
                               installed.Services = std::make_unique<TVoicemailServices>();
                               installed.Previous = SetVoicemailServices(installed.Services.get());
                               installed.PreviousLogin = TVMPreferences::SetLoginNameSource(&LoggedInLoginName);
                               installed.PreviousNotices = SetVoiceMailNoticeHandler(&::ShowVoiceMailNotice);
                               installed.PreviousProgressView =
                                   SetVMTransferProgressViewMaker(&ShowVMSendReceiveProgressView);
                               // The recorder's "To..." picks voice-mail receivers of this system.
                               SetVMRecipientsLookup([](TQVEntityDynArray& recipients, const TGroupId& box) {
                                   return SelectVoiceMailRecipients(recipients, true, true, box);
                               });
                           },
                           []() {
                               TVMPreferences::SetLoginNameSource(installed.PreviousLogin);
                               SetVoiceMailNoticeHandler(std::move(installed.PreviousNotices));
                               SetVMTransferProgressViewMaker(installed.PreviousProgressView);
                               SetVMRecipientsLookup(nullptr);
                               SetVoicemailServices(installed.Previous);
                               installed.Services.reset();
                               FiniSound();
                           }});
}

QString LoggedInLoginName()
{
    const TClientConnection& connection = TClientConnection::Instance();
    return connection.IsLoggedIn() ? connection.LoginName() : QString();
}

// ---- the storage, for the preferences dialog ---------------------------------------------------

namespace
{
// The centre opens the storage its preferences name whenever it opens again.
void VMServicesKeepStorageName(const QString& name)
{
    IVM_CenterEnvironment& environment = VMCenterEnvironment();
    environment.Preferences().SetStorageFileName(name);
    environment.FlushPreferences();
}
} // namespace

bool TVoicemailServices::UseVoiceMailStorage(const QString& name)
{
    TVM_Center& center = TVM_Center::Instance();
    // Nothing open (not logged on yet, or the storage would not open): the
    // name is taken at the next opening.
    if (!center.IsOpen())
    {
        VMServicesKeepStorageName(name);
        return true;
    }
    if (!center.SwitchStorageTo(name))
        return false;
    VMServicesKeepStorageName(name);
    return true;
}

bool TVoicemailServices::SaveVoiceMailStorageAs(const QString& name)
{
    TVM_Center& center = TVM_Center::Instance();
    // The copy is made over what is there; the switch then finds it.
    if (!center.MoveStorageTo(name) || !center.SwitchStorageTo(name))
        return false;
    VMServicesKeepStorageName(name);
    return true;
}
