#pragma once

// The entry dialog ("Entry Information"): one address-book entry of one
// book in nine edit fields, with buttons to walk through the book, make
// and delete entries and a search by name. Not modal, at most one
// ("AddressBookEntryDlg"), owned by the address book window, freed when
// closed. Saving writes the fields into the entry's properties and
// announces the change with the dialog as origin; outside changes reach
// only the fields the user has not touched.
//
// The dialog keeps pointers to a book and an entry it does not own, checked
// against the model (under the address-book lock) after every change the
// address book announces. A new entry is the dialog's own until it is
// saved into the book. User-interface thread.

#include "GenericClientWindowBehaviour.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <memory>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class TAB_PropertyComposite;
class TAddressBookEntry;
class TGenericAddressBook;
class THistoryCombo;
class IAB_Property;

class TAddressBookEntryDlg final : public QDialog
{
    Q_OBJECT

public:
    static constexpr const char* FormName = "AddressBookEntryDlg";
    static constexpr int FieldCount = 9;

    explicit TAddressBookEntryDlg(QWidget* owner);
    ~TAddressBookEntryDlg() override;

    QLineEdit* EditName = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QLineEdit* Edit9 = nullptr;
    QLabel* BookLabel = nullptr;
    QLabel* CounterLabel = nullptr;
    QPushButton* bPrev = nullptr;
    QToolButton* sbPrev = nullptr;
    QToolButton* sbNext = nullptr;
    QPushButton* bNext = nullptr;
    QPushButton* bNew = nullptr;
    QPushButton* bDel = nullptr;
    THistoryCombo* SearchCombo = nullptr;
    QPushButton* bOK = nullptr;
    QPushButton* bCancel = nullptr;
    QMenu* NavigationPopup = nullptr;
    QAction* miFirst = nullptr;
    QAction* miPrevious = nullptr;
    QAction* miLast = nullptr;
    QAction* miNext = nullptr;

    // Shows the entry (null: a new one) of the book; pending edits are
    // settled first unless it is the entry already shown. False when the
    // user cancelled that.
    bool SetEntry(TGenericAddressBook* book, TAddressBookEntry* entry);
    // Not modified: No (mrNo). Modified: Yes with force, else the question
    // with Cancel. False for Cancel; Yes saves, No drops a new entry.
    bool CheckSave(bool force);
    void Save();
    // After outside changes (see the header comment).
    void RefreshFromBook();

    TGenericAddressBook* Book() const { return FBook; }
    TAddressBookEntry* Entry() const { return FEntry; }
    bool IsNewEntry() const { return FNewEntry != nullptr; }
    bool Modified() const { return FModified; }
    int Position() const { return FPosition; }
    QLineEdit* Field(int index) const { return FFields[index]; }

    void bPrevClick();
    void bNextClick();
    void FirstEntryClick();
    void LastEntryClick();
    void bNewClick();
    void bDelClick();
    void bOKClick();
    void bCancelClick();
    // Enter in the search box; true when an entry was found.
    bool SearchNext();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnNotify(uint32_t id, intptr_t param, void* data);
    void LoadEntry(TAddressBookEntry* entry);
    void LoadAt(int position);
    void UpdateHeader();
    void RefreshFromEntry();
    void LayOut();
    // The field of the property, or -1.
    static int FieldOfProperty(const IAB_Property& property);
    bool BookIsThere() const;
    void CloseDialog();

    TGenericClientWindowBehaviour FBehaviour;
    QLineEdit* FFields[FieldCount] = {};
    QLabel* FLabels[FieldCount] = {};
    TGenericAddressBook* FBook = nullptr;
    TAddressBookEntry* FEntry = nullptr;
    std::unique_ptr<TAddressBookEntry> FNewEntry;
    std::unique_ptr<TAB_PropertyComposite> FSnapshot;
    int FPosition = -1;
    bool FModified = false;
    bool FLoading = false;
    QString FClosedBookPath;
    int FClosedPosition = -1;
    int FDesignedGap = 0;
};

// Finds or makes the dialog owned by the window, hands it the book and
// entry and shows it; null when it could not be made.
TAddressBookEntryDlg* ShowEntryDialog(QWidget* window, TGenericAddressBook* book, TAddressBookEntry* entry);
// ShowEntryDialog; an empty name field takes the name and an empty
// business-phone field the number. True when the dialog is there.
bool EditEntry(QWidget* window, TGenericAddressBook* book, TAddressBookEntry* entry, const QString& name,
               const QString& number);
bool NewEntryDialog(QWidget* window, TGenericAddressBook* book, const QString& name, const QString& number);
