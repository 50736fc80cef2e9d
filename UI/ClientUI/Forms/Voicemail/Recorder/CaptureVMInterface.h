#pragma once

// The voice message recorder's frame: record, stop and play controls over
// the recording meter, the recipients button, urgent and private, Send
// and Close. It records into a temporary file and sends through its
// composer (a new message, a reply or a forward). The voicemail window
// embeds it; TCaptureVM hosts it alone. User-interface thread.

#include "SoundCapture.h"
#include "VMMessageComposer.h"

#include <QFrame>

#include <functional>
#include <memory>

class QPushButton;
class QToolButton;
class TCaptureSoundInterface;

// The user lookup for the recipients (multi-select, voice-mail receivers
// only, for the box); true when confirmed. Installed by the program.
using TVMRecipientsLookup = std::function<bool(TQVEntityDynArray& recipients, const TGroupId& box)>;
TVMRecipientsLookup SetVMRecipientsLookup(TVMRecipientsLookup lookup);

class TCaptureVMInterface final : public QFrame
{
    Q_OBJECT

public:
    // Without devices the program's capture and playback are used.
    explicit TCaptureVMInterface(QWidget* parent = nullptr, std::unique_ptr<ICapture> capture = nullptr,
                                 std::unique_ptr<IPlayback> playback = nullptr);
    ~TCaptureVMInterface() override;

    void Setup(int mode, const TQVEntityDynArray& recipients, const TMessageArray& sourceMessages,
               const TGroupId& boxId);
    TVMMessageComposer& Composer() { return FComposer; }
    const QString& RecordingFile() const { return FComposer.RecordingFile; }

    void UpdateControls();
    void Record();
    void Stop();
    void Play();
    // Stop, and the recording goes.
    void Cancel();
    void EditRecipients();
    // The recipients that can still receive voice mail.
    void FilterRecipients();
    // Prepares and sends; true when every message was delivered.
    bool Send();

    TCaptureSoundInterface* CaptureInterface() const { return FCaptureInterface; }
    QToolButton* VMPlayText() const { return FPlay; }
    QToolButton* VMRecordText() const { return FRecord; }
    QToolButton* VMStopText() const { return FStop; }
    QPushButton* SbTo() const { return FTo; }
    QToolButton* SbUrgent() const { return FUrgent; }
    QToolButton* SbPrivate() const { return FPrivate; }
    QToolButton* SendVMText() const { return FSend; }
    QToolButton* SbCancel() const { return FCancel; }

signals:
    // Send was clicked.
    void SendClicked();
    // Close was clicked.
    void CancelClicked();

private:
    void DeleteRecording();
    void OnCaptureProgress(uint8_t state);
    void UpdateTitle();
    void UpdateUrgencyPictures();

    TVMMessageComposer FComposer;
    std::unique_ptr<ICapture> FCapture;
    std::unique_ptr<IPlayback> FPlayback;
    TCaptureSoundInterface* FCaptureInterface = nullptr;
    QToolButton* FPlay = nullptr;
    QToolButton* FRecord = nullptr;
    QToolButton* FStop = nullptr;
    QPushButton* FTo = nullptr;
    QToolButton* FUrgent = nullptr;
    QToolButton* FPrivate = nullptr;
    QToolButton* FSend = nullptr;
    QToolButton* FCancel = nullptr;
    int FToDesignWidth = 0;
};
