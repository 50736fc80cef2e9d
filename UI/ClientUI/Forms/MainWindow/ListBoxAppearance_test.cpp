#include "ListBoxAppearance.h"

#include "AssertionFailed.h"
#include "QtTestApplication.h"

#include <QEvent>
#include <QImage>
#include <QListWidget>
#include <QPainter>

#include <gtest/gtest.h>

namespace
{
class TPart final : public TGenericListBoxAppearanceItem
{
public:
    TPart(QRect rect, QString hint, int cursor) : FRect(rect), FHint(std::move(hint)), FCursor(cursor) {}
    void Layout(const QRect&, int) override
    {
        SetVisible(true);
        SetEnabled(true);
        SetBounds(FRect);
    }
    QString GetHint() const override { return FHint; }
    int GetCursor() const override { return FCursor; }

private:
    QRect FRect;
    QString FHint;
    int FCursor;
};

class TRow final : public TListBoxItemAppearance
{
public:
    int GetHeight(QPainter*) const override { return 40; }
};

class TList final : public TListBoxAppearance
{
public:
    int Invalidations = 0;
    void Invalidate() override { ++Invalidations; }
    void Rebuild(QPainter*) override {}
};

// Counts the events of one type a widget receives.
class TEventCounter final : public QObject
{
public:
    TEventCounter(QObject* watched, QEvent::Type type) : FType(type) { watched->installEventFilter(this); }
    int Count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == FType)
            ++Count;
        return false;
    }

private:
    QEvent::Type FType;
};

class ListBoxAppearanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        auto row = std::make_unique<TRow>();
        // Two parts side by side with the hand cursor, one further right
        // with the default cursor; the row lies 50 pixels down the list.
        A = static_cast<TPart*>(row->AddItem(std::make_unique<TPart>(RectLTRB(0, 0, 20, 20), "A", CR_HAND_POINT)));
        B = static_cast<TPart*>(row->AddItem(std::make_unique<TPart>(RectLTRB(20, 0, 40, 20), "B", CR_HAND_POINT)));
        C = static_cast<TPart*>(row->AddItem(std::make_unique<TPart>(RectLTRB(60, 0, 80, 20), "C", CR_DEFAULT)));
        row->Layout(nullptr, RectLTRB(0, 50, 200, 90));
        Row = List.AddRow(std::move(row));
        ListBox.resize(200, 200);
    }

    void Move(int x, int y) { List.TrackMouse(&ListBox, Row, CR_DEFAULT, x, y); }

    // The widgets below need the application first.
    const bool ApplicationMade = (EnsureTestApplication(), true);
    TList List;
    QListWidget ListBox;
    TListBoxItemAppearance* Row = nullptr;
    TPart* A = nullptr;
    TPart* B = nullptr;
    TPart* C = nullptr;
};
} // namespace

TEST_F(ListBoxAppearanceTest, MovingWithinOnePartDoesNotShowItsHintAgain)
{
    List.MouseEnter();
    TEventCounter hints(&ListBox, QEvent::ToolTipChange);
    Move(5, 55);
    EXPECT_EQ(ListBox.toolTip(), QStringLiteral("A"));
    EXPECT_EQ(List.HintRect(), RectLTRB(0, 50, 20, 70));
    const int shown = hints.Count;
    EXPECT_GT(shown, 0);
    Move(10, 60);
    Move(19, 69);
    EXPECT_EQ(hints.Count, shown);
    // Into the next part: its hint.
    Move(25, 55);
    EXPECT_GT(hints.Count, shown);
    EXPECT_EQ(ListBox.toolTip(), QStringLiteral("B"));
}

TEST_F(ListBoxAppearanceTest, APartWithTheSameCursorDoesNotSetItAgainAndEmptySpaceRestoresTheDefault)
{
    List.MouseEnter();
    TEventCounter cursors(ListBox.viewport(), QEvent::CursorChange);
    Move(5, 55);
    EXPECT_EQ(ListBoxCursor(&ListBox), CR_HAND_POINT);
    EXPECT_EQ(cursors.Count, 1);
    Move(25, 55); // B: the same cursor
    EXPECT_EQ(cursors.Count, 1);
    EXPECT_EQ(List.HotItem(), B);
    // Empty row space: the default cursor, no hint, no hot part.
    Move(50, 55);
    EXPECT_EQ(ListBoxCursor(&ListBox), CR_DEFAULT);
    EXPECT_EQ(cursors.Count, 2);
    EXPECT_TRUE(ListBox.toolTip().isEmpty());
    EXPECT_TRUE(List.HintRect().isEmpty());
    EXPECT_EQ(List.HotItem(), nullptr);
    // C has the default cursor already.
    Move(65, 55);
    EXPECT_EQ(cursors.Count, 2);
    EXPECT_EQ(ListBox.toolTip(), QStringLiteral("C"));
    // Off every row.
    List.TrackMouse(&ListBox, nullptr, CR_DEFAULT, 65, 150);
    EXPECT_TRUE(ListBox.toolTip().isEmpty());
    EXPECT_EQ(List.HotItem(), nullptr);
}

TEST_F(ListBoxAppearanceTest, LeavingTheListClearsTheHotPart)
{
    List.MouseEnter();
    const int before = List.Invalidations;
    Move(5, 55);
    EXPECT_EQ(List.HotItem(), A);
    EXPECT_EQ(List.Invalidations, before + 1);
    Move(6, 56); // the same part: no repaint
    EXPECT_EQ(List.Invalidations, before + 1);
    List.MouseLeave();
    EXPECT_FALSE(List.MouseInside());
    EXPECT_EQ(List.HotItem(), nullptr);
    // Outside the list a part is found but not made hot.
    EXPECT_EQ(List.UpdateHotItem(Row, QPoint(5, 5)), A);
    EXPECT_EQ(List.HotItem(), nullptr);
}

TEST_F(ListBoxAppearanceTest, RowsOutOfRangeAreNone)
{
    EXPECT_EQ(List.GetRow(-1), nullptr);
    EXPECT_EQ(List.GetRow(List.GetCount()), nullptr);
    EXPECT_EQ(List.GetRow(0), Row);
    EXPECT_EQ(List.GetRowHeight(0, nullptr), 40);
    EXPECT_THROW(List.GetRowHeight(1, nullptr), EAssertionFailed);
    EXPECT_THROW(List.GetRowHeight(-1, nullptr), EAssertionFailed);
    List.Clear();
    EXPECT_EQ(List.GetCount(), 0);
    EXPECT_EQ(List.HotItem(), nullptr);
}

TEST_F(ListBoxAppearanceTest, PartsAreHitInListOrderAndAnInvisiblePartNeither)
{
    EXPECT_EQ(Row->ItemAt(QPoint(0, 0)), A);
    EXPECT_EQ(Row->ItemAt(QPoint(19, 19)), A);
    EXPECT_EQ(Row->ItemAt(QPoint(20, 0)), B); // the right edge is not A's
    EXPECT_EQ(Row->ItemAt(QPoint(45, 5)), nullptr);
    A->SetVisible(false);
    EXPECT_EQ(Row->ItemAt(QPoint(5, 5)), nullptr);
    QImage image(10, 10, QImage::Format_ARGB32);
    QPainter painter(&image);
    EXPECT_THROW(A->Draw(&painter, QPoint(), false), EAssertionFailed);
}
