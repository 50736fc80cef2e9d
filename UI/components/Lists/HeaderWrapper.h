#pragma once

// Takes over the painting of a report list's column header: a flat
// button-face header with separators, end-ellipsed column texts, an 8 by 8
// sort arrow on the sort column and a raised frame; a double click on a
// divider sizes the column to at least its caption, margins and arrow.
// The voicemail window uses it. User-interface thread only.

#include <QPointer>
#include <QObject>

#include <stdexcept>

class QHeaderView;
class QPainter;
class QTreeView;

// Raised with an empty message for a wrapper made for no list.
class EListViewHeaderWrapperError : public std::runtime_error
{
public:
    EListViewHeaderWrapperError() : std::runtime_error("") {}
};

class TListViewHeaderWrapper final : public QObject
{
public:
    explicit TListViewHeaderWrapper(QTreeView* listView);
    ~TListViewHeaderWrapper() override;

    QTreeView* ListView() const { return FListView; }
    QHeaderView* Header() const;

    bool SortAscending() const { return FSortAscending; }
    void SetSortAscending(bool value);
    // A header item (logical column) index.
    int SortColumn() const { return FSortColumn; }
    void SetSortColumn(int headerItemIndex);
    // Alignment 0 left, 1 right, 2 centre, of the item shown at the display
    // position; nothing out of range.
    void SetColumnAlignment(int position, int alignment);
    // The item's left edge and its right - left + 1; 0 for no such item.
    int GetItemLeft(int itemIndex) const;
    int GetItemWidth(int itemIndex) const;

    int TextMargin() const { return FTextMargin; }
    int SortArrowWidth() const { return FSortArrowWidth; }
    int SortArrowHeight() const { return FSortArrowHeight; }
    // The width a divider double click leaves a column at least: caption,
    // three margins, and for the sort column a margin and the arrow.
    int MinimumAutoWidth(int itemIndex) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Paint(QPainter& painter, const QRect& clip);
    void PaintItem(QPainter& painter, int itemIndex, QRect rect);
    void PaintArrow(QPainter& painter, const QRect& text, bool atRight);
    void DividerDoubleClicked(int itemIndex);

    QPointer<QTreeView> FListView;
    QPointer<QHeaderView> FHeader;
    int FTextMargin = 6;
    int FSortArrowWidth = 8;
    int FSortArrowHeight = 8;
    int FSortColumn = 0;
    bool FSortAscending = false;
};
