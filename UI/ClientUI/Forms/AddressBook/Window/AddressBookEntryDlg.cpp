/*
 * Shows and edits one entry of one address book, stepping through the book, searching it, adding
 * and deleting. LoadEntry fills the fields from an entry or a fresh draft and keeps a snapshot of
 * the loaded values; Save writes changed fields back and notifies the other observers. Actions
 * that leave the current entry pass through CheckSave first, which may ask, save or drop the
 * draft. FBook, FEntry and FPosition say what is shown, and a non-null FNewEntry means a draft not
 * yet in the book. Book notifications arrive in OnNotify, which re-finds the book or merges
 * outside changes into the fields.
 */
#include "AddressBookEntryDlg.h"

#include "AddressBook.h"
#include "AddressBookPreferences.h"
#include "AddressBookProperties.h"
#include "AddressBookPropertyName.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "ClientState.h"
#include "HistoryCombos.h"
#include "MessageDialogs.h"
#include "NotificationCenter.h"
#include "QVUserGlobals.h"
#include "Singleton.h"
#include "Tools.h"
#include "UserNotification.h"
#include "UserPreferences.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
// The constructor and the destructor both walk this list, so an id added here is registered and
// removed in step. An id without its own case in OnNotify, as KM_LANGUAGE_CHANGED, falls to the
// default branch there.
const uint32_t EntryDlgNotifications[] = {KM_ADDRESS_BOOK_CLOSING, KM_ADDRESS_BOOK_OPENED, KM_ADDRESS_BOOK_CHANGED,
                                          KM_AB_SETTINGS_CHANGED, KM_LANGUAGE_CHANGED};

// The fields in the order of the property rows: the first row whose class
// the property is (or derives from) takes it.
template <class T> bool EntryDlgIsA(const IAB_Property& property)
{
    return dynamic_cast<const T*>(&property) != nullptr;
}
using TEntryDlgMatch = bool (*)(const IAB_Property&);
// The index into this table is the field number used throughout: FFields, FLabels, the object
// names and the captions all follow the same order. Moving a row here means moving it in those
// tables and in the member assignments of the constructor.
const TEntryDlgMatch EntryDlgRows[TAddressBookEntryDlg::FieldCount] = {
    &EntryDlgIsA<IAB_PropertyName>,       &EntryDlgIsA<IAB_PropertyCompanyName>, &EntryDlgIsA<IAB_PropertyBusinessPhone>,
    &EntryDlgIsA<IAB_PropertyMobilePhone>, &EntryDlgIsA<IAB_PropertyHomePhone>,   &EntryDlgIsA<IAB_PropertySIPAddress>,
    &EntryDlgIsA<IAB_PropertyFax>,         &EntryDlgIsA<IAB_PropertyEMail1>,      &EntryDlgIsA<IAB_PropertyEMail2>,
};
// The numbers in the names do not follow the index: field 3 is Edit5 and field 6 is Edit4.
const char* const EntryDlgFieldNames[TAddressBookEntryDlg::FieldCount] = {"EditName", "Edit2", "Edit3", "Edit5", "Edit6",
                                                                          "Edit9",    "Edit4", "Edit7", "Edit8"};
// QT_TRANSLATE_NOOP only marks the texts for extraction; tr() translates them when the labels are
// built. The context must stay the class name, or tr() would not find the translations.
const char* const EntryDlgLabels[TAddressBookEntryDlg::FieldCount] = {
    QT_TRANSLATE_NOOP("TAddressBookEntryDlg", "Full Name"),     QT_TRANSLATE_NOOP("TAddressBookEntryDlg", "Company Name"),
    QT_TRANSLATE_NOOP("TAddressBookEntryDlg", "Business Phone"), QT_TRANSLATE_NOOP("TAddressBookEntryDlg", "Mobile Phone"),
    QT_TRANSLATE_NOOP("TAddressBookEntryDlg", "Home Phone"),    QT_TRANSLATE_NOOP("TAddressBookEntryDlg", "SIP Address"),
    QT_TRANSLATE_NOOP("TAddressBookEntryDlg", "Fax Number"),    QT_TRANSLATE_NOOP("TAddressBookEntryDlg", "E-mail"),
    QT_TRANSLATE_NOOP("TAddressBookEntryDlg", "E-mail 2"),
};
// Index of the IAB_PropertyBusinessPhone row in EntryDlgRows; EditEntry puts the number passed to
// it into this field.
constexpr int BusinessPhoneField = 2;

// Qt counts every text as starting with an empty string, so an empty prefix is refused here
// instead of matching everything. Case is ignored.
bool EntryDlgStartsWith(const QString& text, const QString& prefix)
{
    return !prefix.isEmpty() && text.startsWith(prefix, Qt::CaseInsensitive);
}
} // namespace

TAddressBookEntryDlg::TAddressBookEntryDlg(QWidget* owner) : QDialog(owner, Qt::Window)
{
    setObjectName(QString::fromLatin1(FormName));
    // A successful close also deletes the window, so pointers to it must not be kept past that;
    // bDelClick guards itself with a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(tr("Entry Information"));

    auto* layout = new QVBoxLayout(this);
    auto* band = new QFrame(this);
    band->setObjectName(QStringLiteral("HeaderPanel"));
    band->setAutoFillBackground(true);
    QPalette grey = band->palette();
    grey.setColor(QPalette::Window, QColor(128, 128, 128));
    grey.setColor(QPalette::WindowText, Qt::white);
    band->setPalette(grey);
    auto* bandLayout = new QHBoxLayout(band);
    BookLabel = new QLabel(band);
    BookLabel->setObjectName(QStringLiteral("BookLabel"));
    // Book names are the user's and the PBX's texts: never markup.
    BookLabel->setTextFormat(Qt::PlainText);
    CounterLabel = new QLabel(band);
    CounterLabel->setObjectName(QStringLiteral("CounterLabel"));
    CounterLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* label : {BookLabel, CounterLabel})
    {
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
    }
    bandLayout->addWidget(BookLabel, 1);
    bandLayout->addWidget(CounterLabel);
    layout->addWidget(band);

    auto* fields = new QGridLayout;
    for (int i = 0; i < FieldCount; ++i)
    {
        FLabels[i] = new QLabel(tr(EntryDlgLabels[i]), this);
        FFields[i] = new QLineEdit(this);
        FFields[i]->setObjectName(QString::fromLatin1(EntryDlgFieldNames[i]));
        FLabels[i]->setBuddy(FFields[i]);
        // Two columns: name and company, then the phones and addresses.
        const int row = i < 2 ? i : (i - 2) % 4 + 2;
        // Fields 2 to 5 fill grid rows 2 to 5 on the left, and fields 6 to 8 start again at row 2
        // on the right. Field 5 gives row 5, column 0; field 6 gives row 2, column 2. Each field
        // takes two grid columns, label and edit, hence the step of 2.
        const int column = i < 6 ? 0 : 2;
        const int rowInGrid = i >= 6 ? (i - 6) + 2 : row;
        fields->addWidget(FLabels[i], rowInGrid, column);
        fields->addWidget(FFields[i], rowInGrid, column + 1);
        // textChanged also fires for setText, so FLoading is what tells a load from an edit. Text
        // set from outside while FLoading is false, as EditEntry does, counts as a user change.
        connect(FFields[i], &QLineEdit::textChanged, this, [this] {
            if (!FLoading)
                FModified = true;
        });
    }
    // The named members are second pointers to the widgets in FFields, not further widgets. Their
    // order must match EntryDlgFieldNames.
    EditName = FFields[0];
    Edit2 = FFields[1];
    Edit3 = FFields[2];
    Edit5 = FFields[3];
    Edit6 = FFields[4];
    Edit9 = FFields[5];
    Edit4 = FFields[6];
    Edit7 = FFields[7];
    Edit8 = FFields[8];
    layout->addLayout(fields);

    // One menu serves both arrow buttons; each click handler shows its own two actions and hides
    // the others before the popup.
    NavigationPopup = new QMenu(this);
    NavigationPopup->setObjectName(QStringLiteral("NavigationPopup"));
    miFirst = NavigationPopup->addAction(tr("First Entry"));
    miPrevious = NavigationPopup->addAction(tr("Previous Entry"));
    miLast = NavigationPopup->addAction(tr("Last Entry"));
    miNext = NavigationPopup->addAction(tr("Next Entry"));
    connect(miFirst, &QAction::triggered, this, [this] { FirstEntryClick(); });
    connect(miPrevious, &QAction::triggered, this, [this] { bPrevClick(); });
    connect(miLast, &QAction::triggered, this, [this] { LastEntryClick(); });
    connect(miNext, &QAction::triggered, this, [this] { bNextClick(); });

    auto* buttons = new QHBoxLayout;
    const auto push = [this, buttons](const char* name, const QString& caption, const QString& hint) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(QString::fromLatin1(name));
        button->setToolTip(hint);
        // In a QDialog push buttons are auto-default, so a focused one would take over Enter.
        // Switching that off leaves Enter to bOK, whose default state eventFilter turns off and
        // on.
        button->setAutoDefault(false);
        buttons->addWidget(button);
        return button;
    };
    const auto small = [this, buttons](const char* name) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        // The down arrow.
        button->setText(QString(QChar(0x25BE)));
        buttons->addWidget(button);
        return button;
    };
    bPrev = push("bPrev", tr("<<"), tr("Previous entry"));
    sbPrev = small("sbPrev");
    sbNext = small("sbNext");
    bNext = push("bNext", tr(">>"), tr("Next entry"));
    bNew = push("bNew", tr("New"), tr("New entry"));
    bDel = push("bDel", tr("Delete"), tr("Delete entry"));
    SearchCombo = new THistoryCombo(this);
    SearchCombo->setObjectName(QStringLiteral("SearchCombo"));
    SearchCombo->setEditable(true);
    // The combo must not add typed text by itself on Enter; SearchNext puts a text into the
    // history only after it has found an entry.
    SearchCombo->setInsertPolicy(QComboBox::NoInsert);
    SearchCombo->setToolTip(tr("Search by name"));
    // The filter sits on the combo and on its line edit, because focus and key events may be
    // delivered to either one.
    SearchCombo->installEventFilter(this);
    if (SearchCombo->lineEdit() != nullptr)
        SearchCombo->lineEdit()->installEventFilter(this);
    buttons->addWidget(SearchCombo, 1);
    bOK = push("bOK", tr("&Save and Close"), QString());
    bOK->setDefault(true);
    bCancel = push("bCancel", tr("&Close"), QString());
    layout->addLayout(buttons);

    connect(bPrev, &QPushButton::clicked, this, [this] { bPrevClick(); });
    connect(bNext, &QPushButton::clicked, this, [this] { bNextClick(); });
    connect(bNew, &QPushButton::clicked, this, [this] { bNewClick(); });
    connect(bDel, &QPushButton::clicked, this, [this] { bDelClick(); });
    connect(bOK, &QPushButton::clicked, this, [this] { bOKClick(); });
    connect(bCancel, &QPushButton::clicked, this, [this] { bCancelClick(); });
    connect(sbPrev, &QToolButton::clicked, this, [this] {
        miFirst->setVisible(true);
        miPrevious->setVisible(true);
        miLast->setVisible(false);
        miNext->setVisible(false);
        NavigationPopup->popup(sbPrev->mapToGlobal(QPoint(0, sbPrev->height())));
    });
    connect(sbNext, &QToolButton::clicked, this, [this] {
        miFirst->setVisible(false);
        miPrevious->setVisible(false);
        miLast->setVisible(true);
        miNext->setVisible(true);
        NavigationPopup->popup(sbNext->mapToGlobal(QPoint(0, sbNext->height())));
    });

    // FormCreate.
    InitGenericClientWindowBehaviour(FBehaviour, this);
    FDesignedGap = 0;
    if (TClientState::Instance().UserPreferences().AddressBook().Appearance().AlwaysOnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    LayOut();
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : EntryDlgNotifications)
        centre.AddObserver(id, NotificationHandler<&TAddressBookEntryDlg::OnNotify>(this));
}

// The observers hold a handler bound to this object, so each must be taken off before the object
// goes, or a later notification would call into freed memory.
TAddressBookEntryDlg::~TAddressBookEntryDlg()
{
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : EntryDlgNotifications)
        centre.RemoveObserver(id, NotificationHandler<&TAddressBookEntryDlg::OnNotify>(this));
}

void TAddressBookEntryDlg::LayOut()
{
    // Qt's grid gives every label its width; only the default button's
    // caption may need room.
    const QFontMetrics metrics(bOK->font());
    // text() returns a copy, so removing the ampersand leaves the button's own caption and
    // shortcut intact. The hint's height serves as side padding: a caption 90 pixels wide with a
    // hint 24 high needs 114.
    const int needed = metrics.horizontalAdvance(bOK->text().remove(QLatin1Char('&'))) + bOK->sizeHint().height();
    // Taking the larger value lets the minimum width grow with a longer translation but never
    // shrink again.
    bOK->setMinimumWidth(std::max(bOK->minimumWidth(), needed));
}

// Returns the first matching row, or -1 for a property this window does not show; callers skip
// those. As a derived class also matches its base, a more special class has to stand before its
// base in EntryDlgRows.
int TAddressBookEntryDlg::FieldOfProperty(const IAB_Property& property)
{
    for (int i = 0; i < FieldCount; ++i)
        if (EntryDlgRows[i](property))
            return i;
    return -1;
}

// Tells whether FBook may still be used. The first test avoids taking the lock for nothing, and
// the conditions are tested again under it because they may have changed meanwhile. Save, LoadAt
// and others call this while already holding the lock, so the code relies on a lock that one
// thread can take twice.
bool TAddressBookEntryDlg::BookIsThere() const
{
    if (FBook == nullptr || !AddressBook::Exists())
        return false;
    const TAddressBookLockGuard lock;
    return FBook != nullptr && AddressBook::Exists() && IsBookInAddressBook(FBook);
}

// ---- loading and saving --------------------------------------------------------------------

bool TAddressBookEntryDlg::SetEntry(TGenericAddressBook* book, TAddressBookEntry* entry)
{
    // No question on the first load, when no book is set yet. If the user cancels, false is
    // returned and the book, entry and fields stay as they were.
    if (FBook != nullptr && (FBook != book || entry == nullptr || entry != FEntry))
        if (!CheckSave(false))
            return false;
    // The book must be set before LoadEntry, which asks it for the draft, the position and the
    // write permission.
    FBook = book;
    LoadEntry(entry);
    return true;
}

// A null entry asks for a draft made by FBook. FNewEntry owns that draft until Save hands it to
// the book, while FEntry merely points at it; for an existing entry FEntry points at an object
// this window does not own.
void TAddressBookEntryDlg::LoadEntry(TAddressBookEntry* entry)
{
    const TAddressBookLockGuard lock;
    if (entry == nullptr)
    {
        FNewEntry = FBook != nullptr ? FBook->NewEntry() : nullptr;
        entry = FNewEntry.get();
    }
    else
        FNewEntry.reset();
    FEntry = entry;
    FLoading = true;
    // Every field starts empty and locked. Only a property found in the entry unlocks its field,
    // so text cannot be typed where there is nothing to store it in.
    for (QLineEdit* field : FFields)
    {
        field->clear();
        field->setReadOnly(true);
    }
    if (entry != nullptr)
    {
        const IAB_PropertyComposite& properties = entry->GetProperties();
        for (int i = 0; i < properties.GetCount(); ++i)
        {
            const IAB_Property* property = properties.GetItem(i);
            const int field = FieldOfProperty(*property);
            if (field < 0)
                continue;
            FFields[field]->setText(property->GetText());
            FFields[field]->setReadOnly(entry->IsReadOnly() || IsSystemProp(entry, property->GetClassId()));
        }
        // A separate copy of the values as loaded. RefreshFromEntry compares against it to tell
        // what the user typed from what changed in the book.
        FSnapshot = std::make_unique<TAB_PropertyComposite>();
        FSnapshot->Assign(properties);
    }
    else
        FSnapshot.reset();
    for (QLineEdit* field : FFields)
    {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Base, field->isReadOnly() ? QColor(212, 208, 200) : QColor(Qt::white));
        field->setPalette(palette);
    }
    FLoading = false;
    FModified = false;
    // Zero-based index in the book, or -1 for a draft and when there is no book.
    FPosition = FNewEntry != nullptr || FBook == nullptr ? -1 : FBook->IndexOfEntry(entry);
    const bool bookWritable = FBook != nullptr && !FBook->IsReadOnly();
    const int last = FBook != nullptr ? FBook->GetEntryCount() - 1 : -1;
    bNew->setEnabled(bookWritable);
    bDel->setEnabled(bookWritable && entry != nullptr && !entry->IsReadOnly());
    // A draft counts as lying behind the last entry: going back is possible as soon as the book
    // has one entry, going forward never. With 5 entries last is 4, so position 4 enables only the
    // previous buttons and position 0 only the next ones.
    const bool previous = FNewEntry != nullptr ? last >= 0 : FPosition > 0;
    bPrev->setEnabled(previous);
    sbPrev->setEnabled(previous);
    const bool next = FNewEntry == nullptr && FPosition >= 0 && FPosition < last;
    bNext->setEnabled(next);
    sbNext->setEnabled(next);
    UpdateHeader();
}

void TAddressBookEntryDlg::UpdateHeader()
{
    if (!BookIsThere() || FEntry == nullptr)
    {
        BookLabel->clear();
        CounterLabel->clear();
        return;
    }
    // FPosition counts from 0 and the display from 1, so position 2 in a book of 12 reads as 3 of
    // 12.
    if (FNewEntry != nullptr)
        CounterLabel->setText(tr("New entry"));
    else
        CounterLabel->setText(
            FormatPopupText(tr("%d of %d"), {QString::number(FPosition + 1), QString::number(FBook->GetEntryCount())}));
    const QString name = FBook->GetDisplayName();
    // Read-only wins over the system entry mark, so an entry that is both is shown as read only.
    if (FEntry->IsReadOnly())
        BookLabel->setText(FormatPopupText(tr("%s (read only)"), {name}));
    else if (FEntry->IsSystemEntry() && FBook != DirectoryBook())
        BookLabel->setText(FormatPopupText(tr("%s (QV Directory Entry)"), {name}));
    else
        BookLabel->setText(name);
}

// Returns whether the caller may go on. Without edits the answer stays mrNo and nothing is asked;
// with force, edits are saved without a question. Cancel returns false and changes nothing.
bool TAddressBookEntryDlg::CheckSave(bool force)
{
    int answer = mrNo;
    if (FModified)
        answer = force ? mrYes
                       : ShowMessageDialog(tr("Do you want to save your changes?"), mtConfirmation,
                                           mbYes | mbNo | mbCancel);
    if (answer != mrYes && answer != mrNo)
        return false;
    if (answer == mrYes)
        Save();
    else if (FNewEntry != nullptr)
    {
        // FEntry points at the draft, so both are cleared together. This also happens to an
        // untouched draft, which is why callers must expect FEntry to be null afterwards.
        FNewEntry.reset();
        FEntry = nullptr;
        FModified = false;
    }
    return true;
}

void TAddressBookEntryDlg::Save()
{
    if (FEntry == nullptr || FBook == nullptr)
        return;
    {
        const TAddressBookLockGuard lock;
        if (!BookIsThere())
            return;
        IAB_PropertyComposite& properties = FEntry->GetProperties();
        // Reading goes through this const view, and the writable GetItem is called only for a
        // property whose text really differs.
        const IAB_PropertyComposite& shown = properties;
        for (int i = 0; i < shown.GetCount(); ++i)
        {
            const IAB_Property* property = shown.GetItem(i);
            const int field = FieldOfProperty(*property);
            if (field < 0 || FFields[field]->isReadOnly())
                continue;
            // Written only when it differs: a property is made on its
            // first write.
            if (property->GetText() != FFields[field]->text())
                properties.GetItem(i)->SetText(FFields[field]->text());
        }
        if (FNewEntry != nullptr)
        {
            // The plain pointer is taken before ownership moves to the book, since FNewEntry can
            // no longer supply it afterwards. If the book refuses the entry, FEntry is cleared
            // rather than left pointing at something this window does not own.
            TAddressBookEntry* added = FNewEntry.get();
            if (!FBook->AddEntry(std::move(FNewEntry)))
                FEntry = nullptr;
            else
                FEntry = added;
        }
        if (FEntry != nullptr)
        {
            FBook->Changed(FEntry);
            // A new entry gets its first index here, and an edited one may have another index
            // after Changed. The snapshot is renewed too, so the saved values become the base for
            // later comparisons.
            FPosition = FBook->IndexOfEntry(FEntry);
            FSnapshot = std::make_unique<TAB_PropertyComposite>();
            FSnapshot->Assign(FEntry->GetProperties());
        }
    }
    FModified = false;
    // Sent after the lock's scope has ended, so observers do not run under the lock taken here.
    // Passing this lets OnNotify recognise the window's own change and skip it.
    NotifyAddressBookChanged(this);
    UpdateHeader();
}

// Takes over outside changes without losing what the user typed. FModified is put back at the end,
// because a refresh is neither an edit nor a save.
void TAddressBookEntryDlg::RefreshFromEntry()
{
    if (FEntry == nullptr || FSnapshot == nullptr)
        return;
    const bool modified = FModified;
    FLoading = true;
    {
        const TAddressBookLockGuard lock;
        const IAB_PropertyComposite& properties = FEntry->GetProperties();
        // For a system entry the name follows the entry even when the field's text differs from
        // the snapshot.
        if (FEntry->IsSystemEntry())
        {
            const IAB_Property* name = properties.FindByClassId(IAB_PropertyName::Class().ClassId);
            const QString text = name != nullptr ? name->GetText() : QString();
            if (EditName->text() != text)
                EditName->setText(text);
        }
        const TAB_PropertyComposite& snapshot = *FSnapshot;
        for (int i = 0; i < snapshot.GetCount(); ++i)
        {
            const IAB_Property* kept = snapshot.GetItem(i);
            const int field = FieldOfProperty(*kept);
            if (field < 0)
                continue;
            const IAB_Property* current = properties.FindByClassId(kept->GetClassId());
            const QString now = current != nullptr ? current->GetText() : QString();
            // A field is updated only if it still shows the loaded value and the entry now holds
            // another. Loaded 100, shown 100, now 200: the field becomes 200. Loaded 100, shown
            // 150, now 200: the user's 150 stays. The snapshot moves along, so the next change is
            // compared with the new value.
            if (FFields[field]->text() == kept->GetText() && now != kept->GetText())
            {
                FSnapshot->GetItem(i)->SetText(now);
                FFields[field]->setText(now);
            }
        }
    }
    FLoading = false;
    FModified = modified;
}

void TAddressBookEntryDlg::RefreshFromBook()
{
    // A draft is not in the book yet, so changes there cannot affect it.
    if (FNewEntry != nullptr)
        return;
    int count = 0;
    int index = -1;
    {
        const TAddressBookLockGuard lock;
        if (BookIsThere())
        {
            count = FBook->GetEntryCount();
            index = FEntry != nullptr ? FBook->IndexOfEntry(FEntry) : -1;
        }
    }
    // Zero stands for an empty book as well as for one that is no longer there; either way nothing
    // is left to show.
    if (count == 0)
    {
        CloseDialog();
        return;
    }
    // The shown entry has left the book, so its neighbour takes over at the same position. With
    // FPosition 4 and 4 entries left, entry 3 is loaded; a position of -1 becomes 0.
    if (index < 0)
    {
        LoadAt(std::min(std::max(FPosition, 0), count - 1));
        return;
    }
    FPosition = index;
    RefreshFromEntry();
    UpdateHeader();
}

// Loads the entry nearest to the wanted position and closes the window if there is none. The count
// is tested first because std::clamp needs an upper bound not below the lower one, and an empty
// book would give -1.
void TAddressBookEntryDlg::LoadAt(int position)
{
    TAddressBookEntry* entry = nullptr;
    {
        const TAddressBookLockGuard lock;
        if (!BookIsThere() || FBook->GetEntryCount() == 0)
            entry = nullptr;
        else
            entry = FBook->GetEntry(std::clamp(position, 0, FBook->GetEntryCount() - 1));
    }
    if (entry == nullptr)
    {
        CloseDialog();
        return;
    }
    LoadEntry(entry);
}

// For when there is nothing left to show: closes without a question.
void TAddressBookEntryDlg::CloseDialog()
{
    FModified = false;
    close();
}

// ---- buttons -------------------------------------------------------------------------------

void TAddressBookEntryDlg::bPrevClick()
{
    if (!CheckSave(false) || !BookIsThere())
        return;
    // A new entry (or none) lies after the last.
    const int from = FNewEntry != nullptr || FEntry == nullptr ? FBook->GetEntryCount() : FPosition;
    // After a dropped draft in a book of 5, from is 5 and entry 4 is loaded. If the draft was
    // saved instead, FPosition holds its new index and the step goes back from there.
    if (from > 0)
        LoadAt(from - 1);
}

void TAddressBookEntryDlg::bNextClick()
{
    if (!CheckSave(false) || !BookIsThere() || FNewEntry != nullptr || FEntry == nullptr)
        return;
    if (FPosition + 1 < FBook->GetEntryCount())
        LoadAt(FPosition + 1);
}

void TAddressBookEntryDlg::FirstEntryClick()
{
    if (!CheckSave(false))
        return;
    LoadAt(0);
}

void TAddressBookEntryDlg::LastEntryClick()
{
    if (!CheckSave(false))
        return;
    // Without a book the -1 is only a filler, since LoadAt then closes the window whatever the
    // position.
    LoadAt(BookIsThere() ? FBook->GetEntryCount() - 1 : -1);
}

void TAddressBookEntryDlg::bNewClick()
{
    if (!CheckSave(false))
        return;
    LoadEntry(nullptr);
    EditName->setFocus();
}

void TAddressBookEntryDlg::bDelClick()
{
    // The window may be closed and deleted while the question is open or the observers are
    // notified, so self is tested before members are used again.
    QPointer<TAddressBookEntryDlg> self(this);
    if (TClientState::Instance().UserPreferences().AddressBook().Confirmations().OnDeleteEntry &&
        AskConfirmation(tr("Are you sure you want to permanently delete the selected entry?")) != mrYes)
        return;
    if (!self || FBehaviour.CloseRequested() || !CheckSave(false))
        return;
    // Read after CheckSave, which may have moved the entry, and before the deletion. The same
    // index then shows the following entry: deleting 2 of 5 shows the former 3, and deleting the
    // last one is clamped to the new last.
    const int position = FPosition;
    bool deleted = false;
    bool inBook = false;
    {
        const TAddressBookLockGuard lock;
        inBook = BookIsThere() && FEntry != nullptr && FNewEntry == nullptr && FBook->IndexOfEntry(FEntry) >= 0;
        if (inBook)
        {
            deleted = FBook->DeleteItem(FEntry);
            // Cleared before the observers are told, so that nothing reached from there can use
            // the deleted entry. If the deletion failed, LoadAt below simply loads the entry
            // again.
            FEntry = nullptr;
        }
    }
    if (deleted)
        NotifyAddressBookChanged(this);
    if (!self)
        return;
    if (!inBook)
    {
        // A new entry was only dropped: the last entry follows.
        FNewEntry.reset();
        FEntry = nullptr;
        LoadAt(BookIsThere() ? FBook->GetEntryCount() - 1 : -1);
        return;
    }
    LoadAt(position);
}

void TAddressBookEntryDlg::bOKClick()
{
    // The result needs no test: with force the answer is yes or no, never cancel. Without edits
    // nothing is written.
    CheckSave(true);
    close();
}

void TAddressBookEntryDlg::bCancelClick()
{
    if (CheckSave(false))
        close();
}

// Finds the next entry whose last or first name starts with the typed text. True means one was
// found, even if the user then cancels the save question and the old entry stays.
bool TAddressBookEntryDlg::SearchNext()
{
    const QString text = SearchCombo->currentText();
    if (!BookIsThere() || text.isEmpty())
        return false;
    TAddressBookEntry* found = nullptr;
    {
        const TAddressBookLockGuard lock;
        const int count = FBook->GetEntryCount();
        // The search starts behind the shown entry and wraps, so repeating it walks through all
        // matches. With 5 entries and position 3 the order is 4, 0, 1, 2, 3, the shown entry
        // coming last. A count of 0 skips the loop, so the modulo never divides by zero.
        const int start = FNewEntry != nullptr || FPosition < 0 ? 0 : FPosition + 1;
        for (int n = 0; n < count && found == nullptr; ++n)
        {
            TAddressBookEntry* entry = FBook->GetEntry((start + n) % count);
            if (EntryDlgStartsWith(entry->GetPropertyText(QStringLiteral("Last Name")), text) ||
                EntryDlgStartsWith(entry->GetPropertyText(QStringLiteral("First Name")), text))
                found = entry;
        }
    }
    if (found == nullptr)
        return false;
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
    {
        SearchCombo->AddToHistory(trimmed);
        // Puts the text back exactly as typed, spaces included, so that a repeated search looks
        // for the same thing; only the trimmed form goes into the history.
        SearchCombo->setEditText(text);
    }
    if (CheckSave(false))
        LoadEntry(found);
    return true;
}

// ---- window ------------------------------------------------------------------------------------

bool TAddressBookEntryDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == SearchCombo || watched == SearchCombo->lineEdit())
    {
        // While the search box has the focus Enter searches.
        if (event->type() == QEvent::FocusIn)
            bOK->setDefault(false);
        else if (event->type() == QEvent::FocusOut)
            bOK->setDefault(true);
        else if (event->type() == QEvent::KeyPress)
        {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            {
                SearchNext();
                // Swallows the key, so the dialog does not also handle Enter.
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TAddressBookEntryDlg::reject()
{
    // Escape is the Close button.
    bCancelClick();
}

void TAddressBookEntryDlg::closeEvent(QCloseEvent* event)
{
    // Closing by the title bar or the application drops unsaved edits.
    FModified = false;
    // A draft is owned here alone and goes with the window; an entry in the book is not touched.
    FNewEntry.reset();
    // QDialog's own would reject, and reject is the Close button here.
    QWidget::closeEvent(event);
}

void TAddressBookEntryDlg::OnNotify(uint32_t id, intptr_t, void* data)
{
    switch (id)
    {
    case KM_ADDRESS_BOOK_CLOSING:
        // Cleared first so that a path from an earlier closing cannot be used again. The path and
        // the position are what is left to find the place by, as the pointers are dropped before
        // the book objects go.
        FClosedBookPath.clear();
        if (BookIsThere())
            FClosedBookPath = GetBookPath(*FBook);
        FClosedPosition = FNewEntry != nullptr ? -1 : FPosition;
        FNewEntry.reset();
        FBook = nullptr;
        FEntry = nullptr;
        return;
    case KM_ADDRESS_BOOK_OPENED:
    {
        {
            const TAddressBookLockGuard lock;
            FBook = FClosedBookPath.isEmpty() ? nullptr : FindBookByPath(FClosedBookPath);
            // A search that ends at the address book itself has not found the book this window was
            // showing, and counts as a failure.
            if (FBook == &AddressBook::Instance())
                FBook = nullptr;
            // The reopened book may hold fewer entries, so the position is checked before use. If
            // FEntry stays null, RefreshFromBook loads the nearest position; if it is set, the
            // kept snapshot and fields are merged with it, so unsaved edits survive the reopening.
            if (FBook != nullptr && FClosedPosition >= 0 && FClosedPosition < FBook->GetEntryCount())
                FEntry = FBook->GetEntry(FClosedPosition);
        }
        if (FBook == nullptr)
        {
            CloseDialog();
            return;
        }
        UpdateHeader();
        RefreshFromBook();
        return;
    }
    case KM_ADDRESS_BOOK_CHANGED:
        if (data != static_cast<void*>(this))
            RefreshFromBook();
        return;
    case KM_AB_SETTINGS_CHANGED:
    {
        const bool onTop = TClientState::Instance().UserPreferences().AddressBook().Appearance().AlwaysOnTop;
        if (onTop != windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        {
            // Qt hides a window when its flags change, so a visible one has to be shown again. The
            // comparison above avoids this when the setting is unchanged.
            const bool shown = isVisible();
            setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
            if (shown)
                show();
        }
        return;
    }
    default:
        UpdateHeader();
        LayOut();
        return;
    }
}

// ---- opening -------------------------------------------------------------------------------

TAddressBookEntryDlg* ShowEntryDialog(QWidget* window, TGenericAddressBook* book, TAddressBookEntry* entry)
{
    TAddressBookEntryDlg* dialog =
        CreateFormGuarded<TAddressBookEntryDlg>(QString::fromLatin1(TAddressBookEntryDlg::FormName), window);
    if (dialog == nullptr)
        return nullptr;
    dialog->SetEntry(book, entry);
    ShowAndActivateForm(dialog, true);
    return dialog;
}

// Opens the entry and offers a name and number, filling only fields that are empty and writable,
// so existing data is never overwritten. The texts arrive after loading and count as edits, so
// closing asks about them; an empty text changes nothing and causes no question.
bool EditEntry(QWidget* window, TGenericAddressBook* book, TAddressBookEntry* entry, const QString& name,
               const QString& number)
{
    TAddressBookEntryDlg* dialog = ShowEntryDialog(window, book, entry);
    if (dialog == nullptr)
        return false;
    if (dialog->EditName->text().isEmpty() && !dialog->EditName->isReadOnly())
        dialog->EditName->setText(name);
    QLineEdit* business = dialog->Field(BusinessPhoneField);
    if (business->text().isEmpty() && !business->isReadOnly())
        business->setText(number);
    return true;
}

bool NewEntryDialog(QWidget* window, TGenericAddressBook* book, const QString& name, const QString& number)
{
    // The null entry is what makes LoadEntry create a draft in the given book.
    return EditEntry(window, book, nullptr, name, number);
}
