/*
 * Checks the history container, the combo box with its suggestion pop-up, and the resize grip. The
 * combo tests send synthetic key events to the line edit, because the pop-up answers to user edits
 * and not to texts set by code. Events go through sendEvent, which returns after delivery, so the
 * expectations can follow at once. Pop-up clicks and deactivation are simulated by calling the
 * slots directly.
 */
#include "HistoryCombos.h"

#include "AssertionFailed.h"
#include "QtTestApplication.h"

#include <QDialog>
#include <QLineEdit>
#include <QScreen>
#include <QListWidget>
#include <QMouseEvent>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <memory>

namespace
{
// Key presses as the user types them, so the line edit reports edits.
void SendComboKey(QWidget* target, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

// Key code 0 is enough: the line edit inserts the text the event carries. Each character is an
// edit of its own, so typing "al" filters on "a" first and then on "al".
void KeyClicks(QWidget* target, const QString& text)
{
    for (QChar c : text)
        SendComboKey(target, 0, QString(c));
}

QStringList ComboItems(const QComboBox& combo)
{
    QStringList items;
    for (int i = 0; i < combo.count(); ++i)
        items.append(combo.itemText(i));
    return items;
}

// Gives each test a shown window with a focused combo box in it. The window owns the combo box as
// its child, so FCombo is never deleted here.
class HistoryComboTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come first: Qt allows no widget before the application object exists.
        EnsureTestApplication();
        FWindow = std::make_unique<QWidget>();
        FWindow->resize(300, 200);
        FCombo = new THistoryCombo(FWindow.get());
        FCombo->setGeometry(10, 10, 200, 22);
        FWindow->show();
        FCombo->setFocus();
    }

    // Clearing the line edit from code is no user edit, so a pop-up left open by earlier typing is
    // not closed by it; the first character typed is what refreshes the matches.
    void Type(const QString& text)
    {
        FCombo->lineEdit()->clear();
        KeyClicks(FCombo->lineEdit(), text);
    }

    std::unique_ptr<QWidget> FWindow;
    THistoryCombo* FCombo = nullptr;
};
} // namespace

TEST(HistoryContainer, SameNameInOtherCaseKeepsOneEntryWithBothSpellings)
{
    THistoryContainer container;
    container.Add(QStringLiteral("Alice"));
    container.Add(QStringLiteral("bob"));
    // Recent goes from "bob", "Alice" to "alice", "bob", while the sorted list keeps the first
    // spelling.
    container.Add(QStringLiteral("alice"));
    EXPECT_EQ(container.Count(), 2);
    EXPECT_EQ(container.Recent(), QStringList({"alice", "bob"}));
    EXPECT_EQ(container.Sorted(), QStringList({"Alice", "bob"}));
}

TEST(HistoryContainer, FullListDropsTheOldest)
{
    THistoryContainer container;
    container.SetMaxHistoryItems(2);
    // With "b", "a" remembered and the limit at 2, adding "c" drops "a" from both lists.
    for (const char* text : {"a", "b", "c"})
        container.Add(QString::fromLatin1(text));
    EXPECT_EQ(container.Recent(), QStringList({"c", "b"}));
    EXPECT_EQ(container.Sorted(), QStringList({"b", "c"}));
}

TEST(HistoryContainer, MatchesAreTheSortedTextsWithThePrefix)
{
    THistoryContainer container;
    for (const char* text : {"server2", "Zeta", "serverA", "sa", "server1", "sz"})
        container.Add(QString::fromLatin1(text));
    // Filled beforehand to show that GetMatches replaces the contents of the list instead of
    // appending to it.
    QStringList matches{"stale"};
    container.GetMatches(matches, QStringLiteral("SERVER"));
    EXPECT_EQ(matches, QStringList({"server1", "server2", "serverA"}));
    // A continuation with 'z' still matches.
    container.GetMatches(matches, QStringLiteral("s"));
    EXPECT_EQ(matches, QStringList({"sa", "server1", "server2", "serverA", "sz"}));
    container.GetMatches(matches, QStringLiteral("q"));
    EXPECT_TRUE(matches.isEmpty());
}

TEST_F(HistoryComboTest, DefaultsAndDropDownShowsMostRecentFirst)
{
    EXPECT_EQ(FCombo->MaxHistoryItems(), 500);
    EXPECT_EQ(FCombo->MaxComboItems(), 50);
    EXPECT_FALSE(FCombo->AutoComplete());
    // An editable QComboBox normally brings its own completer; with AutoComplete off there must be
    // none.
    EXPECT_EQ(FCombo->completer(), nullptr);

    // Limits the drop-down list only: of three texts the two newest are shown, yet the container
    // still counts three.
    FCombo->SetMaxComboItems(2);
    FCombo->AddToHistory(QString());
    EXPECT_EQ(FCombo->Container().Count(), 0);
    for (const char* text : {"one", "two", "three"})
        FCombo->AddToHistory(QString::fromLatin1(text));
    EXPECT_EQ(ComboItems(*FCombo), QStringList({"three", "two"}));
    EXPECT_EQ(FCombo->Container().Count(), 3);
}

TEST_F(HistoryComboTest, TypingShowsAndHidesThePopup)
{
    for (const char* text : {"alpha", "alpine", "beta"})
        FCombo->AddToHistory(QString::fromLatin1(text));

    Type(QStringLiteral("al"));
    ASSERT_TRUE(FCombo->IsHistoryPopupVisible());
    QListWidget* list = FCombo->HistoryPopup()->ListBox();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("alpha"));

    // Typing runs through every prefix, so "beta" has a match to offer at "b" already and the
    // pop-up must be gone after the last letter. A single match hides it only when it equals the
    // typed text exactly, including case.
    struct Case
    {
        const char* typed;
        bool visible;
    } cases[] = {
        {"beta", false},  // exactly the only match
        {"bet", true},    // its prefix
        {"xyz", false},   // no match
        {"Beta", true},   // one match, other case: not equal
    };
    for (const Case& c : cases)
    {
        // Starts each case from a closed pop-up, so that the result comes from this typing and not
        // from the case before.
        FCombo->HideHistoryPopup();
        Type(QString::fromLatin1(c.typed));
        EXPECT_EQ(FCombo->IsHistoryPopupVisible(), c.visible) << c.typed;
    }

    Type(QStringLiteral("al"));
    ASSERT_TRUE(FCombo->IsHistoryPopupVisible());
    // The first Backspace leaves "a", which still has two matches; the second leaves an empty
    // text, which must close the pop-up even though every entry begins with it.
    SendComboKey(FCombo->lineEdit(), Qt::Key_Backspace);
    SendComboKey(FCombo->lineEdit(), Qt::Key_Backspace);
    EXPECT_FALSE(FCombo->IsHistoryPopupVisible());
}

TEST_F(HistoryComboTest, PopupSitsUnderTheComboAndIsAtLeastOneItemHigh)
{
    for (const char* text : {"a1", "a2", "a3"})
        FCombo->AddToHistory(QString::fromLatin1(text));
    FCombo->setMaxVisibleItems(2);
    Type(QStringLiteral("a"));
    THistoryPopupBox* popup = FCombo->HistoryPopup();
    ASSERT_TRUE(popup && popup->isVisible());
    // Three texts match but two rows are allowed: 2 * 13 + 4 = 30 pixels.
    EXPECT_EQ(popup->height(), 2 * THistoryPopupBox::ItemHeight + 4);
    EXPECT_EQ(popup->width(), FCombo->width());
    EXPECT_EQ(popup->pos(), FCombo->mapToGlobal(QPoint(0, FCombo->height())));
    EXPECT_EQ(popup->Grip()->geometry().bottomRight(), popup->rect().bottomRight());
    // The list leaves a one-pixel border on each side, so at 200 x 30 it measures 198 x 28.
    EXPECT_EQ(popup->ListBox()->geometry(), QRect(1, 1, popup->width() - 2, popup->height() - 2));

    // The pop-up must be closed before the new limit can show, since ShowUnderCombo does nothing
    // while it is visible.
    FCombo->HideHistoryPopup();
    FCombo->setMaxVisibleItems(0);
    Type(QStringLiteral("a"));
    // A limit of 0 still gives one row: 13 + 4 = 17 pixels.
    EXPECT_EQ(popup->height(), THistoryPopupBox::ItemHeight + 4);
}

TEST_F(HistoryComboTest, ClickingAMatchPutsItIntoTheEditAndHides)
{
    FCombo->AddToHistory(QStringLiteral("server.example"));
    FCombo->AddToHistory(QStringLiteral("server.local"));
    Type(QStringLiteral("ser"));
    QListWidget* list = FCombo->HistoryPopup()->ListBox();
    // Matches are listed in sorted order, so row 1 is "server.local".
    FCombo->HistoryPopup()->ListBoxClick(list->item(1));
    EXPECT_EQ(FCombo->currentText(), QStringLiteral("server.local"));
    // With nothing selected, the next key typed adds to the text instead of replacing it.
    EXPECT_FALSE(FCombo->lineEdit()->hasSelectedText());
    EXPECT_FALSE(FCombo->IsHistoryPopupVisible());
}

TEST_F(HistoryComboTest, SelectionDropDownAndDeactivationNeverLeaveThePopupOpen)
{
    FCombo->AddToHistory(QStringLiteral("alpha"));
    FCombo->AddToHistory(QStringLiteral("alps"));
    // Choosing an item of the drop-down list is no edit.
    FCombo->setCurrentIndex(1);
    EXPECT_FALSE(FCombo->IsHistoryPopupVisible());

    Type(QStringLiteral("al"));
    ASSERT_TRUE(FCombo->IsHistoryPopupVisible());
    // Opening the regular drop-down list has to close the suggestions, or both lists would be open
    // together.
    FCombo->showPopup();
    EXPECT_FALSE(FCombo->IsHistoryPopupVisible());
    FCombo->hidePopup();

    Type(QStringLiteral("al"));
    ASSERT_TRUE(FCombo->IsHistoryPopupVisible());
    // Calls the slot directly, which spares the test from really switching to another application.
    FCombo->HistoryPopup()->ApplicationStateChanged(Qt::ApplicationInactive);
    EXPECT_FALSE(FCombo->IsHistoryPopupVisible());
}

TEST(ResizeCorner, DragReportsOffsetFromThePressPosition)
{
    EnsureTestApplication();
    QWidget host;
    // Declared after its parent, so it is destroyed first and detaches itself; the host then does
    // not try to delete a stack object. The same order matters for the pop-up test below.
    TResizeCorner grip(&host);
    EXPECT_EQ(grip.size(), QSize(16, 16));
    EXPECT_EQ(grip.cursor().shape(), Qt::SizeFDiagCursor);
    // The mask covers the lower right half of the square: (12, 12) lies inside the triangle, (3,
    // 3) outside.
    EXPECT_TRUE(grip.mask().contains(QPoint(12, 12)));
    EXPECT_FALSE(grip.mask().contains(QPoint(3, 3)));

    QPoint total;
    QObject* seen = nullptr;
    grip.SetOnMove([&](QObject* sender, int dx, int dy) {
        seen = sender;
        total = QPoint(dx, dy);
    });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 12), QPointF(12, 12), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&grip, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 15), QPointF(20, 15), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&grip, &move);
    EXPECT_EQ(seen, &grip);
    // The offset is measured from the press at (12, 12): 20 - 12 = 8 and 15 - 12 = 3.
    EXPECT_EQ(total, QPoint(8, 3));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(20, 15), QPointF(20, 15), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&grip, &release);
    seen = nullptr;
    // The same move event still claims a held left button, so it is the release that ended the
    // drag and not the button state.
    QApplication::sendEvent(&grip, &move);
    EXPECT_EQ(seen, nullptr);
}

TEST(HistoryPopupBox, GripGrowsTheWindow)
{
    EnsureTestApplication();
    QWidget host;
    THistoryCombo combo(&host);
    // Built directly on the host, apart from the pop-up the combo box would create for itself, so
    // its initial size can be checked before anything resizes it.
    THistoryPopupBox popup(&host, &combo);
    EXPECT_EQ(popup.size(), QSize(291, 137));
    popup.resize(200, 100);
    popup.show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 12), QPointF(12, 12), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(popup.Grip(), &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(22, 17), QPointF(22, 17), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(popup.Grip(), &move);
    // The drag of (10, 5) is added to 200 x 100, and the grip follows into the new corner.
    EXPECT_EQ(popup.size(), QSize(210, 105));
    EXPECT_EQ(popup.Grip()->pos(), QPoint(210 - 16, 105 - 16));
}

// Esc on an open suggestion list closes the list only; the dialog the
// combo box sits in stays open until the next Esc.
TEST(HistoryComboInDialog, EscapeClosesTheOpenListOnlyNeverTheDialog)
{
    EnsureTestApplication();
    QDialog dialog;
    dialog.resize(300, 200);
    auto* combo = new THistoryCombo(&dialog);
    combo->setGeometry(10, 10, 200, 22);
    auto* next = new QLineEdit(&dialog);
    next->setGeometry(10, 40, 200, 22);
    for (const char* text : {"alpha", "alpine"})
        combo->AddToHistory(QString::fromLatin1(text));
    dialog.show();
    combo->setFocus();
    KeyClicks(combo->lineEdit(), QStringLiteral("al"));
    ASSERT_TRUE(combo->IsHistoryPopupVisible());

    // The line edit has no use for Esc, so the key travels up to its parent, the combo box, which
    // must consume it while the pop-up is open.
    SendComboKey(combo->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(combo->IsHistoryPopupVisible());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(combo->currentText(), QStringLiteral("al"));

    // With the pop-up closed the key goes on to the dialog, which rejects. Rejected is 0, the same
    // value as the result before closing, so the visibility check is what tells the two states
    // apart.
    SendComboKey(combo->lineEdit(), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// Without room below on the screen the list opens above its field, inside
// the screen.
TEST_F(HistoryComboTest, PopupOpensAboveWhenTheScreenHasNoRoomBelow)
{
    for (const char* text : {"a1", "a2", "a3", "a4"})
        FCombo->AddToHistory(QString::fromLatin1(text));
    const QRect area = FWindow->screen()->availableGeometry();
    // Puts the window top 40 pixels above the bottom of the usable area. The combo box ends 32
    // pixels below that top, which leaves less than one row, while four matches need 4 * 13 + 4 =
    // 56 pixels.
    FWindow->move(area.left(), area.bottom() - 40);
    FWindow->show();
    FCombo->setFocus();
    Type(QStringLiteral("a"));
    THistoryPopupBox* popup = FCombo->HistoryPopup();
    ASSERT_TRUE(popup && popup->isVisible());
    const QPoint comboTop = FCombo->mapToGlobal(QPoint(0, 0));
    // The lower edge of the pop-up touches the top of the combo box, so the field stays uncovered.
    EXPECT_EQ(popup->pos(), comboTop - QPoint(0, popup->height()));
    EXPECT_TRUE(area.contains(popup->geometry())) << popup->geometry().y() << " " << area.bottom();
}
