/*
 * Shows the address book as a tree of books beside a table of the current book's entries. Books
 * and entries are read and changed under the address book lock, while tree nodes and table items
 * keep plain pointers to them, which are checked for membership or just compared before use.
 * FCurrentBook ties the two views together: a tree selection sets it and RefreshContacts fills the
 * table from it. Edits made here refresh this window directly and are announced to other
 * observers, and OnNotify brings in changes made elsewhere. SetRootBook must follow construction,
 * because the constructor reads the stored book and expansion but has no tree to apply them to.
 */
#include "AddressBookDlg.h"

#include "AddressBook.h"
#include "AddressBookEntryDlg.h"
#include "AddressBookPersistency.h"
#include "AddressBookPreferences.h"
#include "AddressBookServices.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "ClientConnect.h"
#include "ClientPresenceCommon.h"
#include "ClientState.h"
#include "FolderTrees.h"
#include "HistoryCombos.h"
#include "MessageDialogs.h"
#include "NotificationCenter.h"
#include "QVEntity.h"
#include "QVUserColorScheme.h"
#include "QVUserGlobals.h"
#include "RBCTButtonsBar.h"
#include "RBContactsTable.h"
#include "SettingsContainer.h"
#include "Singleton.h"
#include "Tools.h"
#include "DragHoverMonitor.h"
#include "TreeFolderDialogs.h"
#include "UserNotification.h"
#include "UserPreferences.h"

#include "qvplatform/win_messages.h"
#include "PlainToolTip.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMimeData>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

// LoadSettings and SaveSettings must name the same section. Changing the text leaves settings
// saved under the former name unread.
const QString TAddressBookDlg::SettingsSection = QStringLiteral("Address book");

namespace
{
// Saving and restoring expanded nodes must use the same delimiter and quote. Expanded paths are
// also written to user storage, so a change here affects lists saved in an earlier session.
const QChar BookPathDelimiter = QLatin1Char('\\');
const QChar BookPathQuote = QLatin1Char('%');
// The constructor registers and the destructor removes observers by walking this one array, so the
// two stay paired. An id added here without its own case in OnNotify ends in the default branch,
// which reapplies the appearance.
const uint32_t AddressBookDlgNotifications[] = {
    KM_ADDRESS_BOOK_CLOSING,   KM_ADDRESS_BOOK_OPENED,     KM_ADDRESS_BOOK_CHANGED,
    KM_AB_SETTINGS_CHANGED,    KM_USER_PRESENCE_CHANGED,   KM_CLIENT_PRESENCE_ARRIVED,
    KM_PRESENCE_ALERTS_CHANGED, KM_USER_PREFERENCES_CHANGED, WM_SETTINGCHANGE};

TAddressBookPreferences& AddressBookDlgPreferences()
{
    return TClientState::Instance().UserPreferences().AddressBook();
}

// Milliseconds since the first call, which itself returns about 0. A tick of 0 is therefore a
// valid time, and ContactsKeyPress needs FTypedBefore to know whether a key came earlier.
int64_t AddressBookDlgTicks()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// The entry's text of a property: under the lock.
QString EntryText(const TAddressBookEntry& entry, const QString& name)
{
    return entry.GetPropertyText(name);
}

// Pointers the window keeps may point at entries gone meanwhile: compared,
// never followed.
bool EntryIsInAddressBook(const TAddressBookEntry* entry)
{
    return AddressBook::Exists() && BookContainsEntry(&AddressBook::Instance(), entry);
}

// An empty prefix matches nothing here, whereas QString::startsWith would accept it for a filled
// text. Without this test an empty search would hit the first named entry.
bool StartsWithText(const QString& text, const QString& prefix)
{
    return !prefix.isEmpty() && text.startsWith(prefix, Qt::CaseInsensitive);
}
} // namespace

// Null until the client state is loaded. LoadSettings and SaveSettings take null as nothing to
// read or write and return.
TAbstractStorage* TAddressBookDlg::DefaultUserStorage()
{
    TClientState& state = TClientState::Instance();
    return state.Loaded() ? &state.UserStorage() : nullptr;
}

// The actions are built before the controls because the toolbar and its menus take them over.
// Settings and appearance come last, since both work on finished widgets.
TAddressBookDlg::TAddressBookDlg(QWidget* owner, std::function<TAbstractStorage*()> userStorage)
    : QWidget(owner, Qt::Window), FUserStorage(std::move(userStorage)), FTicks(AddressBookDlgTicks)
{
    setObjectName(QString::fromLatin1(FormName));
    // An accepted close deletes this object. Code that runs a modal dialog from here must check
    // afterwards that the window still exists, as SelectBook does with a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(560, 380);
    SaveAddressBook = [] { SaveAsync(); };
    IsConnected = [] { return TClientConnection::Instance().IsConnected(); };
    BuddiesSource = []() -> TBuddies* {
        TAddressBookServices* services = InstalledAddressBookServices();
        return services != nullptr ? &services->Buddies() : nullptr;
    };
    BuildActions();
    BuildControls();

    // Drags rest over the tree and the table: they scroll and open nodes.
    FTreeHover = std::make_unique<TDragHoverMonitor>([this](TDragHoverMonitor* sender) {
        if (QWidget* form = window())
            form->raise();
        sender->NextInterval = AutoScrollTreeOnDrag(*ABTree, QCursor::pos());
    });
    FContactsHover = std::make_unique<TDragHoverMonitor>([this](TDragHoverMonitor* sender) {
        if (QWidget* form = window())
            form->raise();
        int interval = 0;
        Contacts->DragAutoScroll(QCursor::pos(), interval);
        sender->NextInterval = interval;
    });
    // Mouse events of a scrolling view arrive at its viewport, not at the view. BuildControls
    // filters ABTree itself for keys and focus; this second filter is what lets a book drag start.
    ABTree->viewport()->installEventFilter(this);
    CreateDropTargets();

    // FormCreate.
    InitGenericClientWindowBehaviour(FBehaviour, this);
    setWindowTitle(FormatPopupText(tr("Address Book: %s"), {TClientConnection::Instance().LoginName()}));
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : AddressBookDlgNotifications)
        centre.AddObserver(id, NotificationHandler<&TAddressBookDlg::OnNotify>(this));
    LoadSettings();
    ApplyAlwaysOnTop();
    ApplyAppearance();
    UpdateActions();
}

// Removal repeats the id, method and object given to AddObserver, so the notification centre keeps
// no handler for a destroyed window.
TAddressBookDlg::~TAddressBookDlg()
{
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    for (uint32_t id : AddressBookDlgNotifications)
        centre.RemoveObserver(id, NotificationHandler<&TAddressBookDlg::OnNotify>(this));
    // The table's items point into the model: nothing may draw them now.
    Contacts->Items().Clear();
}

// ---- construction --------------------------------------------------------------------------

void TAddressBookDlg::BuildControls()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setMovable(false);
    ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    layout->addWidget(ToolBar);
    // Gives the toolbar buttons one look and an object name, and leaves their ownership to
    // ToolBar.
    const auto button = [this](const char* name) {
        auto* result = new QToolButton(ToolBar);
        result->setObjectName(QString::fromLatin1(name));
        result->setAutoRaise(true);
        ToolBar->addWidget(result);
        return result;
    };
    tbShowBookTree = button("tbShowBookTree");
    tbShowBookTree->setCheckable(true);
    tbShowBookTree->setChecked(true);
    tbShowBookTree->setText(tr("Books"));
    tbShowBookTree->setToolTip(tr("Show/hide book tree"));
    // Bound to clicked, which setChecked does not emit, so ShowBookTree can set the button's state
    // without calling itself again.
    connect(tbShowBookTree, &QToolButton::clicked, this, [this](bool down) { ShowBookTree(down); });
    ToolBar->addSeparator();
    PopupNew = new QMenu(this);
    PopupNew->setObjectName(QStringLiteral("PopupNew"));
    PopupNew->addAction(actNewEntry);
    PopupNew->addAction(actNewBook);
    tbNew = button("tbNew");
    // The button mirrors its default action's text and enabled state and triggers it when pressed.
    // With MenuButtonPopup the separate arrow opens PopupNew instead.
    tbNew->setDefaultAction(actNewEntry);
    tbNew->setMenu(PopupNew);
    tbNew->setPopupMode(QToolButton::MenuButtonPopup);
    tbImport = button("tbImport");
    tbImport->setDefaultAction(actImportBook);
    tbDelBook = button("tbDelBook");
    tbDelBook->setDefaultAction(actDelete);
    tbDelBook->setToolTip(tr("Delete book/entry"));
    PopupSettings = new QMenu(this);
    PopupSettings->setObjectName(QStringLiteral("PopupSettings"));
    PopupSettings->addActions({actSortByFirst, actSortByLast, actSortByFullName});
    tbSettings = button("tbSettings");
    tbSettings->setDefaultAction(actSettings);
    tbSettings->setMenu(PopupSettings);
    tbSettings->setPopupMode(QToolButton::MenuButtonPopup);
    ToolBar->addSeparator();
    SearchCombo = new THistoryCombo(ToolBar);
    SearchCombo->setObjectName(QStringLiteral("SearchCombo"));
    SearchCombo->setEditable(true);
    // Qt must not add typed text to the list on Enter. SearchNext adds it through AddToHistory,
    // and just after a hit, so failed searches stay out of the history.
    SearchCombo->setInsertPolicy(QComboBox::NoInsert);
    SearchCombo->setToolTip(tr("Find entry by name"));
    SearchCombo->setMaximumWidth(150);
    SearchCombo->setMinimumWidth(100);
    // In an editable combo box the inner line edit receives the typing, so the Enter key that
    // starts a search has to be caught on both widgets.
    SearchCombo->installEventFilter(this);
    if (SearchCombo->lineEdit() != nullptr)
        SearchCombo->lineEdit()->installEventFilter(this);
    ToolBar->addWidget(SearchCombo);

    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    Splitter->setOpaqueResize(true);
    Splitter->setChildrenCollapsible(false);
    layout->addWidget(Splitter, 1);

    TreePanel = new QWidget(Splitter);
    TreePanel->setObjectName(QStringLiteral("TreePanel"));
    auto* treeLayout = new QVBoxLayout(TreePanel);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    treeLayout->setSpacing(0);
    HidePanel = new QWidget(TreePanel);
    HidePanel->setObjectName(QStringLiteral("HidePanel"));
    auto* hideLayout = new QHBoxLayout(HidePanel);
    hideLayout->setContentsMargins(4, 1, 1, 1);
    auto* treeLabel = new QLabel(tr("Address Book"), HidePanel);
    treeLabel->setObjectName(QStringLiteral("TreeLabel"));
    hideLayout->addWidget(treeLabel, 1);
    sbHideLeftPanel = new QToolButton(HidePanel);
    sbHideLeftPanel->setObjectName(QStringLiteral("sbHideLeftPanel"));
    sbHideLeftPanel->setAutoRaise(true);
    // The close glyph.
    sbHideLeftPanel->setText(QString(QChar(0x2715)));
    sbHideLeftPanel->setToolTip(tr("Hide tree"));
    connect(sbHideLeftPanel, &QToolButton::clicked, this, [this] { ShowBookTree(false); });
    hideLayout->addWidget(sbHideLeftPanel);
    treeLayout->addWidget(HidePanel);
    ABTree = new QTreeWidget(TreePanel);
    ABTree->setObjectName(QStringLiteral("ABTree"));
    ABTree->setHeaderHidden(true);
    ABTree->setFrameShape(QFrame::NoFrame);
    ABTree->setIndentation(19);
    // Labels are edited through Rename Book only.
    ABTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Qt emits itemChanged for setText, setData and setFlags too. FRebuilding keeps the filling of
    // the tree from being taken for a rename by the user.
    connect(ABTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) {
        if (!FRebuilding && !FEditingLabel)
            BookLabelEdited(node, node->text(0));
    });
    ABTree->setContextMenuPolicy(Qt::CustomContextMenu);
    ABTree->installEventFilter(this);
    treeLayout->addWidget(ABTree, 1);
    // Clearing and refilling the tree changes the selection as well. Without the FRebuilding test,
    // ABTreeChange would replace FCurrentBook halfway through a rebuild.
    connect(ABTree, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!FRebuilding)
            ABTreeChange();
    });
    // The node under the pointer becomes current first, so UpdateActions and the menu refer to it.
    // On blank space the current node stays. The point is relative to the viewport, hence the
    // mapping through it.
    connect(ABTree, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        if (QTreeWidgetItem* node = ABTree->itemAt(point))
            ABTree->setCurrentItem(node);
        UpdateActions();
        ABTreePopup->popup(ABTree->viewport()->mapToGlobal(point));
    });

    ContactsPanel = new QWidget(Splitter);
    ContactsPanel->setObjectName(QStringLiteral("ContactsPanel"));
    auto* contactsLayout = new QHBoxLayout(ContactsPanel);
    contactsLayout->setContentsMargins(0, 0, 0, 0);
    contactsLayout->setSpacing(0);
    Contacts = new TQVRBContactsTable(ContactsPanel);
    Contacts->setObjectName(QStringLiteral("Contacts"));
    Contacts->SetCaptionHeight(18);
    // Red sits in the lowest byte, then green, then blue: 13160660 is 0xC8D0D4, which gives red
    // 212, green 208, blue 200. ApplyAppearance replaces this colour when AddressBookCaptionColor
    // is valid.
    Contacts->SetCaptionColor(QColor::fromRgb(13160660 & 0xFF, (13160660 >> 8) & 0xFF, (13160660 >> 16) & 0xFF));
    QFont captionFont = Contacts->font();
    captionFont.setBold(true);
    Contacts->SetCaptionFont(captionFont);
    Contacts->SetNoItemsText(tr("There are no entries to show"));
    Contacts->SetCustomSort(true);
    Contacts->SetSorted(true);
    Contacts->SetItemsHints(false);
    Contacts->SetReadOnly(false);
    // Keys and focus changes reach the table itself, while mouse, context menu and tooltip events
    // reach its viewport. eventFilter handles both sets, so it is installed on both.
    Contacts->installEventFilter(this);
    Contacts->viewport()->installEventFilter(this);
    Contacts->viewport()->setMouseTracking(true);
    contactsLayout->addWidget(Contacts, 1);
    ContactsButtonsBar = new TRBCTButtonsBar(ContactsPanel);
    ContactsButtonsBar->setObjectName(QStringLiteral("ContactsButtonsBar"));
    ContactsButtonsBar->SetContactsTable(Contacts);
    ContactsButtonsBar->SetBorderWidth(3);
    ContactsButtonsBar->OnButtonClick = [this](TRBCTButtonsBar*, int, const QString&) {
        if (TRBContactsTableItem* edited = Contacts->EditedItem())
            edited->EndEdit(false);
    };
    contactsLayout->addWidget(ContactsButtonsBar);
    Splitter->setStretchFactor(0, 0);
    Splitter->setStretchFactor(1, 1);
    // Starting sizes, kept when there is no storage. LoadSettings otherwise replaces them with the
    // saved tree width.
    Splitter->setSizes({DesignedTreeWidth, 400});

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(true);
    layout->addWidget(StatusBar);

    Contacts->OnDrawItem = [this](TRBContactsTable*, QPainter* painter, TRBContactsTableItem* item,
                                  const QRect& rect) { ContactsDrawItem(painter, item, rect); };
    // Items without an entry compare as equal. The order is read from the preferences at each
    // comparison, so after a settings change the Sort in RefreshContacts follows the new order
    // with no handler to replace.
    Contacts->OnSortItems = [](TRBContactsTable*, TRBContactsTableItem* a, TRBContactsTableItem* b, int& result) {
        result = 0;
        if (a->Data() != nullptr && b->Data() != nullptr)
            result = CompareItemsForView(*a->Data(), *b->Data(), AddressBookDlgPreferences().OrderBy());
    };
    // Gives the text that the table is ordered by, which can differ from the caption: with "Last
    // Name" as first key it is the last name, whatever the caption shows. Without keys, or without
    // an entry, the caption is used.
    Contacts->OnGetSortedByPropertyValue = [](TRBContactsTable*, TRBContactsTableItem* item, QString& value) {
        const TAddressBookViewOrderBy& order = AddressBookDlgPreferences().OrderBy();
        value = order.KeyCount() == 0 || item->Data() == nullptr
                    ? item->Caption()
                    : EntryText(*item->Data(), order.KeyName(0));
    };
    // Sub items are stored under their property name. Just the displayed label is translated here,
    // and the edit handlers go on using the stored name.
    Contacts->OnGetSubItemName = [](TRBContactsTable*, TRBContactsTableItem* item, int subItem, QString& name) {
        name = SubItemLabel(item->SubItemName(subItem));
    };
    Contacts->OnEditingSubItem = [this](TRBContactsTable*, TRBContactsTableItem* item, int subItem, bool& canEdit) {
        ContactsEditingSubItem(item, subItem, canEdit);
    };
    Contacts->OnEditedSubItem = [this](TRBContactsTable*, TRBContactsTableItem* item, int subItem, QString& text) {
        ContactsEditedSubItem(item, subItem, text);
    };
    Contacts->OnKeyPress = [this](TRBContactsTable*, QChar& key) { ContactsKeyPress(key); };
    Contacts->OnChange = [this](TRBContactsTable*, TRBContactsTableItem*) { UpdateActions(); };
    Contacts->OnFocusedChange = [this](TRBContactsTable*, TRBContactsTableItem*) { UpdateActions(); };
    Contacts->OnEnter = [this](TRBContactsTable*) { UpdateActions(); };

    BuildMenus();
}

// ---- settings ------------------------------------------------------------------------------

void TAddressBookDlg::LoadSettings()
{
    // Without storage the designed sizes stay, the tree remains shown, and no stored book or
    // expansion is remembered.
    TAbstractStorage* storage = FUserStorage ? FUserStorage() : nullptr;
    if (storage == nullptr)
        return;
    storage->SetSection(SettingsSection);
    ShowBookTree(storage->ReadBool(QStringLiteral("BookTree"), true));
    const int width = storage->ReadInteger(QStringLiteral("BookTreeWidth"), DesignedTreeWidth);
    // QSplitter treats these as relative weights when they do not fit. At the constructor's width
    // of 560, a stored 200 gives 200 and max(400, 360) = 400, which are then scaled down to fit.
    // The lower bound of 1 keeps a stored zero or negative width from reaching the splitter.
    Splitter->setSizes({std::max(width, 1), std::max(400, this->width() - width)});
    storage->ReadPlacement(QStringLiteral("Placement"), this);
    Contacts->SetColumnWidth(storage->ReadInteger(QStringLiteral("ColumnWidth"), Contacts->ColumnWidth()));
    // The tree is still empty at this point, so the active book and the expanded paths are just
    // kept. The first SetRootBook call with a root applies them.
    FStoredBookPath = storage->ReadString(QStringLiteral("ActiveBook"), QString());
    storage->OpenSection(QStringLiteral("ExpandedBooks"));
    storage->ReadStrings(FStoredExpanded, QStringLiteral("EB_"));
    storage->CloseSection();
}

void TAddressBookDlg::SaveSettings()
{
    TAbstractStorage* storage = FUserStorage ? FUserStorage() : nullptr;
    if (storage == nullptr)
        return;
    storage->SetSection(SettingsSection);
    storage->WriteBool(QStringLiteral("BookTree"), tbShowBookTree->isChecked());
    // A width of 0 is not written, so closing the window with a collapsed tree keeps the width
    // saved before. value(0) also yields 0 for an empty size list.
    const int width = TreePanel->isVisible() || TreePanel->width() > 0 ? Splitter->sizes().value(0) : 0;
    if (width > 0)
        storage->WriteInteger(QStringLiteral("BookTreeWidth"), width);
    storage->WritePlacement(QStringLiteral("Placement"), this);
    storage->WriteInteger(QStringLiteral("ColumnWidth"), Contacts->ColumnWidth());
    QString path;
    if (FCurrentBook != nullptr)
    {
        // The remembered book may have been removed since it was selected, so membership is tested
        // before GetBookPath follows the pointer. If it is gone an empty path is stored, and the
        // next start falls back to DirectoryBook().
        const TAddressBookLockGuard lock;
        if (IsBookInAddressBook(FCurrentBook))
            path = GetBookPath(*FCurrentBook);
    }
    storage->WriteString(QStringLiteral("ActiveBook"), path);
    QStringList expanded;
    SaveExpandedTreeNodes(*ABTree, BookPathDelimiter, BookPathQuote, expanded);
    storage->OpenSection(QStringLiteral("ExpandedBooks"));
    storage->WriteStrings(expanded, QStringLiteral("EB_"));
    storage->CloseSection();
    storage->Flush();
}

void TAddressBookDlg::closeEvent(QCloseEvent* event)
{
    // FormDestroy: the window is going for good.
    SaveSettings();
    // Sampled before the base handler runs. When a close was already requested through FBehaviour,
    // the address book is not saved from here.
    const bool saveBook = !FBehaviour.CloseRequested();
    QWidget::closeEvent(event);
    // A refused close leaves the window open and saves no address book. The window settings have
    // been written by then in either case.
    if (event->isAccepted() && saveBook && AddressBook::Exists())
    {
        bool modified = false;
        {
            // The lock covers just the reading of the modified flag. It is released before
            // SaveAddressBook is called, so the save does not start with the lock held by this
            // thread.
            const TAddressBookLockGuard lock;
            modified = AddressBook::Instance().IsModified();
        }
        if (modified && SaveAddressBook)
            SaveAddressBook();
    }
}

// ---- the book tree -------------------------------------------------------------------------

TGenericAddressBook* TAddressBookDlg::BookOfNode(const QTreeWidgetItem* node)
{
    // AddBookNodes stores the pointer as void* made from TGenericAddressBook*, and the cast back
    // relies on that exact type. A missing node and a node without data both give null, so callers
    // can pass the result of itemAt or parent() directly.
    return node == nullptr ? nullptr
                           : static_cast<TGenericAddressBook*>(node->data(0, FolderNodeDataRole).value<void*>());
}

QTreeWidgetItem* TAddressBookDlg::NodeOfBook(const TGenericAddressBook* book) const
{
    // Searches depth first and compares pointers without following them, so a book that no longer
    // exists can still be looked up by its old node. Null is refused up front, as it would match a
    // node without data.
    if (book == nullptr)
        return nullptr;
    std::function<QTreeWidgetItem*(QTreeWidgetItem*)> find = [&](QTreeWidgetItem* node) -> QTreeWidgetItem* {
        if (BookOfNode(node) == book)
            return node;
        for (int i = 0; i < node->childCount(); ++i)
            if (QTreeWidgetItem* found = find(node->child(i)))
                return found;
        return nullptr;
    };
    for (int i = 0; i < ABTree->topLevelItemCount(); ++i)
        if (QTreeWidgetItem* found = find(ABTree->topLevelItem(i)))
            return found;
    return nullptr;
}

void TAddressBookDlg::SetRootBook(TGenericAddressBook* root)
{
    // The stored state is applied once, on the first call with a root. A null root leaves the flag
    // unset, so the state waits for a later call. Further calls rebuild the tree and keep the
    // user's current book and expansion.
    FRootBook = root;
    if (!FStoredStateApplied && root != nullptr)
    {
        FStoredStateApplied = true;
        {
            const TAddressBookLockGuard lock;
            // The stored path may be empty, name a book that is gone or hidden, or lead to the
            // address book itself. The last has no node, because the tree starts with its sub
            // books. In these cases DirectoryBook() is taken.
            TGenericAddressBook* stored = FStoredBookPath.isEmpty() ? nullptr : FindBookByPath(FStoredBookPath);
            if (stored == nullptr || stored == &AddressBook::Instance() || !IsBookVisible(stored))
                stored = DirectoryBook();
            // Set before RebuildBookTree, which selects the node of whatever FCurrentBook holds on
            // entry.
            FCurrentBook = stored;
        }
        RebuildBookTree();
        // RebuildBookTree has reset the flag on its way out, so it is raised again for the
        // restore. The nodes must exist first, which is why the stored expansion follows the
        // rebuild.
        FRebuilding = true;
        RestoreExpandedTreeNodes(*ABTree, BookPathDelimiter, BookPathQuote, FStoredExpanded);
        FRebuilding = false;
        if (QTreeWidgetItem* node = NodeOfBook(FCurrentBook))
            ABTree->scrollToItem(node);
        RefreshContacts();
        UpdateActions();
        return;
    }
    RebuildBookTree();
    RefreshContacts();
    UpdateActions();
}

// Must run under the address book lock. A null parent makes top-level nodes, so the root book
// itself gets none. Skipping an invisible book skips its whole subtree, even where a book inside
// it would be visible.
void TAddressBookDlg::AddBookNodes(QTreeWidgetItem* parent, TGenericAddressBook& book)
{
    for (int i = 0; i < book.GetBookCount(); ++i)
    {
        TGenericAddressBook* sub = book.GetBook(i);
        if (!IsBookVisible(sub))
            continue;
        auto* node = parent == nullptr ? new QTreeWidgetItem(ABTree) : new QTreeWidgetItem(parent);
        node->setText(0, sub->GetDisplayName());
        node->setData(0, FolderNodeDataRole, QVariant::fromValue(static_cast<void*>(sub)));
        // NoEditTriggers stops clicks and keys from opening an editor, but Qt also demands this
        // flag before it edits an item on a call from code. Books that cannot be edited do not get
        // it.
        if (CanEditBook(sub))
            node->setFlags(node->flags() | Qt::ItemIsEditable);
        AddBookNodes(node, *sub);
    }
}

// Refills the tree and keeps expansion and selection where the books still exist. FCurrentBook is
// finally taken from the real selection, so it becomes null if the remembered book has no node any
// more. FRebuilding is set to false on exit, not to its former value, so a caller that needs it
// afterwards has to raise it again.
void TAddressBookDlg::RebuildBookTree()
{
    TGenericAddressBook* remembered = FCurrentBook;
    FRebuilding = true;
    ABTree->setUpdatesEnabled(false);
    QStringList expanded;
    // The expanded paths come from the old nodes, so they must be collected before clear() deletes
    // them. Paths are used because the new nodes are different objects.
    SaveExpandedTreeNodes(*ABTree, BookPathDelimiter, BookPathQuote, expanded);
    ABTree->clear();
    if (FRootBook != nullptr)
    {
        const TAddressBookLockGuard lock;
        if (AddressBook::Exists())
            AddBookNodes(nullptr, *FRootBook);
    }
    RestoreExpandedTreeNodes(*ABTree, BookPathDelimiter, BookPathQuote, expanded);
    ABTree->setUpdatesEnabled(true);
    QTreeWidgetItem* node = NodeOfBook(remembered);
    if (node != nullptr)
    {
        ABTree->setCurrentItem(node);
        node->setSelected(true);
        ABTree->scrollToItem(node);
    }
    FRebuilding = false;
    // Signals were ignored during the rebuild, so FCurrentBook is brought in line by hand. No
    // selection gives a null node and hence a null book.
    QTreeWidgetItem* selected = ABTree->selectedItems().value(0);
    FCurrentBook = BookOfNode(selected);
}

// True if the nodes match the visible books in number, order, pointer and name, down through the
// sub books. Nodes A, B against books B, A give false although the counts agree. The caller holds
// the lock. Whether a book can be edited is not compared.
bool TAddressBookDlg::TreeMirrorsBooks(QTreeWidgetItem* parent, const TGenericAddressBook& book) const
{
    std::vector<TGenericAddressBook*> shown;
    for (int i = 0; i < book.GetBookCount(); ++i)
        if (IsBookVisible(book.GetBook(i)))
            shown.push_back(book.GetBook(i));
    const int count = parent == nullptr ? ABTree->topLevelItemCount() : parent->childCount();
    if (count != static_cast<int>(shown.size()))
        return false;
    for (int i = 0; i < count; ++i)
    {
        QTreeWidgetItem* node = parent == nullptr ? ABTree->topLevelItem(i) : parent->child(i);
        TGenericAddressBook* sub = shown[static_cast<size_t>(i)];
        if (BookOfNode(node) != sub || node->text(0) != sub->GetDisplayName() || !TreeMirrorsBooks(node, *sub))
            return false;
    }
    return true;
}

// Moves the selection up when the current book was removed or hidden. The parent is read from the
// old nodes, so this must precede their deletion in RebuildBookTree. A top-level book has no
// parent node and leads to null. With A\B\C, if B went together with C, the step from C leads to
// B, the new tree has no node for B, and the current book ends as null.
void TAddressBookDlg::FallBackFromVanishedBook()
{
    if (FCurrentBook == nullptr)
        return;
    bool gone = true;
    if (AddressBook::Exists())
    {
        const TAddressBookLockGuard lock;
        gone = !IsBookInAddressBook(FCurrentBook) || !IsBookVisible(FCurrentBook);
    }
    if (!gone)
        return;
    // The node still stands for the book: its parent node says where to go.
    QTreeWidgetItem* node = NodeOfBook(FCurrentBook);
    FCurrentBook = node != nullptr ? BookOfNode(node->parent()) : nullptr;
    RebuildBookTree();
}

// Rebuilds the tree just when it differs from the books, so a change to entries leaves nodes and
// scroll position alone. The table is refreshed in either case. The vanished book is dealt with
// first, as its parent is found through the old nodes.
void TAddressBookDlg::SyncBookTree()
{
    FallBackFromVanishedBook();
    bool mirrors = false;
    if (FRootBook != nullptr && AddressBook::Exists())
    {
        const TAddressBookLockGuard lock;
        mirrors = TreeMirrorsBooks(nullptr, *FRootBook);
    }
    if (!mirrors)
        RebuildBookTree();
    RefreshContacts();
    UpdateActions();
}

// Outside a rebuild, making the node current raises the selection signal, and ABTreeChange then
// sets FCurrentBook and fills the table. A book without a node changes nothing.
void TAddressBookDlg::SelectBookNode(const TGenericAddressBook* book)
{
    if (QTreeWidgetItem* node = NodeOfBook(book))
    {
        ABTree->setCurrentItem(node);
        ABTree->scrollToItem(node);
    }
}

void TAddressBookDlg::ABTreeChange()
{
    // A tree with nodes does not stay without a selection: the first top-level book is chosen. An
    // empty tree passes this test, and value(0) then makes the current book null.
    if (ABTree->selectedItems().isEmpty() && ABTree->topLevelItemCount() > 0)
    {
        ABTree->setCurrentItem(ABTree->topLevelItem(0));
        return; // the selection change comes back here
    }
    FCurrentBook = BookOfNode(ABTree->selectedItems().value(0));
    RefreshContacts();
    UpdateActions();
}

// Panel and toolbar button change together here, whether the call comes from a button, the stored
// settings or a new book.
void TAddressBookDlg::ShowBookTree(bool visible)
{
    TreePanel->setVisible(visible);
    tbShowBookTree->setChecked(visible);
}

// Reads the button, not the panel, because Qt reports a child as not visible while its window is
// hidden, as it is when the constructor loads the settings.
bool TAddressBookDlg::BookTreeShown() const
{
    return tbShowBookTree->isChecked();
}

// Returns true with a book, or false with book set to null, so callers need not clear it first.
// The predicate limits the choice to writable books other than the excluded one, and the same
// predicate goes to the dialog that creates a new book. A null exclusion rules out no book.
bool TAddressBookDlg::SelectBook(const QString& caption, const QString& prompt, TGenericAddressBook*& book,
                                 const TAddressBookItem* excluded)
{
    book = nullptr;
    const TTreeCheckEvent check = [](QTreeWidgetItem* node, bool& canCreate, void* excludedItem) {
        TGenericAddressBook* target = BookOfNode(node);
        const bool allowed = target != nullptr && target != excludedItem && !target->IsReadOnly();
        canCreate = allowed;
        return allowed;
    };
    void* excludedData = const_cast<TAddressBookItem*>(excluded);
    // exec() runs its own event loop, in which this window can be closed and deleted. The
    // callbacks therefore hold this guarded pointer and test it before they use the window.
    QPointer<TAddressBookDlg> self(this);
    const TTreeNewEvent onNew = [self, check](QTreeWidgetItem* node, QTreeWidgetItem*& newNode, void* excludedItem) {
        newNode = nullptr;
        if (!self)
            return false;
        std::unique_ptr<TTreeNewFolderDlg> dialog = CreateNewFolderDialog(
            self, *self->ABTree, node, tr("Create New Book"), tr("Select where to create new book"), check,
            [self](QTreeWidgetItem* parent, const QString& name, void* excludedBook) {
                return self && self->CreateBookIn(parent, name, static_cast<TAddressBookItem*>(excludedBook));
            },
            excludedItem);
        if (dialog->exec() != QDialog::Accepted)
            return false;
        newNode = dialog->NewNode;
        return true;
    };
    std::unique_ptr<TTreeSelectFolderDlg> dialog = CreateSelectFolderDialog(
        this, *ABTree, ABTree->selectedItems().value(0), caption, prompt, check, onNew, excludedData);
    const int result = dialog->exec();
    // The order of the tests matters: self comes first, because FBehaviour belongs to this object
    // and must not be read once the window is gone.
    if (!self || result != QDialog::Accepted || FBehaviour.CloseRequested())
        return false;
    book = BookOfNode(dialog->GetSelectedSourceNode());
    return book != nullptr;
}

// Creates a sub book under the node's book, selects it and announces the change. A missing or
// read-only parent fails silently, while a blank or already used name shows a message first.
bool TAddressBookDlg::CreateBookIn(QTreeWidgetItem* node, const QString& name, const TAddressBookItem*)
{
    TGenericAddressBook* parent = BookOfNode(node);
    if (parent == nullptr || parent->IsReadOnly())
        return false;
    const QString caption = name.trimmed();
    if (caption.isEmpty())
    {
        ShowInformation(tr("Please specify a book name. The book name cannot be blank."));
        return false;
    }
    TGenericAddressBook* made = nullptr;
    {
        const TAddressBookLockGuard lock;
        // The comparison is exact apart from outer spaces: with "Friends" present, " Friends " is
        // refused, while "friends" passes and goes on to MakeUniqueBookCaption.
        for (int i = 0; i < parent->GetBookCount(); ++i)
            if (parent->GetBook(i)->GetDisplayName() == caption)
            {
                made = parent->GetBook(i);
                break;
            }
        if (made == nullptr)
        {
            made = parent->AddSubBook();
            if (made != nullptr)
                made->SetCaption(MakeUniqueBookCaption(*parent, made, caption));
        }
        else
            made = nullptr, parent = nullptr;
    }
    // A null parent is the mark for a duplicate name, set under the lock. The message waits until
    // here so that the lock is not held while the user reads it.
    if (parent == nullptr)
    {
        ShowInformation(tr("A book with this name already exists. Please specify a different name."));
        return false;
    }
    if (made == nullptr)
        return false;
    // Set first, so that the rebuilt tree selects the new book and the table shows its entries.
    FCurrentBook = made;
    ShowBookTree(true);
    RebuildBookTree();
    RefreshContacts();
    UpdateActions();
    // Passing this marks the window as the origin, and OnNotify ignores a change with its own
    // pointer. That is why the views are refreshed explicitly beforehand.
    NotifyAddressBookChanged(this);
    return true;
}

// ---- the table -----------------------------------------------------------------------------

QString TAddressBookDlg::SubItemLabel(const QString& propertyName)
{
    return StdPropCaption(propertyName) + tr(":");
}

// Needs the lock held by the caller. Sub items are stored as "name=text", for example "Last
// Name=Miller". Properties that are empty or not standard are left out, so a sub item's index does
// not match its place in ShownProps; code that needs the property must ask SubItemName.
void TAddressBookDlg::FillItem(TRBContactsTableItem* item, TAddressBookEntry* entry)
{
    item->SetCaption(entry->GetDisplayName());
    item->SubItems().clear();
    const TShownProps& shown = AddressBookDlgPreferences().ShownProps();
    for (int i = 0; i < shown.ShownCount(); ++i)
    {
        const QString name = shown.ShownProp(i);
        if (!IsStdProp(name))
            continue;
        const QString text = EntryText(*entry, name);
        if (!text.isEmpty())
            item->SubItems() << name + QLatin1Char('=') + text;
    }
}

// Runs under the lock taken in RefreshContacts. Clear() drops the items, so selection and focus
// are remembered by entry and matched again by pointer afterwards. Entries that are no longer in
// the book find no item and fall out of the selection.
void TAddressBookDlg::ReloadContacts(TGenericAddressBook& book)
{
    TRBContactsTableItems& items = Contacts->Items();
    std::vector<TAddressBookEntry*> selected = SelectedEntries();
    TAddressBookEntry* focused = Contacts->Focused() != nullptr ? Contacts->Focused()->Data() : nullptr;
    items.BeginUpdate();
    Contacts->ClearSelection();
    items.Clear();
    for (int i = 0; i < book.GetEntryCount(); ++i)
    {
        TAddressBookEntry* entry = book.GetEntry(i);
        FillItem(items.Add(entry->GetDisplayName(), entry), entry);
    }
    items.EndUpdate();
    if (TRBContactsTableItem* item = ItemOfEntry(focused))
        item->SetFocused(true);
    for (TAddressBookEntry* entry : selected)
        if (TRBContactsTableItem* item = ItemOfEntry(entry))
            Contacts->SetItemSelected(item, true);
}

void TAddressBookDlg::RefreshContacts()
{
    // Without an address book the pointer cannot refer to a living book. Nulling it makes the rest
    // take the empty path, which clears the table and hides the buttons bar.
    if (!AddressBook::Exists())
        FCurrentBook = nullptr;
    FallBackFromVanishedBook();
    int count = 0;
    QString name;
    if (FCurrentBook != nullptr)
    {
        const TAddressBookLockGuard lock;
        count = FCurrentBook->GetEntryCount();
        name = FCurrentBook->GetDisplayName();
    }
    if (count == 0)
    {
        Contacts->Items().Clear();
        ContactsButtonsBar->hide();
        StatusBar->clearMessage();
        Contacts->viewport()->update();
        return;
    }
    ContactsButtonsBar->show();
    // A single entry gives a text such as "Friends: 1 entry", several give "Friends: 5 entries".
    StatusBar->showMessage(count == 1 ? FormatPopupText(tr("%s: %d entry"), {name, QString::number(count)})
                                      : FormatPopupText(tr("%s: %d entries"), {name, QString::number(count)}));
    // Held to the end, so ReloadContacts, FillItem and the comparisons made by Sort read the
    // entries under the same lock.
    const TAddressBookLockGuard lock;
    TGenericAddressBook& book = *FCurrentBook;
    TRBContactsTableItems& items = Contacts->Items();
    // Equal counts are not enough: with one of three entries deleted and another added there are
    // still three, but the deleted one's index is below zero and forces a reload. Order is not
    // compared, as sorting follows. When the set is unchanged the items are reused, and with them
    // focus and selection.
    bool same = items.Count() == book.GetEntryCount();
    for (int i = 0; same && i < items.Count(); ++i)
        same = items[i]->Data() != nullptr && book.IndexOfEntry(items[i]->Data()) >= 0;
    if (!same)
        ReloadContacts(book);
    else
    {
        items.BeginUpdate();
        for (int i = 0; i < items.Count(); ++i)
        {
            // An open edit belongs to a sub item that FillItem is about to clear, so it has to end
            // first.
            items[i]->EndEdit(true);
            FillItem(items[i], items[i]->Data());
        }
        items.EndUpdate();
    }
    if (Contacts->Sorted())
        items.Sort();
    Contacts->viewport()->update();
}

TRBContactsTableItem* TAddressBookDlg::ItemOfEntry(const TAddressBookEntry* entry) const
{
    if (entry == nullptr)
        return nullptr;
    const TRBContactsTableItems& items = Contacts->Items();
    for (int i = 0; i < items.Count(); ++i)
        if (items[i]->Data() == entry)
            return items[i];
    return nullptr;
}

// The focused item takes precedence over the selected one. This gives one entry for opening and
// searching; SelectedEntries gives the whole selection in table order.
TAddressBookEntry* TAddressBookDlg::CurrentEntry() const
{
    if (Contacts->Focused() != nullptr && Contacts->Focused()->Data() != nullptr)
        return Contacts->Focused()->Data();
    return Contacts->Selected() != nullptr ? Contacts->Selected()->Data() : nullptr;
}

std::vector<TAddressBookEntry*> TAddressBookDlg::SelectedEntries() const
{
    std::vector<TAddressBookEntry*> entries;
    const TRBContactsTableItems& items = Contacts->Items();
    for (int i = 0; i < items.Count(); ++i)
        if (Contacts->Selection().contains(items[i]) && items[i]->Data() != nullptr)
            entries.push_back(items[i]->Data());
    return entries;
}

// QRect::right() is the last pixel inside, hence the + 1. With a card ending at x 199, top 40 and
// caption height 20, the square starts at 180, 40 with side 20, and the inset leaves 181, 41 with
// side 18. ContactsDrawItem computes the same square for painting, so both must change together or
// the tooltip area will miss the picture.
QRect TAddressBookDlg::PresenceSquare(const TRBContactsTableItem* item) const
{
    const QRect card = Contacts->ItemRect(item);
    const int side = Contacts->CaptionHeight();
    QRect square(card.right() + 1 - side, card.top(), side, side);
    return square.adjusted(1, 1, -1, -1);
}

void TAddressBookDlg::ContactsDrawItem(QPainter* painter, TRBContactsTableItem* item, const QRect& rect)
{
    TAddressBookEntry* entry = item->Data();
    if (entry == nullptr)
        return;
    const int side = Contacts->CaptionHeight();
    const QRect caption(rect.left(), rect.top(), rect.width(), side);
    QRect square(caption.right() + 1 - side, caption.top(), side, side);
    square.adjust(1, 1, -1, -1);
    // Painting never waits for the lock: a worker holding it gets an
    // undrawn square until the next repaint.
    if (!TryLockAddressBook())
        return;
    // The lock was taken without a guard object, so no return may be added before
    // UnlockAddressBook. The foreign flag is read here as well, which lets the frame be drawn
    // after the release.
    DrawEntryPresence(painter, square, entry);
    const bool foreign = IsForeignEntry(entry);
    UnlockAddressBook();
    if (foreign)
    {
        painter->save();
        QPen pen(Contacts->IsItemSelected(item) ? Contacts->SelectionColor() : Contacts->CaptionColor());
        pen.setWidth(1);
        pen.setStyle(Qt::DotLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        // A pen one pixel wide draws a rectangle one pixel larger than its size to the right and
        // bottom. The adjustment keeps the frame inside the caption.
        painter->drawRect(caption.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

void TAddressBookDlg::ContactsEditingSubItem(TRBContactsTableItem* item, int subItem, bool& canEdit)
{
    canEdit = false;
    TAddressBookEntry* entry = item->Data();
    if (entry == nullptr)
        return;
    const QString name = item->SubItemName(subItem);
    const TAddressBookLockGuard lock;
    // The membership test stands first because the later conditions follow the entry pointer, and
    // && stops before them if the entry is gone. Derived and system properties are refused, as are
    // names the entry does not have.
    canEdit = EntryIsInAddressBook(entry) && !entry->IsReadOnly() && !IsDerivedProp(name) &&
              entry->HasProperty(name) && !IsSystemProp(entry, name);
}

void TAddressBookDlg::ContactsEditedSubItem(TRBContactsTableItem* item, int subItem, QString& text)
{
    TAddressBookEntry* entry = item->Data();
    if (entry == nullptr)
        return;
    const QString name = item->SubItemName(subItem);
    {
        const TAddressBookLockGuard lock;
        // The entry may have disappeared while the editor was open, so it is tested again before
        // being followed. Unchanged text returns here and causes neither a change nor an
        // announcement.
        if (!EntryIsInAddressBook(entry) || entry->GetPropertyText(name) == text)
            return;
        entry->SetPropertyText(name, text);
        if (entry->Book() != nullptr)
            entry->Book()->Changed(entry);
    }
    // Sent after the lock's scope has ended, so observers that read the address book in response
    // do not run inside it.
    NotifyAddressBookChanged(this);
    // The own view refreshes once the edit has ended (the announcement
    // above skipped this window as its origin).
    QTimer::singleShot(0, this, [this] { SyncBookTree(); });
}

void TAddressBookDlg::SelectAndFocus(TRBContactsTableItem* item)
{
    Contacts->ClearSelection();
    Contacts->SetSelected(item);
    Contacts->SetItemSelected(item, true);
    Contacts->SetFocused(item);
    Contacts->ScrollIntoView(item);
    UpdateActions();
}

// Finds the next entry whose last name, first name or caption starts with the typed text, ignoring
// case. Returns false and leaves the selection alone when the text or table is empty or nothing
// matches.
bool TAddressBookDlg::SearchNext()
{
    const QString text = SearchCombo->currentText();
    if (FCurrentBook == nullptr || Contacts->Items().Count() == 0 || text.isEmpty())
        return false;
    const TRBContactsTableItems& items = Contacts->Items();
    const TRBContactsTableItem* current = ItemOfEntry(CurrentEntry());
    // The search starts after the current item and wraps round. With five items and index 3
    // current, start is 4 and the order is 4, 0, 1, 2, 3. The current item comes last, so a sole
    // match is found again instead of failing.
    const int start = current == nullptr ? 0 : current->Index() + 1;
    TRBContactsTableItem* found = nullptr;
    {
        const TAddressBookLockGuard lock;
        for (int n = 0; n < items.Count() && found == nullptr; ++n)
        {
            TRBContactsTableItem* item = items[(start + n) % items.Count()];
            const TAddressBookEntry* entry = item->Data();
            if (entry == nullptr || !EntryIsInAddressBook(entry))
                continue;
            if (StartsWithText(EntryText(*entry, QStringLiteral("Last Name")), text) ||
                StartsWithText(EntryText(*entry, QStringLiteral("First Name")), text) ||
                StartsWithText(item->Caption(), text))
                found = item;
        }
    }
    if (found == nullptr)
        return false;
    SelectAndFocus(found);
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
    {
        // The history gets the trimmed text, while the search itself used the text as typed.
        // setEditText puts the typed form back, so pressing Enter again searches for the same
        // text.
        SearchCombo->AddToHistory(trimmed);
        SearchCombo->setEditText(text);
    }
    return true;
}

void TAddressBookDlg::ContactsKeyPress(QChar key)
{
    // Codes below 32 are control characters such as Enter and Escape, not text. While a sub item
    // is being edited, letters belong to its editor.
    if (key.unicode() < 32 || Contacts->EditedItem() != nullptr)
        return;
    const int64_t now = FTicks();
    // Keys within TypeAheadPause of each other build one prefix: "m" and then "i" look for "mi".
    // After a longer pause, or after Escape, "i" starts a new prefix.
    QString text = FTypedBefore && now - FLastTypeAhead <= TypeAheadPause ? FTypeAheadText : QString();
    text += key;
    FLastTypeAhead = now;
    FTypedBefore = true;
    if (FCurrentBook == nullptr)
        return;
    TAddressBookEntry* found = nullptr;
    {
        const TAddressBookLockGuard lock;
        if (!IsBookInAddressBook(FCurrentBook))
            return;
        // Goes through the book from its first entry, in the book's own order, not onward from the
        // current item. A repeated letter therefore lengthens the prefix and does not step to the
        // next match.
        for (int i = 0; i < FCurrentBook->GetEntryCount() && found == nullptr; ++i)
        {
            TAddressBookEntry* entry = FCurrentBook->GetEntry(i);
            if (StartsWithText(EntryText(*entry, QStringLiteral("Last Name")), text) ||
                StartsWithText(EntryText(*entry, QStringLiteral("First Name")), text))
                found = entry;
        }
    }
    // The prefix is kept just on a hit, so a mistyped letter is dropped. After "mi" was found, a
    // quick "x" finds nothing for "mix", and a quick "l" then looks for "mil".
    if (TRBContactsTableItem* item = ItemOfEntry(found))
    {
        SelectAndFocus(item);
        FTypeAheadText = text;
    }
}

// The result goes back from eventFilter: true uses up the key, false passes it to the table. Enter
// and Delete are left alone during an edit, so that they work on the text and not on the entry.
bool TAddressBookDlg::ContactsKeyDown(QKeyEvent* event)
{
    switch (event->key())
    {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (Contacts->EditedItem() != nullptr)
            return false;
        if (TAddressBookEntry* entry = CurrentEntry())
            OpenEntry(entry);
        return true;
    // Ends the typed prefix, so the next letter starts afresh. The key still goes on to the table.
    case Qt::Key_Escape:
        FTypedBefore = false;
        return false;
    case Qt::Key_Delete:
        if (Contacts->EditedItem() != nullptr)
            return false;
        DeleteSelectedEntries();
        return true;
    default: return false;
    }
}

// An empty result means no tooltip: the point is outside the presence square, or the entry is
// gone, is not a system entry or has no presence. A presence that cannot be obtained gives the
// not-allowed text instead.
QString TAddressBookDlg::PresenceHintAt(const QPoint& point) const
{
    TRBContactsTableItem* item = Contacts->GetItemAt(point.x(), point.y());
    if (item == nullptr || item->Data() == nullptr || !PresenceSquare(item).contains(point))
        return QString();
    const TAddressBookLockGuard lock;
    const TAddressBookEntry* entry = item->Data();
    if (!EntryIsInAddressBook(entry) || !entry->IsSystemEntry() || !entry->HasPresence())
        return QString();
    t_client_presence presence{};
    if (!GetEntityPresence(entry->Entity(), presence))
        return GetPresenceNotAllowedText();
    const int value = static_cast<int>(presence.UserPresence);
    // Values outside 0 to 10, such as -1 or 11, are answered with the not-allowed text and do not
    // reach ClientPresenceToDisplayStr.
    if (value < 0 || value > 10)
        return GetPresenceNotAllowedText();
    return ClientPresenceToDisplayStr(presence.UserPresence);
}

void TAddressBookDlg::OpenEntry(TAddressBookEntry* entry)
{
    if (FCurrentBook == nullptr)
        return;
    ShowEntryDialog(this, FCurrentBook, entry);
}

void TAddressBookDlg::ContactsContextMenu(const QPoint& globalPoint, bool overItem)
{
    UpdateActions();
    (overItem ? PopupEntities : PopupContacts)->popup(globalPoint);
}

// Returning true consumes an event; leaving a branch without it hands the event on to the widget.
// The tree's viewport is finished within the first block, so the later tests deal with the search
// box, the table and the tree itself.
bool TAddressBookDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Events of the first controls arrive while the others are being made.
    if (Contacts == nullptr || ABTree == nullptr || !FTreeHover)
        return QWidget::eventFilter(watched, event);
    if (watched == ABTree->viewport())
    {
        if (event->type() == QEvent::MouseButtonPress)
        {
            auto* mouse = static_cast<QMouseEvent*>(event);
            FTreeDragStart = mouse->position().toPoint();
            // A drag is armed by the left button over a book that can be edited. The press is
            // passed on, so the tree still selects the node.
            FTreeDragTracking = mouse->button() == Qt::LeftButton &&
                                CanEditBook(BookOfNode(ABTree->itemAt(FTreeDragStart)));
        }
        else if (event->type() == QEvent::MouseButtonRelease)
            FTreeDragTracking = false;
        else if (event->type() == QEvent::MouseMove && FTreeDragTracking &&
                 (static_cast<QMouseEvent*>(event)->position().toPoint() - FTreeDragStart).manhattanLength() >=
                     QApplication::startDragDistance())
        {
            // Cleared before the drag runs, so that further mouse moves do not start a second one.
            FTreeDragTracking = false;
            ExecuteDrag(ABTreeStartDrag(), ABTree);
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }
    if ((watched == SearchCombo || watched == SearchCombo->lineEdit()) && event->type() == QEvent::KeyPress)
    {
        auto* key = static_cast<QKeyEvent*>(event);
        // Without a book or entries Enter is not consumed and stays with the combo box.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && FCurrentBook != nullptr &&
            Contacts->Items().Count() > 0)
        {
            SearchNext();
            return true;
        }
    }
    if (watched == Contacts && event->type() == QEvent::KeyPress)
        return ContactsKeyDown(static_cast<QKeyEvent*>(event));
    if (watched == Contacts && event->type() == QEvent::FocusIn)
        SetTreeFocused(false);
    if (watched == ABTree && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete)
    {
        // A label editor has the keys while it is open: this is the tree's.
        DeleteCurrentBook();
        return true;
    }
    if (watched == ABTree && event->type() == QEvent::FocusIn)
        SetTreeFocused(true);
    if (watched == Contacts->viewport())
    {
        switch (event->type())
        {
        case QEvent::MouseButtonDblClick:
        {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
            {
                const QPoint point = mouse->position().toPoint();
                TRBContactsTableItem* item = Contacts->GetItemAt(point.x(), point.y());
                // Three cases: an item with an entry opens it, blank space starts a new entry, and
                // an item without an entry does nothing. The double click is consumed in each of
                // them.
                if (item != nullptr && item->Data() != nullptr)
                    OpenEntry(item->Data());
                else if (item == nullptr)
                    actNewEntry->trigger();
                return true;
            }
            break;
        }
        case QEvent::MouseButtonPress:
        {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton)
            {
                const QPoint point = mouse->position().toPoint();
                // Records where a drag could begin but does not consume the press, as the table
                // needs it for selecting. A press on blank space clears the tracking.
                FDragTracking = Contacts->GetItemAt(point.x(), point.y()) != nullptr;
                FDragStart = point;
            }
            break;
        }
        case QEvent::MouseButtonRelease: FDragTracking = false; break;
        case QEvent::MouseMove:
        {
            const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
            // Five pixels on one axis are enough, and the axes are not added up. From 100, 50 a
            // move to 104, 54 is still a click, while 105, 50 starts the drag.
            if (FDragTracking && (std::abs(point.x() - FDragStart.x()) >= 5 || std::abs(point.y() - FDragStart.y()) >= 5))
            {
                FDragTracking = false;
                Contacts->SuppressMouseUpSelect = true;
                ExecuteDrag(ContactsStartDrag(), Contacts);
                Contacts->SuppressMouseUpSelect = false;
                return true;
            }
            break;
        }
        case QEvent::ContextMenu:
        {
            auto* menu = static_cast<QContextMenuEvent*>(event);
            const QPoint point = menu->pos();
            TRBContactsTableItem* item = nullptr;
            QPoint global = menu->globalPos();
            // A menu opened from the keyboard has no useful pointer position, so it is placed at
            // the lower left of the current entry's card. Without a current entry it uses the
            // lower left of the viewport and the menu for blank space.
            if (menu->reason() == QContextMenuEvent::Keyboard)
            {
                item = ItemOfEntry(CurrentEntry());
                const QRect card = item != nullptr ? Contacts->ItemRect(item) : Contacts->viewport()->rect();
                global = Contacts->viewport()->mapToGlobal(card.bottomLeft());
            }
            else
                item = Contacts->GetItemAt(point.x(), point.y());
            ContactsContextMenu(global, item != nullptr);
            return true;
        }
        case QEvent::ToolTip:
        {
            auto* help = static_cast<QHelpEvent*>(event);
            const QString hint = FDragTracking ? QString() : PresenceHintAt(help->pos());
            if (hint.isEmpty())
                QToolTip::hideText();
            else
            {
                // A non-empty hint means PresenceHintAt found an item at this same point, so the
                // item needs no null test. The tooltip is placed by the square and not by the
                // pointer.
                TRBContactsTableItem* item = Contacts->GetItemAt(help->pos().x(), help->pos().y());
                QToolTip::showText(Contacts->viewport()->mapToGlobal(PresenceSquare(item).topLeft()), PlainToolTip(hint),
                                   Contacts->viewport());
            }
            return true;
        }
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- actions, appearance, notifications ------------------------------------------------------

void TAddressBookDlg::ApplyAlwaysOnTop()
{
    const bool onTop = AddressBookDlgPreferences().Appearance().AlwaysOnTop;
    // Changing a window flag hides a visible window in Qt, so nothing is done when the flag is
    // already right. Otherwise the window is shown again, provided it was visible before.
    if (onTop == windowFlags().testFlag(Qt::WindowStaysOnTopHint))
        return;
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (shown)
        show();
}

void TAddressBookDlg::ApplyAppearance()
{
    const QColor window = WindowColor.isValid() ? WindowColor : QColor(Qt::white);
    QPalette treePalette = ABTree->palette();
    treePalette.setColor(QPalette::Base, window);
    ABTree->setPalette(treePalette);
    Contacts->SetColor(window);
    // An invalid colour means that none is set, and the table then keeps the one it has. The
    // window background differs: it falls back to white.
    if (AddressBookSelectedColor.isValid())
        Contacts->SetSelectionColor(AddressBookSelectedColor);
    if (AddressBookSelectedTextColor.isValid())
        Contacts->SetSelectionTextColor(AddressBookSelectedTextColor);
    if (AddressBookCaptionColor.isValid())
        Contacts->SetCaptionColor(AddressBookCaptionColor);
    QFont caption = font();
    caption.setBold(true);
    Contacts->SetCaptionFont(caption);
    const QFontMetrics metrics(font());
    // The sizes follow from the font. A line height of 15 gives captions of 21, item lines of 19,
    // a tree header of 24 and buttons 21 high. Their width is 21 * 1.6 + 0.5 cut to 34, and the
    // bar becomes 44 wide.
    const int lineHeight = metrics.height() + metrics.leading();
    const int captionHeight = lineHeight + 6;
    Contacts->SetCaptionHeight(captionHeight);
    Contacts->SetItemLineHeight(captionHeight - 2);
    HidePanel->setFixedHeight(captionHeight + 3);
    const int buttonHeight = lineHeight + 6;
    const int buttonWidth = static_cast<int>(buttonHeight * 1.6 + 0.5);
    ContactsButtonsBar->SetButtonHeight(buttonHeight);
    ContactsButtonsBar->SetButtonWidth(buttonWidth);
    ContactsButtonsBar->setFixedWidth(buttonWidth + 10);
    ToolBar->update();
}

// Lets go of the books before they disappear. The current book is kept as a path, because its
// pointer will mean nothing once the address book is opened again.
void TAddressBookDlg::AddressBookClosing()
{
    FClosedBookPath.clear();
    if (FCurrentBook != nullptr && AddressBook::Exists())
    {
        const TAddressBookLockGuard lock;
        if (IsBookInAddressBook(FCurrentBook))
            FClosedBookPath = GetBookPath(*FCurrentBook);
    }
    FRebuilding = true;
    ABTree->clear();
    FRebuilding = false;
    FCurrentBook = nullptr;
    // With FCurrentBook null this empties the table, so no item is left pointing at an entry of
    // the closing book.
    RefreshContacts();
    UpdateActions();
}

void TAddressBookDlg::AddressBookOpened()
{
    {
        const TAddressBookLockGuard lock;
        // The path is looked up anew among the reopened books. The address book itself is turned
        // into null, as it has no node to select.
        FCurrentBook = FClosedBookPath.isEmpty() ? nullptr : FindBookByPath(FClosedBookPath);
        if (FCurrentBook == &AddressBook::Instance())
            FCurrentBook = nullptr;
    }
    RebuildBookTree();
    // If the former book was not found again, the first top-level book is selected. FRebuilding is
    // off by now, so ABTreeChange runs as well.
    if (ABTree->selectedItems().isEmpty() && ABTree->topLevelItemCount() > 0)
        ABTree->setCurrentItem(ABTree->topLevelItem(0));
    FCurrentBook = BookOfNode(ABTree->selectedItems().value(0));
    RefreshContacts();
    UpdateActions();
}

// For a changed address book, data identifies the window that made the change, and that window
// skips its own announcement. Presence changes need a repaint and no refill, because the square is
// read from the entry when it is drawn.
void TAddressBookDlg::OnNotify(uint32_t id, intptr_t, void* data)
{
    switch (id)
    {
    case KM_ADDRESS_BOOK_CLOSING: AddressBookClosing(); return;
    case KM_ADDRESS_BOOK_OPENED: AddressBookOpened(); return;
    case KM_ADDRESS_BOOK_CHANGED:
        if (data != static_cast<void*>(this))
            SyncBookTree();
        return;
    case KM_AB_SETTINGS_CHANGED:
        ApplyAlwaysOnTop();
        RefreshContacts();
        UpdateActions();
        return;
    case KM_USER_PRESENCE_CHANGED:
    case KM_CLIENT_PRESENCE_ARRIVED:
    case KM_PRESENCE_ALERTS_CHANGED: Contacts->viewport()->update(); return;
    default: ApplyAppearance(); return;
    }
}

// ---- opening -------------------------------------------------------------------------------

TAddressBookDlg* OpenAddressBook()
{
    WaitForAddressBook();
    TAddressBookDlg* form = CreateAppFormGuarded<TAddressBookDlg>(QString::fromLatin1(TAddressBookDlg::FormName));
    if (form == nullptr)
        return nullptr;
    // The root is set before the window is shown, so it appears with tree and table filled.
    // Without an address book it opens empty.
    if (AddressBook::Exists())
        form->SetRootBook(&AddressBook::Instance());
    ShowAndActivateForm(form, true);
    return form;
}

// Lets the user pick a book, then edits a matching entry or offers a new one. Returns false if the
// window cannot be opened or the choice is cancelled, otherwise what the entry dialog returns.
bool AddToAddressBook(const QString& name, const QString& number)
{
    TAddressBookDlg* form = OpenAddressBook();
    if (form == nullptr)
        return false;
    TGenericAddressBook* book = nullptr;
    if (!form->SelectBook(TAddressBookDlg::tr("Create New Entry"), TAddressBookDlg::tr("Select the address book to place entry"),
                          book, nullptr))
        return false;
    TAddressBookEntry* found = nullptr;
    if (!number.isEmpty())
    {
        const TAddressBookLockGuard lock;
        // The lock was not held between the choice and this point, so the book may have been
        // removed meanwhile and must be tested before it is read.
        if (!IsBookInAddressBook(book))
            return false;
        // A match by number wins. Failing that, the whole name must equal a last or first name,
        // ignoring case: "Miller" finds a last name "miller", but "Ann Miller" does not match an
        // entry that keeps the two parts apart. Without a number no search is made and a new entry
        // is offered.
        found = FindBookEntryByNumber(*book, number);
        for (int i = 0; found == nullptr && i < book->GetEntryCount(); ++i)
        {
            TAddressBookEntry* entry = book->GetEntry(i);
            if (entry->GetPropertyText(QStringLiteral("Last Name")).compare(name, Qt::CaseInsensitive) == 0 ||
                entry->GetPropertyText(QStringLiteral("First Name")).compare(name, Qt::CaseInsensitive) == 0)
                found = entry;
        }
    }
    // Shows the chosen book behind the entry dialog. The lock has been released by now, so it is
    // not held while the dialog is open.
    form->SelectBookNode(book);
    if (found != nullptr)
        return EditEntry(form, book, found, name, number);
    return NewEntryDialog(form, book, name, number);
}
