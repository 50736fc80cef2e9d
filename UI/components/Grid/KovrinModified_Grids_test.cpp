#include "KovrinModified_Grids.h"

#include "QtTestApplication.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Records every override call by name; cells hold texts the editor edits.
class GridBaseRecorder : public TCustomGrid_ModifiedByKovrin
{
public:
    explicit GridBaseRecorder(QWidget* parent = nullptr) : TCustomGrid_ModifiedByKovrin(parent), Marker(42) {}

    std::vector<std::string> Calls;
    std::vector<std::pair<int, int>> StoredWidths;
    std::map<std::pair<int, int>, QString> Texts;
    int MarkerSeenByInitialize = -1;
    bool InPaint = false;
    int WidthReadsInPaint = 0;
    int HeightReadsInPaint = 0;
    // Widths and heights the overrides give where the base stores others.
    std::map<int, int> OverriddenWidths;
    std::map<int, int> OverriddenHeights;

    int Count(const std::string& name) const { return static_cast<int>(std::count(Calls.begin(), Calls.end(), name)); }

    void Initialize() override
    {
        Calls.push_back("Initialize");
        MarkerSeenByInitialize = Marker;
        TCustomGrid_ModifiedByKovrin::Initialize();
    }
    void MoveCurrent(int col, int row, bool moveAnchor, bool show) override
    {
        Calls.push_back("MoveCurrent");
        TCustomGrid_ModifiedByKovrin::MoveCurrent(col, row, moveAnchor, show);
    }
    void SelectionMoved(const TGridRect& oldSel) override
    {
        Calls.push_back("SelectionMoved");
        TCustomGrid_ModifiedByKovrin::SelectionMoved(oldSel);
    }
    int GetColWidths(int index) const override
    {
        if (InPaint)
            ++const_cast<GridBaseRecorder*>(this)->WidthReadsInPaint;
        const auto at = OverriddenWidths.find(index);
        return at != OverriddenWidths.end() ? at->second : TCustomGrid_ModifiedByKovrin::GetColWidths(index);
    }
    int GetRowHeights(int index) const override
    {
        if (InPaint)
            ++const_cast<GridBaseRecorder*>(this)->HeightReadsInPaint;
        const auto at = OverriddenHeights.find(index);
        return at != OverriddenHeights.end() ? at->second : TCustomGrid_ModifiedByKovrin::GetRowHeights(index);
    }
    void SetColWidths(int index, int value) override
    {
        Calls.push_back("SetColWidths");
        StoredWidths.emplace_back(index, value);
        TCustomGrid_ModifiedByKovrin::SetColWidths(index, value);
    }
    void SetFixedCols(int value) override
    {
        Calls.push_back("SetFixedCols");
        TCustomGrid_ModifiedByKovrin::SetFixedCols(value);
    }
    void SetRowHeights(int index, int value) override
    {
        Calls.push_back("SetRowHeights");
        TCustomGrid_ModifiedByKovrin::SetRowHeights(index, value);
    }
    void UpdateEdit() override
    {
        Calls.push_back("UpdateEdit");
        TCustomGrid_ModifiedByKovrin::UpdateEdit();
    }
    void UpdateText() override
    {
        Calls.push_back("UpdateText");
        TCustomGrid_ModifiedByKovrin::UpdateText();
    }
    void CalcSizingState(int x, int y, TGridState& state, int& index, int& sizingPos, int& sizingOfs,
                         TGridDrawInfo& fixedInfo) override
    {
        Calls.push_back("CalcSizingState");
        TCustomGrid_ModifiedByKovrin::CalcSizingState(x, y, state, index, sizingPos, sizingOfs, fixedInfo);
    }
    TInplaceEdit_ModifiedByKovrin* CreateEditor() override
    {
        Calls.push_back("CreateEditor");
        return TCustomGrid_ModifiedByKovrin::CreateEditor();
    }
    bool CanEditShow() override
    {
        Calls.push_back("CanEditShow");
        return TCustomGrid_ModifiedByKovrin::CanEditShow();
    }
    void HideEdit() override
    {
        Calls.push_back("HideEdit");
        TCustomGrid_ModifiedByKovrin::HideEdit();
    }
    void HideEditor() override
    {
        Calls.push_back("HideEditor");
        TCustomGrid_ModifiedByKovrin::HideEditor();
    }
    void ShowEditor() override
    {
        Calls.push_back("ShowEditor");
        TCustomGrid_ModifiedByKovrin::ShowEditor();
    }
    void ShowEditorChar(QChar ch) override
    {
        Calls.push_back(std::string("ShowEditorChar:") + static_cast<char>(ch.unicode()));
        TCustomGrid_ModifiedByKovrin::ShowEditorChar(ch);
    }
    void DrawCell(int col, int row, const QRect& rect, TGridDrawState) override
    {
        Canvas()->drawText(rect, Qt::AlignCenter, QStringLiteral("%1,%2").arg(col).arg(row));
    }
    bool SelectCell(int col, int row) override
    {
        Calls.push_back("SelectCell");
        return TCustomGrid_ModifiedByKovrin::SelectCell(col, row);
    }
    void Paint() override
    {
        InPaint = true;
        TCustomGrid_ModifiedByKovrin::Paint();
        InPaint = false;
    }
    QString GetEditText(int col, int row) override { return Texts[{col, row}]; }
    void SetEditText(int col, int row, const QString& value) override
    {
        Calls.push_back("SetEditText");
        Texts[{col, row}] = value;
    }

private:
    int Marker;
};

// Overrides nothing but the drawing every grid must give.
class GridBasePlain final : public TCustomGrid_ModifiedByKovrin
{
public:
    using TCustomGrid_ModifiedByKovrin::TCustomGrid_ModifiedByKovrin;
    void DrawCell(int col, int row, const QRect& rect, TGridDrawState) override
    {
        Canvas()->drawText(rect, Qt::AlignCenter, QStringLiteral("%1,%2").arg(col).arg(row));
    }
};

// Draws the coordinates of the data each column shows, following moves.
class GridBaseCoordinates final : public TCustomGrid_ModifiedByKovrin
{
public:
    using TCustomGrid_ModifiedByKovrin::TCustomGrid_ModifiedByKovrin;
    std::vector<int> Order;
    void ColumnMoved(int fromIndex, int toIndex) override
    {
        const int moved = Order[static_cast<size_t>(fromIndex)];
        Order.erase(Order.begin() + fromIndex);
        Order.insert(Order.begin() + toIndex, moved);
    }
    void DrawCell(int col, int row, const QRect& rect, TGridDrawState) override
    {
        Canvas()->drawText(rect, Qt::AlignCenter,
                           QStringLiteral("%1,%2").arg(Order[static_cast<size_t>(col)]).arg(row));
    }
};

void GridBaseKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                 const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

void GridBaseMouse(TCustomGrid_ModifiedByKovrin* grid, QEvent::Type type, const QPoint& point)
{
    QWidget* viewport = grid->viewport();
    QMouseEvent event(type, QPointF(point), QPointF(viewport->mapToGlobal(point)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton),
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// Gives the grid a client of exactly that size (its scroll bars shown or not).
void GridBaseClientSize(TCustomGrid_ModifiedByKovrin* grid, int width, int height)
{
    grid->show();
    for (int round = 0; round < 3; ++round)
    {
        const QSize extra = grid->size() - grid->viewport()->size();
        grid->resize(width + extra.width(), height + extra.height());
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(grid->viewport()->size(), QSize(width, height));
}

bool GridBaseActivate(QWidget* window)
{
    window->show();
    window->activateWindow();
    for (int i = 0; i < 200 && !window->isActiveWindow(); ++i)
        QCoreApplication::processEvents();
    return window->isActiveWindow();
}
} // namespace

TEST(KovrinGridBase, ConstructionRunsTheDescendantsInitializeWithItsFieldsSetAndTheStandardDefaults)
{
    EnsureTestApplication();
    std::unique_ptr<GridBaseRecorder> grid(TCustomGrid_ModifiedByKovrin::Create<GridBaseRecorder>());
    EXPECT_TRUE(grid->IsConstructed());
    EXPECT_EQ(grid->Count("Initialize"), 1);
    EXPECT_EQ(grid->MarkerSeenByInitialize, 42);
    EXPECT_EQ(grid->ColCount(), 5);
    EXPECT_EQ(grid->RowCount(), 5);
    EXPECT_EQ(grid->FixedCols(), 1);
    EXPECT_EQ(grid->FixedRows(), 1);
    EXPECT_EQ(grid->DefaultColWidth(), 64);
    EXPECT_EQ(grid->DefaultRowHeight(), 24);
    EXPECT_EQ(grid->GridLineWidth(), 1);
    EXPECT_TRUE(grid->TabStop());
    EXPECT_EQ(grid->BorderStyle(), bsSingle);
    EXPECT_GT(grid->frameWidth(), 0);
    grid->SetBorderStyle(bsNone);
    EXPECT_EQ(grid->frameWidth(), 0);
    EXPECT_EQ(grid->Col(), 1);
    EXPECT_EQ(grid->Row(), 1);
    EXPECT_EQ(grid->Anchor(), (TGridCoord{1, 1}));
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(grid->Options(), goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect);
}

TEST(KovrinGridBase, ColCountNotAboveFixedColsLowersThemThroughTheOverride)
{
    EnsureTestApplication();
    std::unique_ptr<GridBaseRecorder> grid(TCustomGrid_ModifiedByKovrin::Create<GridBaseRecorder>());
    grid->SetFixedCols(3);
    EXPECT_EQ(grid->Count("Initialize"), 2); // the fixed count's setter re-initialises
    EXPECT_EQ(grid->Col(), 3);
    grid->Calls.clear();
    grid->SetColCount(2);
    EXPECT_EQ(grid->Count("SetFixedCols"), 1);
    EXPECT_EQ(grid->FixedCols(), 1);
    EXPECT_EQ(grid->ColCount(), 2);
    EXPECT_EQ(grid->Col(), 1);
    grid->Calls.clear();
    grid->SetColCount(0); // one column at least, none fixed
    EXPECT_EQ(grid->Count("SetFixedCols"), 1);
    EXPECT_EQ(grid->FixedCols(), 0);
    EXPECT_EQ(grid->ColCount(), 1);
    grid->Calls.clear();
    grid->SetColCount(6); // above: the fixed count stays
    EXPECT_EQ(grid->Count("SetFixedCols"), 0);
    EXPECT_THROW(grid->SetFixedCols(6), EInvalidGridOperation);
    EXPECT_THROW(grid->SetFixedRows(5), EInvalidGridOperation);
}

TEST(KovrinGridBase, EndingAColumnResizeByMouseStoresTheWidthThroughTheOverride)
{
    EnsureTestApplication();
    std::unique_ptr<GridBaseRecorder> grid(TCustomGrid_ModifiedByKovrin::Create<GridBaseRecorder>());
    grid->SetOptions(grid->Options() | goColSizing);
    GridBaseClientSize(grid.get(), 400, 200);
    // Column 1 spans 65 .. 128 after the fixed column (64 and its line);
    // its border line is at 129.
    grid->Calls.clear();
    GridBaseMouse(grid.get(), QEvent::MouseButtonPress, QPoint(129, 10));
    EXPECT_EQ(grid->GridState(), gsColSizing);
    EXPECT_GE(grid->Count("CalcSizingState"), 1);
    GridBaseMouse(grid.get(), QEvent::MouseMove, QPoint(159, 10));
    GridBaseMouse(grid.get(), QEvent::MouseButtonRelease, QPoint(159, 10));
    EXPECT_EQ(grid->GridState(), gsNormal);
    ASSERT_EQ(grid->StoredWidths.size(), 1u);
    EXPECT_EQ(grid->StoredWidths[0], (std::pair<int, int>{1, 94}));
    EXPECT_EQ(grid->GetColWidths(1), 94);
    EXPECT_EQ(grid->CellRect(2, 1).left(), 65 + 94 + 1);
    // Below the header a press selects; nothing is sized.
    grid->StoredWidths.clear();
    GridBaseMouse(grid.get(), QEvent::MouseButtonPress, QPoint(159, 60));
    EXPECT_EQ(grid->GridState(), gsSelecting);
    GridBaseMouse(grid.get(), QEvent::MouseButtonRelease, QPoint(159, 60));
    EXPECT_TRUE(grid->StoredWidths.empty());
    EXPECT_EQ(grid->Col(), 1);
    EXPECT_EQ(grid->Row(), 2);
}

TEST(KovrinGridBase, PaintingReadsWidthsAndHeightsThroughTheOverrides)
{
    EnsureTestApplication();
    std::unique_ptr<GridBaseRecorder> grid(TCustomGrid_ModifiedByKovrin::Create<GridBaseRecorder>());
    grid->OverriddenWidths[2] = 100;  // the base keeps 64 for it
    grid->OverriddenHeights[2] = 50; // and 24
    GridBaseClientSize(grid.get(), 500, 300);
    const QImage picture = grid->viewport()->grab().toImage();
    EXPECT_GT(grid->WidthReadsInPaint, 0);
    EXPECT_GT(grid->HeightReadsInPaint, 0);
    // Column 2 starts at 130 and its line follows 100 pixels on; row 2
    // starts at 50 and its line follows 50 pixels on.
    const QColor silver(192, 192, 192);
    EXPECT_EQ(QColor(picture.pixel(230, 40)), silver);
    EXPECT_NE(QColor(picture.pixel(222, 27)), silver);
    EXPECT_EQ(QColor(picture.pixel(100, 100)), silver);
    EXPECT_NE(QColor(picture.pixel(70, 52)), silver);
    EXPECT_EQ(grid->CellRect(3, 2), QRect(231, 50, 64, 50));
    int col = -1, row = -1;
    grid->MouseToCell(229, 99, col, row);
    EXPECT_EQ(std::make_pair(col, row), std::make_pair(2, 2));
}

TEST(KovrinGridBase, TypingEditsTheCellEnterKeepsEscDropsAndLosingFocusHidesTheEditor)
{
    EnsureTestApplication();
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* grid = TCustomGrid_ModifiedByKovrin::Create<GridBaseRecorder>();
    auto* other = new QLineEdit;
    layout->addWidget(grid);
    layout->addWidget(other);
    window.resize(500, 300);
    ASSERT_TRUE(GridBaseActivate(&window));
    grid->SetOptions(grid->Options() | goEditing);
    grid->Texts[{1, 1}] = QStringLiteral("old");
    grid->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(grid->hasFocus());

    grid->Calls.clear();
    GridBaseKey(grid, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    EXPECT_EQ(grid->Count("ShowEditorChar:x"), 1);
    ASSERT_NE(grid->InplaceEditor(), nullptr);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(grid->EditorMode());
    EXPECT_TRUE(grid->InplaceEditor()->isVisible());
    EXPECT_EQ(grid->InplaceEditor()->text(), QStringLiteral("x")); // the typed character replaced the text
    EXPECT_EQ(grid->InplaceEditor()->geometry(), grid->CellRect(1, 1));
    GridBaseKey(grid->InplaceEditor(), Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_FALSE(grid->InplaceEditor()->isVisible());
    EXPECT_EQ(grid->Texts[(std::pair<int, int>{1, 1})], QStringLiteral("x"));
    EXPECT_TRUE(grid->hasFocus());

    // F2 opens the editor on the text; Esc drops what was typed.
    GridBaseKey(grid, Qt::Key_F2);
    ASSERT_TRUE(grid->EditorMode());
    EXPECT_EQ(grid->InplaceEditor()->text(), QStringLiteral("x"));
    GridBaseKey(grid->InplaceEditor(), Qt::Key_End);
    GridBaseKey(grid->InplaceEditor(), Qt::Key_Y, Qt::NoModifier, QStringLiteral("y"));
    EXPECT_EQ(grid->InplaceEditor()->text(), QStringLiteral("xy"));
    GridBaseKey(grid->InplaceEditor(), Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_EQ(grid->Texts[(std::pair<int, int>{1, 1})], QStringLiteral("x"));

    // An edit under way when the focus leaves for another control is kept.
    GridBaseKey(grid, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(grid->InplaceEditor()->hasFocus());
    grid->Calls.clear();
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_GE(grid->Count("HideEdit"), 1);
    EXPECT_FALSE(grid->EditorMode());
    EXPECT_FALSE(grid->InplaceEditor()->isVisible());
    EXPECT_EQ(grid->Texts[(std::pair<int, int>{1, 1})], QStringLiteral("z"));

    // The grid itself losing the focus reaches HideEdit too.
    grid->setFocus();
    QCoreApplication::processEvents();
    grid->Calls.clear();
    other->setFocus();
    QCoreApplication::processEvents();
    EXPECT_GE(grid->Count("HideEdit"), 1);
}

TEST(KovrinGridBase, KeysMoveTheCurrentCellAndTheScrollPositionFollows)
{
    EnsureTestApplication();
    std::unique_ptr<GridBasePlain> grid(TCustomGrid_ModifiedByKovrin::Create<GridBasePlain>());
    grid->SetColCount(20);
    grid->SetRowCount(50);
    grid->SetOptions(grid->Options() | goTabs);
    // 65 pixels a column and 25 a row with their lines: five data columns
    // and eleven data rows are fully visible; a page is ten rows.
    GridBaseClientSize(grid.get(), 400, 300);
    ASSERT_EQ(grid->VisibleColCount(), 5);
    ASSERT_EQ(grid->VisibleRowCount(), 11);
    const struct
    {
        const char* Name;
        int Key;
        Qt::KeyboardModifiers Modifiers;
        int Col, Row, LeftCol, TopRow;
    } steps[] = {
        {"Down", Qt::Key_Down, Qt::NoModifier, 1, 2, 1, 1},
        {"Right", Qt::Key_Right, Qt::NoModifier, 2, 2, 1, 1},
        {"Page Down", Qt::Key_PageDown, Qt::NoModifier, 2, 12, 1, 11},
        {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, 19, 49, 15, 39},
        {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 1, 1, 1, 1},
        {"Up at the top", Qt::Key_Up, Qt::NoModifier, 1, 1, 1, 1},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, 2, 1, 1, 1},
        {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier, 1, 1, 1, 1},
        {"Shift+Tab wraps to the last cell", Qt::Key_Backtab, Qt::ShiftModifier, 19, 49, 15, 39},
        {"Tab wraps to the first cell", Qt::Key_Tab, Qt::NoModifier, 1, 1, 1, 1},
        {"Ctrl+End again", Qt::Key_End, Qt::ControlModifier, 19, 49, 15, 39},
        {"Left", Qt::Key_Left, Qt::NoModifier, 18, 49, 15, 39},
        {"Up", Qt::Key_Up, Qt::NoModifier, 18, 48, 15, 39},
        {"Page Up", Qt::Key_PageUp, Qt::NoModifier, 18, 38, 15, 29},
        {"Home", Qt::Key_Home, Qt::NoModifier, 1, 38, 1, 29},
        {"End", Qt::Key_End, Qt::NoModifier, 19, 38, 15, 29},
        {"Ctrl+Down scrolls only", Qt::Key_Down, Qt::ControlModifier, 19, 38, 15, 30},
        {"Ctrl+Page Down", Qt::Key_PageDown, Qt::ControlModifier, 19, 40, 15, 30},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.Name);
        GridBaseKey(grid.get(), step.Key, step.Modifiers, step.Key == Qt::Key_Tab ? QStringLiteral("\t") : QString());
        EXPECT_EQ(grid->Col(), step.Col);
        EXPECT_EQ(grid->Row(), step.Row);
        EXPECT_EQ(grid->LeftCol(), step.LeftCol);
        EXPECT_EQ(grid->TopRow(), step.TopRow);
        EXPECT_EQ(grid->horizontalScrollBar()->value(), step.LeftCol);
        EXPECT_EQ(grid->verticalScrollBar()->value(), step.TopRow);
        EXPECT_EQ(grid->Anchor(), (TGridCoord{step.Col, step.Row}));
    }
    // Shift with the range option keeps the anchor: a selection grows.
    GridBaseKey(grid.get(), Qt::Key_Up, Qt::ShiftModifier);
    GridBaseKey(grid.get(), Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(grid->Selection(), (TGridRect{18, 39, 19, 40}));
    // The scroll bar moves the view, not the current cell.
    grid->verticalScrollBar()->setValue(5);
    EXPECT_EQ(grid->TopRow(), 5);
    EXPECT_EQ(grid->Row(), 39);
}

TEST(KovrinGridBase, AThousandRowGridScrolledWithAMovedColumnIsGrabbedNotBlank)
{
    EnsureTestApplication();
    std::unique_ptr<GridBaseCoordinates> grid(TCustomGrid_ModifiedByKovrin::Create<GridBaseCoordinates>());
    grid->SetColCount(20);
    grid->SetRowCount(1000);
    for (int col = 0; col < 20; ++col)
        grid->Order.push_back(col);
    grid->SetOptions(grid->Options() | goColMoving | goColSizing);
    GridBaseClientSize(grid.get(), 600, 400);
    grid->SetTopRow(500);
    grid->SetLeftCol(5);
    EXPECT_EQ(grid->verticalScrollBar()->value(), 500);
    EXPECT_EQ(grid->horizontalScrollBar()->value(), 5);
    // Column 6 (130 .. 193) dragged by its header onto column 8 (260 ..).
    GridBaseMouse(grid.get(), QEvent::MouseButtonPress, QPoint(160, 10));
    EXPECT_EQ(grid->GridState(), gsColMoving);
    GridBaseMouse(grid.get(), QEvent::MouseMove, QPoint(230, 10));
    GridBaseMouse(grid.get(), QEvent::MouseMove, QPoint(280, 10));
    GridBaseMouse(grid.get(), QEvent::MouseButtonRelease, QPoint(280, 10));
    EXPECT_EQ(grid->GridState(), gsNormal);
    EXPECT_EQ(std::vector<int>(grid->Order.begin() + 5, grid->Order.begin() + 10), (std::vector<int>{5, 7, 8, 6, 9}));
    const QImage picture = grid->viewport()->grab().toImage();
    const QString folder = QString::fromUtf8(QVUSER_PROGRAM_DIR) + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + QStringLiteral("/KovrinGridBase.png")));
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 4);
    // Header cells in the fixed colour, data lines silver.
    EXPECT_EQ(QColor(picture.pixel(5, 12)), grid->FixedColor());
    EXPECT_EQ(QColor(picture.pixel(129, 60)), QColor(192, 192, 192));
}

TEST(KovrinGridBase, EachInternalUseReachesTheOverride)
{
    EnsureTestApplication();
    using Action = void (*)(GridBaseRecorder&);
    const struct
    {
        const char* Name;
        TGridOptions Extra;
        Action Act;
        std::vector<std::string> Reached;
    } cases[] = {
        {"the FixedRows setter", {}, [](GridBaseRecorder& g) { g.SetFixedRows(2); }, {"Initialize"}},
        {"the Col setter", {}, [](GridBaseRecorder& g) { g.SetCol(3); },
         {"MoveCurrent", "SelectCell", "SelectionMoved", "UpdateEdit", "CanEditShow"}},
        {"the Selection setter", {}, [](GridBaseRecorder& g) { g.SetSelection({1, 1, 2, 3}); }, {"SelectionMoved"}},
        {"a shrinking RowCount", {}, [](GridBaseRecorder& g) {
             g.SetRow(4);
             g.Calls.clear();
             g.SetRowCount(3);
         },
         {"MoveCurrent"}},
        {"the Options setter", goEditing, [](GridBaseRecorder& g) { g.SetOptions(g.Options() | goRowSelect); },
         {"HideEditor", "HideEdit", "MoveCurrent"}},
        {"always showing the editor", goEditing,
         [](GridBaseRecorder& g) { g.SetOptions(g.Options() | goAlwaysShowEditor); }, {"ShowEditor", "UpdateEdit"}},
        {"EditorMode off", goEditing, [](GridBaseRecorder& g) { g.SetEditorMode(false); }, {"HideEditor"}},
        {"Enter", goEditing,
         [](GridBaseRecorder& g) { GridBaseKey(&g, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")); },
         {"ShowEditor"}},
        {"F2", goEditing, [](GridBaseRecorder& g) { GridBaseKey(&g, Qt::Key_F2); }, {"ShowEditor"}},
        {"Backspace", goEditing,
         [](GridBaseRecorder& g) { GridBaseKey(&g, Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b")); },
         {"ShowEditorChar:\b"}},
        {"a press on the current cell", goEditing,
         [](GridBaseRecorder& g) {
             GridBaseMouse(&g, QEvent::MouseButtonPress, QPoint(80, 30));
             GridBaseMouse(&g, QEvent::MouseButtonRelease, QPoint(80, 30));
         },
         {"HideEdit", "CalcSizingState", "ShowEditor", "UpdateEdit"}},
        {"a press on another cell", {},
         [](GridBaseRecorder& g) {
             GridBaseMouse(&g, QEvent::MouseButtonPress, QPoint(150, 60));
             GridBaseMouse(&g, QEvent::MouseButtonRelease, QPoint(150, 60));
         },
         {"HideEdit", "CalcSizingState", "MoveCurrent", "SelectCell", "SelectionMoved", "UpdateEdit"}},
        {"the pointer over the header", goColSizing,
         [](GridBaseRecorder& g) { GridBaseMouse(&g, QEvent::MouseMove, QPoint(129, 10)); }, {"CalcSizingState"}},
        {"a row resize by mouse", goRowSizing,
         [](GridBaseRecorder& g) {
             // Row 1's border line is at 49 (the fixed row and its line, 24).
             GridBaseMouse(&g, QEvent::MouseButtonPress, QPoint(10, 49));
             GridBaseMouse(&g, QEvent::MouseMove, QPoint(10, 69));
             GridBaseMouse(&g, QEvent::MouseButtonRelease, QPoint(10, 69));
             EXPECT_EQ(g.GetRowHeights(1), 44);
         },
         {"SetRowHeights", "UpdateEdit"}},
        {"a new default row height", {}, [](GridBaseRecorder& g) { g.SetDefaultRowHeight(30); }, {"UpdateEdit"}},
        {"a column moved", {}, [](GridBaseRecorder& g) { g.MoveColumn(1, 3); }, {"UpdateEdit"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Name);
        std::unique_ptr<GridBaseRecorder> grid(TCustomGrid_ModifiedByKovrin::Create<GridBaseRecorder>());
        grid->SetOptions(grid->Options() | c.Extra);
        GridBaseClientSize(grid.get(), 400, 200);
        grid->Calls.clear();
        c.Act(*grid);
        for (const std::string& name : c.Reached)
            EXPECT_GE(grid->Count(name), 1) << name;
    }
}
