#pragma once

// The modal dialog that edits a presence alert: the presences to wait for
// (a bar of presence buttons), the ways to be told (the popup, a sound from
// a list of recently used files), whether the alert stays after it fired;
// and the entry points that edit a new or a listed alert. The dialog works
// on a copy; OK hands it back. User-interface thread only.

#include "GenericClientWindowBehaviour.h"
#include "PresenceAlerts.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QPushButton;
class QToolBar;
class QToolButton;
class TMRUList;

class TPresenceAlertView final : public QDialog
{
    Q_OBJECT

public:
    explicit TPresenceAlertView(QWidget* owner = nullptr);
    ~TPresenceAlertView() override;

    // The working copy is a clone of the alert.
    void SetAlert(const IPresenceAlert& alert);
    const IPresenceAlert* Alert() const { return FAlert.get(); }

    QToolBar* PresenceBar() const { return FPresenceBar; }
    QGroupBox* WaitingForPresenceBox() const { return FWaitingForPresenceBox; }
    QGroupBox* NotifyByBox() const { return FNotifyByBox; }
    QCheckBox* AlertWindowBox() const { return FAlertWindow; }
    QCheckBox* AlertSoundBox() const { return FAlertSound; }
    QComboBox* AlertSoundName() const { return FAlertSoundName; }
    QCheckBox* PersistentBox() const { return FPersistent; }
    QPushButton* PreviewButton() const { return FPreview; }
    QPushButton* OKButton() const { return FOK; }
    // Null while the sound browser is not open.
    QFileDialog* SoundSelectDialog() const { return FSoundSelectDialog; }
    const TMRUList& Sounds() const { return *FSounds; }

    // The published handlers.
    void FormCreate();
    void FormDestroy();
    void PresenceButtonClick();
    void CheckInterfaceEvent();
    void cbAlertSoundClick();
    void bBrowseAlertSoundClick();
    void bPreviewClick();
    void bOKClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;

private:
    void StoreControls();
    void LoadControls();
    void UpdateControls();
    void SaveSounds();

    TGenericClientWindowBehaviour FBehaviour;
    std::unique_ptr<IPresenceAlert> FAlert;
    std::unique_ptr<TMRUList> FSounds;
    QGroupBox* FWaitingForPresenceBox = nullptr;
    QToolBar* FPresenceBar = nullptr;
    QGroupBox* FNotifyByBox = nullptr;
    QCheckBox* FAlertWindow = nullptr;
    QCheckBox* FAlertSound = nullptr;
    QComboBox* FAlertSoundName = nullptr;
    QToolButton* FBrowseAlertSound = nullptr;
    QCheckBox* FPersistent = nullptr;
    QPushButton* FPreview = nullptr;
    QPushButton* FOK = nullptr;
    QPushButton* FCancel = nullptr;
    QFileDialog* FSoundSelectDialog = nullptr;
    bool FSoundsSaved = false;
};

// Shows the dialog modally over the alert (null: an assertion failure);
// OK assigns the result back. True on OK.
bool EditPresenceAlert(QWidget* owner, IPresenceAlert* alert);
// The listed alert is taken out of the list while the dialog is open (it
// cannot fire then) and comes back at the list's end whatever the outcome.
bool EditListedPresenceAlert(QWidget* owner, IPresenceAlert* alert);
// OK: the alert's Check sets its starting point and the list takes it;
// cancel: the alert is freed and the variable left empty.
bool AddNewPresenceAlert(QWidget* owner, std::unique_ptr<IPresenceAlert>& alert);

// For tests: what the sound browser answers in place of the file dialog
// (an empty text: cancelled); returns the previous one.
using TPresenceAlertSoundChooser = std::function<QString(QFileDialog& dialog)>;
TPresenceAlertSoundChooser SetPresenceAlertSoundChooser(TPresenceAlertSoundChooser chooser);
