/*
 * Runs a whole grid against a small table: the mediator supplies row objects, cell values and
 * hints, and the tests check options, sorting, selection, sizing, hints, loading and the painted
 * pixels. A column's tag decides which field of a row it shows, so the columns are created in the
 * order of the table's tags. Sorting reorders the grid's view and leaves the table as it is, which
 * is why tests follow rows by their addresses rather than by index. Picture tests first fix the
 * size of the viewport, then grab it and sample points worked out from CellRect.
 */
#include "KovrinGrid.h"

#include "QtTestApplication.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QScrollBar>
#include <QSet>
#include <QToolTip>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
struct ControlTestRow
{
    QString Name;
    QString Date;
    bool Flag = false;
    int Number = 0;
};

// A table of rows: column tag 0 the name, 1 the date, 2 the flag (a check
// box), 3 the number.
class ControlTestTable final : public TKovrinGridMediator
{
public:
    int GetRowCount(TKovrinGrid*) override { return static_cast<int>(Rows.size()); }
    // Gives out the address of the row, which the other callbacks get back as void* and cast to
    // the same type. An index outside the table throws instead of returning null.
    void* GetRow(TKovrinGrid*, int index) override
    {
        return Rows.at(static_cast<size_t>(index)).get();
    }
    void GetCellValue(TKovrinGrid*, int tag, void* row, TKovrinGridValuePurpose,
                      QVariant& value) override
    {
        const auto* r = static_cast<const ControlTestRow*>(row);
        // The type put into the variant matters as much as the value: the bool of tag 2 is what
        // gets drawn as a check box. Tags from 3 upwards all show the number, which the test with
        // extra columns uses.
        switch (tag)
        {
        case 0:
            value = r->Name;
            break;
        case 1:
            value = r->Date;
            break;
        case 2:
            value = r->Flag;
            break;
        default:
            value = r->Number;
            break;
        }
    }
    // The text names the tag and the row, for example "1:name 01", so a test can tell which cell
    // was asked about.
    void GetCellHint(TKovrinGrid*, int tag, void* row, bool& mayShow,
                     TKovrinGridHintInfo& hint) override
    {
        ++CellHints;
        mayShow = MayShow;
        hint.HintStr =
            QStringLiteral("%1:%2").arg(tag).arg(static_cast<const ControlTestRow*>(row)->Name);
    }
    void GetHeaderHint(TKovrinGrid*, int tag, bool& mayShow, TKovrinGridHintInfo& hint) override
    {
        mayShow = MayShow;
        hint.HintStr = QStringLiteral("header %1").arg(tag);
    }

    void Add(const QString& name, const QString& date, bool flag = false, int number = 0)
    {
        // Each row is allocated on its own, so its address stays the same when the vector grows or
        // other rows are erased. The grid keeps its current and selected rows by these addresses.
        Rows.push_back(std::make_unique<ControlTestRow>(ControlTestRow{name, date, flag, number}));
    }

    std::vector<std::unique_ptr<ControlTestRow>> Rows;
    bool MayShow = true;
    int CellHints = 0;
};

class GridControlFixture : public ::testing::Test
{
protected:
    // Four columns added in this order get the tags 0 to 3 that GetCellValue expects. Only the
    // name and the date are made sortable, and the width test relies on the flag column not being
    // so.
    void SetUp() override
    {
        EnsureTestApplication();
        Form = std::make_unique<QWidget>();
        Grid = TCustomGrid_ModifiedByKovrin::Create<TKovrinGrid>(Form.get());
        Grid->SetName(QStringLiteral("Grid"));
        for (const char* caption : {"Name", "Date", "Flag", "Number"})
        {
            auto* column = new TKovrinGridColumn(Form.get());
            column->SetGrid(Grid);
            column->SetHeaderCaption(QString::fromLatin1(caption));
            column->SetWidth(90);
        }
        Name()->SetSortable(true);
        Date()->SetSortable(true);
    }

    // Looks the column up by its place in the list, so it holds only while the columns keep their
    // order.
    TKovrinGridColumn* Name() const { return Grid->Columns().GetItem(0); }
    TKovrinGridColumn* Date() const { return Grid->Columns().GetItem(1); }

    // Shows the form with the grid's client at the given size.
    void ClientSize(int width, int height)
    {
        Form->show();
        // The frame and the scroll bars take part of the grid's size, and a scroll bar can come or
        // go with each resize. So the difference is measured again in every round, with events
        // processed in between, until the viewport settles.
        for (int round = 0; round < 3; ++round)
        {
            const QSize extra = Grid->size() - Grid->viewport()->size();
            Grid->resize(width + extra.width(), height + extra.height());
            Form->resize(std::max(Form->width(), Grid->width()),
                         std::max(Form->height(), Grid->height()));
            QCoreApplication::processEvents();
        }
        // Inside a helper this assertion leaves only the helper; the calling test goes on.
        ASSERT_EQ(Grid->viewport()->size(), QSize(width, height));
    }

    // Takes only the viewport, so picture coordinates are the same as those of CellRect.
    QImage Grab() const { return Grid->viewport()->grab().toImage(); }

    void Fill(int count)
    {
        // Names repeat every 37 rows and dates every 28, which gives a second sort key something
        // to decide. Row 40, for instance, is "name 03" with "2024-01-13", flag off and number 40.
        // The padding to two digits makes text order equal number order.
        for (int i = 0; i < count; ++i)
            Table.Add(QStringLiteral("name %1").arg(i % 37, 2, 10, QLatin1Char('0')),
                      QStringLiteral("2024-01-%1").arg(i % 28 + 1, 2, 10, QLatin1Char('0')),
                      i % 3 == 0, i);
    }

    // Declared before Form, because members are destroyed in reverse order and the grid goes with
    // the form.
    ControlTestTable Table; // outlives the grid: the grid does not own it
    std::unique_ptr<QWidget> Form;
    TKovrinGrid* Grid = nullptr; // the form's child
};

// Saves the picture under the artifacts folder of the program directory, creating the folder if
// needed, and returns the path. It is there for a person to look at; no check reads it back.
QString KovrinGridControlArtifact(const QImage& picture, const QString& name)
{
    const QString folder = QString::fromUtf8(QVUSER_PROGRAM_DIR) + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    picture.save(path);
    return path;
}

// Counts the different colours on every second pixel of every second row. The picture has at least
// that many, so the result serves as a lower bound to show that something was painted.
int KovrinGridControlColours(const QImage& picture)
{
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            colours.insert(picture.pixel(x, y));
    return static_cast<int>(colours.size());
}
} // namespace

TEST_F(GridControlFixture, ConstructionDefaults)
{
    EXPECT_EQ(Grid->Options(), kgFixedVertLine | kgFixedHorzLine | kgVertLine | kgHorzLine |
                                   kgColSizing | kgDrawFocusRect | kgKeepCurrentVisible);
    // kgKeepCurrentVisible has no partner among the base options; the other option bits correspond
    // in both lists.
    EXPECT_EQ(Grid->BaseOptions(), goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine |
                                       goColSizing | goDrawFocusSelected);
    EXPECT_EQ(Grid->SelectionType(), stOneCell);
    EXPECT_EQ(Grid->FixedCols(), 0);
    EXPECT_EQ(Grid->HeaderRowCount(), 1);
    EXPECT_EQ(Grid->HeaderRowHeight(), Grid->DefaultRowHeight());
    // Options map one to one and leave the other base options alone.
    Grid->SetOptions(kgEditing | kgTabs | kgRowMoving);
    // goDrawFocusSelected remains although kgDrawFocusRect is no longer in the options.
    EXPECT_EQ(Grid->BaseOptions(), goEditing | goTabs | goRowMoving | goDrawFocusSelected);
    Grid->SetSelectionType(stRectangle);
    Grid->SetOptions(kgVertLine);
    // goRangeSelect comes from the rectangle selection type, and setting new options must not
    // remove it.
    EXPECT_EQ(Grid->BaseOptions(), goVertLine | goDrawFocusSelected | goRangeSelect);
}

TEST_F(GridControlFixture, WithoutAMediatorTheHeaderAndOneEmptyRowInTheGridColour)
{
    Grid->SetColor(QColor(250, 240, 200));
    ClientSize(400, 200);
    // No data row is current, although the grid still keeps one empty row below the header.
    EXPECT_EQ(Grid->GetCurrentDataRow(), -1);
    EXPECT_EQ(Grid->RowCount(), 2);
    const QImage picture = Grab();
    const QRect header = Grid->CellRect(0, 0);
    const QRect empty = Grid->CellRect(1, 1);
    ASSERT_FALSE(empty.isEmpty());
    // The sample point lies near the top edge, where the caption leaves the background bare.
    EXPECT_EQ(QColor(picture.pixel(header.left() + 40, header.top() + 3)), Grid->FixedColor());
    // Both far corners and the middle must have the grid's colour, so the empty cell is filled to
    // its edges and carries no text.
    for (const QPoint& p : {empty.topLeft(), empty.center(), empty.bottomRight()})
        EXPECT_EQ(QColor(picture.pixel(p)), QColor(250, 240, 200)) << p.x() << "," << p.y();
}

TEST_F(GridControlFixture, RefreshAndResortKeepTheCurrentAndSelectedRowObjects)
{
    for (const char* name : {"delta", "alpha", "charlie", "bravo", "echo", "foxtrot"})
        Table.Add(QString::fromLatin1(name), QString());
    Grid->SetMediator(&Table);
    Grid->SetSelectionType(stMultRows);
    Grid->SetCurrentDataRow(2); // charlie
    // Addresses are taken before the sort, since the row numbers no longer identify these rows
    // afterwards.
    ControlTestRow* charlie = Table.Rows[2].get();
    ControlTestRow* echo = Table.Rows[4].get();
    Grid->SetRowSelected(0, false); // the current row when the type changed
    Grid->SetRowSelected(2, true);
    Grid->SetRowSelected(4, true);
    std::vector<void*> before;
    Grid->GetSelectedRowObjects(&before);
    EXPECT_EQ(before, (std::vector<void*>{charlie, echo}));

    Name()->SetSortOrder(0);
    // Setting a sort order on the column does not replace this call; the tests ask for the sort
    // explicitly.
    Grid->Sort();
    // alpha bravo charlie delta echo foxtrot
    EXPECT_EQ(Grid->GetRowObject(Grid->GetCurrentDataRow()), charlie);
    std::vector<void*> sorted;
    Grid->GetSelectedRowObjects(&sorted);
    EXPECT_EQ(sorted, (std::vector<void*>{charlie, echo}));
    // Charlie and echo are data rows 2 and 4 with delta between them, so the selection is two
    // separate intervals.
    EXPECT_EQ(Grid->SelectedIndexes().IntervalCount(), 2);

    // A new row sorted in front, another row gone: refresh keeps both.
    Table.Add(QStringLiteral("aardvark"), QString());
    // The table is still in the order of adding, so its first row is delta even though the grid
    // shows alpha first. The row object is freed here, and the refresh has to follow before the
    // grid's rows are used again.
    Table.Rows.erase(Table.Rows.begin()); // delta
    // The view becomes aardvark, alpha, bravo, charlie, echo, foxtrot. Charlie moves from data row
    // 2 to 3, so keeping the old index would make bravo current.
    Grid->RefreshData();
    EXPECT_EQ(Grid->GetDataRowCount(), 6);
    EXPECT_EQ(static_cast<ControlTestRow*>(Grid->GetRowObject(0))->Name,
              QStringLiteral("aardvark"));
    EXPECT_EQ(Grid->GetRowObject(Grid->GetCurrentDataRow()), charlie);
    std::vector<void*> refreshed;
    Grid->GetSelectedRowObjects(&refreshed);
    EXPECT_EQ(refreshed, (std::vector<void*>{charlie, echo}));
}

TEST_F(GridControlFixture, ThePrimarySortColumnsHeaderDrawsTheTriangle)
{
    Fill(5);
    Grid->SetMediator(&Table);
    ClientSize(400, 200);
    const QRect cell = Grid->CellRect(0, 0);
    const int right = cell.left() + cell.width();
    // The triangle is 7 pixels wide and 4 high, starting 12 pixels from the right edge and centred
    // in height. For a header at 0,0 that is 90 wide and 24 high, x0 is 78 and h is 10: ascending
    // has its wide side from 78 to 84 at y 13 and its apex at 81,10.
    const int x0 = right - 12;
    const int h = cell.top() + (cell.height() - 3) / 2;
    auto dark = [](QRgb pixel) { return qGray(pixel) < 80; };
    struct
    {
        bool Descending;
        QPoint Wide; // the wide side's left end
        QPoint Apex;
        // Two pixels past the apex, which shows that the triangle ends there and points the right
        // way.
        QPoint Beyond; // past the apex, where only the brush is
    } cases[] = {
        {false, {x0, h + 3}, {x0 + 3, h}, {x0 + 3, h - 2}},
        {true, {x0, h}, {x0 + 3, h + 3}, {x0 + 3, h + 5}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Descending);
        Name()->SetSortOrder(0);
        Name()->SetSortDescending(c.Descending);
        // Both directions go through a new sort before the picture is taken, so the mark and the
        // row order belong together.
        Grid->Sort();
        const QImage picture = Grab();
        EXPECT_TRUE(dark(picture.pixel(c.Wide)))
            << QColor(picture.pixel(c.Wide)).name().toStdString();
        // The other end of the wide side, six pixels to the right.
        EXPECT_TRUE(dark(picture.pixel(c.Wide + QPoint(6, 0))));
        EXPECT_TRUE(dark(picture.pixel(c.Apex)));
        EXPECT_EQ(QColor(picture.pixel(c.Beyond)), Grid->FixedColor());
        // The other headers carry no mark.
        const QRect date = Grid->CellRect(1, 0);
        // Nine pixels from the right edge and one below h is where the middle of a triangle would
        // be, so the bare colour proves that the date header has none.
        EXPECT_EQ(QColor(picture.pixel(date.left() + date.width() - 9, h + 1)), Grid->FixedColor());
    }
    // The last case was descending, so the highest of the five names comes first.
    EXPECT_EQ(static_cast<ControlTestRow*>(Grid->GetRowObject(0))->Name, QStringLiteral("name 04"));
}

TEST_F(GridControlFixture, ColumnsFillTheClientAreaAndTheCurrentRowStaysVisible)
{
    Fill(40);
    Grid->SetMediator(&Table);
    ClientSize(500, 300);
    // With the flag and number columns locked, the date becomes the last column that may be
    // resized and therefore the one that fills the rest.
    Grid->Columns().GetItem(2)->SetResizeable(false);
    Grid->Columns().GetItem(3)->SetResizeable(false);
    Grid->SetOptions(Grid->Options() | kgColumnsFillClientArea);
    // The date column, last resizeable, takes what the others leave.
    EXPECT_EQ(Date()->GetWidth(), 500 - 3 * (90 + 1));
    Name()->SetWidth(120);
    // Every other column counts as its width plus 1. First it was 500 - 273 = 227; with the name
    // at 120 it is 500 - 121 - 182 = 197, and with a client width of 600 it is 297.
    EXPECT_EQ(Date()->GetWidth(), 500 - (120 + 1) - 2 * (90 + 1));
    ClientSize(600, 300);
    EXPECT_EQ(Date()->GetWidth(), 600 - (120 + 1) - 2 * (90 + 1));

    Grid->SetCurrentDataRow(10);
    // Much lower than before, so data row 10 would fall out of view if the grid did not scroll to
    // it. The kgKeepCurrentVisible default is still set, because the fill option was added to the
    // existing options.
    ClientSize(600, 100);
    TGridDrawInfo info;
    Grid->CalcDrawInfo(info);
    // The current row has to lie between the top row and the last one shown in full; a partly
    // visible row is not enough.
    EXPECT_LE(Grid->Row(), info.Vert.LastFullVisibleCell);
    EXPECT_GE(Grid->Row(), Grid->TopRow());
    EXPECT_EQ(Grid->GetCurrentDataRow(), 10);
}

TEST_F(GridControlFixture, BooleanCellsDrawRecolouredCheckBoxes)
{
    // The pictures: magenta background and black mark, recoloured by brush.
    const QImage plain = TKovrinGrid::CheckBoxPicture(true, QColor(255, 0, 255), QColor(0, 0, 0));
    // The sampled points below are fixed positions in this 13 by 13 picture.
    ASSERT_EQ(plain.size(), QSize(13, 13));
    EXPECT_EQ(QColor(plain.pixel(9, 9)), QColor(255, 0, 255)) << "inside, off the tick";
    EXPECT_EQ(QColor(plain.pixel(0, 0)), QColor(0, 0, 0));
    const struct
    {
        QColor Brush;
        QColor Font;
    } cases[] = {{QColor(255, 255, 224), QColor(0, 0, 128)},
                 {QColor(0, 0, 0), QColor(255, 255, 0)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Brush.name().toStdString());
        // Both states share the frame and the inside and differ at the tick.
        for (bool checked : {false, true})
        {
            const QImage picture = TKovrinGrid::CheckBoxPicture(checked, c.Brush, c.Font);
            // The set must end up with exactly the brush and the font colour, so blended edge
            // pixels are not accepted. The alpha bits are forced on because QColor::rgb() is
            // opaque and the values would not match otherwise.
            QSet<QRgb> colours;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    colours.insert(picture.pixel(x, y) | 0xFF000000u);
            EXPECT_EQ(colours, (QSet<QRgb>{c.Brush.rgb(), c.Font.rgb()}));
            EXPECT_EQ(QColor(picture.pixel(0, 0)), c.Font);
            EXPECT_EQ(QColor(picture.pixel(2, 2)), c.Brush);
            // This point lies on the tick: font colour when checked, brush colour when not.
            EXPECT_EQ(QColor(picture.pixel(4, 7)), checked ? c.Font : c.Brush);
        }
    }

    // In a cell: the flag column, drawn at the text rectangle's top left.
    Table.Add(QStringLiteral("a"), QString(), true);
    Table.Add(QStringLiteral("b"), QString(), false);
    Grid->SetMediator(&Table);
    TKovrinGridColumn* flag = Grid->Columns().GetItem(2);
    // Black ground with a yellow mark is far from the usual colours, so a check box painted
    // without the column's attributes would be noticed.
    flag->DataAttributes().SetColor(QColor(0, 0, 0));
    flag->DataAttributes().Font().SetColor(QColor(255, 255, 0));
    ClientSize(400, 200);
    const QImage picture = Grab();
    for (int dataRow : {0, 1})
    {
        // CellRect wants a grid row, and the header comes before the data, hence the conversion.
        const QRect cell = Grid->CellRect(2, Grid->DataRowToGridRow(dataRow));
        const QPoint box = cell.topLeft() + QPoint(2, 2); // the margins
        EXPECT_EQ(QColor(picture.pixel(box)), QColor(255, 255, 0)) << dataRow;
        // The same point on the tick as above, now moved by the position of the box: only data row
        // 0 has its flag set.
        EXPECT_EQ(QColor(picture.pixel(box + QPoint(4, 7))),
                  dataRow == 0 ? QColor(255, 255, 0) : QColor(0, 0, 0));
        EXPECT_EQ(QColor(picture.pixel(box + QPoint(2, 2))), QColor(0, 0, 0));
    }
}

TEST_F(GridControlFixture, CellHintsShowOnlyWhereTheSetAllowsAndTheMediatorAgrees)
{
    Fill(3);
    Grid->SetMediator(&Table);
    ClientSize(400, 200);
    // Column 1 and grid row 2, which is data row 1 below the single header row, hence the expected
    // "1:name 01".
    const QRect cell = Grid->CellRect(1, 2);
    const QPoint inside = cell.center();
    const struct
    {
        bool ShowCellHints;
        bool MayShow;
        bool Shows;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
    // Either side can refuse: the column's attribute set or the mediator. A hint appears only in
    // the first case, where both agree.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.ShowCellHints << c.MayShow);
        Date()->DataAttributes().SetShowCellHints(c.ShowCellHints);
        Table.MayShow = c.MayShow;
        TKovrinGridHintInfo hint;
        EXPECT_EQ(Grid->CellHintAt(inside, hint), c.Shows);
        if (c.Shows)
        {
            EXPECT_EQ(hint.HintStr, QStringLiteral("1:name 01"));
            EXPECT_EQ(hint.CursorRect, cell);
            // The hint opens at the cell's left edge just below it, in screen coordinates, so it
            // does not cover the text.
            EXPECT_EQ(hint.HintPos,
                      Grid->viewport()->mapToGlobal(QPoint(cell.left(), cell.bottom() + 2)));
        }
        // The hint event is taken only where a hint shows.
        QHelpEvent help(QEvent::ToolTip, inside, Grid->viewport()->mapToGlobal(inside));
        QApplication::sendEvent(Grid->viewport(), &help);
        // An event that is not accepted tells the sender that no hint was shown at this point.
        EXPECT_EQ(help.isAccepted(), c.Shows);
        // Takes the tip away, so that the next case does not start with it on the screen.
        QToolTip::hideText();
    }
    // The header set decides for header cells; without a mediator nothing.
    Table.MayShow = true;
    TKovrinGridHintInfo hint;
    EXPECT_TRUE(Grid->CellHintAt(Grid->CellRect(0, 0).center(), hint));
    EXPECT_EQ(hint.HintStr, QStringLiteral("header 0"));
    Name()->HeaderAttributes().SetShowCellHints(false);
    // The mediator still agrees here, so it is the header set alone that stops the hint.
    EXPECT_FALSE(Grid->CellHintAt(Grid->CellRect(0, 0).center(), hint));
    Grid->SetMediator(nullptr);
    // Column data hints were last switched on and MayShow is true, so only the missing mediator
    // explains the refusal.
    EXPECT_FALSE(Grid->CellHintAt(inside, hint));
}

TEST_F(GridControlFixture, AutoFitWidthMeasuresCaptionSortMarkAndData)
{
    Table.Add(QStringLiteral("a much longer name than the caption"), QString());
    Table.Add(QStringLiteral("x"), QString());
    Grid->SetMediator(&Table);
    const QFontMetrics metrics(Grid->font());
    QFont bold = Grid->font();
    // Header captions are bold by default, so the caption must be measured in bold and the data in
    // the plain font.
    bold.setBold(true);
    const int caption = QFontMetrics(bold).horizontalAdvance(QStringLiteral("Name"));
    Name()->AutoFitWidth(true, false);
    // The 4 is the left and right margin of 2 each. The 18 is room for the sort mark, given
    // because the name column is sortable, even though nothing is sorted here.
    EXPECT_EQ(Name()->GetWidth(), caption + 4 + 18);
    Name()->AutoFitWidth(true, true);
    // With data included, the widest of caption and cells wins; here it is the long name, and the
    // second row "x" changes nothing.
    EXPECT_EQ(Name()->GetWidth(),
              metrics.horizontalAdvance(QStringLiteral("a much longer name than the caption")) + 4);
    // Booleans count as nothing: the flag column keeps its caption width.
    TKovrinGridColumn* flag = Grid->Columns().GetItem(2);
    flag->AutoFitWidth(true, true);
    // Just caption and margins, without the 18, since the flag column is not sortable.
    EXPECT_EQ(flag->GetWidth(), QFontMetrics(bold).horizontalAdvance(QStringLiteral("Flag")) + 4);
}

TEST_F(GridControlFixture, ThreeHundredRowsWithCheckBoxesSortedByTwoKeysAreGrabbedNotBlank)
{
    for (int i = 4; i < 8; ++i)
    {
        auto* column = new TKovrinGridColumn(Form.get());
        // These columns get the tags 4 to 7, which the table answers with the number.
        column->SetGrid(Grid);
        column->SetHeaderCaption(QStringLiteral("Extra %1").arg(i)); // numbers again
    }
    Fill(300);
    Grid->SetMediator(&Table);
    Grid->SetSelectionType(stMultRows);
    // The name is the first key and the date, descending, the second. With 300 rows over 37 names,
    // at least eight rows share each name and are ordered by date alone.
    Name()->SetSortOrder(0);
    Date()->SetSortOrder(1);
    Date()->SetSortDescending(true);
    Grid->Sort();
    ClientSize(700, 400);
    Grid->SetTopDataRow(0); // the current row was scrolled into the smaller view
    Grid->SetRowSelected(3, true);
    Grid->SetRowSelected(5, true);
    // Compares neighbours in the grid's order, not the table's: names may not fall, and within one
    // name dates may not rise. Comparing dates as text works because they are written year first
    // with padded digits.
    for (int i = 1; i < Grid->GetDataRowCount(); ++i)
    {
        const auto* a = static_cast<ControlTestRow*>(Grid->GetRowObject(i - 1));
        const auto* b = static_cast<ControlTestRow*>(Grid->GetRowObject(i));
        ASSERT_TRUE(a->Name < b->Name || (a->Name == b->Name && a->Date >= b->Date)) << i;
    }
    const QImage picture = Grab();
    KovrinGridControlArtifact(picture, QStringLiteral("KovrinGrid300.png"));
    // A blank grid would show only a few colours, so this catches a picture in which the cells
    // were not painted.
    EXPECT_GT(KovrinGridControlColours(picture), 6);
    // A selected row in the highlight colour.
    const QRect selected = Grid->CellRect(1, Grid->DataRowToGridRow(3));
    // Sampled near the right edge of the date cell, which the short text aligned to the left does
    // not reach.
    EXPECT_EQ(QColor(picture.pixel(selected.left() + selected.width() - 3, selected.center().y())),
              TCellAttributes::clHighlight());
}

TEST_F(GridControlFixture, SelectingLoadingAndTheKeyboardsContextMenu)
{
    Fill(6);
    Grid->SetMediator(&Table);
    ClientSize(400, 200);
    // OnSelectDataCell may refuse a cell; header rows are never current.
    std::vector<int> asked;
    Grid->OnSelectDataCell = [&](TKovrinGrid*, int tag, void* row, bool& maySelect)
    {
        asked.push_back(tag);
        // Without a sort, data row and number are the same, so this refuses exactly data row 3.
        maySelect = static_cast<ControlTestRow*>(row)->Number != 3;
    };
    Grid->SetCurrentDataRow(2);
    EXPECT_EQ(Grid->GetCurrentDataRow(), 2);
    Grid->SetCurrentDataRow(3);
    EXPECT_EQ(Grid->GetCurrentDataRow(), 2);
    // Asked once for each attempt, the refused one included, and both times for the column with
    // tag 0.
    EXPECT_EQ(asked, (std::vector<int>{0, 0}));
    EXPECT_FALSE(Grid->SelectCell(0, 0));
    // Six rows have the numbers 0 to 5, so data row 6 lies past the end.
    EXPECT_FALSE(Grid->SelectCell(0, Grid->DataRowToGridRow(6)));
    // The handler writes to the local vector asked, which is gone before the fixture destroys the
    // grid, so it is taken off first.
    Grid->OnSelectDataCell = nullptr;

    // Without kgEditing the grid is read-only: typing opens nothing.
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(Grid, &typed);
    EXPECT_FALSE(Grid->EditorMode());

    // The menu asked for from the keyboard opens at the current cell.
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QPoint requested(-1, -1);
    QObject::connect(Grid, &QWidget::customContextMenuRequested, Grid,
                     [&](const QPoint& at) { requested = at; });
    // An event from the keyboard brings no usable position, here -1,-1, so the grid has to work
    // one out from the current cell.
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(-1, -1), QPoint(-1, -1),
                           Qt::NoModifier);
    QApplication::sendEvent(Grid, &menu);
    // CellRect counts from the viewport while the signal is sent by the grid, hence the mapping
    // between the two.
    EXPECT_EQ(requested,
              Grid->viewport()->mapTo(Grid, Grid->CellRect(Grid->Col(), Grid->Row()).topLeft()));

    // Loading as a form does: FixedCols waits for Loaded.
    Grid->BeginLoading();
    Grid->SetFixedCols(1);
    // Between BeginLoading and Loaded the value is only remembered, so reading it back still gives
    // 0.
    EXPECT_EQ(Grid->FixedCols(), 0);
    Grid->Loaded();
    EXPECT_EQ(Grid->FixedCols(), 1);
    // Fixing a column adds none: the name column, first of the four, becomes the fixed one.
    EXPECT_EQ(Grid->ColCount(), 4);
    EXPECT_TRUE(Name()->IsFixed());
}
