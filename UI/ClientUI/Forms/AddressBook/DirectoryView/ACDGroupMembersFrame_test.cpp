// The ACD group members view: the own entity left out, the selection kept
// by position, members without a directory entry, logging out greying at
// the next group change, and calls dropped on a member.

#include "ACDGroupMembersFrame.h"

#include "AddressBookDirectoryMerge.h"
#include "testing/AddressBookTestSupport.h"
#include "AppNotifications.h"
#include "ClientConnect.h"
#include "testing/ClientLibraryTestSupport.h"
#include "DragObjectMimeData.h"
#include "NeighbourServices.h"
#include "TabList.h"
#include "UserRoleGroupList.h"

#include "IPC_Client2UI.h"
#include "IPC_UserData.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>

#include <gtest/gtest.h>

namespace
{
// Both outputs are empty, so notifications raised during a test do nothing through this interface,
// neither a debug line nor a message to a window.
class TMembersQuietOutput final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t, WPARAM, LPARAM) override {}
};

// Derives the entity from a database id whose first part is fixed at 1, so the same number given
// to AddUser, Member and RemoveMember names the same user.
TQVEntity MembersUser(int id)
{
    return ClientIdToEntity(IdOfDbId(DB_ID{1, id}));
}

// A voice call being dragged; only its kind is read.
class TMembersCall final : public ISession
{
public:
    int Kind() const override { return 1; }
    bool IsValid() const override { return true; }
    bool IsActive() const override { return true; }
    bool IsConnected() const override { return true; }
    QString StateText() const override { return {}; }
    QString DisplayName() const override { return {}; }
    QString Number() const override { return {}; }
    double StartTime() const override { return 0; }
    TGroupId GroupId() const override { return GetNullGroupId(); }
    int EncryptionState() const override { return 0; }
    QString EncryptionInfo() const override { return {}; }
    TSessionCmdSet ShownCommands() const override { return {}; }
    TSessionCmdSet EnabledCommands() const override { return {}; }
    bool DefaultCommand(TSessionCmd&) const override { return false; }
};

// Hands out the one call it was built with, whatever index is asked for. It keeps a bare pointer,
// so the call has to outlive the list.
class TMembersCallList final : public ISessionList
{
public:
    explicit TMembersCallList(ISession* call) : FCall(call) {}
    void Clear() override {}
    int GetCount() const override { return 1; }
    ISession* GetItem(int) const override { return FCall; }
    bool Contains(const ISession* session) const override { return session == FCall; }
    bool IsActiveCall(const ISession*) const override { return true; }
    int CountActive(unsigned) const override { return 1; }
    bool ExecuteCommand(ISession*, TSessionCmd) override { return false; }
    void HandleCommand(const CLNT_Command&) override {}
    void MarkCommandRejected(uint32_t) override {}
    void UpdateCallNotes(int32_t) override {}

private:
    ISession* FCall;
};

// Records the transfers the frame asks for.
class TMembersCalls final : public TNeutralCallsServices
{
public:
    // Notes the entry's call address and the flag as a digit: user 101 with offerNumbers set gives
    // "numbers 101 1". Returning true reports the transfer as done.
    bool TransferToEntry(const TAddressBookEntry* entry, ISession*, bool offerNumbers, const QPoint&) override
    {
        Journal << QStringLiteral("numbers %1 %2").arg(entry->GetCallAddress()).arg(offerNumbers);
        return true;
    }
    // Notes the number alone, so the journal prefix tells which of the two ways the frame chose.
    bool BlindTransfer(ISession*, const QString& number) override
    {
        Journal << QStringLiteral("blind %1").arg(number);
        return true;
    }
    QStringList Journal;
};

// Keeps the directory and the group apart: AddUser fills the first, Member the second. That is how
// a test gets a member such as 900 that is in the group but has no directory entry.
class TACDGroupMembersFrameTest : public TAddressBookModelTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first, as the users below are merged into the directory it
        // prepares. None of the four is a group member yet; a test adds those it needs.
        TAddressBookModelTest::SetUp();
        FPrevious = SetUINotificationOutput(&FOutput);
        FPreviousCalls = SetCallsServices(&FCalls);
        for (int id : {101, 102, 103, 104})
            AddUser(id);
        FGroups.AddOrUpdateGroup(FSales, 3, QStringLiteral("Sales"));
    }
    void TearDown() override
    {
        // The frame goes while the fake services and output are still installed. They are then put
        // back in the reverse order of SetUp, and the base fixture is taken down last.
        FFrame.reset();
        SetCallsServices(FPreviousCalls);
        SetUINotificationOutput(FPrevious);
        TAddressBookModelTest::TearDown();
    }
    void AddUser(int id)
    {
        // The structure below holds bare character pointers, so these two arrays must stay alive
        // until the merge has returned.
        const QByteArray last = QByteArray("User") + QByteArray::number(id);
        const QByteArray number = QByteArray::number(id);
        UserClientInfo info{};
        info.First_Name = const_cast<char*>("Ann");
        info.Last_Name = const_cast<char*>(last.constData());
        info.SIPAddress = const_cast<char*>("");
        // The phone number is the id in digits, which is why the transfer tests expect "101" for
        // user 101.
        info.BusinessPhone = const_cast<char*>(number.constData());
        MergeDirectoryUser(MembersUser(id), info, false);
    }
    // The lookup result is dereferenced unchecked, so this works only after SetUp has added the
    // group.
    TGroupDescription& Sales() { return *FGroups.FindGroup(FSales); }
    // Returns a reference into the group, so a test can change the login state later and the group
    // itself sees it.
    TACDGroupMember& Member(int id, bool loggedIn = true)
    {
        TACDGroupMember& member = Sales().AddMember(MembersUser(id));
        member.SetLoggedIn(loggedIn);
        return member;
    }
    // Creates the frame on first use, which lets a test fill the group before the frame reads it.
    // Membership changes made afterwards are announced through GroupChanged.
    TACDGroupMembersFrame& Frame()
    {
        if (!FFrame)
        {
            TACDGroupMembersFrame::TEnvironment environment;
            environment.FindGroup = [this](const TGroupId& id) { return FGroups.FindGroup(id); };
            environment.GroupName = [](const TGroupId&) { return QStringLiteral("Sales"); };
            FFrame = std::make_unique<TACDGroupMembersFrame>(nullptr, std::move(environment));
            FFrame->resize(200, 300);
            FFrame->show();
            FFrame->SetGroup(FSales);
        }
        return *FFrame;
    }
    // A row without an entry adds an empty string instead of being skipped, so positions in the
    // result match the row numbers.
    QStringList Names()
    {
        QStringList names;
        for (int i = 0; i < Frame().RowCount(); ++i)
        {
            const TAddressBookEntry* entry = TACDGroupMembersFrame::RowEntry(Frame().RowEntity(i));
            names << (entry != nullptr ? entry->GetDisplayName() : QString());
        }
        return names;
    }
    // The notification is passed by address and lives on the stack, so its handlers must be
    // finished with it when the call returns.
    void GroupChanged()
    {
        IPC_Client2UI::CLNT_UI_ACDGroup_Notification notification{};
        notification.GroupID = DbIdOfId(FSales);
        UI_Notification(KM_ACD_GROUP_CHANGED, 0, reinterpret_cast<LPARAM>(&notification));
    }

    // The order of these fields matters: the library must exist before the scope that refers to
    // it, and destruction runs the other way round.
    TFakeClientLibrary FLibrary;
    TFakeClientLibraryScope FLibraryScope{FLibrary};
    TMembersQuietOutput FOutput;
    IUINotificationOutput* FPrevious = nullptr;
    TMembersCalls FCalls;
    ICallsServices* FPreviousCalls = nullptr;
    TGroupList FGroups;
    TGroupId FSales = IdOfDbId(DB_ID{2, 500});
    std::unique_ptr<TACDGroupMembersFrame> FFrame;
};
} // namespace

TEST_F(TACDGroupMembersFrameTest, TheHeaderReadsABlankAndTheGroupsNameAndTheMembersFollowInGroupOrder)
{
    // 103 joins before 101, so a frame that sorted by id or name would fail here.
    Member(103);
    Member(101);
    EXPECT_EQ(Frame().HeaderLabel()->text(), " Sales");
    EXPECT_EQ(Names(), (QStringList{"Ann User103", "Ann User101"}));
    EXPECT_EQ(Frame().MemberList()->count(), 2);
}

TEST_F(TACDGroupMembersFrameTest, AGroupWhoseOnlyMemberIsTheUserIsEmpty)
{
    // The group does hold a member here, yet both the row count and the list widget must show 0.
    Sales().AddMember(TClientConnection::Instance().GetOwnEntity());
    EXPECT_EQ(Frame().RowCount(), 0);
    EXPECT_EQ(Frame().MemberList()->count(), 0);
}

TEST_F(TACDGroupMembersFrameTest, WhenTheSelectedMemberLeavesTheSelectionKeepsItsPositionOrGoesToTheLastRow)
{
    for (int id : {101, 102, 103})
        Member(id);
    // The rows are 101, 102 and 103, so row 1 is 102. Once it is removed, 103 moves up into row 1
    // and the selection stays there.
    Frame().MemberList()->setCurrentRow(1);
    Sales().RemoveMember(MembersUser(102));
    GroupChanged();
    EXPECT_EQ(Frame().MemberList()->currentRow(), 1);
    EXPECT_EQ(Names().at(1), "Ann User103");
    // Only 101 is left now. Position 1 is past the end, so the selection falls back to the last
    // row, 0.
    Sales().RemoveMember(MembersUser(103));
    GroupChanged();
    EXPECT_EQ(Frame().MemberList()->currentRow(), 0);
    // Another group's change leaves the rows alone.
    Member(104);
    IPC_Client2UI::CLNT_UI_ACDGroup_Notification other{};
    // Member 104 was added without an announcement. Group 501 is not the one shown, so the count
    // must stay at 1 and not become 2.
    other.GroupID = DB_ID{2, 501};
    UI_Notification(KM_ACD_GROUP_CHANGED, 0, reinterpret_cast<LPARAM>(&other));
    EXPECT_EQ(Frame().RowCount(), 1);
}

TEST_F(TACDGroupMembersFrameTest, AMemberWithoutDirectoryEntryIsNamelessHasNoMenuAndStaysOutOfDrags)
{
    Member(101);
    Member(900); // not in the directory
    ASSERT_EQ(Names(), (QStringList{"Ann User101", ""}));
    // Both rows are selected, but only the one with an entry may come back.
    Frame().MemberList()->selectAll();
    const std::vector<TAddressBookEntry*> dragged = Frame().SelectedEntries();
    ASSERT_EQ(dragged.size(), 1u);
    EXPECT_EQ(dragged.front()->GetDisplayName(), "Ann User101");
    Frame().MemberList()->setCurrentRow(1);
    // The point is the same in both calls; what differs is the current row, and that decides
    // whether a menu opens.
    EXPECT_FALSE(Frame().PopupMenuAt(QPoint(0, 0)));
    Frame().MemberList()->setCurrentRow(0);
    EXPECT_TRUE(Frame().PopupMenuAt(QPoint(0, 0)));
    // Closes the popup so that it does not stay open beyond this test.
    Frame().MemberPopup()->hide();
}

TEST_F(TACDGroupMembersFrameTest, AMemberLoggingOutOfTheGroupGreysAtTheNextGroupChange)
{
    TACDGroupMember& member = Member(101);
    Member(102, false);
    EXPECT_TRUE(Frame().RowActive(0));
    EXPECT_FALSE(Frame().RowActive(1));
    member.SetLoggedIn(false);
    GroupChanged();
    EXPECT_FALSE(Frame().RowActive(0));
    // Logged in again but marked for removal, the member is still expected to read as inactive.
    member.SetLoggedIn(true);
    member.SetPendingRemoval(true);
    EXPECT_FALSE(Frame().RowActive(0));
}

TEST_F(TACDGroupMembersFrameTest, ACallDroppedWithoutCtrlGoesToTheCallAddressWithCtrlThroughTheNumbers)
{
    Member(101);
    Member(900);
    TMembersCall call;
    TMembersCallList list(&call);
    // The drag object holds the addresses of the call and the list. Both are declared earlier and
    // so outlive it.
    TDragObjectMimeData data(std::make_shared<TSessionDragObject>(&call, &list));
    // The third argument stands for Ctrl. Three drops leave two journal lines, because row 1 has
    // no entry to transfer to.
    Frame().DropCall(0, &data, false, QPoint());
    Frame().DropCall(0, &data, true, QPoint());
    Frame().DropCall(1, &data, false, QPoint()); // no entry: nothing
    EXPECT_EQ(FCalls.Journal, (QStringList{"blind 101", "numbers 101 1"}));
}

// A dragged call shows a copy over a member's row, even when the source
// proposes a move (Shift), none between rows, and is dropped on the row;
// the source is told of a copy. A drag of anything else shows nothing.
TEST_F(TACDGroupMembersFrameTest, ACallDraggedOnAMemberIsACopyWhateverTheSourceProposes)
{
    Member(101);
    TMembersCall call;
    TMembersCallList list(&call);
    TDragObjectMimeData data(std::make_shared<TSessionDragObject>(&call, &list));
    auto* members = Frame().findChild<QListWidget*>(QStringLiteral("MemberList"));
    ASSERT_NE(members, nullptr);
    // Qt delivers drag events of a scroll area to its viewport, so the events are sent there and
    // the points are in its coordinates.
    QWidget* viewport = members->viewport();
    const QPoint onRow = members->visualItemRect(members->item(0)).center();
    // Two pixels above the bottom edge, well below the single row.
    const QPoint belowRows(onRow.x(), viewport->height() - 2);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;

    QDragEnterEvent enter(onRow, actions, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDragMoveEvent away(belowRows, actions, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(viewport, &away);
    EXPECT_FALSE(away.isAccepted());
    // Coming back to the row must be accepted again, so a refusal at one point may not end the
    // whole drag.
    QDragMoveEvent back(onRow, actions, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(viewport, &back);
    EXPECT_TRUE(back.isAccepted());
    EXPECT_EQ(back.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(onRow), actions, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(viewport, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    EXPECT_EQ(FCalls.Journal, QStringList{"blind 101"});

    QMimeData text;
    // The text equals the member's number, so the refusal shows that the kind of data counts and
    // not its content.
    text.setText(QStringLiteral("101"));
    QDragEnterEvent other(onRow, actions, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &other);
    QDragMoveEvent otherMove(onRow, actions, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &otherMove);
    EXPECT_FALSE(otherMove.isAccepted());
    QDropEvent otherDrop(QPointF(onRow), actions, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &otherDrop);
    EXPECT_FALSE(otherDrop.isAccepted());
    // Still the single line from the call's drop, so the text drop started no transfer.
    EXPECT_EQ(FCalls.Journal, QStringList{"blind 101"});
}
