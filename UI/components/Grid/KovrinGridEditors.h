#pragma once

// The grid's in-cell editors. A cell whose edit type is etDefaultEdit is
// edited with the grid base's in-place text editor; every other editable
// type has an editor object: a control editor lays a widget of the form (a
// line edit, combo box, spin box, plain-text edit or any panel, the
// column's EditorControl) over the cell and moves the value between it and
// the mediator; an action editor acts at once (toggles a check box, or
// shows a "..." button that runs the mediator's button action).
//
// A control editor hooks its control while it edits: an event filter on
// the control and its child widgets takes Enter (keep) and Escape (drop),
// which close the editor, and lets everything else through; the combo-box
// editor also watches its list's popup and stores the value as soon as the
// list closes. The typed character that opened an editor is posted to the
// control as a key event.
//
// An editor "class" is its static Create function (TKovrinGridInCellEditorClass).
// User-interface thread only.

#include "KovrinGrid.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class QComboBox;
class QEvent;
class QPushButton;
struct QMetaObject;

// Raised for a control of the wrong class for an editor.
class EKovrinGridEditor : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class TKovrinGridInCellEditor
{
public:
    explicit TKovrinGridInCellEditor(TKovrinGrid* grid) : FGrid(grid) {}
    virtual ~TKovrinGridInCellEditor() = default;
    TKovrinGridInCellEditor(const TKovrinGridInCellEditor&) = delete;
    TKovrinGridInCellEditor& operator=(const TKovrinGridInCellEditor&) = delete;

    TKovrinGrid* Grid() const { return FGrid; }

    // The cell (grid column, data row) became current.
    virtual void Show(int gridCol, int dataRow);
    // The cell stopped being current.
    virtual void Hide(int gridCol, int dataRow);
    // The view scrolled or a column width changed.
    virtual void UpdateBounds(int gridCol, int dataRow);
    // Whether a typed character may open the editor.
    virtual bool AcceptsChar(QChar ch);
    // The character that opened the editor.
    virtual void SendChar(QChar ch);
    // The widget class a control editor requires of its control; null for
    // editors without a control.
    virtual const QMetaObject* ControlClass() const;

private:
    TKovrinGrid* FGrid;
};

class TKovrinGridInCellControlEditor : public TKovrinGridInCellEditor
{
public:
    explicit TKovrinGridInCellControlEditor(TKovrinGrid* grid);
    ~TKovrinGridInCellControlEditor() override;

    // The configured control (the column's EditorControl).
    QWidget* Control() const { return FControl; }
    // The control being edited in this activation (null while inactive).
    QWidget* EditControl() const { return FEditControl; }
    QWidget* FocusControl() const { return FFocusControl; }
    void SetFocusControl(QWidget* value) { FFocusControl = value; }
    // Hooked: between begin and end of editing.
    bool Active() const { return FHooked; }

    // A control not of ControlClass raises EKovrinGridEditor ("Invalid
    // editor"); one accepted becomes a sibling of the grid.
    virtual void SetEditorControl(QWidget* control);
    virtual void Hook();
    virtual void Unhook();
    virtual void LoadValue();
    virtual void StoreValue();
    // The hooked control's events: true when the event goes no further.
    virtual bool EditorWndProc(QObject* target, QEvent* event);

    void UpdateBounds(int gridCol, int dataRow) override;
    void SendChar(QChar ch) override;

    // Shows the control over the current cell with the cell's value (the
    // mediator may give another control or none, which ends it there).
    void BeginEditing();
    // Hides the control, storing its value when asked.
    void EndEditing(bool store);

protected:
    // The column tag and row object of the cell edited.
    int EditTag() const;
    void* EditRow() const;
    // Passes another object's events to EditorWndProc until Unhook.
    void WatchObject(QObject* object);

private:
    class THookFilter;
    void InstallFilters(QWidget* control);
    void RemoveFilters();

    QPointer<QWidget> FControl;
    QPointer<QWidget> FEditControl;
    QPointer<QWidget> FFocusControl;
    std::vector<QPointer<QObject>> FFiltered;
    std::unique_ptr<THookFilter> FFilter;
    bool FHooked = false;
};

class TKovrinGridInCellActionEditor : public TKovrinGridInCellEditor
{
public:
    using TKovrinGridInCellEditor::TKovrinGridInCellEditor;
    virtual void Execute() = 0;
};

// etCustomEdit: a QLineEdit; stores its text only when it was modified.
class TKovrinGridInCellEdit final : public TKovrinGridInCellControlEditor
{
public:
    using TKovrinGridInCellControlEditor::TKovrinGridInCellControlEditor;
    static TKovrinGridInCellEditor* Create(TKovrinGrid* grid)
    {
        return new TKovrinGridInCellEdit(grid);
    }
    const QMetaObject* ControlClass() const override;
    void LoadValue() override;
    void StoreValue() override;
};

// etMemo: a QPlainTextEdit that moves no value (a mediator's custom use).
class TKovrinGridInCellMemo final : public TKovrinGridInCellControlEditor
{
public:
    using TKovrinGridInCellControlEditor::TKovrinGridInCellControlEditor;
    static TKovrinGridInCellEditor* Create(TKovrinGrid* grid)
    {
        return new TKovrinGridInCellMemo(grid);
    }
    const QMetaObject* ControlClass() const override;
};

// etComboBox: a QComboBox made a plain list on attachment; the item of the
// value's text is chosen on load, and a chosen other item is stored when
// the list closes or the editor keeps its value.
class TKovrinGridInCellComboBox final : public TKovrinGridInCellControlEditor
{
public:
    using TKovrinGridInCellControlEditor::TKovrinGridInCellControlEditor;
    static TKovrinGridInCellEditor* Create(TKovrinGrid* grid)
    {
        return new TKovrinGridInCellComboBox(grid);
    }
    const QMetaObject* ControlClass() const override;
    void SetEditorControl(QWidget* control) override;
    void LoadValue() override;
    void StoreValue() override;
    void Hook() override;
    bool EditorWndProc(QObject* target, QEvent* event) override;

private:
    int FLoadedIndex = -1;
};

// etSpinEdit: a QSpinBox; stores the integer only when it differs from the
// loaded one.
class TKovrinGridInCellSpinEdit final : public TKovrinGridInCellControlEditor
{
public:
    using TKovrinGridInCellControlEditor::TKovrinGridInCellControlEditor;
    static TKovrinGridInCellEditor* Create(TKovrinGrid* grid)
    {
        return new TKovrinGridInCellSpinEdit(grid);
    }
    const QMetaObject* ControlClass() const override;
    void LoadValue() override;
    void StoreValue() override;

private:
    int FLoadedValue = 0;
};

// etCustom: any widget, filled and read by the mediator.
class TKovrinGridInCellCustomControl final : public TKovrinGridInCellControlEditor
{
public:
    using TKovrinGridInCellControlEditor::TKovrinGridInCellControlEditor;
    static TKovrinGridInCellEditor* Create(TKovrinGrid* grid)
    {
        return new TKovrinGridInCellCustomControl(grid);
    }
    const QMetaObject* ControlClass() const override;
    void LoadValue() override;
    void StoreValue() override;
};

// etCheckBox: Space toggles the Boolean value.
class TKovrinGridInCellCheckBox final : public TKovrinGridInCellActionEditor
{
public:
    using TKovrinGridInCellActionEditor::TKovrinGridInCellActionEditor;
    static TKovrinGridInCellEditor* Create(TKovrinGrid* grid)
    {
        return new TKovrinGridInCellCheckBox(grid);
    }
    bool AcceptsChar(QChar ch) override;
    void Execute() override;
};

// etDialog: a "..." button, a square at the cell's right end, that runs
// the mediator's EditButtonClick.
class TKovrinGridInCellDialog final : public TKovrinGridInCellActionEditor
{
public:
    explicit TKovrinGridInCellDialog(TKovrinGrid* grid);
    ~TKovrinGridInCellDialog() override;
    static TKovrinGridInCellEditor* Create(TKovrinGrid* grid)
    {
        return new TKovrinGridInCellDialog(grid);
    }
    QPushButton* Button() const;
    void Show(int gridCol, int dataRow) override;
    void Hide(int gridCol, int dataRow) override;
    void UpdateBounds(int gridCol, int dataRow) override;
    void Execute() override;

private:
    QPointer<QPushButton> FButton;
};
