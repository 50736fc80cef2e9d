#include "VMMessageComposer.h"

#include "AssertionFailed.h"
#include "INeighbourCalls.h"
#include "IPC_VMClient.h"
#include "MessageDialogs.h"
#include "VM_Box.h"
#include "VM_QV_Adapter.h"
#include "VM_Registry.h"
#include "VM_Stream.h"
#include "VM_Transfer.h"
#include "VM_User.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace vm_message_composer
{
constexpr const char* Module = "VMMessageComposer";
// Result messages show at most this much of the recipients.
constexpr int ResultRecipientsLimit = 150;
constexpr int DefaultMaxMessageSeconds = 1200;

TVMSendNoticeHandler& NoticeHandler()
{
    static TVMSendNoticeHandler handler;
    return handler;
}

void ShowNotice(const QString& key, const TVMSendNotice& notice)
{
    if (NoticeHandler())
    {
        NoticeHandler()(key, notice);
        return;
    }
    TNotifyCommands commands;
    if (!notice.Details.isEmpty())
        commands.push_back(std::make_unique<TUnsendedMailsDetaisNotifyCommand>(notice.Details));
    ShowPopupNotification(notice.Text, key, std::move(commands), notice.SoundKind, notice.TimeOut, nullptr);
}

TVMPathAndSize PathOf(const TMessagePathAndSize& record)
{
    TVMPathAndSize path;
    path.Size = static_cast<int32_t>(record.Size);
    path.Duration = record.Duration;
    path.Path = record.Path;
    return path;
}

// Holds the voicemail centre's re-entrant lock for a scope.
class TComposerCenterLock final
{
public:
    TComposerCenterLock() : FCenter(TVM_Center::LockVMCenter()) {}
    ~TComposerCenterLock() { FCenter.Unlock(); }
    TComposerCenterLock(const TComposerCenterLock&) = delete;
    TComposerCenterLock& operator=(const TComposerCenterLock&) = delete;
    TVM_Center& Center() const { return FCenter; }

private:
    TVM_Center& FCenter;
};

// A temporary copy of a message body, deleted with its ".tmp" twin.
class TTemporaryBody final
{
public:
    TTemporaryBody(TVM_Center& center, const TVMMessageId& id)
        : FFile(center.MakeVoiceMailTempFile(QStringLiteral(".wav")))
    {
        auto output = std::make_unique<QFile>(FFile);
        if (!output->open(QIODevice::ReadWrite | QIODevice::Truncate))
            throw EVMBox(output->errorString());
        output->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        TVMFileStream stream(std::move(output));
        ReadMessageBody(id, stream);
    }
    ~TTemporaryBody()
    {
        QFile::remove(FFile);
        const QFileInfo info(FFile);
        QFile::remove(info.path() + u'/' + info.completeBaseName() + QStringLiteral(".tmp"));
    }
    TTemporaryBody(const TTemporaryBody&) = delete;
    TTemporaryBody& operator=(const TTemporaryBody&) = delete;
    const QString& File() const { return FFile; }

private:
    QString FFile;
};
} // namespace vm_message_composer

QString RecipientsText(const TQVEntityDynArray& recipients, int limit)
{
    QString text;
    for (const TQVEntity& recipient : recipients)
    {
        const QString name = EntityDisplayName(recipient);
        if (name.isEmpty())
            continue;
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += name;
    }
    if (limit > 0 && text.size() > limit)
        text = text.left(std::max(0, limit - 3)) + QStringLiteral("...");
    return text;
}

int MaxVoiceMessageLength()
{
    TVM_Center& center = TVM_Center::Instance();
    if (const TVM_User* user = center.GetVMUser())
        return user->LimitMsgLen;
    return vm_message_composer::DefaultMaxMessageSeconds;
}

QString CaptureVMCaption(int mode)
{
    switch (mode)
    {
    case cvmNewMessage: return TVMMessageComposer::tr("Send voice message");
    case cvmReply: return TVMMessageComposer::tr("Reply");
    case cvmForward: return TVMMessageComposer::tr("Introductory remark recording");
    default: QV_ASSERT(false, vm_message_composer::Module); return QString();
    }
}

QString UnsentMailsDetailsText(const TVMUnsendedMailDynArray& unsent)
{
    QString text;
    for (const TVMUnsentMail& mail : unsent)
    {
        const QString name = mail.ClientType == VMCT_Client ? EntityDisplayName(TQVEntity{QVE_CLIENT, mail.UserId})
                                                            : CallsServices().GetServiceName(mail.UserId);
        if (!name.isEmpty())
            text += name + QStringLiteral(": ");
        text += ResultText(mail.Result) + QStringLiteral("\r\n");
    }
    return text;
}

TUnsendedMailsDetaisNotifyCommand::TUnsendedMailsDetaisNotifyCommand(const TVMUnsendedMailDynArray& unsent)
    : TAbstractNotifyCommand(TVMMessageComposer::tr("Show &Details")), FUnsent(unsent)
{
}

bool TUnsendedMailsDetaisNotifyCommand::Execute()
{
    ShowInformation(UnsentMailsDetailsText(FUnsent));
    return true;
}

TVMSendNoticeHandler SetVMSendNoticeHandler(TVMSendNoticeHandler handler)
{
    TVMSendNoticeHandler previous = std::move(vm_message_composer::NoticeHandler());
    vm_message_composer::NoticeHandler() = std::move(handler);
    return previous;
}

TVMMessageComposer::TVMMessageComposer() : FPopupKey(NewNotificationKey()) {}

bool TVMMessageComposer::CanSend()
{
    return (!RecordingFile.isEmpty() || Mode == cvmForward) && TVM_Center::Instance().CanSendVoiceMailTo(BoxId) &&
           !Recipients.isEmpty();
}

void TVMMessageComposer::CheckSourceMessages()
{
    vm_message_composer::TComposerCenterLock lock;
    TVM_Registry& registry = lock.Center().Registry();
    TMessageArray kept;
    for (const TVMMessageId& id : std::as_const(SourceMessages))
        if (registry.IsMessageRegistered(id) && registry.FindBoxObject(id.Hi) != nullptr)
            kept.append(id);
    if (kept.isEmpty())
        throw EVMBox(tr("Failed to access source message. Please close the record window and try again."));
    SourceMessages = kept;
}

TVMNewMessagesDynArray TVMMessageComposer::PrepareMessages()
{
    if (!TVM_Center::Instance().CanSendVoiceMailTo(BoxId))
        throw EVMBox(tr("Voice mail system is not available. Please check your connection to QV system."));
    QV_ASSERT(!Recipients.isEmpty(), vm_message_composer::Module);
    TVMNewMessagesDynArray items;
    vm_message_composer::TComposerCenterLock lock;
    if (Mode == cvmReply || Mode == cvmForward)
        CheckSourceMessages();
    const int sources = static_cast<int>(SourceMessages.size());
    TTransferBatch receiving(tdReceive, sources);
    TTransferBatch sending(tdSend, sources + 1);
    TMessagePathAndSize recording;
    InitPathAndSize(recording);
    if (!RecordingFile.isEmpty())
        UploadVoiceMessage(BoxId, RecordingFile, recording);
    else if (Mode != cvmForward)
        throw EVMBox(tr("Nothing to send. No voice data has been recorded."));
    NextTransferItem(tdSend);
    const TVMPathAndSize recorded = vm_message_composer::PathOf(recording);
    for (const TQVEntity& recipient : std::as_const(Recipients))
    {
        if (Mode != cvmForward)
        {
            items.append({recorded, TVMPathAndSize(), recipient, MessageType});
            continue;
        }
        for (const TVMMessageId& id : std::as_const(SourceMessages))
        {
            const TVM_Message* message = lock.Center().Registry().FindMessageObject(id);
            if (message == nullptr)
                continue;
            TVMNewMessageItem item{TVMPathAndSize(), recorded, recipient, MessageType};
            if (IsServerMessage(id))
            {
                item.Message.Size = static_cast<int32_t>(message->Info().FileSize);
                item.Message.Duration = static_cast<int32_t>(message->Info().Duration);
                item.Message.Path = message->Info().FileName;
            }
            else
            {
                const vm_message_composer::TTemporaryBody body(lock.Center(), id);
                TMessagePathAndSize uploaded;
                InitPathAndSize(uploaded);
                UploadVoiceMessage(BoxId, body.File(), uploaded);
                item.Message = vm_message_composer::PathOf(uploaded);
            }
            items.append(item);
            NextTransferItem(tdReceive);
            NextTransferItem(tdSend);
        }
    }
    return items;
}

bool TVMMessageComposer::SendMessages(const TVMNewMessagesDynArray& messages)
{
    TVM_Center& center = TVM_Center::Instance();
    if (!center.CanSendVoiceMailTo(BoxId))
        throw EVMSend(tr("Voice mail system is not available. Please check your connection to QV system."));
    TVMUnsendedMailDynArray unsent;
    const int result = center.SendNewMessages(BoxId, messages, unsent);
    if (result != UMRT_ok)
        throw EVMSend(ResultText(result));
    const QString who = RecipientsText(Recipients, vm_message_composer::ResultRecipientsLimit);
    TVMSendNotice notice;
    if (unsent.size() == 1)
    {
        const int code = unsent[0].Result == UMRT_ok ? int(UMRT_UnknownError) : unsent[0].Result;
        const QString format = Mode == cvmForward ? tr("Failed to forward voice message to %s\r\n\r\n%s")
                                                  : tr("Failed to send voice message to %s\r\n\r\n%s");
        notice.Text = FormatPopupText(format, {who, ResultText(code)});
        notice.SoundKind = PopupSoundFailure;
        notice.TimeOut = -1;
    }
    else if (unsent.size() > 1)
    {
        const QString format =
            Mode == cvmForward ? tr("Failed to forward %d voice messages") : tr("Failed to send %d voice messages");
        notice.Text = FormatPopupText(format, {QString::number(unsent.size())});
        notice.SoundKind = PopupSoundFailure;
        notice.TimeOut = -1;
        notice.Details = unsent;
    }
    else if (Mode == cvmForward)
    {
        const QString format = SourceMessages.size() > 1
                                   ? tr("Voice messages to %s have been forwarded successfully")
                                   : tr("Voice message to %s has been forwarded successfully");
        notice.Text = FormatPopupText(format, {who});
    }
    else
    {
        return true;
    }
    vm_message_composer::ShowNotice(FPopupKey, notice);
    return unsent.isEmpty();
}

void TVMMessageComposer::ShowFailure(const QString& text)
{
    TVMSendNotice notice;
    notice.Text = text;
    notice.SoundKind = PopupSoundFailure;
    vm_message_composer::ShowNotice(FPopupKey, notice);
}
