// The directory view over a directory of 300 users: the current row across
// removals, the type-ahead and letter searches in the sort direction, the
// keys, the reload, the bold members of the active group, the columns menu
// and the column layout kept across a restart.

#include "QVDirectoryViewFrame.h"

#include "AddressBookDirectoryMerge.h"
#include "testing/AddressBookTestSupport.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "testing/ClientLibraryTestSupport.h"
#include "ClientState.h"
#include "KovrinGrid.h"
#include "QVDirectoryViewMediator.h"
#include "QuickSearchStatus.h"
#include "RBCTButtonsBar.h"
#include "SettingsContainer.h"
#include "UserMode.h"
#include "UserRoleGroupList.h"

#include "IPC_UserData.h"

#include <QAction>
#include <QBrush>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

#include <map>

namespace
{
// Keeps the settings in memory as text under "key/name", integers and booleans included, so a test
// can check the stored text itself. The fixture owns it, so it outlives a frame and lets a second
// frame read what the first one saved.
class TDirectoryViewStorage final : public TAbstractStorage
{
public:
    QString PathDelimiter() const override { return QStringLiteral("\\"); }
    // Each key counts as present, so whether a value was ever saved shows only in ValueExists or
    // in the fallback a read returns.
    bool KeyExists(const QString&) override { return true; }
    void DeleteKey(const QString&) override {}
    bool ValueExists(const QString& key, const QString& name) override { return Values.count(key + "/" + name) > 0; }
    void DeleteKeyValue(const QString& key, const QString& name) override { Values.erase(key + "/" + name); }
    void Flush() override {}
    QString ReadKeyString(const QString& key, const QString& name, const QString& fallback) override
    {
        const auto found = Values.find(key + "/" + name);
        return found == Values.end() ? fallback : found->second;
    }
    void WriteKeyString(const QString& key, const QString& name, const QString& text) override
    {
        Values[key + "/" + name] = text;
    }
    int ReadKeyInteger(const QString& key, const QString& name, int fallback) override
    {
        // The fallback goes in as text and comes back through toInt, so a missing value yields the
        // fallback, while stored text that is no number yields 0.
        return ReadKeyString(key, name, QString::number(fallback)).toInt();
    }
    void WriteKeyInteger(const QString& key, const QString& name, int value) override
    {
        WriteKeyString(key, name, QString::number(value));
    }
    bool ReadKeyBool(const QString& key, const QString& name, bool fallback) override
    {
        return ReadKeyInteger(key, name, fallback ? 1 : 0) != 0;
    }
    void WriteKeyBool(const QString& key, const QString& name, bool value) override
    {
        WriteKeyInteger(key, name, value ? 1 : 0);
    }
    std::map<QString, QString> Values;
};

// Stands in for the notification output during a test, so that announcements reach no real
// top-level windows and write no debug text.
class TDirectoryViewQuietOutput final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t, WPARAM, LPARAM) override {}
};

// The column's tag. It also serves as the column position in SetCol, which holds while the columns
// stand in their initial order.
constexpr int DirectoryViewLastNameColumn = 4; // "Last Name"

// The same id gives the same entity each time, so a test can find a user's entry again with
// EntryOfEntity. Users are built with 1 as the first part of the DB_ID, the tests' groups with 2.
TQVEntity DirectoryViewUser(int id)
{
    return ClientIdToEntity(IdOfDbId(DB_ID{1, id}));
}

// Fills the directory before each test and makes the frame on first use. User ids start at 100, so
// id 105 is Able005, id 150 is Able050 and id 399 is Zyzzyx; in the unsorted grid the data row is
// the id less 100.
class TQVDirectoryViewFrameTest : public TAddressBookModelTest
{
protected:
    void SetUp() override
    {
        TAddressBookModelTest::SetUp();
        // Replaced before the first user is merged, and the previous output is kept because
        // TearDown has to put it back.
        FPrevious = SetUINotificationOutput(&FOutput);
        // 300 users: Able000 ... Able298 and, last in the book, Zyzzyx.
        for (int i = 0; i < 300; ++i)
            AddUser(100 + i, QStringLiteral("Amy"),
                    i == 299 ? QStringLiteral("Zyzzyx") : QStringLiteral("Able%1").arg(i, 3, 10, QLatin1Char('0')));
    }
    void TearDown() override
    {
        // The frame goes first: its rows point at directory entries and its callbacks read this
        // fixture, so both must still exist while it is destroyed.
        FFrame.reset();
        SetUINotificationOutput(FPrevious);
        TAddressBookModelTest::TearDown();
    }
    void AddUser(int id, const QString& first, const QString& last)
    {
        // The info record holds bare pointers into these byte arrays, so they need to be named
        // locals that live until the merge returns; a temporary would leave the pointers dangling.
        const QByteArray firstName = first.toUtf8();
        const QByteArray lastName = last.toUtf8();
        const QByteArray number = QByteArray::number(id);
        UserClientInfo info{};
        info.First_Name = const_cast<char*>(firstName.constData());
        info.Last_Name = const_cast<char*>(lastName.constData());
        info.SIPAddress = const_cast<char*>("");
        info.BusinessPhone = const_cast<char*>(number.constData());
        MergeDirectoryUser(DirectoryViewUser(id), info, false);
    }
    // Made on the first call, so a test can prepare the directory or the settings beforehand.
    // After FFrame.reset() the next call builds a new frame over the same storage, which is how a
    // restart is played.
    TQVDirectoryViewFrame& Frame()
    {
        if (!FFrame)
        {
            TQVDirectoryViewFrame::TEnvironment environment;
            environment.UserStorage = [this] { return &FStorage; };
            // Read at each call, so a test switches the active mode by assigning FActiveGroup,
            // without a new frame.
            environment.ActiveModeGroup = [this] { return FActiveGroup; };
            environment.OpenEntry = [this](TAddressBookEntry* entry) {
                Opened << entry->GetPropertyText(QStringLiteral("Last Name"));
            };
            FFrame = std::make_unique<TQVDirectoryViewFrame>(nullptr, std::move(environment));
            FFrame->resize(600, 400);
            FFrame->show();
            // The type-ahead and the letter bar search the current column, so the tests' texts are
            // matched against last names only once this column is current.
            FFrame->View()->SetCol(DirectoryViewLastNameColumn);
        }
        return *FFrame;
    }
    TKovrinGrid& View() { return *Frame().View(); }
    QString CurrentLastName()
    {
        const TAddressBookEntry* entry = Frame().CurrentEntry();
        return entry != nullptr ? entry->GetPropertyText(QStringLiteral("Last Name")) : QStringLiteral("<none>");
    }
    // Sends real key events to the grid, one per character, so the text runs through the frame's
    // key handling and the search advances letter by letter.
    void Type(const QString& text) { QTest::keyClicks(&View(), text); }
    // Old sort keys are cleared first, which leaves the given column as the only key, at position
    // 0. The rows move only at the final Sort.
    void SortDescending(int tag)
    {
        View().Columns().ClearSorting();
        View().Columns().FindByTag(tag)->SetSortOrder(0);
        View().Columns().FindByTag(tag)->SetSortDescending(true);
        View().Sort();
    }

    TFakeClientLibrary FLibrary;
    // Declared after FLibrary because it is constructed from it; members are initialised in order
    // of declaration.
    TFakeClientLibraryScope FLibraryScope{FLibrary};
    TDirectoryViewQuietOutput FOutput;
    IUINotificationOutput* FPrevious = nullptr;
    TDirectoryViewStorage FStorage;
    TGroupId FActiveGroup = GetNullGroupId();
    QStringList Opened;
    // Declared last and so destroyed first, should it still exist then: the members above are in
    // use by its callbacks.
    std::unique_ptr<TQVDirectoryViewFrame> FFrame;
};
} // namespace

TEST_F(TQVDirectoryViewFrameTest, ShowsEveryDirectoryEntryWithTwoPresenceColumnsAndTheThirteenFields)
{
    ASSERT_EQ(View().GetDataRowCount(), 300);
    // Tags 0 and 1 are the presence columns and 2 to 14 the thirteen fields, which makes 15.
    ASSERT_EQ(View().ColumnsCount(), 15);
    EXPECT_EQ(View().FixedCols(), 2);
    EXPECT_EQ(View().Columns().FindByTag(0)->HeaderCaption(), "U");
    EXPECT_EQ(View().Columns().FindByTag(1)->HeaderCaption(), "A");
    EXPECT_EQ(View().Columns().FindByTag(2)->HeaderCaption(), "First");
    EXPECT_EQ(View().Columns().FindByTag(14)->HeaderCaption(), "Home QV");
    EXPECT_EQ(View().Columns().FindByTag(14)->PersistentTag(), "HomeSys");
    EXPECT_EQ(Frame().ButtonsBar()->BorderWidth(), 3);
}

TEST_F(TQVDirectoryViewFrameTest, WithTheLastRowCurrentRemovingThatUserLeavesTheNewLastRowCurrent)
{
    View().SetCurrentDataRow(299);
    ASSERT_EQ(CurrentLastName(), "Zyzzyx");
    DirectoryBook()->RemoveItem(Frame().CurrentEntry());
    // The grid re-reads its rows on this announcement, not on the removal itself. Position 299 no
    // longer exists among the 299 rows left, so the current row falls back to 298.
    UI_Notification(KM_ADDRESS_BOOK_CHANGED);
    EXPECT_EQ(View().GetDataRowCount(), 299);
    EXPECT_EQ(View().GetCurrentDataRow(), 298);
    EXPECT_EQ(CurrentLastName(), "Able298");
}

TEST_F(TQVDirectoryViewFrameTest, TypingAPrefixOnlyTheLastRowHasFindsItAndEnterFindsTheNextMatch)
{
    View().SetCurrentDataRow(0);
    // Only row 299 starts with "zy", so the search has to run through the whole grid from row 0.
    Type("zy");
    EXPECT_EQ(CurrentLastName(), "Zyzzyx");
    EXPECT_EQ(Frame().QuickSearch().Text(), "zy");
    EXPECT_FALSE(Frame().SearchPanel()->isHidden());
    EXPECT_EQ(Frame().SearchLabel()->text(), "zy");
    // A letter no row continues with stays out of the text.
    Type("q");
    EXPECT_EQ(Frame().QuickSearch().Text(), "zy");
    // Backspace edits; Enter moves on to the next match, wrapping.
    QTest::keyClick(&View(), Qt::Key_Backspace);
    // Two backspaces empty "zy", so the next letters start a new text instead of extending the old
    // one.
    QTest::keyClick(&View(), Qt::Key_Backspace);
    Type("able29");
    // Nine rows match, Able290 to Able298, and the first of them becomes current.
    EXPECT_EQ(CurrentLastName(), "Able290");
    QTest::keyClick(&View(), Qt::Key_Return);
    EXPECT_EQ(CurrentLastName(), "Able291");
    EXPECT_EQ(Frame().QuickSearch().Text(), "able29");
    // Another key resets the search.
    QTest::keyClick(&View(), Qt::Key_Escape);
    EXPECT_EQ(Frame().QuickSearch().Text(), "");
    EXPECT_TRUE(Frame().SearchPanel()->isHidden());
}

TEST_F(TQVDirectoryViewFrameTest, WithTheColumnSortedDescendingTheSearchRunsUpwardsAndWrapsToTheLastRow)
{
    SortDescending(DirectoryViewLastNameColumn);
    // Descending: Zyzzyx, Able298 ... Able000.
    ASSERT_EQ(TQVDirectoryViewMediator::EntryOfRow(View().GetRowObject(0))->GetPropertyText("Last Name"), "Zyzzyx");
    // Below Zyzzyx in row 0, row r holds the number 299 - r, so row 2 is Able297.
    View().SetCurrentDataRow(2); // Able297
    Type("able29");
    // The current row is itself tested first while typing. Able297 matches each prefix up to
    // "able29", so the row does not move.
    EXPECT_EQ(CurrentLastName(), "Able297");
    QTest::keyClick(&View(), Qt::Key_Return);
    // Enter leaves the current row out and goes on in the sort direction, here from row 2 to row
    // 1.
    EXPECT_EQ(CurrentLastName(), "Able298"); // upwards
    // Upwards from Zyzzyx (row 0) the search wraps to the last row.
    View().SetCurrentDataRow(0);
    // Without the reset the new letters would be added to the "able29" still held from above.
    Frame().QuickSearch().Reset();
    Type("able000");
    // The first "a" already wraps from row 0 to row 299, Able000, which then satisfies each
    // further letter and stays current.
    EXPECT_EQ(View().GetCurrentDataRow(), 299);
}

TEST_F(TQVDirectoryViewFrameTest, HomeAndEndGoToTheFirstAndLastRowsAndDeleteDoesNothing)
{
    View().SetCurrentDataRow(150);
    QTest::keyClick(&View(), Qt::Key_End);
    EXPECT_EQ(View().GetCurrentDataRow(), 299);
    QTest::keyClick(&View(), Qt::Key_Home);
    EXPECT_EQ(View().GetCurrentDataRow(), 0);
    QTest::keyClick(&View(), Qt::Key_Delete);
    // Both counts are checked: the grid must keep its rows and the book its entries.
    EXPECT_EQ(View().GetDataRowCount(), 300);
    EXPECT_EQ(DirectoryBook()->GetEntryCount(), 300);
}

TEST_F(TQVDirectoryViewFrameTest, WhileTheAddressBookReloadsTheGridHidesBehindTheUpdatingCaption)
{
    // Creates the frame now, since one made after the closing announcement would not have received
    // it.
    Frame();
    UI_Notification(KM_ADDRESS_BOOK_CLOSING);
    EXPECT_FALSE(Frame().GridShown());
    EXPECT_TRUE(View().isHidden());
    auto* caption = Frame().findChild<QLabel*>("ViewPanelCaption");
    ASSERT_NE(caption, nullptr);
    EXPECT_FALSE(caption->isHidden());
    EXPECT_EQ(caption->text(), "Updating QV directory...");
    // The rows are given up and not merely hidden, so no row pointer is left to an entry that the
    // reload may free.
    EXPECT_EQ(View().GetDataRowCount(), 0);
    UI_Notification(KM_ADDRESS_BOOK_OPENED);
    EXPECT_FALSE(View().isHidden());
    EXPECT_EQ(View().GetDataRowCount(), 300);
}

TEST_F(TQVDirectoryViewFrameTest, AMemberOfTheActiveGroupIsBoldOthersAreNot)
{
    const TGroupId sales = IdOfDbId(DB_ID{2, 500});
    TGroupList& groups = TClientState::Instance().UserMode().GroupList();
    groups.AddOrUpdateGroup(sales, 3, QStringLiteral("Sales"));
    // The user joins the group before the first check, which shows that membership alone does not
    // make a row bold; the group must also be the active one.
    groups.FindGroup(sales)->AddMember(DirectoryViewUser(105));
    // Asks the mediator directly with the entry's pointer as the row and no cell state, so neither
    // painting nor the current row plays a part.
    const auto bold = [this](int id) {
        QFont font;
        QBrush brush;
        TCellTextLayout layout;
        void* row = EntryOfEntity(DirectoryViewUser(id));
        Frame().Mediator().GetCellColors(&View(), DirectoryViewLastNameColumn, row, 0, font, brush, layout);
        return font.bold();
    };
    EXPECT_FALSE(bold(105)); // the user mode
    FActiveGroup = sales;
    EXPECT_TRUE(bold(105));
    EXPECT_FALSE(bold(106));
}

TEST_F(TQVDirectoryViewFrameTest, TheColumnsMenuNeverHidesTheLastFieldColumn)
{
    // Hides the field columns with tags 3 to 14, so that tag 2 is the last one visible.
    for (int tag = 3; tag < DirectoryColumnCount; ++tag)
        Frame().ToggleColumn(tag);
    ASSERT_TRUE(View().Columns().FindByTag(2)->Visible());
    Frame().BuildColumnsPopup();
    const QList<QAction*> items = Frame().PopupColumns()->actions();
    // One item per field, so item i stands for tag i + 2. Item 0 is checked but disabled as the
    // last visible column; item 1 is hidden and can be shown again.
    ASSERT_EQ(items.size(), 13);
    EXPECT_TRUE(items.at(0)->isChecked());
    EXPECT_FALSE(items.at(0)->isEnabled());
    EXPECT_TRUE(items.at(1)->isEnabled());
    // The direct call is refused too, so the rule does not rest on the disabled menu item alone.
    Frame().ToggleColumn(2);
    EXPECT_TRUE(View().Columns().FindByTag(2)->Visible());
    // The presence columns are not offered and stay.
    Frame().ToggleColumn(0);
    EXPECT_TRUE(View().Columns().FindByTag(0)->Visible());
}

TEST_F(TQVDirectoryViewFrameTest, ALetterButtonFindsTheNextRowStartingWithOneOfItsLettersInTheSortDirection)
{
    View().SetCurrentDataRow(0);
    // Zyzzyx is the only last name starting with one of these letters, so the search goes from row
    // 0 to row 299.
    Frame().IndexButtonClick(QStringLiteral("xyz"));
    EXPECT_EQ(CurrentLastName(), "Zyzzyx");
    Frame().IndexButtonClick(QStringLiteral("a-d"));
    EXPECT_EQ(CurrentLastName(), "Able000"); // wrapped
    // The search starts past the current row, so pressing the same button again steps to the next
    // match.
    Frame().IndexButtonClick(QStringLiteral("a-d"));
    EXPECT_EQ(CurrentLastName(), "Able001");
    SortDescending(DirectoryViewLastNameColumn);
    // Sorting has moved the rows, so the entry is looked up by its pointer. Id 150 is Able050, in
    // row 249 when descending; the next match upwards is row 248, Able051.
    View().SetCurrentDataRow(View().IndexOfRowObject(EntryOfEntity(DirectoryViewUser(150))));
    Frame().IndexButtonClick(QStringLiteral("a-d"));
    EXPECT_EQ(CurrentLastName(), "Able051");
}

TEST_F(TQVDirectoryViewFrameTest, SortOrderWidthsAndHiddenColumnsSurviveARestart)
{
    SortDescending(DirectoryViewLastNameColumn);
    View().Columns().FindByTag(7)->SetWidth(133);
    Frame().ToggleColumn(9);
    Frame().SaveColumns();
    // Read straight from the storage to show that the layout was written before the frame is
    // destroyed.
    EXPECT_FALSE(FStorage.Values["QVDirectoryView/SortColumn"].isEmpty());
    FFrame.reset();

    // The call to Frame() builds the second frame over the same storage; the refresh after it
    // brings the rows into the restored order.
    Frame().RestoreColumns();
    Frame().Refresh();
    const TKovrinGridColumn* last = View().Columns().FindByTag(DirectoryViewLastNameColumn);
    EXPECT_EQ(last->SortOrder(), 0);
    EXPECT_TRUE(last->SortDescending());
    EXPECT_EQ(View().Columns().FindByTag(7)->GetWidth(), 133);
    EXPECT_FALSE(View().Columns().FindByTag(9)->Visible());
    // Checks the order of the rows as well, since the column could carry its sort marks without
    // the rows having been sorted by them.
    EXPECT_EQ(TQVDirectoryViewMediator::EntryOfRow(View().GetRowObject(0))->GetPropertyText("Last Name"), "Zyzzyx");
}

TEST_F(TQVDirectoryViewFrameTest, UsersComeBeforeGroupsWhateverTheSortColumnSays)
{
    // By text alone "Aardvark group" would come before Able000. The kind is compared first, so the
    // group lands behind the 300 users, at index 300.
    TAddressBookEntry* group = DirectoryBook()->AddSystemEntry(GroupIdToEntity(IdOfDbId(DB_ID{2, 7})), false);
    group->SetPropertyText(QStringLiteral("Last Name"), QStringLiteral("Aardvark group"));
    // The entry was added without an announcement, so the rows have to be re-read by hand.
    Frame().Refresh();
    View().Columns().ClearSorting();
    View().Columns().FindByTag(DirectoryViewLastNameColumn)->SetSortOrder(0);
    View().Sort();
    EXPECT_EQ(View().IndexOfRowObject(group), 300);
}

TEST_F(TQVDirectoryViewFrameTest, ARenamedUserSortsByItsNewNameOnceTheChangeIsAnnounced)
{
    SortDescending(DirectoryViewLastNameColumn);
    TAddressBookEntry* first = TQVDirectoryViewMediator::EntryOfRow(View().GetRowObject(0));
    ASSERT_EQ(first->GetPropertyText("Last Name"), "Zyzzyx");
    // Changes the text in place, while the mediator may still remember the old one for sorting.
    // The announcement re-reads the rows, which drops the remembered texts.
    first->SetPropertyText(QStringLiteral("Last Name"), QStringLiteral("Aaron"));
    UI_Notification(KM_ADDRESS_BOOK_CHANGED);
    // "Aaron" sorts before "Able000", so in descending order it moves from the first row to the
    // last.
    EXPECT_EQ(View().IndexOfRowObject(first), 299);
}

TEST_F(TQVDirectoryViewFrameTest, EnterOpensTheCurrentEntryOnlyWhileNoSearchTextIsTyped)
{
    View().SetCurrentDataRow(3);
    QTest::keyClick(&View(), Qt::Key_Return);
    EXPECT_EQ(Opened, (QStringList{"Able003"}));
    // Able003 matches up to "able"; the "1" moves on to Able100. Enter then takes the next match,
    // Able101, and the count of opened entries stays at 1.
    Type("able1");
    QTest::keyClick(&View(), Qt::Key_Return); // the next match, nothing opened
    EXPECT_EQ(Opened.size(), 1);
    EXPECT_EQ(CurrentLastName(), "Able101");
}
