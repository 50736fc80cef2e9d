#pragma once

// Value types of the program's grid: an integer list, a set of integers
// kept as disjoint closed intervals (the grid keeps its selected rows or
// columns in one), and the cells' appearance: attribute sets that inherit
// property by property, a column's sets from the grid's, the grid's from
// the grid control itself (its font, Color and FixedColor) or fixed
// defaults. User-interface thread only, like the grid.
//
// There are no form files: what a form would store of an attribute set is
// answered by its IsStored... queries, which the settings helpers use.

#include "KovrinModified_Grids.h"

#include <QColor>
#include <QFlags>
#include <QFont>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

class QObject;
class TCellAttributes;
class TCustomGrid_ModifiedByKovrin;

// A list of 32-bit integers with typed reading, insertion at a position
// and deletion.
class TIntList
{
public:
    virtual ~TIntList() = default;

    int Count() const { return static_cast<int>(FItems.size()); }
    // Index from 0 to Count() - 1; others throw std::out_of_range.
    std::int32_t Item(int index) const;
    void Add(std::int32_t value);
    // Index from 0 to Count(); the items from there on move up.
    void Insert(int index, std::int32_t value);
    void Delete(int index);
    void Clear();

    // Replaces the value at an index.
    virtual void SetItem(int index, std::int32_t value);
    // The first position of a value, -1 when absent.
    virtual int IndexOf(std::int32_t value) const;

private:
    std::vector<std::int32_t> FItems;
};

// A set of integers as ascending, disjoint closed intervals that never
// touch (the high bound of one plus 1 is below the low bound of the next).
// Interval k has its low bound at list position 2k and its high bound at
// 2k + 1.
class TIntervalsList final
{
public:
    using TNotifyEvent = std::function<void(TIntervalsList* sender)>;

    // Fired after every operation that may have changed the set.
    TNotifyEvent OnChange;

    void Clear();
    bool Contains(std::int32_t value) const;
    // True when an interval holds the value, position then being the list
    // position of its low bound; else false with the (even) list position
    // where an interval for the value would go.
    bool Find(std::int32_t value, int& position) const;
    int IntervalCount() const { return FBounds.Count() / 2; }
    // The number of integers in the set.
    std::int64_t ItemCount() const;
    // The low (high false) or high bound of interval index.
    std::int32_t Bound(int index, bool high) const;
    void Add(std::int32_t value);
    // Nothing when high < low.
    void AddRange(std::int32_t low, std::int32_t high);
    void Remove(std::int32_t value);

private:
    void MergeWithNext(int position);
    void Changed();

    TIntList FBounds;
};

// ---------------------------------------------------------------------------
// Cell appearance

enum TAlignment
{
    taLeftJustify,
    taRightJustify,
    taCenter
};

enum TDrawTextStyle
{
    dtClipping,
    dtEndEllipsis,
    dtPathEllipsis
};

enum TFontPitch
{
    fpDefault,
    fpVariable,
    fpFixed
};

enum TFontStyle : unsigned
{
    fsBold = 1u << 0,
    fsItalic = 1u << 1,
    fsUnderline = 1u << 2,
    fsStrikeOut = 1u << 3
};
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_DECLARE_OPERATORS_FOR_FLAGS(TFontStyles)

// The font character set a platform font reads as (fonts here carry none).
constexpr std::uint8_t DEFAULT_CHARSET = 1;

// A grid column as its attribute sets see it: the grid's column class
// implements it (next to QObject), so a set knows its column's grid.
class TKovrinGridAttributesColumn
{
public:
    virtual ~TKovrinGridAttributesColumn() = default;
    // The grid the column belongs to, null while it is in none.
    virtual TCustomGrid_ModifiedByKovrin* AttributesGrid() const = 0;
};

// Raised for an attribute set made with an owner that is neither a grid nor
// a grid column.
class EKovrinGridAttributes : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The base of the three appearance classes.
class TKovrinGridCellsDrawAttribute
{
public:
    virtual ~TKovrinGridCellsDrawAttribute() = default;
    TKovrinGridCellsDrawAttribute(const TKovrinGridCellsDrawAttribute&) = delete;
    TKovrinGridCellsDrawAttribute& operator=(const TKovrinGridCellsDrawAttribute&) = delete;

    // Copies from another attribute of a kind this one accepts; others
    // raise EKovrinGridAttributes ("Cannot assign a ... to a ...").
    virtual void Assign(const TKovrinGridCellsDrawAttribute& source);
    // Sent after every change; travels on to the owner.
    virtual void Changed() = 0;

protected:
    TKovrinGridCellsDrawAttribute() = default;
    virtual void AssignTo(TKovrinGridCellsDrawAttribute& dest) const;
};

// Pixels between a cell's rectangle and its text rectangle.
class TCellMargins final : public TKovrinGridCellsDrawAttribute
{
public:
    explicit TCellMargins(TCellAttributes* owner);

    int Left() const;
    int Top() const;
    int Right() const;
    int Bottom() const;
    void SetLeft(int value);
    void SetTop(int value);
    void SetRight(int value);
    void SetBottom(int value);
    bool IsStoredLeft() const { return FLeftSet; }
    bool IsStoredTop() const { return FTopSet; }
    bool IsStoredRight() const { return FRightSet; }
    bool IsStoredBottom() const { return FBottomSet; }

    TCellMargins* Parent() const { return FParent; }
    void SetParent(TCellMargins* value);
    // True without a parent or with no side set locally.
    bool IsDefault() const;
    // Clears the set-locally flags (with a parent), then Changed.
    void Reset();
    void Assign(const TKovrinGridCellsDrawAttribute& source) override;
    void Changed() override;
    // The owner's reset of a set without a parent: every side to value,
    // nothing marked.
    void SetDefaultValues(int value);

private:
    void SetSide(int& field, bool& set, int current, int value);

    TCellAttributes* FOwner;
    TCellMargins* FParent = nullptr;
    int FLeft = 2;
    int FTop = 2;
    int FRight = 2;
    int FBottom = 2;
    bool FLeftSet = false;
    bool FTopSet = false;
    bool FRightSet = false;
    bool FBottomSet = false;
};

// A font definition: each property either set here or inherited.
class TFontDef final : public TKovrinGridCellsDrawAttribute
{
public:
    explicit TFontDef(TCellAttributes* owner);

    std::uint8_t Charset() const;
    QColor Color() const;
    // Negative: the character height in pixels; positive: the cell height;
    // 0: the default size.
    int Height() const;
    QString Name() const;
    TFontPitch Pitch() const;
    TFontStyles Style() const;
    void SetCharset(std::uint8_t value);
    void SetColor(const QColor& value);
    void SetHeight(int value);
    void SetName(const QString& value);
    void SetPitch(TFontPitch value);
    // Marks as set locally exactly the styles whose value changes.
    void SetStyle(TFontStyles value);
    bool IsStoredCharset() const { return FCharsetSet; }
    bool IsStoredColor() const { return FColorSet; }
    bool IsStoredHeight() const { return FHeightSet; }
    bool IsStoredName() const { return FNameSet; }
    bool IsStoredPitch() const { return FPitchSet; }
    bool IsStoredStyle() const { return FStyleSet != TFontStyles(); }

    TFontDef* Parent() const { return FParent; }
    void SetParent(TFontDef* value);
    // Nothing set locally.
    bool IsDefault() const;
    void Reset();
    // Writes the definition into a font and its text colour: the parent's
    // first, then what is set here, then the styles starting from the
    // font's own. Callers give the font the grid's first.
    void ApplyTo(QFont& font, QColor& color) const;
    void Assign(const TKovrinGridCellsDrawAttribute& source) override;
    // Takes the font's values (and the colour when one is given).
    void Assign(const QFont& font, const QColor& color = QColor());
    void Changed() override;

private:
    // The owner control's font and text colour, when there is a control.
    bool OwnerFont(QFont& font, QColor& color) const;
    TFontStyles StyleFrom(TFontStyles base) const;

    TCellAttributes* FOwner;
    TFontDef* FParent = nullptr;
    std::uint8_t FCharset = 0;
    QColor FColor;
    int FHeight = 0;
    QString FName;
    TFontPitch FPitch = fpDefault;
    TFontStyles FStyle;
    bool FCharsetSet = false;
    bool FColorSet = false;
    bool FHeightSet = false;
    bool FNameSet = false;
    bool FPitchSet = false;
    TFontStyles FStyleSet;
};

// The appearance of header or data cells of a grid (its cells defaults,
// no parent) or of a column (the grid's matching set as parent).
class TCellAttributes : public TKovrinGridCellsDrawAttribute
{
public:
    // The owner is a grid or a grid column; others raise
    // EKovrinGridAttributes.
    explicit TCellAttributes(QObject* owner);
    ~TCellAttributes() override;

    QObject* Owner() const { return FOwner; }
    // The column it belongs to, null for a grid's own set.
    TKovrinGridAttributesColumn* Column() const { return FColumn; }
    // The column's grid or the owning grid; null for a column in no grid.
    TCustomGrid_ModifiedByKovrin* OwnerControl() const;
    TCellAttributes* Parent() const { return FParent; }
    // Links the margins and the font definition to the parent's (or
    // unlinks both for null).
    void SetParent(TCellAttributes* value);
    virtual bool IsSelectable() const { return false; }

    TAlignment Alignment() const;
    void SetAlignment(TAlignment value);
    // A grid's set: the grid's Color (data) or FixedColor (header), and
    // setting it sets that grid property.
    QColor Color() const;
    void SetColor(const QColor& value);
    TDrawTextStyle DrawTextStyle() const;
    void SetDrawTextStyle(TDrawTextStyle value);
    bool WordWrap() const;
    void SetWordWrap(bool value);
    bool AutoCalcWidth() const;
    void SetAutoCalcWidth(bool value);
    bool ShowCellHints() const;
    void SetShowCellHints(bool value);
    TCellMargins& TextMargins() { return *FTextMargins; }
    const TCellMargins& TextMargins() const { return *FTextMargins; }
    void SetTextMargins(const TCellMargins& value) { FTextMargins->Assign(value); }
    TFontDef& Font() { return *FFont; }
    const TFontDef& Font() const { return *FFont; }
    void SetFont(const TFontDef& value) { FFont->Assign(value); }
    // Nothing set locally, default margins and font definition. Writing
    // true resets a set that is not all default; false does nothing.
    bool AllDefault() const;
    void SetAllDefault(bool value);

    // What a form would store.
    bool IsStoredAllDefault() const { return AllDefault(); }
    bool IsStoredAlignment() const;
    bool IsStoredColor() const;
    bool IsStoredDrawTextStyle() const;
    bool IsStoredTextMargins() const;
    bool IsStoredWordWrap() const;
    bool IsStoredAutoCalcWidth() const;
    bool IsStoredShowCellHints() const;
    bool IsStoredFont() const { return !FFont->IsDefault(); }

    void Reset();
    void Assign(const TKovrinGridCellsDrawAttribute& source) override;
    // On to the owner control, which repaints.
    void Changed() override;

    // The system colours the defaults name, from the application palette.
    static QColor clHighlight();
    static QColor clHighlightText();
    static QColor clWindowText();

protected:
    // A property's flag: set locally with a parent; without one the set's
    // all-default flag is cleared instead.
    void MarkSet(bool& flag);
    virtual void ResetOwnValues();
    bool FSelectedColorSet = false;
    bool FSelectedFontColorSet = false;

private:
    QObject* FOwner;
    TKovrinGridAttributesColumn* FColumn = nullptr;
    TCustomGrid_ModifiedByKovrin* FGrid = nullptr;
    TCellAttributes* FParent = nullptr;
    std::unique_ptr<TCellMargins> FTextMargins;
    std::unique_ptr<TFontDef> FFont;
    TAlignment FAlignment = taLeftJustify;
    QColor FColor;
    TDrawTextStyle FDrawTextStyle = dtClipping;
    bool FWordWrap = true;
    bool FAutoCalcWidth = true;
    bool FShowCellHints = true;
    bool FAlignmentSet = false;
    bool FColorSet = false;
    bool FDrawTextStyleSet = false;
    bool FWordWrapSet = false;
    bool FAutoCalcWidthSet = false;
    bool FShowCellHintsSet = false;
    bool FAllDefault = true;
};

// Data cells: also the colours of a selected cell.
class TSelectableCellAttributes final : public TCellAttributes
{
public:
    explicit TSelectableCellAttributes(QObject* owner);

    bool IsSelectable() const override { return true; }
    QColor SelectedColor() const;
    void SetSelectedColor(const QColor& value);
    QColor SelectedFontColor() const;
    void SetSelectedFontColor(const QColor& value);
    bool IsStoredSelectedColor() const;
    bool IsStoredSelectedFontColor() const;
    void Assign(const TKovrinGridCellsDrawAttribute& source) override;

protected:
    void ResetOwnValues() override;

private:
    QColor FSelectedColor;
    QColor FSelectedFontColor;
};

// A grid's cells defaults: its header set and its data set, both owned by
// the grid and without a parent.
class TKovrinGridDefaultCellsAttributes final
{
public:
    explicit TKovrinGridDefaultCellsAttributes(TCustomGrid_ModifiedByKovrin* grid);
    TKovrinGridDefaultCellsAttributes(const TKovrinGridDefaultCellsAttributes&) = delete;
    TKovrinGridDefaultCellsAttributes& operator=(const TKovrinGridDefaultCellsAttributes&) = delete;

    TCellAttributes& Header() { return *FHeader; }
    const TCellAttributes& Header() const { return *FHeader; }
    TSelectableCellAttributes& Data() { return *FData; }
    const TSelectableCellAttributes& Data() const { return *FData; }
    // Setting either assigns into the existing set.
    void SetHeader(const TCellAttributes& value) { FHeader->Assign(value); }
    void SetData(const TSelectableCellAttributes& value) { FData->Assign(value); }
    void Assign(const TKovrinGridDefaultCellsAttributes& source);

private:
    std::unique_ptr<TCellAttributes> FHeader;
    std::unique_ptr<TSelectableCellAttributes> FData;
};

// ---------------------------------------------------------------------------
// Columns

class QWidget;
class TKovrinGrid;
class TKovrinGridInCellEditor;

// How a column's cells are edited, in this order.
enum TEditType
{
    etNone,
    etCustom,
    etDefaultEdit,
    etCustomEdit,
    etComboBox,
    etCheckBox,
    etSpinEdit,
    etDatePicker,
    etTimePicker,
    etMemo,
    etDialog
};

// Raised by a column for a duplicate tag or an edit type it cannot serve.
class EKovrinGridColumn : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A column of a grid: a component of its own (its objectName is the
// component name) owned by its form, attached to at most one grid. The
// grid shows the visible columns, in the order of its column list. The tag
// is the number by which the grid's data side knows the column; -1 is no
// tag.
class TKovrinGridColumn : public QObject, public TKovrinGridAttributesColumn
{
public:
    explicit TKovrinGridColumn(QObject* owner);
    ~TKovrinGridColumn() override;

    TKovrinGrid* Grid() const { return FGrid; }
    // Attaches the column to a grid (null detaches it): a grid holding only
    // its own automatic column frees that one.
    void SetGrid(TKovrinGrid* value);
    TCustomGrid_ModifiedByKovrin* AttributesGrid() const override;

    TCellAttributes& HeaderAttributes() { return *FHeaderAttributes; }
    TSelectableCellAttributes& DataAttributes() { return *FDataAttributes; }

    QString HeaderCaption() const { return FHeaderCaption; }
    virtual void SetHeaderCaption(const QString& value);
    // The set width, else the grid's DefaultColWidth (64 without a grid).
    int GetWidth() const;
    // Widths of 0 or less are ignored.
    virtual void SetWidth(int value);
    bool Visible() const { return FVisible; }
    // Nothing for a fixed column, without a grid, or for hiding the grid's
    // last shown column.
    void SetVisible(bool value);
    int Tag() const { return FTag; }
    // Only in a grid; a tag (other than -1) another column of the grid has
    // raises "Duplicate column tag.".
    void SetTag(int value);
    QString PersistentTag() const { return FPersistentTag; }
    void SetPersistentTag(const QString& value) { FPersistentTag = value; }
    bool Resizeable() const { return FResizeable; }
    void SetResizeable(bool value) { FResizeable = value; }
    bool Sortable() const { return FSortable; }
    void SetSortable(bool value) { FSortable = value; }
    // -1: not a sort key; 0 the primary key, 1 the next ...
    int SortOrder() const { return FSortOrder; }
    void SetSortOrder(int value) { FSortOrder = value; }
    bool SortDescending() const { return FSortDescending; }
    void SetSortDescending(bool value) { FSortDescending = value; }
    bool SortCaseSensitive() const { return FSortCaseSensitive; }
    void SetSortCaseSensitive(bool value) { FSortCaseSensitive = value; }
    TEditType EditType() const { return FEditType; }
    // The date picker, time picker and memo raise and keep the old type.
    // The column's editor object is made again for the new type; its
    // control goes over to it, or is dropped when of another class.
    void SetEditType(TEditType value);
    // The column's in-cell editor (null for etNone, etDefaultEdit and
    // types without an editor).
    TKovrinGridInCellEditor* Editor() const { return FEditor.get(); }
    // The control its control editor shows, null without one.
    QWidget* EditorControl() const;
    // Hands the control to a control editor, which checks its class;
    // nothing for other editors.
    void SetEditorControl(QWidget* value);
    // Fits the width to the caption (18 pixels more for the sort mark when
    // Sortable) and to the data rows' display texts.
    void AutoFitWidth(bool measureHeader, bool measureData);

    // The number of visible columns before this one in the grid's list.
    int GetGridIndex() const;
    // Visible and among the grid's fixed columns.
    bool IsFixed() const;
    // Empty caption, default width, both attribute sets reset.
    virtual void RestoreDefaults();

    // What a form would store.
    bool IsStoredHeaderCaption() const { return FHeaderCaptionSet && !FHeaderCaption.isEmpty(); }
    bool IsStoredWidth() const;

private:
    friend class TKovrinGrid;
    friend class TKovrinGridColumns;
    void AssignAutoTag();
    QString AutoName() const;
    bool IsAutoName(const QString& gridName, const QString& tagText) const;
    // Renames the column when its name is automatic for the old grid name
    // and old tag text.
    void UpdateAutoName(const QString& oldGridName, const QString& oldTagText);
    bool OwnerHasName(const QString& name) const;
    // The grid forgets this column's cell and editor as the current ones.
    void DropFromGridEditState();

    TKovrinGrid* FGrid = nullptr;
    std::unique_ptr<TCellAttributes> FHeaderAttributes;
    std::unique_ptr<TSelectableCellAttributes> FDataAttributes;
    QString FHeaderCaption;
    bool FHeaderCaptionSet = false;
    int FWidth = 0;
    bool FWidthSet = false;
    int FTag = -1;
    QString FPersistentTag;
    int FSortOrder = -1;
    bool FSortDescending = false;
    bool FSortCaseSensitive = false;
    bool FSortable = false;
    bool FVisible = false;
    bool FResizeable = true;
    TEditType FEditType = etDefaultEdit;
    std::unique_ptr<TKovrinGridInCellEditor> FEditor;
    bool FAutomatic = false;
};

// A grid's ordered list of columns. It does not own them while the grid
// lives; the grid frees the columns still in it when it is destroyed.
class TKovrinGridColumns final
{
public:
    explicit TKovrinGridColumns(TKovrinGrid* grid) : FGrid(grid) {}

    TKovrinGrid* Grid() const { return FGrid; }
    int GetCount() const { return static_cast<int>(FItems.size()); }
    TKovrinGridColumn* GetItem(int index) const { return FItems.at(static_cast<size_t>(index)); }
    int IndexOf(const TKovrinGridColumn* column) const;
    // Each answers null when there is no such column.
    TKovrinGridColumn* FindByTag(int tag) const;
    TKovrinGridColumn* FindBySortOrder(int order) const;
    TKovrinGridColumn* FindByPersistentTag(const QString& tag) const;
    void ClearTags();
    // Every column unsorted and the grid marked as not sorted.
    void ClearSorting();
    int GetVisibleCount() const;
    TKovrinGridColumn* GetVisibleColumn(int n) const;
    TKovrinGridColumn* LastResizeableVisible() const;
    void UpdateAutoNames(const QString& oldGridName);

private:
    friend class TKovrinGridColumn;
    friend class TKovrinGrid;
    TKovrinGrid* FGrid;
    std::vector<TKovrinGridColumn*> FItems;
};

// The sort keys the grid builds from its columns, by sort position.
class TSortingColumnsList final
{
public:
    struct TSortingColumn
    {
        std::int32_t Tag = -1;
        std::uint8_t Descending = 0;
        std::uint8_t CaseSensitive = 0;
    };

    int Count() const { return static_cast<int>(FItems.size()); }
    // Drops the entries from count on.
    void SetCount(int count);
    // Writes a sort key column's entry at its SortOrder (grows the list
    // when needed); a column that is no sort key is left out.
    void Put(const TKovrinGridColumn& column);
    // Null for a position no column holds.
    const TSortingColumn* Get(int position) const;

private:
    std::vector<std::unique_ptr<TSortingColumn>> FItems;
};

// ---------------------------------------------------------------------------
// Mediator: the grid's data side

class QBrush;
class QVariant;
class QWidget;
class TKovrinGridInCellEditor;

// What a cell value is asked for.
enum TKovrinGridValuePurpose : std::uint8_t
{
    vpDisplay = 0, // display or measuring
    vpEdit = 1,
    vpSort = 2
};

// A cell's state, a set of these bits.
using TKovrinGridCellState = std::uint8_t;
constexpr TKovrinGridCellState csFixedColumn = 1;
constexpr TKovrinGridCellState csSelected = 2;
constexpr TKovrinGridCellState csCurrentColumn = 4;
constexpr TKovrinGridCellState csCurrentRow = 8;
constexpr TKovrinGridCellState csMeasuring = 16; // text is measured, nothing drawn

// Where and how a cell's text goes, filled from the attribute set; the
// mediator may change it before the grid uses it.
struct TCellTextLayout
{
    std::int32_t LeftMargin = 0;
    std::int32_t TopMargin = 0;
    std::int32_t RightMargin = 0;
    std::int32_t BottomMargin = 0;
    TAlignment Alignment = taLeftJustify;
    TDrawTextStyle DrawTextStyle = dtClipping;
};

// The hint about to show over a cell: the grid sets the area and position,
// the mediator may set the text.
struct TKovrinGridHintInfo
{
    QRect CursorRect;
    QPoint HintPos;
    QString HintStr;
};

// Makes an in-cell editor for a grid; null: no editor.
using TKovrinGridInCellEditorClass = TKovrinGridInCellEditor* (*)(TKovrinGrid* grid);

// Everything a grid shows, edits, sorts and hints comes from its mediator,
// which a window derives and attaches. Rows are opaque row objects the
// mediator hands out, compared by identity and valid from one RefreshData
// of the grid to the next; columns are known by their tags. The grid does
// not own its mediator.
class TKovrinGridMediator
{
public:
    virtual ~TKovrinGridMediator() = default;

    virtual int GetRowCount(TKovrinGrid* grid) = 0;
    virtual void* GetRow(TKovrinGrid* grid, int index) = 0;
    // Empty text by default; a Boolean is drawn as a check box.
    virtual void GetCellValue(TKovrinGrid* grid, int tag, void* row, TKovrinGridValuePurpose purpose, QVariant& value);
    virtual void SetCellValue(TKovrinGrid* grid, int tag, void* row, const QVariant& value);
    virtual void GetColumnColors(TKovrinGrid* grid, int tag, TKovrinGridCellState state, QFont& font, QBrush& brush,
                                 TCellTextLayout& layout);
    virtual void GetCellColors(TKovrinGrid* grid, int tag, void* row, TKovrinGridCellState state, QFont& font,
                               QBrush& brush, TCellTextLayout& layout);
    // The text colour of a data cell, asked after GetCellColors (a font
    // here carries no colour of its own); the attribute sets' by default.
    virtual void GetCellFontColor(TKovrinGrid* grid, int tag, void* row, TKovrinGridCellState state, QColor& color);
    // Draws extra content after the background; may shrink the rectangle
    // left for the text.
    virtual void DrawCell(TKovrinGrid* grid, int tag, void* row, TKovrinGridCellState state, QRect& textRect);
    virtual void GetEditType(TKovrinGrid* grid, int tag, void* row, TEditType& editType);
    // Setting the control to null cancels the editing.
    virtual void PrepareEditor(TKovrinGrid* grid, int tag, void* row, TEditType editType, QWidget*& editorControl);
    virtual void GetEditorClass(TKovrinGrid* grid, TEditType editType, TKovrinGridInCellEditorClass& editorClass);
    virtual void LoadCustomControl(TKovrinGrid* grid, QWidget* control, int tag, void* row, QWidget*& focusControl);
    virtual void StoreCustomControl(TKovrinGrid* grid, QWidget* control, int tag, void* row);
    virtual void EditButtonClick(TKovrinGrid* grid, int tag, void* row);
    // The sort keys in order up to the first empty position; the first
    // non-zero CompareCells decides, negated for a descending key.
    virtual int CompareRows(TKovrinGrid* grid, const TSortingColumnsList& keys, void* a, void* b);
    // The sort texts (GetCellValue, vpSort) compared for the user's locale.
    virtual int CompareCells(TKovrinGrid* grid, int tag, bool caseSensitive, void* a, void* b);
    virtual void GetHeaderHint(TKovrinGrid* grid, int tag, bool& mayShow, TKovrinGridHintInfo& hint);
    virtual void GetCellHint(TKovrinGrid* grid, int tag, void* row, bool& mayShow, TKovrinGridHintInfo& hint);
};


// The text layout an attribute set gives (margins, alignment, ellipsis).
TCellTextLayout KovrinGridLayoutOf(const TCellAttributes& attributes);

// Raised by the grid for an operation it cannot do now, and by the
// selection operations a selection type does not serve ("Invalid Selection
// Type").
class EKovrinGrid : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The grid's options; each of the first ten and kgThumbTracking sets the
// base option of the same name.
enum TKovrinGridOption : unsigned
{
    kgFixedVertLine = 1u << 0,  // also the right and left 3D header edges
    kgFixedHorzLine = 1u << 1,  // also the bottom and top 3D header edges
    kgVertLine = 1u << 2,
    kgHorzLine = 1u << 3,
    kgRowSizing = 1u << 4,
    kgColSizing = 1u << 5,
    kgRowMoving = 1u << 6,
    kgColMoving = 1u << 7,
    kgEditing = 1u << 8,
    kgTabs = 1u << 9,
    kgDrawFocusRect = 1u << 10, // the grid draws its focus rectangle
    kgThumbTracking = 1u << 11,
    kgKeepCurrentVisible = 1u << 12, // after a resize the current row is scrolled into view
    kgColumnsFillClientArea = 1u << 13 // the last resizeable visible column takes the rest of the width
};
Q_DECLARE_FLAGS(TKovrinGridOptions, TKovrinGridOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TKovrinGridOptions)

// What the user selects: the row types (stOneRow, stMultRows) and the
// column types (stOneCol, stMultCols) keep selected data rows or grid
// columns in an intervals list; stOneCell and stRectangle use the base's
// anchor and current cell.
enum TSelectionType
{
    stOneCell,
    stOneRow,
    stOneCol,
    stRectangle,
    stMultRows,
    stMultCols
};

// The program's data grid on the grid base: its columns and their cell
// appearance, and the row objects its mediator hands out, kept from one
// RefreshData to the next. At most one header row; the grid starts with an
// automatic column of its own that the first attached column replaces.
//
// Cells are painted from the attribute sets (Boolean values as check
// boxes, the primary sort column's header with a triangle); cells are
// edited with the base's in-place text editor (etDefaultEdit) or with the
// in-cell editor of the cell's edit type.
class TKovrinGrid : public TCustomGrid_ModifiedByKovrin
{
public:
    explicit TKovrinGrid(QWidget* parent = nullptr);
    ~TKovrinGrid() override;

    // The grid's overridable operations, in this order.
    // The grid does not own its mediator (FreeMediator frees it).
    virtual void SetMediator(TKovrinGridMediator* value);
    virtual int GetDataRowCount() const;
    // -1 without rows.
    virtual int GetCurrentDataRow() const;
    // Nothing without rows.
    virtual void SetCurrentDataRow(int dataRow);
    virtual int GetTopDataRow() const;
    virtual void SetTopDataRow(int dataRow);
    virtual void DrawHeaderCell(int gridCol, const QRect& rect, TGridDrawState state);
    virtual void DrawDataCell(int gridCol, int dataRow, TGridDrawState state, const QRect& rect);
    // Prepares the edit state of the current cell (its column, row object,
    // edit type and in-cell editor); nothing when it is the cell last
    // prepared.
    virtual void BeginCellEdit();
    // Asks the mediator for the rows again; the current and selected row
    // objects stay current and selected when they are still there, and a
    // sorted grid sorts again.
    virtual void RefreshData();
    virtual int GridRowToDataRow(int gridRow) const { return gridRow - HeaderRowCount(); }
    virtual int DataRowToGridRow(int dataRow) const { return dataRow + HeaderRowCount(); }

    TKovrinGridMediator* Mediator() const { return FMediator; }
    void FreeMediator();
    // Null out of range.
    void* GetRowObject(int dataRow) const;
    int IndexOfRowObject(const void* row) const;
    int HeaderRowCount() const { return FixedRows(); }
    // 0 or 1.
    void SetHeaderRowCount(int value);
    // The height of header rows; reads as DefaultRowHeight while negative.
    int HeaderRowHeight() const { return FHeaderRowHeight < 0 ? DefaultRowHeight() : FHeaderRowHeight; }
    void SetHeaderRowHeight(int value);
    int ColumnsCount() const { return FColumns->GetCount(); }
    // True for a cached data row and, unless the grid column is negative, a
    // visible column (then given in column).
    bool GetCellAt(int gridCol, int dataRow, void*& row, TKovrinGridColumn*& column) const;
    bool IsHeaderCell(int gridCol, int gridRow) const;
    bool IsDataCell(int gridCol, int gridRow) const;
    // With kgColumnsFillClientArea: the last resizeable visible column gets
    // what the other visible columns leave of the client width.
    void FitColumnsToClientArea();
    // Sorts the row objects by the columns' sort keys through the
    // mediator's CompareRows (not stable) and marks the grid sorted. Raises
    // EKovrinGrid while RefreshData is filling the row list.
    void Sort();

    TKovrinGridOptions Options() const { return FKovrinOptions; }
    // Sets or clears each mapped base option; the base's range select, row
    // select, always show editor and draw focus selected stay.
    void SetOptions(TKovrinGridOptions value);
    TGridOptions BaseOptions() const { return TCustomGrid_ModifiedByKovrin::Options(); }

    TKovrinGridColumns& Columns() { return *FColumns; }
    const TKovrinGridColumns& Columns() const { return *FColumns; }
    TKovrinGridDefaultCellsAttributes& CellsDefaults() { return *FCellsDefaults; }
    // Copies the sets.
    void SetCellsDefaults(const TKovrinGridDefaultCellsAttributes& value) { FCellsDefaults->Assign(value); }
    TSortingColumnsList& SortingColumns() { return FSortingColumns; }
    // A sort has been applied (and is repeated on refresh).
    bool Sorted() const { return FSorted; }
    bool Destroying() const { return FDestroying; }
    // Renames the automatically named columns with the grid.
    void SetName(const QString& value);

    // Columns and FixedCols as a form is read: between BeginLoading and
    // Loaded, FixedCols is only recorded and column changes are not
    // mirrored; Loaded sets ColCount to the visible columns, then FixedCols.
    void BeginLoading();
    bool Loading() const { return FLoading; }
    virtual void Loaded();
    bool ColumnsUpdating() const { return FColumnsUpdating; }

    // The editor class an edit type gets (null: none); the mediator may
    // replace it.
    TKovrinGridInCellEditorClass EditorClassFor(TEditType editType);
    // Drops the edited value and hides the editor.
    void CancelEdit();
    // The current cell's edit type and in-cell editor (null for none).
    TEditType CurrentEditType() const { return FEditType; }
    TKovrinGridInCellEditor* CurrentEditor() const { return FEditor; }
    // Whether an edited value is stored when the editor closes.
    bool AcceptEdit() const { return FAccept; }
    void SetAcceptEdit(bool value) { FAccept = value; }
    // False in editor mode.
    bool CanFocus() const;

    // The cell's area on the client and where its hint would show, as the
    // hint of the cell under a client point is decided; false when no
    // hint shows there (then hint is untouched).
    bool CellHintAt(const QPoint& point, TKovrinGridHintInfo& hint);

    // Selection. Operations a selection type does not serve raise
    // EKovrinGrid ("Invalid Selection Type").
    TSelectionType SelectionType() const { return FSelectionType; }
    void SetSelectionType(TSelectionType value);
    // For the row and column types while a range is dragged, the rows or
    // columns beyond the anchor up to the last cell reached show the
    // anchor's state.
    bool IsCellSelected(int gridCol, int dataRow) const;
    int GetSelectedCount() const;
    // The lowest selected index; with none selected the list's
    // std::out_of_range.
    int GetFirstSelectedIndex() const;
    // A data row (row types) or grid column (column types).
    void SetSelected(int index, bool selected);
    void SetRowSelected(int dataRow, bool selected);
    void SelectAll();
    // The base selection in grid columns and data rows (all -1 without
    // rows).
    TGridRect GetSelectionDataRect() const;
    void SetDataSelection(const TGridRect& rect);
    // Appends the selected rows' objects in ascending row order.
    void GetSelectedRowObjects(std::vector<void*>* list) const;
    // Selects the rows of the objects still there (and nothing else).
    void SetSelectedRowObjects(const std::vector<void*>* list);
    const TIntervalsList& SelectedIndexes() const { return FSelected; }

    // Before a data cell becomes current; maySelect false refuses it.
    std::function<void(TKovrinGrid*, int tag, void* row, bool& maySelect)> OnSelectDataCell;
    // A click on a header cell.
    std::function<void(TKovrinGrid*, int tag, const QPoint& mousePos)> OnHeaderClickEvent;

    // The base operations the grid overrides.
    void Initialize() override;
    void SelectionMoved(const TGridRect& oldSel) override;
    int GetColWidths(int index) const override;
    // Header rows have HeaderRowHeight, data rows DefaultRowHeight.
    int GetRowHeights(int index) const override;
    void SetColWidths(int index, int value) override;
    void SetFixedCols(int value) override;
    void SetRowHeights(int index, int value) override;
    void UpdateEdit() override;
    void UpdateText() override;
    // A column that is not Resizeable is not sized with the mouse.
    void CalcSizingState(int x, int y, TGridState& state, int& index, int& sizingPos, int& sizingOfs,
                         TGridDrawInfo& fixedInfo) override;
    bool CanEditShow() override;
    void HideEdit() override;
    void HideEditor() override;
    void ShowEditor() override;
    void ShowEditorChar(QChar ch) override;
    void DrawCell(int col, int row, const QRect& rect, TGridDrawState state) override;
    bool SelectCell(int col, int row) override;
    void DeleteColumn(int col) override;
    void Paint() override;
    void DoExit() override;
    void Resize() override;
    void ColumnMoved(int fromIndex, int toIndex) override;
    void TopLeftChanged() override;
    // Selecting with the pointer and the keys, sorting by header clicks and
    // fitting a column by a double click on its header's border.
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;
    void MouseMove(Qt::KeyboardModifiers shift, int x, int y) override;
    void MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) override;
    void KeyDown(int& key, Qt::KeyboardModifiers shift) override;
    QString GetEditText(int col, int row) override;
    void SetEditText(int col, int row, const QString& value) override;

    // The check-box pictures as drawn for a cell: the background magenta
    // and the black mark recoloured to the brush and font colours.
    static QImage CheckBoxPicture(bool checked, const QColor& brush, const QColor& font);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    friend class TKovrinGridColumn;
    friend class TKovrinGridColumns;
    // The control left for a column's editor.
    void EditorControlDestroyed(QObject* control);
    // The edit state cleared (no cell prepared).
    void ResetEditState();
    void FreeTemporaryEditor();
    // Runs a base call of UpdateEdit or HideEdit that the grid means.
    template <class F> void Unsuppressed(F&& call);
    void DrawFocusRectangle(QPainter& canvas);
    // The cell under a client point clamped into the grid's cells.
    TGridCoord ClampedCell(int x, int y) const;
    // The selection index of a cell: its data row for the row types, its
    // grid column for the column types.
    int SelectionIndexOf(const TGridCoord& cell) const;
    void SetSelectionRange(int from, int to, bool selected);
    void RecordPress(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    bool StillAClick(int x, int y) const;
    void HeaderClicked(int gridCol, const QPoint& position);

    std::unique_ptr<TKovrinGridDefaultCellsAttributes> FCellsDefaults;
    std::unique_ptr<TKovrinGridColumns> FColumns;
    TSortingColumnsList FSortingColumns;
    TKovrinGridMediator* FMediator = nullptr;
    std::vector<void*> FRowObjects;
    TKovrinGridOptions FKovrinOptions;
    bool FRowsUpdating = false;
    bool FSorted = false;
    int FHeaderRowHeight = -1;
    bool FDestroying = false;
    bool FLoading = false;
    bool FColumnsUpdating = false;
    int FLoadedFixedCols = 0;
    // Editing.
    TKovrinGridColumn* FEditColumn = nullptr;
    void* FEditRow = nullptr;
    TEditType FEditType = etNone;
    TKovrinGridInCellEditor* FEditor = nullptr;
    bool FEditorTemporary = false;
    bool FSuppressEdit = true;
    bool FAccept = false;
    TGridCoord FPreparedCell{-1, -1};
    // Selection and the pointer's tracking.
    TSelectionType FSelectionType = stOneCell;
    TIntervalsList FSelected;
    QPoint FMouseDownPoint;
    Qt::KeyboardModifiers FMouseDownShift;
    TGridCoord FMouseDownCell{-1, -1};
    TGridCoord FAnchorCell{-1, -1};
    TGridCoord FLastCell{-1, -1};
    bool FStillClick = false;
    bool FLeftDown = false;
    bool FDoubleClickPress = false;
    TGridState FStateAtLastRelease = gsNormal;
    int FSizingIndexAtLastRelease = -1;
};

