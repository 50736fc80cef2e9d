/*
 * Implements a grid whose rows are opaque pointers supplied by a mediator and whose columns are
 * objects of their own. Cell appearance is resolved through chains of attribute sets: a column's
 * value counts if set there, otherwise that of the grid's default set. RefreshData fetches the row
 * pointers, Sort reorders them through the mediator's comparisons, and BeginCellEdit prepares an
 * editor whenever the current cell changes. Grid positions count the visible columns, so the
 * column list and the base grid's column count have to change together. Columns and grid point at
 * each other, and a leaving column has to clear the grid's pointers first.
 */
#include "KovrinGrid.h"

#include "KovrinGridEditors.h"
#include "KovrinModified_Grids.h"
#include "PlainToolTip.h"

#include <QApplication>
#include <QBrush>
#include <QCollator>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QPainter>
#include <QPalette>
#include <QToolTip>
#include <QVariant>

#include <cxxabi.h>

#include <algorithm>
#include <map>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <unordered_map>

std::int32_t TIntList::Item(int index) const
{
    // The checked access throws std::out_of_range for a bad index; a negative one becomes a huge
    // size_t and is caught as well.
    return FItems.at(static_cast<size_t>(index));
}

void TIntList::Add(std::int32_t value)
{
    FItems.push_back(value);
}

void TIntList::Insert(int index, std::int32_t value)
{
    // An index equal to Count() is allowed and appends the value.
    if (index < 0 || index > Count())
        throw std::out_of_range("TIntList::Insert");
    FItems.insert(FItems.begin() + index, value);
}

void TIntList::Delete(int index)
{
    // Here Count() itself is refused, unlike in Insert: vector::erase does no check of its own.
    if (index < 0 || index >= Count())
        throw std::out_of_range("TIntList::Delete");
    FItems.erase(FItems.begin() + index);
}

void TIntList::Clear()
{
    FItems.clear();
}

void TIntList::SetItem(int index, std::int32_t value)
{
    FItems.at(static_cast<size_t>(index)) = value;
}

// Gives the first match, or -1 when the value is not in the list.
int TIntList::IndexOf(std::int32_t value) const
{
    const auto at = std::find(FItems.begin(), FItems.end(), value);
    return at == FItems.end() ? -1 : static_cast<int>(at - FItems.begin());
}

void TIntervalsList::Changed()
{
    if (OnChange)
        OnChange(this);
}

void TIntervalsList::Clear()
{
    FBounds.Clear();
    Changed();
}

// The bounds lie flat as low, high, low, high, with inclusive intervals in ascending order that do
// not overlap. A binary search over the pairs sets position to the low bound's index on a hit, or
// to the index where a new pair belongs on a miss. With the bounds 5, 7, 10, 12 the value 6 gives
// 0 and true, 8 gives 2 and false, and 20 gives 4 and false.
bool TIntervalsList::Find(std::int32_t value, int& position) const
{
    int low = 0;
    int high = IntervalCount() - 1;
    while (low <= high)
    {
        // Halving the difference keeps the sum from overflowing, whatever the bounds of the
        // search.
        const int middle = low + (high - low) / 2;
        if (value < FBounds.Item(2 * middle))
            high = middle - 1;
        else if (value > FBounds.Item(2 * middle + 1))
            low = middle + 1;
        else
        {
            position = 2 * middle;
            return true;
        }
    }
    // When the search ends, low is the number of intervals that lie wholly below the value.
    position = 2 * low;
    return false;
}

bool TIntervalsList::Contains(std::int32_t value) const
{
    int position = 0;
    return Find(value, position);
}

// Counted in 64 bits, as the interval over the full 32-bit range holds 4294967296 values. Both
// ends count: 5 to 7 gives 7 - 5 + 1 = 3.
std::int64_t TIntervalsList::ItemCount() const
{
    std::int64_t count = 0;
    for (int k = 0; k < IntervalCount(); ++k)
        count += std::int64_t{FBounds.Item(2 * k + 1)} - FBounds.Item(2 * k) + 1;
    return count;
}

std::int32_t TIntervalsList::Bound(int index, bool high) const
{
    // The interval with this index occupies two entries, the low bound at twice the index and the
    // high bound after it.
    return FBounds.Item(2 * index + (high ? 1 : 0));
}

// Joins the interval whose low bound is at position with the one after it when no value lies
// between them: 5, 7, 8, 10 becomes 5, 10. A position before the first or at the last interval is
// ignored, so Add can pass position - 2 without checking it.
void TIntervalsList::MergeWithNext(int position)
{
    if (position < 0 || position + 3 >= FBounds.Count())
        return;
    const std::int32_t high = FBounds.Item(position + 1);
    const std::int32_t nextLow = FBounds.Item(position + 2);
    const std::int32_t nextHigh = FBounds.Item(position + 3);
    // Widened to 64 bits because a high bound of the largest 32-bit value has no successor in 32.
    // With high 7, a next low of 8 joins and one of 9 does not.
    if (std::int64_t{high} + 1 < nextLow)
        return;
    FBounds.SetItem(position + 1, std::max(high, nextHigh));
    // The next low bound goes first; the next high bound then moves into its place, so the same
    // index is deleted twice.
    FBounds.Delete(position + 2);
    FBounds.Delete(position + 2);
    Changed();
}

// Grows a neighbouring interval where it can, so adjacent values never end up in separate
// intervals. With 5, 7, 9, 12 the value 8 first turns the 9 into 8, then the merge joins both
// intervals to 5, 12. OnChange runs twice when intervals are joined, once for the merge and once
// for the value.
void TIntervalsList::Add(std::int32_t value)
{
    int position = 0;
    // A value already contained changes nothing and raises no event.
    if (Find(value, position))
        return;
    // Bounds compared in 64 bits: value + 1 and value - 1 exist for every
    // 32-bit value.
    const std::int64_t v = value;
    if (position < FBounds.Count() && FBounds.Item(position) == v + 1)
    {
        FBounds.SetItem(position, value);
        MergeWithNext(position - 2);
    }
    else if (position > 0 && FBounds.Item(position - 1) == v - 1)
    {
        FBounds.SetItem(position - 1, value);
        // The next interval cannot start at value + 1 here, or the branch above would have taken
        // the value, so this merge finds a gap and leaves the bounds alone.
        MergeWithNext(position - 2);
    }
    else
    {
        // A lone value is an interval whose two bounds are equal.
        FBounds.Insert(position, value);
        FBounds.Insert(position + 1, value);
    }
    Changed();
}

// An empty list takes the range as one pair. Otherwise the values are added one by one, so the
// cost grows with the length of the range and OnChange runs for each new value and once more at
// the end, even when nothing was new. A reversed range is ignored.
void TIntervalsList::AddRange(std::int32_t low, std::int32_t high)
{
    if (high < low)
        return;
    if (FBounds.Count() == 0)
    {
        FBounds.Add(low);
        FBounds.Add(high);
    }
    else
        for (std::int64_t v = low; v <= high; ++v)
            Add(static_cast<std::int32_t>(v));
    Changed();
}

// Shrinks, splits or drops the interval that holds the value. Taking 8 out of 5, 12 sets the high
// bound to 7 and inserts 9 and 12 behind it, giving 5, 7, 9, 12. The steps by one cannot overflow,
// since the value differs from the bound they move towards.
void TIntervalsList::Remove(std::int32_t value)
{
    int position = 0;
    if (!Find(value, position))
        return;
    const std::int32_t low = FBounds.Item(position);
    const std::int32_t high = FBounds.Item(position + 1);
    if (low == high)
    {
        // The high bound moves to the low bound's index after the first deletion, hence the same
        // index again.
        FBounds.Delete(position);
        FBounds.Delete(position);
    }
    else if (value == low)
        FBounds.SetItem(position, value + 1);
    else if (value == high)
        FBounds.SetItem(position + 1, value - 1);
    else
    {
        FBounds.SetItem(position + 1, value - 1);
        FBounds.Insert(position + 2, value + 1);
        FBounds.Insert(position + 3, high);
    }
    Changed();
}

// ---------------------------------------------------------------------------
// Cell appearance

namespace
{
// The class name of an object as the program spells it.
std::string KovrinGridClassName(const std::type_info& type)
{
    // The demangler returns a buffer from malloc, which has to be freed with free, or null with a
    // nonzero status; the raw type name then serves instead.
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

TFontStyles KovrinGridStylesOf(const QFont& font)
{
    TFontStyles styles;
    // Weights above bold count as bold too.
    if (font.weight() >= QFont::Bold)
        styles |= fsBold;
    if (font.italic())
        styles |= fsItalic;
    if (font.underline())
        styles |= fsUnderline;
    if (font.strikeOut())
        styles |= fsStrikeOut;
    return styles;
}

void KovrinGridApplyStyles(QFont& font, TFontStyles styles)
{
    // Each style is written on or off, so a style missing from the set is cleared from the font.
    font.setBold(styles.testFlag(fsBold));
    font.setItalic(styles.testFlag(fsItalic));
    font.setUnderline(styles.testFlag(fsUnderline));
    font.setStrikeOut(styles.testFlag(fsStrikeOut));
}

// The height a platform font reads as: minus its character height in pixels.
int KovrinGridHeightOf(const QFont& font)
{
    // QFontInfo reports the pixel size of the font really used, which also works for a font given
    // in points, whose own pixel size is -1.
    return -QFontInfo(font).pixelSize();
}

TFontPitch KovrinGridPitchOf(const QFont& font)
{
    return font.fixedPitch() ? fpFixed : fpDefault;
}
} // namespace

// The end of the line for a source no override could copy. A derived Assign handles its own class
// and calls this one for others; the call goes on to AssignTo, which throws with both class names.
void TKovrinGridCellsDrawAttribute::Assign(const TKovrinGridCellsDrawAttribute& source)
{
    source.AssignTo(*this);
}

void TKovrinGridCellsDrawAttribute::AssignTo(TKovrinGridCellsDrawAttribute& dest) const
{
    throw EKovrinGridAttributes("Cannot assign a " + KovrinGridClassName(typeid(*this)) + " to a " +
                                KovrinGridClassName(typeid(dest)));
}

// Margins ---------------------------------------------------------------

TCellMargins::TCellMargins(TCellAttributes* owner) : FOwner(owner) {}

// A side is the own value when it was set here or when there is no parent; otherwise the question
// goes up the chain. The other three sides work the same way.
int TCellMargins::Left() const
{
    return FLeftSet || !FParent ? FLeft : FParent->Left();
}

int TCellMargins::Top() const
{
    return FTopSet || !FParent ? FTop : FParent->Top();
}

int TCellMargins::Right() const
{
    return FRightSet || !FParent ? FRight : FParent->Right();
}

int TCellMargins::Bottom() const
{
    return FBottomSet || !FParent ? FBottom : FParent->Bottom();
}

// Takes the side's effective value as current, so writing the value already inherited does not
// mark the side. With 2 inherited, setting 2 leaves the side following its parent, while setting 4
// marks it and cuts it off from later changes there.
void TCellMargins::SetSide(int& field, bool& set, int current, int value)
{
    if (value == current)
        return;
    field = value;
    set = true;
    Changed();
}

void TCellMargins::SetLeft(int value)
{
    SetSide(FLeft, FLeftSet, Left(), value);
}

void TCellMargins::SetTop(int value)
{
    SetSide(FTop, FTopSet, Top(), value);
}

void TCellMargins::SetRight(int value)
{
    SetSide(FRight, FRightSet, Right(), value);
}

void TCellMargins::SetBottom(int value)
{
    SetSide(FBottom, FBottomSet, Bottom(), value);
}

void TCellMargins::SetParent(TCellMargins* value)
{
    // The parent is not owned and has to outlive this object or be replaced first. Values already
    // marked here stay marked.
    FParent = value;
}

bool TCellMargins::IsDefault() const
{
    // Without a parent the margins count as default whatever their values, because there is
    // nothing they could differ from.
    return !FParent || !(FLeftSet || FTopSet || FRightSet || FBottomSet);
}

void TCellMargins::Reset()
{
    // Clearing the marks lets the parent's values show again. Without a parent the fields are the
    // values themselves, so they stay until SetDefaultValues writes new ones.
    if (FParent)
        FLeftSet = FTopSet = FRightSet = FBottomSet = false;
    Changed();
}

void TCellMargins::SetDefaultValues(int value)
{
    // Neither marks the sides nor reports a change; that is left to the caller, as
    // TCellAttributes::Reset does once all its values are in place.
    FLeft = FTop = FRight = FBottom = value;
}

void TCellMargins::Assign(const TKovrinGridCellsDrawAttribute& source)
{
    const auto* margins = dynamic_cast<const TCellMargins*>(&source);
    if (!margins)
    {
        TKovrinGridCellsDrawAttribute::Assign(source);
        return;
    }
    // The source's values as it shows them: a side it inherits copies as
    // the inherited value, so it stays unmarked here when this one has the
    // same parent.
    const int left = margins->Left(), top = margins->Top(), right = margins->Right(), bottom = margins->Bottom();
    // The marks have to go before the setters run, so that each setter compares with the inherited
    // value instead of an old own one. With 2 inherited, a source side of 5 is marked and one of 2
    // is not.
    FLeftSet = FTopSet = FRightSet = FBottomSet = false;
    SetLeft(left);
    SetTop(top);
    SetRight(right);
    SetBottom(bottom);
}

void TCellMargins::Changed()
{
    // Changes travel from the part to its attribute set, and from there to the grid as a repaint.
    if (FOwner)
        FOwner->Changed();
}

// Font definitions -------------------------------------------------------

TFontDef::TFontDef(TCellAttributes* owner) : FOwner(owner) {}

// Reads the font and text colour of the grid control, the last source for a definition without a
// parent. Returns false and leaves both arguments untouched when there is no control, as for a
// column outside any grid.
bool TFontDef::OwnerFont(QFont& font, QColor& color) const
{
    TCustomGrid_ModifiedByKovrin* control = FOwner ? FOwner->OwnerControl() : nullptr;
    if (!control)
        return false;
    font = control->font();
    color = control->palette().color(QPalette::Text);
    return true;
}

// The lookup order shared by the getters of this class: the value set here, then the parent's,
// then the grid control's, then a fixed fallback.
std::uint8_t TFontDef::Charset() const
{
    if (FCharsetSet)
        return FCharset;
    if (FParent)
        return FParent->Charset();
    QFont font;
    QColor color;
    return OwnerFont(font, color) ? DEFAULT_CHARSET : 0;
}

QColor TFontDef::Color() const
{
    if (FColorSet)
        return FColor;
    if (FParent)
        return FParent->Color();
    QFont font;
    QColor color;
    // Without a control the application palette's text colour stands in.
    return OwnerFont(font, color) ? color : TCellAttributes::clWindowText();
}

int TFontDef::Height() const
{
    if (FHeightSet)
        return FHeight;
    if (FParent)
        return FParent->Height();
    QFont font;
    QColor color;
    // The height has the form the setter stores: a negative number of pixels, or 0 when no font is
    // known.
    return OwnerFont(font, color) ? KovrinGridHeightOf(font) : 0;
}

QString TFontDef::Name() const
{
    if (FNameSet)
        return FName;
    if (FParent)
        return FParent->Name();
    QFont font;
    QColor color;
    return OwnerFont(font, color) ? font.family() : QString();
}

TFontPitch TFontDef::Pitch() const
{
    if (FPitchSet)
        return FPitch;
    if (FParent)
        return FParent->Pitch();
    QFont font;
    QColor color;
    return OwnerFont(font, color) ? KovrinGridPitchOf(font) : fpDefault;
}

// Lays the styles decided here over the base, style by style: FStyleSet tells which ones are
// decided, FStyle whether they are on. A base of italic, with bold and italic decided and just
// bold on, gives bold alone.
TFontStyles TFontDef::StyleFrom(TFontStyles base) const
{
    // A grid's header set adds bold unless bold is set here.
    if (!FParent && FOwner && !FOwner->Parent() && !FOwner->Column() && !FOwner->IsSelectable() &&
        !FStyleSet.testFlag(fsBold))
        base |= fsBold;
    for (const TFontStyle style : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
        if (FStyleSet.testFlag(style))
            base.setFlag(style, FStyle.testFlag(style));
    return base;
}

TFontStyles TFontDef::Style() const
{
    // The parent's effective style is the base, or the control font's at the top of the chain, so
    // a definition that decides only italic still follows the others.
    TFontStyles base;
    if (FParent)
        base = FParent->Style();
    else
    {
        QFont font;
        QColor color;
        if (OwnerFont(font, color))
            base = KovrinGridStylesOf(font);
    }
    return StyleFrom(base);
}

void TFontDef::SetCharset(std::uint8_t value)
{
    if (value == Charset())
        return;
    FCharset = value;
    FCharsetSet = true;
    Changed();
}

void TFontDef::SetColor(const QColor& value)
{
    if (value == Color())
        return;
    FColor = value;
    FColorSet = true;
    Changed();
}

void TFontDef::SetHeight(int value)
{
    if (value == Height())
        return;
    FHeight = value;
    FHeightSet = true;
    Changed();
}

void TFontDef::SetName(const QString& value)
{
    if (value == Name())
        return;
    FName = value;
    FNameSet = true;
    Changed();
}

void TFontDef::SetPitch(TFontPitch value)
{
    if (value == Pitch())
        return;
    FPitch = value;
    FPitchSet = true;
    Changed();
}

// Marks only the styles that differ from the effective ones. Going from bold to bold and italic
// decides italic here and leaves bold inherited.
void TFontDef::SetStyle(TFontStyles value)
{
    const TFontStyles changed = value ^ Style();
    if (changed == TFontStyles())
        return;
    for (const TFontStyle style : {fsBold, fsItalic, fsUnderline, fsStrikeOut})
        if (changed.testFlag(style))
        {
            FStyle.setFlag(style, value.testFlag(style));
            FStyleSet |= style;
        }
    Changed();
}

void TFontDef::SetParent(TFontDef* value)
{
    FParent = value;
}

bool TFontDef::IsDefault() const
{
    return !(FCharsetSet || FColorSet || FHeightSet || FNameSet || FPitchSet || IsStoredStyle());
}

// Unlike the margins, a font clears its marks without a parent too, as it can then fall back on
// the control's font.
void TFontDef::Reset()
{
    FCharsetSet = FColorSet = FHeightSet = FNameSet = FPitchSet = false;
    FStyleSet = TFontStyles();
    Changed();
}

// Applies the chain from the top down, so the nearest definition wins. What nobody set keeps the
// value the caller passed in, which makes the caller's font the starting point.
void TFontDef::ApplyTo(QFont& font, QColor& color) const
{
    if (FParent)
        FParent->ApplyTo(font, color);
    // Fonts here carry no character set: a set one changes nothing.
    if (FColorSet)
        color = FColor;
    if (FHeightSet)
    {
        // The sign is dropped, so -12 and 12 both give 12 pixels; 0 leaves the font's size as it
        // was.
        if (FHeight != 0)
            font.setPixelSize(std::abs(FHeight));
    }
    if (FNameSet && !FName.isEmpty())
        font.setFamily(FName);
    // The default pitch states no wish, so the font keeps its own.
    if (FPitchSet && FPitch != fpDefault)
        font.setFixedPitch(FPitch == fpFixed);
    // Starts from the styles the font has by now, which include what the parents applied.
    KovrinGridApplyStyles(font, StyleFrom(KovrinGridStylesOf(font)));
}

void TFontDef::Assign(const TKovrinGridCellsDrawAttribute& source)
{
    const auto* definition = dynamic_cast<const TFontDef*>(&source);
    if (!definition)
    {
        TKovrinGridCellsDrawAttribute::Assign(source);
        return;
    }
    // The effective values are read before Reset, because the source may be this very object or
    // inherit from it, and its answers would change afterwards.
    const std::uint8_t charset = definition->Charset();
    const QColor color = definition->Color();
    const int height = definition->Height();
    const QString name = definition->Name();
    const TFontPitch pitch = definition->Pitch();
    const TFontStyles style = definition->Style();
    // After the reset the setters compare with inherited values, so whatever equals them stays
    // unmarked and goes on following the parent.
    Reset();
    SetCharset(charset);
    SetColor(color);
    SetHeight(height);
    SetName(name);
    SetPitch(pitch);
    SetStyle(style);
}

void TFontDef::Assign(const QFont& font, const QColor& color)
{
    Reset();
    SetCharset(DEFAULT_CHARSET);
    // An invalid colour means that none was given: the inherited one stays in force.
    if (color.isValid())
        SetColor(color);
    SetHeight(KovrinGridHeightOf(font));
    SetName(font.family());
    SetPitch(KovrinGridPitchOf(font));
    SetStyle(KovrinGridStylesOf(font));
}

void TFontDef::Changed()
{
    if (FOwner)
        FOwner->Changed();
}

// Attribute sets ---------------------------------------------------------

QColor TCellAttributes::clHighlight()
{
    // Read from the palette at each call, so a later change of the application palette is
    // followed.
    return QApplication::palette().color(QPalette::Highlight);
}

QColor TCellAttributes::clHighlightText()
{
    return QApplication::palette().color(QPalette::HighlightedText);
}

QColor TCellAttributes::clWindowText()
{
    return QApplication::palette().color(QPalette::WindowText);
}

// The owner must be a grid or a column. Both parts are made after the checks, so a refused owner
// leaves nothing half built; the owner keeps this set and is not owned by it.
TCellAttributes::TCellAttributes(QObject* owner) : FOwner(owner)
{
    static const char* const notValid = " is not a valid Owner for TCellAttributes";
    if (!owner)
        throw EKovrinGridAttributes(std::string("nil") + notValid);
    // The class is found by a cast at run time, so an owner that creates its sets in its own
    // constructor must do so where its base class with this interface is already complete.
    FGrid = dynamic_cast<TCustomGrid_ModifiedByKovrin*>(owner);
    if (!FGrid)
        FColumn = dynamic_cast<TKovrinGridAttributesColumn*>(owner);
    if (!FGrid && !FColumn)
        throw EKovrinGridAttributes("Instance of " + KovrinGridClassName(typeid(*owner)) + " class " + notValid);
    FTextMargins = std::make_unique<TCellMargins>(this);
    FFont = std::make_unique<TFontDef>(this);
}

TCellAttributes::~TCellAttributes() = default;

TCustomGrid_ModifiedByKovrin* TCellAttributes::OwnerControl() const
{
    // Null for a column that is in no grid; callers must allow for that.
    return FColumn ? FColumn->AttributesGrid() : FGrid;
}

// Links the margins and the font along with the set itself, so that the three chains stay
// parallel. Values set here are kept, and no repaint is asked for.
void TCellAttributes::SetParent(TCellAttributes* value)
{
    FParent = value;
    FTextMargins->SetParent(value ? value->FTextMargins.get() : nullptr);
    FFont->SetParent(value ? value->FFont.get() : nullptr);
}

// With a parent, the mark tells an own value from an inherited one. At the top of the chain the
// field is the value in any case, so what is noted there is that the set no longer has its
// defaults.
void TCellAttributes::MarkSet(bool& flag)
{
    if (FParent)
        flag = true;
    else
        FAllDefault = false;
}

TAlignment TCellAttributes::Alignment() const
{
    // The same rule as for the margins: an own value when marked or without a parent, else the
    // parent's.
    return FAlignmentSet || !FParent ? FAlignment : FParent->Alignment();
}

void TCellAttributes::SetAlignment(TAlignment value)
{
    // Compared with the effective value, so assigning what is inherited neither marks the value
    // nor repaints. The other setters follow the same rule.
    if (value == Alignment())
        return;
    FAlignment = value;
    MarkSet(FAlignmentSet);
    Changed();
}

QColor TCellAttributes::Color() const
{
    // With a parent the colour is inherited like the rest. At the top it belongs to the grid: its
    // normal colour for data cells, its fixed colour for headers. The own field answers there when
    // no grid is attached.
    if (FParent)
        return FColorSet ? FColor : FParent->Color();
    TCustomGrid_ModifiedByKovrin* control = OwnerControl();
    if (!control)
        return FColor;
    return IsSelectable() ? control->Color() : control->FixedColor();
}

void TCellAttributes::SetColor(const QColor& value)
{
    if (value == Color())
        return;
    if (!FParent)
    {
        // The grid's own colour is the value; the grid repaints itself.
        FAllDefault = false;
        FColor = value;
        if (TCustomGrid_ModifiedByKovrin* control = OwnerControl())
        {
            if (IsSelectable())
                control->SetColor(value);
            else
                control->SetFixedColor(value);
        }
        Changed();
        return;
    }
    FColor = value;
    FColorSet = true;
    Changed();
}

TDrawTextStyle TCellAttributes::DrawTextStyle() const
{
    return FDrawTextStyleSet || !FParent ? FDrawTextStyle : FParent->DrawTextStyle();
}

void TCellAttributes::SetDrawTextStyle(TDrawTextStyle value)
{
    if (value == DrawTextStyle())
        return;
    FDrawTextStyle = value;
    MarkSet(FDrawTextStyleSet);
    Changed();
}

bool TCellAttributes::WordWrap() const
{
    return FWordWrapSet || !FParent ? FWordWrap : FParent->WordWrap();
}

void TCellAttributes::SetWordWrap(bool value)
{
    if (value == WordWrap())
        return;
    FWordWrap = value;
    MarkSet(FWordWrapSet);
    Changed();
}

bool TCellAttributes::AutoCalcWidth() const
{
    return FAutoCalcWidthSet || !FParent ? FAutoCalcWidth : FParent->AutoCalcWidth();
}

void TCellAttributes::SetAutoCalcWidth(bool value)
{
    if (value == AutoCalcWidth())
        return;
    FAutoCalcWidth = value;
    MarkSet(FAutoCalcWidthSet);
    Changed();
}

bool TCellAttributes::ShowCellHints() const
{
    return FShowCellHintsSet || !FParent ? FShowCellHints : FParent->ShowCellHints();
}

void TCellAttributes::SetShowCellHints(bool value)
{
    if (value == ShowCellHints())
        return;
    FShowCellHints = value;
    MarkSet(FShowCellHintsSet);
    Changed();
}

bool TCellAttributes::AllDefault() const
{
    // The marks decide when there is a parent, the single flag when there is none, since MarkSet
    // keeps the marks unused in that case.
    const bool nothingSet =
        FParent ? !(FAlignmentSet || FColorSet || FSelectedColorSet || FSelectedFontColorSet || FDrawTextStyleSet ||
                    FWordWrapSet || FAutoCalcWidthSet || FShowCellHintsSet)
                : FAllDefault;
    return nothingSet && FTextMargins->IsDefault() && FFont->IsDefault();
}

// Only true has an effect: a set becomes default by a reset, but stops being so through its
// values.
void TCellAttributes::SetAllDefault(bool value)
{
    if (value && !AllDefault())
        Reset();
}

bool TCellAttributes::IsStoredAlignment() const
{
    // Tells whether the value needs storing: with a parent when it is marked, without one when it
    // differs from the value ResetOwnValues gives. The neighbouring methods repeat the pattern.
    return FParent ? FAlignmentSet : Alignment() != taLeftJustify;
}

bool TCellAttributes::IsStoredColor() const
{
    // Not stored at the top of the chain, where the value is the grid's own colour.
    return FParent && FColorSet;
}

bool TCellAttributes::IsStoredDrawTextStyle() const
{
    return FParent ? FDrawTextStyleSet : DrawTextStyle() != dtClipping;
}

bool TCellAttributes::IsStoredTextMargins() const
{
    // Without a parent the margins are stored in any case, as no mark tells whether they were
    // changed.
    if (!FParent)
        return true;
    return FTextMargins->IsStoredLeft() || FTextMargins->IsStoredTop() || FTextMargins->IsStoredRight() ||
           FTextMargins->IsStoredBottom();
}

bool TCellAttributes::IsStoredWordWrap() const
{
    // The default is true, so without a parent it is false that needs storing.
    return FParent ? FWordWrapSet : !WordWrap();
}

bool TCellAttributes::IsStoredAutoCalcWidth() const
{
    return FParent ? FAutoCalcWidthSet : !AutoCalcWidth();
}

bool TCellAttributes::IsStoredShowCellHints() const
{
    return FParent ? FShowCellHintsSet : !ShowCellHints();
}

// The defaults of a set without a parent. They have to match the values the IsStored methods
// compare with, or a changed value would be taken for a default one.
void TCellAttributes::ResetOwnValues()
{
    FTextMargins->SetDefaultValues(2);
    FAlignment = taLeftJustify;
    FDrawTextStyle = dtClipping;
    FWordWrap = true;
    FAutoCalcWidth = true;
    FShowCellHints = true;
    FAllDefault = true;
}

// Drops all marks, so a set with a parent shows inherited values again. Without one the fields get
// their defaults instead, while the grid's own colour is left alone.
void TCellAttributes::Reset()
{
    FFont->Reset();
    FTextMargins->Reset();
    FAlignmentSet = FColorSet = FSelectedColorSet = FSelectedFontColorSet = false;
    FDrawTextStyleSet = FWordWrapSet = FAutoCalcWidthSet = FShowCellHintsSet = false;
    if (!FParent)
        ResetOwnValues();
    Changed();
}

void TCellAttributes::Assign(const TKovrinGridCellsDrawAttribute& source)
{
    const auto* attributes = dynamic_cast<const TCellAttributes*>(&source);
    if (!attributes)
    {
        TKovrinGridCellsDrawAttribute::Assign(source);
        return;
    }
    // Assigning a set to itself has to stop here: the reset below would wipe the values before
    // they were read.
    if (attributes == this)
        return;
    // With the marks gone, a value equal to the inherited one is not marked by its setter and goes
    // on following the parent.
    Reset();
    SetAlignment(attributes->Alignment());
    SetColor(attributes->Color());
    SetDrawTextStyle(attributes->DrawTextStyle());
    SetWordWrap(attributes->WordWrap());
    SetAutoCalcWidth(attributes->AutoCalcWidth());
    SetShowCellHints(attributes->ShowCellHints());
    FTextMargins->Assign(*attributes->FTextMargins);
    FFont->Assign(*attributes->FFont);
}

void TCellAttributes::Changed()
{
    // A set whose column is in no grid has nothing to repaint.
    if (TCustomGrid_ModifiedByKovrin* control = OwnerControl())
        control->InvalidateGrid();
}

// Both selection colours start from the palette of the moment; afterwards they stay as they are
// until set or reset.
TSelectableCellAttributes::TSelectableCellAttributes(QObject* owner)
    : TCellAttributes(owner), FSelectedColor(clHighlight()), FSelectedFontColor(clHighlightText())
{
}

QColor TSelectableCellAttributes::SelectedColor() const
{
    // A parent that is not a selectable set has no such colour and counts as no parent.
    const auto* parent = dynamic_cast<const TSelectableCellAttributes*>(Parent());
    return FSelectedColorSet || !parent ? FSelectedColor : parent->SelectedColor();
}

void TSelectableCellAttributes::SetSelectedColor(const QColor& value)
{
    if (value == SelectedColor())
        return;
    FSelectedColor = value;
    MarkSet(FSelectedColorSet);
    Changed();
}

QColor TSelectableCellAttributes::SelectedFontColor() const
{
    const auto* parent = dynamic_cast<const TSelectableCellAttributes*>(Parent());
    return FSelectedFontColorSet || !parent ? FSelectedFontColor : parent->SelectedFontColor();
}

void TSelectableCellAttributes::SetSelectedFontColor(const QColor& value)
{
    if (value == SelectedFontColor())
        return;
    FSelectedFontColor = value;
    MarkSet(FSelectedFontColorSet);
    Changed();
}

bool TSelectableCellAttributes::IsStoredSelectedColor() const
{
    return Parent() ? FSelectedColorSet : SelectedColor() != clHighlight();
}

bool TSelectableCellAttributes::IsStoredSelectedFontColor() const
{
    return Parent() ? FSelectedFontColorSet : SelectedFontColor() != clHighlightText();
}

// Extends the defaults by the palette's current selection colours, the same ones the two IsStored
// methods compare with.
void TSelectableCellAttributes::ResetOwnValues()
{
    TCellAttributes::ResetOwnValues();
    FSelectedColor = clHighlight();
    FSelectedFontColor = clHighlightText();
}

void TSelectableCellAttributes::Assign(const TKovrinGridCellsDrawAttribute& source)
{
    if (&source == this)
        return;
    const auto* selectable = dynamic_cast<const TSelectableCellAttributes*>(&source);
    // Both colours are read before the base assignment resets this set, because a source that
    // inherits from this one would answer differently afterwards.
    const QColor selectedColor = selectable ? selectable->SelectedColor() : QColor();
    const QColor selectedFontColor = selectable ? selectable->SelectedFontColor() : QColor();
    TCellAttributes::Assign(source);
    // A source without selection colours leaves them as the reset made them.
    if (selectable)
    {
        SetSelectedColor(selectedColor);
        SetSelectedFontColor(selectedFontColor);
    }
}

// Both sets are owned by the grid and have no parent, so they end the chains; the sets of each
// column are linked to them when the column enters the grid.
TKovrinGridDefaultCellsAttributes::TKovrinGridDefaultCellsAttributes(TCustomGrid_ModifiedByKovrin* grid)
    : FHeader(std::make_unique<TCellAttributes>(grid)), FData(std::make_unique<TSelectableCellAttributes>(grid))
{
}

void TKovrinGridDefaultCellsAttributes::Assign(const TKovrinGridDefaultCellsAttributes& source)
{
    // Each set handles its own repaint, so nothing has to be reported here.
    FHeader->Assign(*source.FHeader);
    FData->Assign(*source.FData);
}

// ---------------------------------------------------------------------------
// Columns

namespace
{
// The sorts under way (a mediator may sort another grid) and the number of
// the latest, for the collators of the default CompareCells.
int KovrinGridSorting = 0;
unsigned KovrinGridSortNumber = 0;

// The collation keys of the sorts under way, by grid: the default
// CompareCells asks for each row's sort text and makes its key once per
// sort instead of at every comparison (a sort compares each row about
// log n times).
struct TKovrinGridSortKeyColumn
{
    // A column of keys is told apart by tag and case rule, because the same text has a different
    // key under each rule.
    int Tag;
    bool CaseSensitive;
    std::unordered_map<const void*, QCollatorSortKey> Keys;
};
// An entry lives as long as the grid's sort. It must not be kept longer, since a row's text may
// have changed by the next one and its address may belong to another row.
std::map<const TKovrinGrid*, std::vector<TKovrinGridSortKeyColumn>> KovrinGridSortKeys;

// The tag's digits, a minus sign dropped.
QString KovrinGridTagText(int tag)
{
    QString text = QString::number(tag);
    if (text.startsWith(QLatin1Char('-')))
        text.remove(0, 1);
    return text;
}
} // namespace

// The attribute sets come first because RestoreDefaults uses them. There is no grid yet, so the
// tag stays -1 and the first free name is of the form "_Column_1".
TKovrinGridColumn::TKovrinGridColumn(QObject* owner) : QObject(owner)
{
    FHeaderAttributes = std::make_unique<TCellAttributes>(this);
    FDataAttributes = std::make_unique<TSelectableCellAttributes>(this);
    AssignAutoTag();
    FResizeable = true;
    RestoreDefaults();
    FEditType = etDefaultEdit;
    setObjectName(AutoName());
    FVisible = true;
}

// In a living grid the column leaves by the full route of SetGrid. While the grid is being
// destroyed it just takes itself out of the list, so that no layout work runs on a half-dismantled
// grid.
TKovrinGridColumn::~TKovrinGridColumn()
{
    DropFromGridEditState();
    if (!FGrid)
        return;
    if (FGrid->FDestroying)
    {
        auto& items = FGrid->FColumns->FItems;
        items.erase(std::remove(items.begin(), items.end(), this), items.end());
        return;
    }
    SetGrid(nullptr);
}

TCustomGrid_ModifiedByKovrin* TKovrinGridColumn::AttributesGrid() const
{
    return FGrid;
}

// The grid keeps plain pointers to the column and its editor. This clears them before either goes
// away, so it has to run before the editor is replaced, the grid changed or the column freed.
void TKovrinGridColumn::DropFromGridEditState()
{
    if (!FGrid)
        return;
    if (FGrid->FEditColumn == this)
    {
        // The cancel comes before FEditType is cleared, because HideEdit returns at once for
        // etNone and would leave the editor up.
        if (FGrid->EditorMode() && !FGrid->FDestroying)
            FGrid->CancelEdit();
        FGrid->FEditColumn = nullptr;
        FGrid->FEditType = etNone;
        // No real cell equals this one, so the next BeginCellEdit prepares the current cell
        // afresh.
        FGrid->FPreparedCell = {-1, -1};
    }
    if (FEditor && FGrid->FEditor == FEditor.get())
    {
        FGrid->FEditor = nullptr;
        FGrid->FPreparedCell = {-1, -1};
    }
}

// Takes the column out of its old grid, puts it at the end of the new one's list and brings both
// column counts into line. Null just removes it. The column is marked hidden while it is between
// the two lists and gets its visibility back at the end.
void TKovrinGridColumn::SetGrid(TKovrinGrid* value)
{
    if (value == FGrid)
        return;
    // Noted before the flag is cleared below. A hidden column stays hidden when it changes grids,
    // while one that had no grid appears.
    const bool stayVisible = FVisible || !FGrid;
    const QString oldGridName = FGrid ? FGrid->objectName() : QString();
    if (FGrid)
    {
        DropFromGridEditState();
        // Hidden first, so the grid drops the grid column it showed.
        TKovrinGrid* old = FGrid;
        // The grid position is found while the column is still listed. The last visible column's
        // grid column is not deleted here.
        if (FVisible && old->ColCount() > 1 && old->FColumns->GetVisibleCount() > 1)
            old->DeleteColumn(GetGridIndex());
        FVisible = false;
        auto& items = old->FColumns->FItems;
        items.erase(std::remove(items.begin(), items.end(), this), items.end());
        FGrid = nullptr;
        if (!old->FDestroying)
        {
            old->SetColCount(old->FColumns->GetVisibleCount());
            old->InvalidateGrid();
        }
    }
    FVisible = false;
    // A new grid holds one automatic column as a placeholder. The first other column replaces it,
    // and its destructor takes it out of the list.
    if (value && value->FColumns->GetCount() == 1 && value->FColumns->GetItem(0)->FAutomatic)
        delete value->FColumns->GetItem(0);
    FGrid = value;
    // From here on whatever is not set in the column comes from the grid's default sets; outside a
    // grid the sets stand alone.
    FHeaderAttributes->SetParent(value ? &value->CellsDefaults().Header() : nullptr);
    FDataAttributes->SetParent(value ? &value->CellsDefaults().Data() : nullptr);
    if (value)
        value->FColumns->FItems.push_back(this);
    FVisible = stayVisible;
    if (!value)
        return;
    value->SetColCount(value->FColumns->GetVisibleCount());
    value->ColWidthsChanged();
    value->InvalidateGrid();
    // The old tag text is taken before a tag is assigned, since it is needed to recognise a name
    // derived from the old tag.
    const QString oldTagText = FTag == -1 ? QString() : KovrinGridTagText(FTag);
    if (FTag == -1)
        AssignAutoTag();
    UpdateAutoName(oldGridName, oldTagText);
}

// Gives the column its list index as tag, provided the tags of all columns before it equal their
// indexes too. After tags 0 and 1 the third column gets 2; after 0 and 5 it stays at -1, so
// automatic tags do not mix with a numbering chosen by hand. While the grid is loading no tag is
// given.
void TKovrinGridColumn::AssignAutoTag()
{
    FTag = -1;
    if (!FGrid || FGrid->Loading())
        return;
    const auto& items = FGrid->FColumns->FItems;
    for (size_t i = 0; i < items.size(); ++i)
    {
        if (items[i] == this)
        {
            FTag = static_cast<int>(i);
            return;
        }
        if (items[i]->FTag != static_cast<int>(i))
            return;
    }
}

// Looks at the direct children of the owner, this column excepted, so a column does not block its
// own name.
bool TKovrinGridColumn::OwnerHasName(const QString& name) const
{
    const QObject* owner = parent();
    if (!owner)
        return false;
    for (const QObject* child : owner->children())
        if (child != this && child->objectName() == name)
            return true;
    return false;
}

// Builds a name that is free among the owner's children. In a grid called List a column with tag 3
// becomes List_Column3. Without a tag, or when that name is taken, numbers are tried from the
// column's place in the list plus one: List_Column_1, List_Column_2 and so on.
QString TKovrinGridColumn::AutoName() const
{
    const QString base = (FGrid ? FGrid->objectName() : QString()) + QStringLiteral("_Column");
    if (FTag != -1)
    {
        const QString name = base + KovrinGridTagText(FTag);
        if (!OwnerHasName(name))
            return name;
    }
    // A column that is not listed has index -1, which gives 0 here and is raised to 1.
    int number = FGrid ? FGrid->FColumns->IndexOf(this) + 1 : 1;
    if (number <= 0)
        number = 1;
    for (;; ++number)
    {
        const QString name = base + QLatin1Char('_') + QString::number(number);
        if (!OwnerHasName(name))
            return name;
    }
}

// Tells whether a name looks generated: empty, or the grid's name and "_Column" followed by any
// underscores and then the tag text or digits alone. List_Column_12 qualifies; List_ColumnPrice
// and a bare List_Column do not and are left as they are.
bool TKovrinGridColumn::IsAutoName(const QString& gridName, const QString& tagText) const
{
    const QString name = objectName();
    if (name.isEmpty())
        return true;
    const QString prefix = gridName + QStringLiteral("_Column");
    if (!name.startsWith(prefix, Qt::CaseInsensitive))
        return false;
    qsizetype at = prefix.size();
    while (at < name.size() && name[at] == QLatin1Char('_'))
        ++at;
    const QString rest = name.mid(at);
    if (!tagText.isEmpty() && rest.compare(tagText, Qt::CaseInsensitive) == 0)
        return true;
    if (rest.isEmpty())
        return false;
    return std::all_of(rest.begin(), rest.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

void TKovrinGridColumn::UpdateAutoName(const QString& oldGridName, const QString& oldTagText)
{
    // The test uses the old grid name and tag, from which the present name was built; the new name
    // uses the current ones.
    if (IsAutoName(oldGridName, oldTagText))
        setObjectName(AutoName());
}

void TKovrinGridColumn::SetHeaderCaption(const QString& value)
{
    // The flag is tested as well, so that setting an empty caption for the first time counts as a
    // choice and is not taken for no caption at all.
    if (FHeaderCaptionSet && FHeaderCaption == value)
        return;
    FHeaderCaption = value;
    FHeaderCaptionSet = true;
    if (FVisible && FGrid)
        FGrid->InvalidateGrid();
}

int TKovrinGridColumn::GetWidth() const
{
    // Without an own width the column follows the grid's default, also when that changes later; 64
    // serves outside a grid.
    if (FWidthSet)
        return FWidth;
    return FGrid ? FGrid->DefaultColWidth() : 64;
}

bool TKovrinGridColumn::IsStoredWidth() const
{
    return GetWidth() != (FGrid ? FGrid->DefaultColWidth() : 64);
}

// Widths of zero or less are ignored. The first width set is accepted even if it equals the
// default, and from then on the column no longer follows it.
void TKovrinGridColumn::SetWidth(int value)
{
    if (value <= 0 || (FWidthSet && value == FWidth))
        return;
    FWidth = value;
    FWidthSet = true;
    if (!FVisible || !FGrid)
        return;
    // A column at or left of the current one moves the current cell when its width changes, so an
    // open editor has to move along.
    if (FGrid->Col() >= GetGridIndex() && FGrid->FEditor)
        FGrid->FEditor->UpdateBounds(FGrid->Col(), FGrid->GetCurrentDataRow());
    // FitColumnsToClientArea calls this method for the last resizeable column, so a change of that
    // one must not start another fit.
    if (FGrid->FColumns->LastResizeableVisible() != this)
        FGrid->FitColumnsToClientArea();
    FGrid->ColWidthsChanged();
    FGrid->InvalidateGrid();
}

void TKovrinGridColumn::SetVisible(bool value)
{
    // A fixed column cannot be hidden, and a column outside a grid has no grid column to add or
    // remove.
    if (value == FVisible || IsFixed() || !FGrid)
        return;
    const bool wasUpdating = FGrid->FColumnsUpdating;
    // Makes ColumnMoved leave the list alone: the list order is right already, and the move below
    // just brings the base grid into line with it.
    FGrid->FColumnsUpdating = true;
    if (value)
    {
        FVisible = true;
        if (FGrid->FColumns->GetCount() > 1)
        {
            // The single grid column stands for a hidden column already.
            if (FGrid->FColumns->GetVisibleCount() > 1)
            {
                // The grid column is added at the end and then moved to the position the column
                // has among the visible ones.
                FGrid->SetColCount(FGrid->ColCount() + 1);
                FGrid->MoveColumn(FGrid->ColCount() - 1, GetGridIndex());
            }
            FGrid->ColWidthsChanged();
        }
    }
    else if (FGrid->ColCount() > 1)
    {
        // The grid position is found while the column still counts as visible. When only one grid
        // column remains, the column is not hidden at all.
        const int index = GetGridIndex();
        FVisible = false;
        FGrid->DeleteColumn(index);
    }
    FGrid->FColumnsUpdating = wasUpdating;
    FGrid->FitColumnsToClientArea();
    FGrid->InvalidateGrid();
}

void TKovrinGridColumn::SetTag(int value)
{
    if (!FGrid || value == FTag)
        return;
    // Tags identify columns to the mediator and so have to be unique; -1 means no tag and may
    // occur several times.
    if (value != -1 && FGrid->FColumns->FindByTag(value))
        throw EKovrinGridColumn("Duplicate column tag.");
    const QString oldTagText = FTag == -1 ? QString() : KovrinGridTagText(FTag);
    FTag = value;
    UpdateAutoName(FGrid->objectName(), oldTagText);
}

void TKovrinGridColumn::SetEditType(TEditType value)
{
    if (value == FEditType)
        return;
    // The comparison relies on the order of the enumeration: whatever comes after etSpinEdit is
    // refused, etDialog excepted.
    if (value > etSpinEdit && value != etDialog)
        throw EKovrinGridColumn("This feature is not implemented yet.\r\rNow you can use only etCustom, etDefaultEdit, "
                                "etCustomEdit, etComboBox, etCheckBox, etSpinEdit or etDialog.");
    // The control is fetched before the old editor goes, so that it can be handed to the new one.
    QWidget* control = EditorControl();
    // The grid may be using the editor that is about to be freed, so its pointers are cleared
    // first.
    DropFromGridEditState();
    FEditType = value;
    FEditor.reset();
    // A column outside a grid gets no editor here, as the grid picks the class.
    if (TKovrinGridInCellEditorClass editorClass = FGrid ? FGrid->EditorClassFor(value) : nullptr)
        FEditor.reset(editorClass(FGrid));
    if (auto* editor = dynamic_cast<TKovrinGridInCellControlEditor*>(FEditor.get()); editor && control)
    {
        try
        {
            editor->SetEditorControl(control);
        }
        catch (const EKovrinGridEditor&)
        {
            // A control of another class is dropped.
        }
    }
}

QWidget* TKovrinGridColumn::EditorControl() const
{
    // Editors without a control of their own, such as the check box, give null.
    const auto* editor = dynamic_cast<const TKovrinGridInCellControlEditor*>(FEditor.get());
    return editor ? editor->Control() : nullptr;
}

void TKovrinGridColumn::SetEditorControl(QWidget* value)
{
    if (auto* editor = dynamic_cast<TKovrinGridInCellControlEditor*>(FEditor.get()))
        editor->SetEditorControl(value);
}

// Sets the width to the widest text among the header and all data rows, margins included. The
// mediator is asked with csMeasuring, so fonts it changes are measured as changed. A header of 40
// and a widest value of 70 with margins of 2 on each side give max(44, 74) = 74.
void TKovrinGridColumn::AutoFitWidth(bool measureHeader, bool measureData)
{
    // With neither part to measure the result would be 0, which says nothing about the column.
    if ((!measureHeader && !measureData) || !FGrid)
        return;
    TKovrinGridMediator* mediator = FGrid->Mediator();
    auto textWidth = [](const QFont& font, const QString& text) {
        return QFontMetrics(font).horizontalAdvance(text);
    };
    int headerWidth = 0;
    if (measureHeader && !FHeaderCaption.isEmpty())
    {
        QFont font = FGrid->font();
        QColor color;
        FHeaderAttributes->Font().ApplyTo(font, color);
        TCellTextLayout layout = KovrinGridLayoutOf(*FHeaderAttributes);
        QBrush brush(FHeaderAttributes->Color());
        if (mediator)
            mediator->GetColumnColors(FGrid, FTag, csMeasuring, font, brush, layout);
        headerWidth = textWidth(font, FHeaderCaption) + layout.LeftMargin + layout.RightMargin;
        if (FSortable)
            headerWidth += 18;
    }
    int dataWidth = 0;
    if (measureData && mediator && FGrid->GetDataRowCount() > 0)
    {
        // Visits every row and asks the mediator for its value, so the cost grows with the number
        // of rows.
        for (int i = 0; i < FGrid->GetDataRowCount(); ++i)
        {
            void* row = FGrid->GetRowObject(i);
            QVariant value;
            mediator->GetCellValue(FGrid, FTag, row, vpDisplay, value);
            int width = 0;
            // A boolean has no text to measure, so such a cell contributes its margins alone.
            if (value.typeId() != QMetaType::Bool)
            {
                QFont font = FGrid->font();
                QColor color;
                FDataAttributes->Font().ApplyTo(font, color);
                TCellTextLayout layout = KovrinGridLayoutOf(*FDataAttributes);
                QBrush brush(FDataAttributes->Color());
                mediator->GetCellColors(FGrid, FTag, row, csMeasuring, font, brush, layout);
                width = textWidth(font, value.toString());
            }
            const TCellMargins& margins = FDataAttributes->TextMargins();
            dataWidth = std::max(dataWidth, width + margins.Left() + margins.Right());
        }
    }
    // SetWidth ignores 0, so a column for which nothing was measured keeps its width.
    SetWidth(std::max(headerWidth, dataWidth));
}

// Counts the visible columns before this one. For a hidden column that is the position it would
// take if shown: in the order visible, hidden, visible the results are 0, 1 and 1. SetVisible
// relies on this to place a column.
int TKovrinGridColumn::GetGridIndex() const
{
    if (!FGrid)
        return -1;
    int index = 0;
    for (const TKovrinGridColumn* column : FGrid->FColumns->FItems)
    {
        if (column == this)
            return index;
        if (column->FVisible)
            ++index;
    }
    return -1;
}

bool TKovrinGridColumn::IsFixed() const
{
    return FGrid && FVisible && GetGridIndex() < FGrid->FixedCols();
}

// Takes back caption, width and both attribute sets. Tag, visibility, sorting and editor are not
// touched.
void TKovrinGridColumn::RestoreDefaults()
{
    FHeaderCaption.clear();
    FWidth = 0;
    FHeaderAttributes->SetAllDefault(true);
    FDataAttributes->SetAllDefault(true);
    FHeaderCaptionSet = false;
    FWidthSet = false;
    if (FGrid)
    {
        FGrid->ColWidthsChanged();
        FGrid->InvalidateGrid();
    }
}

int TKovrinGridColumns::IndexOf(const TKovrinGridColumn* column) const
{
    const auto it = std::find(FItems.begin(), FItems.end(), column);
    return it == FItems.end() ? -1 : static_cast<int>(it - FItems.begin());
}

// Gives the first match, so -1 finds the first column without a tag. Null when there is none.
TKovrinGridColumn* TKovrinGridColumns::FindByTag(int tag) const
{
    for (TKovrinGridColumn* column : FItems)
        if (column->FTag == tag)
            return column;
    return nullptr;
}

TKovrinGridColumn* TKovrinGridColumns::FindBySortOrder(int order) const
{
    // A negative order marks a column that takes no part in sorting, so it must not be found.
    if (order < 0)
        return nullptr;
    for (TKovrinGridColumn* column : FItems)
        if (column->FSortOrder == order)
            return column;
    return nullptr;
}

TKovrinGridColumn* TKovrinGridColumns::FindByPersistentTag(const QString& tag) const
{
    // An empty tag means that none was given and must not match the columns without one.
    if (tag.isEmpty())
        return nullptr;
    for (TKovrinGridColumn* column : FItems)
        if (column->FPersistentTag == tag)
            return column;
    return nullptr;
}

void TKovrinGridColumns::ClearTags()
{
    for (TKovrinGridColumn* column : FItems)
        column->FTag = -1;
}

void TKovrinGridColumns::ClearSorting()
{
    for (TKovrinGridColumn* column : FItems)
    {
        column->FSortOrder = -1;
        column->FSortDescending = false;
    }
    // With the flag down RefreshData no longer sorts; the rows keep their present order until they
    // are fetched again.
    FGrid->FSorted = false;
}

int TKovrinGridColumns::GetVisibleCount() const
{
    return static_cast<int>(std::count_if(FItems.begin(), FItems.end(), [](const TKovrinGridColumn* c) { return c->FVisible; }));
}

// Translates a grid position into a column. The counter goes down at visible columns only, since
// the second condition is not evaluated for hidden ones.
TKovrinGridColumn* TKovrinGridColumns::GetVisibleColumn(int n) const
{
    if (n < 0)
        return nullptr;
    for (TKovrinGridColumn* column : FItems)
        if (column->FVisible && n-- == 0)
            return column;
    return nullptr;
}

TKovrinGridColumn* TKovrinGridColumns::LastResizeableVisible() const
{
    // Searched from the end: this is the column that takes up the leftover width of the grid.
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        if ((*it)->FVisible && (*it)->FResizeable)
            return *it;
    return nullptr;
}

void TKovrinGridColumns::UpdateAutoNames(const QString& oldGridName)
{
    // The tags have not changed, so the present tag text serves for recognising the old names.
    for (TKovrinGridColumn* column : FItems)
        column->UpdateAutoName(oldGridName, column->FTag == -1 ? QString() : KovrinGridTagText(column->FTag));
}

// Cutting the count frees the entries beyond it; new places start out null.
void TSortingColumnsList::SetCount(int count)
{
    FItems.resize(static_cast<size_t>(std::max(count, 0)));
    FItems.shrink_to_fit();
}

// Files the column's sort settings under its sort order, the first key at 0. Orders with gaps
// leave null entries between them, and of two columns with the same order the later call wins.
void TSortingColumnsList::Put(const TKovrinGridColumn& column)
{
    const int position = column.SortOrder();
    if (position < 0)
        return;
    if (position >= Count())
        FItems.resize(static_cast<size_t>(position) + 1);
    auto& entry = FItems[static_cast<size_t>(position)];
    if (!entry)
        entry = std::make_unique<TSortingColumn>();
    entry->Tag = column.Tag();
    entry->Descending = column.SortDescending() ? 1 : 0;
    entry->CaseSensitive = column.SortCaseSensitive() ? 1 : 0;
}

const TSortingColumnsList::TSortingColumn* TSortingColumnsList::Get(int position) const
{
    // A position outside the list gives null, just like an unfilled place, so callers have one
    // case to test.
    if (position < 0 || position >= Count())
        return nullptr;
    return FItems[static_cast<size_t>(position)].get();
}

// ---------------------------------------------------------------------------
// The grid

namespace
{
// The base option each grid option sets.
constexpr std::pair<TKovrinGridOption, TGridOption> KovrinGridOptionMap[] = {
    {kgFixedVertLine, goFixedVertLine}, {kgFixedHorzLine, goFixedHorzLine}, {kgVertLine, goVertLine},
    {kgHorzLine, goHorzLine},           {kgRowSizing, goRowSizing},         {kgColSizing, goColSizing},
    {kgRowMoving, goRowMoving},         {kgColMoving, goColMoving},         {kgEditing, goEditing},
    {kgTabs, goTabs},                   {kgThumbTracking, goThumbTracking}};

// Sets a flag for the lifetime of the guard.
struct KovrinGridFlagGuard
{
    // Restores the value found, not its opposite, so guards can be nested and the flag is right
    // again after an exception too.
    bool& Flag;
    bool Old;
    KovrinGridFlagGuard(bool& flag, bool value) : Flag(flag), Old(flag) { Flag = value; }
    ~KovrinGridFlagGuard() { Flag = Old; }
    KovrinGridFlagGuard(const KovrinGridFlagGuard&) = delete;
    KovrinGridFlagGuard& operator=(const KovrinGridFlagGuard&) = delete;
};
} // namespace

// The default attribute sets have to exist before the first column enters the grid, as its own
// sets are linked to them. The grid begins with one header row, one empty data row and an
// automatic column that gives way to the first real one.
TKovrinGrid::TKovrinGrid(QWidget* parent) : TCustomGrid_ModifiedByKovrin(parent)
{
    SetDefaultDrawing(false);
    FCellsDefaults = std::make_unique<TKovrinGridDefaultCellsAttributes>(this);
    FColumns = std::make_unique<TKovrinGridColumns>(this);
    SetRowCount(2);
    SetFixedRows(1);
    SetFixedCols(0);
    auto* automatic = new TKovrinGridColumn(this);
    automatic->FAutomatic = true;
    automatic->SetGrid(this);
    // Set at the base directly because no grid option maps to it; SetOptions starts from the
    // base's present options and so preserves it.
    TCustomGrid_ModifiedByKovrin::SetOptions(goDrawFocusSelected);
    SetOptions(kgFixedVertLine | kgFixedHorzLine | kgVertLine | kgHorzLine | kgColSizing | kgDrawFocusRect |
               kgKeepCurrentVisible);
    FSelectionType = stRectangle; // so that the setter below applies stOneCell
    SetSelectionType(stOneCell);
    // Without a mediator this leaves no rows and brings the row count and edit state into line.
    RefreshData();
}

// The flag goes up first and switches the columns and RefreshData to their short paths. An open
// editor is closed without storing, and a temporary one is freed before its pointer is cleared.
// The mediator is let go but not deleted, which is what FreeMediator is for.
TKovrinGrid::~TKovrinGrid()
{
    FDestroying = true;
    if (auto* control = dynamic_cast<TKovrinGridInCellControlEditor*>(FEditor); control && control->Active())
        control->EndEditing(false);
    FreeTemporaryEditor();
    FEditor = nullptr;
    FMediator = nullptr;
    // Each column's destructor takes it out of the list, which is what ends the loop.
    while (!FColumns->FItems.empty())
        delete FColumns->FItems.back();
}

void TKovrinGrid::SetOptions(TKovrinGridOptions value)
{
    // The full set is remembered here because some options, among them kgColumnsFillClientArea and
    // kgKeepCurrentVisible, have no base option and are looked up by this class itself.
    FKovrinOptions = value;
    TGridOptions base = BaseOptions();
    for (const auto& [option, baseOption] : KovrinGridOptionMap)
        base.setFlag(baseOption, value.testFlag(option));
    TCustomGrid_ModifiedByKovrin::SetOptions(base);
    FitColumnsToClientArea();
    InvalidateGrid();
}

// The former mediator is not deleted. The rows are fetched from the new one and the current cell
// goes to the first data row and the first column that is not fixed.
void TKovrinGrid::SetMediator(TKovrinGridMediator* value)
{
    if (value == FMediator)
        return;
    FMediator = value;
    RefreshData();
    SetCurrentDataRow(0);
    SetCol(FixedCols());
    // The current cell may have the same position as before, but its editor depends on the
    // mediator, so it is prepared again.
    FPreparedCell = {-1, -1};
    BeginCellEdit();
}

void TKovrinGrid::FreeMediator()
{
    TKovrinGridMediator* mediator = FMediator;
    // Cleared before the deletion, so whatever the mediator's destructor sets off in the grid
    // finds no mediator. The refresh then empties the rows.
    FMediator = nullptr;
    delete mediator;
    RefreshData();
}

int TKovrinGrid::GetDataRowCount() const
{
    return static_cast<int>(FRowObjects.size());
}

int TKovrinGrid::GetCurrentDataRow() const
{
    // Without data the base grid still has a current row, the empty one, so the row list is what
    // decides.
    return FRowObjects.empty() ? -1 : GridRowToDataRow(Row());
}

void TKovrinGrid::SetCurrentDataRow(int dataRow)
{
    if (!FRowObjects.empty())
        SetRow(DataRowToGridRow(dataRow));
}

int TKovrinGrid::GetTopDataRow() const
{
    return FRowObjects.empty() ? -1 : GridRowToDataRow(TopRow());
}

void TKovrinGrid::SetTopDataRow(int dataRow)
{
    if (!FRowObjects.empty())
        SetTopRow(DataRowToGridRow(dataRow));
}

void* TKovrinGrid::GetRowObject(int dataRow) const
{
    // Accepts any index, so the -1 of GetCurrentDataRow can be passed straight in and gives null.
    if (dataRow < 0 || dataRow >= GetDataRowCount())
        return nullptr;
    return FRowObjects[static_cast<size_t>(dataRow)];
}

int TKovrinGrid::IndexOfRowObject(const void* row) const
{
    const auto it = std::find(FRowObjects.begin(), FRowObjects.end(), row);
    return it == FRowObjects.end() ? -1 : static_cast<int>(it - FRowObjects.begin());
}

// Fetches all row pointers anew and restores the current row and, for the row selection types, the
// selection by row object rather than by index. An open edit is cancelled first, since its row may
// be gone. If the rows were sorted before, they are sorted again.
void TKovrinGrid::RefreshData()
{
    if (FDestroying)
        return;
    if (EditorMode())
        CancelEdit();
    const bool rowTypes = FSelectionType == stOneRow || FSelectionType == stMultRows;
    std::vector<void*> selected;
    if (rowTypes)
    {
        GetSelectedRowObjects(&selected);
        FSelected.Clear();
    }
    // Remembered as an address and later just looked up in the new list, so the object behind it
    // may be gone by then.
    void* current = GetRowObject(GetCurrentDataRow());
    FRowObjects.clear();
    ResetEditState();
    if (FMediator)
    {
        // While the mediator is being asked the list is incomplete, and Sort refuses to run on it.
        KovrinGridFlagGuard updating(FRowsUpdating, true);
        const int count = FMediator->GetRowCount(this);
        FRowObjects.reserve(static_cast<size_t>(std::max(count, 0)));
        for (int i = 0; i < count; ++i)
            FRowObjects.push_back(FMediator->GetRow(this, i));
    }
    // At least one row remains below the header, so an empty grid with a header has 1 + 1 = 2
    // rows.
    SetRowCount(std::max(GetDataRowCount(), 1) + HeaderRowCount());
    // A row object gone leaves the current cell where it is: a header row
    // cannot be current.
    if (const int index = IndexOfRowObject(current); current && index >= 0)
        SetCurrentDataRow(index);
    InvalidateGrid();
    BeginCellEdit();
    // Sorting comes after the current row is restored and carries that row along itself.
    if (!FRowObjects.empty() && FSorted)
        Sort();
    if (rowTypes)
        SetSelectedRowObjects(&selected);
}

// Rebuilds the key list from the columns' sort orders and sorts the row pointers with the
// mediator's CompareRows. The current row and a row selection follow their objects. Afterwards the
// grid counts as sorted, so later refreshes sort again, even if there was nothing to sort now.
void TKovrinGrid::Sort()
{
    if (FRowsUpdating)
        throw EKovrinGrid("Can't sort rows when rows list is being updating.");
    // Going down to 0 first drops the keys of the last sort; without it a column no longer sorted
    // would leave its entry behind.
    FSortingColumns.SetCount(0);
    FSortingColumns.SetCount(FColumns->GetCount());
    for (const TKovrinGridColumn* column : FColumns->FItems)
        if (column->SortOrder() >= 0)
            FSortingColumns.Put(*column);
    if (FMediator && FRowObjects.size() > 1)
    {
        // Marks the sort as running and opens a fresh store of collation keys for this grid. As a
        // guard it also ends both when a comparison throws.
        struct Sorting
        {
            explicit Sorting(const TKovrinGrid* grid) : Grid(grid)
            {
                ++KovrinGridSorting;
                ++KovrinGridSortNumber;
                KovrinGridSortKeys[Grid].clear();
            }
            ~Sorting()
            {
                --KovrinGridSorting;
                KovrinGridSortKeys.erase(Grid);
            }
            const TKovrinGrid* Grid;
        } sorting(this);
        const bool rowTypes = FSelectionType == stOneRow || FSelectionType == stMultRows;
        std::vector<void*> selected;
        if (rowTypes)
            GetSelectedRowObjects(&selected);
        void* current = GetRowObject(GetCurrentDataRow());
        // A row equals itself without asking the mediator, which also spares the comparison of the
        // pivot with itself.
        auto compare = [this](void* a, void* b)
        { return a == b ? 0 : FMediator->CompareRows(this, FSortingColumns, a, b); };
        // Quicksort: the middle element as pivot, scanning from both ends;
        // recursion into the left part, a loop over the right one.
        std::function<void(int, int)> quickSort = [&](int left, int right)
        {
            int i = left;
            do
            {
                // The keys 3, 1, 2 show the course: with pivot 1 the ends 3 and 1 change places,
                // giving 1, 3, 2. The left part is done, and the loop goes on with the last two,
                // where 3 and 2 change places. Rows that compare equal may end up in a different
                // order than before.
                i = left;
                int j = right;
                // The pivot is kept as a pointer rather than an index, because the swaps may move
                // its row.
                void* pivot = FRowObjects[static_cast<size_t>((left + right) / 2)];
                do
                {
                    // Neither scan checks the end of the list: each stops at the pivot or at a row
                    // placed before. CompareRows must therefore give a consistent order.
                    while (compare(FRowObjects[static_cast<size_t>(i)], pivot) < 0)
                        ++i;
                    while (compare(FRowObjects[static_cast<size_t>(j)], pivot) > 0)
                        --j;
                    if (i <= j)
                    {
                        void*& a = FRowObjects[static_cast<size_t>(i)];
                        void*& b = FRowObjects[static_cast<size_t>(j)];
                        if (compare(a, b) != 0)
                            std::swap(a, b);
                        // Both indexes step on even when nothing was swapped, or two equal rows
                        // would hold the loop forever.
                        ++i;
                        --j;
                    }
                } while (i <= j);
                if (left < j)
                    quickSort(left, j);
                // The right part goes on in this loop instead of a further call, which saves
                // recursion depth.
                left = i;
            } while (i < right);
        };
        quickSort(0, GetDataRowCount() - 1);
        if (const int index = IndexOfRowObject(current); current && index >= 0)
            SetCurrentDataRow(index);
        if (rowTypes)
            SetSelectedRowObjects(&selected);
    }
    FSorted = true;
    InvalidateGrid();
}

// Columns whose names were derived from the old grid name are renamed along with the grid.
void TKovrinGrid::SetName(const QString& value)
{
    const QString old = objectName();
    if (old == value)
        return;
    setObjectName(value);
    FColumns->UpdateAutoNames(old);
}

void TKovrinGrid::BeginLoading()
{
    FLoading = true;
    FColumnsUpdating = true;
    // Starts from the present count, so a load that sets no fixed columns leaves it unchanged.
    FLoadedFixedCols = FixedCols();
}

void TKovrinGrid::Loaded()
{
    {
        KovrinGridFlagGuard updating(FColumnsUpdating, true);
        // The column count has to be in place before the fixed columns noted during loading are
        // applied.
        SetColCount(std::max(1, FColumns->GetVisibleCount()));
    }
    // Has to go down before SetFixedCols, which would otherwise just note the value again.
    FLoading = false;
    FColumnsUpdating = false;
    SetFixedCols(FLoadedFixedCols);
    FitColumnsToClientArea();
}

void TKovrinGrid::SetFixedCols(int value)
{
    // During loading the columns may not exist yet, so the number is kept for Loaded.
    if (FLoading)
    {
        FLoadedFixedCols = value;
        return;
    }
    TCustomGrid_ModifiedByKovrin::SetFixedCols(value);
}

void TKovrinGrid::SetHeaderRowCount(int value)
{
    // A grid has one header row or none; other numbers are brought to the nearer of the two.
    value = std::clamp(value, 0, 1);
    if (value == HeaderRowCount())
        return;
    if (value == 0)
        SetFixedRows(0);
    else
    {
        // The new row is added at the end and moved to the front, so the data rows slide down by
        // one and keep their order.
        SetRowCount(RowCount() + 1);
        MoveRow(RowCount() - 1, 0);
        SetFixedRows(1);
    }
    // The former header row is surplus now. With 5 data rows the count goes from 6 to 5; without
    // data one empty row stays.
    if (value == 0 && RowCount() > std::max(GetDataRowCount(), 1))
        SetRowCount(std::max(GetDataRowCount(), 1));
    InvalidateGrid();
}

int TKovrinGrid::GetColWidths(int index) const
{
    // The list does not exist yet during the first steps of the constructor, and a grid position
    // may have no column; both answer -1.
    const TKovrinGridColumn* column = FColumns ? FColumns->GetVisibleColumn(index) : nullptr;
    return column ? column->GetWidth() : -1;
}

void TKovrinGrid::SetColWidths(int index, int value)
{
    InvalidateGrid();
    if (TKovrinGridColumn* column = FColumns->GetVisibleColumn(index))
        column->SetWidth(value);
    ColWidthsChanged();
}

void TKovrinGrid::SetHeaderRowHeight(int value)
{
    if (value == FHeaderRowHeight)
        return;
    FHeaderRowHeight = value;
    RowHeightsChanged();
    InvalidateGrid();
}

// Finds the row object and the column of a cell. A negative column asks for the row alone and
// succeeds with a null column; a missing row fails with both null.
bool TKovrinGrid::GetCellAt(int gridCol, int dataRow, void*& row, TKovrinGridColumn*& column) const
{
    row = GetRowObject(dataRow);
    column = nullptr;
    if (!row)
        return false;
    if (gridCol < 0)
        return true;
    column = FColumns->GetVisibleColumn(gridCol);
    return column != nullptr;
}

bool TKovrinGrid::IsHeaderCell(int gridCol, int gridRow) const
{
    return gridCol >= 0 && gridCol < ColCount() && gridRow >= 0 && gridRow < HeaderRowCount();
}

bool TKovrinGrid::IsDataCell(int gridCol, int gridRow) const
{
    const int dataRow = GridRowToDataRow(gridRow);
    // The empty row shown in a grid without data is not a data cell, as its index is not below the
    // row count.
    return gridCol >= 0 && gridCol < ColCount() && dataRow >= 0 && dataRow < GetDataRowCount();
}

int TKovrinGrid::GetRowHeights(int index) const
{
    // Data rows have no heights of their own: they share the default height.
    return index < HeaderRowCount() ? HeaderRowHeight() : DefaultRowHeight();
}

void TKovrinGrid::SetRowHeights(int index, int value)
{
    // Setting one data row's height therefore changes all of them.
    if (index < HeaderRowCount())
        SetHeaderRowHeight(value);
    else
        SetDefaultRowHeight(value);
}

void TKovrinGrid::CalcSizingState(int x, int y, TGridState& state, int& index, int& sizingPos, int& sizingOfs,
                                  TGridDrawInfo& fixedInfo)
{
    TCustomGrid_ModifiedByKovrin::CalcSizingState(x, y, state, index, sizingPos, sizingOfs, fixedInfo);
    if (state != gsColSizing)
        return;
    const TKovrinGridColumn* column = FColumns->GetVisibleColumn(index);
    // The base has found the mouse on a column's edge. For a column that may not be resized this
    // is taken back, as if the mouse were elsewhere.
    if (column && !column->Resizeable())
    {
        state = gsNormal;
        index = -1;
    }
}

void TKovrinGrid::DeleteColumn(int col)
{
    if (col == Col() && EditorMode())
        HideEditor();
    const int oldCol = Col();
    TCustomGrid_ModifiedByKovrin::DeleteColumn(col);
    // The current column keeps its number after the deletion, or moves to the new last one: at 3
    // of 4 columns it becomes 2.
    SetCol(std::min(oldCol, ColCount() - 1));
}

// Gives the last resizeable visible column whatever width the others leave. With 300 pixels, two
// others of 100 and 80 and lines of 1 it gets 300 - 101 - 81 = 118. If nothing is left over, the
// widths stay as they are.
void TKovrinGrid::FitColumnsToClientArea()
{
    if (!FKovrinOptions.testFlag(kgColumnsFillClientArea) || FDestroying || !FColumns)
        return;
    TKovrinGridColumn* last = FColumns->LastResizeableVisible();
    if (!last)
        return;
    int width = ClientWidth();
    for (const TKovrinGridColumn* column : FColumns->FItems)
        if (column != last && column->Visible())
            width -= column->GetWidth() + GridLineWidth();
    if (width > 0)
        last->SetWidth(width);
}

void TKovrinGrid::Resize()
{
    TCustomGrid_ModifiedByKovrin::Resize();
    FitColumnsToClientArea();
    if (!FKovrinOptions.testFlag(kgKeepCurrentVisible) || FRowObjects.empty())
        return;
    TGridDrawInfo drawInfo;
    CalcDrawInfo(drawInfo);
    const int lastFull = drawInfo.Vert.LastFullVisibleCell;
    // Scrolls by as many rows as the current one lies below the last fully visible: with row 12,
    // last row 9 and top row 3 the new top row is 6. A current row above the top becomes the top
    // row.
    if (Row() > lastFull)
        SetTopRow(TopRow() + Row() - lastFull);
    else if (Row() < TopRow())
        SetTopRow(Row());
}

void TKovrinGrid::ColumnMoved(int fromIndex, int toIndex)
{
    TCustomGrid_ModifiedByKovrin::ColumnMoved(fromIndex, toIndex);
    // The move was made by the grid itself to follow the list, which is in order already.
    if (FColumnsUpdating)
        return;
    // Both positions are looked up in the list as it was before the move, since it is reordered
    // below.
    TKovrinGridColumn* moved = FColumns->GetVisibleColumn(fromIndex);
    TKovrinGridColumn* target = FColumns->GetVisibleColumn(toIndex);
    if (!moved || !target || moved == target)
        return;
    auto& items = FColumns->FItems;
    int to = FColumns->IndexOf(target);
    const int from = FColumns->IndexOf(moved);
    // On a move to the right, hidden columns that directly follow the target are passed over, so
    // the moved column lands behind them. On a move to the left it goes straight before the
    // target.
    if (toIndex > fromIndex)
        while (to + 1 < static_cast<int>(items.size()) && !items[static_cast<size_t>(to) + 1]->Visible())
            ++to;
    // When moving right, the removal shifts the target down by one, so inserting at the old index
    // places the column behind it.
    items.erase(items.begin() + from);
    items.insert(items.begin() + to, moved);
    InvalidateGrid();
}

void TKovrinGrid::TopLeftChanged()
{
    TCustomGrid_ModifiedByKovrin::TopLeftChanged();
    // After scrolling the editor would stay behind its cell without new bounds.
    if (FEditor)
        FEditor->UpdateBounds(Col(), GetCurrentDataRow());
}

void TKovrinGrid::DoExit()
{
    if (OnExit)
        OnExit(this);
}

bool TKovrinGrid::CanFocus() const
{
    return !EditorMode() && isEnabled() && isVisible();
}

void TKovrinGrid::Initialize()
{
    TCustomGrid_ModifiedByKovrin::Initialize();
    FAnchorCell = {-1, -1};
    FLastCell = {-1, -1};
    // Forgets the prepared cell, so that BeginCellEdit does not return early for an unchanged
    // position.
    FPreparedCell = {-1, -1};
    BeginCellEdit();
}

void TKovrinGrid::SelectionMoved(const TGridRect& oldSel)
{
    TCustomGrid_ModifiedByKovrin::SelectionMoved(oldSel);
    // The new current cell gets its editor at once, before any key or click asks for it.
    BeginCellEdit();
}

bool TKovrinGrid::SelectCell(int col, int row)
{
    // Header rows cannot become current. The check below refuses the empty row of a grid without
    // data in the same way.
    if (FDestroying || row < HeaderRowCount())
        return false;
    const int dataRow = GridRowToDataRow(row);
    if (dataRow >= GetDataRowCount())
        return false;
    bool maySelect = true;
    void* rowObject = nullptr;
    TKovrinGridColumn* column = nullptr;
    // The handler is asked with the selection allowed and may refuse it. A position without a
    // column is not put to it.
    if (OnSelectDataCell && GetCellAt(col, dataRow, rowObject, column))
        OnSelectDataCell(this, column->Tag(), rowObject, maySelect);
    return maySelect;
}

// ---------------------------------------------------------------------------
// Editing

template <class F> void TKovrinGrid::Unsuppressed(F&& call)
{
    // Lifts a suppression for this one call, as UpdateEdit and HideEdit do nothing while the flag
    // is up; the former state then returns.
    KovrinGridFlagGuard unsuppressed(FSuppressEdit, false);
    call();
}

void TKovrinGrid::ResetEditState()
{
    FPreparedCell = {-1, -1};
}

void TKovrinGrid::FreeTemporaryEditor()
{
    // The grid owns an editor only when it was made for a single cell. The others belong to their
    // columns and must not be deleted here.
    if (FEditorTemporary)
    {
        delete FEditor;
        FEditor = nullptr;
        FEditorTemporary = false;
    }
}

// Puts away the last cell's editor and prepares the one for the current cell, in this order: close
// the edit, hide the editor at its old position, clear the edit state, ask the mediator for the
// type and show the new editor. Calling it again for the same cell does nothing, so methods that
// need a fresh start reset FPreparedCell first.
void TKovrinGrid::BeginCellEdit()
{
    const TGridCoord cell{Col(), Row()};
    if (cell == FPreparedCell && !FDestroying)
        return;
    if (EditorMode())
        HideEditor();
    if (FEditor)
    {
        // FPreparedCell still names the old cell here; it is overwritten further down.
        FEditor->Hide(FPreparedCell.X, GridRowToDataRow(FPreparedCell.Y));
        FreeTemporaryEditor();
        // A column's own editor is just let go, not freed.
        FEditor = nullptr;
    }
    FEditColumn = nullptr;
    FEditRow = nullptr;
    FEditType = etNone;
    if (FDestroying || !FColumns)
        return;
    FPreparedCell = cell;
    const int dataRow = GetCurrentDataRow();
    void* row = nullptr;
    TKovrinGridColumn* column = nullptr;
    // A cell without a data row keeps the edit type etNone and so cannot be edited.
    if (!GetCellAt(cell.X, dataRow, row, column))
        return;
    FEditColumn = column;
    FEditRow = row;
    FEditType = column->EditType();
    // The mediator sees the column's type and may replace it for this cell alone.
    if (FMediator)
        FMediator->GetEditType(this, column->Tag(), row, FEditType);
    // The default edit is handled by the base class and needs no editor object.
    if (FEditType == etNone || FEditType == etDefaultEdit)
        return;
    // The column's own editor is used when the type was left as it was; for another type one is
    // made that lives just as long as this cell is current.
    if (FEditType == column->EditType())
        FEditor = column->Editor();
    else if (TKovrinGridInCellEditorClass editorClass = EditorClassFor(FEditType))
    {
        FEditor = editorClass(this);
        FEditorTemporary = FEditor != nullptr;
        if (auto* control = dynamic_cast<TKovrinGridInCellControlEditor*>(FEditor); control && column->EditorControl())
        {
            try
            {
                // A temporary editor borrows the control set for the column, if it is of a class
                // it can use.
                control->SetEditorControl(column->EditorControl());
            }
            catch (const EKovrinGridEditor&)
            {
                // A control of another class: the mediator's PrepareEditor
                // may still give one.
            }
        }
    }
    if (FEditor)
        FEditor->Show(cell.X, dataRow);
}

// Picks the function that creates an editor for the type, or null if there is none. The mediator
// comes last and can replace the choice or supply a class for a type not listed here.
TKovrinGridInCellEditorClass TKovrinGrid::EditorClassFor(TEditType editType)
{
    TKovrinGridInCellEditorClass editorClass = nullptr;
    switch (editType)
    {
    case etCustom:
        editorClass = &TKovrinGridInCellCustomControl::Create;
        break;
    case etCustomEdit:
        editorClass = &TKovrinGridInCellEdit::Create;
        break;
    case etComboBox:
        editorClass = &TKovrinGridInCellComboBox::Create;
        break;
    case etCheckBox:
        editorClass = &TKovrinGridInCellCheckBox::Create;
        break;
    case etSpinEdit:
        editorClass = &TKovrinGridInCellSpinEdit::Create;
        break;
    case etMemo:
        editorClass = &TKovrinGridInCellMemo::Create;
        break;
    case etDialog:
        editorClass = &TKovrinGridInCellDialog::Create;
        break;
    default:
        break;
    }
    if (FMediator)
        FMediator->GetEditorClass(this, editType, editorClass);
    return editorClass;
}

bool TKovrinGrid::CanEditShow()
{
    return TCustomGrid_ModifiedByKovrin::CanEditShow() && FEditType != etNone;
}

void TKovrinGrid::ShowEditor()
{
    if (FRowObjects.empty())
        return;
    Unsuppressed([this] { TCustomGrid_ModifiedByKovrin::ShowEditor(); });
    // An editor without a control, such as the check box, does its work at once in UpdateEdit, so
    // editor mode is left again straight away.
    if (FEditType != etDefaultEdit && !dynamic_cast<TKovrinGridInCellControlEditor*>(FEditor))
        HideEditor();
}

void TKovrinGrid::HideEditor()
{
    Unsuppressed([this] { TCustomGrid_ModifiedByKovrin::HideEditor(); });
}

void TKovrinGrid::UpdateEdit()
{
    if (FSuppressEdit || FEditType == etNone)
        return;
    if (FEditType == etDefaultEdit)
    {
        // An edit counts as accepted from its start; CancelEdit is what clears this before the
        // editor is hidden.
        FAccept = true;
        TCustomGrid_ModifiedByKovrin::UpdateEdit();
        return;
    }
    if (!CanEditShow())
        return;
    if (auto* control = dynamic_cast<TKovrinGridInCellControlEditor*>(FEditor))
    {
        FAccept = true;
        control->BeginEditing();
    }
    else if (auto* checkBox = dynamic_cast<TKovrinGridInCellCheckBox*>(FEditor))
        checkBox->Execute();
}

void TKovrinGrid::HideEdit()
{
    if (FSuppressEdit || FEditType == etNone)
        return;
    if (FEditType == etDefaultEdit)
    {
        TCustomGrid_ModifiedByKovrin::HideEdit();
        return;
    }
    // Ends an active edit and passes on whether its value is to be stored.
    if (auto* control = dynamic_cast<TKovrinGridInCellControlEditor*>(FEditor); control && control->Active())
        control->EndEditing(FAccept);
}

void TKovrinGrid::ShowEditorChar(QChar ch)
{
    if (FRowObjects.empty() || FEditType == etNone)
        return;
    if (FEditType == etDefaultEdit)
    {
        TCustomGrid_ModifiedByKovrin::ShowEditorChar(ch);
        return;
    }
    // A character the editor cannot use does not open it.
    if (FEditor && !FEditor->AcceptsChar(ch))
        return;
    ShowEditor();
    // The character is passed on after the editor is open, so it becomes the first one typed; if
    // the editor did not stay open it is dropped.
    if (FEditor && EditorMode())
        FEditor->SendChar(ch);
}

void TKovrinGrid::UpdateText()
{
    // The base's way of storing the text is cut off for a cancelled edit.
    if (FAccept)
        TCustomGrid_ModifiedByKovrin::UpdateText();
}

void TKovrinGrid::CancelEdit()
{
    // Cleared before the editor is hidden, because HideEdit and UpdateText look at it to decide
    // about storing.
    FAccept = false;
    HideEditor();
}

QString TKovrinGrid::GetEditText(int col, int row)
{
    void* rowObject = nullptr;
    TKovrinGridColumn* column = nullptr;
    if (!FMediator || !GetCellAt(col, GridRowToDataRow(row), rowObject, column))
        return QString();
    QVariant value;
    // Asked with vpEdit, so the mediator can give a text for editing that differs from the one
    // displayed.
    FMediator->GetCellValue(this, column->Tag(), rowObject, vpEdit, value);
    return value.toString();
}

void TKovrinGrid::SetEditText(int col, int row, const QString& value)
{
    void* rowObject = nullptr;
    TKovrinGridColumn* column = nullptr;
    if (!FMediator || !GetCellAt(col, GridRowToDataRow(row), rowObject, column))
        return;
    // Only a changed text is stored.
    if (GetEditText(col, row) == value)
        return;
    FMediator->SetCellValue(this, column->Tag(), rowObject, QVariant(value));
    InvalidateCell(col, row);
}

// ---------------------------------------------------------------------------
// Hints and the keyboard's context menu

bool TKovrinGrid::CellHintAt(const QPoint& point, TKovrinGridHintInfo& hint)
{
    // Fills in a hint for the cell under the point, which is given in viewport coordinates. The
    // caller's hint is written only when the result is true.
    if (!FMediator)
        return false;
    int col = -1;
    int gridRow = -1;
    MouseToCell(point.x(), point.y(), col, gridRow);
    TKovrinGridColumn* column = FColumns->GetVisibleColumn(col);
    if (!column)
        return false;
    void* row = nullptr;
    const bool header = IsHeaderCell(col, gridRow);
    // Excludes empty space and the row of a grid without data, for which the mediator would have
    // no row object.
    const bool data = !header && GetCellAt(col, GridRowToDataRow(gridRow), row, column);
    if (!header && !data)
        return false;
    const TCellAttributes& attributes = header ? static_cast<TCellAttributes&>(column->HeaderAttributes())
                                               : column->DataAttributes();
    if (!attributes.ShowCellHints())
        return false;
    TKovrinGridHintInfo info;
    info.CursorRect = CellRect(col, gridRow);
    // The proposed place is 2 pixels below the cell's lower left corner, in screen coordinates;
    // the mediator may change it.
    info.HintPos = viewport()->mapToGlobal(QPoint(info.CursorRect.left(), info.CursorRect.bottom() + 2));
    bool mayShow = true;
    if (header)
        FMediator->GetHeaderHint(this, column->Tag(), mayShow, info);
    else
        FMediator->GetCellHint(this, column->Tag(), row, mayShow, info);
    if (!mayShow)
        return false;
    hint = info;
    return true;
}

bool TKovrinGrid::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip)
    {
        auto* help = static_cast<QHelpEvent*>(event);
        TKovrinGridHintInfo hint;
        if (CellHintAt(help->pos(), hint) && !hint.HintStr.isEmpty())
            QToolTip::showText(hint.HintPos, PlainToolTip(hint.HintStr), viewport(), hint.CursorRect);
        else
        {
            // Removes a tip still showing for another cell. The event is reported as handled all
            // the same, so the base does not show one of its own.
            QToolTip::hideText();
            event->ignore();
        }
        return true;
    }
    return TCustomGrid_ModifiedByKovrin::viewportEvent(event);
}

bool TKovrinGrid::event(QEvent* event)
{
    if (event->type() == QEvent::ContextMenu)
    {
        auto* menu = static_cast<QContextMenuEvent*>(event);
        if (menu->reason() == QContextMenuEvent::Keyboard)
        {
            // From the keyboard: at the current cell's top left corner.
            const QRect cell = CellRect(Col(), Row());
            // The cell's rectangle is in viewport coordinates and the event's in those of the
            // grid, hence the mapping. An empty rectangle, for a cell that is not on view, gives
            // the viewport's corner.
            const QPoint at = viewport()->mapTo(this, cell.isEmpty() ? QPoint(0, 0) : cell.topLeft());
            QContextMenuEvent moved(QContextMenuEvent::Keyboard, at, mapToGlobal(at), menu->modifiers());
            const bool handled = TCustomGrid_ModifiedByKovrin::event(&moved);
            // The caller looks at the original event, so the outcome for the replacement is copied
            // back.
            event->setAccepted(moved.isAccepted());
            return handled;
        }
    }
    return TCustomGrid_ModifiedByKovrin::event(event);
}

// ---------------------------------------------------------------------------
// Mediator

void TKovrinGridMediator::GetCellValue(TKovrinGrid*, int, void*, TKovrinGridValuePurpose, QVariant& value)
{
    // A mediator that does not override this shows empty cells. The neighbouring methods are
    // optional as well: left alone, they keep the values passed in by reference, such as font,
    // brush or edit type.
    value = QString();
}

void TKovrinGridMediator::SetCellValue(TKovrinGrid*, int, void*, const QVariant&) {}

void TKovrinGridMediator::GetColumnColors(TKovrinGrid*, int, TKovrinGridCellState, QFont&, QBrush&, TCellTextLayout&) {}

void TKovrinGridMediator::GetCellColors(TKovrinGrid*, int, void*, TKovrinGridCellState, QFont&, QBrush&,
                                        TCellTextLayout&)
{
}

void TKovrinGridMediator::GetCellFontColor(TKovrinGrid*, int, void*, TKovrinGridCellState, QColor&) {}

void TKovrinGridMediator::DrawCell(TKovrinGrid*, int, void*, TKovrinGridCellState, QRect&) {}

// Untouched, the type stays the one set for the column.
void TKovrinGridMediator::GetEditType(TKovrinGrid*, int, void*, TEditType&) {}

void TKovrinGridMediator::PrepareEditor(TKovrinGrid*, int, void*, TEditType, QWidget*&) {}

void TKovrinGridMediator::GetEditorClass(TKovrinGrid*, TEditType, TKovrinGridInCellEditorClass&) {}

void TKovrinGridMediator::LoadCustomControl(TKovrinGrid*, QWidget*, int, void*, QWidget*&) {}

void TKovrinGridMediator::StoreCustomControl(TKovrinGrid*, QWidget*, int, void*) {}

void TKovrinGridMediator::EditButtonClick(TKovrinGrid*, int, void*) {}

// Compares by the first key and goes on to the next while the rows are equal; a descending key
// turns its result round. If the first key gives 0 and the second, descending, gives -1, the
// result is 1.
int TKovrinGridMediator::CompareRows(TKovrinGrid* grid, const TSortingColumnsList& keys, void* a, void* b)
{
    for (int position = 0; position < keys.Count(); ++position)
    {
        const TSortingColumnsList::TSortingColumn* key = keys.Get(position);
        // The first unfilled place ends the list, so sort orders need to run from 0 without gaps
        // for all of them to count.
        if (!key)
            break;
        const int result = CompareCells(grid, key->Tag, key->CaseSensitive != 0, a, b);
        if (result != 0)
            return key->Descending ? -result : result;
    }
    return 0;
}

namespace
{
// One collator per case rule, made again when the default locale changed.
// Comparing locales costs about as much as a comparison of short texts, so
// within one Sort of a grid the locale is looked at once only.
QCollator& KovrinGridCollator(bool caseSensitive)
{
    static QCollator collators[2];
    static bool made[2] = {false, false};
    static unsigned checkedSort[2] = {0, 0};
    const int which = caseSensitive ? 1 : 0;
    QCollator& collator = collators[which];
    bool& isMade = made[which];
    // The number is the one of the latest sort, so the locale is looked at once in each and at
    // every call outside a sort. Sorts count from 1, which keeps the initial 0 from passing as
    // checked.
    const bool checked = KovrinGridSorting > 0 && checkedSort[which] == KovrinGridSortNumber;
    checkedSort[which] = KovrinGridSortNumber;
    if (!isMade || (!checked && collator.locale() != QLocale()))
    {
        collator = QCollator(QLocale());
        collator.setCaseSensitivity(caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
        isMade = true;
    }
    return collator;
}
} // namespace

namespace
{
// A cell value's text, read in place when the value holds a string: a sort
// compares each row many times, and the copies cost as much as a comparison
// of short texts.
const QString& KovrinGridCellText(const QVariant& value, QString& converted)
{
    // The reference leads into the value itself or into converted, so both have to outlive its
    // use.
    if (value.metaType().id() == QMetaType::QString)
        return *static_cast<const QString*>(value.constData());
    converted = value.toString();
    return converted;
}
} // namespace

// During a sort the rows are compared by collation keys, made on a row's first appearance and kept
// until the sort ends. Outside a sort the two texts are fetched and compared directly, as a key
// would pay off only through repeated use.
int TKovrinGridMediator::CompareCells(TKovrinGrid* grid, int tag, bool caseSensitive, void* a, void* b)
{
    if (const auto sorting = KovrinGridSortKeys.find(grid); sorting != KovrinGridSortKeys.end())
    {
        // A plain search will do, as the list holds one entry per sort column.
        auto column = std::find_if(sorting->second.begin(), sorting->second.end(),
                                   [tag, caseSensitive](const TKovrinGridSortKeyColumn& keys)
                                   { return keys.Tag == tag && keys.CaseSensitive == caseSensitive; });
        // Inserting may move the other entries, so the iterator is taken anew from the insertion.
        if (column == sorting->second.end())
            column =
                sorting->second.insert(sorting->second.end(), TKovrinGridSortKeyColumn{tag, caseSensitive, {}});
        const auto key = [&](void* row) -> const QCollatorSortKey&
        {
            auto found = column->Keys.find(row);
            if (found == column->Keys.end())
            {
                QVariant value;
                // Asked with vpSort, so the sorting text may differ from the one displayed.
                GetCellValue(grid, tag, row, vpSort, value);
                QString converted;
                QCollatorSortKey made = KovrinGridCollator(caseSensitive).sortKey(KovrinGridCellText(value, converted));
                found = column->Keys.emplace(row, std::move(made)).first;
            }
            return found->second;
        };
        // Map nodes stay where they are: the first key outlives the second's insertion.
        const QCollatorSortKey& keyA = key(a);
        return keyA.compare(key(b));
    }
    QVariant valueA;
    QVariant valueB;
    GetCellValue(grid, tag, a, vpSort, valueA);
    GetCellValue(grid, tag, b, vpSort, valueB);
    QString convertedA;
    QString convertedB;
    return KovrinGridCollator(caseSensitive)
        .compare(KovrinGridCellText(valueA, convertedA), KovrinGridCellText(valueB, convertedB));
}

// Left alone, this and the next method keep the hint text empty, and viewportEvent then shows no
// tip.
void TKovrinGridMediator::GetHeaderHint(TKovrinGrid*, int, bool&, TKovrinGridHintInfo&) {}

void TKovrinGridMediator::GetCellHint(TKovrinGrid*, int, void*, bool&, TKovrinGridHintInfo&) {}
