#pragma once

// "%s Import": the wizard that imports the records of a comma-separated
// file into one book of the address book. Pages of Notebook (the page
// number is the wizard position): 0 source type, 1 source file and
// duplicates policy, 2 property mapping (TMappingSetup), 3 ready to start,
// 4 progress, 5 result (the final page). The import runs on a
// TAddressBookImportThread; while it runs, Back and Cancel ask whether to
// stop it.
//
// One wizard exists in the process at a time; it frees itself when
// closed. While the address book is closed for a reload it knows its book
// only by path; a book that is gone closes the wizard.
//
// User-interface thread only.

#include "AddressBookImportThread.h"
#include "GenericClientWindowBehaviour.h"
#include "MappingInterpreter.h"
#include "WizardHelper.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <memory>

class QAction;
class QFileDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TCSVImportSource;
class TGenericAddressBook;
class TMappingSetup;

class TImportWizardForm final : public QDialog
{
public:
    enum TPage : int
    {
        pgSourceType = 0,
        pgSourceFile = 1,
        pgMapping = 2,
        pgReady = 3,
        pgProgress = 4,
        pgSuccess = 5
    };

    TImportWizardForm(TGenericAddressBook& book, QWidget* owner = nullptr);
    ~TImportWizardForm() override;

    // The one wizard; null when none.
    static TImportWizardForm* Instance();

    // Null while the address book is closed or once the book is gone.
    TGenericAddressBook* Book() const { return FBook; }
    int CurrentPage() const { return FWizard->CurrentPage(); }
    bool ImportRunning() const { return FWorker != nullptr; }
    int EntriesAdded() const { return FAdded; }
    TImportDuplicatesPolicy Policy() const;

    // The buttons' handlers, as their clicks run them.
    void bNextClick();
    void bBackClick();
    void bCancelClick();
    void bBrowseClick();

    // KM_ADDRESS_BOOK_CLOSING, _OPENED, _CHANGED, KM_AB_IMPORT_PROGRESS and
    // KM_AB_IMPORT_DONE (answered 1).
    LRESULT WindowProcedure(TMessage& message);

    // Escape answers as Cancel does.
    void reject() override;

    // Used by OpenImportWizardForFile: the CSV source type is chosen, the
    // file page shows the file (not to be changed) and Back is off.
    void StartWithFile(const QString& fileName);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildPages();
    void UpdatePage();
    void FocusPageControl();
    QString BookCaption() const;
    bool OpenFile();
    bool CheckMapping();
    void StartImport();
    void FinishImport(bool failed);
    void StopImport();
    // Back or Cancel while the import runs.
    void AskToStop(bool back);
    // False (and the wizard closes) when the book is no longer in the
    // address book.
    bool CheckBook();
    void AddressBookClosing();
    void AddressBookOpened();
    void UpdateMappingMenu();
    void SampleDataClick();
    void OnNotify(uint32_t id, intptr_t param, void* data);

    TGenericAddressBook* FBook;
    QString FBookPath;
    TGenericClientWindowBehaviour FBehaviour;
    std::unique_ptr<TWizardHelper> FWizard;
    TMappingEnv FEnvironment;
    std::unique_ptr<TCSVImportSource> FSource;
    std::unique_ptr<TAddressBookImportThread> FWorker;
    bool FStopped = false;
    int FAdded = 0;
    bool FShown = false;
    QPointer<QFileDialog> FFileDialog;

    QLabel* lTitle = nullptr;
    QLabel* imgTitle = nullptr;
    QStackedWidget* Notebook = nullptr;
    QRadioButton* rbCSV = nullptr;
    QRadioButton* rbLDAP = nullptr;
    QLineEdit* eFileName = nullptr;
    QPushButton* bBrowse = nullptr;
    QRadioButton* rbReplace = nullptr;
    QRadioButton* rbAllow = nullptr;
    QRadioButton* rbSkip = nullptr;
    TMappingSetup* MappingSetup = nullptr;
    QMenu* pmMapping = nullptr;
    QAction* miSampleData = nullptr;
    QAction* miFirstRecord = nullptr;
    QAction* miPriorRecord = nullptr;
    QAction* miNextRecord = nullptr;
    QAction* miLastRecord = nullptr;
    QLabel* lPolicy = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QLabel* lResult = nullptr;
    QPushButton* bHelp = nullptr;
    QPushButton* bBack = nullptr;
    QPushButton* bNext = nullptr;
    QPushButton* bCancel = nullptr;
};

// The window's object name.
extern const char* const IMPORT_WIZARD_FORM_NAME;

// Shows the one wizard, made for the book when none exists; an existing
// wizard for another book is shown after the message that its import is
// in progress. The address-book window's "&Import book" calls it.
TImportWizardForm* OpenImportWizard(TGenericAddressBook& book, QWidget* owner);
// As OpenImportWizard, but a new wizard starts on the file page with the
// file (a file dropped on the address-book window); an existing one is
// only shown.
TImportWizardForm* OpenImportWizardForFile(TGenericAddressBook& book, const QString& fileName, QWidget* owner);
