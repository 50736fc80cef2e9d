#pragma once

// The small stand-alone recorder window: the recorder frame alone, sized
// only in width, always on top, closed by Escape, by a delivered send and
// when the voicemail centre closes. It frees itself when closed and keeps
// its placement; without one it opens wide enough for its caption. Opened
// for a new message, a reply or a forward, also by a drop of voice
// messages on users. User-interface thread.

#include "CaptureVMInterface.h"

#include <QWidget>

#include <memory>

class QMimeData;

class TCaptureVM final : public QWidget
{
    Q_OBJECT

public:
    explicit TCaptureVM(std::unique_ptr<ICapture> capture = nullptr, std::unique_ptr<IPlayback> playback = nullptr);
    ~TCaptureVM() override;

    void Setup(int mode, const TQVEntityDynArray& recipients, const TMessageArray& sourceMessages,
               const TGroupId& boxId);
    TCaptureVMInterface* CaptureVMInterface() const { return FFrame; }
    // Stop, prepare and send; closes when every message was delivered.
    void SendVM();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnNotify(uint32_t id, intptr_t param, void* data);

    TCaptureVMInterface* FFrame = nullptr;
    // A placement was stored: its width is the user's.
    bool FPlaced = false;
};

// Modes 1 and 2 need a source message (false without one); otherwise a new
// window, set up and shown.
bool ShowCaptureVM(int mode, const TQVEntityDynArray& recipients, const TMessageArray& sourceMessages,
                   const TGroupId& boxId);
bool ComposeVoiceMessageTo(const TQVEntityDynArray& recipients, const TGroupId& boxId);
// A drop on users: when it carries voice messages, a forward of them to
// the recipients; true when a recorder was opened.
bool ForwardDroppedVoiceMessages(const TQVEntityDynArray& recipients, const QMimeData* data, const TGroupId& boxId);
