#pragma once

// "Voice Mail Settings": the user's greetings and box limits as the PBX
// keeps them. The user records new personal greetings and an auto
// attendant greeting into temporary files, listens to them or to the
// PBX's files, chooses the active greeting, and Apply uploads the
// recordings to his own box and sends the changes. A record the PBX
// replaced meanwhile freezes the dialog: nothing can be applied over it.
// User-interface thread; the record is read under the centre's lock.

#include "SoundCapture.h"
#include "VM_User.h"

#include <QDialog>

#include <memory>
#include <vector>

class QWidget;
class QLabel;
class QPushButton;
class QTabWidget;
class TCaptureSoundInterface;
class TTabListBox;
struct TDrawItemStruct;

class TUserPropertiesDlg final : public QDialog
{
    Q_OBJECT

public:
    // Without devices the program's capture and playback are used.
    explicit TUserPropertiesDlg(QWidget* owner = nullptr, std::unique_ptr<ICapture> capture = nullptr,
                                std::unique_ptr<IPlayback> playback = nullptr);
    ~TUserPropertiesDlg() override;

    // The record changed at the PBX.
    void Reload();
    void UpdateControls();
    // True when the changes went through (or there were none).
    bool Apply();

    // Tag 0 the selected personal greeting, 1 the auto attendant greeting.
    void ChangeGreeting(int tag);
    void StopRecording(int tag);
    void PlayGreeting(int tag);
    void StopPlaying(int tag);
    // Makes the greeting active when it can be played.
    void ActivateGreeting(int index);

    int32_t LoadedVersion() const { return FLoadedVersion; }
    const TVM_User* UserCopy() const { return FUserCopy.get(); }
    int ActiveGreeting() const { return FActiveGreeting; }
    // The local recording of a personal greeting; empty when none.
    QString LocalGreeting(int index) const;
    const QString& AAGreeting() const { return FAAGreeting; }
    bool AAChanged() const;
    bool HasAAGreeting() const { return !FAAGreeting.isEmpty(); }
    bool Modified() const;
    bool CanPlayGreeting(int index) const;
    // The list's text of a greeting: "Greeting %d", with " (empty)" when
    // there is nothing to play.
    QString GreetingText(int index) const;

    QTabWidget* PageControl() const { return FPageControl; }
    TTabListBox* GreetingsList() const { return FGreetingsList; }
    QPushButton* BPlayGreeting() const { return FPlayGreeting; }
    QPushButton* BChangeGreeting() const { return FChangeGreeting; }
    QPushButton* BActivateGreeting() const { return FActivateGreeting; }
    QPushButton* BPlayGreetingAA() const { return FPlayGreetingAA; }
    QPushButton* BChangeGreetingAA() const { return FChangeGreetingAA; }
    QLabel* LGreetingAA() const { return FGreetingAALabel; }
    QLabel* BoxSizeLabel() const { return FBoxSizeLabel; }
    QLabel* MessageLengthLabel() const { return FMessageLengthLabel; }
    QLabel* GreetingLengthLabel() const { return FGreetingLengthLabel; }
    QPushButton* BOK() const { return FOK; }
    QPushButton* BApply() const { return FApply; }
    TCaptureSoundInterface* CaptureGreetingInterface() const { return FCaptureGreeting; }
    TCaptureSoundInterface* CaptureGreetingAAInterface() const { return FCaptureGreetingAA; }

protected:
    // Every way out: stop, the local recordings go, the placement is kept.
    void done(int result) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Load();
    void ShowLimits();
    void StopAll();
    void DeleteLocalGreeting(int index);
    void DeleteAllLocal();
    void SetItemHeights();
    void PaintGreeting(const TDrawItemStruct& item);
    void OnCaptureProgress(uint8_t state, int tag);
    void OnPlaybackProgress(uint8_t state, int tag);
    void RestoreChangeButton(int tag);
    void RestorePlayButton(int tag);
    void OnNotify(uint32_t id, intptr_t param, void* data);
    int SelectedGreeting() const;

    std::unique_ptr<ICapture> FCapture;
    std::unique_ptr<IPlayback> FPlayback;
    int32_t FLoadedVersion = 0;
    std::unique_ptr<TVM_User> FUserCopy;
    std::vector<QString> FLocalGreetings;
    QString FAAGreeting;
    int FActiveGreeting = 0;
    // A downloaded PBX greeting that is deleted when its playback ends.
    QString FDownloadedFile;
    bool FRecording[2] = {false, false};
    bool FPlaying[2] = {false, false};

    QTabWidget* FPageControl = nullptr;
    QWidget* FUserGreetingsBox = nullptr;
    TTabListBox* FGreetingsList = nullptr;
    QPushButton* FPlayGreeting = nullptr;
    QPushButton* FChangeGreeting = nullptr;
    QPushButton* FActivateGreeting = nullptr;
    TCaptureSoundInterface* FCaptureGreeting = nullptr;
    QLabel* FGreetingAALabel = nullptr;
    QPushButton* FPlayGreetingAA = nullptr;
    QPushButton* FChangeGreetingAA = nullptr;
    TCaptureSoundInterface* FCaptureGreetingAA = nullptr;
    QLabel* FBoxSizeLabel = nullptr;
    QLabel* FMessageLengthLabel = nullptr;
    QLabel* FGreetingLengthLabel = nullptr;
    QPushButton* FOK = nullptr;
    QPushButton* FCancel = nullptr;
    QPushButton* FApply = nullptr;
};

// Only when the voicemail centre has the user record: the dialog (one for
// the program) shown modally over the owner.
void ShowUserProperties(QWidget* owner);
