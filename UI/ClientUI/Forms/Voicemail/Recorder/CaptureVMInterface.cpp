#include "CaptureVMInterface.h"

#include "AssertionFailed.h"
#include "CaptureSoundFrame.h"
#include "DirectSoundTools.h"
#include "MessageDialogs.h"
#include "QVUserGraphicRes.h"
#include "SoundCapture.h"
#include "VM_Center.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QIcon>
#include <QPixmap>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>

namespace vm_capture_interface
{
TVMRecipientsLookup& RecipientsLookup()
{
    static TVMRecipientsLookup lookup;
    return lookup;
}

QToolButton* NewButton(QWidget* parent, const QString& text, const QString& hint, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(hint);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    return button;
}

constexpr double SecondsPerDay = 86400.0;
} // namespace vm_capture_interface

TVMRecipientsLookup SetVMRecipientsLookup(TVMRecipientsLookup lookup)
{
    TVMRecipientsLookup previous = std::move(vm_capture_interface::RecipientsLookup());
    vm_capture_interface::RecipientsLookup() = std::move(lookup);
    return previous;
}

TCaptureVMInterface::TCaptureVMInterface(QWidget* parent, std::unique_ptr<ICapture> capture,
                                         std::unique_ptr<IPlayback> playback)
    : QFrame(parent), FCapture(std::move(capture)), FPlayback(std::move(playback))
{
    setObjectName(QStringLiteral("CaptureVMInterface"));
    if (!FCapture)
        FCapture = std::make_unique<TCapture>();
    if (!FPlayback)
        FPlayback = std::make_unique<TPlayback>();
    FCapture->SetOnProgress([this](ICapture*, uint8_t state, int) { OnCaptureProgress(state); });
    FPlayback->SetOnProgress(
        [this](IPlayback*, uint8_t state, int)
        {
            if (state == 2)
                UpdateControls();
        });

    using vm_capture_interface::NewButton;
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    FTo = new QPushButton(tr("To..."), this);
    FTo->setObjectName(QStringLiteral("sbTo"));
    FPlay = NewButton(this, QStringLiteral("\u25B6"), tr("Play"), "VMPlayText");
    FRecord = NewButton(this, QStringLiteral("\u25CF"), tr("Record"), "VMRecordText");
    FRecord->setStyleSheet(QStringLiteral("QToolButton:hover { color: red; }"));
    FStop = NewButton(this, QStringLiteral("\u25A0"), tr("Stop"), "VMStopText");
    FCaptureInterface = new TCaptureSoundInterface(this);
    FUrgent = NewButton(this, QStringLiteral("!"), tr("Urgent"), "sbUrgent");
    FPrivate = NewButton(this, QStringLiteral("\U0001F512"), tr("Private"), "sbPrivate");
    FUrgent->setCheckable(true);
    FPrivate->setCheckable(true);
    FSend = NewButton(this, tr("Send"), QString(), "SendVMText");
    FCancel = NewButton(this, QStringLiteral("\u2715"), tr("Close"), "sbCancel");
    layout->addWidget(FTo);
    layout->addWidget(FPlay);
    layout->addWidget(FRecord);
    layout->addWidget(FStop);
    layout->addWidget(FCaptureInterface, 1);
    layout->addWidget(FUrgent);
    layout->addWidget(FPrivate);
    layout->addWidget(FSend);
    layout->addWidget(FCancel);
    FToDesignWidth = FTo->sizeHint().width();

    // At most one of urgent and private is down; both may be up.
    connect(FUrgent, &QToolButton::toggled, this, [this](bool down) {
        if (down)
            FPrivate->setChecked(false);
        FComposer.MessageType = down ? vmtUrgent : FPrivate->isChecked() ? vmtPrivate : vmtNormal;
        UpdateUrgencyPictures();
    });
    connect(FPrivate, &QToolButton::toggled, this, [this](bool down) {
        if (down)
            FUrgent->setChecked(false);
        FComposer.MessageType = down ? vmtPrivate : FUrgent->isChecked() ? vmtUrgent : vmtNormal;
        UpdateUrgencyPictures();
    });
    connect(FRecord, &QToolButton::clicked, this, &TCaptureVMInterface::Record);
    connect(FStop, &QToolButton::clicked, this, &TCaptureVMInterface::Stop);
    connect(FPlay, &QToolButton::clicked, this, &TCaptureVMInterface::Play);
    connect(FTo, &QPushButton::clicked, this, &TCaptureVMInterface::EditRecipients);
    connect(FSend, &QToolButton::clicked, this, &TCaptureVMInterface::SendClicked);
    connect(FCancel, &QToolButton::clicked, this, [this] {
        Cancel();
        emit CancelClicked();
    });
    UpdateControls();
}

TCaptureVMInterface::~TCaptureVMInterface()
{
    FCapture->Stop();
    FPlayback->Stop();
    FCapture->SetOnProgress(nullptr);
    FPlayback->SetOnProgress(nullptr);
    DeleteRecording();
    ClosePopupNotification(FComposer.PopupKey());
}

void TCaptureVMInterface::Setup(int mode, const TQVEntityDynArray& recipients, const TMessageArray& sourceMessages,
                                const TGroupId& boxId)
{
    QV_ASSERT(mode >= cvmNewMessage && mode <= cvmForward, "CaptureVMInterface");
    Stop();
    DeleteRecording();
    FComposer.Mode = mode;
    FComposer.Recipients = recipients;
    FComposer.SourceMessages = sourceMessages;
    FComposer.BoxId = boxId;
    FTo->setToolTip(mode == cvmNewMessage ? tr("Send to...") : mode == cvmReply ? tr("Reply to...") : tr("Forward to..."));
    UpdateTitle();
    FCaptureInterface->SetTotal(MaxVoiceMessageLength() / vm_capture_interface::SecondsPerDay);
    UpdateControls();
}

void TCaptureVMInterface::UpdateTitle()
{
    FCaptureInterface->SetTitle(RecipientsText(FComposer.Recipients));
}

void TCaptureVMInterface::UpdateControls()
{
    const bool busy = FCapture->IsRecording() || FPlayback->IsPlaying();
    FPlay->setEnabled(!FComposer.RecordingFile.isEmpty() && !busy);
    FRecord->setVisible(!busy);
    FStop->setVisible(busy);
    FSend->setEnabled(FComposer.CanSend());
    // The recipients button grows with its caption, never below its first width.
    const QFontMetrics metrics(FTo->font());
    FTo->setMinimumWidth(std::max(metrics.horizontalAdvance(FTo->text()) + FTo->height() / 2, FToDesignWidth));
    UpdateUrgencyPictures();
}

void TCaptureVMInterface::UpdateUrgencyPictures()
{
    // In colour when down, grey when up.
    const auto picture = [](QImage* image) { return image != nullptr ? QIcon(QPixmap::fromImage(*image)) : QIcon(); };
    FUrgent->setIcon(picture(GetVoicemailUrgentImage(!FUrgent->isChecked())));
    FPrivate->setIcon(picture(GetVoicemailPrivateImage(!FPrivate->isChecked())));
}

void TCaptureVMInterface::DeleteRecording()
{
    if (FComposer.RecordingFile.isEmpty())
        return;
    const QFileInfo info(FComposer.RecordingFile);
    QFile::remove(FComposer.RecordingFile);
    QFile::remove(info.path() + u'/' + info.completeBaseName() + QStringLiteral(".tmp"));
    FComposer.RecordingFile.clear();
}

void TCaptureVMInterface::Record()
{
    DeleteRecording();
    FPlayback->Stop();
    FCapture->Stop();
    try
    {
        const QString file = TVM_Center::Instance().MakeVoiceMailTempFile(QStringLiteral(".wav"));
        if (FCapture->Start(file, static_cast<uint32_t>(MaxVoiceMessageLength()), 0) < 0)
        {
            const QFileInfo info(file);
            QFile::remove(info.path() + u'/' + info.completeBaseName() + QStringLiteral(".tmp"));
            // Without any capture device the brackets would name nothing.
            const QString device = GetCaptureDeviceName();
            ShowError(device.isEmpty()
                          ? tr("No sound capture device was found. Connect a microphone to record.")
                          : FormatPopupText(tr("Unable to open sound capture device (%s). It might be opened by "
                                               "another application."),
                                            {device}));
        }
        else
        {
            FComposer.RecordingFile = file;
        }
    }
    catch (const EVMBox& failure)
    {
        ShowError(QString::fromUtf8(failure.what()));
    }
    UpdateControls();
}

void TCaptureVMInterface::OnCaptureProgress(uint8_t state)
{
    if (state == 0)
    {
        FCaptureInterface->SetElapsed(FCapture->GetElapsed());
        FCaptureInterface->SetLevel(FCapture->GetPeak());
    }
    else
    {
        UpdateControls();
    }
}

void TCaptureVMInterface::Stop()
{
    FPlayback->Stop();
    FCapture->Stop();
    FCaptureInterface->SetLevel(0);
    UpdateControls();
}

void TCaptureVMInterface::Cancel()
{
    Stop();
    DeleteRecording();
    UpdateControls();
}

void TCaptureVMInterface::Play()
{
    FPlayback->Stop();
    FCapture->Stop();
    const HRESULT result = FPlayback->Play(FComposer.RecordingFile, 0, false, false);
    if (result < 0)
        ShowError(FormatPopupText(tr("Unable to play recorded voice mail: %s"),
                                  {QStringLiteral("0x%1").arg(static_cast<uint32_t>(result), 8, 16, QLatin1Char('0'))}));
    UpdateControls();
}

void TCaptureVMInterface::EditRecipients()
{
    TVMRecipientsLookup& lookup = vm_capture_interface::RecipientsLookup();
    if (!lookup)
        return;
    TQVEntityDynArray recipients = FComposer.Recipients;
    if (!lookup(recipients, FComposer.BoxId))
        return;
    FComposer.Recipients = recipients;
    UpdateTitle();
    UpdateControls();
}

void TCaptureVMInterface::FilterRecipients()
{
    FComposer.Recipients = FilterVoiceMailRecipients(FComposer.Recipients);
    UpdateTitle();
    UpdateControls();
}

bool TCaptureVMInterface::Send()
{
    Stop();
    try
    {
        return FComposer.SendMessages(FComposer.PrepareMessages());
    }
    catch (const EVMOperationCancelled&)
    {
        return false;
    }
    catch (const EAssertionFailed&)
    {
        throw;
    }
    catch (const std::exception& failure)
    {
        FComposer.ShowFailure(QString::fromUtf8(failure.what()));
        return false;
    }
}
