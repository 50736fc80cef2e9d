#pragma once

// The user lookup: the modal dialog in which the user picks one or several
// people from the address book. A book chooser and the book's entries
// (filtered by name, type-ahead) on the left, the selected entry's contact
// values in the middle, the chosen recipients on the right with a field for
// an outside address. The transfer and dial dialogs pick one address with
// it, the conference action several numbers, the voice-message recorder
// voice-mail recipients.
//
// Created, run and destroyed by ShowUserLookup; the caller owns the
// recipient list, which the dialog changes in place. User-interface thread
// only; the address book is read under its lock.

#include "AddressBook.h"
#include "GenericClientWindowBehaviour.h"

#include <QDialog>
#include <QListWidget>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class QAction;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

// Bits; exactly one of the first two.
using TUserLookupModes = unsigned;
// One pick closes the dialog; no recipients column.
constexpr TUserLookupModes uslSingleSelect = 1;
// Recipients are collected; OK needs one.
constexpr TUserLookupModes uslMultipleSelect = 2;
// A pick adds a contact value (number or address) instead of the name.
constexpr TUserLookupModes uslContactInfo = 4;
// No book chooser; the dialog lists one book.
constexpr TUserLookupModes uslFixedBook = 8;

// A picked text; an outside address has no entry.
struct TUserLookupRecipient
{
    QString Text;
    TAddressBookEntry* Entry = nullptr;
};
using TUserLookupRecipients = std::vector<TUserLookupRecipient>;

// The milliseconds the type-ahead's one-second pause is measured in (tests
// install a fake clock); returns the previous source.
using TUserLookupTickSource = std::function<uint32_t()>;
TUserLookupTickSource SetUserLookupTickSource(TUserLookupTickSource source);

// The entry list: the entries' presence pictures, drags of the selected
// entries that only this dialog's recipients list takes.
class TUserLookupList final : public QListWidget
{
public:
    explicit TUserLookupList(QWidget* parent) : QListWidget(parent) {}
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    // The MIME type of the drags, unique to the dialog.
    QString DragFormat() const;
};

class TfrmUserLookup final : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmUserLookup(QWidget* owner = nullptr);
    ~TfrmUserLookup() override;

    // Before showing. A mode set with neither or both select bits is an
    // assertion failure.
    void SetModes(TUserLookupModes modes);
    TUserLookupModes Modes() const { return FModes; }
    // The book listed (null: the directory book).
    void SetBook(TGenericAddressBook* book);
    TGenericAddressBook* Book() const { return FBook; }
    void SetLocalUsersOnly(bool value) { FLocalUsersOnly = value; }
    void SetVoiceMailOnly(bool value) { FVoiceMailOnly = value; }
    // Whose voice mail the voice-mail-only test asks about (null: the user).
    void SetSenderIdentity(const TGroupId& id) { FSenderIdentity = id; }
    // Not null (an assertion failure otherwise); owned by the caller.
    void SetRecipients(TUserLookupRecipients* recipients);

    // The published handlers.
    void FormShow();
    void cbGroupClick();
    void edFilterChange();
    void lbUsersClick();
    void lbUsersDblClick();
    void lbUsersKeyPress(QChar key);
    void lbRecipientsClick();
    // Drops of this dialog's entry list only.
    bool lbRecipientsDragOver(const QMimeData* data) const;
    void lbRecipientsDragDrop(const QMimeData* data);
    // The value label of tag 2, 4 ... 10.
    void SampleContactLabel1Click(int tag);
    void aDeleteExecute();
    void bAddExternalContactClick();
    void btOKClick();

    // The entry selected in the list, or null.
    TAddressBookEntry* SelectedEntry() const;
    // Adds the text with the entry (null: the selected one) unless that
    // entry is a recipient already; with uslSingleSelect OK follows.
    void AddRecipient(const QString& text, TAddressBookEntry* entry = nullptr);
    // What a double click, Return or a drop adds.
    void AddSelectedUser();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnNotify(uint32_t id, intptr_t param, void* data);
    void Layout();
    void FillBooks();
    void FillEntries();
    bool Passes(const TAddressBookEntry& entry) const;
    void ShowContacts();
    void ShowRecipients();
    void UpdateControls();
    void DropStaleRecipients();
    void AddTitledValue(const QString& title);

    TGenericClientWindowBehaviour FBehaviour;
    TUserLookupModes FModes = uslSingleSelect;
    TGenericAddressBook* FBook = nullptr;
    TUserLookupRecipients* FRecipients = nullptr;
    bool FLocalUsersOnly = false;
    bool FVoiceMailOnly = false;
    TGroupId FSenderIdentity{0, -1};
    QStringList FContactTitles;
    QString FSearchText;
    uint32_t FLastKeyTick = 0;

    QWidget* pnContactToFind = nullptr;
    QLabel* ContactToFindLabel = nullptr;
    QLineEdit* edFilter = nullptr;
    QWidget* pnUserList = nullptr;
    QWidget* pnGroupHeader = nullptr;
    QLabel* GroupLabel = nullptr;
    QComboBox* cbGroup = nullptr;
    TUserLookupList* lbUsers = nullptr;
    QWidget* pnContacts = nullptr;
    QWidget* pnContactsPad = nullptr;
    std::vector<QLabel*> FContactLabels; // tags 1 to 10
    std::vector<QAction*> FContactShortcuts;
    QWidget* pnToList = nullptr;
    QListWidget* lbRecipients = nullptr;
    QMenu* RecipientPopup = nullptr;
    QAction* aDelete = nullptr;
    QLineEdit* eExternalContact = nullptr;
    QPushButton* bAddExternalContact = nullptr;
    QHBoxLayout* FColumns = nullptr;
    QWidget* pnBottom = nullptr;
    QPushButton* btOK = nullptr;
    QPushButton* btCancel = nullptr;
};

// The dialog run modally with the list, which holds the chosen recipients
// afterwards; book null: the directory book. mrOk or mrCancel.
int ShowUserLookup(TUserLookupModes modes, TUserLookupRecipients& recipients, const TGroupId& senderIdentity,
                   bool localUsersOnly, bool voiceMailOnly, TGenericAddressBook* book);
// For the user, both flags off.
int SelectFromUserLookup(TUserLookupModes modes, TUserLookupRecipients& recipients, TGenericAddressBook* book);
// One contact value: true with it after OK.
bool PickAddressFromUserLookup(QString& text);
// Contact values for a conference: true after OK with at least one.
bool PickConferenceParticipants(QStringList& addresses);
// Voice-mail recipients from the directory: the list starts with the
// entries of the entities, and after OK the entities are those of the
// system entries among the recipients, in their order.
bool SelectVoiceMailRecipients(TQVEntityDynArray& entities, bool localUsersOnly, bool voiceMailOnly,
                               const TGroupId& senderIdentity);
