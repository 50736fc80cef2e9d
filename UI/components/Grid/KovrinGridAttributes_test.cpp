/*
 * Checks how cell attribute sets inherit: a column's header and data sets take the grid-wide sets
 * of TKovrinGridDefaultCellsAttributes as parents, and those fall back on the grid's own colours
 * and font. A value read from a column travels up that chain until a set holds one of its own.
 * Writing marks a value as stored only when it differs from what is already shown, so most tests
 * write at one level, then read both the value and its IsStored flag at another. Copying between
 * sets, resetting them and refusing an unsuitable owner are checked as well.
 */
#include "KovrinGrid.h"

#include "KovrinModified_Grids.h"
#include "QtTestApplication.h"

#include <QObject>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// Draws nothing in its cells, since these tests read attributes and colours and never look at a
// picture.
class AttributesTestGrid final : public TCustomGrid_ModifiedByKovrin
{
public:
    using TCustomGrid_ModifiedByKovrin::TCustomGrid_ModifiedByKovrin;
    void DrawCell(int, int, const QRect&, TGridDrawState) override {}
};

// A column: its sets take the grid's as parents, as the grid's columns do.
class AttributesTestColumn final : public QObject, public TKovrinGridAttributesColumn
{
public:
    // Grid is declared before Header and Data, so it is already set when their constructors
    // receive this as owner and AttributesGrid() can answer them. Moving the field below the sets
    // would leave the pointer uninitialised at that moment.
    explicit AttributesTestColumn(TCustomGrid_ModifiedByKovrin* grid, TKovrinGridDefaultCellsAttributes& defaults)
        : Grid(grid), Header(this), Data(this)
    {
        // The parents are sets inside defaults, held by address, so a column has to be gone before
        // the defaults are.
        Header.SetParent(&defaults.Header());
        Data.SetParent(&defaults.Data());
    }
    // May be null: one test builds a column without a grid to reach the fixed defaults.
    TCustomGrid_ModifiedByKovrin* AttributesGrid() const override { return Grid; }

    TCustomGrid_ModifiedByKovrin* Grid;
    TCellAttributes Header;
    TSelectableCellAttributes Data;
};

class GridAttributesFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt needs the application object before the first widget is created.
        EnsureTestApplication();
        Grid.reset(TCustomGrid_ModifiedByKovrin::Create<AttributesTestGrid>());
        QFont font(QStringLiteral("DejaVu Sans"));
        // A size in pixels gives the font tests a known number: it is read back as a height of
        // -13.
        font.setPixelSize(13);
        Grid->setFont(font);
        Defaults = std::make_unique<TKovrinGridDefaultCellsAttributes>(Grid.get());
        // All three columns share one pair of parents, so a change in the grid sets reaches each
        // of them unless that column has its own value.
        for (int i = 0; i < 3; ++i)
            Columns.push_back(std::make_unique<AttributesTestColumn>(Grid.get(), *Defaults));
    }

    // Members are destroyed from the last to the first: columns, then the defaults they point to,
    // then the grid that the defaults belong to. Keep this order of declaration.
    std::unique_ptr<AttributesTestGrid> Grid;
    std::unique_ptr<TKovrinGridDefaultCellsAttributes> Defaults;
    std::vector<std::unique_ptr<AttributesTestColumn>> Columns;
};
} // namespace

TEST_F(GridAttributesFixture, AColumnSetShowsTheGridSetsValuesAndMarksOnlyWhatDiffers)
{
    TSelectableCellAttributes& grid = Defaults->Data();
    TSelectableCellAttributes& column = Columns[0]->Data;
    EXPECT_TRUE(column.AllDefault());
    EXPECT_EQ(column.OwnerControl(), Grid.get());
    EXPECT_EQ(column.Column(), Columns[0].get());
    // A set owned by the grid itself has no column, which tells the two levels apart.
    EXPECT_EQ(grid.Column(), nullptr);
    // The grid set's defaults, seen through the column.
    EXPECT_EQ(column.Alignment(), taLeftJustify);
    EXPECT_EQ(column.DrawTextStyle(), dtClipping);
    EXPECT_TRUE(column.WordWrap());
    EXPECT_TRUE(column.AutoCalcWidth());
    EXPECT_TRUE(column.ShowCellHints());
    // Two steps up: the column has no colour, the grid's data set has none either, and the grid's
    // Color answers.
    EXPECT_EQ(column.Color(), Grid->Color());
    EXPECT_EQ(column.SelectedColor(), TCellAttributes::clHighlight());
    EXPECT_EQ(column.SelectedFontColor(), TCellAttributes::clHighlightText());
    EXPECT_EQ(column.TextMargins().Left(), 2);
    EXPECT_EQ(column.Font().Name(), Grid->font().family());
    // A negative height is the pixel size, so the 13 pixels from SetUp appear as -13.
    EXPECT_EQ(column.Font().Height(), -13);
    EXPECT_EQ(column.Font().Color(), Grid->palette().color(QPalette::Text));

    // Changes of the grid set show through; the column marks nothing.
    grid.SetAlignment(taCenter);
    grid.SetDrawTextStyle(dtEndEllipsis);
    grid.SetWordWrap(false);
    grid.SetSelectedColor(QColor(1, 2, 3));
    grid.TextMargins().SetTop(5);
    EXPECT_EQ(column.Alignment(), taCenter);
    EXPECT_EQ(column.DrawTextStyle(), dtEndEllipsis);
    EXPECT_FALSE(column.WordWrap());
    EXPECT_EQ(column.SelectedColor(), QColor(1, 2, 3));
    EXPECT_EQ(column.TextMargins().Top(), 5);
    EXPECT_FALSE(grid.AllDefault());

    // The inherited value set on the column marks nothing.
    column.SetAlignment(taCenter);
    // The grid set already shows centre and a top margin of 5, so writing the same values through
    // the column is no change and leaves it wholly inherited.
    column.TextMargins().SetTop(5);
    EXPECT_FALSE(column.IsStoredAlignment());
    EXPECT_FALSE(column.IsStoredTextMargins());
    EXPECT_TRUE(column.AllDefault());
    // Another value is the column's own, whatever the grid set does next.
    column.SetAlignment(taRightJustify);
    // Column 0 holds right and stays there, while column 1 has nothing of its own and follows the
    // grid set back to left.
    grid.SetAlignment(taLeftJustify);
    EXPECT_EQ(column.Alignment(), taRightJustify);
    EXPECT_TRUE(column.IsStoredAlignment());
    EXPECT_FALSE(column.AllDefault());
    EXPECT_EQ(Columns[1]->Data.Alignment(), taLeftJustify);

    // What a form would store of either set.
    const struct
    {
        const char* Name;
        // Read once, while the array is being built, so the flags show the state at this point and
        // not after the Reset further down.
        bool Stored;
    } stored[] = {
        {"grid Alignment left", grid.IsStoredAlignment()},
        {"grid DrawTextStyle", grid.IsStoredDrawTextStyle()},
        {"grid WordWrap false", grid.IsStoredWordWrap()},
        {"grid AutoCalcWidth true", grid.IsStoredAutoCalcWidth()},
        {"grid SelectedColor", grid.IsStoredSelectedColor()},
        {"grid SelectedFontColor", grid.IsStoredSelectedFontColor()},
        {"grid TextMargins", grid.IsStoredTextMargins()},
        {"grid Color", grid.IsStoredColor()},
        {"column Color", column.IsStoredColor()},
        {"column WordWrap", column.IsStoredWordWrap()},
    };
    // Matches the rows above by position, and the loop runs to the length of stored, so a new row
    // needs its entry at the same place here. Grid Alignment is false because it was set back to
    // its default, left; DrawTextStyle is true because it still holds dtEndEllipsis.
    const bool expected[] = {false, true, true, false, true, false, true, false, false, false};
    for (size_t i = 0; i < std::size(stored); ++i)
        EXPECT_EQ(stored[i].Stored, expected[i]) << stored[i].Name;

    // Reset gives the grid set its defaults back, unmarked.
    grid.Reset();
    EXPECT_TRUE(grid.AllDefault());
    EXPECT_EQ(grid.DrawTextStyle(), dtClipping);
    EXPECT_TRUE(grid.WordWrap());
    EXPECT_EQ(grid.SelectedColor(), TCellAttributes::clHighlight());
    EXPECT_EQ(grid.TextMargins().Top(), 2);
    // The column never had a selected colour of its own, so it follows the reset at once.
    EXPECT_EQ(column.SelectedColor(), TCellAttributes::clHighlight());
}

TEST_F(GridAttributesFixture, TheGridHeaderSetsColourIsTheGridsFixedColourAndNeverStored)
{
    TCellAttributes& header = Defaults->Header();
    // The grid's header set holds no colour: reading and writing both go through to FixedColor,
    // which is why it has nothing to store even after SetColor.
    EXPECT_EQ(header.Color(), Grid->FixedColor());
    Grid->SetFixedColor(QColor(10, 20, 30));
    EXPECT_EQ(header.Color(), QColor(10, 20, 30));
    EXPECT_EQ(Columns[0]->Header.Color(), QColor(10, 20, 30));
    header.SetColor(QColor(40, 50, 60));
    EXPECT_EQ(Grid->FixedColor(), QColor(40, 50, 60));
    EXPECT_FALSE(header.IsStoredColor());
    // The data set's is the grid's Color.
    Defaults->Data().SetColor(QColor(70, 80, 90));
    EXPECT_EQ(Grid->Color(), QColor(70, 80, 90));
    // The two grid sets write to different grid properties, so the data colour must leave the
    // fixed colour set just before untouched.
    EXPECT_EQ(Grid->FixedColor(), QColor(40, 50, 60));
    EXPECT_FALSE(Defaults->Data().IsStoredColor());
    // A column's own colour is stored and leaves the grid alone.
    Columns[0]->Header.SetColor(QColor(1, 1, 1));
    EXPECT_TRUE(Columns[0]->Header.IsStoredColor());
    EXPECT_EQ(Grid->FixedColor(), QColor(40, 50, 60));
}

TEST_F(GridAttributesFixture, HeaderFontsAreBoldUntilTheGridHeaderSetDropsBold)
{
    TCellAttributes& header = Defaults->Header();
    // This bold is a default of the grid's header set, not a stored style, and the column headers
    // inherit it.
    EXPECT_TRUE(header.Font().Style().testFlag(fsBold));
    EXPECT_FALSE(Defaults->Data().Font().Style().testFlag(fsBold));
    // Setting a style marks only what changes: column 1 ends with a bold of
    // its own, column 2 with only its underline.
    Columns[1]->Header.Font().SetStyle(fsItalic);
    // Column 1 first gets italic alone, which turns the inherited bold off as a value of its own;
    // this call turns it on again, still its own. Column 2 never sets a style without bold, so its
    // bold stays inherited and only the underline is marked.
    Columns[1]->Header.Font().SetStyle(fsBold | fsItalic);
    EXPECT_EQ(Columns[1]->Header.Font().IsStoredStyle(), true);
    Columns[2]->Header.Font().SetStyle(fsBold | fsItalic);
    Columns[2]->Header.Font().Reset();
    Columns[2]->Header.Font().SetStyle(fsBold | fsUnderline);
    for (const auto& column : Columns)
        EXPECT_TRUE(column->Header.Font().Style().testFlag(fsBold));

    // An empty style differs from the bold default, so it counts as stored. Column 0 and column 2
    // lose their bold with it, column 1 keeps its own.
    header.Font().SetStyle(TFontStyles());
    EXPECT_TRUE(header.Font().IsStoredStyle());
    EXPECT_FALSE(header.Font().Style().testFlag(fsBold));
    EXPECT_FALSE(Columns[0]->Header.Font().Style().testFlag(fsBold));
    EXPECT_TRUE(Columns[1]->Header.Font().Style().testFlag(fsBold)); // its own
    EXPECT_TRUE(Columns[1]->Header.Font().Style().testFlag(fsItalic));
    EXPECT_FALSE(Columns[2]->Header.Font().Style().testFlag(fsBold));
    EXPECT_TRUE(Columns[2]->Header.Font().Style().testFlag(fsUnderline));

    // Applied to the grid's font: the parent's definition, then the column's.
    Defaults->Header().Font().SetName(QStringLiteral("DejaVu Serif"));
    Columns[1]->Header.Font().SetColor(QColor(200, 0, 0));
    QFont font = Grid->font();
    QColor colour = Grid->palette().color(QPalette::Text);
    // ApplyTo changes both arguments in place. The family comes from the grid's header set, bold,
    // italic and the red from column 1.
    Columns[1]->Header.Font().ApplyTo(font, colour);
    EXPECT_EQ(font.family(), QStringLiteral("DejaVu Serif"));
    EXPECT_TRUE(font.bold());
    EXPECT_TRUE(font.italic());
    EXPECT_EQ(colour, QColor(200, 0, 0));
    // Starts again from the grid's font, otherwise the bold applied for column 1 would still be
    // there.
    font = Grid->font();
    Columns[0]->Header.Font().ApplyTo(font, colour);
    EXPECT_FALSE(font.bold());

    // Without parent or control, the fixed defaults.
    AttributesTestColumn loose(nullptr, *Defaults);
    // The constructor has just linked this header to the grid's set; cutting the link leaves
    // neither a parent nor a grid to ask.
    loose.Header.SetParent(nullptr);
    EXPECT_EQ(loose.Header.OwnerControl(), nullptr);
    EXPECT_EQ(loose.Header.Font().Charset(), 0);
    EXPECT_EQ(loose.Header.Font().Color(), TCellAttributes::clWindowText());
    EXPECT_EQ(loose.Header.Font().Height(), 0);
    EXPECT_EQ(loose.Header.Font().Pitch(), fpDefault);
    EXPECT_EQ(loose.Header.Font().Name(), QString());
    EXPECT_EQ(loose.Header.Font().Style(), TFontStyles());
}

TEST_F(GridAttributesFixture, AllDefaultThenALeftMarginOfFourLeavesOnlyThatSideSet)
{
    TCellAttributes& header = Columns[0]->Header;
    header.SetWordWrap(false);
    header.TextMargins().SetTop(7);
    header.Font().SetHeight(-20);
    EXPECT_FALSE(header.AllDefault());
    // Clears the word wrap, the margin and the font height set above in one call, so the left
    // margin set next is the only mark.
    header.SetAllDefault(true);
    header.TextMargins().SetLeft(4);
    EXPECT_TRUE(header.TextMargins().IsStoredLeft());
    EXPECT_FALSE(header.TextMargins().IsStoredTop());
    EXPECT_FALSE(header.TextMargins().IsStoredRight());
    EXPECT_FALSE(header.TextMargins().IsStoredBottom());
    EXPECT_FALSE(header.IsStoredWordWrap());
    EXPECT_FALSE(header.IsStoredFont());
    EXPECT_TRUE(header.IsStoredTextMargins());
    EXPECT_EQ(header.TextMargins().Left(), 4);
    EXPECT_EQ(header.TextMargins().Top(), 2);
    EXPECT_TRUE(header.WordWrap());
    // One margin side is enough to make the whole set count as changed.
    EXPECT_FALSE(header.AllDefault());
    header.SetAllDefault(false); // does nothing
    EXPECT_EQ(header.TextMargins().Left(), 4);

    // Assign copies the values as shown; inherited ones stay unmarked.
    TCellAttributes& other = Columns[1]->Header;
    other.SetAlignment(taCenter);
    // The centre set just before is overwritten by left, which is what the parent shows, so the
    // mark goes away too. The left margin of 4 differs from the inherited 2 and is marked.
    other.Assign(header);
    EXPECT_EQ(other.Alignment(), taLeftJustify);
    EXPECT_FALSE(other.IsStoredAlignment());
    EXPECT_EQ(other.TextMargins().Left(), 4);
    EXPECT_TRUE(other.TextMargins().IsStoredLeft());
    EXPECT_FALSE(other.TextMargins().IsStoredTop());
    EXPECT_FALSE(other.IsStoredFont());
    // A font is not an attribute set, so assigning one is refused by an exception.
    EXPECT_THROW(other.Assign(header.Font()), EKovrinGridAttributes);

    // The cells defaults copy between grids.
    std::unique_ptr<AttributesTestGrid> second(TCustomGrid_ModifiedByKovrin::Create<AttributesTestGrid>());
    // Declared after its grid, so it is destroyed before it.
    TKovrinGridDefaultCellsAttributes copy(second.get());
    Defaults->Data().SetDrawTextStyle(dtPathEllipsis);
    Defaults->Header().SetColor(QColor(9, 9, 9));
    copy.Assign(*Defaults);
    EXPECT_EQ(copy.Data().DrawTextStyle(), dtPathEllipsis);
    // The header colour is no stored value of the set, yet it is copied and lands in the second
    // grid's FixedColor.
    EXPECT_EQ(second->FixedColor(), QColor(9, 9, 9));
}

TEST(GridAttributes, AnOwnerThatIsNeitherGridNorColumnIsRefusedWithItsClassName)
{
    EnsureTestApplication();
    QWidget widget;
    const struct
    {
        QObject* Owner;
        // Compared character by character, including the two spaces after "class".
        std::string Text;
    } cases[] = {
        {&widget, "Instance of QWidget class  is not a valid Owner for TCellAttributes"},
        {nullptr, "nil is not a valid Owner for TCellAttributes"},
    };
    for (const auto& c : cases)
    {
        try
        {
            // The owner is judged in the constructor, so reaching the next line already means
            // failure. The catch is written out because the text has to be compared as well as the
            // type.
            TCellAttributes attributes(c.Owner);
            ADD_FAILURE() << "accepted " << c.Text;
        }
        catch (const EKovrinGridAttributes& error)
        {
            EXPECT_EQ(std::string(error.what()), c.Text);
        }
        EXPECT_THROW(TSelectableCellAttributes{c.Owner}, EKovrinGridAttributes);
    }
}
