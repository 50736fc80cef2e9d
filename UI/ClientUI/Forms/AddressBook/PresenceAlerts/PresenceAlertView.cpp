/*
 * Fills the alert dialog from a cloned alert, writes each change in the controls back to that
 * clone, and runs the dialog for new and listed alerts. The handlers for the presence buttons,
 * check boxes and sound name end in UpdateControls, which first stores the controls in the clone
 * and then sets what is enabled. The caller's alert is written only after the dialog was accepted,
 * so cancelling leaves its settings alone. The list of sound files is read when the dialog is
 * built and written once when it closes, whether by OK or Cancel.
 */
#include "PresenceAlertView.h"

#include "AssertionFailed.h"
#include "ClientState.h"
#include "MRUList.h"
#include "MessageDialogs.h"
#include "PresenceToolbar.h"
#include "QVEntityPresenceAlert.h"
#include "SettingsContainer.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <climits>

namespace PresenceAlertViewDetail
{
constexpr const char* PresenceAlertViewModule = "PresenceAlertView";
const QString SoundsKey = QStringLiteral("PresenceAlertView");
const QString SoundsPrefix = QStringLiteral("Sound");

// One holder for the whole process, made on first use. An empty function means that the real file
// dialog is run.
TPresenceAlertSoundChooser& SoundChooser()
{
    static TPresenceAlertSoundChooser chooser;
    return chooser;
}

TAbstractStorage* SoundsStorage()
{
    // Null while no user's settings are loaded.
    TClientState& state = TClientState::Instance();
    return state.Loaded() ? &state.UserStorage() : nullptr;
}
} // namespace PresenceAlertViewDetail

using namespace PresenceAlertViewDetail;

TPresenceAlertSoundChooser SetPresenceAlertSoundChooser(TPresenceAlertSoundChooser chooser)
{
    // The old chooser is moved out before the new one is stored, so a test can hand it back
    // afterwards to restore the earlier behaviour.
    TPresenceAlertSoundChooser previous = std::move(SoundChooser());
    SoundChooser() = std::move(chooser);
    return previous;
}

TPresenceAlertView::TPresenceAlertView(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("PresenceAlertView"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);
    auto* layout = new QVBoxLayout(this);

    FWaitingForPresenceBox = new QGroupBox(tr(" Notify me when buddy is "), this);
    FWaitingForPresenceBox->setObjectName(QStringLiteral("WaitingForPresenceBox"));
    auto* waitingLayout = new QVBoxLayout(FWaitingForPresenceBox);
    FPresenceBar = new QToolBar(FWaitingForPresenceBox);
    FPresenceBar->setObjectName(QStringLiteral("PresenceBar"));
    FPresenceBar->setOrientation(Qt::Vertical);
    FPresenceBar->setMovable(false);
    FPresenceBar->setFloatable(false);
    waitingLayout->addWidget(FPresenceBar);
    layout->addWidget(FWaitingForPresenceBox);

    FNotifyByBox = new QGroupBox(tr(" Notify me by "), this);
    FNotifyByBox->setObjectName(QStringLiteral("NotifyByBox"));
    auto* notifyLayout = new QVBoxLayout(FNotifyByBox);
    FAlertWindow = new QCheckBox(tr("Showing the Presence Alert &window"), FNotifyByBox);
    FAlertWindow->setObjectName(QStringLiteral("cbAlertWindow"));
    FAlertSound = new QCheckBox(tr("&Playing sound"), FNotifyByBox);
    FAlertSound->setObjectName(QStringLiteral("cbAlertSound"));
    auto* soundRow = new QHBoxLayout();
    FAlertSoundName = new QComboBox(FNotifyByBox);
    FAlertSoundName->setObjectName(QStringLiteral("cbAlertSoundName"));
    FAlertSoundName->setEditable(true);
    // The combo box does not add typed text to its items. New names are remembered in FSounds by
    // StoreControls instead.
    FAlertSoundName->setInsertPolicy(QComboBox::NoInsert);
    FBrowseAlertSound = new QToolButton(FNotifyByBox);
    FBrowseAlertSound->setObjectName(QStringLiteral("bBrowseAlertSound"));
    FBrowseAlertSound->setText(QStringLiteral("..."));
    FBrowseAlertSound->setToolTip(tr("Browse"));
    soundRow->addWidget(FAlertSoundName, 1);
    soundRow->addWidget(FBrowseAlertSound);
    notifyLayout->addWidget(FAlertWindow);
    notifyLayout->addWidget(FAlertSound);
    notifyLayout->addLayout(soundRow);
    layout->addWidget(FNotifyByBox);

    FPersistent = new QCheckBox(tr("&Save this alert"), this);
    FPersistent->setObjectName(QStringLiteral("cbPersistent"));
    layout->addWidget(FPersistent);
    auto* buttons = new QHBoxLayout();
    FPreview = new QPushButton(tr("Preview"), this);
    FPreview->setObjectName(QStringLiteral("bPreview"));
    FOK = new QPushButton(tr("OK"), this);
    FOK->setObjectName(QStringLiteral("bOK"));
    FOK->setDefault(true);
    FCancel = new QPushButton(tr("Cancel"), this);
    FCancel->setObjectName(QStringLiteral("bCancel"));
    buttons->addWidget(FPreview);
    buttons->addStretch(1);
    buttons->addWidget(FOK);
    buttons->addWidget(FCancel);
    layout->addLayout(buttons);

    // A check box emits clicked for the user's clicks but not for setChecked, so loading the
    // controls does not run these handlers. The editTextChanged signal below also comes from
    // changes made in code, which is why LoadControls blocks it.
    connect(FAlertWindow, &QCheckBox::clicked, this, [this] { CheckInterfaceEvent(); });
    connect(FAlertSound, &QCheckBox::clicked, this, [this] { cbAlertSoundClick(); });
    connect(FAlertSoundName, &QComboBox::editTextChanged, this, [this] { CheckInterfaceEvent(); });
    connect(FBrowseAlertSound, &QToolButton::clicked, this, [this] { bBrowseAlertSoundClick(); });
    connect(FPreview, &QPushButton::clicked, this, [this] { bPreviewClick(); });
    connect(FOK, &QPushButton::clicked, this, [this] { bOKClick(); });
    connect(FCancel, &QPushButton::clicked, this, [this] { reject(); });
    // Comes last because it fills the bar and the combo box made above. Filling the combo box can
    // already run CheckInterfaceEvent, which is harmless while FAlert is null because
    // StoreControls then returns at once.
    FormCreate();
}

TPresenceAlertView::~TPresenceAlertView()
{
    // Runs while the child widgets still exist, since QObject deletes them later, in its own
    // destructor.
    FormDestroy();
}

void TPresenceAlertView::FormCreate()
{
    InitGenericClientWindowBehaviour(FBehaviour, this);
    FSounds = std::make_unique<TMRUList>(INT_MAX);
    // The callback ignores which button was pressed, because StoreControls reads the selection of
    // the whole bar.
    BuildPresenceToolbar(FPresenceBar, PresenceAlertPresences(), 0, PresenceButtonsImagesAndCaptions, true,
                         [this](QAction*) { PresenceButtonClick(); });
    if (TAbstractStorage* storage = SoundsStorage())
        storage->ReadKeyMRUList(SoundsKey, SoundsPrefix, *FSounds);
    FAlertSoundName->addItems(FSounds->Strings());
    // Adding items to an empty combo box makes the first one current. Resetting the index keeps a
    // remembered file from appearing as the alert's sound.
    FAlertSoundName->setCurrentIndex(-1);
    FBrowseAlertSound->setFixedHeight(FAlertSoundName->sizeHint().height());
}

void TPresenceAlertView::FormDestroy()
{
    FAlert.reset();
    FSounds.reset();
}

void TPresenceAlertView::SetAlert(const IPresenceAlert& alert)
{
    // From here on the dialog changes only the clone. LoadControls must precede UpdateControls,
    // which starts by storing the controls and would otherwise overwrite the clone with their
    // earlier contents.
    FAlert = alert.Clone();
    setWindowTitle(FAlert->Title());
    FWaitingForPresenceBox->setTitle(tr(" Notify me when %1 is ").arg(FAlert->Title()));
    LoadControls();
    UpdateControls();
}

void TPresenceAlertView::LoadControls()
{
    if (!FAlert)
        return;
    const TPresenceNotificationData data = FAlert->GetNotificationData();
    // Without the blocker, setEditText would run UpdateControls and so StoreControls before the
    // persistent box is set below, and the box's old state would overwrite the clone's flag.
    const QSignalBlocker blockName(FAlertSoundName);
    SetPresenceToolbarSelection(FPresenceBar, data.WaitingFor);
    FAlertWindow->setChecked(data.ShowPopup);
    FAlertSound->setChecked(data.PlaySound);
    FAlertSoundName->setEditText(data.SoundFile);
    FPersistent->setChecked(FAlert->GetPersistent());
}

void TPresenceAlertView::StoreControls()
{
    if (!FAlert)
        return;
    TPresenceNotificationData data;
    data.WaitingFor = GetPresenceToolbarSelection(FPresenceBar);
    data.ShowPopup = FAlertWindow->isChecked();
    data.PlaySound = FAlertSound->isChecked();
    data.SoundFile = FAlertSoundName->currentText();
    const bool valid = FAlert->SetNotificationData(data);
    FAlert->SetPersistent(FPersistent->isChecked());
    // This runs on each edit of the text, so only a name that is an existing file is remembered.
    // While "ring.wav" is being typed, "ring.w" is skipped unless such a file exists. The combo
    // box's own items are not refreshed.
    if (valid && !data.SoundFile.isEmpty() && QFileInfo(data.SoundFile).isFile())
        FSounds->Add(data.SoundFile);
}

void TPresenceAlertView::UpdateControls()
{
    // Stored first so that IsValid below judges what the controls show now.
    StoreControls();
    const bool sound = FAlertSound->isChecked();
    FAlertSoundName->setEnabled(sound);
    QPalette palette = FAlertSoundName->palette();
    palette.setColor(QPalette::Base, palette.color(sound ? QPalette::Base : QPalette::Button));
    FAlertSoundName->setPalette(palette);
    FBrowseAlertSound->setEnabled(sound);
    FPreview->setEnabled(FAlert && FAlert->IsValid());
}

void TPresenceAlertView::PresenceButtonClick()
{
    // The checkable buttons have toggled themselves already.
    UpdateControls();
}

void TPresenceAlertView::CheckInterfaceEvent()
{
    UpdateControls();
}

void TPresenceAlertView::cbAlertSoundClick()
{
    // Ticking the sound box with no name entered offers the first remembered file. A name already
    // entered is kept.
    if (FAlertSound->isChecked() && FAlertSoundName->currentText().isEmpty() && FAlertSoundName->count() > 0)
        FAlertSoundName->setCurrentIndex(0);
    UpdateControls();
}

void TPresenceAlertView::bBrowseAlertSoundClick()
{
    const QString current = FAlertSoundName->currentText();
    // The browser opens in the folder of the current file; a name without a path is resolved
    // against the current directory.
    const QString folder = current.isEmpty() ? QDir::currentPath() : QFileInfo(current).absolutePath();
    QFileDialog dialog(this, tr("Browse for sound"), folder, tr("Sounds (*.wav);;All files (*.*)"));
    dialog.setObjectName(QStringLiteral("SoundSelectDialog"));
    dialog.setDefaultSuffix(QStringLiteral("wav"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setSizeGripEnabled(true);
    // Points to a local object so that closeEvent and done can dismiss the browser while its exec
    // is running. It has to be cleared before this method returns.
    FSoundSelectDialog = &dialog;
    QString chosen;
    if (SoundChooser())
        chosen = SoundChooser()(dialog);
    else if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        chosen = dialog.selectedFiles().first();
    FSoundSelectDialog = nullptr;
    // An empty result means cancelled and leaves the name as it was.
    if (!chosen.isEmpty())
        FAlertSoundName->setEditText(QDir::toNativeSeparators(chosen));
    // Setting a different text has already updated the controls through the signal; this call also
    // covers a cancelled browser and an unchanged name.
    UpdateControls();
}

void TPresenceAlertView::bPreviewClick()
{
    // Fires the working copy, so the user sees and hears the settings in the dialog before they
    // reach the caller's alert.
    if (FAlert && FAlert->IsValid())
        FAlert->Fire();
}

void TPresenceAlertView::bOKClick()
{
    // Storing and reloading shows the user the values that the clone actually kept before they are
    // judged.
    StoreControls();
    LoadControls();
    UpdateControls();
    if (!FAlert)
        return;
    if (FAlert->IsValid())
    {
        accept();
        return;
    }
    const TPresenceNotificationData data = FAlert->GetNotificationData();
    // The dialog stays open after a message. Presences are tested first, so with neither a
    // presence nor a way of notifying chosen, only the first message appears.
    if (data.WaitingFor == 0)
        ShowError(tr("Please specify at least one presence."));
    else if (!data.ShowPopup && !data.PlaySound)
        ShowError(tr("Please define how to notify you: with alert window and/or with a sound."));
}

void TPresenceAlertView::SaveSounds()
{
    // One closing can pass through both closeEvent and done, because QDialog's closeEvent rejects
    // the dialog. The flag makes the second call do nothing, and it is set even when there is no
    // storage to write to.
    if (FSoundsSaved || !FSounds)
        return;
    FSoundsSaved = true;
    if (TAbstractStorage* storage = SoundsStorage())
        storage->WriteKeyMRUList(SoundsKey, SoundsPrefix, *FSounds);
}

void TPresenceAlertView::closeEvent(QCloseEvent* event)
{
    // Rejecting the browser ends its nested event loop, so bBrowseAlertSoundClick can return after
    // this dialog closes.
    if (FSoundSelectDialog != nullptr)
        FSoundSelectDialog->reject();
    SaveSounds();
    QDialog::closeEvent(event);
}

// Both accept and reject arrive here, so the sounds are saved after Cancel as well.
void TPresenceAlertView::done(int result)
{
    if (FSoundSelectDialog != nullptr)
        FSoundSelectDialog->reject();
    SaveSounds();
    QDialog::done(result);
}

// ---- entry points -----------------------------------------------------------------------------

bool EditPresenceAlert(QWidget* owner, IPresenceAlert* alert)
{
    QV_ASSERT(alert != nullptr, PresenceAlertViewModule);
    TPresenceAlertView view(owner);
    view.SetAlert(*alert);
    const bool ok = view.exec() == QDialog::Accepted;
    // The result is copied while the view still exists, because the view owns the edited clone.
    if (ok)
        alert->Assign(*view.Alert());
    return ok;
}

bool EditListedPresenceAlert(QWidget* owner, IPresenceAlert* alert)
{
    TPresenceAlerts& alerts = TClientState::Instance().PresenceAlerts();
    // Extract hands over ownership. An alert that is not in the list gives null and is edited
    // where it is.
    std::unique_ptr<IPresenceAlert> taken = alerts.Extract(alert);
    if (!taken)
        return EditPresenceAlert(owner, alert);
    bool ok = false;
    try
    {
        ok = EditPresenceAlert(owner, taken.get());
    }
    catch (...)
    {
        // Without this the exception would destroy the alert along with the local pointer, and the
        // user would lose it from the list.
        alerts.Add(std::move(taken));
        throw;
    }
    alerts.Add(std::move(taken));
    return ok;
}

bool AddNewPresenceAlert(QWidget* owner, std::unique_ptr<IPresenceAlert>& alert)
{
    if (!EditPresenceAlert(owner, alert.get()))
    {
        alert.reset();
        return false;
    }
    // The presence may have changed while the dialog was open. Check takes it in and its result is
    // dropped, so that change does not count as a reason to fire. It must come before the move,
    // which empties the pointer.
    alert->Check();
    TClientState::Instance().PresenceAlerts().Add(std::move(alert));
    return true;
}
