/*
 * Drives a shown grid with six columns of different edit types through key events and direct
 * calls, and checks which editor opens, where it sits and what it stores. The fixture fills the
 * rows, attaches the mediator, switches editing on and takes the focus; a test then picks a cell,
 * sends keys to the grid to open its editor and to the editor's control to close it. The mediator
 * logs each store and button click, so the length of the log tells a stored edit from a dropped
 * one.
 */
#include "KovrinGridEditors.h"

#include "QtTestApplication.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QVariant>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace
{
struct EditorsTestRow
{
    QString Name;
    QString Colour;
    bool Flag = false;
    int Number = 0;
};

// Tag 0 the name (an edit), 1 the colour (a combo box), 2 the flag (a
// check box), 3 the number (a spin box), 4 a dialog cell, 5 the name again
// with the grid's own text editor.
class EditorsTestTable final : public TKovrinGridMediator
{
public:
    int GetRowCount(TKovrinGrid*) override { return static_cast<int>(Rows.size()); }
    void* GetRow(TKovrinGrid*, int index) override
    {
        return Rows.at(static_cast<size_t>(index)).get();
    }
    void GetCellValue(TKovrinGrid*, int tag, void* row, TKovrinGridValuePurpose,
                      QVariant& value) override
    {
        const auto* r = static_cast<const EditorsTestRow*>(row);
        switch (tag)
        {
        case 1:
            value = r->Colour;
            break;
        case 2:
            value = r->Flag;
            break;
        case 3:
            value = r->Number;
            break;
        case 4:
            value = QStringLiteral("...");
            break;
        default:
            value = r->Name;
            break;
        }
    }
    void SetCellValue(TKovrinGrid*, int tag, void* row, const QVariant& value) override
    {
        // Logged before the row changes and without comparing, so a store of an unchanged value
        // would still lengthen the log.
        Stored.emplace_back(tag, value);
        auto* r = static_cast<EditorsTestRow*>(row);
        switch (tag)
        {
        case 1:
            r->Colour = value.toString();
            break;
        case 2:
            r->Flag = value.toBool();
            break;
        case 3:
            r->Number = value.toInt();
            break;
        default:
            r->Name = value.toString();
            break;
        }
    }
    // Leaves the proposed control as it is unless NoControl is set; a null control refuses the
    // edit for this one opening.
    void PrepareEditor(TKovrinGrid*, int, void*, TEditType, QWidget*& control) override
    {
        if (NoControl)
            control = nullptr;
    }
    void EditButtonClick(TKovrinGrid*, int tag, void*) override { ButtonClicks.push_back(tag); }

    std::vector<std::unique_ptr<EditorsTestRow>> Rows;
    std::vector<std::pair<int, QVariant>> Stored;
    std::vector<int> ButtonClicks;
    bool NoControl = false;
};

// Sends both events straight to the widget, whoever has the focus. The text counts as much as the
// key, since a line edit inserts the event's text. The widget must survive the press, because the
// release goes to the same pointer.
void EditorsKey(QWidget* widget, int key, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &release);
}

class GridEditorsFixture : public ::testing::Test
{
protected:
    // The order matters: the application before any widget, the rows before the mediator is
    // attached, and the focus last, once the window is active.
    void SetUp() override
    {
        EnsureTestApplication();
        Form = std::make_unique<QWidget>();
        Form->resize(700, 300);
        Grid = TCustomGrid_ModifiedByKovrin::Create<TKovrinGrid>(Form.get());
        Grid->setGeometry(0, 0, 680, 200);
        Edit = new QLineEdit;
        Combo = new QComboBox;
        Combo->setEditable(true);
        Combo->addItems({QStringLiteral("red"), QStringLiteral("green"), QStringLiteral("blue")});
        Spin = new QSpinBox;
        Spin->setRange(0, 100);
        // The position in this table becomes the column's tag, which is what the mediator switches
        // on.
        const struct
        {
            const char* Caption;
            TEditType Type;
            QWidget* Control;
        } columns[] = {{"Name", etCustomEdit, Edit},  {"Colour", etComboBox, Combo},
                       {"Flag", etCheckBox, nullptr}, {"Number", etSpinEdit, Spin},
                       {"Dialog", etDialog, nullptr}, {"Text", etDefaultEdit, nullptr}};
        for (const auto& c : columns)
        {
            auto* column = new TKovrinGridColumn(Form.get());
            column->SetGrid(Grid);
            column->SetHeaderCaption(QString::fromLatin1(c.Caption));
            column->SetWidth(100);
            // The type goes first: a control is checked against the editor class of the type, and
            // a later change of type would drop the control again.
            column->SetEditType(c.Type);
            if (c.Control)
                column->SetEditorControl(c.Control);
        }
        for (int i = 0; i < 12; ++i)
            Table.Rows.push_back(std::make_unique<EditorsTestRow>(EditorsTestRow{
                QStringLiteral("name%1").arg(i), QStringLiteral("green"), i % 2 == 0, 5}));
        Grid->SetMediator(&Table);
        Grid->SetOptions(Grid->Options() | kgEditing);
        Form->show();
        Form->activateWindow();
        // Activation comes from the window system in its own time. The loop waits at most 200
        // rounds, so a platform that never activates the window cannot hang the test.
        for (int i = 0; i < 200 && !Form->isActiveWindow(); ++i)
            QCoreApplication::processEvents();
        Grid->setFocus();
        QCoreApplication::processEvents();
    }

    TKovrinGridColumn* Column(int index) const { return Grid->Columns().GetItem(index); }
    EditorsTestRow& Row(int dataRow) const
    {
        return *static_cast<EditorsTestRow*>(Grid->GetRowObject(dataRow));
    }
    // The cell's rectangle in the form's coordinates.
    QRect CellOnForm(int col, int dataRow) const
    {
        // CellRect takes a grid row, which counts the header rows, and answers in the viewport's
        // coordinates; the editors sit on the form, so the corner is mapped up to it.
        const QRect cell = Grid->CellRect(col, Grid->DataRowToGridRow(dataRow));
        return QRect(Grid->viewport()->mapTo(Form.get(), cell.topLeft()), cell.size());
    }

    // Declared before the form, so it is destroyed after it and the grid never outlives its
    // mediator.
    EditorsTestTable Table;
    std::unique_ptr<QWidget> Form;
    TKovrinGrid* Grid = nullptr;
    QLineEdit* Edit = nullptr;
    QComboBox* Combo = nullptr;
    QSpinBox* Spin = nullptr;
};
} // namespace

TEST_F(GridEditorsFixture, ColumnsMakeTheirEditorsAndCheckTheControlsClass)
{
    EXPECT_EQ(Grid->EditorClassFor(etCustomEdit), &TKovrinGridInCellEdit::Create);
    EXPECT_EQ(Grid->EditorClassFor(etComboBox), &TKovrinGridInCellComboBox::Create);
    EXPECT_EQ(Grid->EditorClassFor(etCheckBox), &TKovrinGridInCellCheckBox::Create);
    EXPECT_EQ(Grid->EditorClassFor(etSpinEdit), &TKovrinGridInCellSpinEdit::Create);
    EXPECT_EQ(Grid->EditorClassFor(etMemo), &TKovrinGridInCellMemo::Create);
    EXPECT_EQ(Grid->EditorClassFor(etCustom), &TKovrinGridInCellCustomControl::Create);
    EXPECT_EQ(Grid->EditorClassFor(etDialog), &TKovrinGridInCellDialog::Create);
    // The default edit has no factory because the grid's own InplaceEditor serves it; this is why
    // column 5 has no editor object below.
    EXPECT_EQ(Grid->EditorClassFor(etDefaultEdit), nullptr);
    EXPECT_EQ(Grid->EditorClassFor(etNone), nullptr);
    // Controls become the grid's siblings; the combo box a plain list.
    EXPECT_EQ(Column(0)->EditorControl(), Edit);
    EXPECT_EQ(Edit->parentWidget(), Form.get());
    EXPECT_FALSE(Combo->isEditable());
    EXPECT_EQ(Column(2)->Editor() != nullptr, true);
    EXPECT_EQ(Column(5)->Editor(), nullptr);

    // A control of another class is refused; an edit type change drops it.
    try
    {
        Column(3)->SetEditorControl(new QLineEdit(Form.get()));
        ADD_FAILURE() << "no exception";
    }
    catch (const EKovrinGridEditor& e)
    {
        EXPECT_STREQ(e.what(), "Invalid editor");
    }
    EXPECT_EQ(Column(3)->EditorControl(), Spin);
    Column(0)->SetEditType(etSpinEdit);
    EXPECT_EQ(Column(0)->EditorControl(), nullptr);
    Column(0)->SetEditType(etCustomEdit);
    Column(0)->SetEditorControl(Edit);
    // A control that goes away is dropped.
    auto* memoLike = new QLineEdit(Form.get());
    Column(0)->SetEditorControl(memoLike);
    // Deleted behind the column's back: it must notice by itself, or EditorControl would return a
    // dangling pointer.
    delete memoLike;
    EXPECT_EQ(Column(0)->EditorControl(), nullptr);
}

TEST_F(GridEditorsFixture, TheEditOpensOnATypedLetterAndStoresOnlyAChange)
{
    Grid->SetCol(0);
    EditorsKey(Grid, Qt::Key_Q, QStringLiteral("q"));
    // Delivers whatever the grid posted while opening on a letter; the openings by F2 are checked
    // without this step.
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(Grid->EditorMode());
    EXPECT_TRUE(Edit->isVisible());
    EXPECT_TRUE(Edit->hasFocus());
    // The letter replaces the old text: the cell held name0 and the edit shows q, not name0q.
    EXPECT_EQ(Edit->text(), QStringLiteral("q"));
    EXPECT_EQ(Edit->geometry(), CellOnForm(0, 0));
    EditorsKey(Edit, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_FALSE(Grid->EditorMode());
    EXPECT_FALSE(Edit->isVisible());
    EXPECT_TRUE(Grid->hasFocus());
    // One entry only, although the Return, the hiding and the focus going back to the grid are all
    // moments at which an edit could end.
    ASSERT_EQ(Table.Stored.size(), 1u);
    EXPECT_EQ(Table.Stored[0], (std::pair<int, QVariant>{0, QStringLiteral("q")}));

    // Opened and closed with Enter unchanged: nothing stored. Escape drops.
    EditorsKey(Grid, Qt::Key_F2);
    ASSERT_TRUE(Edit->isVisible());
    EXPECT_EQ(Edit->text(), QStringLiteral("q"));
    EditorsKey(Edit, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(Table.Stored.size(), 1u);
    EditorsKey(Grid, Qt::Key_F2);
    // The text is now changed, so the count staying at 1 shows that Escape skips the store rather
    // than finding nothing to store.
    EditorsKey(Edit, Qt::Key_Z, QStringLiteral("z"));
    EditorsKey(Edit, Qt::Key_Escape);
    EXPECT_FALSE(Edit->isVisible());
    EXPECT_EQ(Table.Stored.size(), 1u);
    EXPECT_EQ(Row(0).Name, QStringLiteral("q"));

    // A cell of the grid's own text editor stores the typed text once.
    Grid->SetCol(5);
    EditorsKey(Grid, Qt::Key_W, QStringLiteral("w"));
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(Grid->EditorMode());
    ASSERT_NE(Grid->InplaceEditor(), nullptr);
    EXPECT_EQ(Grid->InplaceEditor()->text(), QStringLiteral("w"));
    EditorsKey(Grid->InplaceEditor(), Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_FALSE(Grid->EditorMode());
    ASSERT_EQ(Table.Stored.size(), 2u);
    EXPECT_EQ(Table.Stored[1], (std::pair<int, QVariant>{5, QStringLiteral("w")}));
    Grid->SetCol(0);

    // The mediator giving no control: the cell is not editable this time.
    Table.NoControl = true;
    EditorsKey(Grid, Qt::Key_F2);
    EXPECT_FALSE(Grid->EditorMode());
    EXPECT_FALSE(Edit->isVisible());
    Table.NoControl = false;
    EditorsKey(Grid, Qt::Key_F2);
    EXPECT_TRUE(Grid->EditorMode());
    EditorsKey(Edit, Qt::Key_Escape);
}

TEST_F(GridEditorsFixture, TheComboStoresWhenItsListClosesAndTheSpinOnlyAChange)
{
    Grid->SetCol(1);
    EditorsKey(Grid, Qt::Key_F2);
    ASSERT_TRUE(Combo->isVisible());
    EXPECT_EQ(Combo->currentText(), QStringLiteral("green"));
    // Index 2 is blue in the list of red, green and blue. The list is opened and closed in code,
    // and its closing alone must store; no Return is sent.
    Combo->showPopup();
    Combo->setCurrentIndex(2);
    Combo->hidePopup();
    QCoreApplication::processEvents();
    ASSERT_EQ(Table.Stored.size(), 1u);
    EXPECT_EQ(Table.Stored[0], (std::pair<int, QVariant>{1, QStringLiteral("blue")}));
    // Escape comes after the store, so it closes the editor but takes nothing back: the colour
    // stays blue and the log stays at one.
    EditorsKey(Combo, Qt::Key_Escape);
    EXPECT_FALSE(Grid->EditorMode());
    EXPECT_FALSE(Combo->isVisible());
    EXPECT_EQ(Row(0).Colour, QStringLiteral("blue"));
    EXPECT_EQ(Table.Stored.size(), 1u);

    // The list's popup took the window's activation.
    Form->activateWindow();
    for (int i = 0; i < 200 && !Form->isActiveWindow(); ++i)
        QCoreApplication::processEvents();
    Grid->setFocus();
    Grid->SetCol(3);
    EditorsKey(Grid, Qt::Key_F2);
    ASSERT_TRUE(Spin->isVisible());
    EXPECT_EQ(Spin->value(), 5);
    // Going 5, 9, 5 ends at the value it opened with, so nothing is stored: the last value counts,
    // not the steps between. Going from 5 to 8 below does store.
    Spin->setValue(9);
    Spin->setValue(5);
    EditorsKey(Spin, Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_FALSE(Spin->isVisible());
    EXPECT_EQ(Table.Stored.size(), 1u);
    EditorsKey(Grid, Qt::Key_F2);
    Spin->setValue(8);
    EditorsKey(Spin, Qt::Key_Return, QStringLiteral("\r"));
    ASSERT_EQ(Table.Stored.size(), 2u);
    EXPECT_EQ(Table.Stored[1], (std::pair<int, QVariant>{3, 8}));
}

TEST_F(GridEditorsFixture, SpaceTogglesACheckBoxAndTheDialogButtonFollowsItsCell)
{
    Grid->SetCol(2);
    EXPECT_TRUE(Row(0).Flag);
    EditorsKey(Grid, Qt::Key_X, QStringLiteral("x"));
    EXPECT_TRUE(Table.Stored.empty());
    EXPECT_FALSE(Grid->EditorMode());
    // Space stores at once without entering editor mode, so two presses give two entries and the
    // flag ends where it began.
    EditorsKey(Grid, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_FALSE(Row(0).Flag);
    EXPECT_FALSE(Grid->EditorMode());
    EditorsKey(Grid, Qt::Key_Space, QStringLiteral(" "));
    EXPECT_TRUE(Row(0).Flag);
    EXPECT_EQ(Table.Stored.size(), 2u);

    Grid->SetCol(4);
    auto* dialog = static_cast<TKovrinGridInCellDialog*>(Column(4)->Editor());
    ASSERT_NE(dialog, nullptr);
    QPushButton* button = dialog->Button();
    ASSERT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), QStringLiteral("..."));
    auto expectAtCell = [&](int dataRow)
    {
        const QRect cell = CellOnForm(4, dataRow);
        // The button is a square as large as the cell's shorter side, flush right: a cell 100 wide
        // and 20 high has it 20 by 20, starting 80 from the cell's left.
        const int side = std::min(cell.width(), cell.height());
        EXPECT_EQ(button->geometry(),
                  QRect(cell.left() + cell.width() - side, cell.top(), side, side));
    };
    expectAtCell(0);
    Grid->SetCurrentDataRow(8);
    // Scrolling moves the cell after the button was placed for it, so the button must follow a
    // scroll as well as a change of row.
    Grid->SetTopDataRow(5);
    expectAtCell(8);
    button->click();
    EXPECT_EQ(Table.ButtonClicks, (std::vector<int>{4}));
    EXPECT_TRUE(Grid->hasFocus());
    // Another column: the button goes.
    Grid->SetCol(5);
    EXPECT_FALSE(button->isVisible());
}

TEST_F(GridEditorsFixture, ThreeSelectedRowsAndAnOpenComboAreGrabbedNotBlank)
{
    // The row types select whole rows, which leaves the grid's editing to
    // its editors' own calls: the combo column, moved to the front, is the
    // current cell's editor and is begun directly.
    Grid->MoveColumn(1, 0);
    // The tag travels with the column: Colour now stands first but still has tag 1, so the
    // mediator goes on answering with the colour.
    ASSERT_EQ(Column(0)->Tag(), 1);
    Grid->SetSelectionType(stMultRows);
    // Row 0 is taken out first, so that exactly rows 1, 2 and 4 are selected and the count below
    // is 3.
    Grid->SetRowSelected(0, false);
    for (int row : {1, 2, 4})
        Grid->SetRowSelected(row, true);
    Grid->SetCurrentDataRow(2);
    auto* combo = dynamic_cast<TKovrinGridInCellComboBox*>(Grid->CurrentEditor());
    ASSERT_NE(combo, nullptr);
    combo->BeginEditing();
    ASSERT_TRUE(Combo->isVisible());
    EXPECT_EQ(Combo->geometry(), CellOnForm(0, 2));
    EXPECT_EQ(Grid->GetSelectedCount(), 3);
    QCoreApplication::processEvents();
    const QImage picture = Form->grab().toImage();
    const QString folder = QString::fromUtf8(QVUSER_PROGRAM_DIR) + QStringLiteral("/artifacts");
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(folder + QStringLiteral("/KovrinGridEditors.png")));
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            colours.insert(picture.pixel(x, y));
    EXPECT_GT(colours.size(), 6);
    // Column 2 is still Flag, since the order is now Colour, Name, Flag. Row 4 is selected but not
    // current, so its pixel near the right edge shows the plain selection colour.
    const QRect selected = CellOnForm(2, 4);
    EXPECT_EQ(QColor(picture.pixel(selected.right() - 3, selected.center().y())),
              TCellAttributes::clHighlight());
    combo->EndEditing(false);
    EXPECT_FALSE(Combo->isVisible());
}
