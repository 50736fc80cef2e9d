/*
 * Lays widgets over the current grid cell for editing, or runs an action on it at once, with
 * values going through the grid's mediator. BeginEditing lets the mediator settle the control,
 * then places, loads, shows and finally hooks it; EndEditing unhooks and hides it, stores if
 * asked, and only then forgets it. Loading and storing both find their cell through the grid's
 * current column and data row, so the current cell must not move while an edit is open. Enter and
 * Escape set the grid's accept flag and ask the grid to hide the editor. Action editors look the
 * cell up anew on each Execute.
 */
#include "KovrinGridEditors.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVariant>

// ---------------------------------------------------------------------------
// The base

void TKovrinGridInCellEditor::Show(int, int) {}

void TKovrinGridInCellEditor::Hide(int, int) {}

void TKovrinGridInCellEditor::UpdateBounds(int, int) {}

bool TKovrinGridInCellEditor::AcceptsChar(QChar)
{
    return true;
}

void TKovrinGridInCellEditor::SendChar(QChar) {}

const QMetaObject* TKovrinGridInCellEditor::ControlClass() const
{
    return nullptr;
}

// ---------------------------------------------------------------------------
// Control editors

// Passes the hooked control's events to EditorWndProc.
class TKovrinGridInCellControlEditor::THookFilter final : public QObject
{
public:
    explicit THookFilter(TKovrinGridInCellControlEditor* editor) : FEditor(editor) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        return FEditor->EditorWndProc(watched, event);
    }

private:
    // Not owned: the editor owns this filter through FFilter.
    TKovrinGridInCellControlEditor* FEditor;
};

TKovrinGridInCellControlEditor::TKovrinGridInCellControlEditor(TKovrinGrid* grid)
    : TKovrinGridInCellEditor(grid), FFilter(std::make_unique<THookFilter>(this))
{
}

TKovrinGridInCellControlEditor::~TKovrinGridInCellControlEditor()
{
    RemoveFilters();
}

// Gives -1 when the grid has no cell at its current position. The tag is looked up on each call,
// not remembered from the start of the edit.
int TKovrinGridInCellControlEditor::EditTag() const
{
    void* row = nullptr;
    TKovrinGridColumn* column = nullptr;
    if (!Grid()->GetCellAt(Grid()->Col(), Grid()->GetCurrentDataRow(), row, column))
        return -1;
    return column->Tag();
}

void* TKovrinGridInCellControlEditor::EditRow() const
{
    return Grid()->GetRowObject(Grid()->GetCurrentDataRow());
}

void TKovrinGridInCellControlEditor::SetEditorControl(QWidget* control)
{
    // Null passes and detaches the control. Subclasses of ControlClass pass too, while an editor
    // whose ControlClass is null refuses any control.
    if (control && (!ControlClass() || !control->metaObject()->inherits(ControlClass())))
        throw EKovrinGridEditor("Invalid editor");
    // FEditControl is left alone, so an edit already open goes on with the control it began with.
    FControl = control;
    if (!control)
        return;
    // The control lives beside the grid, hidden until a cell is edited.
    if (QWidget* parent = Grid()->parentWidget(); parent && control->parentWidget() != parent)
    {
        // setParent hides a widget, so its visibility is read before the move and set again after
        // it.
        const bool visible = control->isVisibleTo(control->parentWidget());
        control->setParent(parent);
        control->setVisible(visible);
    }
}

// A second call for the same object does no harm: Qt keeps one installation of a filter per
// object, and removing it twice has no effect. The QPointer entries let RemoveFilters skip objects
// destroyed in the meantime.
void TKovrinGridInCellControlEditor::WatchObject(QObject* object)
{
    object->installEventFilter(FFilter.get());
    FFiltered.emplace_back(object);
}

void TKovrinGridInCellControlEditor::InstallFilters(QWidget* control)
{
    WatchObject(control);
    // The search is recursive, since key events go to the inner widget that has the focus, such as
    // a field in a panel. Children added after this point are not watched.
    for (QWidget* child : control->findChildren<QWidget*>())
        WatchObject(child);
}

void TKovrinGridInCellControlEditor::RemoveFilters()
{
    for (const QPointer<QObject>& object : FFiltered)
        if (object)
            object->removeEventFilter(FFilter.get());
    FFiltered.clear();
}

void TKovrinGridInCellControlEditor::Hook()
{
    // Without a control FHooked stays false, so Active() reports no edit and EndEditing has
    // nothing to do.
    if (FHooked || !FEditControl)
        return;
    InstallFilters(FEditControl);
    FHooked = true;
}

void TKovrinGridInCellControlEditor::Unhook()
{
    RemoveFilters();
    FHooked = false;
}

// Empty defaults: an editor that overrides neither, like the memo, opens and closes without moving
// a value.
void TKovrinGridInCellControlEditor::LoadValue() {}

void TKovrinGridInCellControlEditor::StoreValue() {}

bool TKovrinGridInCellControlEditor::EditorWndProc(QObject*, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape)
        return false;
    // Qt sends ShortcutOverride ahead of the key press. Once it is accepted the key arrives as an
    // ordinary KeyPress, and that second event does the closing below.
    if (event->type() == QEvent::ShortcutOverride)
    {
        // Ours, not a dialog's default button or shortcut.
        event->accept();
        return true;
    }
    // The flag is set first so that it already holds when HideEditor runs: false for Escape, true
    // for Return and Enter.
    Grid()->SetAcceptEdit(key != Qt::Key_Escape);
    Grid()->HideEditor();
    return true;
}

void TKovrinGridInCellControlEditor::UpdateBounds(int gridCol, int dataRow)
{
    if (!FEditControl)
        return;
    const QRect cell = Grid()->CellRect(gridCol, Grid()->DataRowToGridRow(dataRow));
    QWidget* parent = FEditControl->parentWidget();
    if (cell.isEmpty())
    {
        // A cell out of view moves the control past its parent's left edge instead of hiding it,
        // because hiding would take the focus away in mid-edit. A control 80 wide goes to x = -81
        // and covers -81 to -2.
        FEditControl->setGeometry(
            QRect(QPoint(-FEditControl->width() - 1, 0), FEditControl->size()));
        return;
    }
    // The cell is in viewport coordinates but the control is placed in its parent's, so the
    // position goes through global coordinates. A control with no parent is a window and takes the
    // global position as it is.
    const QPoint global = Grid()->viewport()->mapToGlobal(cell.topLeft());
    FEditControl->setGeometry(QRect(parent ? parent->mapFromGlobal(global) : global, cell.size()));
}

void TKovrinGridInCellControlEditor::SendChar(QChar ch)
{
    QWidget* target = FFocusControl ? FFocusControl.data() : FEditControl.data();
    if (!target)
        return;
    // setFocus follows a focus proxy by itself, but a posted event reaches just the object named,
    // so the proxy is looked up here.
    if (QWidget* proxy = target->focusProxy())
        target = proxy;
    // Posting delays the key until control returns to the event loop, which then deletes the
    // event. Key code 0 carries only the text, so EditorWndProc never takes it for Enter or
    // Escape.
    QCoreApplication::postEvent(target,
                                new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch)));
}

void TKovrinGridInCellControlEditor::BeginEditing()
{
    // Does nothing when the edit is already open or when another editor is the grid's current one.
    if (FHooked || Grid()->CurrentEditor() != this)
        return;
    // Set before the mediator is asked, so EditControl() already gives the configured control
    // during PrepareEditor.
    FEditControl = FControl;
    QWidget* control = FControl;
    // A control substituted here does not go through SetEditorControl, so it must already be of
    // ControlClass: the load and store methods cast it unchecked.
    if (TKovrinGridMediator* mediator = Grid()->Mediator())
        mediator->PrepareEditor(Grid(), EditTag(), EditRow(), Grid()->CurrentEditType(), control);
    FEditControl = control;
    if (!control)
    {
        // Not editable this time.
        Grid()->CancelEdit();
        return;
    }
    // Placing and loading come before show, so the control never appears at its old place or with
    // the previous cell's value. The focus control is preset because LoadValue may replace it.
    UpdateBounds(Grid()->Col(), Grid()->GetCurrentDataRow());
    FFocusControl = control;
    LoadValue();
    control->show();
    control->raise();
    if (FFocusControl)
        FFocusControl->setFocus(Qt::OtherFocusReason);
    // Hooked last, so events caused by loading, showing and focusing do not reach EditorWndProc.
    Hook();
}

void TKovrinGridInCellControlEditor::EndEditing(bool store)
{
    if (!FHooked)
        return;
    QWidget* control = FEditControl;
    // Read before hiding, since Qt moves the focus off a widget that is hidden.
    QWidget* focused = QApplication::focusWidget();
    const bool hadFocus =
        control && focused && (focused == control || control->isAncestorOf(focused));
    // Clears FHooked first, so a nested EndEditing set off by the hiding or storing returns at the
    // guard and the value is not stored twice.
    Unhook();
    if (control)
        control->hide();
    // FEditControl must still be set here, because StoreValue reaches the control through
    // EditControl().
    if (store && control)
        StoreValue();
    // The grid takes the focus back only if the editor had it; when the user has clicked into
    // another widget, the focus stays there.
    if (hadFocus && !Grid()->Destroying())
        Grid()->setFocus(Qt::OtherFocusReason);
    FEditControl = nullptr;
}

// ---------------------------------------------------------------------------
// The members

const QMetaObject* TKovrinGridInCellEdit::ControlClass() const
{
    return &QLineEdit::staticMetaObject;
}

void TKovrinGridInCellEdit::LoadValue()
{
    auto* edit = static_cast<QLineEdit*>(EditControl());
    QVariant value;
    if (TKovrinGridMediator* mediator = Grid()->Mediator())
        mediator->GetCellValue(Grid(), EditTag(), EditRow(), vpEdit, value);
    edit->setText(value.toString());
    edit->setModified(false);
    // With all text selected, the character posted by SendChar replaces the old value: typing 7 on
    // a cell holding 125 leaves 7.
    edit->selectAll();
}

void TKovrinGridInCellEdit::StoreValue()
{
    auto* edit = static_cast<QLineEdit*>(EditControl());
    if (!edit->isModified())
        return;
    if (TKovrinGridMediator* mediator = Grid()->Mediator())
        mediator->SetCellValue(Grid(), EditTag(), EditRow(), QVariant(edit->text()));
    edit->setModified(false);
    Grid()->InvalidateGrid();
}

const QMetaObject* TKovrinGridInCellMemo::ControlClass() const
{
    return &QPlainTextEdit::staticMetaObject;
}

const QMetaObject* TKovrinGridInCellComboBox::ControlClass() const
{
    return &QComboBox::staticMetaObject;
}

void TKovrinGridInCellComboBox::SetEditorControl(QWidget* control)
{
    // The base call comes first: it throws for a control of the wrong class, before the cast below
    // is made.
    TKovrinGridInCellControlEditor::SetEditorControl(control);
    if (auto* combo = static_cast<QComboBox*>(control))
        combo->setEditable(false);
}

void TKovrinGridInCellComboBox::LoadValue()
{
    auto* combo = static_cast<QComboBox*>(EditControl());
    QVariant value;
    if (TKovrinGridMediator* mediator = Grid()->Mediator())
        mediator->GetCellValue(Grid(), EditTag(), EditRow(), vpEdit, value);
    // findText needs an exact match, case included, and gives -1 otherwise. With items Low and
    // High, the value "high" selects nothing and FLoadedIndex becomes -1, so closing without a
    // choice leaves the cell's value as it was.
    combo->setCurrentIndex(combo->findText(value.toString()));
    FLoadedIndex = combo->currentIndex();
}

void TKovrinGridInCellComboBox::StoreValue()
{
    auto* combo = static_cast<QComboBox*>(EditControl());
    if (!combo || combo->currentIndex() == FLoadedIndex)
        return;
    // Updated before the mediator is called, so one choice is stored once: after index 2 replaces
    // a loaded 0, a later store in the same edit finds 2 on both sides and returns.
    FLoadedIndex = combo->currentIndex();
    if (TKovrinGridMediator* mediator = Grid()->Mediator())
        mediator->SetCellValue(Grid(), EditTag(), EditRow(), QVariant(combo->currentText()));
    Grid()->InvalidateGrid();
}

bool TKovrinGridInCellComboBox::EditorWndProc(QObject* target, QEvent* event)
{
    auto* combo = static_cast<QComboBox*>(EditControl());
    // The list's popup is a window of its own; its closing stores the
    // chosen item at once.
    if (combo && target == combo->view()->window() && event->type() == QEvent::Hide)
    {
        StoreValue();
        // False lets the popup handle its own hiding. A list closed without a new choice stores
        // nothing, as the indexes still match.
        return false;
    }
    return TKovrinGridInCellControlEditor::EditorWndProc(target, event);
}

void TKovrinGridInCellComboBox::Hook()
{
    // The popup is added after the base has hooked, so Active() tells whether there is an edit to
    // watch for, and Unhook drops the popup with the rest. view() creates the list if needed, so
    // the base's search of the children may not have met it.
    TKovrinGridInCellControlEditor::Hook();
    if (auto* combo = static_cast<QComboBox*>(EditControl()); combo && Active())
        WatchObject(combo->view()->window());
}

const QMetaObject* TKovrinGridInCellSpinEdit::ControlClass() const
{
    return &QSpinBox::staticMetaObject;
}

void TKovrinGridInCellSpinEdit::LoadValue()
{
    auto* spin = static_cast<QSpinBox*>(EditControl());
    QVariant value;
    if (TKovrinGridMediator* mediator = Grid()->Mediator())
        mediator->GetCellValue(Grid(), EditTag(), EditRow(), vpEdit, value);
    spin->setValue(value.toInt());
    // Read back from the control, because setValue clamps to its range. With a range of 0 to 99, a
    // value of 250 shows as 99 and FLoadedValue is 99, so closing without a change keeps the 250.
    // Text that is no number loads as 0.
    FLoadedValue = spin->value();
}

void TKovrinGridInCellSpinEdit::StoreValue()
{
    auto* spin = static_cast<QSpinBox*>(EditControl());
    // Turns text still being typed into the value first; value() could otherwise give the older
    // number.
    spin->interpretText();
    if (spin->value() == FLoadedValue)
        return;
    if (TKovrinGridMediator* mediator = Grid()->Mediator())
        mediator->SetCellValue(Grid(), EditTag(), EditRow(), QVariant(spin->value()));
    Grid()->InvalidateGrid();
}

const QMetaObject* TKovrinGridInCellCustomControl::ControlClass() const
{
    return &QWidget::staticMetaObject;
}

void TKovrinGridInCellCustomControl::LoadValue()
{
    if (TKovrinGridMediator* mediator = Grid()->Mediator())
    {
        // At this point this is the whole control, as BeginEditing preset it. The mediator may
        // name an inner widget to get the focus, or null to leave the focus where it is.
        QWidget* focus = FocusControl();
        mediator->LoadCustomControl(Grid(), EditControl(), EditTag(), EditRow(), focus);
        SetFocusControl(focus);
    }
}

// No check for changes here: each close that keeps the value calls the mediator, which alone knows
// what the control holds.
void TKovrinGridInCellCustomControl::StoreValue()
{
    if (TKovrinGridMediator* mediator = Grid()->Mediator())
        mediator->StoreCustomControl(Grid(), EditControl(), EditTag(), EditRow());
    Grid()->InvalidateGrid();
}

// ---------------------------------------------------------------------------
// Action editors

bool TKovrinGridInCellCheckBox::AcceptsChar(QChar ch)
{
    return ch == QLatin1Char(' ');
}

void TKovrinGridInCellCheckBox::Execute()
{
    TKovrinGrid* grid = Grid();
    void* row = nullptr;
    TKovrinGridColumn* column = nullptr;
    TKovrinGridMediator* mediator = grid->Mediator();
    if (!mediator || !grid->GetCellAt(grid->Col(), grid->GetCurrentDataRow(), row, column))
        return;
    QVariant value;
    mediator->GetCellValue(grid, column->Tag(), row, vpEdit, value);
    // An unset value reads as false, so the first toggle makes it true and the next one false.
    mediator->SetCellValue(grid, column->Tag(), row, QVariant(!value.toBool()));
    grid->InvalidateGrid();
}

TKovrinGridInCellDialog::TKovrinGridInCellDialog(TKovrinGrid* grid)
    : TKovrinGridInCellActionEditor(grid)
{
    // The button sits beside the grid, or inside it when the grid has no parent.
    QWidget* parent = grid->parentWidget() ? grid->parentWidget() : grid;
    FButton = new QPushButton(QStringLiteral("..."), parent);
    FButton->setObjectName(QStringLiteral("KovrinGridDialogButton"));
    // A click leaves the focus where it was, so pressing the button does not pull it out of the
    // grid.
    FButton->setFocusPolicy(Qt::NoFocus);
    FButton->hide();
    FButton->raise();
    // The button is the connection's context, so the lambda and its captured this go when the
    // destructor deletes the button.
    QObject::connect(FButton, &QPushButton::clicked, FButton, [this] { Execute(); });
}

QPushButton* TKovrinGridInCellDialog::Button() const
{
    return FButton;
}

TKovrinGridInCellDialog::~TKovrinGridInCellDialog()
{
    // The button's parent may have deleted it already; the QPointer is then null and the delete
    // does nothing.
    delete FButton.data();
}

void TKovrinGridInCellDialog::Show(int gridCol, int dataRow)
{
    UpdateBounds(gridCol, dataRow);
}

void TKovrinGridInCellDialog::Hide(int, int)
{
    if (FButton)
        FButton->hide();
}

void TKovrinGridInCellDialog::UpdateBounds(int gridCol, int dataRow)
{
    if (!FButton)
        return;
    const QRect cell = Grid()->CellRect(gridCol, Grid()->DataRowToGridRow(dataRow));
    if (cell.isEmpty())
    {
        FButton->hide();
        return;
    }
    // The smaller side keeps the square inside the cell. A cell 120 by 20 at left 40 gives side 20
    // at x = 140; a column 12 wide gives side 12. left + width is used because QRect::right() is
    // one less.
    const int side = std::min(cell.width(), cell.height());
    const QPoint topLeft(cell.left() + cell.width() - side, cell.top());
    const QPoint global = Grid()->viewport()->mapToGlobal(topLeft);
    FButton->setGeometry(QRect(FButton->parentWidget()->mapFromGlobal(global), QSize(side, side)));
    FButton->show();
    FButton->raise();
}

void TKovrinGridInCellDialog::Execute()
{
    TKovrinGrid* grid = Grid();
    void* row = nullptr;
    TKovrinGridColumn* column = nullptr;
    if (TKovrinGridMediator* mediator = grid->Mediator();
        mediator && grid->GetCellAt(grid->Col(), grid->GetCurrentDataRow(), row, column))
        mediator->EditButtonClick(grid, column->Tag(), row);
    // Repaint and focus return happen even when no mediator or cell was found, and also give the
    // grid the focus back after a dialog the mediator may have run.
    grid->InvalidateGrid();
    grid->setFocus(Qt::OtherFocusReason);
}
