#pragma once

// The other members of one operator or ACD group in the main window's list
// area, in the group's member order: each with its agent presence and its
// directory name, greyed while not logged in to the group. The rows offer
// the directory's communication actions, drag the members' entries and
// take dropped calls (transferred to the member) and voice messages
// (forwarded to the member from the group's box).
//
// Rows are the members' entities; their entries are looked up through the
// directory book's entity index whenever needed, so no pointer into the
// address book is kept. User-interface thread only.

#include "ProgramDropTarget.h"
#include "QVEntity.h"
#include "QVTypes.h"

#include <QFrame>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QMimeData;
class TAddressBookEntry;
class TGroupDescription;
class TTabListBox;
struct TDrawItemStruct;

class TACDGroupMembersFrame final : public QFrame
{
    Q_OBJECT

public:
    struct TEnvironment
    {
        // The group's description (the user mode's group list by default).
        std::function<const TGroupDescription*(const TGroupId&)> FindGroup;
        // The group's caption for the header (the user mode's ModeName).
        std::function<QString(const TGroupId&)> GroupName;
    };

    explicit TACDGroupMembersFrame(QWidget* owner, TEnvironment environment = {});
    ~TACDGroupMembersFrame() override;

    // Shows the group's other members; the header reads " <name>".
    void SetGroup(const TGroupId& groupId);
    const TGroupId& Group() const { return FGroupId; }
    void Rebuild();
    void ApplyAppearance();

    TTabListBox* MemberList() const { return FMemberList; }
    QMenu* MemberPopup() const { return FMemberPopup; }
    QLabel* HeaderLabel() const { return FHeaderLabel; }
    int RowCount() const { return static_cast<int>(FMembers.size()); }
    const TQVEntity& RowEntity(int index) const { return FMembers.at(index); }
    // Null for a member that is not in the directory book.
    static TAddressBookEntry* RowEntry(const TQVEntity& entity);
    // Logged in to the group and not about to leave it.
    bool RowActive(int index) const;
    // The entries of the selected members that have one.
    std::vector<TAddressBookEntry*> SelectedEntries() const;
    // The hint over a row's presence square; empty elsewhere.
    QString PresenceHintAt(const QPoint& point) const;
    // Updates and opens the member menu for the current row; false when
    // the member has no directory entry.
    bool PopupMenuAt(const QPoint& screenPoint);
    // A dragged call dropped on a row: without Ctrl the member's call
    // address takes it directly, with Ctrl its numbers are offered.
    void DropCall(int row, const QMimeData* data, bool ctrl, const QPoint& screenPoint);

private:
    void OnNotify(uint32_t id, intptr_t param, void* data);
    const TGroupDescription* FindGroup() const;
    void PaintItem(const TDrawItemStruct& draw);
    void StartDrag();
    // Drops of calls and voice messages on the member rows.
    void CreateDropTarget();
    bool TakesDrop(const QMimeData* data) const;
    int RowAtScreen(const QPoint& screenPoint) const;
    bool eventFilter(QObject* watched, QEvent* event) override;

    TEnvironment FEnvironment;
    TGroupId FGroupId;
    TQVEntityDynArray FMembers;
    TQVEntity FLastSelected;
    QFrame* FHeaderPanel = nullptr;
    QLabel* FHeaderLabel = nullptr;
    TTabListBox* FMemberList = nullptr;
    QMenu* FMemberPopup = nullptr;
    QMenu* FCallMenu = nullptr;
    QAction* FChat = nullptr;
    QAction* FInstantMessage = nullptr;
    QAction* FEMail = nullptr;
    QAction* FVoiceMail = nullptr;
    QPoint FPressPoint;
    bool FDragArmed = false;
    bool FRebuilding = false;
    bool FObserving = false;
    std::unique_ptr<TProgramDropTarget> FDropTarget;
};
