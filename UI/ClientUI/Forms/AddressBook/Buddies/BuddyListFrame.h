#pragma once

// The buddy list of the main window's list area: the buddies book as a
// tree, its buddies and filed entries at the top, the buddy groups with
// their members below them, each entry with its presence square. It
// follows the address book's announcements and keeps the groups the user
// expanded in the settings ("Buddies" / "ExpandedBooks").
//
// Nodes point at address-book items they do not own; the tree is rebuilt
// under the address-book lock whenever the book may have changed, so no
// pointer outlives a change. User-interface thread.

#include "ProgramDropTarget.h"

#include <QFrame>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QMimeData;
class TAddressBookItemsList;
class TDragHoverMonitor;
class TGenericAddressBook;
class QTreeWidget;
class QTreeWidgetItem;
class TAbstractStorage;
class TAddressBookItem;
class TBuddies;

class TBuddyListFrame final : public QFrame
{
    Q_OBJECT

public:
    // The storage getter answers the per-user settings, or null before a
    // log-on; the buddies getter the client's buddy list (null: nothing is
    // deleted). Registers the frame's notifications.
    TBuddyListFrame(QWidget* owner, std::function<TAbstractStorage*()> userStorage,
                    std::function<TBuddies*()> buddies = {});
    ~TBuddyListFrame() override;

    // The stored expanded groups are applied by the first rebuild with more
    // than one node.
    void LoadSettings() {}
    void SaveSettings();
    void RebuildTree();
    void ApplyAppearance();
    // Entries of the buddies book itself: a local contact always, a buddy
    // only while connected; any entry of a group; a book when not read-only.
    bool CanDeleteSelected() const;
    // Sets visibility and enabling of the popup's items.
    void UpdateMenu();
    // The popup opening: the call submenu holds the selected entry's
    // numbers (emptied for anything else), then UpdateMenu.
    void BuddyPopupPopup();
    // The selected items as a list (a group stands for its members).
    void SelectedItems(TAddressBookItemsList& items) const;
    // The menu's commands; each asks its rule again and does nothing when
    // it no longer holds (the rights or the connection may have changed
    // while the menu was open).
    void Chat();
    void InstantMessage();
    void Conference();
    void EMail();
    void VoiceMail();
    void ChangeAlert();
    void CancelAlert();
    // A left double click on the selected node: an instant message to it.
    void TreeDoubleClicked(QTreeWidgetItem* node);
    // A new group named after "New book" (made unique), its label edited.
    void CreateGroup();
    // Label editing of the selected group.
    void RenameGroup();
    // The selected item through the buddy list's delete rules; no question.
    void DeleteSelected();

    QMenu* BuddyPopup() const { return FBuddyPopup; }
    // The hint at a point of the tree's viewport: over the presence square
    // (or the indent and button left of it) of an entry with presence, the
    // entry's presence, or "Not allowed to view presence" when the user may
    // not see it; empty elsewhere.
    QString PresenceHintAt(const QPoint& point) const;

    bool Updating() const { return FUpdating; }
    QTreeWidget* Tree() const { return FTree; }
    TAddressBookItem* SelectedItem() const;
    // The node whose data is the item; null when none.
    QTreeWidgetItem* NodeOfItem(const TAddressBookItem* item) const;
    static TAddressBookItem* ItemOfNode(const QTreeWidgetItem* node);
    // Where dropped entries go for the item under the cursor: an entry's
    // book, a book itself, the buddies book for empty space.
    static TGenericAddressBook* TargetBook(TAddressBookItem* item);

    // Drags of this program's own objects over the tree's viewport (points
    // in its coordinates). The drag of the selected items, null without a
    // selection; whether the drag at the point would be accepted (a call
    // makes the node under it the drop target); the drop, with Ctrl the
    // copy of entries and a call's numbers menu; true when accepted.
    std::unique_ptr<QMimeData> TreeStartDrag() const;
    bool TreeDragOver(const QMimeData* data, const QPoint& point);
    bool TreeDragDrop(const QMimeData* data, const QPoint& point, bool ctrl);
    void TreeDragLeave();
    // Voice messages dragged from the voicemail window: accepted while voice
    // mail may be sent from the user's own box (the node under the point
    // the drop target); dropped on an entry they are forwarded to it.
    bool TreeVoiceMessagesOver(const QMimeData* data, const QPoint& point);
    bool TreeVoiceMessagesDrop(const QMimeData* data, const QPoint& point);
    // The item whose row shows as the drop target, or null.
    const TAddressBookItem* DropTarget() const { return FDropTarget; }
    TDragHoverMonitor& HoverMonitor() const { return *FHover; }

    // The expanded paths as one text: joined with commas, a path holding a
    // blank or control character, a comma or a double quote enclosed in
    // double quotes with inner quotes doubled ("" for one empty path).
    static QString JoinExpandedPaths(const QStringList& paths);
    // The inverse; an unquoted path also ends at a blank.
    static QStringList SplitExpandedPaths(const QString& text);
    // The path of a node: its and its parents' texts from the top, joined
    // with "\", a text holding "\" or "%" or blanks at its ends enclosed in
    // "%" with inner "%" doubled.
    static QString NodePath(const QTreeWidgetItem* node);

private:
    void OnAddressBookClosing(uint32_t, intptr_t, void*);
    void OnAddressBookOpened(uint32_t, intptr_t, void*);
    void OnRebuild(uint32_t, intptr_t, void*);
    void OnRepaint(uint32_t, intptr_t, void*);
    void OnAppearance(uint32_t, intptr_t, void*);
    void SetUpdating(bool updating);
    void CreateMenu();
    void TreeContextPopup(const QPoint& point);
    // A label edited by the user: a group takes the trimmed text unless it
    // is empty or another group has it.
    void TreeEdited(QTreeWidgetItem* node);
    void ShowBook(const TAddressBookItem* book);
    bool eventFilter(QObject* watched, QEvent* event) override;
    void AddBookNodes(QTreeWidgetItem* parent, TAddressBookItem* book);
    QStringList ExpandedPaths() const;
    void ExpandPaths(const QStringList& paths);
    QTreeWidgetItem* NodeAt(int position) const;
    int PositionOf(const QTreeWidgetItem* node) const;
    int NodeCount() const;

    void ExecuteTreeDrag();
    void TreeHovered();
    // Drops of entries, calls and voice messages on the tree.
    void CreateDropTarget();

    std::function<TAbstractStorage*()> FUserStorage;
    std::function<TBuddies*()> FBuddies;
    QMenu* FBuddyPopup = nullptr;
    QMenu* FCall = nullptr;
    QAction* FChat = nullptr;
    QAction* FInstantMessage = nullptr;
    QAction* FConference = nullptr;
    QAction* FEmail = nullptr;
    QAction* FVoicemail = nullptr;
    QAction* FChangeAlert = nullptr;
    QAction* FCancelAlert = nullptr;
    QAction* FNewGroup = nullptr;
    QAction* FRenameGroup = nullptr;
    QAction* FDelete = nullptr;
    bool FBuilding = false;
    QFrame* FHeaderPanel = nullptr;
    QLabel* FHeaderLabel = nullptr;
    QTreeWidget* FTree = nullptr;
    QLabel* FUpdatingLabel = nullptr;
    bool FUpdating = false;
    bool FExpandedRestored = false;
    bool FObserving = false;
    // The rows' height: the appearance font's line plus 8.
    int FRowHeight = 0;
    // Compared only, never read: the node's item may be gone.
    const TAddressBookItem* FDropTarget = nullptr;
    std::unique_ptr<TDragHoverMonitor> FHover;
    std::unique_ptr<TProgramDropTarget> FDropHandler;
};
