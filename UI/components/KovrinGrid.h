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

#include <QColor>
#include <QFlags>
#include <QFont>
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
