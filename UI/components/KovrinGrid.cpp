#include "KovrinGrid.h"

#include "KovrinModified_Grids.h"

#include <QApplication>
#include <QFontInfo>
#include <QPalette>

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <typeinfo>

std::int32_t TIntList::Item(int index) const
{
    return FItems.at(static_cast<size_t>(index));
}

void TIntList::Add(std::int32_t value)
{
    FItems.push_back(value);
}

void TIntList::Insert(int index, std::int32_t value)
{
    if (index < 0 || index > Count())
        throw std::out_of_range("TIntList::Insert");
    FItems.insert(FItems.begin() + index, value);
}

void TIntList::Delete(int index)
{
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

bool TIntervalsList::Find(std::int32_t value, int& position) const
{
    int low = 0;
    int high = IntervalCount() - 1;
    while (low <= high)
    {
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
    position = 2 * low;
    return false;
}

bool TIntervalsList::Contains(std::int32_t value) const
{
    int position = 0;
    return Find(value, position);
}

std::int64_t TIntervalsList::ItemCount() const
{
    std::int64_t count = 0;
    for (int k = 0; k < IntervalCount(); ++k)
        count += std::int64_t{FBounds.Item(2 * k + 1)} - FBounds.Item(2 * k) + 1;
    return count;
}

std::int32_t TIntervalsList::Bound(int index, bool high) const
{
    return FBounds.Item(2 * index + (high ? 1 : 0));
}

void TIntervalsList::MergeWithNext(int position)
{
    if (position < 0 || position + 3 >= FBounds.Count())
        return;
    const std::int32_t high = FBounds.Item(position + 1);
    const std::int32_t nextLow = FBounds.Item(position + 2);
    const std::int32_t nextHigh = FBounds.Item(position + 3);
    if (std::int64_t{high} + 1 < nextLow)
        return;
    FBounds.SetItem(position + 1, std::max(high, nextHigh));
    FBounds.Delete(position + 2);
    FBounds.Delete(position + 2);
    Changed();
}

void TIntervalsList::Add(std::int32_t value)
{
    int position = 0;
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
        MergeWithNext(position - 2);
    }
    else
    {
        FBounds.Insert(position, value);
        FBounds.Insert(position + 1, value);
    }
    Changed();
}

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

void TIntervalsList::Remove(std::int32_t value)
{
    int position = 0;
    if (!Find(value, position))
        return;
    const std::int32_t low = FBounds.Item(position);
    const std::int32_t high = FBounds.Item(position + 1);
    if (low == high)
    {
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
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    return name;
}

TFontStyles KovrinGridStylesOf(const QFont& font)
{
    TFontStyles styles;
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
    font.setBold(styles.testFlag(fsBold));
    font.setItalic(styles.testFlag(fsItalic));
    font.setUnderline(styles.testFlag(fsUnderline));
    font.setStrikeOut(styles.testFlag(fsStrikeOut));
}

// The height a platform font reads as: minus its character height in pixels.
int KovrinGridHeightOf(const QFont& font)
{
    return -QFontInfo(font).pixelSize();
}

TFontPitch KovrinGridPitchOf(const QFont& font)
{
    return font.fixedPitch() ? fpFixed : fpDefault;
}
} // namespace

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
    FParent = value;
}

bool TCellMargins::IsDefault() const
{
    return !FParent || !(FLeftSet || FTopSet || FRightSet || FBottomSet);
}

void TCellMargins::Reset()
{
    if (FParent)
        FLeftSet = FTopSet = FRightSet = FBottomSet = false;
    Changed();
}

void TCellMargins::SetDefaultValues(int value)
{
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
    FLeftSet = FTopSet = FRightSet = FBottomSet = false;
    SetLeft(left);
    SetTop(top);
    SetRight(right);
    SetBottom(bottom);
}

void TCellMargins::Changed()
{
    if (FOwner)
        FOwner->Changed();
}

// Font definitions -------------------------------------------------------

TFontDef::TFontDef(TCellAttributes* owner) : FOwner(owner) {}

bool TFontDef::OwnerFont(QFont& font, QColor& color) const
{
    TCustomGrid_ModifiedByKovrin* control = FOwner ? FOwner->OwnerControl() : nullptr;
    if (!control)
        return false;
    font = control->font();
    color = control->palette().color(QPalette::Text);
    return true;
}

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

void TFontDef::Reset()
{
    FCharsetSet = FColorSet = FHeightSet = FNameSet = FPitchSet = false;
    FStyleSet = TFontStyles();
    Changed();
}

void TFontDef::ApplyTo(QFont& font, QColor& color) const
{
    if (FParent)
        FParent->ApplyTo(font, color);
    // Fonts here carry no character set: a set one changes nothing.
    if (FColorSet)
        color = FColor;
    if (FHeightSet)
    {
        if (FHeight != 0)
            font.setPixelSize(std::abs(FHeight));
    }
    if (FNameSet && !FName.isEmpty())
        font.setFamily(FName);
    if (FPitchSet && FPitch != fpDefault)
        font.setFixedPitch(FPitch == fpFixed);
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
    const std::uint8_t charset = definition->Charset();
    const QColor color = definition->Color();
    const int height = definition->Height();
    const QString name = definition->Name();
    const TFontPitch pitch = definition->Pitch();
    const TFontStyles style = definition->Style();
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

TCellAttributes::TCellAttributes(QObject* owner) : FOwner(owner)
{
    static const char* const notValid = " is not a valid Owner for TCellAttributes";
    if (!owner)
        throw EKovrinGridAttributes(std::string("nil") + notValid);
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
    return FColumn ? FColumn->AttributesGrid() : FGrid;
}

void TCellAttributes::SetParent(TCellAttributes* value)
{
    FParent = value;
    FTextMargins->SetParent(value ? value->FTextMargins.get() : nullptr);
    FFont->SetParent(value ? value->FFont.get() : nullptr);
}

void TCellAttributes::MarkSet(bool& flag)
{
    if (FParent)
        flag = true;
    else
        FAllDefault = false;
}

TAlignment TCellAttributes::Alignment() const
{
    return FAlignmentSet || !FParent ? FAlignment : FParent->Alignment();
}

void TCellAttributes::SetAlignment(TAlignment value)
{
    if (value == Alignment())
        return;
    FAlignment = value;
    MarkSet(FAlignmentSet);
    Changed();
}

QColor TCellAttributes::Color() const
{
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
    const bool nothingSet =
        FParent ? !(FAlignmentSet || FColorSet || FSelectedColorSet || FSelectedFontColorSet || FDrawTextStyleSet ||
                    FWordWrapSet || FAutoCalcWidthSet || FShowCellHintsSet)
                : FAllDefault;
    return nothingSet && FTextMargins->IsDefault() && FFont->IsDefault();
}

void TCellAttributes::SetAllDefault(bool value)
{
    if (value && !AllDefault())
        Reset();
}

bool TCellAttributes::IsStoredAlignment() const
{
    return FParent ? FAlignmentSet : Alignment() != taLeftJustify;
}

bool TCellAttributes::IsStoredColor() const
{
    return FParent && FColorSet;
}

bool TCellAttributes::IsStoredDrawTextStyle() const
{
    return FParent ? FDrawTextStyleSet : DrawTextStyle() != dtClipping;
}

bool TCellAttributes::IsStoredTextMargins() const
{
    if (!FParent)
        return true;
    return FTextMargins->IsStoredLeft() || FTextMargins->IsStoredTop() || FTextMargins->IsStoredRight() ||
           FTextMargins->IsStoredBottom();
}

bool TCellAttributes::IsStoredWordWrap() const
{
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
    if (attributes == this)
        return;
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
    if (TCustomGrid_ModifiedByKovrin* control = OwnerControl())
        control->InvalidateGrid();
}

TSelectableCellAttributes::TSelectableCellAttributes(QObject* owner)
    : TCellAttributes(owner), FSelectedColor(clHighlight()), FSelectedFontColor(clHighlightText())
{
}

QColor TSelectableCellAttributes::SelectedColor() const
{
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
    const QColor selectedColor = selectable ? selectable->SelectedColor() : QColor();
    const QColor selectedFontColor = selectable ? selectable->SelectedFontColor() : QColor();
    TCellAttributes::Assign(source);
    if (selectable)
    {
        SetSelectedColor(selectedColor);
        SetSelectedFontColor(selectedFontColor);
    }
}

TKovrinGridDefaultCellsAttributes::TKovrinGridDefaultCellsAttributes(TCustomGrid_ModifiedByKovrin* grid)
    : FHeader(std::make_unique<TCellAttributes>(grid)), FData(std::make_unique<TSelectableCellAttributes>(grid))
{
}

void TKovrinGridDefaultCellsAttributes::Assign(const TKovrinGridDefaultCellsAttributes& source)
{
    FHeader->Assign(*source.FHeader);
    FData->Assign(*source.FData);
}
