#pragma once

// The address book window: the books of the root address book as a tree on
// the left, the selected book's entries as cards of the contacts table on
// the right, with a tool bar, a search box, the letter bar and a status
// line. One window at a time ("AddressBookDlg"), owned by the application,
// freed when closed; it keeps its layout and the selected and expanded
// books under "Address book" of the user's settings.
//
// Tree nodes and table items point at books and entries they do not own:
// both are rebuilt or checked against the model under the address-book
// lock whenever the address book announces a change. User-interface thread.

#include "GenericClientWindowBehaviour.h"
#include "ProgramDropTarget.h"
#include "QVEntity.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMimeData;
class TDragHoverMonitor;
class TAddressBookItemsList;
class QLabel;
class QMenu;
class QSplitter;
class QStatusBar;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TAbstractStorage;
class TAddressBookEntry;
class TBuddies;
class TAddressBookItem;
class TGenericAddressBook;
class THistoryCombo;
class TQVRBContactsTable;
class TRBContactsTable;
class TRBContactsTableItem;
class TRBCTButtonsBar;

class TAddressBookDlg final : public QWidget
{
    Q_OBJECT

public:
    static constexpr const char* FormName = "AddressBookDlg";
    // The settings section of the window.
    static const QString SettingsSection;
    // The designed width of the tree panel.
    static constexpr int DesignedTreeWidth = 153;
    // Characters typed into the table within this time extend the text
    // looked for.
    static constexpr int TypeAheadPause = 500;

    // The storage getter answers the per-user settings, or null before a
    // log-on (nothing is read or kept then).
    explicit TAddressBookDlg(QWidget* owner = nullptr,
                             std::function<TAbstractStorage*()> userStorage = DefaultUserStorage);
    ~TAddressBookDlg() override;

    static TAbstractStorage* DefaultUserStorage();

    // ---- controls, by the names the companion automation and tests use ----
    QToolBar* ToolBar = nullptr;
    QToolButton* tbShowBookTree = nullptr;
    QToolButton* tbNew = nullptr;
    QToolButton* tbImport = nullptr;
    QToolButton* tbDelBook = nullptr;
    QToolButton* tbSettings = nullptr;
    QMenu* PopupNew = nullptr;
    QMenu* PopupSettings = nullptr;
    THistoryCombo* SearchCombo = nullptr;
    QSplitter* Splitter = nullptr;
    QWidget* TreePanel = nullptr;
    QWidget* HidePanel = nullptr;
    QToolButton* sbHideLeftPanel = nullptr;
    QTreeWidget* ABTree = nullptr;
    QWidget* ContactsPanel = nullptr;
    TQVRBContactsTable* Contacts = nullptr;
    TRBCTButtonsBar* ContactsButtonsBar = nullptr;
    QStatusBar* StatusBar = nullptr;
    QMenu* PopupEntities = nullptr;
    QMenu* PopupContacts = nullptr;
    QMenu* ABTreePopup = nullptr;

    QAction* actNewEntry = nullptr;
    QAction* actNewBook = nullptr;
    QAction* actImportBook = nullptr;
    QAction* actDelete = nullptr;
    QAction* actSettings = nullptr;
    QAction* actSortByFirst = nullptr;
    QAction* actSortByLast = nullptr;
    QAction* actSortByFullName = nullptr;
    QAction* actSelectAll = nullptr;
    QAction* actOpenEntity = nullptr;
    QAction* actRenameBook = nullptr;
    QAction* actShownProps = nullptr;
    QAction* actSort = nullptr;
    QAction* actBuddy = nullptr;
    QAction* actChangeAlert = nullptr;
    QAction* actCancelAlert = nullptr;
    QAction* actChat = nullptr;
    QAction* actInstantMessage = nullptr;
    QAction* actInstantMessageToGroup = nullptr;
    QAction* actConference = nullptr;
    QAction* actConferenceToGroup = nullptr;
    QAction* actEmail = nullptr;
    QAction* actVoicemail = nullptr;
    QAction* actVoicemailToGroup = nullptr;
    // The entry's call menu ("Make a Call"), filled when PopupEntities opens.
    QMenu* miCall = nullptr;

    // ---- the commands (the actions run these) ----
    // A sub-book "New book" (made unique) of the current book, its label
    // being edited.
    void NewBook();
    void RenameBook();
    // A label edit ended with the text: trimmed, refused for a sibling's
    // name (an error box), else the book's caption.
    void BookLabelEdited(QTreeWidgetItem* node, const QString& text);
    // Not read-only and not one of the root's fixed books.
    bool CanEditBook(const TGenericAddressBook* book) const;
    bool CanDeleteSelectedEntries() const;
    // Each asks as the confirmations say; a No, or the application's close
    // request while asking, leaves everything as it was.
    void DeleteCurrentBook();
    void DeleteSelectedEntries();
    // Sorting by one property: its direction reversed when it is already
    // the only key, else the only key ascending; every view re-sorts.
    void SortBy(const QString& name);
    // The selected users other than the logged-on one are added to the
    // buddies, or removed when the action was checked.
    void BuddyClick(bool wasChecked);
    // Tree or table: which of the two had the focus last.
    void SetTreeFocused(bool focused);
    bool TreeFocused() const { return FTreeFocused; }
    // ---- drags inside the window and drops on it ----
    // The selected entries (table) or the selected book (tree) as a drag.
    std::unique_ptr<QMimeData> ContactsStartDrag() const;
    std::unique_ptr<QMimeData> ABTreeStartDrag() const;
    // Points in the viewport's coordinates; Ctrl copies instead of moving.
    // The table takes entries for a current book that is not read-only, and calls.
    bool ContactsTakes(const QMimeData* data) const;
    bool ContactsDragOver(const QMimeData* data, const QPoint& point);
    void ContactsDragLeave();
    bool ContactsDragDrop(const QMimeData* data, const QPoint& point, bool ctrl, const QPoint& screenPoint);
    bool ABTreeDragOver(const QMimeData* data, const QPoint& point);
    bool ABTreeDragDrop(const QMimeData* data, const QPoint& point, bool ctrl);
    // A copy of the book (its content, a name unique there) made at the
    // end of the target's sub-books, or right after the target when
    // besideTarget; a move deletes the book afterwards, and a book of a
    // read-only parent is copied. Null when nothing was made.
    TGenericAddressBook* CopyOrMoveBook(TGenericAddressBook* book, TGenericAddressBook* target, bool move,
                                        bool besideTarget);
    bool FileEntriesIntoBook(TGenericAddressBook* target, const TAddressBookItemsList& list, bool move);
    // Voice messages dragged from the voicemail window. The recipients at a
    // point of the table: none unless voice mail may be sent from the own
    // box and there is a current book; over a selected card or over no card
    // the selected entries' entities, over another card its entry's entity
    // when it stands for one. Over the tree (off the table) the selected
    // entries' entities.
    TQVEntityDynArray VoiceMessageRecipientsAt(const QPoint& point, bool overTable) const;
    // Accepted when there are recipients at the point (the card under it
    // marked); a drop forwards the messages to them through the recorder.
    bool VoiceMessagesOver(const QMimeData* data, const QPoint& point, bool overTable);
    bool VoiceMessagesDrop(const QMimeData* data, const QPoint& point, bool overTable);
    // Files from the desktop (local files only): accepted when the list
    // holds one; a drop opens the import wizard for the current book with
    // the first file preset, the others ignored.
    static QString FirstDroppedFile(const QMimeData* data);
    bool FilesOver(const QMimeData* data) const;
    bool FilesDrop(const QMimeData* data);

    // The logged-on user's connection; tests give their own.
    std::function<bool()> IsConnected;
    // The client's buddy list (null: none); tests give their own.
    std::function<TBuddies*()> BuddiesSource;
    // The window's platform window, which the application's KM_CLOSE reaches.
    HWND Handle() const { return FBehaviour.Handle(); }

    // ---- the books ----
    // The root whose sub-books the tree shows; rebuilds the tree, and the
    // first time also restores the stored expanded and current books.
    void SetRootBook(TGenericAddressBook* root);
    TGenericAddressBook* RootBook() const { return FRootBook; }
    TGenericAddressBook* CurrentBook() const { return FCurrentBook; }
    void RebuildBookTree();
    // After an outside change: rebuilds the tree unless it still mirrors
    // the shown books; refreshes the table either way.
    void SyncBookTree();
    // Selects the book's node (nothing when it has none).
    void SelectBookNode(const TGenericAddressBook* book);
    QTreeWidgetItem* NodeOfBook(const TGenericAddressBook* book) const;
    static TGenericAddressBook* BookOfNode(const QTreeWidgetItem* node);
    // The tree panel and the splitter with tbShowBookTree's down state.
    void ShowBookTree(bool visible);
    bool BookTreeShown() const;

    // The select-folder dialog over the tree; true with a book that is not
    // read-only and not the excluded item.
    bool SelectBook(const QString& caption, const QString& prompt, TGenericAddressBook*& book,
                    const TAddressBookItem* excluded);
    // A new sub-book of the node's book named after the trimmed name; the
    // two messages for an empty and a duplicate name.
    bool CreateBookIn(QTreeWidgetItem* node, const QString& name, const TAddressBookItem* excluded);

    // ---- the entries ----
    void RefreshContacts();
    // The focused item's entry, else the selected item's; null when none.
    TAddressBookEntry* CurrentEntry() const;
    // The multi-selection's entries in table order.
    std::vector<TAddressBookEntry*> SelectedEntries() const;
    TRBContactsTableItem* ItemOfEntry(const TAddressBookEntry* entry) const;
    // Opens the entry (null: a new one of the current book) in the entry
    // dialog.
    void OpenEntry(TAddressBookEntry* entry);

    // Enter in the search box: the next card whose last or first name or
    // caption starts with the text, wrapping; true when one was found.
    bool SearchNext();
    // A character typed on the table (type-ahead).
    void ContactsKeyPress(QChar key);
    // Milliseconds of a monotonic clock; tests give their own.
    void SetTickSource(std::function<int64_t()> ticks) { FTicks = std::move(ticks); }
    const QString& TypeAheadText() const { return FTypeAheadText; }
    // The hint over the presence square at a point of the table's viewport.
    QString PresenceHintAt(const QPoint& point) const;

    // The label a sub-item line shows before its value.
    static QString SubItemLabel(const QString& propertyName);

    // The enabling of the window's actions.
    void UpdateActions();
    void ApplyAppearance();
    void ApplyAlwaysOnTop();
    bool CloseRequested() const { return FBehaviour.CloseRequested(); }
    // Run when the window goes for good (not at the application's request)
    // and the address book reports changes: a save nobody waits for.
    std::function<void()> SaveAddressBook;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void BuildActions();
    void BuildMenus();
    void UpdateCommunicationActions(TAddressBookEntry* entry, const std::vector<TAddressBookEntry*>& selected);
    void OnNotify(uint32_t id, intptr_t param, void* data);
    void LoadSettings();
    void SaveSettings();
    void AddBookNodes(QTreeWidgetItem* parent, TGenericAddressBook& book);
    bool TreeMirrorsBooks(QTreeWidgetItem* parent, const TGenericAddressBook& book) const;
    void ABTreeChange();
    // The current book left the address book or is no longer shown: its
    // parent node's book becomes current and the tree is rebuilt.
    void FallBackFromVanishedBook();
    void FillItem(TRBContactsTableItem* item, TAddressBookEntry* entry);
    void ReloadContacts(TGenericAddressBook& book);
    void ContactsDrawItem(QPainter* painter, TRBContactsTableItem* item, const QRect& rect);
    void ContactsEditingSubItem(TRBContactsTableItem* item, int subItem, bool& canEdit);
    void ContactsEditedSubItem(TRBContactsTableItem* item, int subItem, QString& text);
    QRect PresenceSquare(const TRBContactsTableItem* item) const;
    void SelectAndFocus(TRBContactsTableItem* item);
    void ContactsContextMenu(const QPoint& globalPoint, bool overItem);
    void AddressBookClosing();
    void AddressBookOpened();
    void SaveSortOrder();
    bool ContactsKeyDown(QKeyEvent* event);

    std::function<TAbstractStorage*()> FUserStorage;
    std::function<int64_t()> FTicks;
    TGenericClientWindowBehaviour FBehaviour;
    TGenericAddressBook* FRootBook = nullptr;
    TGenericAddressBook* FCurrentBook = nullptr;
    QString FTypeAheadText;
    int64_t FLastTypeAhead = 0;
    bool FTypedBefore = false;
    bool FDragTracking = false;
    QPoint FDragStart;
    bool FStoredStateApplied = false;
    // The stored current book's path and the stored expanded paths.
    QString FStoredBookPath;
    QStringList FStoredExpanded;
    // While the address book is closed: the current book's path.
    QString FClosedBookPath;
    bool FRebuilding = false;
    bool FTreeFocused = false;
    bool FTreeDragTracking = false;
    QPoint FTreeDragStart;
    std::unique_ptr<TDragHoverMonitor> FTreeHover;
    std::unique_ptr<TDragHoverMonitor> FContactsHover;
    // Drops on the window and its tree, and on the cards: what a drag
    // carries, as its drops go (voice messages before the files they are
    // offered as too).
    enum class TDropKind { None, Entries, Call, VoiceMessages, Files };
    static TDropKind DropKindOf(const QMimeData* data);
    bool TakesVoiceMessages() const;
    void CreateDropTargets();
    std::unique_ptr<TProgramDropTarget> FFormDropTarget;
    std::unique_ptr<TProgramDropTarget> FContactsDropTarget;
    void ExecuteDrag(std::unique_ptr<QMimeData> data, QWidget* source);
    bool FEditingLabel = false;
};

// Waits once for a running load or save, finds or makes the window, gives
// it the root address book, shows and activates it. Null when the window
// could not be made.
TAddressBookDlg* OpenAddressBook();
// Opens the window and asks for a book ("Create New Entry"); there the
// entry with the number (or the name) is edited with the name and number,
// or a new one made. True when the entry dialog was shown.
bool AddToAddressBook(const QString& name, const QString& number);
