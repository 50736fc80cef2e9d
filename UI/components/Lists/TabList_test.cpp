/*
 * Exercises the tab-stop arithmetic and the list box that uses it: parsing and reading back
 * percentages, following the width, dropping a stale drop target, the scroll width, and the
 * painting and pointer events. The fixture gives its tests a fresh list 200 pixels wide, the width
 * that the expected stops start from. Those stops are computed with the application font's base
 * unit instead of being written as numbers, so they hold for whatever font the machine has. The
 * list is not shown: painting is forced with grab and pointer events are sent straight to the
 * viewport.
 */
#include "TabList.h"

#include "EConvertError.h"
#include "QtTestApplication.h"

#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

TEST(TabStops, AreTheWidthsShareInDialogUnits)
{
    EnsureTestApplication();
    // 200 * 50 div 8 div 25.
    EXPECT_EQ(TabStopUnits(200, 50, 8), 50);
    EXPECT_EQ(TabStopUnits(200, 0, 8), 0);
    // A width that does not divide evenly pins the truncation after each division: 3330 div 7 is
    // 475, and 475 div 25 is 19.
    EXPECT_EQ(TabStopUnits(333, 10, 7), 333 * 10 / 7 / 25);
    EXPECT_GT(DialogBaseUnitX(QApplication::font()), 0);
}

namespace
{
class TabListBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        // Qt widgets need the application object to exist, so the list is made after it.
        List = std::make_unique<TTabListBox>();
        List->resize(200, 120);
    }
    std::unique_ptr<TTabListBox> List;
};
} // namespace

TEST_F(TabListBoxTest, ReadsPercentagesBackWithCommaAndSpace)
{
    EXPECT_EQ(List->TabPercentages(), QStringLiteral("0"));
    for (const char* text : {"10, 50,80", "10 50 80", "  10 ,50 , 80  "})
    {
        // Clears the stops left by the previous round; otherwise a text that was silently ignored
        // would still read back as expected.
        List->SetTabPercentages(QLatin1String("0"));
        List->SetTabPercentages(QLatin1String(text));
        EXPECT_EQ(List->TabPercentages(), QStringLiteral("10, 50, 80")) << text;
    }
    const int base = DialogBaseUnitX(QApplication::font());
    // With a base unit of 8, a width of 200 gives stops equal to the percentages: 200 * 10 div 8
    // div 25 is 10.
    EXPECT_EQ(List->TabStops(), (std::vector<int>{TabStopUnits(200, 10, base), TabStopUnits(200, 50, base),
                                                  TabStopUnits(200, 80, base)}));
    // "0" as the forms store it: no stops.
    List->SetTabPercentages(QStringLiteral("0"));
    EXPECT_EQ(List->TabPercentages(), QStringLiteral("0"));
    EXPECT_TRUE(List->TabStops().empty());
}

TEST_F(TabListBoxTest, BadTextsRaiseAndLeaveTheStopsAsTheyWere)
{
    // The known good state that all the failing texts below are compared with; it is not set again
    // between cases.
    List->SetTabPercentages(QStringLiteral("20, 40"));
    // The first three cases start with a valid value, so storing values while still parsing would
    // show up as a changed list. Equal neighbours count as out of order.
    const struct
    {
        const char* Text;
        const char* Message;
    } cases[] = {
        {"10, 10", "Tab percentage values must be in increasing order"},
        {"50, 20", "Tab percentage values must be in increasing order"},
        {"10, 201", "Tab percentage values must be between 0 and 200"},
        {"-1", "Tab percentage values must be between 0 and 200"},
    };
    for (const auto& c : cases)
    {
        try
        {
            List->SetTabPercentages(QLatin1String(c.Text));
            ADD_FAILURE() << c.Text << " was accepted";
        }
        catch (const EOrderException& e)
        {
            EXPECT_STREQ(e.what(), c.Message) << c.Text;
        }
        EXPECT_EQ(List->TabPercentages(), QStringLiteral("20, 40")) << c.Text;
    }
    // These fail as numbers, not by range or order. An empty text and an empty field between
    // commas are conversion errors too, not another way to write "0".
    for (const char* text : {"", "ten", "10,,20", "10, x"})
    {
        EXPECT_THROW(List->SetTabPercentages(QLatin1String(text)), EConvertError) << text;
        EXPECT_EQ(List->TabPercentages(), QStringLiteral("20, 40")) << text;
    }
}

TEST_F(TabListBoxTest, TheStopsFollowTheWidth)
{
    List->SetTabPercentages(QStringLiteral("50"));
    const int base = DialogBaseUnitX(QApplication::font());
    // No new SetTabPercentages call follows: the stops must come from the current width. With a
    // base unit of 8, the stop goes from 50 to 100.
    List->resize(400, 120);
    EXPECT_EQ(List->TabStops(), std::vector<int>{TabStopUnits(400, 50, base)});
}

TEST_F(TabListBoxTest, AStaleDropTargetBecomesNoneAtTheNextChange)
{
    for (int i = 0; i < 5; ++i)
        List->addItem(QStringLiteral("item %1").arg(i));
    int changes = 0;
    List->OnChange = [&](QObject* sender) {
        EXPECT_EQ(sender, List.get());
        ++changes;
    };
    List->SetDropTargetIndex(3);
    EXPECT_EQ(List->DropTargetIndex(), 3);
    // Leaves rows 0 to 2, so target 3 points past the end. takeItem passes ownership to the
    // caller, hence the delete.
    while (List->count() > 3)
        delete List->takeItem(List->count() - 1);
    List->setCurrentRow(1);
    EXPECT_EQ(List->DropTargetIndex(), -1);
    EXPECT_EQ(List->LastItemIndex(), 1);
    // The number of calls so far is not fixed beyond at least one, so the later checks count from
    // here.
    const int before = changes;
    EXPECT_GE(before, 1);
    // The same item again is no change.
    List->setCurrentRow(1);
    EXPECT_EQ(changes, before);
    List->setCurrentRow(2);
    EXPECT_EQ(changes, before + 1);
}

TEST_F(TabListBoxTest, TheScrollWidthIsTheWidestTextPlusFive)
{
    List->addItem(QStringLiteral("short"));
    List->addItem(QStringLiteral("a much longer item text"));
    List->UpdateScrollWidth();
    EXPECT_EQ(List->ScrollWidth(), QFontMetrics(List->font()).horizontalAdvance("a much longer item text") + 5);
}

TEST_F(TabListBoxTest, OwnerPaintingAndPointerEvents)
{
    List->addItem(QStringLiteral("a\tb"));
    int items = 0;
    List->OnPaintItem = [&](QObject*, const TDrawItemStruct& drawStruct) {
        EXPECT_NE(drawStruct.Painter, nullptr);
        EXPECT_EQ(drawStruct.ItemIndex, 0);
        ++items;
    };
    // Renders into a pixmap at once, without an event loop; the list may paint more than once, so
    // the count is a lower bound.
    List->grab();
    EXPECT_GE(items, 1);
    int lists = 0;
    // OnPaintItem is still assigned here: the list handler takes precedence and no item may be
    // painted.
    List->OnPaintList = [&](QObject*, QPainter&) { ++lists; };
    items = 0;
    List->grab();
    EXPECT_GE(lists, 1);
    EXPECT_EQ(items, 0);

    QStringList events;
    List->OnMouseEnter = [&](QObject*) { events << QStringLiteral("enter"); };
    List->OnMouseLeave = [&](QObject*) { events << QStringLiteral("leave"); };
    const QPointF at(5, 5);
    // Two moves must give one "enter": the first marks the pointer as inside, and the second finds
    // it there already.
    for (int i = 0; i < 2; ++i)
    {
        QMouseEvent move(QEvent::MouseMove, at, List->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(List->viewport(), &move);
    }
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(List->viewport(), &leave);
    EXPECT_EQ(events, (QStringList{QStringLiteral("enter"), QStringLiteral("leave")}));
}
