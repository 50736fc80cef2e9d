/*
 * Shows the buddy book as a tree of groups and entries and lets the user call, message, rename,
 * delete and drag them. Each node carries its item's address as a number, and RebuildTree remakes
 * the tree from the book, carrying selection, expansion and scroll position over by address, path
 * or position. Notifications drive the rebuilds, repaints and font changes. FUpdating blocks
 * rebuilding while the book is reloaded, and FBuilding keeps the code's own node changes from
 * being taken for a user's edit. Menu, keys and drops act on the book or on the calls and
 * voicemail services, and changes to the book come back through a rebuild.
 */
#include "BuddyListFrame.h"

#include "AddressBook.h"
#include "AddressBookItemsList.h"
#include "AddressBookPreferences.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "Buddies.h"
#include "ClientConnect.h"
#include "ClientPresenceCommon.h"
#include "ClientState.h"
#include "DragHoverMonitor.h"
#include "DragObjectMimeData.h"
#include "DrawTools.h"
#include "FolderTrees.h"
#include "INeighbourCalls.h"
#include "INeighbourVoicemail.h"
#include "MessageDialogs.h"
#include "PresenceAlerts.h"
#include "QVEntityPresenceAlert.h"
#include "QVUserColorScheme.h"
#include "QVUserGraphicRes.h"
#include "NotificationCenter.h"
#include "SettingsContainer.h"
#include "Singleton.h"
#include "UserPreferences.h"
#include "PlainToolTip.h"

#include <QCollator>
#include <QCoreApplication>
#include <QCursor>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{
constexpr const char* BuddyListModule = "BuddyListFrame";
constexpr uint32_t BuddyListSettingChangeId = 26; // WM_SETTINGCHANGE
// The section and value name under which SaveSettings writes the expanded paths and RebuildTree
// reads them back; changing either orphans what users have stored.
const QString SettingsSection = QStringLiteral("Buddies");
const QString ExpandedValue = QStringLiteral("ExpandedBooks");

// The context string has to match the one the translations are filed under, or the text comes back
// untranslated.
QString BuddyListText(const char* text)
{
    return QCoreApplication::translate("TBuddyListFrame", text);
}

// A scheme colour is an invalid QColor until it is set, and then the palette's colour stands in
// for it, so the list can be drawn without a scheme.
QColor BuddySchemeColor(const QColor& scheme, const QColor& fallback)
{
    return scheme.isValid() ? scheme : fallback;
}

// Rows in the scheme's colours: the selection's with and without the
// focus, the drop target's row darkened by 20, an unfocused selection
// lightened by 20. Entries get an empty picture of the row's height: the
// style leaves its place free left of the text, and the presence square
// is drawn there.
class TBuddyListDelegate final : public QStyledItemDelegate
{
public:
    // The drop target and the row height come as functions, so painting and measuring read the
    // frame's current values and the delegate needs no update when they change.
    TBuddyListDelegate(QTreeWidget* tree, std::function<const TAddressBookItem*()> dropTarget,
                       std::function<int()> rowHeight)
        : QStyledItemDelegate(tree), FTree(tree), FDropTarget(std::move(dropTarget)), FRowHeight(std::move(rowHeight))
    {
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        // A height of zero or less leaves the style's own row height in place.
        if (const int height = FRowHeight(); height > 0)
            size.setHeight(height);
        return size;
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The address may be zero for a row without data, which gives a null item; the later cast
        // to an entry then fails and no presence square is drawn.
        const auto* item = reinterpret_cast<const TAddressBookItem*>(index.data(Qt::UserRole).value<quintptr>());
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        const bool focused = FTree->hasFocus();
        const QPalette& palette = option.palette;
        QColor back = selected ? (focused ? BuddySchemeColor(BuddySelectedColor, palette.color(QPalette::Active, QPalette::Highlight))
                                          : BuddySchemeColor(BuddySelectedUnfocusedColor,
                                                             palette.color(QPalette::Inactive, QPalette::Highlight)))
                               : palette.color(QPalette::Base);
        const QColor text = selected ? BuddySchemeColor(BuddySelectedTextColors[0], palette.color(QPalette::HighlightedText))
                                     : BuddySchemeColor(BuddyTextColors[0], palette.color(QPalette::Text));
        if (item != nullptr && item == FDropTarget())
            back = DarkenColor(back, 20);
        if (selected && !focused)
            back = DarkenColor(back, -20);
        // The background is filled here and the selected state is then taken off the copy given to
        // the base class. With the state left on, the style would paint its own highlight over
        // this colour and pick its own selected text colour.
        painter->fillRect(option.rect, back);
        QStyleOptionViewItem row(option);
        row.state &= ~QStyle::State_Selected;
        row.palette.setColor(QPalette::Text, text);
        row.palette.setColor(QPalette::Base, back);
        QStyledItemDelegate::paint(painter, row, index);
        if (dynamic_cast<const TAddressBookEntry*>(item) == nullptr)
            return;
        // A second option is filled by initStyleOption so that it knows the row's blank icon. Only
        // with that can the style tell where the icon's place is, and the presence square is drawn
        // exactly there.
        QStyleOptionViewItem decorated(option);
        initStyleOption(&decorated, index);
        const QWidget* widget = decorated.widget;
        QStyle* style = widget != nullptr ? widget->style() : nullptr;
        if (style == nullptr)
            return;
        const QRect square = style->subElementRect(QStyle::SE_ItemViewItemDecoration, &decorated, widget);
        DrawEntryPresence(painter, square, item);
    }

private:
    QTreeWidget* FTree;
    // Gives the item under a drag or null. The result is compared with the row's item by address
    // and not dereferenced.
    std::function<const TAddressBookItem*()> FDropTarget;
    std::function<int()> FRowHeight;
};

// The tree hands the start of a drag to the frame.
class TBuddyTreeWidget final : public QTreeWidget
{
public:
    using QTreeWidget::QTreeWidget;
    // Replaces Qt's own drag of the model's data; while it is empty, dragging a row starts
    // nothing.
    std::function<void()> OnStartDrag;

protected:
    void startDrag(Qt::DropActions) override
    {
        if (OnStartDrag)
            OnStartDrag();
    }
};

// A drag this program started: entries, books or a call.
bool IsOwnBuddyDrag(const QMimeData* data)
{
    return TDragObjectMimeData::EntriesObjectOf(data) != nullptr || TDragObjectMimeData::SessionObjectOf(data) != nullptr;
}

// Tells whether a path must be quoted in the stored list. SplitExpandedPaths ends an unquoted path
// at a comma or at a character of code 32 or lower, and takes a leading quote as the start of a
// quoted path. So "Old friends" needs quotes and "Friends" does not. The empty path is dealt with
// in JoinExpandedPaths.
bool NeedsDoubleQuotes(const QString& path)
{
    if (path.isEmpty())
        return false;
    for (const QChar c : path)
        if (c.unicode() <= 32 || c == QLatin1Char(',') || c == QLatin1Char('"'))
            return true;
    return false;
}

// Marks names that would be ambiguous inside a path. NodePath joins with backslashes, so a group
// named A\B becomes %A\B% and cannot be confused with B inside A. Percent signs are doubled: 50%
// becomes %50%%%. Names with blanks at either end are wrapped as well. The paths are compared as
// whole strings and not taken apart again.
QString PercentQuoted(const QString& name)
{
    if (!name.contains(QLatin1Char('\\')) && !name.contains(QLatin1Char('%')) && name.trimmed() == name)
        return name;
    QString quoted = name;
    quoted.replace(QLatin1String("%"), QLatin1String("%%"));
    return QLatin1Char('%') + quoted + QLatin1Char('%');
}

// Entries before books; entries in the view's order, books by name in the
// user's locale, without regard to case.
class TBuddyNodeOrder
{
public:
    TBuddyNodeOrder() { FCollator.setCaseSensitivity(Qt::CaseInsensitive); }
    bool Less(const QTreeWidgetItem* a, const QTreeWidgetItem* b) const
    {
        // Usable as a strict "comes before" test for the sort; items that compare equal are left
        // to the stable sort, which keeps them in the book's order.
        return Compare(TBuddyListFrame::ItemOfNode(a), TBuddyListFrame::ItemOfNode(b)) < 0;
    }

private:
    int Compare(const TAddressBookItem* a, const TAddressBookItem* b) const
    {
        const TBuddyBook* buddies = BuddyBook();
        const auto inBuddies = [buddies](const TAddressBookItem* item) {
            return item != nullptr && buddies != nullptr && (item == buddies || item->IsInside(buddies));
        };
        // Nodes without an item, or with one outside the buddy book, count as equal to everything.
        // This also keeps null items away from the name comparison below.
        if (!inBuddies(a) || !inBuddies(b))
            return 0;
        const auto* entryA = dynamic_cast<const TAddressBookEntry*>(a);
        const auto* entryB = dynamic_cast<const TAddressBookEntry*>(b);
        // Two entries follow the order chosen in the preferences, read anew at each comparison, so
        // a rebuild after a settings change sorts by the new choice.
        if (entryA != nullptr && entryB != nullptr)
            return CompareItemsForView(*entryA, *entryB,
                                       TClientState::Instance().UserPreferences().AddressBook().OrderBy());
        if (entryA != nullptr)
            return -1;
        if (entryB != nullptr)
            return 1;
        return FCollator.compare(a->GetDisplayName(), b->GetDisplayName());
    }

    QCollator FCollator;
};

// Sorts the children of one node, then goes down into each of them. The children are taken out and
// put back in the new order, and nodes taken out of a tree lose their expanded state, so
// RebuildTree expands paths after this and not before.
void SortLevel(QTreeWidgetItem* parent, const TBuddyNodeOrder& order)
{
    QList<QTreeWidgetItem*> children = parent->takeChildren();
    std::stable_sort(children.begin(), children.end(),
                     [&order](const QTreeWidgetItem* a, const QTreeWidgetItem* b) { return order.Less(a, b); });
    parent->addChildren(children);
    for (QTreeWidgetItem* child : std::as_const(children))
        SortLevel(child, order);
}

// Visits a node before its children, depth first, which is the order of the rows from top to
// bottom when all is expanded. Callers start at the invisible root and have to skip it or start
// counting at -1. The visitor must not add or remove nodes, since the children are fetched by
// index during the walk.
void WalkNodes(QTreeWidgetItem* node, const std::function<void(QTreeWidgetItem*)>& visit)
{
    visit(node);
    for (int i = 0; i < node->childCount(); ++i)
        WalkNodes(node->child(i), visit);
}
} // namespace

// The storage and the buddies are passed as functions and asked for at each use, because either
// may be absent; a missing function or a null result is handled where they are called.
TBuddyListFrame::TBuddyListFrame(QWidget* owner, std::function<TAbstractStorage*()> userStorage,
                                 std::function<TBuddies*()> buddies)
    : QFrame(owner), FUserStorage(std::move(userStorage)), FBuddies(std::move(buddies))
{
    setObjectName(QStringLiteral("BuddyList"));
    resize(167, 240);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FHeaderPanel = new QFrame(this);
    FHeaderPanel->setObjectName(QStringLiteral("HeaderPanel"));
    FHeaderPanel->setFixedHeight(17);
    auto* headerLayout = new QVBoxLayout(FHeaderPanel);
    headerLayout->setContentsMargins(4, 0, 0, 0);
    headerLayout->setSpacing(0);
    FHeaderLabel = new QLabel(BuddyListText(" Buddies"), FHeaderPanel);
    FHeaderLabel->setObjectName(QStringLiteral("HeaderLabel"));
    FHeaderLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    headerLayout->addWidget(FHeaderLabel, 1);
    auto* bevel = new QFrame(FHeaderPanel);
    bevel->setObjectName(QStringLiteral("HeaderBevel"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFixedHeight(2);
    headerLayout->addWidget(bevel);
    layout->addWidget(FHeaderPanel);

    auto* tree = new TBuddyTreeWidget(this);
    tree->OnStartDrag = [this] { ExecuteTreeDrag(); };
    FTree = tree;
    FTree->setObjectName(QStringLiteral("Tree"));
    FTree->setHeaderHidden(true);
    FTree->setFrameShape(QFrame::NoFrame);
    FTree->setIndentation(15);
    FTree->setSelectionMode(QAbstractItemView::SingleSelection);
    FTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTree->setRootIsDecorated(true);
    // Both functions read fields of the frame, so a new drop target needs just a repaint and a new
    // font just a new layout.
    FTree->setItemDelegate(new TBuddyListDelegate(
        FTree, [this] { return FDropTarget; }, [this] { return FRowHeight; }));
    FTree->setDragEnabled(true);
    FTree->setDragDropMode(QAbstractItemView::DragDrop);
    // Qt's insertion line is off; the delegate darkens the row of the drop target instead.
    FTree->setDropIndicatorShown(false);
    FHover = std::make_unique<TDragHoverMonitor>([this](TDragHoverMonitor*) { TreeHovered(); });
    connect(FTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* node, int) { TreeDoubleClicked(node); });
    // No click or key starts an edit by itself. Editing begins with editItem in CreateGroup and
    // RenameGroup, which works without triggers but still needs the node's editable flag.
    FTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FTree->setContextMenuPolicy(Qt::CustomContextMenu);
    // Two filters are needed: key presses arrive at the tree, tool tip requests at its viewport.
    FTree->installEventFilter(this);
    FTree->viewport()->installEventFilter(this);
    CreateDropTarget();
    connect(FTree, &QTreeWidget::customContextMenuRequested, this, &TBuddyListFrame::TreeContextPopup);
    // Qt sends itemChanged for changes made by code too, such as setData in AddBookNodes. Without
    // the FBuilding test, filling the tree would run the rename code for its nodes.
    connect(FTree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* node, int) {
        if (!FBuilding)
            TreeEdited(node);
    });
    layout->addWidget(FTree, 1);
    CreateMenu();

    // Shares the tree's place in the layout; SetUpdating shows one of the two and hides the other.
    FUpdatingLabel = new QLabel(BuddyListText("Updating..."), this);
    FUpdatingLabel->setObjectName(QStringLiteral("UpdatingLabel"));
    FUpdatingLabel->setAlignment(Qt::AlignCenter);
    FUpdatingLabel->setWordWrap(true);
    FUpdatingLabel->hide();
    layout->addWidget(FUpdatingLabel, 1);

    // A main window built without the program's start-up (its tests) has no
    // notification centre: the frame then only shows what it is given.
    FObserving = SingletonRegistryIsOpen();
    if (!FObserving)
    {
        ApplyAppearance();
        return;
    }
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    centre.AddObserver(KM_ADDRESS_BOOK_CLOSING, NotificationHandler<&TBuddyListFrame::OnAddressBookClosing>(this));
    centre.AddObserver(KM_ADDRESS_BOOK_OPENED, NotificationHandler<&TBuddyListFrame::OnAddressBookOpened>(this));
    for (uint32_t id : {KM_ADDRESS_BOOK_CHANGED, KM_AB_SETTINGS_CHANGED, KM_QVDIRECTORY_INFO_CHANGED, KM_BUDDY_STATE_CHANGED})
        centre.AddObserver(id, NotificationHandler<&TBuddyListFrame::OnRebuild>(this));
    for (uint32_t id : {KM_CLIENT_PRESENCE_ARRIVED, KM_PRESENCE_ALERTS_CHANGED})
        centre.AddObserver(id, NotificationHandler<&TBuddyListFrame::OnRepaint>(this));
    for (uint32_t id : {KM_USER_PREFERENCES_CHANGED, BuddyListSettingChangeId})
        centre.AddObserver(id, NotificationHandler<&TBuddyListFrame::OnAppearance>(this));
    // The appearance comes first because it sets the icon size, from which AddBookNodes makes the
    // blank pictures of the entries.
    ApplyAppearance();
    RebuildTree();
}

TBuddyListFrame::~TBuddyListFrame()
{
    // Handlers are removed only if the constructor added them, and the centre is asked for only
    // while the registry is still open, as the frame may outlive it at shutdown.
    if (!FObserving || !SingletonRegistryIsOpen())
        return;
    TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
    // A handler is removed by building it again from the same method and object, so every
    // AddObserver in the constructor needs its counterpart here. Otherwise the centre would keep a
    // handler to a destroyed frame.
    for (uint32_t id : {BuddyListSettingChangeId, KM_USER_PREFERENCES_CHANGED})
        centre.RemoveObserver(id, NotificationHandler<&TBuddyListFrame::OnAppearance>(this));
    for (uint32_t id : {KM_PRESENCE_ALERTS_CHANGED, KM_CLIENT_PRESENCE_ARRIVED})
        centre.RemoveObserver(id, NotificationHandler<&TBuddyListFrame::OnRepaint>(this));
    for (uint32_t id : {KM_BUDDY_STATE_CHANGED, KM_QVDIRECTORY_INFO_CHANGED, KM_AB_SETTINGS_CHANGED, KM_ADDRESS_BOOK_CHANGED})
        centre.RemoveObserver(id, NotificationHandler<&TBuddyListFrame::OnRebuild>(this));
    centre.RemoveObserver(KM_ADDRESS_BOOK_OPENED, NotificationHandler<&TBuddyListFrame::OnAddressBookOpened>(this));
    centre.RemoveObserver(KM_ADDRESS_BOOK_CLOSING, NotificationHandler<&TBuddyListFrame::OnAddressBookClosing>(this));
}

void TBuddyListFrame::OnAddressBookClosing(uint32_t, intptr_t, void*)
{
    SetUpdating(true);
}

void TBuddyListFrame::OnAddressBookOpened(uint32_t, intptr_t, void*)
{
    // The flag must be cleared first, as RebuildTree returns at once while it is set.
    SetUpdating(false);
    RebuildTree();
}

void TBuddyListFrame::OnRebuild(uint32_t, intptr_t, void*)
{
    RebuildTree();
}

void TBuddyListFrame::OnRepaint(uint32_t, intptr_t, void*)
{
    // Presence is read at paint time and is not kept in the nodes, so a repaint is enough and
    // selection and scroll position stay untouched.
    FTree->viewport()->update();
}

void TBuddyListFrame::OnAppearance(uint32_t, intptr_t, void*)
{
    ApplyAppearance();
}

// Switches between the tree and the "Updating..." label. While the flag is set, RebuildTree does
// nothing and the group and alert commands are refused, so nothing fills the tree again with items
// that are about to go.
void TBuddyListFrame::SetUpdating(bool updating)
{
    FUpdating = updating;
    if (updating)
    {
        // The nodes point into the tree that is being reloaded.
        FTree->clear();
        FTree->hide();
        FUpdatingLabel->show();
    }
    else
    {
        FUpdatingLabel->hide();
        FTree->show();
    }
}

// Sets fonts, sizes and colours together, since the row height, indentation, header and icon size
// are all derived from the font. It runs once from the constructor and again on each settings or
// preferences notification.
void TBuddyListFrame::ApplyAppearance()
{
    // The appearance font of the user's preferences, once a user is loaded;
    // the tree and the labels take the frame's.
    QFont font = parentWidget() != nullptr ? parentWidget()->font() : QFont();
    if (FObserving && SingletonRegistryIsOpen() && TClientState::Instance().Loaded())
    {
        const TGeneralAppearancePreferences& appearance =
            TClientState::Instance().UserPreferences().GeneralAppearance();
        ::ApplyAppearanceFont(font, appearance.UseWindowsFont, appearance.FontName, appearance.FontSize);
    }
    setFont(font);
    FTree->setFont(font);
    FHeaderLabel->setFont(font);
    if (FUpdatingLabel != nullptr)
        FUpdatingLabel->setFont(font);
    const QFontMetrics metrics(font);
    const int row = metrics.height();
    // With a font height of 16 and no leading, a row is 24 high, the indentation 24, the header 21
    // and the icon 17 by 17. The lower limits of 15 and 1 keep the indentation and the header
    // usable with a very small font.
    FRowHeight = row + metrics.leading() + 8;
    FTree->setIndentation(std::max(FRowHeight, 15));
    FHeaderPanel->setFixedHeight(std::max(FRowHeight - 3, 1));
    FTree->setIconSize(QSize(row + 1, row + 1));
    // Makes the view ask the delegate for its sizes again; without it the rows would keep the
    // heights measured with the old font.
    FTree->doItemsLayout();
    // The scheme's window and text colours, once a scheme was applied.
    if (WindowColor.isValid() && WindowTextColor.isValid())
    {
        QPalette palette = FTree->palette();
        palette.setColor(QPalette::Base, WindowColor);
        palette.setColor(QPalette::Text, WindowTextColor);
        FTree->setPalette(palette);
        QPalette label = FUpdatingLabel != nullptr ? FUpdatingLabel->palette() : QPalette();
        label.setColor(QPalette::WindowText, WindowTextColor);
        if (FUpdatingLabel != nullptr)
            FUpdatingLabel->setPalette(label);
    }
}

// Turns the number stored under UserRole back into a pointer. A null node gives null, and so does
// one without data, such as the invisible root. The node does not own the item or notice its
// deletion, so the result may be used only as long as the tree matches the book.
TAddressBookItem* TBuddyListFrame::ItemOfNode(const QTreeWidgetItem* node)
{
    return node == nullptr ? nullptr : reinterpret_cast<TAddressBookItem*>(node->data(0, Qt::UserRole).value<quintptr>());
}

// The tree is in single selection mode, so the first selected node is the whole selection.
TAddressBookItem* TBuddyListFrame::SelectedItem() const
{
    const QList<QTreeWidgetItem*> selected = FTree->selectedItems();
    return selected.isEmpty() ? nullptr : ItemOfNode(selected.first());
}

// Finds a node by comparing addresses alone, so it may be asked about an item that has since been
// deleted. A null item is turned away first, as a node without data would match it.
QTreeWidgetItem* TBuddyListFrame::NodeOfItem(const TAddressBookItem* item) const
{
    if (item == nullptr)
        return nullptr;
    QTreeWidgetItem* found = nullptr;
    WalkNodes(FTree->invisibleRootItem(), [&](QTreeWidgetItem* node) {
        if (found == nullptr && node != FTree->invisibleRootItem() && ItemOfNode(node) == item)
            found = node;
    });
    return found;
}

int TBuddyListFrame::NodeCount() const
{
    int count = -1; // the invisible root
    WalkNodes(FTree->invisibleRootItem(), [&](QTreeWidgetItem*) { ++count; });
    return count;
}

// Positions count all nodes from top to bottom, those in collapsed groups included, with 0 for the
// first. Past the last node the result is null. PositionOf is the reverse and counts the same way.
QTreeWidgetItem* TBuddyListFrame::NodeAt(int position) const
{
    int at = -1;
    QTreeWidgetItem* found = nullptr;
    WalkNodes(FTree->invisibleRootItem(), [&](QTreeWidgetItem* node) {
        // The counter is compared before it is raised: it is -1 at the invisible root and 0 at the
        // first real node.
        if (at++ == position && found == nullptr)
            found = node;
    });
    return found;
}

int TBuddyListFrame::PositionOf(const QTreeWidgetItem* node) const
{
    int at = -1;
    // Stays -1 when the node is not in the tree.
    int position = -1;
    WalkNodes(FTree->invisibleRootItem(), [&](QTreeWidgetItem* each) {
        if (each == node)
            position = at;
        ++at;
    });
    return position;
}

// Builds the path from the node upwards, putting each name in front. The parent of a top-level
// node is null, so the invisible root adds nothing: group Close inside Friends gives
// Friends\Close. The path is made of displayed names, so a renamed group has a new path.
QString TBuddyListFrame::NodePath(const QTreeWidgetItem* node)
{
    QStringList names;
    for (const QTreeWidgetItem* each = node; each != nullptr; each = each->parent())
        names.prepend(PercentQuoted(each->text(0)));
    return names.join(QLatin1Char('\\'));
}

QStringList TBuddyListFrame::ExpandedPaths() const
{
    QStringList paths;
    WalkNodes(FTree->invisibleRootItem(), [&](QTreeWidgetItem* node) {
        if (node != FTree->invisibleRootItem() && node->isExpanded())
            paths << NodePath(node);
    });
    return paths;
}

// Opens what is listed and closes nothing. Paths that no longer exist are passed over, and two
// nodes with the same path are both opened.
void TBuddyListFrame::ExpandPaths(const QStringList& paths)
{
    WalkNodes(FTree->invisibleRootItem(), [&](QTreeWidgetItem* node) {
        if (node != FTree->invisibleRootItem() && paths.contains(NodePath(node)))
            node->setExpanded(true);
    });
}

QString TBuddyListFrame::JoinExpandedPaths(const QStringList& paths)
{
    // A list holding one empty path would otherwise be written as empty text, which reads back as
    // no paths at all.
    if (paths.size() == 1 && paths.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    for (const QString& path : paths)
    {
        if (!NeedsDoubleQuotes(path))
        {
            parts << path;
            continue;
        }
        QString quoted = path;
        // Quotes inside a quoted path are doubled, so a group shown as Bob "B" is stored as "Bob
        // ""B""".
        quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
        parts << QLatin1Char('"') + quoted + QLatin1Char('"');
    }
    return parts.join(QLatin1Char(','));
}

// Reads what JoinExpandedPaths wrote. The text "a""b", c gives two paths, a"b and c: the doubled
// quote stands for one, and the blank before c is skipped. Empty text gives an empty list, and a
// quoted path without its closing quote runs to the end of the text.
QStringList TBuddyListFrame::SplitExpandedPaths(const QString& text)
{
    QStringList paths;
    qsizetype at = 0;
    const qsizetype size = text.size();
    while (at < size)
    {
        while (at < size && text[at].unicode() <= 32)
            ++at;
        if (at >= size)
            break;
        QString path;
        if (text[at] == QLatin1Char('"'))
        {
            ++at;
            while (at < size)
            {
                if (text[at] == QLatin1Char('"'))
                {
                    // Tests for the doubled quote before treating a quote as the end of the path;
                    // the bounds check comes first because the quote may be the last character.
                    if (at + 1 < size && text[at + 1] == QLatin1Char('"'))
                    {
                        path += QLatin1Char('"');
                        at += 2;
                        continue;
                    }
                    ++at;
                    break;
                }
                path += text[at++];
            }
        }
        else
            while (at < size && text[at] != QLatin1Char(',') && text[at].unicode() > 32)
                path += text[at++];
        paths << path;
        // Whatever stands between the end of a path and the next comma is dropped, so odd text
        // costs one path at most and the loop still moves on.
        while (at < size && text[at] != QLatin1Char(','))
            ++at;
        ++at; // the comma
    }
    return paths;
}

// Adds a book, its entries and then its sub-books, calling itself for the latter. The item has to
// be a book, and the caller holds the address book lock, because the book is read throughout.
void TBuddyListFrame::AddBookNodes(QTreeWidgetItem* parent, TAddressBookItem* item)
{
    auto* book = dynamic_cast<TGenericAddressBook*>(item);
    QV_ASSERT(book != nullptr, BuddyListModule);
    QTreeWidgetItem* below = parent;
    // The buddy book itself gets no node: its entries and groups hang directly under the given
    // parent, which is why they appear at the top level.
    if (book != BuddyBook())
    {
        below = new QTreeWidgetItem(parent, QStringList{book->GetDisplayName()});
        below->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(book)));
        // Tree items are not editable by default, so entries and books that may not be renamed are
        // refused by the editor without further checks.
        if (IsEditableBook(book))
            below->setFlags(below->flags() | Qt::ItemIsEditable);
    }
    const int row = FTree->iconSize().height();
    QPixmap blank(row, row);
    // The transparent picture makes the style keep a place free left of the text, where the
    // delegate then draws the presence square.
    blank.fill(Qt::transparent);
    for (int i = 0; i < book->GetEntryCount(); ++i)
    {
        TAddressBookEntry* entry = book->GetEntry(i);
        auto* node = new QTreeWidgetItem(below, QStringList{entry->GetDisplayName()});
        node->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(entry)));
        node->setIcon(0, QIcon(blank));
    }
    for (int i = 0; i < book->GetBookCount(); ++i)
        AddBookNodes(below, book->GetBook(i));
}

// Remakes the whole tree from the book. All node pointers die on the way, so what is to be kept is
// first noted as item addresses, positions and paths, then looked up again in the new tree. The
// old item addresses may be stale by then and are just compared.
void TBuddyListFrame::RebuildTree()
{
    // Nothing is lost by returning here, since OnAddressBookOpened rebuilds once the reload is
    // over.
    if (FUpdating)
        return;
    // The first visible row is noted by item and by position, so the view can stay near it even if
    // that item is gone afterwards.
    QTreeWidgetItem* topNode = FTree->itemAt(0, 0);
    const TAddressBookItem* topItem = ItemOfNode(topNode);
    const int topPosition = topNode != nullptr ? PositionOf(topNode) : 0;

    FTree->setUpdatesEnabled(false);
    QList<QTreeWidgetItem*> selected = FTree->selectedItems();
    QTreeWidgetItem* selectedNode = selected.isEmpty() ? nullptr : selected.first();
    const TAddressBookItem* selectedItem = ItemOfNode(selectedNode);
    const int selectedPosition = selectedNode != nullptr ? PositionOf(selectedNode) : -1;
    // If the selected item disappears, the selection moves to a neighbour: the next sibling, else
    // the previous one, else the parent. After deleting B from A, B, C it lands on C; after
    // deleting C it lands on B.
    const TAddressBookItem* neighbour = nullptr;
    if (selectedNode != nullptr)
    {
        QTreeWidgetItem* parent =
            selectedNode->parent() != nullptr ? selectedNode->parent() : FTree->invisibleRootItem();
        const int index = parent->indexOfChild(selectedNode);
        if (index + 1 < parent->childCount())
            neighbour = ItemOfNode(parent->child(index + 1));
        else if (index > 0)
            neighbour = ItemOfNode(parent->child(index - 1));
        else
            neighbour = ItemOfNode(selectedNode->parent());
    }
    const QStringList expanded = ExpandedPaths();

    FBuilding = true;
    {
        // Held over both filling and sorting, because the sort reads names and entries from the
        // items too.
        const TAddressBookLockGuard lock;
        FTree->clear();
        if (TBuddyBook* buddies = BuddyBook())
            AddBookNodes(FTree->invisibleRootItem(), buddies);
        SortLevel(FTree->invisibleRootItem(), TBuddyNodeOrder());
    }
    FBuilding = false;
    // Has to follow the sort, which takes nodes out and thereby closes them.
    ExpandPaths(expanded);

    QTreeWidgetItem* select = NodeOfItem(selectedItem);
    if (select == nullptr)
        select = NodeOfItem(neighbour);
    const int count = NodeCount();
    // Last resort when neither the item nor its neighbour was found: the same position, capped at
    // the last node. Position 7 in a tree that now has 5 nodes becomes 4.
    if (select == nullptr && count > 0 && selectedPosition >= 0)
        select = NodeAt(std::min(selectedPosition, count - 1));
    if (select != nullptr)
        FTree->setCurrentItem(select);

    // The stored expansion is applied once, on the first build with more than one node. An early
    // build with an empty book therefore does not use up the restore.
    if (!FExpandedRestored && count > 1)
    {
        QStringList stored = expanded;
        if (TAbstractStorage* storage = FUserStorage ? FUserStorage() : nullptr)
        {
            storage->SetSection(SettingsSection);
            // The present expansion is passed as the default, so a user with nothing stored keeps
            // the tree as it is.
            stored = SplitExpandedPaths(storage->ReadString(ExpandedValue, JoinExpandedPaths(expanded)));
        }
        ExpandPaths(stored);
        FTree->scrollToItem(NodeAt(0), QAbstractItemView::PositionAtTop);
        FExpandedRestored = true;
    }
    else if (QTreeWidgetItem* top = NodeOfItem(topItem))
        FTree->scrollToItem(top, QAbstractItemView::PositionAtTop);
    else if (topPosition < count)
        FTree->scrollToItem(NodeAt(topPosition), QAbstractItemView::PositionAtTop);
    // Drawing was off from before the tree was cleared, so the user does not see the empty tree or
    // the scrolling in between.
    FTree->setUpdatesEnabled(true);
    FTree->viewport()->update();
}

// Writes the paths that are open at this moment, in the form the first RebuildTree of a later
// session reads. Without a storage nothing is written.
void TBuddyListFrame::SaveSettings()
{
    TAbstractStorage* storage = FUserStorage ? FUserStorage() : nullptr;
    if (storage == nullptr)
        return;
    storage->SetSection(SettingsSection);
    storage->WriteString(ExpandedValue, JoinExpandedPaths(ExpandedPaths()));
}

bool TBuddyListFrame::CanDeleteSelected() const
{
    TAddressBookItem* item = SelectedItem();
    if (item == nullptr)
        return false;
    // A system entry directly in the buddy book can be deleted only while connected. Other entries
    // can be deleted at any time, and a group unless it is read-only.
    if (auto* entry = dynamic_cast<TAddressBookEntry*>(item))
    {
        if (entry->Book() == BuddyBook())
            return !entry->IsSystemEntry() || TClientConnection::Instance().IsConnected();
        return true;
    }
    return !item->IsReadOnly();
}

// Creates the actions once and keeps them; which of them are seen and enabled is decided by
// UpdateMenu whenever the menu opens.
void TBuddyListFrame::CreateMenu()
{
    FBuddyPopup = new QMenu(this);
    FBuddyPopup->setObjectName(QStringLiteral("BuddyPopup"));
    const auto item = [this](const char* name, const QString& caption) {
        QAction* action = FBuddyPopup->addAction(caption);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    FCall = FBuddyPopup->addMenu(BuddyListText("Make a &Call"));
    FCall->menuAction()->setObjectName(QStringLiteral("miCall"));
    FChat = item("miChat", BuddyListText("Initiate a C&hat"));
    FInstantMessage = item("miInstantMessage", BuddyListText("Send an &Instant Message"));
    FBuddyPopup->addSeparator();
    FConference = item("miConference", BuddyListText("Con&ference"));
    FBuddyPopup->addSeparator();
    FEmail = item("miEmail", BuddyListText("Send an E-&mail"));
    FVoicemail = item("miVoicemail", BuddyListText("Send a &Voice mail"));
    FBuddyPopup->addSeparator();
    FChangeAlert = item("miChangeAlert", BuddyListText("Change A&lert"));
    FCancelAlert = item("miCancelAlert", BuddyListText("Cancel Al&ert"));
    FBuddyPopup->addSeparator();
    FNewGroup = item("miNewGroup", BuddyListText("Create a &Group"));
    FRenameGroup = item("miRenameGroup", BuddyListText("&Rename Group"));
    FRenameGroup->setShortcut(QKeySequence(Qt::Key_F2));
    // The shortcut is limited to the menu so that it does not take F2 from the rest of the window.
    // With the focus in the tree, the key reaches RenameGroup through eventFilter.
    FRenameGroup->setShortcutContext(Qt::WidgetShortcut);
    FBuddyPopup->addSeparator();
    FDelete = item("miDelete", BuddyListText("&Delete"));
    connect(FBuddyPopup, &QMenu::aboutToShow, this, [this] { BuddyPopupPopup(); });
    connect(FChat, &QAction::triggered, this, [this] { Chat(); });
    connect(FInstantMessage, &QAction::triggered, this, [this] { InstantMessage(); });
    connect(FConference, &QAction::triggered, this, [this] { Conference(); });
    connect(FEmail, &QAction::triggered, this, [this] { EMail(); });
    connect(FVoicemail, &QAction::triggered, this, [this] { VoiceMail(); });
    connect(FChangeAlert, &QAction::triggered, this, [this] { ChangeAlert(); });
    connect(FCancelAlert, &QAction::triggered, this, [this] { CancelAlert(); });
    connect(FNewGroup, &QAction::triggered, this, [this] { CreateGroup(); });
    connect(FRenameGroup, &QAction::triggered, this, [this] { RenameGroup(); });
    connect(FDelete, &QAction::triggered, this, [this] { DeleteSelected(); });
}

// Hands the selection over as the list the calls services take; nodes without an item are left
// out.
void TBuddyListFrame::SelectedItems(TAddressBookItemsList& items) const
{
    std::vector<TAddressBookItem*> selected;
    for (const QTreeWidgetItem* node : FTree->selectedItems())
        if (TAddressBookItem* item = ItemOfNode(node))
            selected.push_back(item);
    items.AddList(selected);
}

// Runs just before the menu shows. The call submenu depends on the selected entry, so it is filled
// anew each time and emptied for a group or no selection, which keeps the numbers of an earlier
// entry from staying in it.
void TBuddyListFrame::BuddyPopupPopup()
{
    const auto* entry = dynamic_cast<const TAddressBookEntry*>(SelectedItem());
    if (entry != nullptr)
        CallsServices().FillEntryCallMenu(entry, FCall);
    else
        FCall->clear();
    UpdateMenu();
}

void TBuddyListFrame::UpdateMenu()
{
    const TAddressBookItem* item = SelectedItem();
    TAddressBookItemsList items;
    SelectedItems(items);
    const ICallsServices& calls = CallsServices();
    const bool voice = calls.IsVoiceCallAllowed();
    const bool chat = calls.IsChatAllowed();
    const bool message = calls.IsIMAllowed();
    // Qt keeps no enabling for a hidden action: visibility goes first.
    const bool canCall = voice && calls.CanCallItem(item);
    const bool canChat = chat && calls.CanChatWithItem(item);
    const bool canMessage = message && calls.CanSendIMToItems(&items);
    // Call, chat and message appear together if at least one of them works for the selection, and
    // those that do not work are greyed. If an entry can only be chatted with, all three permitted
    // kinds show and just the chat is enabled; if none works, all are hidden.
    const bool any = canCall || canChat || canMessage;
    FCall->menuAction()->setVisible(voice && any);
    FCall->menuAction()->setEnabled(canCall);
    FChat->setVisible(chat && any);
    FChat->setEnabled(canChat);
    FInstantMessage->setVisible(message && any);
    FInstantMessage->setEnabled(canMessage);
    const bool conference = voice && calls.CanConferenceItems(&items);
    FConference->setVisible(conference);
    FConference->setEnabled(conference);
    const bool email = calls.CanSendEMailToItem(item);
    const bool voiceMail = calls.CanSendVoiceMailToItem(GetNullGroupId(), item);
    // E-mail and voice mail are paired in the same way: one usable command shows both, and the
    // other stays grey.
    FEmail->setVisible(email || voiceMail);
    FVoicemail->setVisible(email || voiceMail);
    FEmail->setEnabled(email);
    FVoicemail->setEnabled(voiceMail);
    // Also guards the item: the lines below reach it only after this is true, so no selection does
    // not end in a null access.
    const bool alerts = item != nullptr && !FUpdating;
    FChangeAlert->setVisible(alerts && item->HasPresence() && !IsOwnEntry(item));
    FCancelAlert->setVisible(alerts && SingletonRegistryIsOpen() &&
                             TClientState::Instance().PresenceAlerts().Exists(EntryAlertKey(item)));
    FNewGroup->setEnabled(!FUpdating);
    // Renaming is offered for groups only; an entry's cast fails and hides the action.
    FRenameGroup->setVisible(dynamic_cast<const TGenericAddressBook*>(item) != nullptr && !FUpdating);
    FDelete->setEnabled(CanDeleteSelected());
}

void TBuddyListFrame::Chat()
{
    const auto* entry = dynamic_cast<const TAddressBookEntry*>(SelectedItem());
    // Asked again at the moment of the click, because what is allowed can change while the menu is
    // open.
    if (entry != nullptr && CallsServices().CanChatWithItem(entry))
        CallsServices().StartChat(entry->GetCallAddress());
}

void TBuddyListFrame::InstantMessage()
{
    TAddressBookItemsList items;
    SelectedItems(items);
    if (CallsServices().CanSendIMToItems(&items))
        CallsServices().SendIMToItems(items);
}

void TBuddyListFrame::Conference()
{
    TAddressBookItemsList items;
    SelectedItems(items);
    if (CallsServices().CanConferenceItems(&items))
        CallsServices().ConferenceItems(items, 1);
}

void TBuddyListFrame::EMail()
{
    TAddressBookItemsList items;
    SelectedItems(items);
    // The check takes one item and the sending takes the list; in single selection mode both mean
    // the same item.
    if (CallsServices().CanSendEMailToItem(SelectedItem()))
        CallsServices().SendEMailToItems(items);
}

void TBuddyListFrame::VoiceMail()
{
    TAddressBookItem* item = SelectedItem();
    if (CallsServices().CanSendVoiceMailToItem(GetNullGroupId(), item))
        CallsServices().SendVoiceMailToItem(item, GetNullGroupId());
}

void TBuddyListFrame::ChangeAlert()
{
    const TAddressBookItem* item = SelectedItem();
    if (item != nullptr && !FUpdating && item->HasPresence())
        EditEntryAlert(window(), item);
}

void TBuddyListFrame::CancelAlert()
{
    const TAddressBookItem* item = SelectedItem();
    if (item != nullptr && !FUpdating && item->HasPresence())
        DeleteEntryAlert(item);
}

// A group is passed on just like an entry. The node has to be selected still, so a double click
// that left it unselected does nothing.
void TBuddyListFrame::TreeDoubleClicked(QTreeWidgetItem* node)
{
    if (node != nullptr && node->isSelected())
        CallsServices().SendIMToItem(ItemOfNode(node));
}

// ---- drag and drop ---------------------------------------------------------------------------

TGenericAddressBook* TBuddyListFrame::TargetBook(TAddressBookItem* item)
{
    if (item == nullptr)
        return BuddyBook();
    if (auto* entry = dynamic_cast<TAddressBookEntry*>(item))
        return entry->Book();
    return dynamic_cast<TGenericAddressBook*>(item);
}

// Packs the selected items into a drag object shared with the mime data. The null result for an
// empty selection tells ExecuteTreeDrag not to start.
std::unique_ptr<QMimeData> TBuddyListFrame::TreeStartDrag() const
{
    if (SelectedItem() == nullptr)
        return nullptr;
    auto dragged = std::make_shared<TAddressBookEntriesDragObject>();
    SelectedItems(dragged->Items);
    return std::make_unique<TDragObjectMimeData>(dragged);
}

void TBuddyListFrame::ExecuteTreeDrag()
{
    std::unique_ptr<QMimeData> data = TreeStartDrag();
    if (data == nullptr)
        return;
    auto* drag = new QDrag(FTree);
    // The drag takes over the mime data, hence the release, and Qt disposes of the drag object
    // itself. The call to exec returns only when the drag has ended, by which time a drop may have
    // rebuilt the tree, so nothing from before is used after it.
    drag->setMimeData(data.release());
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

// Decides whether a drop at this point is possible and marks the row while a call is dragged.
// TreeDragDrop calls it again for its final answer, so the feedback during the drag and the drop
// itself follow the same rules.
bool TBuddyListFrame::TreeDragOver(const QMimeData* data, const QPoint& point)
{
    QTreeWidgetItem* node = FTree->itemAt(point);
    TAddressBookItem* item = ItemOfNode(node);
    bool accept = false;
    AcceptEntriesDropForCall(data, accept);
    // Groups only go to the top level.
    if (const TAddressBookEntriesDragObject* entries = TDragObjectMimeData::EntriesObjectOf(data);
        accept && entries != nullptr && entries->Items.ContainsBook() && TargetBook(item) != BuddyBook())
        accept = false;
    // A call needs someone to go to, so the empty area is not even asked.
    if (item != nullptr)
        AcceptSessionDrop(data, accept);
    // Repaints only when the target has changed, as this runs again and again while the pointer
    // moves. For dragged entries no row is marked.
    if (TDragObjectMimeData::SessionObjectOf(data) != nullptr && FDropTarget != item)
    {
        FDropTarget = item;
        FTree->viewport()->update();
    }
    return accept;
}

// Ends the marking of a row; it is used when the drag leaves, when it is dropped and when it ends,
// and does no harm when called twice.
void TBuddyListFrame::TreeDragLeave()
{
    FHover->Stop();
    if (FDropTarget != nullptr)
    {
        FDropTarget = nullptr;
        FTree->viewport()->update();
    }
}

bool TBuddyListFrame::TreeDragDrop(const QMimeData* data, const QPoint& point, bool ctrl)
{
    FHover->Stop();
    // The acceptance is worked out for the drop point itself, which may differ from the last one
    // tested. This can mark a row again, so the mark is removed after it and not before.
    const bool accepted = TreeDragOver(data, point);
    TreeDragLeave();
    if (!accepted)
        return false;
    TAddressBookItem* item = ItemOfNode(FTree->itemAt(point));
    if (const TAddressBookEntriesDragObject* entries = TDragObjectMimeData::EntriesObjectOf(data))
    {
        TGenericAddressBook* target = TargetBook(item);
        // What the user deleted during the drag is not copied.
        const std::vector<TAddressBookItem*> sources = entries->Items.LiveSources();
        if (target == nullptr || sources.empty())
            return false;
        // The last argument asks for a move, so it is false with Ctrl. Dropping an entry on a
        // group moves it there, and with Ctrl held the original stays.
        return CopyItemsToBook(*target, sources, !ctrl);
    }
    const TSessionDragObject* call = TDragObjectMimeData::SessionObjectOf(data);
    const auto* entry = dynamic_cast<const TAddressBookEntry*>(item);
    // The call may have ended during the drag, so a missing session is an ordinary case and ends
    // in a refusal.
    ISession* session = call != nullptr ? call->GetSession() : nullptr;
    if (entry == nullptr || session == nullptr)
        return false;
    ICallsServices& calls = CallsServices();
    // With Ctrl the transfer goes through TransferToEntry, which gets the drop point in screen
    // coordinates; without it the call is transferred blind to the entry's address.
    if (ctrl)
        return calls.TransferToEntry(entry, session, true, FTree->viewport()->mapToGlobal(point));
    return calls.BlindTransfer(session, entry->GetCallAddress());
}

// The point decides just which row is marked. Whether that row is an entry that can receive the
// messages is settled in TreeVoiceMessagesDrop.
bool TBuddyListFrame::TreeVoiceMessagesOver(const QMimeData* data, const QPoint& point)
{
    IVoicemailServices& voicemail = VoicemailServices();
    if (!voicemail.HasDroppedVoiceMessages(data) || !voicemail.CanSendVoiceMailTo(GetNullGroupId()))
        return false;
    const TAddressBookItem* item = ItemOfNode(FTree->itemAt(point));
    if (FDropTarget != item)
    {
        FDropTarget = item;
        FTree->viewport()->update();
    }
    return true;
}

bool TBuddyListFrame::TreeVoiceMessagesDrop(const QMimeData* data, const QPoint& point)
{
    TreeDragLeave();
    IVoicemailServices& voicemail = VoicemailServices();
    const auto* entry = dynamic_cast<const TAddressBookEntry*>(ItemOfNode(FTree->itemAt(point)));
    if (entry == nullptr || !voicemail.HasDroppedVoiceMessages(data) ||
        !voicemail.CanSendVoiceMailTo(GetNullGroupId()))
        return false;
    // A local contact is its empty entity: the recorder asks for recipients.
    return voicemail.ForwardDroppedVoiceMessages(TQVEntityDynArray{entry->Entity()}, data, GetNullGroupId());
}

// Connects the viewport to the program's drop handling through four functions: one says which
// drags are taken, one gives the effect at a point, one carries out the drop and one clears up.
// They hold a pointer to the frame, which owns the handler.
void TBuddyListFrame::CreateDropTarget()
{
    QWidget* viewport = FTree->viewport();
    // Entries and calls are the program's own drags; voice messages come
    // from the voicemail window.
    const auto voiceMessages = [](const QMimeData* data)
    { return !IsOwnBuddyDrag(data) && VoicemailServices().HasDroppedVoiceMessages(data); };
    TProgramDropTarget::TRules rules;
    rules.Takes = [voiceMessages](const QMimeData* data)
    {
        if (voiceMessages(data))
            return VoicemailServices().CanSendVoiceMailTo(GetNullGroupId());
        return IsOwnBuddyDrag(data);
    };
    // Entries move into the list's books, with Ctrl they copy; a call shows
    // as a move too (the drop transfers it). Voice messages are a copy.
    rules.EffectAt = [this, viewport, voiceMessages](const QMimeData* data, const QPoint& screenPoint,
                                                     std::uint32_t keyState) -> std::uint32_t
    {
        // Tracked before the drop is judged, so that the tree also scrolls while the pointer rests
        // over a row that would refuse the drop.
        FHover->TrackPoint(screenPoint);
        // The rules get screen coordinates, while itemAt works in those of the viewport; without
        // the conversion the wrong row would be hit.
        const QPoint point = viewport->mapFromGlobal(screenPoint);
        if (voiceMessages(data))
            return TreeVoiceMessagesOver(data, point) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
        if (!TreeDragOver(data, point))
            return DROPEFFECT_NONE;
        return TQVORDragObject::GetDragCursor(true, (keyState & MK_CONTROL) != 0) == Qt::DragCopyCursor
                   ? DROPEFFECT_COPY
                   : DROPEFFECT_MOVE;
    };
    rules.Dropped = [this, viewport, voiceMessages](const QMimeData* data, const QPoint& screenPoint,
                                                    std::uint32_t keyState)
    {
        const QPoint point = viewport->mapFromGlobal(screenPoint);
        if (voiceMessages(data))
        {
            FHover->Stop();
            TreeVoiceMessagesDrop(data, point);
        }
        else
            TreeDragDrop(data, point, (keyState & MK_CONTROL) != 0);
    };
    rules.Ended = [this] { TreeDragLeave(); };
    FDropHandler = std::make_unique<TProgramDropTarget>(std::initializer_list<QWidget*>{viewport}, std::move(rules));
}

// Called by the hover monitor during a drag. Raising the window makes a list partly covered by
// another window reachable, and the scrolling brings rows outside the view under the pointer.
void TBuddyListFrame::TreeHovered()
{
    if (QWidget* form = window())
        form->raise();
    FHover->NextInterval = AutoScrollTreeOnDrag(*FTree, QCursor::pos());
}

void TBuddyListFrame::TreeContextPopup(const QPoint& point)
{
    UpdateMenu();
    QList<QTreeWidgetItem*> selected = FTree->selectedItems();
    if (!selected.isEmpty())
    {
        // The menu acts on the selection, so it opens beside the selected row and not at the
        // pointer. The scroll has to come first, because the row's rectangle depends on it. A row
        // at left 24, top 48 and height 24 with an indentation of 24 gives the point 48, 60.
        QTreeWidgetItem* node = selected.first();
        FTree->scrollToItem(node);
        const QRect text = FTree->visualItemRect(node);
        FBuddyPopup->popup(
            FTree->viewport()->mapToGlobal(QPoint(text.left() + FTree->indentation(), text.top() + text.height() / 2)));
        return;
    }
    Q_UNUSED(point);
    FBuddyPopup->popup(FTree->viewport()->mapToGlobal(QPoint(2, 2)));
}

void TBuddyListFrame::CreateGroup()
{
    if (FUpdating)
        return;
    TBuddyBook* buddies = BuddyBook();
    TGenericAddressBook* group = nullptr;
    {
        // Covers adding the group and naming it, so others do not see it without its unique name,
        // and is released before the change is announced.
        const TAddressBookLockGuard lock;
        group = buddies != nullptr ? buddies->AddSubBook() : nullptr;
        if (group == nullptr)
            return;
        group->SetCaption(MakeUniqueBookCaption(*buddies, group, BuddyListText("New book")));
    }
    NotifyAddressBookChanged(nullptr);
    // Without observers the announcement does not reach this frame, so it rebuilds by itself.
    if (!FObserving)
        RebuildTree();
    // Looked up in the rebuilt tree, since nodes from before no longer exist. If the group is not
    // there, it stays created but is not opened for editing. The name typed next goes to
    // TreeEdited like any other rename.
    if (QTreeWidgetItem* node = NodeOfItem(group))
    {
        FTree->setCurrentItem(node);
        if (node->isSelected())
            FTree->editItem(node);
    }
}

// Reached from the menu and from F2, so it checks everything itself: an entry, no selection, a
// reload in progress or a group without the editable flag all end without an editor.
void TBuddyListFrame::RenameGroup()
{
    QList<QTreeWidgetItem*> selected = FTree->selectedItems();
    if (FUpdating || selected.isEmpty() || dynamic_cast<TGenericAddressBook*>(ItemOfNode(selected.first())) == nullptr)
        return;
    if (selected.first()->flags() & Qt::ItemIsEditable)
        FTree->editItem(selected.first());
}

// Takes the text the user has typed into a node and makes it the group's caption, or puts the old
// name back. An entry or a text of nothing but blanks is not accepted.
void TBuddyListFrame::TreeEdited(QTreeWidgetItem* node)
{
    TAddressBookItem* item = ItemOfNode(node);
    if (item == nullptr)
        return;
    const QString text = node->text(0).trimmed();
    // Sets the node to the name the book has now. The flag stops the itemChanged signal this
    // causes from leading back into this method.
    const auto revert = [&] {
        FBuilding = true;
        node->setText(0, item->GetDisplayName());
        FBuilding = false;
    };
    auto* book = dynamic_cast<TGenericAddressBook*>(item);
    if (book == nullptr || text.isEmpty())
    {
        revert();
        return;
    }
    {
        const TAddressBookLockGuard lock;
        TGenericAddressBook* parent = book->Book();
        TGenericAddressBook* same = parent != nullptr ? FindSubBookByCaption(*parent, text) : nullptr;
        // Finding the group itself is not a clash, so confirming an unchanged name passes. Only a
        // different group under the same parent blocks the rename.
        if (same != nullptr && same != book)
        {
            revert();
            ShowError(BuddyListText("Cannot rename the address book. An address book with the name you specified "
                                    "already exists. Please specify a different name."));
            return;
        }
        book->SetCaption(text);
    }
    // After the caption is set this shows the stored form, so blanks typed around the name vanish
    // from the node too.
    revert(); // the book's display name
    // Announced once the editor is gone: the announcement rebuilds the tree.
    QMetaObject::invokeMethod(
        this,
        [this, book] {
            NotifyAddressBookChanged(nullptr);
            if (!FObserving)
                RebuildTree();
            ShowBook(book);
        },
        Qt::QueuedConnection);
}

void TBuddyListFrame::ShowBook(const TAddressBookItem* book)
{
    // The pointer is only compared: the group may be gone by now.
    if (QTreeWidgetItem* node = NodeOfItem(book))
        FTree->scrollToItem(node);
}

void TBuddyListFrame::DeleteSelected()
{
    // Taken before the selection is read, so the item cannot go away between the check and the
    // deletion. RebuildTree takes the same lock again further down, so it has to be one that a
    // thread can hold twice.
    const TAddressBookLockGuard lock;
    TAddressBookItem* item = SelectedItem();
    TBuddies* buddies = FBuddies ? FBuddies() : nullptr;
    if (item == nullptr || buddies == nullptr || !CanDeleteSelected())
        return;
    buddies->DeleteBuddyItem(item);
    // With observers in place the rebuild is left to the change notification, and RebuildTree
    // picks the neighbour to select.
    if (!FObserving)
        RebuildTree();
}

// Gives the presence text for the entry at a point, or an empty string if there is nothing to
// show. A missing or unusable presence gives the "not allowed" text instead, so it can be told
// from a place without a hint.
QString TBuddyListFrame::PresenceHintAt(const QPoint& point) const
{
    QTreeWidgetItem* node = FTree->itemAt(point);
    const auto* entry = dynamic_cast<const TAddressBookEntry*>(ItemOfNode(node));
    if (entry == nullptr || !entry->HasPresence())
        return QString();
    // Describes the row as the delegate would, with icon size and text, so that the style returns
    // the same square the presence is drawn in. To the right of it, over the name, there is no
    // hint.
    QStyleOptionViewItem option;
    option.initFrom(FTree);
    option.rect = FTree->visualItemRect(node);
    option.features |= QStyleOptionViewItem::HasDecoration;
    option.decorationSize = FTree->iconSize();
    option.text = node->text(0);
    option.features |= QStyleOptionViewItem::HasDisplay;
    const QRect square = FTree->style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, FTree);
    if (point.x() > square.right())
        return QString();
    t_client_presence presence{};
    // Held until the text has been made, since the presence is read from shared data.
    const TAddressBookLockGuard lock;
    if (!GetEntityPresence(entry->Entity(), presence))
        return GetPresenceNotAllowedText();
    const int value = static_cast<int>(presence.UserPresence);
    // A value the PBX should not send reads as not known.
    if (value < 0 || value > 10)
        return GetPresenceNotAllowedText();
    return ClientPresenceToDisplayStr(presence.UserPresence);
}

bool TBuddyListFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FTree->viewport() && event->type() == QEvent::ToolTip)
    {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString hint = PresenceHintAt(help->pos());
        // An empty hint has to hide the tip actively, or the text of the last entry could stay
        // while the pointer is over another row.
        if (hint.isEmpty())
            QToolTip::hideText();
        else
        {
            const QRect row = FTree->visualItemRect(FTree->itemAt(help->pos()));
            QToolTip::showText(FTree->viewport()->mapToGlobal(row.topLeft() + QPoint(2, 2)), PlainToolTip(hint), FTree->viewport());
        }
        // Handled even without a hint, so that the view does not look for a tool tip of its own.
        return true;
    }
    // While a label is edited its editor has the keys, not the tree.
    if (watched == FTree && event->type() == QEvent::KeyPress)
    {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Delete)
        {
            // Delete stops here. F2 also goes on to the tree, which does nothing further with it
            // because its edit triggers are off.
            DeleteSelected();
            return true;
        }
        if (key == Qt::Key_F2)
            RenameGroup();
    }
    return QFrame::eventFilter(watched, event);
}
