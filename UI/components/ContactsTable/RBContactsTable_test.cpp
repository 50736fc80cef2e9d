/*
 * Drives a table of contact cards and its letter bar with synthetic Qt events, then checks exact
 * pixels, list indexes and owner callbacks. The fixture gives its tests a fresh table with a 300
 * by 150 client, so expected coordinates can be worked out by hand from the card height, the
 * border and the column width. Helpers turn a card into a point in its caption and deliver mouse
 * events to the viewport, while keys go to the table or its open editor. Events are delivered
 * synchronously, but focus changes, window activation and deferred deletion need posted events to
 * be processed before their results are checked. Later tests build windows, byte streams or letter
 * bars of their own where the fixture's table is not enough.
 */
#include "RBContactsTable.h"

#include "RBCTButtonsBar.h"
#include "QtTestApplication.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
// A key press and release as the keyboard delivers them.
void SendTableKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                  const QString& typed = QString())
{
    // Explicit text wins, a space bar press gets its blank, and other keys carry an empty text.
    // That is how a caller chooses between a key that types a character and one that does not.
    const QString text = !typed.isEmpty() ? typed : key == Qt::Key_Space ? QStringLiteral(" ") : QString();
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    // The release goes to the same widget after the press has been fully handled. A widget that
    // closes on the press, such as the editor on Esc or Enter, must therefore still exist until
    // this call returns.
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

// Cards of 40 pixels: a 16-pixel caption band over two 12-pixel lines.
class ContactsTableFixture : public ::testing::Test
{
protected:
    // Runs before each test of the fixture. The application has to exist before the first widget
    // is built, and the two heights are set before any card is added, so the later pixel values
    // hold: 16 + 2 * 12 = 40 for a card with two lines.
    void SetUp() override
    {
        EnsureTestApplication();
        Table = std::make_unique<TQVRBContactsTable>();
        Table->SetItemLineHeight(12);
        Table->SetCaptionHeight(16);
        SetClientSize(300, 150);
        Table->show();
    }

    // Sizes the viewport, not the widget. The frame and scroll bar take space that is not known
    // beforehand, so the table is first made 100 pixels too large, the difference between widget
    // and viewport is measured, and the second resize adds exactly that. The assertion ends this
    // helper but not a test that calls it.
    void SetClientSize(int width, int height)
    {
        Table->resize(width + 100, height + 100);
        Table->show();
        const QSize extra = Table->size() - Table->viewport()->size();
        Table->resize(width + extra.width(), height + extra.height());
        ASSERT_EQ(Table->viewport()->size(), QSize(width, height));
    }

    // Adds one line with a name ("Phone=...") and one without ("note"), so a card made here has
    // both kinds of line. The lines go in after the card itself, which is why the layout is redone
    // before a caller asks for positions.
    TRBContactsTableItem* AddCard(const QString& caption)
    {
        TRBContactsTableItem* item = Table->Items().Add(caption);
        item->SubItems() << QStringLiteral("Phone=") + caption << QStringLiteral("note");
        Table->Relayout();
        return item;
    }

    void AddCards(int count)
    {
        // The cards are added inside one update. The captions are padded to two digits ("Card 00",
        // "Card 01"), so their text order agrees with their list order for up to 100 cards.
        Table->Items().BeginUpdate();
        for (int i = 0; i < count; ++i)
            AddCard(QStringLiteral("Card %1").arg(i, 2, 10, QLatin1Char('0')));
        Table->Items().EndUpdate();
    }

    TRBContactsTableItem* Item(int index) { return Table->Items().Items(index); }

    // Sends the event to the viewport, whose coordinates are the ones the card rectangles use. A
    // held button is reported for a press but not for a move, so a drag made with this helper
    // depends on what the table remembered from the press.
    void Mouse(QEvent::Type type, const QPoint& point, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
        QMouseEvent event(type, QPointF(point), QPointF(Table->viewport()->mapToGlobal(point)),
                          type == QEvent::MouseMove ? Qt::NoButton : button, buttons, modifiers);
        QApplication::sendEvent(Table->viewport(), &event);
    }
    void Press(TRBContactsTableItem* item, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Mouse(QEvent::MouseButtonPress, CaptionPoint(item), Qt::LeftButton, modifiers);
    }
    void Release(TRBContactsTableItem* item, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Mouse(QEvent::MouseButtonRelease, CaptionPoint(item), Qt::LeftButton, modifiers);
    }
    void Click(TRBContactsTableItem* item, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Press(item, modifiers);
        Release(item, modifiers);
    }
    // Ten pixels in and five down lies inside the 16-pixel caption band, so a click here hits the
    // card and none of its lines. The display rectangle already has the scroll position taken off,
    // so the point must be asked for again after a scroll.
    QPoint CaptionPoint(TRBContactsTableItem* item) { return item->GetDisplayRect().topLeft() + QPoint(10, 5); }

    // Walks the list rather than the table's own selection, so the result is in list order
    // whatever order the cards were selected in. The indexes are those of the moment and shift
    // when a card is deleted.
    QList<int> SelectedIndexes()
    {
        QList<int> indexes;
        for (int i = 0; i < Table->Items().Count(); ++i)
            if (Table->IsItemSelected(Item(i)))
                indexes.append(i);
        return indexes;
    }

    // The fixture owns the table. A test that puts it into another window has to take it out again
    // before that window is destroyed, or the table would be freed twice.
    std::unique_ptr<TQVRBContactsTable> Table;
};
} // namespace

TEST_F(ContactsTableFixture, StartsWithItsDefaults)
{
    // A separate table is used because the fixture has already changed the line height of its own.
    TRBContactsTable table;
    EXPECT_EQ(table.ItemLineHeight(), 16);
    EXPECT_EQ(table.CaptionHeight(), 16);
    EXPECT_EQ(table.CaptionColor(), QColor(192, 192, 192));
    EXPECT_EQ(table.ColumnWidth(), 100);
    EXPECT_EQ(table.ItemTextWidth(), 70);
    EXPECT_EQ(table.BorderWidth(), 6);
    EXPECT_EQ(table.NoItemsText(), QStringLiteral("No Items"));
    EXPECT_TRUE(table.ShowDividers());
    EXPECT_TRUE(table.AllowSizing());
    EXPECT_TRUE(table.RightClickSelect());
    EXPECT_FALSE(table.Sorted());
    EXPECT_FALSE(table.ReadOnly());
    EXPECT_EQ(table.MaxItemHintWidth(), 100);
    EXPECT_FALSE(table.ItemsHints());
    EXPECT_FALSE(table.SuppressMouseUpSelect);
    EXPECT_EQ(table.Color(), QColor(255, 255, 255));
    // Widths out of range are clamped, not refused. The order matters here: the column is narrowed
    // to its minimum first, and a name width of 500 then comes back as 40.
    table.SetColumnWidth(10);
    EXPECT_EQ(table.ColumnWidth(), TRBContactsTable::MinColumnWidth);
    table.SetItemTextWidth(500);
    EXPECT_EQ(table.ItemTextWidth(), 40);
    table.SetMaxItemHintWidth(3);
    EXPECT_EQ(table.MaxItemHintWidth(), 20);
    // A card without an owning list must still answer: it has no index, an empty rectangle and a
    // default height, and its hint is on.
    TRBContactsTableItem loose(nullptr);
    EXPECT_EQ(loose.GetHeight(), 16);
    EXPECT_EQ(loose.Index(), -1);
    EXPECT_TRUE(loose.GetDisplayRect().isNull());
    EXPECT_TRUE(loose.ShowHint());
}

TEST_F(ContactsTableFixture, StacksTwentyCardsThreeAColumnIntoSevenColumns)
{
    AddCards(20);
    ASSERT_EQ(Item(0)->GetHeight(), 40);
    // Tops step by 46, the card's 40 plus the border of 6. The third card ends at 98 + 40 = 138; a
    // fourth would start at 144 and end at 184, past the client height of 150, so it opens the
    // next column.
    const int tops[] = {6, 52, 98};
    for (int i = 0; i < 20; ++i)
    {
        EXPECT_EQ(Item(i)->Column(), i / 3) << i;
        EXPECT_EQ(Item(i)->Top(), tops[i % 3]) << i;
    }
    EXPECT_EQ(Table->ColumnCount(), 7);
    // Seven columns of 100 plus eight double borders of 12 give 700 + 96 = 796. The scroll range
    // is what exceeds the 300-pixel client, so it ends at 496.
    EXPECT_EQ(Table->ContentWidth(), 796);
    EXPECT_EQ(Table->horizontalScrollBar()->maximum(), 796 - 300);
    // Pitch 112: column 2 starts at 6 + 224.
    EXPECT_EQ(Item(7)->GetDisplayRect(), QRect(230 - Table->ScrollPosition(), 52, 100, 40));
    // Card 7 covers 52 up to 92 and the next card starts at 98, so a point at 60 hits it and one
    // at 95 falls between the two.
    EXPECT_EQ(Table->GetItemAt(235 - Table->ScrollPosition(), 60), Item(7));
    EXPECT_EQ(Table->GetItemAt(235 - Table->ScrollPosition(), 95), nullptr); // the gap under it
    // Line rectangles: the name part is ItemTextWidth wide.
    const QRect card = Item(7)->GetDisplayRect();
    EXPECT_EQ(Item(7)->GetSubItemLineRect(1), QRect(card.left(), 52 + 16 + 12, 100, 12));
    EXPECT_EQ(Item(7)->GetSubItemNameRect(0).width(), 70);
    // The value takes what the name leaves: 100 - 70 = 30 pixels, on the line right under the
    // caption at 52 + 16 = 68. A line without a name gives its value the whole card less 3 pixels
    // on either side.
    EXPECT_EQ(Item(7)->GetSubItemValueRect(0), QRect(card.left() + 70, 68, 30, 12));
    EXPECT_EQ(Item(7)->GetSubItemNameRect(1).width(), 100); // "note" has no name
    EXPECT_EQ(Item(7)->GetSubItemValueRect(1), QRect(card.left() + 3, 80, 94, 12));
    EXPECT_EQ(Table->SubItemAt(Item(7), 52 + 16 + 13), 1);
    EXPECT_EQ(Table->SubItemAt(Item(7), 52 + 3), -1);
}

TEST_F(ContactsTableFixture, ACardTallerThanTheClientStandsAloneAndTheContentIsNeverNarrowerThanTheClient)
{
    AddCard(QStringLiteral("small"));
    TRBContactsTableItem* tall = AddCard(QStringLiteral("tall"));
    // Ten more lines make 12 in all, so the card is 16 + 12 * 12 = 160 pixels high and fits no
    // column of a 150-pixel client. It starts at the top of a column of its own, and the next card
    // does not join it.
    for (int i = 0; i < 10; ++i)
        tall->SubItems() << QStringLiteral("line");
    AddCard(QStringLiteral("after"));
    Table->Relayout();
    EXPECT_EQ(Item(1)->Column(), 1);
    EXPECT_EQ(Item(1)->Top(), 6);
    EXPECT_GT(Item(1)->GetHeight(), 150);
    EXPECT_EQ(Item(2)->Column(), 2);
    EXPECT_EQ(Table->ContentWidth(), 348); // 2 * 6 * 4 + 3 * 100
    Table->Items().Clear();
    // With no cards there are no columns, yet the content is still as wide as the client, so there
    // is nothing to scroll. Clearing also has to drop the focus, which would otherwise point at a
    // freed card.
    EXPECT_EQ(Table->ColumnCount(), 0);
    EXPECT_EQ(Table->ContentWidth(), 300);
    EXPECT_EQ(Table->Focused(), nullptr);
}

TEST_F(ContactsTableFixture, RightToLeftMirrorsTheColumns)
{
    AddCards(20);
    // Positions are stored with the scroll position added back, because the table may be scrolled
    // differently after the direction changes.
    std::vector<int> leftToRight;
    for (int i = 0; i < 20; ++i)
        leftToRight.push_back(Item(i)->GetDisplayRect().left() + Table->ScrollPosition());
    Table->setLayoutDirection(Qt::RightToLeft);
    Table->Relayout();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Item(i)->GetDisplayRect().left() + Table->ScrollPosition() + leftToRight[i] + 100, 796) << i;
    // The focused first card is in view on the right.
    const QRect first = Item(0)->GetDisplayRect();
    EXPECT_GE(first.left(), 0);
    EXPECT_LE(first.left() + first.width(), 300);
    // The name part sits at the card's right.
    EXPECT_EQ(Item(0)->GetSubItemNameRect(0).left() + 70, first.left() + first.width());
}

TEST_F(ContactsTableFixture, DraggingADividerKeepsTheWidthBetween40AndTheClientLessTheBorders)
{
    AddCards(6);
    int sized = 0;
    int sizedTo = 0;
    Table->OnColumnSized = [&](TRBContactsTable*, int width) {
        ++sized;
        sizedTo = width;
    };
    // Divider 1 follows the first column: border 6, column 100 and border 6 put it at 112. Two
    // columns fit the client, so nothing is scrolled and this is a client coordinate too.
    const int divider = Table->DividerX(1);
    ASSERT_EQ(divider, 112);
    // The divider can be grabbed 2 pixels off its line, and the cursor shows this before a button
    // is pressed.
    Mouse(QEvent::MouseMove, QPoint(divider + 2, 60));
    EXPECT_EQ(Table->viewport()->cursor().shape(), Qt::SplitHCursor);
    Mouse(QEvent::MouseButtonPress, QPoint(divider + 2, 60));
    // The width follows the pointer as x - 12. At 20 that would be 8, which is raised to 40; at
    // 1000 it would be 988, which is cut to 288 so that the column and its borders still fit the
    // client.
    Mouse(QEvent::MouseMove, QPoint(20, 60));
    EXPECT_EQ(Table->ColumnWidth(), 40);
    Mouse(QEvent::MouseMove, QPoint(1000, 60));
    EXPECT_EQ(Table->ColumnWidth(), 300 - 12);
    Mouse(QEvent::MouseMove, QPoint(162, 60));
    EXPECT_EQ(Table->ColumnWidth(), 150); // 162 - 12
    // The width changes during the drag, but the owner is told once, at the release, with the
    // final width. Setting it from code while dragging would therefore be visible before
    // OnColumnSized comes.
    EXPECT_EQ(sized, 0);
    Mouse(QEvent::MouseButtonRelease, QPoint(162, 60));
    EXPECT_EQ(sized, 1);
    EXPECT_EQ(sizedTo, 150);
    EXPECT_EQ(Table->Selected(), nullptr); // the drag selected nothing
}

TEST_F(ContactsTableFixture, KeysMoveByListPlacesAndColumns)
{
    AddCards(10); // columns of three: 0-2, 3-5, 6-8, 9
    struct Case
    {
        int Start;
        int Key;
        int Expected;
    };
    // The cases show where paging and column moves differ. PageUp from 1 stops at card 0, while
    // Left from 1 stays put, as there is no column to the left. Right from 8 keeps to the third
    // row, which the last column does not have, and so lands on card 9.
    const Case cases[] = {
        {8, Qt::Key_PageDown, 9}, {1, Qt::Key_PageDown, 4}, {1, Qt::Key_PageUp, 0},  {5, Qt::Key_Up, 4},
        {9, Qt::Key_Down, 9},     {4, Qt::Key_Home, 0},     {4, Qt::Key_End, 9},     {4, Qt::Key_Right, 7},
        {8, Qt::Key_Right, 9},    {9, Qt::Key_Left, 6},     {1, Qt::Key_Left, 1},    {9, Qt::Key_Right, 9},
    };
    for (const Case& c : cases)
    {
        // The previous case leaves its own selection and focus behind, so both are set again
        // before the key is sent.
        Table->SetSelected(Item(c.Start));
        Table->SetFocused(Item(c.Start));
        SendTableKey(Table.get(), c.Key);
        EXPECT_EQ(Table->Selected(), Item(c.Expected)) << c.Start << " key " << c.Key;
        EXPECT_EQ(Table->Focused(), Item(c.Expected)) << c.Start << " key " << c.Key;
    }
    // Moves scroll the card into view.
    SendTableKey(Table.get(), Qt::Key_End);
    // The fourth column starts at 6 + 3 * 112 = 342, beyond the 300-pixel client, so the last card
    // can be in view only if the table has scrolled.
    const QRect last = Item(9)->GetDisplayRect();
    EXPECT_LE(last.left() + last.width(), 300);
    EXPECT_GT(Table->ScrollPosition(), 0);
}

TEST_F(ContactsTableFixture, DeletingMovesTheFocusAndTheOnlyCardLeavesNone)
{
    AddCards(3);
    std::vector<TRBContactsTableItem*> focusChanges;
    int changes = 0;
    int deletions = 0;
    Table->OnFocusedChange = [&](TRBContactsTable*, TRBContactsTableItem* item) { focusChanges.push_back(item); };
    Table->OnChange = [&](TRBContactsTable*, TRBContactsTableItem*) { ++changes; };
    Table->OnDeletion = [&](TRBContactsTable*, TRBContactsTableItem*) { ++deletions; };
    ASSERT_EQ(Table->Focused(), Item(0));
    // Held as a pointer because indexes shift once the first card is gone. Deleting a card takes
    // it out of the list, so the list need not be told separately.
    TRBContactsTableItem* second = Item(1);
    delete Item(0);
    // The focus goes to the card that followed the deleted one, and the owner hears of it exactly
    // once.
    EXPECT_EQ(Table->Focused(), second);
    EXPECT_EQ(Table->Items().First(), second);
    ASSERT_EQ(focusChanges.size(), 1u);
    EXPECT_EQ(focusChanges[0], second);
    EXPECT_EQ(deletions, 1);
    // The focused last card moves the focus to the one before it.
    Table->SetFocused(Item(1));
    focusChanges.clear();
    delete Item(1);
    EXPECT_EQ(Table->Focused(), second);

    focusChanges.clear();
    changes = 0;
    delete Item(0);
    EXPECT_EQ(Table->Items().Count(), 0);
    EXPECT_EQ(Table->Focused(), nullptr);
    // Deleting the sole card clears the focus without telling the owner, through neither
    // OnFocusedChange nor OnChange. An owner that mirrors the current card has to learn of this
    // from OnDeletion.
    EXPECT_TRUE(focusChanges.empty());
    EXPECT_EQ(changes, 0);
}

TEST_F(ContactsTableFixture, ARefusedChangingChangesNothing)
{
    AddCards(3);
    Table->SetSelected(Item(0));
    int changes = 0;
    Table->OnChange = [&](TRBContactsTable*, TRBContactsTableItem*) { ++changes; };
    // The veto is installed after the first selection, which would otherwise be refused as well.
    // It must stop a selection made by code and one made by a click alike, and a refused change
    // must not reach OnChange.
    Table->OnChanging = [&](TRBContactsTable*, TRBContactsTableItem*, bool& allow) { allow = false; };
    Table->SetSelected(Item(2));
    Click(Item(1));
    EXPECT_EQ(Table->Selected(), Item(0));
    EXPECT_EQ(SelectedIndexes(), QList<int>{0});
    EXPECT_EQ(changes, 0);
}

TEST_F(ContactsTableFixture, LetterButtonsAlternateBetweenRunsAndFallBackToTheNextCard)
{
    // The list is left unsorted, so Adam and Alice stand apart with Bob between them. They form
    // two runs for the letter a, which is what the alternation below needs.
    for (const char* caption : {"Adam", "Bob", "Alice", "Carl", "7up"})
        AddCard(QString::fromLatin1(caption));
    const TRBCharSet a = TRBCTButtonsBar::GetButtonChars(QStringLiteral("a"));
    Table->SetFocused(Item(1));
    // Repeating the same letters goes to the next run and wraps around: from Bob to Adam, then to
    // Alice, then back to Adam.
    Table->GoToChars(a);
    EXPECT_EQ(Table->Selected(), Item(0));
    Table->GoToChars(a);
    EXPECT_EQ(Table->Selected(), Item(2));
    EXPECT_EQ(Table->Focused(), Item(2));
    Table->GoToChars(a);
    EXPECT_EQ(Table->Selected(), Item(0));
    // A single run.
    Table->GoToChars(TRBCTButtonsBar::GetButtonChars(QStringLiteral("b")));
    EXPECT_EQ(Table->Selected(), Item(1));
    delete Item(1);
    Table->GoToChars(TRBCTButtonsBar::GetButtonChars(QStringLiteral("b")));
    EXPECT_EQ(Table->Selected(), Item(2)); // no b: Carl, the first after the range
    Table->GoToChars(TRBCTButtonsBar::GetButtonChars(QStringLiteral("123")));
    EXPECT_EQ(Table->Selected(), Item(3)); // 7up
    delete Item(3);
    Table->GoToChars(TRBCTButtonsBar::GetButtonChars(QStringLiteral("123")));
    EXPECT_EQ(Table->Selected(), Item(0)); // every letter sorts after "0"
    // The sort value may come from a property.
    Table->OnGetSortedByPropertyValue = [](TRBContactsTable*, TRBContactsTableItem* item, QString& value) {
        value = item->Caption() == QLatin1String("Carl") ? QStringLiteral("zed") : item->Caption();
    };
    Table->GoToChars(TRBCTButtonsBar::GetButtonChars(QStringLiteral("x-z")));
    EXPECT_EQ(Table->Selected(), Table->Items().Items(2));
}

TEST_F(ContactsTableFixture, TheEditorDiscardsOnEscStoresOnEnterAndAcceptsOnAClickElsewhere)
{
    AddCards(3);
    std::vector<QString> edited;
    Table->OnEditedSubItem = [&](TRBContactsTable*, TRBContactsTableItem*, int subItem, QString& text) {
        edited.push_back(text);
        if (subItem == 0)
            text += QStringLiteral("!");
    };
    ASSERT_TRUE(Table->BeginSubItemEdit(Item(0), 0));
    ASSERT_NE(Table->Editor(), nullptr);
    EXPECT_FALSE(Table->BeginSubItemEdit(Item(0), 0)); // that very line is open
    // The editor holds the value alone. The name and its equals sign are put back when the text is
    // stored.
    EXPECT_EQ(Table->Editor()->text(), QStringLiteral("Card 00"));
    EXPECT_TRUE(Item(0)->Editing());
    Table->Editor()->setText(QStringLiteral("typed"));
    SendTableKey(Table->Editor(), Qt::Key_Escape);
    // After a key that ends the edit, posted events are delivered before the editor is expected to
    // be gone. Esc must leave the line as it was and not call OnEditedSubItem.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Table->Editor(), nullptr);
    EXPECT_EQ(Item(0)->SubItems().at(0), QStringLiteral("Phone=Card 00"));
    EXPECT_FALSE(Item(0)->Editing());
    EXPECT_TRUE(edited.empty());

    ASSERT_TRUE(Table->BeginSubItemEdit(Item(0), 0));
    Table->Editor()->setText(QStringLiteral("555"));
    SendTableKey(Table->Editor(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Table->Editor(), nullptr);
    EXPECT_EQ(Item(0)->SubItems().at(0), QStringLiteral("Phone=555!"));

    // A line without a name is edited whole.
    ASSERT_TRUE(Table->BeginSubItemEdit(Item(0), 1));
    EXPECT_EQ(Table->Editor()->text(), QStringLiteral("note"));
    Table->Editor()->setText(QStringLiteral("memo"));
    // Pressing another card accepts the edit at once, with no posted events needed. The count of
    // two covers Enter and this press; Esc added nothing.
    Press(Item(1));
    EXPECT_EQ(Table->Editor(), nullptr);
    EXPECT_EQ(Item(0)->SubItems().at(1), QStringLiteral("memo"));
    EXPECT_EQ(edited.size(), 2u);

    Table->OnEditingSubItem = [](TRBContactsTable*, TRBContactsTableItem*, int subItem, bool& canEdit) {
        canEdit = subItem != 1;
    };
    EXPECT_FALSE(Table->BeginSubItemEdit(Item(0), 1));
    EXPECT_FALSE(Table->BeginSubItemEdit(Item(0), 2)); // no such line
    ASSERT_TRUE(Table->BeginSubItemEdit(Item(0), 0));
    Table->SetReadOnly(true); // cancels
    EXPECT_EQ(Table->Editor(), nullptr);
    // A plain sendPostedEvents call can leave objects given to deleteLater waiting. Naming the
    // event type has them deleted here, before the table itself is freed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ContactsTableFixture, ACardHintShowsAfterThePause32PixelsBelowTheCursorAndHidesAfterTheHidePause)
{
    AddCards(3);
    Item(1)->SetHint(QStringLiteral("Second card"));
    Item(2)->SetHint(QStringLiteral("Third card"));
    Item(2)->SetShowHint(false);
    Table->SetItemsHints(true);
    Table->activateWindow();
    // Activation is reported by the window system through the event loop, so events are processed
    // until it arrives, for at most 100 rounds. The hint steps are not tried without an active
    // window.
    for (int i = 0; i < 100 && !Table->isActiveWindow(); ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(Table->isActiveWindow());
    int asked = 0;
    Table->OnItemHint = [&](TRBContactsTable*, TRBContactsTableItem* item, QString& hint, int& maxWidth, bool&) {
        ++asked;
        EXPECT_EQ(maxWidth, 100);
        if (item == Item(0))
            hint = QStringLiteral("from the owner");
    };
    const QPoint over = CaptionPoint(Item(1));
    Mouse(QEvent::MouseMove, over);
    EXPECT_EQ(Table->HintItem(), Item(1));
    EXPECT_TRUE(Table->HintDelayTimer().isActive());
    EXPECT_EQ(Table->HintDelayTimer().interval(), 500);
    // The timer's handler is called directly, so the test does not wait out the 500 and 2500
    // milliseconds. The intervals are checked separately on the timers.
    Table->TimerFired(TRBContactsTable::HintDelayTimerId);
    EXPECT_FALSE(Table->HintDelayTimer().isActive());
    ASSERT_NE(Table->HintWindow(), nullptr);
    EXPECT_TRUE(Table->HintWindow()->isVisible());
    EXPECT_EQ(Table->HintWindow()->text(), QStringLiteral("Second card"));
    EXPECT_EQ(Table->HintWindow()->pos(), Table->viewport()->mapToGlobal(over) + QPoint(0, 32));
    EXPECT_TRUE(Table->HintHideTimer().isActive());
    EXPECT_EQ(Table->HintHideTimer().interval(), 2500);
    Table->TimerFired(TRBContactsTable::HintHideTimerId);
    EXPECT_FALSE(Table->HintWindow()->isVisible());
    EXPECT_FALSE(Table->HintHideTimer().isActive());

    // Moving within the card starts nothing new; a card whose hint is off
    // shows none; the owner may give a hint.
    Mouse(QEvent::MouseMove, over + QPoint(2, 0));
    EXPECT_FALSE(Table->HintDelayTimer().isActive());
    Mouse(QEvent::MouseMove, CaptionPoint(Item(2)));
    Table->TimerFired(TRBContactsTable::HintDelayTimerId);
    EXPECT_FALSE(Table->HintWindow()->isVisible());
    Mouse(QEvent::MouseMove, CaptionPoint(Item(0)));
    Table->TimerFired(TRBContactsTable::HintDelayTimerId);
    EXPECT_TRUE(Table->HintWindow()->isVisible());
    EXPECT_EQ(Table->HintWindow()->text(), QStringLiteral("from the owner"));
    // The delay ran out over three cards, which accounts for the three questions. The card whose
    // hint is off is among them, so the owner must not take a question as a sign that a hint will
    // appear.
    EXPECT_EQ(asked, 3);
    // A key press cancels the hint.
    SendTableKey(Table.get(), Qt::Key_Shift);
    EXPECT_FALSE(Table->HintWindow()->isVisible());
    EXPECT_EQ(Table->HintItem(), nullptr);
    // Over no card: no hint item, no delay.
    Mouse(QEvent::MouseMove, CaptionPoint(Item(1)));
    EXPECT_TRUE(Table->HintDelayTimer().isActive());
    // Three cards fill just the first column, which ends at 106, so this point lies on empty
    // ground.
    Mouse(QEvent::MouseMove, QPoint(290, 140));
    EXPECT_FALSE(Table->HintDelayTimer().isActive());
    EXPECT_EQ(Table->HintItem(), nullptr);
}

TEST_F(ContactsTableFixture, ShiftClickSelectsTheRangeAndCtrlClickRemovesACard)
{
    AddCards(6);
    Click(Item(1));
    // The range runs from the anchor to the clicked card and replaces the selection. The plain
    // click set the anchor at 1, so a second Shift click at 0 gives 0 and 1, not 0 to 4.
    Click(Item(4), Qt::ShiftModifier);
    EXPECT_EQ(SelectedIndexes(), (QList<int>{1, 2, 3, 4}));
    Click(Item(0), Qt::ShiftModifier); // the anchor stays at 1
    EXPECT_EQ(SelectedIndexes(), (QList<int>{0, 1}));
    Click(Item(3), Qt::ControlModifier);
    EXPECT_EQ(SelectedIndexes(), (QList<int>{0, 1, 3}));
    Click(Item(1), Qt::ControlModifier);
    EXPECT_EQ(SelectedIndexes(), (QList<int>{0, 3}));
    // Ctrl takes the card out of the selection but still gives it the focus, so the focused card
    // need not be a selected one.
    EXPECT_EQ(Table->Focused(), Item(1));
}

TEST_F(ContactsTableFixture, APlainClickOnOneOfSeveralKeepsThemUntilRelease)
{
    AddCards(5);
    Table->SetSelected(Item(0));
    Table->SelectAll();
    // A press on an already selected card may be the start of dragging them all, so it moves the
    // focus but leaves the selection. The release without a drag then reduces it to the clicked
    // card.
    Press(Item(3));
    EXPECT_EQ(SelectedIndexes(), (QList<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Table->Focused(), Item(3));
    Release(Item(3));
    EXPECT_EQ(SelectedIndexes(), QList<int>{3});
    // While the owner starts a drag the release selects nothing.
    Table->SelectAll();
    Table->SuppressMouseUpSelect = true;
    Click(Item(1));
    EXPECT_EQ(SelectedIndexes(), (QList<int>{0, 1, 2, 3, 4}));
    Table->SuppressMouseUpSelect = false;
    Table->ClearSelection();
    EXPECT_TRUE(SelectedIndexes().isEmpty());
}

TEST_F(ContactsTableFixture, CtrlMovesTheCurrentCardAndCtrlSpaceTogglesIt)
{
    AddCards(5);
    Click(Item(1));
    SendTableKey(Table.get(), Qt::Key_Down, Qt::ControlModifier);
    // Selected() is the current card, which Ctrl+Down moves without touching the set of selected
    // cards. The two agree again after a plain Down, which selects the card it reaches and drops
    // the rest.
    EXPECT_EQ(Table->Selected(), Item(2));
    EXPECT_EQ(SelectedIndexes(), QList<int>{1});
    SendTableKey(Table.get(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(SelectedIndexes(), (QList<int>{1, 2}));
    SendTableKey(Table.get(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(SelectedIndexes(), QList<int>{1});
    SendTableKey(Table.get(), Qt::Key_Down);
    EXPECT_EQ(SelectedIndexes(), QList<int>{3});
}

TEST_F(ContactsTableFixture, CardsRemovedInsideAnUpdateLeaveTheSelectionAtItsEnd)
{
    AddCards(5);
    Click(Item(1));
    Click(Item(3), Qt::ShiftModifier);
    ASSERT_EQ(Table->Anchor(), Item(1));
    Table->SetFocused(Item(4));
    Table->Items().BeginUpdate();
    // The second index already counts without the deleted card: of the former cards 0, 2, 3 and 4,
    // index 2 is the former 3. Cards 0, 2 and 4 remain, and of these just the former 2 was
    // selected.
    delete Item(1);
    delete Item(2); // was Item(3)
    Table->Items().EndUpdate();
    EXPECT_EQ(Table->Selection().size(), 1); // the former Item(2)
    EXPECT_EQ(SelectedIndexes(), QList<int>{1});
    // The anchor was one of the deleted cards, so it falls back to the focused card instead of
    // pointing at freed memory.
    EXPECT_EQ(Table->Anchor(), Table->Focused());
    Table->SetItemSelected(Item(0), true);
    // Selecting a card that is already selected changes nothing; it does not toggle.
    Table->SetItemSelected(Item(0), true);
    EXPECT_EQ(SelectedIndexes(), (QList<int>{0, 1}));
    Table->SetItemSelected(Item(1), false);
    EXPECT_EQ(SelectedIndexes(), QList<int>{0});
}

TEST_F(ContactsTableFixture, TheCaptionKeepsASquareFreeAndDragsScrollNearTheEdges)
{
    AddCards(20);
    QRect caption;
    // The caption gives up a square as wide as the band is high: 80 - 16 = 64. A band of 10 would
    // be left with a negative width and is held at one pixel, so QRect reports the same left and
    // right.
    Table->AdjustCaptionRect(Item(0), QRect(10, 0, 80, 16), caption);
    EXPECT_EQ(caption, QRect(10, 0, 64, 16));
    Table->AdjustCaptionRect(Item(0), QRect(10, 0, 10, 16), caption);
    EXPECT_EQ(caption.left(), 10);
    EXPECT_EQ(caption.right(), 10);

    struct Case
    {
        int X;
        int Scroll;
        int Interval;
    };
    // 300 wide, columns of 100: scrolling within 100 of either edge.
    const Case cases[] = {{20, -40, 100}, {150, 0, 0}, {280, 40, 100}};
    for (const Case& c : cases)
    {
        // Starts well inside the scroll range of 0 to 496, so a step of 40 either way is not cut
        // short by an end.
        Table->SetScrollPosition(200, false);
        int interval = -1;
        Table->DragAutoScroll(Table->viewport()->mapToGlobal(QPoint(c.X, 50)), interval);
        EXPECT_EQ(Table->ScrollPosition(), 200 + c.Scroll) << c.X;
        EXPECT_EQ(interval, c.Interval) << c.X;
    }
    // At 190 pixels the two edge zones of 100 would overlap, and a pointer could be in both. The
    // table then does not scroll and leaves the caller's interval untouched, unlike the middle
    // case above, which sets it to 0.
    SetClientSize(190, 150);
    Table->SetScrollPosition(100, false);
    int interval = -1;
    Table->DragAutoScroll(Table->viewport()->mapToGlobal(QPoint(5, 50)), interval);
    EXPECT_EQ(Table->ScrollPosition(), 100);
    EXPECT_EQ(interval, -1);
}

TEST_F(ContactsTableFixture, AssigningItemsKeepsTheFull64BitReference)
{
    TRBContactsTableItem* first = AddCard(QStringLiteral("Zoe"));
    // The pointers are invented numbers that this test compares but does not dereference. Both
    // have bits above the lower 32, so a copy that went through a 32-bit value would show: the
    // second would shrink to 0x10.
    first->SetData(reinterpret_cast<TAddressBookEntry*>(std::uintptr_t{0x123456789ABCull}));
    first->SetHint(QStringLiteral("hint"));
    TRBContactsTableItem* second = AddCard(QStringLiteral("Ärger"));
    second->SetData(reinterpret_cast<TAddressBookEntry*>(std::uintptr_t{0xFFFFFFFF00000010ull}));
    TQVRBContactsTable copy;
    copy.Items().Assign(Table->Items());
    ASSERT_EQ(copy.Items().Count(), 2);
    // Sorted by caption on the way.
    EXPECT_EQ(copy.Items()[0]->Caption(), QStringLiteral("Zoe"));
    EXPECT_EQ(copy.Items()[1]->Caption(), QStringLiteral("Ärger"));
    EXPECT_EQ(copy.Items()[0]->Data(), first->Data());
    EXPECT_EQ(copy.Items()[1]->Data(), second->Data());
    EXPECT_EQ(copy.Items()[1]->SubItems(), second->SubItems());
    EXPECT_EQ(copy.Items()[0]->Hint(), QStringLiteral("hint"));
    EXPECT_EQ(copy.Focused(), copy.Items()[0]);
}

namespace
{
// Writes the lowest byte first on whatever machine runs the test, so 200 becomes C8 00 00 00.
void CardStreamInt32(QByteArray& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}
// The length counts bytes, not characters, and no terminator follows. An empty text is thus four
// zero bytes.
void CardStreamText(QByteArray& out, const QByteArray& text)
{
    CardStreamInt32(out, static_cast<std::uint32_t>(text.size()));
    out.append(text);
}
} // namespace

TEST_F(ContactsTableFixture, ReadsStreamsOfVersions200And100)
{
    QByteArray stream;
    // The stream opens with a version and a card count, and each card then repeats a version of
    // its own. That lets one stream mix a card of version 200 with one of version 100, which ends
    // after its lines and has neither the show-hint byte nor a hint.
    CardStreamInt32(stream, 200);
    CardStreamInt32(stream, 2);
    CardStreamInt32(stream, 200);
    CardStreamText(stream, "First");
    CardStreamInt32(stream, 0xCAFE0001u);
    CardStreamText(stream, "Phone=1\r\nnote\r\n");
    stream.append('\0');
    CardStreamText(stream, "a hint");
    CardStreamInt32(stream, 100);
    CardStreamText(stream, "Second");
    CardStreamInt32(stream, 7);
    CardStreamText(stream, "");
    // This card must be gone after the read, as the count of two shows: reading replaces the list
    // and does not add to it.
    AddCard(QStringLiteral("old"));
    ASSERT_TRUE(Table->Items().ReadData(stream));
    ASSERT_EQ(Table->Items().Count(), 2);
    EXPECT_EQ(Item(0)->Caption(), QStringLiteral("First"));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Item(0)->Data()), 0xCAFE0001u);
    EXPECT_EQ(Item(0)->SubItems(), (QStringList{QStringLiteral("Phone=1"), QStringLiteral("note")}));
    EXPECT_FALSE(Item(0)->ShowHint());
    EXPECT_EQ(Item(0)->Hint(), QStringLiteral("a hint"));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(Item(1)->Data()), 7u);
    EXPECT_TRUE(Item(1)->SubItems().isEmpty());
    EXPECT_TRUE(Item(1)->ShowHint()); // as constructed
    EXPECT_TRUE(Item(1)->Hint().isEmpty());

    // A stream that ends early, or claims a string longer than itself.
    for (int cut : {3, 12, 20, static_cast<int>(stream.size()) - 1})
        EXPECT_FALSE(Table->Items().ReadData(stream.left(cut))) << cut;
    QByteArray lying;
    CardStreamInt32(lying, 201);
    CardStreamInt32(lying, 1);
    CardStreamInt32(lying, 201);
    // The claimed length is the largest positive 32-bit number and no text follows it. It must be
    // compared with the bytes left, without adding it to a position in a way that could overflow.
    CardStreamInt32(lying, 0x7FFFFFFF);
    EXPECT_FALSE(Table->Items().ReadData(lying));
    // The written form: version 201, eight bytes of reference.
    Table->Items().Clear();
    AddCard(QStringLiteral("x"));
    const QByteArray written = Table->Items().WriteData();
    // The length is passed explicitly because a plain C string would end at the first zero byte.
    // The 15 bytes of line text are "Phone=x" and "note", each followed by a carriage return and a
    // line feed.
    EXPECT_EQ(written.left(4), QByteArray("\xC9\x00\x00\x00", 4));
    // Header 8, version 4, caption 5, reference 8, lines 4 + 15, show-hint 1, hint 4.
    EXPECT_EQ(written.size(), 49);
}

TEST_F(ContactsTableFixture, SixtyCardsWithASelectionADropTargetAndAnEditorAreDrawn)
{
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    // The layout makes both widgets children of the window, which frees them when it goes out of
    // scope. No smart pointer may own them as well.
    auto* table = new TQVRBContactsTable;
    auto* bar = new TRBCTButtonsBar;
    bar->SetBorderWidth(3);
    bar->setFixedWidth(40);
    bar->SetContactsTable(table);
    layout->addWidget(table);
    layout->addWidget(bar);
    window.resize(700, 400);
    table->Items().BeginUpdate();
    for (int i = 0; i < 60; ++i)
    {
        TRBContactsTableItem* item = table->Items().Add(QStringLiteral("Contact %1").arg(i));
        item->SubItems() << QStringLiteral("Phone=%1").arg(100 + i) << QStringLiteral("Mail=c%1@example.org").arg(i);
    }
    table->Items().EndUpdate();
    window.show();
    table->SetItemSelected(table->Items()[1], true);
    table->SetItemSelected(table->Items()[2], true);
    table->SetItemSelected(table->Items()[4], true);
    table->SetDropTarget(table->Items()[3]);
    ASSERT_TRUE(table->BeginSubItemEdit(table->Items()[0], 0));
    const QImage picture = window.grab().toImage();
    const QString folder = QString::fromUtf8(QVUSER_PROGRAM_DIR) + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + QStringLiteral("/ContactsTable.png")));
    // Looks at every third pixel in both directions, which is enough to tell a drawn window from a
    // blank one. More than four colours are required, not particular ones.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 3)
        for (int x = 0; x < picture.width(); x += 3)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 4);
    EXPECT_GE(bar->ButtonCount(), 2);
    EXPECT_GT(bar->width(), 0);
    // The selected caption band is drawn in the selection colour.
    const QImage tableImage = table->viewport()->grab().toImage();
    const QRect band = table->Items()[1]->GetDisplayRect();
    // The sample sits near the right end of the band, away from where the caption text starts.
    // Card rectangles can index the image directly as long as one widget unit is one image pixel.
    EXPECT_EQ(QColor(tableImage.pixel(band.right() - 3, band.top() + 3)), table->SelectionColor());
    const QRect drop = table->Items()[3]->GetDisplayRect();
    // Card 3 was left out of the selection, so this colour comes from its being the drop target.
    EXPECT_EQ(QColor(tableImage.pixel(drop.left(), drop.bottom() - 1)), QColor(235, 235, 235));
}

namespace
{
void LetterBarMouse(TRBCTButtonsBar& bar, QEvent::Type type, const QPoint& point)
{
    // Unlike the table's mouse helper, this one reports the left button as held during a move, as
    // a real drag does. The release names the button but no longer counts it as held.
    QMouseEvent event(type, QPointF(point), QPointF(bar.mapToGlobal(point)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton),
                      Qt::NoModifier);
    QApplication::sendEvent(&bar, &event);
}
void LetterBarClick(TRBCTButtonsBar& bar, const QPoint& point)
{
    LetterBarMouse(bar, QEvent::MouseButtonPress, point);
    LetterBarMouse(bar, QEvent::MouseButtonRelease, point);
}
} // namespace

TEST(RBCTButtonsBar, LaysOutItsCaptions)
{
    EnsureTestApplication();
    struct Case
    {
        bool Show123;
        int Buttons;
        QStringList Captions;
    };
    const Case cases[] = {
        {false, 4, {"a-g", "h-m", "n-s", "t-z"}},
        {true, 8, {"123", "a-d", "efg", "h-k", "l-o", "p-s", "tuv", "w-z"}},
        {false, 10, {"abc", "de", "fgh", "ij", "klm", "nop", "qr", "stu", "vw", "xyz"}},
        {false, 5, {"a-e", "f-j", "k-p", "q-u", "v-z"}},
        {false, 2, {"a-m", "n-z"}},
    };
    for (const Case& c : cases)
    {
        TRBCTButtonsBar bar;
        bar.SetShow123Button(c.Show123);
        // Button i needs height > 5 + 25 i + 25.
        bar.resize(60, 5 + 25 * c.Buttons + 1);
        bar.show();
        ASSERT_EQ(bar.ButtonCount(), c.Buttons) << c.Buttons;
        QStringList captions;
        for (int i = 0; i < bar.ButtonCount(); ++i)
            captions << bar.ButtonCaption(i);
        EXPECT_EQ(captions, c.Captions) << c.Buttons;
    }
    TRBCTButtonsBar full;
    full.resize(60, 1000);
    full.show();
    // A height of 1000 has room for more, but there are just 26 letters and the 123 button to
    // show.
    ASSERT_EQ(full.ButtonCount(), 27);
    EXPECT_EQ(full.ButtonCaption(1), QStringLiteral("a"));
    EXPECT_EQ(full.ButtonCaption(26), QStringLiteral("z"));
    EXPECT_EQ(full.ButtonRect(1), QRect(5, 30, 50, 20));
    TRBCTButtonsBar tiny;
    tiny.resize(60, 10);
    tiny.show();
    // Two buttons remain even where none fits, so the bar can run past its own edge, as the second
    // button's left of 40 in a bar 10 pixels wide shows.
    EXPECT_EQ(tiny.ButtonCount(), 2);
    tiny.SetBarAlignment(baHorizontal);
    tiny.resize(10, 30);
    EXPECT_EQ(tiny.ButtonCount(), 2);
    EXPECT_EQ(tiny.ButtonRect(1), QRect(40, 5, 30, 20));
    // The set holds both cases of each letter, so the search need not fold the captions. The
    // caption 123 stands for all ten digits, not for three.
    EXPECT_EQ(TRBCTButtonsBar::GetButtonChars(QStringLiteral("a-d")),
              (TRBCharSet{u'A', u'B', u'C', u'D', u'a', u'b', u'c', u'd'}));
    EXPECT_EQ(TRBCTButtonsBar::GetButtonChars(QStringLiteral("123")).size(), 10u);
}

TEST(RBCTButtonsBar, AClickJumpsTheTableAndAFreedTableIsForgotten)
{
    EnsureTestApplication();
    TRBCTButtonsBar bar;
    // Room for eight buttons with the 123 button first, so button 3 is h-k, button 7 is w-z and
    // button 0 is 123.
    bar.resize(60, 5 + 25 * 8 + 1);
    bar.show();
    auto table = std::make_unique<TRBContactsTable>();
    table->resize(300, 200);
    table->show();
    for (const char* caption : {"Bob", "Hugo", "Zack"})
        table->Items().Add(QString::fromLatin1(caption));
    bar.SetContactsTable(table.get());
    std::vector<QString> clicks;
    bar.OnButtonClick = [&](TRBCTButtonsBar*, int index, const QString& caption) {
        clicks.push_back(QString::number(index) + caption);
    };
    const QPoint hk = bar.ButtonRect(3).center();
    LetterBarClick(bar, hk);
    EXPECT_EQ(clicks, std::vector<QString>{QStringLiteral("3h-k")});
    EXPECT_EQ(table->Selected(), table->Items()[1]);
    // Released outside the button: no click.
    LetterBarMouse(bar, QEvent::MouseButtonPress, bar.ButtonRect(7).center());
    LetterBarMouse(bar, QEvent::MouseMove, QPoint(1, 1));
    LetterBarMouse(bar, QEvent::MouseButtonRelease, QPoint(1, 1));
    EXPECT_EQ(clicks.size(), 1u);
    LetterBarClick(bar, bar.ButtonRect(0).center());
    EXPECT_EQ(table->Selected(), table->Items()[0]); // no digit: the first at or after "0"
    // The bar refers to the table without owning it, so it has to notice the table's end and drop
    // the pointer. A later click still reaches the owner but has no table to move.
    table.reset();
    EXPECT_EQ(bar.ContactsTable(), nullptr);
    LetterBarClick(bar, bar.ButtonRect(7).center());
    EXPECT_EQ(clicks.back(), QStringLiteral("7w-z"));
}

TEST_F(ContactsTableFixture, TheBorderStyleSetsTheFrameAndTheTableLaysOutForTheNewClient)
{
    AddCards(20);
    EXPECT_EQ(Table->BorderStyle(), bsSingle);
    const int framed = Table->frameWidth();
    EXPECT_GT(framed, 0);
    const int clientWidth = Table->ClientWidth();
    Table->SetBorderStyle(bsNone);
    EXPECT_EQ(Table->frameWidth(), 0);
    // The frame takes its width on both sides, so removing it widens the client by twice that. The
    // layout has to follow at once, since the page step and the minimum content width derive from
    // the client.
    EXPECT_EQ(Table->ClientWidth(), clientWidth + 2 * framed);
    // Twenty 40-pixel cards three a column: seven columns of 100.
    EXPECT_EQ(Table->ColumnCount(), 7);
    EXPECT_EQ(Table->ContentWidth(), std::max(796, Table->ClientWidth()));
    EXPECT_EQ(Table->horizontalScrollBar()->pageStep(), Table->ClientWidth() + 1);
    Table->SetBorderStyle(bsSingle);
    EXPECT_EQ(Table->frameWidth(), framed);
    EXPECT_EQ(Table->ClientWidth(), clientWidth);
}

TEST_F(ContactsTableFixture, EditorCharactersReachTheTablesOnKeyPressAfterTheEditTakesThem)
{
    AddCards(3);
    std::vector<QString> seen; // the key, then the editor's text at that time
    Table->OnKeyPress = [&](TRBContactsTable* sender, QChar& key) {
        EXPECT_EQ(sender, Table.get());
        seen.push_back(QString(key));
        seen.push_back(Table->Editor() ? Table->Editor()->text() : QStringLiteral("<none>"));
    };
    ASSERT_TRUE(Table->BeginSubItemEdit(Item(0), 0));
    // With the old value selected, the first character replaces it; otherwise "a" would be added
    // to "Card 00".
    Table->Editor()->selectAll();
    const struct
    {
        int Key;
        QString Text;
    } keys[] = {
        {Qt::Key_A, QStringLiteral("a")},
        {Qt::Key_Left, QString()}, // no character
        {Qt::Key_B, QStringLiteral("b")},
    };
    for (const auto& key : keys)
        SendTableKey(Table->Editor(), key.Key, Qt::NoModifier, key.Text);
    // The text is seen with the new character already in it, so the table is told after the editor
    // has handled the key. Left types nothing and is not reported, but it moves the caret before
    // the a, which is why b gives "ba".
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b"),
                                          QStringLiteral("ba")}));
    // Enter ends the edit and is no character of the table's.
    SendTableKey(Table->Editor(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Table->Editor(), nullptr);
    EXPECT_EQ(Item(0)->SubItems().at(0), QStringLiteral("Phone=ba"));
    // The carriage return sent with Enter must not be reported, so the count stays at two entries
    // for each of the two letters.
    EXPECT_EQ(seen.size(), 4u);
    // A character typed on the table itself reaches it too.
    SendTableKey(Table.get(), Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    ASSERT_EQ(seen.size(), 6u);
    EXPECT_EQ(seen[4], QStringLiteral("c"));
}

TEST_F(ContactsTableFixture, TheEditorEntersTheTableFirstAndLeavingForAnotherControlKeepsTheEdit)
{
    AddCards(3);
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* other = new QLineEdit;
    layout->addWidget(Table.get());
    layout->addWidget(other);
    // The fixture frees the table: out of the window before the window goes.
    struct ContactsTableOutOfWindow
    {
        QWidget* Table;
        ~ContactsTableOutOfWindow() { Table->setParent(nullptr); }
    } outOfWindow{Table.get()};
    window.show();
    window.activateWindow();
    for (int i = 0; i < 200 && !window.isActiveWindow(); ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(window.isActiveWindow());
    // The focus is put elsewhere before the handlers are attached, so the counts start from a
    // table that does not have it.
    other->setFocus();
    QCoreApplication::processEvents();
    int entered = 0, exited = 0;
    Table->OnEnter = [&](TRBContactsTable*) { ++entered; };
    Table->OnExit = [&](TRBContactsTable*) { ++exited; };
    std::vector<QString> edited;
    Table->OnEditedSubItem = [&](TRBContactsTable*, TRBContactsTableItem*, int, QString& text) {
        edited.push_back(text);
    };

    // The editor taking the focus from elsewhere enters the table.
    ASSERT_TRUE(Table->BeginSubItemEdit(Item(1), 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Table->Editor()->hasFocus());
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(exited, 0);
    // The focus leaving for the other control accepts the edit.
    Table->Editor()->setText(QStringLiteral("777"));
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(exited, 1);
    EXPECT_EQ(Table->Editor(), nullptr);
    EXPECT_EQ(edited, (std::vector<QString>{QStringLiteral("777")}));
    EXPECT_EQ(Item(1)->SubItems().at(0), QStringLiteral("Phone=777"));

    // From the table to its editor and back neither enters nor leaves.
    Table->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(entered, 2);
    ASSERT_TRUE(Table->BeginSubItemEdit(Item(2), 0));
    QCoreApplication::processEvents();
    Table->Editor()->setText(QStringLiteral("888"));
    SendTableKey(Table->Editor(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Table->hasFocus());
    // The focus went from the table to the editor and came back on Enter, yet the counts have not
    // moved. Code that raises these events must look at where the focus comes from and goes to,
    // not just at a single widget.
    EXPECT_EQ(entered, 2);
    EXPECT_EQ(exited, 1);
    // Leaving the table with no edit open leaves it once.
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(exited, 2);

    // Entering that moves the focus on: the editor does not keep it, and
    // the edit it was opened for ends kept.
    Table->OnEnter = [&](TRBContactsTable*) {
        ++entered;
        other->setFocus();
    };
    ASSERT_TRUE(Table->BeginSubItemEdit(Item(0), 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(other->hasFocus());
    EXPECT_EQ(Table->Editor(), nullptr);
    EXPECT_EQ(exited, 3);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
