#pragma once

// The sending half of the voice message recorder: what is sent (a new
// message, a reply or a forward of received messages with an optional
// spoken introduction), to whom, from which box; the items it makes for
// the voicemail centre, the send and the popups that report undelivered
// messages. The recorder's frame owns one. Main thread.

#include "QVEntity.h"
#include "QVTypes.h"
#include "UserNotification.h"
#include "VM_Center.h"
#include "VM_Definitions.h"
#include "VM_Message.h"

#include <QCoreApplication>
#include <QString>
#include <QVector>

#include <functional>

// Recorder modes.
enum TCaptureVMMode : uint8_t
{
    cvmNewMessage = 0,
    cvmReply = 1,
    cvmForward = 2
};

// Message types: normal, urgent, private.
enum TVMMessageType : int
{
    vmtNormal = 0,
    vmtUrgent = 1,
    vmtPrivate = 2
};

using TVMNewMessagesDynArray = QVector<TVMNewMessageItem>;
using TVMUnsendedMailDynArray = QVector<TVMUnsentMail>;

// A send the PBX refused as a whole.
class EVMSend final : public EVMBox
{
public:
    using EVMBox::EVMBox;
};

// The display names of the recipients joined with ", " (empty names
// skipped); with a limit above 0, a longer text is cut to limit - 3
// characters and "..." appended.
QString RecipientsText(const TQVEntityDynArray& recipients, int limit = 0);
// Seconds: the user record's message-length limit, 1200 without a record.
int MaxVoiceMessageLength();
// "Send voice message", "Reply", "Introductory remark recording".
QString CaptureVMCaption(int mode);
// One line a record: the recipient's name, ": " when there is one, and
// the result text; each line ends with "\r\n".
QString UnsentMailsDetailsText(const TVMUnsendedMailDynArray& unsent);

// "Show &Details": the undelivered records in an information dialog.
class TUnsendedMailsDetaisNotifyCommand final : public TAbstractNotifyCommand
{
public:
    explicit TUnsendedMailsDetaisNotifyCommand(const TVMUnsendedMailDynArray& unsent);
    bool Execute() override;
    const TVMUnsendedMailDynArray& Unsent() const { return FUnsent; }

private:
    TVMUnsendedMailDynArray FUnsent;
};

// A popup the composer asks for.
struct TVMSendNotice
{
    QString Text;
    int SoundKind = PopupSoundNone;
    // 0 the default time-out, -1 until closed.
    int TimeOut = 0;
    // Undelivered records offered through "Show &Details".
    TVMUnsendedMailDynArray Details;
};
using TVMSendNoticeHandler = std::function<void(const QString& key, const TVMSendNotice& notice)>;
// The previous handler; an empty one restores the program's popups.
TVMSendNoticeHandler SetVMSendNoticeHandler(TVMSendNoticeHandler handler);

class TVMMessageComposer final
{
    Q_DECLARE_TR_FUNCTIONS(TVMMessageComposer)

public:
    TVMMessageComposer();

    int Mode = cvmNewMessage;
    TQVEntityDynArray Recipients;
    TMessageArray SourceMessages;
    TGroupId BoxId = GetNullGroupId();
    // Empty while nothing is recorded.
    QString RecordingFile;
    int MessageType = vmtNormal;
    const QString& PopupKey() const { return FPopupKey; }

    // A recording (or a forward), a box voice mail can be sent from, and
    // at least one recipient.
    bool CanSend();
    // Drops the source messages that are gone; EVMBox when none is left.
    void CheckSourceMessages();
    // Uploads the recording once, and each forwarded local message once a
    // recipient. EVMBox on failure, EVMOperationCancelled on cancel.
    TVMNewMessagesDynArray PrepareMessages();
    // True when every message was delivered; undelivered ones and a
    // successful forward are reported in popups. EVMSend on failure.
    bool SendMessages(const TVMNewMessagesDynArray& messages);
    // A popup of the text with the failure sound.
    void ShowFailure(const QString& text);

private:
    QString FPopupKey;
};
