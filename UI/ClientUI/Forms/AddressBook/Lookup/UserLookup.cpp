/*
 * Runs a modal dialog that lists the entries of one address book, shows the address values of the
 * selected entry and collects the chosen recipients in a list owned by the caller. ShowUserLookup
 * sets the modes, book, filters and recipient list first, and then showing the form runs FormShow,
 * which fills everything. A double click, Enter, contact label, shortcut or drop ends in
 * AddRecipient, which edits the caller's list and redraws it. Book entries are held as raw
 * pointers in list items and recipients, so address book notifications refresh the lists, drop
 * outdated recipients or cancel the form.
 */
#include "UserLookup.h"

#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "INeighbourCalls.h"
#include "MessageDialogs.h"
#include "NotificationCenter.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <chrono>

namespace
{
constexpr const char* UserLookupModule = "UserLookup";
constexpr int UserListWidth = 205;
constexpr int ContactsWidth = 171;
// Five caption and value pairs make ten labels, tagged 1 to 10: odd tags are captions, even tags
// the values below them.
constexpr int ContactPairs = 5;
// A key more than this after the previous one starts a new search text.
constexpr uint32_t TypeAheadPause = 1000;
// The constructor and the destructor both walk this array, so each observer added is also removed.
// An id without its own case in OnNotify ends up in Layout.
constexpr uint32_t LookupNotifications[] = {KM_ADDRESS_BOOK_CHANGED,    KM_ADDRESS_BOOK_CLOSING,
                                            KM_CLIENT_PRESENCE_ARRIVED, KM_PRESENCE_ALERTS_CHANGED,
                                            KM_LANGUAGE_CHANGED,        KM_USER_PREFERENCES_CHANGED};
const char* const TagProperty = "tag";

// The cast to 32 bits makes the count wrap after about 49.7 days, so ticks may only be compared by
// unsigned subtraction, as lbUsersKeyPress does.
uint32_t SteadyTicks()
{
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Returns a reference to the one clock shared by all forms, so that SetUserLookupTickSource can
// replace it in place.
TUserLookupTickSource& UserLookupTickSource()
{
    static TUserLookupTickSource source = SteadyTicks;
    return source;
}

// The item stores the entry's address as a number under Qt::UserRole and does not own the entry. A
// null item gives a null entry.
TAddressBookEntry* EntryOf(const QListWidgetItem* item)
{
    return item != nullptr ? reinterpret_cast<TAddressBookEntry*>(item->data(Qt::UserRole).value<quintptr>())
                           : nullptr;
}

TGenericAddressBook* BookOfItem(const QComboBox& box, int index)
{
    return index >= 0 ? reinterpret_cast<TGenericAddressBook*>(box.itemData(index).value<quintptr>()) : nullptr;
}

// The entry's presence square of the item's height, then its name.
class TUserLookupItemDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws a row in three steps: the style's background, the presence square, then the name.
    // Presence is read from the entry on each paint and not stored in the item, so OnNotify only
    // has to repaint the viewport when it changes.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const QString name = item.text;
        item.text.clear();
        const QWidget* view = option.widget;
        QStyle* style = view != nullptr ? view->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, view);
        const int side = option.rect.height();
        DrawEntryPresence(painter, QRect(option.rect.left(), option.rect.top(), side, side),
                          reinterpret_cast<TAddressBookEntry*>(index.data(Qt::UserRole).value<quintptr>()));
        // The name starts 3 pixels after the square and stops 2 before the right edge. In a row 22
        // pixels high it begins 25 pixels from the left.
        const QRect text = option.rect.adjusted(side + 3, 0, -2, 0);
        // The painter is shared by all rows, so the pen set for this one has to be undone
        // afterwards.
        painter->save();
        painter->setPen(option.palette.color((option.state & QStyle::State_Selected) != 0 ? QPalette::HighlightedText
                                                                                          : QPalette::Text));
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          option.fontMetrics.elidedText(name, Qt::ElideRight, text.width()));
        painter->restore();
    }
};

// Builds a caption bar and hands its label back through the reference. The layout is a
// QHBoxLayout, which the constructor relies on when it casts it to add the group box beside the
// label.
QWidget* Header(const QString& name, QLabel*& label, const QString& caption, QWidget* parent)
{
    auto* header = new QWidget(parent);
    header->setObjectName(name);
    label = new QLabel(caption, header);
    auto* layout = new QHBoxLayout(header);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(label);
    return header;
}
} // namespace

// Returns the former clock so that the caller can put it back later. An empty source selects the
// steady clock again, so lbUsersKeyPress always has a function to call.
TUserLookupTickSource SetUserLookupTickSource(TUserLookupTickSource source)
{
    TUserLookupTickSource previous = UserLookupTickSource();
    UserLookupTickSource() = source ? std::move(source) : TUserLookupTickSource(SteadyTicks);
    return previous;
}

// ---- the entry list's drags --------------------------------------------------------------

QString TUserLookupList::DragFormat() const
{
    return QStringLiteral("application/x-qv-user-lookup-%1").arg(reinterpret_cast<quintptr>(this), 0, 16);
}

QMimeData* TUserLookupList::mimeData(const QList<QListWidgetItem*>&) const
{
    // The rows themselves stay here: the drop takes the selected entries.
    auto* data = new QMimeData;
    // The content is never read; the format must be present because the drop target tests for it
    // alone.
    data->setData(DragFormat(), QByteArray("entries"));
    return data;
}

// ---- the form ----------------------------------------------------------------------------

TfrmUserLookup::TfrmUserLookup(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmUserLookup"));
    setWindowTitle(tr("User Lookup"));
    resize(581, 348);
    setMinimumSize(300, 250);

    pnContactToFind = new QWidget(this);
    pnContactToFind->setObjectName(QStringLiteral("pnContactToFind"));
    ContactToFindLabel = new QLabel(tr("Search for"), pnContactToFind);
    ContactToFindLabel->setObjectName(QStringLiteral("ContactToFindLabel"));
    edFilter = new QLineEdit(pnContactToFind);
    edFilter->setObjectName(QStringLiteral("edFilter"));
    QFont bold = edFilter->font();
    bold.setBold(true);
    edFilter->setFont(bold);
    ContactToFindLabel->setBuddy(edFilter);
    auto* findRow = new QHBoxLayout(pnContactToFind);
    findRow->setContentsMargins(4, 4, 4, 4);
    findRow->addWidget(ContactToFindLabel);
    findRow->addWidget(edFilter, 1);

    pnUserList = new QWidget(this);
    pnUserList->setObjectName(QStringLiteral("pnUserList"));
    pnGroupHeader = Header(QStringLiteral("pnGroupHeader"), GroupLabel, tr("Group"), pnUserList);
    GroupLabel->setObjectName(QStringLiteral("GroupLabel"));
    // With uslFixedBook this label shows a book's display name, which plain text keeps from being
    // read as markup.
    GroupLabel->setTextFormat(Qt::PlainText);
    cbGroup = new QComboBox(pnGroupHeader);
    cbGroup->setObjectName(QStringLiteral("cbGroup"));
    cbGroup->setMaxVisibleItems(16);
    // Long captions must not widen the column.
    cbGroup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cbGroup->setMinimumContentsLength(8);
    static_cast<QHBoxLayout*>(pnGroupHeader->layout())->addWidget(cbGroup, 1);
    lbUsers = new TUserLookupList(pnUserList);
    lbUsers->setObjectName(QStringLiteral("lbUsers"));
    lbUsers->setItemDelegate(new TUserLookupItemDelegate(lbUsers));
    lbUsers->setDragEnabled(true);
    lbUsers->setDragDropMode(QAbstractItemView::DragOnly);
    auto* userColumn = new QVBoxLayout(pnUserList);
    userColumn->setContentsMargins(0, 0, 0, 0);
    userColumn->addWidget(pnGroupHeader);
    userColumn->addWidget(lbUsers, 1);

    pnContacts = new QWidget(this);
    pnContacts->setObjectName(QStringLiteral("pnContacts"));
    QLabel* contactsCaption = nullptr;
    QWidget* contactsHeader = Header(QStringLiteral("pnContactsHeader"), contactsCaption, tr("Contacts"), pnContacts);
    pnContactsPad = new QWidget(pnContacts);
    pnContactsPad->setObjectName(QStringLiteral("pnContactsPad"));
    auto* pad = new QVBoxLayout(pnContactsPad);
    pad->setContentsMargins(6, 4, 4, 4);
    // Labels are stored in tag order, so the label with tag t is at index t - 1. Only the even,
    // underlined value labels get the event filter and so react to the mouse.
    for (int tag = 1; tag <= 2 * ContactPairs; ++tag)
    {
        auto* label = new QLabel(pnContactsPad);
        label->setObjectName(QStringLiteral("SampleContactLabel%1").arg(tag));
        label->setProperty(TagProperty, tag);
        QFont font = label->font();
        if (tag % 2 == 1)
            font.setBold(true);
        else
        {
            font.setUnderline(true);
            label->installEventFilter(this);
        }
        label->setTextFormat(Qt::PlainText); // directory values
        label->setFont(font);
        label->hide();
        pad->addWidget(label);
        FContactLabels.push_back(label);
    }
    pad->addStretch(1);
    auto* contactsColumn = new QVBoxLayout(pnContacts);
    contactsColumn->setContentsMargins(0, 0, 0, 0);
    contactsColumn->addWidget(contactsHeader);
    contactsColumn->addWidget(pnContactsPad, 1);

    pnToList = new QWidget(this);
    pnToList->setObjectName(QStringLiteral("pnToList"));
    QLabel* recipientsCaption = nullptr;
    QWidget* toHeader = Header(QStringLiteral("pnToListHeader"), recipientsCaption, tr("Recipients"), pnToList);
    lbRecipients = new QListWidget(pnToList);
    lbRecipients->setObjectName(QStringLiteral("lbRecipients"));
    lbRecipients->setAcceptDrops(true);
    lbRecipients->viewport()->setAcceptDrops(true);
    // Drag and drop events of a list view arrive at its viewport, so the filter has to sit there
    // and not on the list.
    lbRecipients->viewport()->installEventFilter(this);
    lbRecipients->setContextMenuPolicy(Qt::CustomContextMenu);
    RecipientPopup = new QMenu(this);
    RecipientPopup->setObjectName(QStringLiteral("RecipientPopup"));
    aDelete = new QAction(tr("&Remove Contact"), this);
    aDelete->setObjectName(QStringLiteral("aDelete"));
    aDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    // Limits the Delete key to the recipient list, so that it still erases text while one of the
    // edit fields has the focus.
    aDelete->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    lbRecipients->addAction(aDelete);
    RecipientPopup->addAction(aDelete);
    eExternalContact = new QLineEdit(pnToList);
    eExternalContact->setObjectName(QStringLiteral("eExternalContact"));
    eExternalContact->installEventFilter(this);
    bAddExternalContact = new QPushButton(QStringLiteral("+"), pnToList);
    bAddExternalContact->setObjectName(QStringLiteral("bAddExternalContact"));
    bAddExternalContact->setToolTip(tr("Add contact to recipients"));
    // Push buttons in a dialog are auto-default unless told otherwise; without this the button
    // could take over Enter from OK.
    bAddExternalContact->setAutoDefault(false);
    auto* externalRow = new QHBoxLayout;
    externalRow->addWidget(eExternalContact, 1);
    externalRow->addWidget(bAddExternalContact);
    auto* toColumn = new QVBoxLayout(pnToList);
    toColumn->setContentsMargins(0, 0, 0, 0);
    toColumn->addWidget(toHeader);
    toColumn->addWidget(lbRecipients, 1);
    toColumn->addLayout(externalRow);

    pnBottom = new QWidget(this);
    pnBottom->setObjectName(QStringLiteral("pnBottom"));
    btOK = new QPushButton(tr("OK"), pnBottom);
    btOK->setObjectName(QStringLiteral("btOK"));
    btOK->setDefault(true);
    btCancel = new QPushButton(tr("Cancel"), pnBottom);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout(pnBottom);
    buttons->addStretch(1);
    buttons->addWidget(btOK);
    buttons->addWidget(btCancel);

    FColumns = new QHBoxLayout;
    FColumns->setSpacing(3);
    FColumns->addWidget(pnUserList);
    FColumns->addWidget(pnContacts);
    FColumns->addWidget(pnToList, 1);
    auto* form = new QVBoxLayout(this);
    form->setContentsMargins(4, 4, 4, 4);
    form->addWidget(pnContactToFind);
    form->addLayout(FColumns, 1);
    form->addWidget(pnBottom);
    // Equal minimum and maximum widths fix the two left columns, leaving spare width to the
    // recipients. SetModes lifts a maximum again when a hidden column leaves room.
    pnUserList->setMinimumWidth(UserListWidth);
    pnUserList->setMaximumWidth(UserListWidth);
    pnContacts->setMinimumWidth(ContactsWidth);
    pnContacts->setMaximumWidth(ContactsWidth);

    lbUsers->installEventFilter(this);
    // The activated signal comes only from a choice by the user, so FillBooks can set the current
    // index without coming back through cbGroupClick.
    connect(cbGroup, qOverload<int>(&QComboBox::activated), this, [this] { cbGroupClick(); });
    connect(edFilter, &QLineEdit::textChanged, this, [this] { edFilterChange(); });
    connect(lbUsers, &QListWidget::currentItemChanged, this, [this] { lbUsersClick(); });
    connect(lbUsers, &QListWidget::itemDoubleClicked, this, [this] { lbUsersDblClick(); });
    connect(lbRecipients, &QListWidget::currentRowChanged, this, [this] { lbRecipientsClick(); });
    connect(lbRecipients, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { RecipientPopup->popup(lbRecipients->viewport()->mapToGlobal(at)); });
    connect(aDelete, &QAction::triggered, this, [this] { aDeleteExecute(); });
    connect(bAddExternalContact, &QPushButton::clicked, this, [this] { bAddExternalContactClick(); });
    connect(btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(btCancel, &QPushButton::clicked, this, [this] { reject(); });

    // FormCreate.
    InitGenericClientWindowBehaviour(FBehaviour, this);
    FBook = DirectoryBook();
    Layout();
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : LookupNotifications)
        centre.AddObserver(id, NotificationHandler<&TfrmUserLookup::OnNotify>(this));
}

// The notification centre outlives the dialog, which usually lives on the stack of ShowUserLookup,
// so a handler left behind would be called on a destroyed form.
TfrmUserLookup::~TfrmUserLookup()
{
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : LookupNotifications)
        centre.RemoveObserver(id, NotificationHandler<&TfrmUserLookup::OnNotify>(this));
}

// Fits the form to its modes. It only hides columns and never shows them again, so it is meant to
// run once, before the form is shown.
void TfrmUserLookup::SetModes(TUserLookupModes modes)
{
    const bool single = (modes & uslSingleSelect) != 0;
    // Exactly one of single and multiple selection must be set; both or neither fails the
    // assertion.
    QV_ASSERT(single != ((modes & uslMultipleSelect) != 0), UserLookupModule);
    FModes = modes;
    int width = 581;
    lbUsers->setSelectionMode(single ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    if (single)
    {
        pnToList->hide();
        // The subtracted part is the recipients column: 581 - 205 - 171 = 205, which leaves 376.
        // Without contact info another 171 goes, down to 205. Multiple selection without contact
        // info gives 410.
        width -= 581 - UserListWidth - ContactsWidth;
        // The contacts column takes the free width.
        pnContacts->setMaximumWidth(QWIDGETSIZE_MAX);
        FColumns->setStretchFactor(pnContacts, 1);
    }
    if ((modes & uslContactInfo) == 0)
    {
        pnContacts->hide();
        width -= ContactsWidth;
    }
    // The form is not on screen yet, so isVisible would be false for every column; isHidden
    // reports only what was hidden explicitly.
    if (pnContacts->isHidden() && pnToList->isHidden())
    {
        // The entry column fills the form.
        pnUserList->setMaximumWidth(QWIDGETSIZE_MAX);
        FColumns->setStretchFactor(pnUserList, 1);
    }
    if ((modes & uslFixedBook) != 0)
        cbGroup->hide();
    // Recomputes the layout now, so that the minimum size used in the next line already leaves out
    // the hidden columns.
    layout()->activate();
    resize(std::max(width, layout()->minimumSize().width()), height());
    // Sets the same book again because its caption depends on FModes, which has only just been
    // assigned.
    SetBook(FBook);
}

// A null book means the directory book. The new book's entries are not loaded here; FormShow does
// that when the form appears.
void TfrmUserLookup::SetBook(TGenericAddressBook* book)
{
    FBook = book != nullptr ? book : DirectoryBook();
    if ((FModes & uslFixedBook) != 0)
        GroupLabel->setText(FBook != nullptr ? FBook->GetDisplayName() : QString());
}

// Keeps a pointer to the caller's list, which must outlive the form. Each change goes straight
// into that list, so after a cancel it may differ from what was passed in.
void TfrmUserLookup::SetRecipients(TUserLookupRecipients* recipients)
{
    QV_ASSERT(recipients != nullptr, UserLookupModule);
    FRecipients = recipients;
}

void TfrmUserLookup::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Needs SetRecipients to have been called. FillBooks goes before FillEntries because it can reset
// FBook, from which the entries are read.
void TfrmUserLookup::FormShow()
{
    QV_ASSERT(FRecipients != nullptr, UserLookupModule);
    // Single selection starts without a recipient, since btOKClick takes a non-empty list to mean
    // that the choice is made. Multiple selection keeps the caller's recipients and shows them.
    if ((FModes & uslMultipleSelect) == 0)
        FRecipients->clear();
    FillBooks();
    FillEntries();
    ShowRecipients();
    lbUsers->setFocus();
}

// Derives the row height from the current font, so it runs again when the language or preferences
// change. A font height of 16 with no leading gives rows of 22 pixels.
void TfrmUserLookup::Layout()
{
    const QFontMetrics metrics(font());
    const int itemHeight = metrics.height() + metrics.leading() + 6;
    for (QListWidget* list : {static_cast<QListWidget*>(lbUsers), lbRecipients})
    {
        list->setUniformItemSizes(true);
        // A width of 0 keeps long names from asking for horizontal scrolling.
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setSizeHint(QSize(0, itemHeight));
    }
    // FillEntries reads this property for the rows it creates later, which this loop cannot reach.
    lbUsers->setProperty("itemHeight", itemHeight);
}

void TfrmUserLookup::OnNotify(uint32_t id, intptr_t, void*)
{
    switch (id)
    {
    case KM_ADDRESS_BOOK_CHANGED:
        // The order matters: FillBooks clears FBook if the book is gone, FillEntries then lists
        // what is left, and DropStaleRecipients checks the recipients against that same book.
        FillBooks();
        FillEntries();
        DropStaleRecipients();
        break;
    // Entry pointers must not be used once the book has closed, so the dialog ends as cancelled.
    case KM_ADDRESS_BOOK_CLOSING: reject(); break;
    case KM_CLIENT_PRESENCE_ARRIVED:
    case KM_PRESENCE_ALERTS_CHANGED: lbUsers->viewport()->update(); break;
    default: Layout(); break;
    }
}

// ---- the book chooser and the entry list ------------------------------------------------

void TfrmUserLookup::FillBooks()
{
    if ((FModes & uslFixedBook) != 0 || !AddressBook::Exists())
        return;
    struct TChoice
    {
        QString Caption;
        TGenericAddressBook* Book;
    };
    std::vector<TChoice> choices;
    {
        const TAddressBookLockGuard lock;
        // The walk calls itself, which a lambda can do through a named std::function. An invisible
        // book is skipped with everything below it. Each level adds four spaces, so a book at
        // depth 2 is indented by eight.
        std::function<void(TGenericAddressBook&, int)> walk = [&](TGenericAddressBook& parent, int depth) {
            for (int i = 0; i < parent.GetBookCount(); ++i)
            {
                TGenericAddressBook* book = parent.GetBook(i);
                if (!IsBookVisible(book))
                    continue;
                choices.push_back({QString(4 * depth, QLatin1Char(' ')) + book->GetDisplayName(), book});
                walk(*book, depth + 1);
            }
        };
        walk(AddressBook::Instance(), 0);
        // Only the pointer is looked up, as the book may have been removed. With a null FBook,
        // FillEntries produces an empty list.
        if (FBook != nullptr && !IsBookInAddressBook(FBook))
            FBook = nullptr;
    }
    bool same = static_cast<int>(choices.size()) == cbGroup->count();
    for (int i = 0; same && i < cbGroup->count(); ++i)
        same = cbGroup->itemText(i) == choices[static_cast<size_t>(i)].Caption &&
               BookOfItem(*cbGroup, i) == choices[static_cast<size_t>(i)].Book;
    if (!same)
    {
        const QSignalBlocker block(cbGroup);
        cbGroup->clear();
        for (const TChoice& choice : choices)
            cbGroup->addItem(choice.Caption, QVariant::fromValue(reinterpret_cast<quintptr>(choice.Book)));
    }
    for (int i = 0; i < cbGroup->count(); ++i)
        if (BookOfItem(*cbGroup, i) == FBook)
        {
            const QSignalBlocker block(cbGroup);
            cbGroup->setCurrentIndex(i);
        }
}

// Choosing the current book again does nothing. For a new book the text in edFilter stays in
// force.
void TfrmUserLookup::cbGroupClick()
{
    TGenericAddressBook* book = BookOfItem(*cbGroup, cbGroup->currentIndex());
    if (book == nullptr || book == FBook)
        return;
    FBook = book;
    FillEntries();
}

void TfrmUserLookup::edFilterChange()
{
    FillEntries();
}

// Applies the limits given to ShowUserLookup, both to the entry list and to recipients already
// chosen. With both flags off every entry passes.
bool TfrmUserLookup::Passes(const TAddressBookEntry& entry) const
{
    if (FLocalUsersOnly && IsForeignEntry(&entry))
        return false;
    return !FVoiceMailOnly || CallsServices().CanSendVoiceMailToItem(FSenderIdentity, &entry);
}

// Collects the matching names and entries under the lock, then updates the widgets after releasing
// it. The filter matches anywhere in the name, ignoring case and outer spaces: " an " finds
// "Hannah".
void TfrmUserLookup::FillEntries()
{
    std::vector<std::pair<QString, TAddressBookEntry*>> rows;
    const QString filter = edFilter->text().trimmed();
    if (FBook != nullptr && AddressBook::Exists())
    {
        const TAddressBookLockGuard lock;
        for (int i = 0; i < FBook->GetEntryCount(); ++i)
        {
            TAddressBookEntry* entry = FBook->GetEntry(i);
            const QString name = entry->GetDisplayName();
            if ((filter.isEmpty() || name.contains(filter, Qt::CaseInsensitive)) && Passes(*entry))
                rows.emplace_back(name, entry);
        }
    }
    bool same = static_cast<int>(rows.size()) == lbUsers->count();
    for (int i = 0; same && i < lbUsers->count(); ++i)
        same = lbUsers->item(i)->text() == rows[static_cast<size_t>(i)].first &&
               EntryOf(lbUsers->item(i)) == rows[static_cast<size_t>(i)].second;
    // Leaving unchanged rows alone keeps the user's selection and scroll position when a
    // notification brings nothing new.
    if (same)
        return;
    // Read before the list is cleared. The pointer may belong to an entry that has just been
    // removed, so below it is only compared and never followed.
    TAddressBookEntry* selected = SelectedEntry();
    const int itemHeight = lbUsers->property("itemHeight").toInt();
    {
        const QSignalBlocker block(lbUsers);
        lbUsers->clear();
        for (const auto& [name, entry] : rows)
        {
            auto* item = new QListWidgetItem(name, lbUsers);
            item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(entry)));
            item->setSizeHint(QSize(0, itemHeight));
        }
    }
    // Row 0 is the fallback when the former entry has been filtered out or nothing was selected.
    int current = 0;
    for (int i = 0; i < lbUsers->count(); ++i)
        if (EntryOf(lbUsers->item(i)) == selected)
            current = i;
    if (lbUsers->count() > 0)
        lbUsers->setCurrentRow(current);
    // An empty list sends no change signal, so this direct call is what clears the contacts of the
    // former entry.
    lbUsersClick();
}

// In extended selection the current row can be deselected, for instance by a Ctrl click; it then
// counts as no entry.
TAddressBookEntry* TfrmUserLookup::SelectedEntry() const
{
    QListWidgetItem* item = lbUsers->currentItem();
    return item != nullptr && item->isSelected() ? EntryOf(item) : nullptr;
}

void TfrmUserLookup::lbUsersClick()
{
    ShowContacts();
}

void TfrmUserLookup::lbUsersDblClick()
{
    AddSelectedUser();
}

// Adds a key to the search text and moves to the first row containing it anywhere in the name,
// ignoring case. Without a match the row stays, and the text is kept for the next key.
void TfrmUserLookup::lbUsersKeyPress(QChar key)
{
    if (key == QChar(27))
    {
        FSearchText.clear();
        return;
    }
    if (!key.isPrint())
        return;
    const uint32_t now = UserLookupTickSource()();
    // Unsigned subtraction stays right when the counter wraps: a last tick of 4294967000 and a
    // current one of 200 give 496, so the search goes on. Keys at 0, 800 and 1900 start a new text
    // at the third, after a gap of 1100.
    if (now - FLastKeyTick > TypeAheadPause)
        FSearchText.clear();
    FLastKeyTick = now;
    FSearchText += key;
    for (int i = 0; i < lbUsers->count(); ++i)
        if (lbUsers->item(i)->text().contains(FSearchText, Qt::CaseInsensitive))
        {
            lbUsers->setCurrentRow(i);
            return;
        }
}

// ---- the contacts column -----------------------------------------------------------------

void TfrmUserLookup::ShowContacts()
{
    for (QLabel* label : FContactLabels)
        label->hide();
    // Deleting an action also takes it off the form, so a shortcut of the former entry can no
    // longer fire.
    for (QAction* shortcut : FContactShortcuts)
        delete shortcut;
    FContactShortcuts.clear();
    TAddressBookEntry* entry = SelectedEntry();
    FContactTitles = entry != nullptr ? GetEntryAddressTitles(entry) : QStringList();
    if (entry == nullptr)
        return;
    size_t pair = 0;
    for (const QString& title : FContactTitles)
    {
        const QString value = entry->GetPropertyText(StdPropNameByCaption(title));
        // A title without a value uses up no pair, so the filled labels stay together from the
        // top, and the limit of five counts only the values shown.
        if (value.isEmpty())
            continue;
        if (pair == ContactPairs)
            break;
        // Pair 2, the third one, uses indexes 4 and 5, which carry the tags 5 and 6.
        QLabel* caption = FContactLabels[2 * pair];
        QLabel* text = FContactLabels[2 * pair + 1];
        ++pair;
        caption->setText(QStringLiteral("&") + title);
        caption->setBuddy(text);
        text->setText(value);
        caption->show();
        text->show();
        auto* shortcut = new QAction(title, this);
        shortcut->setShortcut(QKeySequence(QStringLiteral("Alt+") + title.left(1)));
        // The title is copied into the handler and its value is looked up when the shortcut fires,
        // from the entry selected at that moment.
        connect(shortcut, &QAction::triggered, this, [this, title] { AddTitledValue(title); });
        addAction(shortcut);
        FContactShortcuts.push_back(shortcut);
    }
}

void TfrmUserLookup::AddTitledValue(const QString& title)
{
    if (TAddressBookEntry* entry = SelectedEntry())
        AddRecipient(entry->GetPropertyText(StdPropNameByCaption(title)), entry);
}

// Accepts only the even tags of value labels, 2 to 10, so the index is always in range. Tag 6
// reads index 5. No entry is passed, so AddRecipient takes the selected one.
void TfrmUserLookup::SampleContactLabel1Click(int tag)
{
    if (tag < 2 || tag > 2 * ContactPairs || tag % 2 != 0)
        return;
    QLabel* label = FContactLabels[static_cast<size_t>(tag - 1)];
    if (label->isVisible() && !label->text().isEmpty())
        AddRecipient(label->text());
}

// ---- recipients --------------------------------------------------------------------------

void TfrmUserLookup::AddRecipient(const QString& text, TAddressBookEntry* entry)
{
    if (entry == nullptr)
        entry = SelectedEntry();
    if (entry != nullptr &&
        std::none_of(FRecipients->begin(), FRecipients->end(),
                     [entry](const TUserLookupRecipient& r) { return r.Entry == entry; }))
        FRecipients->push_back({text, entry});
    ShowRecipients();
    // In single selection the first pick completes the dialog: the click runs btOKClick, which
    // accepts once the list holds a recipient.
    if ((FModes & uslSingleSelect) != 0)
        btOK->click();
}

// Adds the display name when contact info is off, otherwise an address value. If the entry has no
// value to offer, a message appears and the form stays open.
void TfrmUserLookup::AddSelectedUser()
{
    TAddressBookEntry* entry = SelectedEntry();
    if (entry == nullptr)
        return;
    if ((FModes & uslContactInfo) == 0)
    {
        AddRecipient(lbUsers->currentItem()->text(), entry);
        return;
    }
    const QStringList titles = GetEntryAddressTitles(entry);
    if (titles.isEmpty())
    {
        ShowInformation(tr("This user does not have contact info defined!"));
        return;
    }
    // The first title with a value: the one the contacts column shows first.
    for (const QString& title : titles)
    {
        const QString value = entry->GetPropertyText(StdPropNameByCaption(title));
        if (!value.isEmpty())
        {
            AddRecipient(value, entry);
            return;
        }
    }
    ShowInformationFmt(tr("This user does not have %1!"), titles.first());
}

bool TfrmUserLookup::lbRecipientsDragOver(const QMimeData* data) const
{
    return data != nullptr && data->hasFormat(lbUsers->DragFormat());
}

// Handles all selected rows in list order, since the drag data carries no entries.
void TfrmUserLookup::lbRecipientsDragDrop(const QMimeData* data)
{
    if (!lbRecipientsDragOver(data))
        return;
    for (int i = 0; i < lbUsers->count(); ++i)
    {
        QListWidgetItem* item = lbUsers->item(i);
        if (!item->isSelected())
            continue;
        // Each as a double click on it would add it.
        const QSignalBlocker block(lbUsers);
        // AddSelectedUser works on the current item, so each selected row is made current in turn.
        // NoUpdate keeps the selection as it is; otherwise the first step would deselect the rows
        // still to come.
        lbUsers->setCurrentItem(item, QItemSelectionModel::NoUpdate);
        // The blocked signal would normally refresh the contacts column, so it is done by hand.
        ShowContacts();
        AddSelectedUser();
    }
}

void TfrmUserLookup::lbRecipientsClick()
{
    UpdateControls();
}

// Uses the list row as an index into FRecipients, which holds because ShowRecipients lists them
// one to one in the same order.
void TfrmUserLookup::aDeleteExecute()
{
    const int row = lbRecipients->currentRow();
    if (row < 0 || row >= static_cast<int>(FRecipients->size()))
        return;
    FRecipients->erase(FRecipients->begin() + row);
    ShowRecipients();
    if (lbRecipients->count() > 0)
        lbRecipients->setCurrentRow(std::min(row, lbRecipients->count() - 1));
}

// Adds typed text as a recipient without an entry. Duplicates are judged by exact text here, as
// there is no entry to compare. The field is cleared even if the text was already listed.
void TfrmUserLookup::bAddExternalContactClick()
{
    const QString text = eExternalContact->text().trimmed();
    if (!text.isEmpty() && std::none_of(FRecipients->begin(), FRecipients->end(),
                                        [&text](const TUserLookupRecipient& r) { return r.Text == text; }))
        FRecipients->push_back({text, nullptr});
    ShowRecipients();
    eExternalContact->clear();
    if ((FModes & uslSingleSelect) != 0)
        btOK->click();
}

// Redraws the list from FRecipients and must follow each change to it. With contact info on, a
// recipient from the book appears as value and name, such as "555 (Anna)"; only the caption gets
// the name, Text does not.
void TfrmUserLookup::ShowRecipients()
{
    if (FRecipients == nullptr)
        return;
    QStringList texts;
    for (const TUserLookupRecipient& r : *FRecipients)
        texts << ((FModes & uslContactInfo) != 0 && r.Entry != nullptr
                      ? QStringLiteral("%1 (%2)").arg(r.Text, r.Entry->GetDisplayName())
                      : r.Text);
    bool same = texts.size() == lbRecipients->count();
    for (int i = 0; same && i < lbRecipients->count(); ++i)
        same = lbRecipients->item(i)->text() == texts[i];
    if (!same)
    {
        // Keeps the row as near as possible to where it was: if row 2 of three was current and one
        // recipient goes, row 1 becomes current.
        const int row = std::max(lbRecipients->currentRow(), 0);
        const QSignalBlocker block(lbRecipients);
        lbRecipients->clear();
        lbRecipients->addItems(texts);
        if (lbRecipients->count() > 0)
            lbRecipients->setCurrentRow(std::min(row, lbRecipients->count() - 1));
    }
    // Signals are blocked during the rebuild, so the buttons have to be updated here.
    UpdateControls();
}

void TfrmUserLookup::UpdateControls()
{
    // OK needs a recipient only in multiple selection. In single selection it stays enabled on an
    // empty list, because btOKClick then takes the selected entry.
    if ((FModes & uslMultipleSelect) != 0)
        btOK->setEnabled(FRecipients != nullptr && !FRecipients->empty());
    aDelete->setEnabled(lbRecipients->currentRow() >= 0);
}

// Removes recipients whose entry has left FBook or no longer passes the limits. Typed contacts
// have no entry and stay. If FBook is null, every recipient with an entry goes.
void TfrmUserLookup::DropStaleRecipients()
{
    if (FRecipients == nullptr)
        return;
    {
        const TAddressBookLockGuard lock;
        FRecipients->erase(std::remove_if(FRecipients->begin(), FRecipients->end(),
                                          [this](const TUserLookupRecipient& r) {
                                              // The order of the tests matters: Passes reads the
                                              // entry itself, so it may run only after the entry
                                              // was found in the book.
                                              return r.Entry != nullptr &&
                                                     (FBook == nullptr || !BookContainsEntry(FBook, r.Entry) ||
                                                      !Passes(*r.Entry));
                                          }),
                           FRecipients->end());
    }
    // Runs after the removal because it asks the remaining entries for their names.
    ShowRecipients();
}

// OK on an empty list in single selection adds the selected entry first. AddRecipient then clicks
// OK again, and this second pass finds a recipient and accepts. If nothing could be added, the
// form stays open.
void TfrmUserLookup::btOKClick()
{
    if ((FModes & uslSingleSelect) != 0 && FRecipients->empty())
    {
        AddSelectedUser();
        return;
    }
    accept();
}

// ---- keys, drops and the contact labels --------------------------------------------------

bool TfrmUserLookup::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lbUsers && event->type() == QEvent::KeyPress)
    {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        {
            AddSelectedUser();
            // Consumed, because Enter would otherwise go on to the dialog and press its default
            // button as well.
            return true;
        }
        if (!key->text().isEmpty())
            lbUsersKeyPress(key->text().at(0));
        // Printable keys stop here, or the list's own keyboard search would move the row too.
        // Escape clears the search text and still goes on to close the dialog, and arrow keys,
        // which have no text, reach the list.
        return key->key() != Qt::Key_Escape && !key->text().isEmpty() && key->text().at(0).isPrint();
    }
    if (watched == eExternalContact && event->type() == QEvent::KeyPress)
    {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
        {
            bAddExternalContactClick();
            return true;
        }
    }
    // The constructor installs this filter on the value labels before it creates lbRecipients, and
    // their font changes already send events here.
    if (lbRecipients != nullptr && watched == lbRecipients->viewport())
    {
        switch (event->type())
        {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (lbRecipientsDragOver(drag->mimeData()))
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop:
        {
            auto* drop = static_cast<QDropEvent*>(event);
            lbRecipientsDragDrop(drop->mimeData());
            drop->acceptProposedAction();
            return true;
        }
        default: break;
        }
    }
    // The tag property tells the contact labels from other labels.
    if (auto* label = qobject_cast<QLabel*>(watched); label != nullptr && label->property(TagProperty).isValid())
    {
        switch (event->type())
        {
        case QEvent::Enter:
        {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
            label->setPalette(palette);
            label->setCursor(Qt::PointingHandCursor);
            break;
        }
        case QEvent::Leave:
            // An empty palette drops the link colour set on entering, and the label takes its
            // colours from its parent again.
            label->setPalette(QPalette());
            label->unsetCursor();
            break;
        case QEvent::MouseButtonRelease: SampleContactLabel1Click(label->property(TagProperty).toInt()); return true;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---- entry points ------------------------------------------------------------------------

int ShowUserLookup(TUserLookupModes modes, TUserLookupRecipients& recipients, const TGroupId& senderIdentity,
                   bool localUsersOnly, bool voiceMailOnly, TGenericAddressBook* book)
{
    TfrmUserLookup dialog(QApplication::activeWindow());
    dialog.SetModes(modes);
    if (book != nullptr)
        dialog.SetBook(book);
    dialog.SetLocalUsersOnly(localUsersOnly);
    dialog.SetVoiceMailOnly(voiceMailOnly);
    dialog.SetSenderIdentity(senderIdentity);
    dialog.SetRecipients(&recipients);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        dialog.move(screen->availableGeometry().center() - dialog.rect().center());
    return dialog.exec() == QDialog::Accepted ? mrOk : mrCancel;
}

int SelectFromUserLookup(TUserLookupModes modes, TUserLookupRecipients& recipients, TGenericAddressBook* book)
{
    return ShowUserLookup(modes, recipients, TGroupId{}, false, false, book);
}

// Gives back an address value and not a name, as contact info is on. On cancel the caller's text
// is left unchanged.
bool PickAddressFromUserLookup(QString& text)
{
    TUserLookupRecipients recipients;
    if (SelectFromUserLookup(uslSingleSelect | uslContactInfo, recipients, nullptr) != mrOk || recipients.empty())
        return false;
    text = recipients.front().Text;
    return true;
}

// Replaces the caller's addresses only after OK with at least one recipient; otherwise they stay
// as they were.
bool PickConferenceParticipants(QStringList& addresses)
{
    TUserLookupRecipients recipients;
    if (SelectFromUserLookup(uslMultipleSelect | uslContactInfo, recipients, nullptr) != mrOk || recipients.empty())
        return false;
    addresses.clear();
    for (const TUserLookupRecipient& r : recipients)
        addresses << r.Text;
    return true;
}

// Offers only the directory book, with the present entities already listed as recipients. The
// dialog edits a local list, so a cancel leaves the entities untouched.
bool SelectVoiceMailRecipients(TQVEntityDynArray& entities, bool localUsersOnly, bool voiceMailOnly,
                               const TGroupId& senderIdentity)
{
    TUserLookupRecipients recipients;
    {
        // The block ends the lock before the dialog opens, so it is not held while the user is
        // choosing.
        const TAddressBookLockGuard lock;
        for (const TQVEntity& entity : entities)
            if (TAddressBookEntry* entry = EntryOfEntity(entity))
                recipients.push_back({entry->GetDisplayName(), entry});
    }
    if (ShowUserLookup(uslMultipleSelect | uslFixedBook, recipients, senderIdentity, localUsersOnly, voiceMailOnly,
                       DirectoryBook()) != mrOk)
        return false;
    // The result is rebuilt from the recipients in list order. Typed contacts have no entry and so
    // give no entity, and entries that are not system entries are left out too.
    entities.clear();
    for (const TUserLookupRecipient& r : recipients)
        if (r.Entry != nullptr && r.Entry->IsSystemEntry())
            entities.append(r.Entry->Entity());
    return true;
}
