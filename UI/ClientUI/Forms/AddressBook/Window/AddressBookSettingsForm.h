#pragma once

// The address book's settings dialog: confirmations, always-on-top, the
// address book file, the shown entry properties with their order and up to
// three sort keys. It edits a copy of the user's address-book preferences
// and applies them on OK or Apply, announcing KM_AB_SETTINGS_CHANGED; a
// change made elsewhere reloads only the sections that changed, so the
// user's unapplied edits of the others stay. One dialog at a time
// ("AddressBookSettingsForm"), owned by the application, freed when closed.
//
// Choosing another file: a file that does not exist yet (and every "Save
// as...") gets the current address book written into it; an existing file
// the user agrees to use or share is switched to: the current address book
// is saved to its own file first and the chosen one is then loaded, so its
// contacts are never overwritten. User-interface thread.

#include "GenericClientWindowBehaviour.h"

#include <QDialog>
#include <QFrame>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class TAbstractStorage;
class TAddressBookPreferences;
class TQVDivider;

// One sort key: a property (or "(none)") and its direction.
class TSortByPropFrame final : public QFrame
{
    Q_OBJECT

public:
    TSortByPropFrame(QWidget* parent, const QString& caption);

    TQVDivider* Divider = nullptr;
    QLabel* CaptionLabel = nullptr; // the divider's
    QComboBox* cbPropName = nullptr;
    QRadioButton* rbAscending = nullptr;
    QRadioButton* rbDescending = nullptr;

    // "(none)" and the standard properties' captions; a still valid
    // selection is kept.
    void FillProperties();
    // The selected property's name; empty for "(none)".
    QString PropertyName() const;
    // A name not in the list selects "(none)".
    void SetProperty(const QString& name, bool ascending);
    bool Ascending() const;
    // Disabled: the selection returns to "(none)".
    void SetFrameEnabled(bool enabled);
    void UpdateStates();

    // Called on every change the user makes; detached while the dialog
    // updates the frames itself.
    std::function<void()> OnChange;
};

class TAddressBookSettingsForm final : public QDialog
{
    Q_OBJECT

public:
    static constexpr const char* FormName = "AddressBookSettingsForm";

    explicit TAddressBookSettingsForm(QWidget* owner = nullptr,
                                      std::function<TAbstractStorage*()> userStorage = DefaultUserStorage);
    ~TAddressBookSettingsForm() override;

    static TAbstractStorage* DefaultUserStorage();

    QTabWidget* PageControl = nullptr;
    QWidget* SheetGeneral = nullptr;
    QWidget* SheetEntryProps = nullptr;
    QWidget* SheetSort = nullptr;
    QCheckBox* cbConfirmDeleteEntry = nullptr;
    QCheckBox* cbConfirmDeleteBook = nullptr;
    QCheckBox* cbConfirmDeleteEmptyBook = nullptr;
    QCheckBox* cbConfirmMoveEntry = nullptr;
    QCheckBox* cbConfirmMoveBook = nullptr;
    QCheckBox* cbAlwaysOnTop = nullptr;
    QLineEdit* eAddressBookPersistency = nullptr;
    QPushButton* bAddressBookSelect = nullptr;
    QPushButton* bAddressBookSaveAs = nullptr;
    QListWidget* ShownPropsList = nullptr;
    QPushButton* bDefaultShownProps = nullptr;
    TSortByPropFrame* SortFrames[3] = {};
    QPushButton* bOK = nullptr;
    QPushButton* bCancel = nullptr;
    QPushButton* bApply = nullptr;

    // Apply, then close on success.
    void bOKClick();
    void bApplyClick();
    void bAddressBookSelectClick();
    void bAddressBookSaveAsClick();
    void bDefaultShownPropsClick();
    // Nothing to apply, or applied; false when the file check failed.
    bool Apply();
    // The checks behind Select... and Save as...: the name (".xml" added
    // when it has none) as the file to use. Save-as mode writes the current
    // address book there.
    bool CheckFile(QString& name, bool saveAs);
    void UpdateInterface();
    // At creation and on KM_AB_SETTINGS_CHANGED.
    void SyncFromPreferences();
    // The file chooser: tests answer for the user (empty: cancelled).
    std::function<QString(bool saveAs, const QString& folder)> ChooseFile;
    // The other users' address book files (the same setting of every other
    // user of this computer).
    std::function<QStringList()> OtherUsersFiles;
    // The file dialog open now, or null.
    QFileDialog* OpenFileDialog() const { return FFileDialog; }
    const QString& SavedAsName() const { return FSavedAsName; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnNotify(uint32_t id, intptr_t param, void* data);
    void LoadShownProps(const TAddressBookPreferences& preferences);
    void LoadGeneral(const TAddressBookPreferences& preferences);
    void LoadFile(const TAddressBookPreferences& preferences);
    void LoadSort(const TAddressBookPreferences& preferences);
    // The controls' state as preferences.
    void StoreInto(TAddressBookPreferences& preferences) const;
    QString DefaultChooseFile(bool saveAs, const QString& folder);
    LRESULT WindowProcedure(TMessage& message);
    // The file the check accepted by answering Yes to use or share it.
    void SwitchToFile(const QString& name);

    std::function<TAbstractStorage*()> FUserStorage;
    TGenericClientWindowBehaviour FBehaviour;
    std::unique_ptr<TAddressBookPreferences> FShown;
    QString FSavedAsName;
    // An existing file the user agreed to use: loaded once applied.
    QString FSwitchTo;
    QFileDialog* FFileDialog = nullptr;
    bool FUpdating = false;
};

// The dialog on page 0 (left as it is), 1 (shown properties) or 2 (sort
// order); another page is an assertion failure. Null when it could not be
// made.
TAddressBookSettingsForm* ShowAddressBookSettings(int page);
