#include "ListBoxAppearance.h"

#include "AssertionFailed.h"
#include "QVUserGraphicRes.h"
#include "PlainToolTip.h"

#include <QCursor>
#include <QListWidget>
#include <QPainter>
#include <QToolTip>
#include <QVariant>

namespace
{
const char* const CursorProperty = "ListBoxCursor";

QCursor CursorOfNumber(int number)
{
    switch (number)
    {
    case CR_DEFAULT:
        return QCursor(Qt::ArrowCursor);
    case CR_HAND_POINT:
        return QCursor(Qt::PointingHandCursor);
    case CR_VSPLIT:
        return QCursor(Qt::SplitVCursor);
    default:
        return GetScreenCursor(number);
    }
}
} // namespace

// ---- parts ----------------------------------------------------------------------------

const QImage* TGenericListBoxAppearanceItem::GetImage(bool) const
{
    return nullptr;
}

QString TGenericListBoxAppearanceItem::GetHint() const
{
    return QString();
}

void TGenericListBoxAppearanceItem::Draw(QPainter* dc, const QPoint& rowOrigin, bool hot)
{
    QV_ASSERT(FVisible, "ListBoxAppearance");
    if (const QImage* image = GetImage(hot))
        DrawResourceBitmap(dc, image, FBounds.translated(rowOrigin));
}

bool TGenericListBoxAppearanceItem::HitTest(const QPoint& point) const
{
    return FVisible && FBounds.contains(point);
}

// ---- rows -----------------------------------------------------------------------------

void TListBoxItemAppearance::Layout(QPainter*, const QRect& rect)
{
    FRect = AdjustRect(rect);
    const QRect origin(0, 0, FRect.width(), FRect.height());
    for (const auto& item : FItems)
        item->Layout(origin, FUnit);
}

void TListBoxItemAppearance::DrawItems(QPainter* dc, const QFont*, const TGenericListBoxAppearanceItem* hotItem)
{
    for (const auto& item : FItems)
        if (item->Visible())
            item->Draw(dc, FRect.topLeft(), item.get() == hotItem);
}

TGenericListBoxAppearanceItem* TListBoxItemAppearance::ItemAt(const QPoint& point) const
{
    for (const auto& item : FItems)
        if (item->HitTest(point))
            return item.get();
    return nullptr;
}

TGenericListBoxAppearanceItem* TListBoxItemAppearance::GetItem(int index) const
{
    return FItems.at(static_cast<size_t>(index)).get();
}

TGenericListBoxAppearanceItem* TListBoxItemAppearance::AddItem(std::unique_ptr<TGenericListBoxAppearanceItem> item)
{
    FItems.push_back(std::move(item));
    return FItems.back().get();
}

// ---- the list -------------------------------------------------------------------------

int TListBoxAppearance::GetRowHeight(int index, QPainter* dc) const
{
    QV_ASSERT(index >= 0 && index < GetCount(), "ListBoxAppearance");
    return FRows[static_cast<size_t>(index)]->GetHeight(dc);
}

void TListBoxAppearance::MouseEnter()
{
    FMouseInside = true;
    Invalidate();
}

void TListBoxAppearance::MouseLeave()
{
    FMouseInside = false;
    FHotItem = nullptr;
    Invalidate();
}

TGenericListBoxAppearanceItem* TListBoxAppearance::UpdateHotItem(TListBoxItemAppearance* row, const QPoint& point)
{
    TGenericListBoxAppearanceItem* item = row != nullptr ? row->ItemAt(point) : nullptr;
    if (FMouseInside && item != FHotItem)
    {
        FHotItem = item;
        Invalidate();
    }
    return item;
}

void TListBoxAppearance::Clear()
{
    FHotItem = nullptr;
    FRows.clear();
}

TListBoxItemAppearance* TListBoxAppearance::GetRow(int index) const
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return FRows[static_cast<size_t>(index)].get();
}

TListBoxItemAppearance* TListBoxAppearance::AddRow(std::unique_ptr<TListBoxItemAppearance> row)
{
    FRows.push_back(std::move(row));
    return FRows.back().get();
}

int ListBoxCursor(const QListWidget* listBox)
{
    const QVariant cursor = listBox->property(CursorProperty);
    return cursor.isValid() ? cursor.toInt() : CR_DEFAULT;
}

namespace
{
void SetListBoxCursor(QListWidget* listBox, int cursor)
{
    if (ListBoxCursor(listBox) == cursor)
        return;
    listBox->setProperty(CursorProperty, cursor);
    listBox->viewport()->setCursor(CursorOfNumber(cursor));
}
} // namespace

void TListBoxAppearance::ClearHint(QListWidget* listBox)
{
    listBox->setToolTip(QString());
    QToolTip::hideText();
    FHintRect = QRect();
}

void TListBoxAppearance::TrackMouse(QListWidget* listBox, TListBoxItemAppearance* row, int defaultCursor, int x,
                                    int y)
{
    if (row == nullptr)
    {
        UpdateHotItem(nullptr, QPoint());
        ClearHint(listBox);
        SetListBoxCursor(listBox, defaultCursor);
        return;
    }
    TGenericListBoxAppearanceItem* item = UpdateHotItem(row, QPoint(x - row->Rect().left(), y - row->Rect().top()));
    if (item == nullptr)
    {
        ClearHint(listBox);
        SetListBoxCursor(listBox, defaultCursor);
        return;
    }
    if (!FHintRect.contains(x, y))
    {
        ClearHint(listBox);
        const QString hint = item->GetHint();
        listBox->setToolTip(PlainToolTip(hint));
        if (!hint.isEmpty())
            QToolTip::showText(listBox->viewport()->mapToGlobal(QPoint(x, y)), PlainToolTip(hint), listBox->viewport());
        FHintRect = item->Bounds().translated(row->Rect().topLeft());
    }
    SetListBoxCursor(listBox, item->GetCursor());
}
