#pragma once

// The PBX directory in the main window's list area: a grid of every
// directory entry with its user and agent presence and its fields, sorted
// and arranged by the user (kept under "QVDirectoryView" in the per-user
// settings), a type-ahead search in the current column, a letter bar, the
// entry menu, drags of entries and drops of calls (transferred to the
// entry) and voice messages (forwarded to it).
//
// The grid's rows point at directory entries it does not own; every read
// takes the address-book lock only when it is free at once, and a busy
// lock skips the refresh until the next announcement. User-interface
// thread only.

#include "ProgramDropTarget.h"
#include "QVEntity.h"
#include "QVTypes.h"

#include <QFrame>
#include <QPoint>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QMimeData;
class TAbstractStorage;
class TAddressBookEntry;
class TDragHoverMonitor;
class TKovrinGrid;
class TQVDirectoryViewMediator;
class TQuickSearchStatus;
class TRBCTButtonsBar;

class TQVDirectoryViewFrame final : public QFrame
{
    Q_OBJECT

public:
    // What the frame asks of the program; each may be left empty.
    struct TEnvironment
    {
        // The per-user settings, null before a log-on.
        std::function<TAbstractStorage*()> UserStorage;
        // The group of the user's active mode (the null group: user mode);
        // empty: the client state's.
        std::function<TGroupId()> ActiveModeGroup;
        // Opens a directory entry; empty: the entry dialog.
        std::function<void(TAddressBookEntry*)> OpenEntry;
        // A call dropped on an entry: the session's transfer to it (the
        // dial centre's TransferToEntry); empty: the call's blind transfer
        // to the entry's call address.
        std::function<void(TAddressBookEntry*, const QMimeData*, bool ctrl, const QPoint& screenPoint)> DropCall;
        // Voice messages dropped on the entities (the voicemail window's
        // forward) from the active mode's box.
        std::function<bool(const TQVEntityDynArray&, const QMimeData*, const TGroupId&)> ForwardVoiceMessages;
    };

    // Registers the frame's notifications when the program's singletons
    // exist (a main window built by its tests has none).
    explicit TQVDirectoryViewFrame(QWidget* owner, TEnvironment environment = {});
    ~TQVDirectoryViewFrame() override;

    TKovrinGrid* View() const { return FView; }
    TRBCTButtonsBar* ButtonsBar() const { return FButtonsBar; }
    QMenu* PopupEntities() const { return FPopupEntities; }
    QMenu* PopupColumns() const { return FPopupColumns; }
    QLabel* SearchLabel() const { return FSearchLabel; }
    QWidget* SearchPanel() const { return FSearchPanel; }
    QWidget* ViewPanel() const { return FViewPanel; }
    TQuickSearchStatus& QuickSearch() const { return *FQuickSearch; }
    TQVDirectoryViewMediator& Mediator() const { return *FMediator; }

    // Re-reads the rows keeping the current entry (or its position) and the
    // top row; nothing when the address book is busy.
    void Refresh();
    // The grid hidden behind "Updating QV directory..." (no rows) or shown.
    void SetGridShown(bool shown);
    bool GridShown() const;
    // The column layout from and to the settings.
    void RestoreColumns();
    void SaveColumns();
    // The headers' texts ("U", "A" and the fields' display names).
    void SetCaptions();
    void ApplyAppearance();

    // The entry of the current row, null without one.
    TAddressBookEntry* CurrentEntry() const;
    // The search of the current column from a data row in that column's
    // sort direction, wrapping; the first row whose cell text satisfies the
    // match becomes current.
    bool SearchRows(int start, const std::function<bool(const QString&)>& match);
    // A letter button: the next row whose text starts with one of its
    // characters.
    void IndexButtonClick(const QString& caption);
    // Fills the columns menu (one item per field column).
    void BuildColumnsPopup();
    // Shows or hides a field column; the last visible one stays.
    void ToggleColumn(int tag);
    // Visibility and enabling of the entry menu's items for the current
    // entry.
    void UpdateEntityMenu();
    // The entries of the selected rows, each once.
    std::vector<TAddressBookEntry*> SelectedEntries() const;

private:
    void OnNotify(uint32_t id, intptr_t param, void* data);
    void CreateMenus();
    void CreateColumns();
    bool QuickSearchFind(const QString& text, bool nextMatch);
    void QuickSearchChanged();
    void GridKeyDown(int& key, Qt::KeyboardModifiers shift);
    void GridKeyPress(QChar& key);
    void OpenCurrentEntry();
    void ShowContextMenu(const QPoint& viewportPoint);
    void StartDrag();
    // Drops of calls and voice messages on the entries.
    void CreateDropTarget();
    bool TakesDrop(const QMimeData* data) const;
    void DropAt(const QMimeData* data, const QPoint& screenPoint, bool ctrl);
    TAddressBookEntry* EntryAt(const QPoint& viewportPoint) const;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The active mode's group as the environment or the client state knows it.
    TGroupId ActiveModeGroup() const;
    bool IsActiveGroupMember(const TQVEntity& entity) const;

    TEnvironment FEnvironment;
    std::unique_ptr<TQVDirectoryViewMediator> FMediator;
    std::unique_ptr<TQuickSearchStatus> FQuickSearch;
    std::unique_ptr<TDragHoverMonitor> FHoverMonitor;
    std::unique_ptr<TProgramDropTarget> FDropTarget;
    QWidget* FViewPanel = nullptr;
    QLabel* FViewCaption = nullptr;
    QWidget* FSearchPanel = nullptr;
    QLabel* FSearchLabel = nullptr;
    TKovrinGrid* FView = nullptr;
    TRBCTButtonsBar* FButtonsBar = nullptr;
    QMenu* FPopupEntities = nullptr;
    QMenu* FPopupColumns = nullptr;
    QMenu* FCallMenu = nullptr;
    QAction* FChat = nullptr;
    QAction* FInstantMessage = nullptr;
    QAction* FEMail = nullptr;
    QAction* FVoiceMail = nullptr;
    QAction* FChangeAlert = nullptr;
    QAction* FCancelAlert = nullptr;
    QAction* FOpen = nullptr;
    QAction* FSelectAll = nullptr;
    QAction* FDelete = nullptr;
    QPoint FPressPoint;
    bool FDragArmed = false;
    bool FKeyConsumed = false;
    bool FObserving = false;
};
