/*
 * Shows the address book directory in a grid, with quick search, index buttons, a column chooser,
 * an entry menu and drag and drop. The grid reads its rows and cell texts through a mediator, and
 * the rows point into the book, so they have to be re-read when the book changes or is reloaded.
 * Notifications drive that: a change refreshes the rows, closing the book puts a caption in the
 * grid's place, opening it brings the grid back. Typed search and index buttons share one row
 * search in the current column. Mouse and context menu events are caught on the grid's viewport,
 * and the menu commands act on the current row.
 */
#include "QVDirectoryViewFrame.h"

#include "AddressBook.h"
#include "AddressBookEntryDlg.h"
#include "AddressBookItemsList.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "ClientState.h"
#include "DragHoverMonitor.h"
#include "DragObjectMimeData.h"
#include "DrawTools.h"
#include "INeighbourCalls.h"
#include "INeighbourVoicemail.h"
#include "KovrinGrid.h"
#include "KovrinGridTools.h"
#include "NotificationCenter.h"
#include "PresenceAlerts.h"
#include "QVDirectoryViewMediator.h"
#include "QVEntityPresenceAlert.h"
#include "QVUserColorScheme.h"
#include "QVUserGraphicRes.h"
#include "QuickSearchStatus.h"
#include "RBCTButtonsBar.h"
#include "SettingsContainer.h"
#include "Singleton.h"
#include "Tools.h"
#include "UserMode.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
constexpr uint32_t DirectoryViewSettingChange = 26; // WM_SETTINGCHANGE
const QString DirectoryViewSection = QStringLiteral("QVDirectoryView");

// Used both to subscribe and to unsubscribe, so the two cannot drift apart. An id added here
// without its own case in OnNotify ends in the default branch and re-applies the appearance.
const uint32_t DirectoryViewNotifications[] = {
    KM_CLIENT_PRESENCE_ARRIVED, KM_ADDRESS_BOOK_CHANGED,    KM_ADDRESS_BOOK_CLOSING,     KM_ADDRESS_BOOK_OPENED,
    KM_ADDRESS_BOOK_SAVED,      KM_PRESENCE_ALERTS_CHANGED, KM_USER_PREFERENCES_CHANGED, DirectoryViewSettingChange,
    KM_LOGIN,                   KM_LANGUAGE_CHANGED};

// A free function has to name the translation context itself. A text without a translation comes
// back unchanged.
QString DirectoryViewText(const char* text)
{
    return QCoreApplication::translate("TQVDirectoryViewFrame", text);
}

// The current cell's column: its tag and whether it is sorted descending.
struct TDirectorySearchColumn
{
    int Tag = -1;
    bool Descending = false;
};
} // namespace

// The order of construction matters. SetCaptions and ApplyAppearance look columns up by tag
// without a null check, so CreateColumns must run first. Observers are added near the end, so that
// no notification reaches a half-built view, and Refresh then does the first read.
TQVDirectoryViewFrame::TQVDirectoryViewFrame(QWidget* owner, TEnvironment environment)
    : QFrame(owner), FEnvironment(std::move(environment))
{
    setObjectName(QStringLiteral("QVDirectoryView"));
    FQuickSearch = std::make_unique<TQuickSearchStatus>(
        [this](TQuickSearchStatus&, const QString& text, bool nextMatch) { return QuickSearchFind(text, nextMatch); },
        [this](TQuickSearchStatus&) { QuickSearchChanged(); },
        [this](TQuickSearchStatus&) { FSearchPanel->hide(); });
    // The mediator asks back through this callback whether an entity belongs to the active group,
    // so the answer follows the current mode and is not stored.
    FMediator = std::make_unique<TQVDirectoryViewMediator>(
        [this](const TQVEntity& entity) { return IsActiveGroupMember(entity); });

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* clientPanel = new QWidget(this);
    clientPanel->setObjectName(QStringLiteral("ClientPanel"));
    auto* clientLayout = new QVBoxLayout(clientPanel);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->setSpacing(0);
    layout->addWidget(clientPanel, 1);

    FViewPanel = new QWidget(clientPanel);
    FViewPanel->setObjectName(QStringLiteral("ViewPanel"));
    auto* viewLayout = new QStackedLayout(FViewPanel);
    // Only one page is visible at a time, the caption or the grid; SetGridShown switches between
    // them.
    viewLayout->setStackingMode(QStackedLayout::StackOne);
    FViewCaption = new QLabel(DirectoryViewText("Updating QV directory..."), FViewPanel);
    FViewCaption->setObjectName(QStringLiteral("ViewPanelCaption"));
    FViewCaption->setAlignment(Qt::AlignCenter);
    FViewCaption->setWordWrap(true);
    FView = TCustomGrid_ModifiedByKovrin::Create<TKovrinGrid>(FViewPanel);
    FView->setObjectName(QStringLiteral("View"));
    FView->setFrameShape(QFrame::NoFrame);
    viewLayout->addWidget(FViewCaption);
    viewLayout->addWidget(FView);
    viewLayout->setCurrentWidget(FView);
    clientLayout->addWidget(FViewPanel, 1);

    FSearchPanel = new QFrame(clientPanel);
    FSearchPanel->setObjectName(QStringLiteral("SearchPanel"));
    auto* searchLayout = new QHBoxLayout(FSearchPanel);
    searchLayout->setContentsMargins(4, 1, 4, 1);
    FSearchLabel = new QLabel(FSearchPanel);
    FSearchLabel->setObjectName(QStringLiteral("SearchLabel"));
    FSearchLabel->setTextFormat(Qt::PlainText);
    searchLayout->addWidget(FSearchLabel, 1);
    FSearchPanel->hide();
    clientLayout->addWidget(FSearchPanel);

    FButtonsBar = new TRBCTButtonsBar(this);
    FButtonsBar->setObjectName(QStringLiteral("ButtonsBar"));
    FButtonsBar->SetBorderWidth(3);
    FButtonsBar->OnButtonClick = [this](TRBCTButtonsBar*, int, const QString& caption) { IndexButtonClick(caption); };
    layout->addWidget(FButtonsBar);

    CreateColumns();
    CreateMenus();
    FView->SetMediator(FMediator.get());
    FView->OnKeyDown = [this](TCustomGrid_ModifiedByKovrin*, int& key, Qt::KeyboardModifiers shift) {
        GridKeyDown(key, shift);
    };
    FView->OnKeyPress = [this](TCustomGrid_ModifiedByKovrin*, QChar& key) { GridKeyPress(key); };
    // A header click makes that column the current one, and the current column is where quick
    // search and the index buttons look. Fixed and hidden columns are passed over.
    FView->OnHeaderClickEvent = [this](TKovrinGrid*, int tag, const QPoint&) {
        TKovrinGridColumn* column = FView->Columns().FindByTag(tag);
        if (column != nullptr && !column->IsFixed() && column->Visible())
            FView->SetCol(column->GetGridIndex());
    };
    FView->OnSelectDataCell = [this](TKovrinGrid*, int, void*, bool&) { UpdateEntityMenu(); };
    // The event filter opens the menus itself, so Qt's own context menu handling is turned off on
    // the grid.
    FView->setContextMenuPolicy(Qt::PreventContextMenu);
    FView->viewport()->installEventFilter(this);

    // While a drag rests over the view, this raises the window and scrolls the grid by the cursor
    // position. The interval goes through a local variable and is written back, so the scrolling
    // can set the pace of the next call.
    FHoverMonitor = std::make_unique<TDragHoverMonitor>([this](TDragHoverMonitor* monitor) {
        if (QWidget* form = window())
            form->raise();
        int interval = monitor->NextInterval;
        GridDragAutoScroll(*FView, QCursor::pos(), interval);
        monitor->NextInterval = interval;
    });
    CreateDropTarget();

    SetCaptions();
    ApplyAppearance();
    // Remembers whether the observers were really added. With the singleton registry closed there
    // is no notification centre to use, and the destructor must then not try to remove them.
    FObserving = SingletonRegistryIsOpen();
    if (FObserving)
    {
        TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
        for (uint32_t id : DirectoryViewNotifications)
            centre.AddObserver(id, NotificationHandler<&TQVDirectoryViewFrame::OnNotify>(this));
    }
    Refresh();
}

TQVDirectoryViewFrame::~TQVDirectoryViewFrame()
{
    if (FObserving && SingletonRegistryIsOpen())
    {
        TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
        for (uint32_t id : DirectoryViewNotifications)
            centre.RemoveObserver(id, NotificationHandler<&TQVDirectoryViewFrame::OnNotify>(this));
    }
    // Its callback scrolls FView, so the monitor has to go before the grid is deleted.
    FHoverMonitor.reset();
    // The grid goes before the mediator it reads through.
    FView->viewport()->removeEventFilter(this);
    // Left to Qt, the grid would be deleted as a child in the base class destructor, which runs
    // after the members, and with them the mediator, are gone.
    delete FView;
    FView = nullptr;
}

// Creates one column for each tag from 0 up. The tag stays the column's identity when the user
// moves it, which is why other methods search by tag and not by position. Tags below
// DirectoryFirstFieldColumn are the narrow presence columns, the rest show entry properties.
void TQVDirectoryViewFrame::CreateColumns()
{
    FView->SetHeaderRowCount(1);
    for (int tag = 0; tag < DirectoryColumnCount; ++tag)
    {
        auto* column = new TKovrinGridColumn(this);
        column->SetGrid(FView);
        column->SetTag(tag);
        // The presence columns get the fixed tags U and A, the others the name of their property.
        // Unlike the header captions, these are not translated here, so they do not vary with the
        // language.
        column->SetPersistentTag(tag == DirectoryUserPresenceColumn    ? QStringLiteral("U")
                                 : tag == DirectoryAgentPresenceColumn ? QStringLiteral("A")
                                                                       : DirectoryColumnProperty(tag));
        column->SetSortable(true);
        column->HeaderAttributes().Font().SetStyle(TFontStyles());
        column->HeaderAttributes().SetWordWrap(false);
        column->DataAttributes().SetWordWrap(false);
        if (tag < DirectoryFirstFieldColumn)
        {
            // The width is set by ApplyAppearance to the row height, so the user may not change
            // it. The margins below go to 0 to leave the whole small cell to its content.
            column->SetResizeable(false);
            column->HeaderAttributes().SetAlignment(taCenter);
            column->DataAttributes().SetAlignment(taCenter);
            column->DataAttributes().SetShowCellHints(true);
            column->DataAttributes().TextMargins().SetDefaultValues(0);
            for (TCellAttributes* attributes : {static_cast<TCellAttributes*>(&column->HeaderAttributes()),
                                                static_cast<TCellAttributes*>(&column->DataAttributes())})
            {
                attributes->TextMargins().SetLeft(0);
                attributes->TextMargins().SetTop(0);
                attributes->TextMargins().SetRight(0);
                attributes->TextMargins().SetBottom(0);
            }
        }
        else
        {
            column->HeaderAttributes().SetDrawTextStyle(dtEndEllipsis);
            column->DataAttributes().SetDrawTextStyle(dtEndEllipsis);
        }
    }
    FView->SetSelectionType(stOneCell);
    FView->SetOptions(kgVertLine | kgHorzLine | kgColSizing | kgColMoving | kgKeepCurrentVisible);
    // Two fixed columns, as many as the presence columns sized in ApplyAppearance.
    FView->SetFixedCols(2);
}

// Builds the menus once. What is visible or enabled is decided later in UpdateEntityMenu, and the
// call submenu is filled when the context menu opens. The entry commands look up the current entry
// when they are triggered and do nothing if there is none.
void TQVDirectoryViewFrame::CreateMenus()
{
    FPopupEntities = new QMenu(this);
    FPopupEntities->setObjectName(QStringLiteral("PopupEntities"));
    const auto item = [this](const char* name, const QString& caption) {
        QAction* action = FPopupEntities->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    FCallMenu = FPopupEntities->addMenu(DirectoryViewText("Make a &Call"));
    FCallMenu->setObjectName(QStringLiteral("miCallMenu"));
    FCallMenu->menuAction()->setObjectName(QStringLiteral("miCall"));
    FChat = item("miChat", DirectoryViewText("Initiate a C&hat"));
    FInstantMessage = item("miInstantMessage", DirectoryViewText("Send an &Instant Message"));
    FPopupEntities->addSeparator();
    FEMail = item("miEmail", DirectoryViewText("Send an E-&mail"));
    FVoiceMail = item("miVoicemail", DirectoryViewText("Send a &Voice mail"));
    FPopupEntities->addSeparator();
    FChangeAlert = item("miChangeAlert", DirectoryViewText("Change A&lert"));
    FCancelAlert = item("miCancelAlert", DirectoryViewText("Cancel Al&ert"));
    FPopupEntities->addSeparator();
    FOpen = item("miOpen", DirectoryViewText("&Open"));
    FOpen->setStatusTip(DirectoryViewText("Edit entry properties"));
    FOpen->setToolTip(DirectoryViewText("Edit entry properties"));
    FPopupEntities->addSeparator();
    FSelectAll = item("miSelectAll", DirectoryViewText("Select &All"));
    FSelectAll->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    FSelectAll->setVisible(false);
    FPopupEntities->addSeparator();
    FDelete = item("miDelete", DirectoryViewText("&Delete"));
    FDelete->setVisible(false);

    connect(FChat, &QAction::triggered, this, [this] {
        if (TAddressBookEntry* entry = CurrentEntry())
            CallsServices().StartChat(entry->GetCallAddress());
    });
    connect(FInstantMessage, &QAction::triggered, this, [this] {
        if (TAddressBookEntry* entry = CurrentEntry())
            CallsServices().SendIMToItem(entry);
    });
    connect(FEMail, &QAction::triggered, this, [this] {
        if (TAddressBookEntry* entry = CurrentEntry())
            CallsServices().SendEMailToItem(entry);
    });
    connect(FVoiceMail, &QAction::triggered, this, [this] {
        // The group is read at this moment, so a mode change after the menu opened is taken into
        // account.
        if (TAddressBookEntry* entry = CurrentEntry())
            CallsServices().SendVoiceMailToItem(entry, ActiveModeGroup());
    });
    connect(FChangeAlert, &QAction::triggered, this, [this] {
        if (TAddressBookEntry* entry = CurrentEntry())
            EditEntryAlert(window(), entry);
    });
    connect(FCancelAlert, &QAction::triggered, this, [this] {
        if (TAddressBookEntry* entry = CurrentEntry())
            DeleteEntryAlert(entry);
    });
    connect(FOpen, &QAction::triggered, this, [this] { OpenCurrentEntry(); });
    connect(FSelectAll, &QAction::triggered, this, [this] {
        FView->setFocus(Qt::OtherFocusReason);
        // With no data rows there is nothing to select, so SelectAll is not called.
        if (FView->GetDataRowCount() > 0)
            FView->SelectAll();
    });

    FPopupColumns = new QMenu(this);
    FPopupColumns->setObjectName(QStringLiteral("PopupColumns"));
}

// Runs at construction and again when the language changes. Columns are found by tag, so each
// caption lands on the right column even after the user has reordered them.
void TQVDirectoryViewFrame::SetCaptions()
{
    FView->Columns().FindByTag(DirectoryUserPresenceColumn)->SetHeaderCaption(DirectoryViewText("U"));
    FView->Columns().FindByTag(DirectoryAgentPresenceColumn)->SetHeaderCaption(DirectoryViewText("A"));
    for (int tag = DirectoryFirstFieldColumn; tag < DirectoryColumnCount; ++tag)
        FView->Columns().FindByTag(tag)->SetHeaderCaption(StdPropCaption(DirectoryColumnProperty(tag)));
}

// Derives the sizes from the font and the presence picture, so it has to run again when
// preferences or system settings change. It relies on the columns and the buttons bar being there
// already.
void TQVDirectoryViewFrame::ApplyAppearance()
{
    FButtonsBar->SetButtonColor(DarkenColor(FButtonsBar->palette().color(QPalette::Window), 25));
    // An invalid colour leaves the palette as it is.
    if (WindowColor.isValid())
    {
        QPalette colours = palette();
        colours.setColor(QPalette::Window, WindowColor);
        setPalette(colours);
    }
    QFont font = this->font();
    font.setBold(false);
    FView->setFont(font);
    FButtonsBar->setFont(font);
    const QFontMetrics metrics(font);
    const int textLine = metrics.height() + metrics.leading();
    int pictureWidth = 0;
    int pictureHeight = 0;
    GetPresenceImageSize(pictureWidth, pictureHeight);
    // With a picture 18 high and a text line of 16 this gives max(18, 20) = 20. The header is then
    // 19 high and the presence columns are 20 wide, so their cells are as wide as they are high.
    const int rowHeight = std::max(pictureHeight, textLine + 4);
    FView->SetDefaultRowHeight(rowHeight);
    FView->SetHeaderRowHeight(rowHeight - 1);
    for (int tag : {DirectoryUserPresenceColumn, DirectoryAgentPresenceColumn})
        FView->Columns().FindByTag(tag)->SetWidth(rowHeight);
    const int buttonHeight = textLine + 6;
    // Adding 0.5 before the cast rounds to the nearest whole number. A text line of 16 gives a
    // button height of 22, then 22 * 1.6 + 0.5 = 35.7, so a width of 35 and a bar of 45.
    const int buttonWidth = static_cast<int>(buttonHeight * 1.6 + 0.5);
    FButtonsBar->SetButtonHeight(buttonHeight);
    FButtonsBar->SetButtonWidth(buttonWidth);
    FButtonsBar->setFixedWidth(buttonWidth + 10);
    FView->viewport()->update();
}

// A callback in the environment takes precedence. Without one the group comes from the client
// state, which is reached only while the singleton registry is open; otherwise the answer is the
// null group.
TGroupId TQVDirectoryViewFrame::ActiveModeGroup() const
{
    if (FEnvironment.ActiveModeGroup)
        return FEnvironment.ActiveModeGroup();
    if (!SingletonRegistryIsOpen())
        return GetNullGroupId();
    return TClientState::Instance().UserMode().ActiveModeGroup();
}

// No active group means no members. The group may come from the environment, but its member list
// is always read from the client state, so the registry must be open in either case. A group that
// is not in the list also gives false.
bool TQVDirectoryViewFrame::IsActiveGroupMember(const TQVEntity& entity) const
{
    const TGroupId group = ActiveModeGroup();
    if (IsNullGroupId(group) || !SingletonRegistryIsOpen())
        return false;
    const TGroupDescription* description = TClientState::Instance().UserMode().GroupList().FindGroup(group);
    return description != nullptr && description->FindMember(entity) != nullptr;
}

// Sorts the notifications by how much work they need: re-reading the rows, switching pages, or
// only repainting. A new id that needs more than a fresh appearance must get its own case.
void TQVDirectoryViewFrame::OnNotify(uint32_t id, intptr_t, void*)
{
    switch (id)
    {
    case KM_CLIENT_PRESENCE_ARRIVED:
    case KM_ADDRESS_BOOK_CHANGED: Refresh(); return;
    case KM_ADDRESS_BOOK_CLOSING: SetGridShown(false); return;
    case KM_ADDRESS_BOOK_OPENED: SetGridShown(true); return;
    case KM_ADDRESS_BOOK_SAVED:
    // Neither of these re-reads the rows; painting the visible cells again is enough.
    case KM_PRESENCE_ALERTS_CHANGED: FView->viewport()->update(); return;
    case KM_LOGIN:
        // The restored settings can change the sorting and the column order, so the rows are read
        // again afterwards.
        RestoreColumns();
        Refresh();
        return;
    case KM_LANGUAGE_CHANGED: SetCaptions(); return;
    // User preferences and system setting changes end up here.
    default: ApplyAppearance(); return;
    }
}

void TQVDirectoryViewFrame::SetGridShown(bool shown)
{
    auto* stack = static_cast<QStackedLayout*>(FViewPanel->layout());
    // The mediator learns the new state before the grid re-reads, so RefreshData below already
    // works with it. In the other order the grid would read under the old state.
    FMediator->SetRowsShown(shown);
    if (shown)
        stack->setCurrentWidget(FView);
    else
        stack->setCurrentWidget(FViewCaption);
    // The rows point into the book being reloaded: re-read them now, and
    // without waiting for the lock (the reload holds it).
    FView->RefreshData();
    // Refresh gives up when the book is locked, so it only follows the unconditional read above
    // and cannot replace it.
    if (shown)
        Refresh();
}

bool TQVDirectoryViewFrame::GridShown() const
{
    return FMediator->RowsShown();
}

// Re-reads the rows and keeps the user's place. If the book is locked elsewhere it returns at once
// and the grid keeps its rows. Once the lock is taken, the code must run through to the unlock at
// the end, so an early return added in between would leave the book locked.
void TQVDirectoryViewFrame::Refresh()
{
    if (!TryLockAddressBook())
        return;
    // Painting is held back until the current and top rows are set again; otherwise the grid could
    // be drawn in between.
    FView->setUpdatesEnabled(false);
    const int current = FView->GetCurrentDataRow();
    const int top = FView->GetTopDataRow();
    // Remembers the row by its object and not by its number, because entries may have been added,
    // removed or sorted differently.
    void* entry = current >= 0 ? FView->GetRowObject(current) : nullptr;
    FView->RefreshData();
    const int count = FView->GetDataRowCount();
    if (current >= 0 && count > 0)
    {
        int index = FView->IndexOfRowObject(entry);
        // The entry is gone, so the position is kept as far as possible. With row 7 current and 5
        // rows left, this gives min(7, 4) = 4, the last row.
        if (index < 0)
            index = std::min(current, count - 1);
        FView->SetCurrentDataRow(index);
        // The upper bound count - 1 is valid only because count > 0 was checked above.
        FView->SetTopDataRow(std::clamp(top, 0, count - 1));
    }
    FView->setUpdatesEnabled(true);
    FView->viewport()->update();
    UnlockAddressBook();
}

// Does nothing when no storage callback is set or it returns null, so the columns then keep their
// present layout.
void TQVDirectoryViewFrame::RestoreColumns()
{
    TAbstractStorage* storage = FEnvironment.UserStorage ? FEnvironment.UserStorage() : nullptr;
    if (storage == nullptr)
        return;
    storage->SetSection(DirectoryViewSection);
    RestoreGridColumnsSettings(*FView, storage->ReadString(QStringLiteral("SortColumn"), QString()),
                               storage->ReadString(QStringLiteral("ColumnsOrder"), QString()),
                               storage->ReadString(QStringLiteral("ColumnWidth"), QString()),
                               storage->ReadString(QStringLiteral("InvisibleColumns"), QString()));
}

// Uses the same section and the same four keys as RestoreColumns, so a key renamed in one has to
// be renamed in the other.
void TQVDirectoryViewFrame::SaveColumns()
{
    TAbstractStorage* storage = FEnvironment.UserStorage ? FEnvironment.UserStorage() : nullptr;
    if (storage == nullptr)
        return;
    const TGridColumnsSettings settings = SaveGridColumnsSettings(*FView);
    storage->SetSection(DirectoryViewSection);
    storage->WriteString(QStringLiteral("SortColumn"), settings.SortColumns);
    storage->WriteString(QStringLiteral("ColumnsOrder"), settings.ColumnsOrder);
    storage->WriteString(QStringLiteral("ColumnWidth"), settings.ColumnWidths);
    storage->WriteString(QStringLiteral("InvisibleColumns"), settings.InvisibleColumns);
}

// Null when no row is current, so callers must check the result before using it.
TAddressBookEntry* TQVDirectoryViewFrame::CurrentEntry() const
{
    const int current = FView->GetCurrentDataRow();
    return current >= 0 ? TQVDirectoryViewMediator::EntryOfRow(FView->GetRowObject(current)) : nullptr;
}

// Tests rows one by one in the current column until the match function accepts a text, then makes
// that row current. The walk wraps round the end and visits each row once, the starting row first.
// It returns false with nothing moved if there are no rows, no column or no match.
bool TQVDirectoryViewFrame::SearchRows(int start, const std::function<bool(const QString&)>& match)
{
    const int count = FView->GetDataRowCount();
    if (count <= 0)
        return false;
    void* row = nullptr;
    TKovrinGridColumn* column = nullptr;
    // Row 0 is asked for only to learn which column the current grid column is; the row object
    // itself is not used.
    if (!FView->GetCellAt(FView->Col(), 0, row, column) || column == nullptr)
        return false;
    // A negative sort order counts as not sorted, and such a column is walked from top to bottom.
    const bool descending = column->SortOrder() >= 0 && column->SortDescending();
    // In C++ the remainder of a negative number is negative, hence the added count. With 5 rows,
    // start -1 becomes (-1 + 5) % 5 = 4, and start 5 becomes 0, so callers may pass a row just
    // outside the range.
    start = ((start % count) + count) % count;
    for (int i = 0; i < count; ++i)
    {
        // In a descending column the walk goes upwards: from row 1 of 5 it visits 1, 0, 4, 3, 2.
        // Adding count before the remainder keeps the index from going negative.
        const int index = descending ? (start - i + count) % count : (start + i) % count;
        QVariant value;
        // The search compares the display text, so what the user types is matched with what the
        // column shows.
        FMediator->GetCellValue(FView, column->Tag(), FView->GetRowObject(index), vpDisplay, value);
        if (match(value.toString()))
        {
            FView->SetCurrentDataRow(index);
            UpdateEntityMenu();
            return true;
        }
    }
    return false;
}

// Looks for a cell that begins with the text, ignoring case. Without nextMatch it starts on the
// current row, so typing another letter can stay there if the row still fits. With nextMatch it
// starts one row further in the direction of the walk, and SearchRows wraps a start beyond either
// end.
bool TQVDirectoryViewFrame::QuickSearchFind(const QString& text, bool nextMatch)
{
    void* row = nullptr;
    TKovrinGridColumn* column = nullptr;
    if (text.isEmpty() || !FView->GetCellAt(FView->Col(), 0, row, column) || column == nullptr)
        return false;
    const bool descending = column->SortOrder() >= 0 && column->SortDescending();
    int start = FView->GetCurrentDataRow();
    if (start < 0)
        start = descending ? FView->GetDataRowCount() - 1 : 0;
    else if (nextMatch)
        start += descending ? -1 : 1;
    return SearchRows(start,
                      [&text](const QString& cell) { return cell.startsWith(text, Qt::CaseInsensitive); });
}

// The panel is visible exactly while there is search text, so deleting the last character hides
// it.
void TQVDirectoryViewFrame::QuickSearchChanged()
{
    FSearchLabel->setText(FQuickSearch->Text());
    FSearchPanel->setVisible(!FQuickSearch->Text().isEmpty());
}

// Finds the next row whose cell begins with one of the characters the button stands for. It starts
// one row after the current one, so pressing the same button again moves on to the next match and
// wraps round at the end.
void TQVDirectoryViewFrame::IndexButtonClick(const QString& caption)
{
    if (caption.isEmpty())
        return;
    const TRBCharSet chars = TRBCTButtonsBar::GetButtonChars(caption);
    void* row = nullptr;
    TKovrinGridColumn* column = nullptr;
    if (!FView->GetCellAt(FView->Col(), 0, row, column) || column == nullptr)
        return;
    const bool descending = column->SortOrder() >= 0 && column->SortDescending();
    const int current = FView->GetCurrentDataRow();
    // With no current row, a descending column starts at -1, which SearchRows turns into the last
    // row.
    const int start = current < 0 ? (descending ? -1 : 0) : current + (descending ? -1 : 1);
    // The check for an empty cell must come first, because at(0) needs at least one character.
    SearchRows(start, [&chars](const QString& cell) { return !cell.isEmpty() && chars.count(cell.at(0)) > 0; });
}

// Handles the keys the view takes for itself and offers the rest to the quick search. A consumed
// key is set to 0 for the grid, and FKeyConsumed tells GridKeyPress to drop the character that
// follows. The flag is cleared at the start, so a key press that never came cannot swallow a later
// one.
void TQVDirectoryViewFrame::GridKeyDown(int& key, Qt::KeyboardModifiers shift)
{
    FKeyConsumed = false;
    const auto consume = [this, &key] {
        key = 0;
        FKeyConsumed = true;
    };
    // Enter opens the entry only while no search text is present; otherwise the key goes on to the
    // quick search below.
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && FQuickSearch->Text().isEmpty())
    {
        OpenCurrentEntry();
        consume();
        return;
    }
    // Goes to the last or first row. With a modifier held, the key is left to the quick search and
    // then the grid.
    if ((key == Qt::Key_End || key == Qt::Key_Home) && shift == Qt::NoModifier)
    {
        const int count = FView->GetDataRowCount();
        if (count > 0)
            FView->SetCurrentDataRow(key == Qt::Key_End ? count - 1 : 0);
        UpdateEntityMenu();
        consume();
        return;
    }
    // Swallowed without any action, so neither the quick search nor the grid acts on it.
    if (key == Qt::Key_Delete)
    {
        consume();
        return;
    }
    if (FQuickSearch->KeyDown(key, shift))
        consume();
}

// Receives the character after GridKeyDown has seen the key. Text characters extend the search and
// are taken from the grid. Backspace is dropped here, so it is not added to the text and does not
// reset the search, while other non-null characters do reset it.
void TQVDirectoryViewFrame::GridKeyPress(QChar& key)
{
    if (FKeyConsumed)
    {
        FKeyConsumed = false;
        key = QChar();
        return;
    }
    if (key == QLatin1Char('\b'))
        key = QChar();
    else if (IsTextChar(key))
    {
        FQuickSearch->AddText(QString(key));
        key = QChar();
    }
    else if (!key.isNull())
        FQuickSearch->Reset();
}

// A handler in the environment replaces the dialog entirely.
void TQVDirectoryViewFrame::OpenCurrentEntry()
{
    TAddressBookEntry* entry = CurrentEntry();
    if (entry == nullptr)
        return;
    if (FEnvironment.OpenEntry)
        FEnvironment.OpenEntry(entry);
    else
        ShowEntryDialog(window(), DirectoryBook(), entry);
}

// Brings the menu into line with the current entry. Visibility of call, chat and instant message
// follows what the client allows at all, while enabling follows the entry. The null check stands
// first in each condition, so the service is not asked about a missing entry.
void TQVDirectoryViewFrame::UpdateEntityMenu()
{
    TAddressBookEntry* entry = CurrentEntry();
    ICallsServices& calls = CallsServices();
    FSelectAll->setEnabled(FView->GetDataRowCount() > 0);
    FCallMenu->menuAction()->setVisible(calls.IsVoiceCallAllowed());
    FCallMenu->setEnabled(entry != nullptr && calls.CanCallItem(entry));
    FChat->setVisible(calls.IsChatAllowed());
    FChat->setEnabled(entry != nullptr && calls.CanChatWithItem(entry));
    FInstantMessage->setVisible(calls.IsIMAllowed());
    FInstantMessage->setEnabled(entry != nullptr && calls.CanSendIMToItem(entry));
    FEMail->setEnabled(entry != nullptr && calls.CanSendEMailToItem(entry));
    FVoiceMail->setEnabled(entry != nullptr && calls.CanSendVoiceMailToItem(ActiveModeGroup(), entry));
    // A presence alert makes sense only for an entry that has presence and is not the user's own,
    // so otherwise the item is hidden.
    FChangeAlert->setVisible(entry != nullptr && entry->HasPresence() && !IsOwnEntry(entry));
    // The alerts belong to the client state. With the registry closed they cannot be looked up,
    // and the cancel item stays hidden.
    bool alerted = false;
    if (entry != nullptr && SingletonRegistryIsOpen())
        alerted = TClientState::Instance().PresenceAlerts().Exists(EntryAlertKey(entry));
    FCancelAlert->setVisible(alerted);
    FOpen->setEnabled(entry != nullptr);
}

// Collects the entries of the selected rows from top to bottom, leaving out rows without an entry
// and entries already collected. If that gives nothing, the current entry stands in, so the result
// is empty only when there is no current entry either.
std::vector<TAddressBookEntry*> TQVDirectoryViewFrame::SelectedEntries() const
{
    std::vector<TAddressBookEntry*> entries;
    const TGridRect selection = FView->GetSelectionDataRect();
    // A negative top row ends the loop at once. A selection from 2 to 4 visits rows 2, 3 and 4.
    for (int row = selection.Top; row >= 0 && row <= selection.Bottom; ++row)
    {
        TAddressBookEntry* entry = TQVDirectoryViewMediator::EntryOfRow(FView->GetRowObject(row));
        if (entry != nullptr && std::find(entries.begin(), entries.end(), entry) == entries.end())
            entries.push_back(entry);
    }
    if (entries.empty())
        if (TAddressBookEntry* entry = CurrentEntry())
            entries.push_back(entry);
    return entries;
}

// Fills the chooser anew each time, so captions, order and check marks match the grid at that
// moment. Presence columns are left out and so cannot be hidden here.
void TQVDirectoryViewFrame::BuildColumnsPopup()
{
    FPopupColumns->clear();
    int visibleFields = 0;
    for (int i = 0; i < FView->Columns().GetCount(); ++i)
    {
        const TKovrinGridColumn* column = FView->Columns().GetItem(i);
        if (column->Tag() >= DirectoryFirstFieldColumn && column->Visible())
            ++visibleFields;
    }
    for (int i = 0; i < FView->Columns().GetCount(); ++i)
    {
        TKovrinGridColumn* column = FView->Columns().GetItem(i);
        if (column->Tag() < DirectoryFirstFieldColumn)
            continue;
        QAction* action = FPopupColumns->addAction(column->HeaderCaption());
        action->setObjectName(QStringLiteral("Column%1").arg(column->Tag()));
        action->setCheckable(true);
        action->setChecked(column->Visible());
        action->setData(column->Tag());
        // The last visible field column cannot be unchecked, while hidden ones can still be turned
        // on. With one of six visible, that one is disabled and the other five are enabled.
        action->setEnabled(!column->Visible() || visibleFields > 1);
        const int tag = column->Tag();
        // Captures the tag and not the column pointer; ToggleColumn looks the column up again and
        // copes if it is not found.
        connect(action, &QAction::triggered, this, [this, tag] { ToggleColumn(tag); });
    }
}

// Counts the visible field columns itself and does not rely on the disabled menu item, so at least
// one stays visible whoever calls it.
void TQVDirectoryViewFrame::ToggleColumn(int tag)
{
    TKovrinGridColumn* column = FView->Columns().FindByTag(tag);
    if (column == nullptr || tag < DirectoryFirstFieldColumn)
        return;
    if (column->Visible())
    {
        int visibleFields = 0;
        for (int i = 0; i < FView->Columns().GetCount(); ++i)
            if (FView->Columns().GetItem(i)->Tag() >= DirectoryFirstFieldColumn && FView->Columns().GetItem(i)->Visible())
                ++visibleFields;
        if (visibleFields <= 1)
            return;
        column->SetVisible(false);
    }
    else
        column->SetVisible(true);
    Refresh();
}

// Takes viewport coordinates and returns null over the header, or where MouseToCell leaves the row
// at -1, since both lie below HeaderRowCount.
TAddressBookEntry* TQVDirectoryViewFrame::EntryAt(const QPoint& viewportPoint) const
{
    int col = -1;
    int row = -1;
    FView->MouseToCell(viewportPoint.x(), viewportPoint.y(), col, row);
    if (row < FView->HeaderRowCount())
        return nullptr;
    return TQVDirectoryViewMediator::EntryOfRow(FView->GetRowObject(FView->GridRowToDataRow(row)));
}

// A point on the header opens the column chooser, a point on an entry the entry menu, and any
// other point nothing.
void TQVDirectoryViewFrame::ShowContextMenu(const QPoint& viewportPoint)
{
    int col = -1;
    int row = -1;
    FView->MouseToCell(viewportPoint.x(), viewportPoint.y(), col, row);
    if (row < 0 || col < 0)
        return;
    const QPoint screen = FView->viewport()->mapToGlobal(viewportPoint);
    if (row < FView->HeaderRowCount())
    {
        BuildColumnsPopup();
        FPopupColumns->popup(screen);
        return;
    }
    const int dataRow = FView->GridRowToDataRow(row);
    TAddressBookEntry* entry = TQVDirectoryViewMediator::EntryOfRow(FView->GetRowObject(dataRow));
    if (entry == nullptr)
        return;
    // The row must become current before the menu is updated, because both UpdateEntityMenu and
    // the commands work on the current entry and not on the clicked point.
    FView->SetCurrentDataRow(dataRow);
    CallsServices().FillEntryCallMenu(entry, FCallMenu);
    UpdateEntityMenu();
    FPopupEntities->popup(screen);
}

// Offers both copy and move, with move as the default. The call to exec returns only when the drag
// has ended, and events are processed meanwhile, so the caller must have its own state in order
// first.
void TQVDirectoryViewFrame::StartDrag()
{
    const std::vector<TAddressBookEntry*> entries = SelectedEntries();
    if (entries.empty())
        return;
    auto object = std::make_shared<TAddressBookEntriesDragObject>();
    object->Items.AddEntries(entries);
    auto* drag = new QDrag(FView);
    drag->setMimeData(new TDragObjectMimeData(object));
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

// Judges only the kind of data and the active group, not the position; the row is checked
// separately in TakesAt. Voice messages are taken only if the active group may send voice mail.
bool TQVDirectoryViewFrame::TakesDrop(const QMimeData* data) const
{
    bool session = false;
    AcceptSessionDrop(data, session);
    return session || (VoicemailServices().HasDroppedVoiceMessages(data) &&
                       VoicemailServices().CanSendVoiceMailTo(ActiveModeGroup()));
}

void TQVDirectoryViewFrame::DropAt(const QMimeData* data, const QPoint& screen, bool ctrl)
{
    // The drop arrives in screen coordinates, while EntryAt expects those of the viewport.
    const QPoint point = FView->viewport()->mapFromGlobal(screen);
    bool session = false;
    AcceptSessionDrop(data, session);
    if (session)
    {
        // The entry points into the book, so the lock is held until the transfer call has
        // returned. If the lock is not available, the drop has no effect.
        if (TryLockAddressBook())
        {
            if (TAddressBookEntry* entry = EntryAt(point))
            {
                if (FEnvironment.DropCall)
                    FEnvironment.DropCall(entry, data, ctrl, screen);
                else if (const TSessionDragObject* object = TDragObjectMimeData::SessionObjectOf(data))
                    CallsServices().TransferToEntry(entry, object->GetSession(), ctrl, screen);
            }
            UnlockAddressBook();
        }
    }
    else if (VoicemailServices().HasDroppedVoiceMessages(data) &&
             VoicemailServices().CanSendVoiceMailTo(ActiveModeGroup()))
    {
        TQVEntityDynArray entities;
        // Only a system entry supplies a recipient. Dropped elsewhere, the messages are still
        // forwarded, but with an empty list of entities.
        if (const TAddressBookEntry* entry = EntryAt(point); entry != nullptr && entry->IsSystemEntry())
            entities.append(entry->Entity());
        if (FEnvironment.ForwardVoiceMessages)
            FEnvironment.ForwardVoiceMessages(entities, data, ActiveModeGroup());
        else
            VoicemailServices().ForwardDroppedVoiceMessages(entities, data, ActiveModeGroup());
    }
}

// Connects the viewport to the drop rules. The lambdas use the grid, the mediator and the hover
// monitor, so those must exist before a drag can arrive.
void TQVDirectoryViewFrame::CreateDropTarget()
{
    TProgramDropTarget::TRules rules;
    rules.Takes = [this](const QMimeData* data) { return TakesDrop(data); };
    // The row under the drag is hot; a drag resting there scrolls the view.
    rules.TakesAt = [this](const QMimeData*, const QPoint& screen)
    {
        TAddressBookEntry* entry = EntryAt(FView->viewport()->mapFromGlobal(screen));
        // Over the header or empty space the entry is null, which clears the highlight and refuses
        // the drop at that point.
        FMediator->SetHotObject(FView, entry);
        FHoverMonitor->TrackPoint(screen);
        return entry != nullptr;
    };
    rules.Dropped = [this](const QMimeData* data, const QPoint& screen, std::uint32_t keyState)
    {
        // Stopped first, so that the rows do not scroll away while the drop position is turned
        // into an entry.
        FHoverMonitor->Stop();
        DropAt(data, screen, (keyState & MK_CONTROL) != 0);
    };
    rules.Ended = [this]
    {
        FMediator->SetHotObject(FView, nullptr);
        FHoverMonitor->Stop();
    };
    FDropTarget =
        std::make_unique<TProgramDropTarget>(std::initializer_list<QWidget*>{FView->viewport()}, std::move(rules));
}

// Sees the viewport's events before the grid does. Returning true keeps an event from the grid,
// returning false lets the grid handle it as usual, for example to select a row on a left press.
bool TQVDirectoryViewFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != FView->viewport())
        return QFrame::eventFilter(watched, event);
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    {
        // Any mouse press ends a search in progress, so the next typed character starts a new one.
        FQuickSearch->Reset();
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && EntryAt(mouse->position().toPoint()) != nullptr)
        {
            FPressPoint = mouse->position().toPoint();
            // Only a single press arms the drag. A double click opens the entry, and a movement
            // after it must not start a drag.
            FDragArmed = event->type() == QEvent::MouseButtonPress;
            if (event->type() == QEvent::MouseButtonDblClick)
            {
                FView->SetCurrentDataRow(FView->IndexOfRowObject(EntryAt(FPressPoint)));
                OpenCurrentEntry();
                return true;
            }
        }
        if (mouse->button() == Qt::RightButton)
        {
            ShowContextMenu(mouse->position().toPoint());
            return true;
        }
        return false;
    }
    case QEvent::MouseMove:
    {
        // A drag starts only after a minimum distance, so a slightly shaky click remains a click.
        // With a distance of 10, moving 6 across and 4 down is just enough, since the two are
        // added.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (FDragArmed && mouse->buttons().testFlag(Qt::LeftButton) &&
            (mouse->position().toPoint() - FPressPoint).manhattanLength() >= QApplication::startDragDistance())
        {
            // Disarmed before StartDrag, because the drag runs its own event processing and
            // further moves must not start a second one.
            FDragArmed = false;
            StartDrag();
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: FDragArmed = false; return false;
    case QEvent::ContextMenu:
    {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        // A request from the mouse is only swallowed, as the right press has already opened the
        // menu. From the keyboard the menu opens at the centre of the current cell.
        if (menu->reason() == QContextMenuEvent::Keyboard)
        {
            const int current = FView->GetCurrentDataRow();
            // Without a current row the rectangle is invalid and no menu opens.
            const QRect cell = current >= 0 ? FView->CellRect(FView->Col(), FView->DataRowToGridRow(current)) : QRect();
            if (cell.isValid())
                ShowContextMenu(cell.center());
        }
        return true;
    }
    default: return false;
    }
}
