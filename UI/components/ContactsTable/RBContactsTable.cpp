/*
 * Shows contact cards stacked in columns that scroll sideways, with in-place editing of a card's
 * lines, hints and, in TQVRBContactsTable, multiple selection. The table owns the item list and
 * the list owns its cards; elsewhere cards are held by plain pointer, so a dying card clears the
 * table's pointers to it. Changes that move cards end in Relayout, which places them, sets the
 * scroll range and moves the editor; BeginUpdate and EndUpdate fold many list changes into one.
 * Selection and focus are separate, and OnChanging can refuse the first.
 */
#include "RBContactsTable.h"

#include "ControlPictures.h"
#include "DrawTools.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QScrollBar>
#include <QStyleHints>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
// The posted end-of-edit request (WParam: accept).
class TEndEditEvent final : public QEvent
{
public:
    explicit TEndEditEvent(bool accept)
        : QEvent(Type()), Accept(accept)
    {
    }
    static QEvent::Type Type()
    {
        // registerEventType may hand out another number when the wanted one is taken, so the
        // result is kept in a static and both the sender and TRBContactsTable::event compare
        // against it.
        static const int type = QEvent::registerEventType(QEvent::User + TRBContactsTable::EndEditMessage);
        return static_cast<QEvent::Type>(type);
    }
    const bool Accept;
};

// ---- the item stream: 32-bit little-endian integers, strings as a byte
// length and UTF-8 bytes.
void PutInt32(QByteArray& out, std::int32_t value)
{
    // The unsigned copy makes the shifts well defined for negative values. 258 is written as the
    // bytes 02 01 00 00.
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((v >> shift) & 0xFF));
}

void RBContactsTablePutInt64(QByteArray& out, std::uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

void PutString(QByteArray& out, const QString& text)
{
    // The length counts UTF-8 bytes, not characters: a single "é" is written as length 2 followed
    // by C3 A9.
    const QByteArray bytes = text.toUtf8();
    PutInt32(out, static_cast<std::int32_t>(bytes.size()));
    out.append(bytes);
}

// Reads forward through a byte array that must outlive the reader, since just a reference is kept.
// Raw checks that enough bytes are left before it touches them, and a failed read leaves the
// caller's value as it was.
class TStreamReader
{
public:
    explicit TStreamReader(const QByteArray& data)
        : FData(data)
    {
    }
    bool Int32(std::int32_t& value)
    {
        std::uint64_t v = 0;
        if (!Raw(4, v))
            return false;
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return true;
    }
    bool UInt(int bytes, std::uint64_t& value) { return Raw(bytes, value); }
    bool Byte(std::uint8_t& value)
    {
        std::uint64_t v = 0;
        if (!Raw(1, v))
            return false;
        value = static_cast<std::uint8_t>(v);
        return true;
    }
    bool String(QString& text)
    {
        std::int32_t length = 0;
        // A length beyond what is left is a broken stream, never an allocation.
        if (!Int32(length) || length < 0 || length > FData.size() - FPos)
            return false;
        text = QString::fromUtf8(FData.constData() + FPos, length);
        FPos += length;
        return true;
    }

private:
    bool Raw(int bytes, std::uint64_t& value)
    {
        if (FData.size() - FPos < bytes)
            return false;
        value = 0;
        // The byte goes through an unsigned type first. A plain char of 0xC8 may be negative, and
        // its sign bits would spread over the higher bytes of the result.
        for (int i = 0; i < bytes; ++i)
            value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(FData[FPos + i])) << (8 * i);
        FPos += bytes;
        return true;
    }
    const QByteArray& FData;
    qsizetype FPos = 0;
};

QRect Grown(const QRect& rect, int by)
{
    return rect.adjusted(-by, -by, by, by);
}

QString ElidedLine(const QFontMetrics& metrics, const QString& text, int width)
{
    return metrics.elidedText(text, Qt::ElideRight, std::max(0, width));
}
} // namespace

// ---- TRBContactsTableItem ---------------------------------------------------------------------

TRBContactsTableItem::TRBContactsTableItem(TRBContactsTableItems* owner)
    : FOwner(owner)
{
}

// Detaches the card from the table while it is still listed, then removes it and lays out again. A
// card outside a table, or one deleted by the list's own bulk clearing, skips all this, because
// Clear resets the table's pointers itself.
TRBContactsTableItem::~TRBContactsTableItem()
{
    TRBContactsTable* table = Table();
    if (!table || FOwner->FClearing)
        return;
    if (table->FSelected == this)
        table->SetSelected(nullptr);
    if (table->FFocused == this)
    {
        if (FOwner->Count() == 1)
            table->FFocused = nullptr;
        else
        {
            // The focus moves to the card before, or to the second card when the first one goes:
            // deleting index 3 focuses 2, deleting 0 focuses 1. This needs the card still in the
            // list, so the removal comes later.
            const int index = Index();
            table->SetFocused(FOwner->Items(index == 0 ? 1 : index - 1));
        }
    }
    if (table->FEditItem == this)
        table->EndSubItemEdit(false);
    if (table->FDropTarget == this)
        table->FDropTarget = nullptr;
    if (table->FHintItem == this)
        table->CancelHint();
    // OnDeletion runs before the removal, so the handler can still ask the card for its index and
    // contents.
    table->DoDeletion(this);
    FOwner->FItems.removeOne(this);
    FInTable = false;
    if (!FOwner->Updating())
        table->Relayout();
}

// Gives null for a card that is not in a list. The card's methods test this and fall back to an
// empty rectangle, index -1 or no action.
TRBContactsTable* TRBContactsTableItem::Table() const
{
    return FInTable && FOwner ? FOwner->FTable : nullptr;
}

void TRBContactsTableItem::SetCaption(const QString& value)
{
    if (value == FCaption)
        return;
    FCaption = value;
    TRBContactsTable* table = Table();
    if (!table)
        return;
    // In a sorted table a new caption can move the card, so the list is sorted and laid out again;
    // otherwise the card keeps its place and a repaint is enough.
    if (table->Sorted())
        FOwner->Sort();
    else
        Invalidate();
}

int TRBContactsTableItem::Index() const
{
    return Table() ? FOwner->IndexOf(this) : -1;
}

QRect TRBContactsTableItem::GetDisplayRect() const
{
    const TRBContactsTable* table = Table();
    return table ? table->ItemRect(this) : QRect();
}

int TRBContactsTableItem::GetHeight() const
{
    const TRBContactsTable* table = Table();
    if (!table)
        return 16;
    // The caption band plus one line per sub-item: three lines of 16 under a caption of 18 make
    // 66. LayoutItems and ItemRect get this through GetItemHeight, where a custom-drawing handler
    // may replace it.
    return static_cast<int>(FSubItems.size()) * table->ItemLineHeight() + table->CaptionHeight();
}

bool TRBContactsTableItem::GetSelected() const
{
    const TRBContactsTable* table = Table();
    return table && table->Selected() == this;
}

bool TRBContactsTableItem::GetFocused() const
{
    const TRBContactsTable* table = Table();
    return table && table->Focused() == this;
}

void TRBContactsTableItem::MakeSelected()
{
    if (TRBContactsTable* table = Table())
        table->SetSelected(this);
}

void TRBContactsTableItem::SetFocused(bool)
{
    if (TRBContactsTable* table = Table())
        table->SetFocused(this);
}

void TRBContactsTableItem::EndEdit(bool cancel)
{
    if (TRBContactsTable* table = Table())
        table->EndSubItemEdit(!cancel);
}

void TRBContactsTableItem::Invalidate()
{
    TRBContactsTable* table = Table();
    // The focus frame is drawn 2 pixels outside the card, so the repainted area is grown by 3 to
    // cover it.
    if (table && !FOwner->Updating())
        table->viewport()->update(Grown(GetDisplayRect(), 3));
}

QRect TRBContactsTableItem::GetSubItemLineRect(int index) const
{
    const TRBContactsTable* table = Table();
    if (!table)
        return QRect();
    const QRect card = GetDisplayRect();
    const int top = index * table->ItemLineHeight() + card.top() + table->CaptionHeight();
    return QRect(card.left(), top, card.width(), table->ItemLineHeight());
}

// A line without a name gives the full line. Otherwise the name takes ItemTextWidth at the reading
// start, which is the right end in a right-to-left table, and GetSubItemValueRect returns what
// remains.
QRect TRBContactsTableItem::GetSubItemNameRect(int index) const
{
    const TRBContactsTable* table = Table();
    QRect line = GetSubItemLineRect(index);
    if (!table || SubItemName(index).isEmpty())
        return line;
    const int w = std::min(table->ItemTextWidth(), table->ColumnWidth());
    if (table->RightToLeft())
        line.setLeft(line.left() + line.width() - w);
    else
        line.setWidth(w);
    return line;
}

QRect TRBContactsTableItem::GetSubItemValueRect(int index) const
{
    const TRBContactsTable* table = Table();
    QRect line = GetSubItemLineRect(index);
    if (!table)
        return line;
    if (SubItemName(index).isEmpty())
        return line.adjusted(3, 0, -3, 0);
    const int w = std::min(table->ItemTextWidth(), table->ColumnWidth());
    if (table->RightToLeft())
        line.setWidth(line.width() - w);
    else
        line.setLeft(line.left() + w);
    return line;
}

QString TRBContactsTableItem::SubItemName(int index) const
{
    if (index < 0 || index >= FSubItems.size())
        return QString();
    const QString& line = FSubItems.at(index);
    // The first equals sign divides the line: "Phone=12=3" has the name "Phone" and the value
    // "12=3". A line without one has no name and is all value.
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    return equals < 0 ? QString() : line.left(equals);
}

QString TRBContactsTableItem::SubItemValue(int index) const
{
    if (index < 0 || index >= FSubItems.size())
        return QString();
    const QString& line = FSubItems.at(index);
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    return equals < 0 ? line : line.mid(equals + 1);
}

// Keeps the name and replaces what follows it; a line without a name is replaced whole. Nothing is
// repainted here: EndSubItemEdit invalidates the card after calling this.
void TRBContactsTableItem::SetSubItemValue(int index, const QString& value)
{
    if (index < 0 || index >= FSubItems.size())
        return;
    const QString name = SubItemName(index);
    FSubItems[index] = name.isEmpty() ? value : name + QLatin1Char('=') + value;
}

// Copies the caption, the lines and the pointer to the data, so both cards refer to the same
// address book entry. It neither sorts nor lays out the table.
void TRBContactsTableItem::Assign(const TRBContactsTableItem& source)
{
    FCaption = source.FCaption;
    FData = source.FData;
    FSubItems = source.FSubItems;
}

// ---- TRBContactsTableItems --------------------------------------------------------------------

TRBContactsTableItems::TRBContactsTableItems(TRBContactsTable* table)
    : FTable(table)
{
}

TRBContactsTableItems::~TRBContactsTableItems()
{
    // With this flag set the card destructors return at once. Without it each would remove itself
    // from FItems during the loop and call back into a table that is being destroyed.
    FClearing = true;
    for (TRBContactsTableItem* item : FItems)
        delete item;
    FItems.clear();
}

TRBContactsTableItem* TRBContactsTableItems::Add(const QString& caption)
{
    return Add(caption, nullptr);
}

TRBContactsTableItem* TRBContactsTableItems::Add(const QString& caption, TAddressBookEntry* data)
{
    auto* item = new TRBContactsTableItem(this);
    item->FCaption = caption;
    item->FData = data;
    item->FInTable = true;
    FItems.append(item);
    // The first card becomes the focused one directly, without OnFocusedChange, so that keyboard
    // movement has a starting point.
    if (FItems.size() == 1)
        FTable->FFocused = item;
    if (!Updating())
    {
        if (FTable->Sorted())
            Sort();
        else
            FTable->Relayout();
    }
    return item;
}

// Compares pointers without reading the card, which is why other methods use it to find out
// whether a remembered card is still listed. The search is linear.
int TRBContactsTableItems::IndexOf(const TRBContactsTableItem* item) const
{
    return static_cast<int>(FItems.indexOf(const_cast<TRBContactsTableItem*>(item)));
}

void TRBContactsTableItems::EndUpdate()
{
    // Nested updates are counted, and the table is told when the outermost one ends. A call
    // without a matching BeginUpdate does nothing.
    if (FUpdateCount > 0 && --FUpdateCount == 0)
        FTable->ItemsChanged();
}

// Empties the list before deleting, with FClearing set, so the cards do not call back into the
// table one by one. The table's pointers are then reset directly: OnDeletion, OnChange and
// OnFocusedChange are not raised for a bulk clear.
void TRBContactsTableItems::Clear()
{
    BeginUpdate();
    FClearing = true;
    const QList<TRBContactsTableItem*> items = FItems;
    FItems.clear();
    for (TRBContactsTableItem* item : items)
        delete item;
    FClearing = false;
    FTable->FSelected = nullptr;
    FTable->FFocused = nullptr;
    FTable->FDropTarget = nullptr;
    FTable->CancelHint();
    // FEditItem points to a deleted card by now. EndSubItemEdit does not touch it, because the
    // list is empty and the lookup fails; just the editor is removed.
    if (FTable->FEditor)
        FTable->EndSubItemEdit(false);
    EndUpdate();
}

// Recurses into the left part and loops on the right one. The inner scans have no bounds test and
// rely on the pivot to stop them, so OnSortItems must answer 0 for a card compared with itself and
// keep a consistent order. Cards that compare equal may change places.
void TRBContactsTableItems::QuickSort(int left, int right)
{
    // The classic list quicksort with the middle element as pivot.
    while (left < right)
    {
        int i = left;
        int j = right;
        // For C, A, B the pivot is A: C and A are swapped to give A, C, B. The next round takes C
        // as pivot over the last two places and gives A, B, C.
        TRBContactsTableItem* pivot = FItems[(left + right) / 2];
        do
        {
            while (FTable->CompareItems(FItems[i], pivot) < 0)
                ++i;
            while (FTable->CompareItems(FItems[j], pivot) > 0)
                --j;
            if (i <= j)
            {
                if (i != j)
                    FItems.swapItemsAt(i, j);
                ++i;
                --j;
            }
        } while (i <= j);
        if (left < j)
            QuickSort(left, j);
        left = i;
    }
}

void TRBContactsTableItems::Sort()
{
    if (FItems.size() > 1)
        QuickSort(0, static_cast<int>(FItems.size()) - 1);
    // Runs for an empty or single-card list too, because Add leaves the layout to Sort when the
    // table is sorted.
    Changed();
}

void TRBContactsTableItems::Changed()
{
    if (!Updating())
        FTable->Relayout();
}

// Copies through the stream form, so new cards are made but their data pointers still refer to the
// same entries. WriteData is complete before ReadData clears the list, so a list can be assigned
// to itself.
void TRBContactsTableItems::Assign(const TRBContactsTableItems& source)
{
    BeginUpdate();
    ReadData(source.WriteData());
    Sort();
    EndUpdate();
}

// Writes a version and the card count, then each card with its own version. The data pointer goes
// out as a plain number, which means something just within this process and while the entry lives.
// It takes 8 bytes, so StreamVersion must stay above 200 for ReadData to read it back.
QByteArray TRBContactsTableItems::WriteData() const
{
    QByteArray out;
    PutInt32(out, StreamVersion);
    PutInt32(out, static_cast<std::int32_t>(FItems.size()));
    for (const TRBContactsTableItem* item : FItems)
    {
        PutInt32(out, StreamVersion);
        PutString(out, item->FCaption);
        RBContactsTablePutInt64(out, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(item->FData)));
        QString lines;
        for (const QString& line : item->FSubItems)
            lines += line + QStringLiteral("\r\n");
        PutString(out, lines);
        out.append(static_cast<char>(item->FShowHint ? 1 : 0));
        PutString(out, item->FHint);
    }
    return out;
}

// Replaces the list with the stream's cards, in the stream's order. When the data ends early or a
// length is wrong it returns false and keeps the cards read so far, including the one it stopped
// in. A negative count is refused, and a count that is too large stops at the first missing card.
bool TRBContactsTableItems::ReadData(const QByteArray& data)
{
    BeginUpdate();
    Clear();
    TStreamReader reader(data);
    std::int32_t version = 0;
    std::int32_t count = 0;
    bool complete = reader.Int32(version) && reader.Int32(count) && count >= 0;
    for (std::int32_t n = 0; complete && n < count; ++n)
    {
        TRBContactsTableItem* item = Add(QString());
        std::int32_t itemVersion = 0;
        std::uint64_t reference = 0;
        QString lines;
        // The operands run in stream order and stop at the first failure. The card's version sets
        // the width of the reference: version 150 has 4 bytes, 201 has 8.
        complete = reader.Int32(itemVersion) && reader.String(item->FCaption) &&
                   reader.UInt(itemVersion > 200 ? 8 : 4, reference) && reader.String(lines);
        if (!complete)
            break;
        item->FData = reinterpret_cast<TAddressBookEntry*>(static_cast<std::uintptr_t>(reference));
        // WriteData ends each line with a line break, so the split leaves one empty piece at the
        // end. "a" and an empty line are stored as two terminated lines, split into three pieces,
        // and come back as two once the last is dropped.
        item->FSubItems = lines.split(QStringLiteral("\r\n"));
        if (!item->FSubItems.isEmpty() && item->FSubItems.last().isEmpty())
            item->FSubItems.removeLast();
        // Cards of version 100 or lower have no hint fields in the stream; reading them would eat
        // into the next card.
        if (itemVersion > 100)
        {
            std::uint8_t showHint = 0;
            complete = reader.Byte(showHint) && reader.String(item->FHint);
            item->FShowHint = showHint != 0;
        }
    }
    EndUpdate();
    return complete;
}

// ---- TRBCTEditor ------------------------------------------------------------------------------

TRBCTEditor::TRBCTEditor(TRBContactsTable* table)
    : QLineEdit(table->viewport()), FTable(table)
{
    setFrame(false);
    setFocusPolicy(Qt::ClickFocus);
    setLayoutDirection(table->layoutDirection());
}

void TRBCTEditor::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
    {
        // Posted rather than called, so the editor finishes handling this key before
        // EndSubItemEdit hides it and schedules its deletion. If the edit has ended by then, the
        // event finds no editor and does nothing.
        QCoreApplication::postEvent(FTable, new TEndEditEvent(event->key() != Qt::Key_Escape));
        event->accept();
        return;
    }
    // The table may be freed by its own handler: the character is taken
    // from the event first and the table watched.
    const QString text = event->text();
    QPointer<TRBContactsTable> table(FTable);
    QLineEdit::keyPressEvent(event);
    if (!text.isEmpty() && table && table->OnKeyPress)
    {
        QChar key = text.at(0);
        table->OnKeyPress(table, key);
    }
}

void TRBCTEditor::focusInEvent(QFocusEvent* event)
{
    // The table becomes the window's focused control first; when entering
    // it moved the focus elsewhere, this focus is not the editor's to take.
    if (!FTable->EditorFocusEntered())
        return;
    QLineEdit::focusInEvent(event);
}

void TRBCTEditor::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Already the widget that gains the focus, or null when there is none. Moving from the editor
    // to its table is not leaving the table, so nothing is reported then.
    QWidget* newFocus = QApplication::focusWidget();
    if (newFocus != FTable)
        FTable->FocusMovedTo(newFocus, event->reason());
}

// ---- TRBContactsTable -------------------------------------------------------------------------

TRBContactsTable::TRBContactsTable(QWidget* parent)
    : QAbstractScrollArea(parent), FItems(new TRBContactsTableItems(this))
{
    resize(120, 60);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ApplyBorderStyle(*this, FBorderStyle);
    // Tracking delivers moves with no button held, which hints, the divider cursor and the text
    // cursor over editable lines depend on.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    FSelectionColor = palette().color(QPalette::Highlight);
    FSelectionTextColor = palette().color(QPalette::HighlightedText);
    FCaptionFont = font();
    FHintDelayTimer.setInterval(HintPause);
    FHintHideTimer.setInterval(HintHidePause);
    QObject::connect(&FHintDelayTimer, &QTimer::timeout, this, [this] { TimerFired(HintDelayTimerId); });
    QObject::connect(&FHintHideTimer, &QTimer::timeout, this, [this] { TimerFired(HintHideTimerId); });
    FFocusBitmap = ControlPicture(QStringLiteral("BITMAP"), QStringLiteral("FOCUS_BITMAP"));
}

TRBContactsTable::~TRBContactsTable()
{
    FHintDelayTimer.stop();
    FHintHideTimer.stop();
    // The hint label has no parent widget, so Qt would not delete it along with the table. The
    // list goes last, after the editor that works on one of its cards.
    delete FHintWindow;
    FHintWindow = nullptr;
    delete FEditor;
    FEditor = nullptr;
    delete FItems;
}

int TRBContactsTable::ClientWidth() const
{
    return viewport()->width();
}

int TRBContactsTable::ClientHeight() const
{
    return viewport()->height();
}

void TRBContactsTable::SetCustomDrawing(bool value)
{
    FCustomDrawing = value;
    // OnItemHeight is asked just under custom drawing, so switching the mode can change card
    // heights and with them the columns.
    Relayout();
    viewport()->update();
}

void TRBContactsTable::SetItemLineHeight(int value)
{
    FItemLineHeight = value;
    Relayout();
    viewport()->update();
}

void TRBContactsTable::SetCaptionHeight(int value)
{
    FCaptionHeight = value;
    Relayout();
    viewport()->update();
}

void TRBContactsTable::SetCaptionColor(const QColor& value)
{
    FCaptionColor = value;
    viewport()->update();
}

void TRBContactsTable::SetCaptionFont(const QFont& value)
{
    FCaptionFont = value;
    viewport()->update();
}

void TRBContactsTable::SetColumnWidth(int value)
{
    FColumnWidth = std::max(value, MinColumnWidth);
    Relayout();
    viewport()->update();
}

void TRBContactsTable::SetItemTextWidth(int value)
{
    // Limited by the present column width. A later, narrower column does not change the stored
    // value, so the name and value rectangles apply the limit again.
    FItemTextWidth = std::min(value, FColumnWidth);
    viewport()->update();
}

void TRBContactsTable::SetBorderWidth(int value)
{
    FBorderWidth = value;
    Relayout();
    viewport()->update();
}

void TRBContactsTable::SetBorderStyle(TBorderStyle value)
{
    if (value == FBorderStyle)
        return;
    FBorderStyle = value;
    ApplyBorderStyle(*this, value);
    Relayout();
    viewport()->update();
}

void TRBContactsTable::SetNoItemsText(const QString& value)
{
    FNoItemsText = value;
    viewport()->update();
}

void TRBContactsTable::SetShowDividers(bool value)
{
    FShowDividers = value;
    viewport()->update();
}

void TRBContactsTable::SetDividersColor(const QColor& value)
{
    FDividersColor = value;
    viewport()->update();
}

void TRBContactsTable::SetSelectionColor(const QColor& value)
{
    FSelectionColor = value;
    viewport()->update();
}

void TRBContactsTable::SetSelectionTextColor(const QColor& value)
{
    FSelectionTextColor = value;
    viewport()->update();
}

void TRBContactsTable::SetHideSelection(bool value)
{
    FHideSelection = value;
    viewport()->update();
}

void TRBContactsTable::SetSorted(bool value)
{
    if (value == FSorted)
        return;
    FSorted = value;
    // Switching sorting off keeps the present order; switching it on sorts at once.
    if (FSorted)
        FItems->Sort();
}

void TRBContactsTable::SetReadOnly(bool value)
{
    if (value == FReadOnly)
        return;
    FReadOnly = value;
    // An open edit is discarded, not stored, when the read-only state changes.
    EndSubItemEdit(false);
}

void TRBContactsTable::SetMaxItemHintWidth(int value)
{
    FMaxItemHintWidth = std::max(value, 20);
}

void TRBContactsTable::SetColor(const QColor& value)
{
    FColor = value;
    viewport()->update();
}

// ---- layout -----------------------------------------------------------------------------------

int TRBContactsTable::GetItemHeight(TRBContactsTableItem* item)
{
    int height = item->GetHeight();
    // The handler is asked in layout, hit testing and painting, so it should be cheap and give the
    // same height for a card until the next layout. Otherwise a card's rectangle no longer fits
    // the place it was given.
    if (FCustomDrawing && OnItemHeight)
        OnItemHeight(this, item, height);
    return height;
}

// Stacks the cards and starts a new column when the next one would cross the bottom border. With a
// client height of 200, borders of 5 and cards of 90, the tops are 5 and 100; the third would end
// at 285, so it goes to the top of the next column. Positions are stored without the scroll
// offset.
void TRBContactsTable::LayoutItems()
{
    const int clientHeight = ClientHeight();
    int y = FBorderWidth;
    int column = 0;
    for (TRBContactsTableItem* item : FItems->FItems)
    {
        const int height = GetItemHeight(item);
        // A card taller than the client stays alone in its column, cut.
        if (y > FBorderWidth && y + height > clientHeight - FBorderWidth)
        {
            y = FBorderWidth;
            ++column;
        }
        item->FColumn = column;
        item->FTop = y;
        y += height + FBorderWidth;
    }
    FColumnCount = FItems->Count() > 0 ? column + 1 : 0;
}

// Turns the stored column into viewport coordinates. With borders of 5 and columns of 200 the
// pitch is 210, so column 2 at scroll position 100 starts at 5 + 420 - 100 = 325. A right-to-left
// table counts from the far end: with a content width of 640 and no scrolling, column 0 starts at
// 435 and ends 5 short of the end.
QRect TRBContactsTable::ItemRect(const TRBContactsTableItem* item) const
{
    const int pitch = 2 * FBorderWidth + FColumnWidth;
    const int left = RightToLeft()
                         ? FBorderWidth + FContentWidth - (item->FColumn + 1) * pitch - FScrollPosition
                         : FBorderWidth + pitch * item->FColumn - FScrollPosition;
    const int height = const_cast<TRBContactsTable*>(this)->GetItemHeight(const_cast<TRBContactsTableItem*>(item));
    return QRect(left, item->FTop, FColumnWidth, height);
}

int TRBContactsTable::DividerX(int i) const
{
    const int pitch = 2 * FBorderWidth + FColumnWidth;
    // Divider i stands between columns i - 1 and i. With a pitch of 210 divider 1 is at 210,
    // inside the gap from 205 to 214.
    return RightToLeft() ? FContentWidth - i * pitch - FScrollPosition : i * pitch - FScrollPosition;
}

void TRBContactsTable::UpdateContentWidth()
{
    const int clientWidth = ClientWidth();
    const int oldContentWidth = FContentWidth;
    // Three columns of 200 with borders of 5 need 2 * 5 * 4 + 600 = 640. In a client of 500 that
    // leaves scroll positions 0 to 140.
    FContentWidth = std::max(2 * FBorderWidth * (FColumnCount + 1) + FColumnCount * FColumnWidth, clientWidth);
    int position = FScrollPosition;
    QScrollBar* bar = horizontalScrollBar();
    // setRange can change the bar's value, which calls scrollContentsBy. The flag marks this as
    // the table's own doing, so it is not taken for a user's scroll that ends the edit.
    FSettingScrollBar = true;
    if (FContentWidth > clientWidth)
    {
        // The bar's range is the scroll positions; its page the client.
        bar->setRange(0, FContentWidth - clientWidth);
        bar->setPageStep(clientWidth + 1);
        // Right-to-left columns are placed from the right end, so when the content grows from 640
        // to 850 the position moves by the same 210 and the same cards stay in view.
        if (RightToLeft() && oldContentWidth > 0)
            position += FContentWidth - oldContentWidth;
    }
    else
    {
        bar->setRange(0, 0);
        position = 0;
    }
    FSettingScrollBar = false;
    SetScrollPosition(position, false);
}

// FScrollPosition changes here and nowhere else, limited to the content, so callers may pass
// values out of range. The editor moves along, and the bar is corrected if it shows something
// else; during a drag the slider's position is compared instead of the value.
void TRBContactsTable::SetScrollPosition(int position, bool tracking)
{
    position = std::clamp(position, 0, std::max(0, FContentWidth - ClientWidth()));
    if (position != FScrollPosition)
    {
        FScrollPosition = position;
        MoveEditor();
        viewport()->update();
    }
    QScrollBar* bar = horizontalScrollBar();
    if ((tracking ? bar->sliderPosition() : bar->value()) != FScrollPosition)
    {
        FSettingScrollBar = true;
        bar->setValue(FScrollPosition);
        FSettingScrollBar = false;
    }
}

void TRBContactsTable::scrollContentsBy(int, int)
{
    if (FSettingScrollBar)
        return;
    // A scroll by the user stores the text being edited. The distance passed in is not needed,
    // since the new position is read from the bar.
    EndSubItemEdit(true);
    SetScrollPosition(horizontalScrollBar()->value(), horizontalScrollBar()->isSliderDown());
}

// The order matters: the column count from LayoutItems gives the content width, that gives the
// valid scroll range, and the editor is placed once the scroll position is final. While a divider
// is dragged the focused card is not scrolled into view, so the columns do not jump under the
// pointer.
void TRBContactsTable::Relayout()
{
    LayoutItems();
    UpdateContentWidth();
    if (FFocused && FItems->IndexOf(FFocused) >= 0 && !FSizing)
        ScrollIntoView(FFocused);
    MoveEditor();
    viewport()->update();
}

void TRBContactsTable::MoveEditor()
{
    if (FEditor && FEditItem && FEditItem == FFocused && FEditSubItem >= 0 &&
        FEditSubItem < FEditItem->SubItems().size())
    {
        const QRect value = FEditItem->GetSubItemValueRect(FEditSubItem);
        // One pixel is left free above and below: in a line of 16 the editor covers rows 1 to 14,
        // and the dotted frame that DrawItem puts on rows 0 and 15 stays visible.
        FEditor->setGeometry(value.left() - 2, value.top() + 1, value.width() + 1, FItemLineHeight - 2);
    }
}

void TRBContactsTable::ScrollIntoView(TRBContactsTableItem* item)
{
    if (!item || Updating() || FItems->IndexOf(item) < 0)
        return;
    // The border counts as part of the card, so it does not end up flush with the edge. With a
    // client width of 300, a grown card at 250 of width 210 reaches 460, and the view scrolls by
    // 160.
    QRect rect = Grown(ItemRect(item), FBorderWidth);
    const int clientWidth = ClientWidth();
    if (rect.left() < 0)
        ScrollBy(rect.left());
    else if (rect.left() + rect.width() > clientWidth)
    {
        // A card wider than the client shows its left part.
        if (rect.width() > clientWidth)
            rect.setWidth(clientWidth);
        ScrollBy(rect.left() + rect.width() - clientWidth);
    }
}

void TRBContactsTable::ScrollBy(int delta)
{
    SetScrollPosition(horizontalScrollBar()->value() + delta, false);
}

// Takes the Windows scroll codes. A line step is a fifth of a column and a page one column plus a
// border: 40 and 205 for columns of 200 and borders of 5. SetScrollPosition limits the result at
// both ends.
void TRBContactsTable::HScroll(int code)
{
    EndSubItemEdit(true);
    const int position = FScrollPosition;
    switch (code)
    {
    case SB_LINELEFT: SetScrollPosition(position - FColumnWidth / 5, false); break;
    case SB_LINERIGHT: SetScrollPosition(position + FColumnWidth / 5, false); break;
    case SB_PAGELEFT: SetScrollPosition(position - (FColumnWidth + FBorderWidth), false); break;
    case SB_PAGERIGHT: SetScrollPosition(position + FColumnWidth + FBorderWidth, false); break;
    case SB_LEFT: SetScrollPosition(0, false); break;
    case SB_RIGHT: SetScrollPosition(FContentWidth - ClientWidth(), false); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: SetScrollPosition(horizontalScrollBar()->sliderPosition(), true); break;
    default: break;
    }
}

void TRBContactsTable::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    Relayout();
}

void TRBContactsTable::ItemsChanged()
{
    Relayout();
}

// ---- lookups ----------------------------------------------------------------------------------

TRBContactsTableItem* TRBContactsTable::GetItemAt(int x, int y) const
{
    for (TRBContactsTableItem* item : FItems->FItems)
        if (ItemRect(item).contains(x, y))
            return item;
    return nullptr;
}

int TRBContactsTable::SubItemAt(const TRBContactsTableItem* item, int y) const
{
    if (!item)
        return -1;
    const int line = y - item->FTop - FCaptionHeight;
    if (line < 0 || FItemLineHeight <= 0)
        return -1;
    const int index = line / FItemLineHeight;
    return index < item->SubItems().size() ? index : -1;
}

int TRBContactsTable::CompareItems(TRBContactsTableItem* item1, TRBContactsTableItem* item2)
{
    if (FCustomSort && OnSortItems)
    {
        int result = 0;
        OnSortItems(this, item1, item2, result);
        return result;
    }
    // The comparison is by character code, so "Zoe" sorts before "adam".
    const int result = QString::compare(item1->Caption(), item2->Caption(), Qt::CaseSensitive);
    return result < 0 ? -1 : result > 0 ? 1 : 0;
}

QString TRBContactsTable::GetSortedByValue(TRBContactsTableItem* item)
{
    if (!item)
        return QString();
    if (OnGetSortedByPropertyValue)
    {
        QString value;
        OnGetSortedByPropertyValue(this, item, value);
        return value;
    }
    return item->Caption();
}

// ---- selection and focus ----------------------------------------------------------------------

void TRBContactsTable::InvalidateItem(TRBContactsTableItem* item)
{
    if (item && FItems->IndexOf(item) >= 0)
        item->Invalidate();
}

bool TRBContactsTable::IsItemSelected(TRBContactsTableItem* item)
{
    return item == FSelected;
}

void TRBContactsTable::SetSelected(TRBContactsTableItem* item)
{
    if (item == FSelected)
        return;
    // A refusal leaves FSelected as it was and reports nothing, so callers that go on to set the
    // focus use FSelected instead of the card they asked for.
    if (OnChanging)
    {
        bool allow = true;
        OnChanging(this, item, allow);
        if (!allow)
            return;
    }
    TRBContactsTableItem* old = FSelected;
    // Changed before the repaint and before DoChange, so that handlers and painting see the new
    // selection.
    FSelected = item;
    InvalidateItem(old);
    InvalidateItem(item);
    ScrollIntoView(item);
    DoChange(item);
}

void TRBContactsTable::SetFocused(TRBContactsTableItem* item)
{
    if (item == FFocused)
        return;
    TRBContactsTableItem* old = FFocused;
    FFocused = item;
    // The text being edited is stored if the card losing the focus is still listed. A card that
    // has gone, or no earlier focus, drops it.
    if (old && FItems->IndexOf(old) >= 0)
    {
        InvalidateItem(old);
        EndSubItemEdit(true);
    }
    else
        EndSubItemEdit(false);
    InvalidateItem(item);
    ScrollIntoView(item);
    DoFocusedChange(item);
}

void TRBContactsTable::DoDeletion(TRBContactsTableItem* item)
{
    if (OnDeletion)
        OnDeletion(this, item);
}

void TRBContactsTable::DoFocusedChange(TRBContactsTableItem* item)
{
    if (OnFocusedChange)
        OnFocusedChange(this, item);
}

void TRBContactsTable::DoChange(TRBContactsTableItem* item)
{
    if (OnChange)
        OnChange(this, item);
}

void TRBContactsTable::AdjustCaptionRect(TRBContactsTableItem*, const QRect& rect, QRect& result)
{
    result = rect;
}

void TRBContactsTable::GoToItem(TRBContactsTableItem* item)
{
    SetSelected(item);
    SetFocused(item);
    // Needed when the card is already selected and focused: both setters then return early without
    // scrolling to it.
    ScrollIntoView(item);
}

// Jumps to the first card of a run of matching cards, or to the next run when the focus is already
// on the start of one. If no card matches it takes the first one sorting after the lowest
// character: for "d-f" among a, c and k that is k. With nothing later, the view stays.
void TRBContactsTable::GoToChars(const TRBCharSet& chars)
{
    const QChar lowest = chars.empty() ? QChar(0) : *chars.begin();
    const auto match = [&](const QString& value) {
        if (value.isEmpty() || value.at(0).isSurrogate())
            return -1;
        const QChar first = value.at(0);
        if (chars.count(first))
            return 0;
        const int result = QString(first).toLower().localeAwareCompare(QString(lowest).toLower());
        return result < 0 ? -1 : result > 0 ? 1 : 0;
    };
    // The first card of every run of matching cards.
    QList<TRBContactsTableItem*> runs;
    bool inRun = false;
    // Captions sorted by character code can form several runs for one button: Anna, Zoe, adam
    // gives two for "a-d", and repeated clicks alternate between Anna and adam. An empty value
    // ends a run.
    for (TRBContactsTableItem* item : FItems->FItems)
    {
        const QString value = GetSortedByValue(item);
        const bool matches = !value.isEmpty() && match(value) == 0;
        if (matches && !inRun)
            runs.append(item);
        inRun = matches;
    }
    if (!runs.isEmpty())
    {
        const qsizetype at = runs.indexOf(FFocused);
        GoToItem(at >= 0 ? runs.at((at + 1) % runs.size()) : runs.first());
        return;
    }
    for (TRBContactsTableItem* item : FItems->FItems)
    {
        const QString value = GetSortedByValue(item);
        if (!value.isEmpty() && match(value) >= 0)
        {
            GoToItem(item);
            return;
        }
    }
}

void TRBContactsTable::SetDropTarget(TRBContactsTableItem* item)
{
    FDropTarget = item;
    viewport()->update();
}

// ---- editing ----------------------------------------------------------------------------------

bool TRBContactsTable::CanEditSubItem(TRBContactsTableItem* item, int subItem)
{
    // The bounds are checked before the handler is asked, so OnEditingSubItem gets an existing
    // line. The mouse code tests FReadOnly before it comes here.
    if (!item || subItem < 0 || subItem >= item->SubItems().size())
        return false;
    bool canEdit = true;
    if (OnEditingSubItem)
        OnEditingSubItem(this, item, subItem, canEdit);
    return canEdit;
}

// Opens an editor over one line and returns true when a new one was made. Asking for the line
// already being edited returns false and leaves its editor alone; an edit elsewhere is stored
// first, even if the new one is then refused.
bool TRBContactsTable::BeginSubItemEdit(TRBContactsTableItem* item, int subItem)
{
    if (FEditor && item == FEditItem && subItem == FEditSubItem)
        return false;
    EndSubItemEdit(true);
    if (!item || !CanEditSubItem(item, subItem))
        return false;
    FEditItem = item;
    FEditSubItem = subItem;
    item->FEditing = true;
    FEditor = new TRBCTEditor(this);
    QPalette palette = FEditor->palette();
    palette.setColor(QPalette::Base, FColor);
    FEditor->setPalette(palette);
    FEditor->setFont(font());
    const QRect value = item->GetSubItemValueRect(subItem);
    FEditor->setGeometry(value.left() - 2, value.top() + 1, value.width() + 1, FItemLineHeight - 2);
    FEditor->setText(item->SubItemValue(subItem));
    FEditor->show();
    // FEditor must be set before this call. The table loses the focus here, and focusOutEvent
    // compares the new focus with FEditor to see that it stays inside the table.
    FEditor->setFocus();
    item->Invalidate();
    FEditingActive = true;
    return true;
}

void TRBContactsTable::EndSubItemEdit(bool accept)
{
    FEditingActive = false;
    if (!FEditor)
        return;
    TRBContactsTableItem* item = FEditItem;
    const int subItem = FEditSubItem;
    TRBCTEditor* editor = FEditor;
    // Cleared before any handler runs, so a nested call from OnEditedSubItem or from a focus
    // change finds no editor and returns instead of ending the same edit twice.
    FEditor = nullptr;
    FEditItem = nullptr;
    FEditSubItem = -1;
    const bool inList = item && FItems->IndexOf(item) >= 0;
    if (inList)
    {
        if (accept && subItem >= 0 && subItem < item->SubItems().size())
        {
            QString newText = editor->text();
            // The handler may change the text before it is stored.
            if (OnEditedSubItem)
                OnEditedSubItem(this, item, subItem, newText);
            item->SetSubItemValue(subItem, newText);
        }
        item->FEditing = false;
        item->Invalidate();
    }
    // Asked before hide(), which takes the focus away from the editor. The table takes the focus
    // back just in this case; if the user has moved to another control, it stays there.
    const bool hadFocus = editor->hasFocus();
    editor->hide();
    // This can run inside one of the editor's own event handlers, so the deletion waits for the
    // event loop.
    editor->deleteLater();
    if (hadFocus)
        setFocus();
}

bool TRBContactsTable::event(QEvent* event)
{
    if (event->type() == TEndEditEvent::Type())
    {
        EndSubItemEdit(static_cast<TEndEditEvent*>(event)->Accept);
        return true;
    }
    if (event->type() == QEvent::Leave)
    {
        // The pointer leaving ends no edit: the focus leaving does.
        FHintHideTimer.stop();
        HideHintWindow();
        // The delay timer may still fire after this; TimerFired then finds no card and shows
        // nothing.
        FHintItem = nullptr;
    }
    return QAbstractScrollArea::event(event);
}

void TRBContactsTable::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // The table and its editor count as one control, and FFocusInside records that either has the
    // focus. OnEnter is therefore not raised again when the focus returns from the editor.
    if (!FFocusInside)
        DoEnter();
    viewport()->update();
}

void TRBContactsTable::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
    QWidget* newFocus = QApplication::focusWidget();
    if (!FEditor || newFocus != FEditor)
        FocusMovedTo(newFocus, event->reason());
}

bool TRBContactsTable::EditorFocusEntered()
{
    if (!FFocusInside)
        DoEnter();
    // OnEnter may have moved the focus or ended the edit, so both are checked again after DoEnter.
    return FEditor && QApplication::focusWidget() == FEditor;
}

void TRBContactsTable::FocusMovedTo(QWidget* newFocus, Qt::FocusReason reason)
{
    // Another window or a popup taking the focus leaves the table as it
    // is: the focus comes back to it.
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return;
    if (!FFocusInside || newFocus == this || (FEditor && newFocus == FEditor))
        return;
    DoExit();
}

void TRBContactsTable::DoEnter()
{
    FFocusInside = true;
    viewport()->update();
    if (OnEnter)
        OnEnter(this);
}

void TRBContactsTable::DoExit()
{
    // The edit is stored before OnExit is called, so its handler reads the finished text from the
    // card.
    FFocusInside = false;
    // An edit under way is kept when the focus leaves.
    EndSubItemEdit(true);
    viewport()->update();
    if (OnExit)
        OnExit(this);
}

// ---- keys and mouse ---------------------------------------------------------------------------

void TRBContactsTable::keyPressEvent(QKeyEvent* event)
{
    // Set before the selection can move, because TQVRBContactsTable::DoChange decides by the
    // modifiers during that move.
    FModifiers = event->modifiers();
    CancelHint();
    // A character reaches OnKeyPress after the key's own handling.
    const QString text = event->text();
    // Handlers called while the selection moves may free the table, so the pointer is tested
    // before OnKeyPress is read.
    QPointer<TRBContactsTable> self(this);
    MoveByKey(event);
    if (!text.isEmpty() && self && OnKeyPress)
    {
        QChar key = text.at(0);
        OnKeyPress(this, key);
    }
}

void TRBContactsTable::MoveByKey(QKeyEvent* event)
{
    event->accept();
    if (FItems->Count() == 0)
        return;
    const int count = FItems->Count();
    const int index = FFocused ? FItems->IndexOf(FFocused) : -1;
    TRBContactsTableItem* target = nullptr;
    // Limits the index to the list: among 10 cards, Page Down from 8 asks for 11 and gets 9.
    // Without a focused card the index is -1, so Down starts at the first card.
    const auto at = [&](int i) { return FItems->Items(std::clamp(i, 0, count - 1)); };
    const auto sideways = [&](int columnDelta) -> TRBContactsTableItem* {
        if (!FFocused)
            return nullptr;
        TRBContactsTableItem* best = nullptr;
        // Picks the card in the neighbouring column whose top is nearest to the focused one; on a
        // tie the earlier card wins. At the outer columns there is none and the key moves nothing.
        for (TRBContactsTableItem* item : FItems->FItems)
            if (item->FColumn == FFocused->FColumn + columnDelta &&
                (!best || std::abs(item->FTop - FFocused->FTop) < std::abs(best->FTop - FFocused->FTop)))
                best = item;
        return best;
    };
    switch (event->key())
    {
    case Qt::Key_Tab: EndSubItemEdit(true); return;
    case Qt::Key_Escape: EndSubItemEdit(false); return;
    case Qt::Key_PageUp: target = at(index - 3); break;
    case Qt::Key_PageDown: target = at(index + 3); break;
    case Qt::Key_Up: target = at(index - 1); break;
    case Qt::Key_Down: target = at(index + 1); break;
    case Qt::Key_Home: target = FItems->First(); break;
    case Qt::Key_End: target = FItems->Last(); break;
    // In a right-to-left table the next column lies to the left, so the two directions change
    // places.
    case Qt::Key_Left: target = sideways(RightToLeft() ? 1 : -1); break;
    case Qt::Key_Right: target = sideways(RightToLeft() ? -1 : 1); break;
    // Ignored so that Qt offers the key to the parent widget.
    default: event->ignore(); return;
    }
    if (!target)
        return;
    SetSelected(target);
    // Uses FSelected rather than the target: when OnChanging refuses the move, the focus stays
    // with the card that is selected.
    SetFocused(FSelected);
}

void TRBContactsTable::mousePressEvent(QMouseEvent* event)
{
    FModifiers = event->modifiers();
    CancelHint();
    setFocus(Qt::MouseFocusReason);
    EndSubItemEdit(true);
    const QPoint point = event->position().toPoint();
    // FSizingHover was set by the last mouse move near a divider. A press there starts resizing
    // and selects nothing.
    if (event->button() == Qt::LeftButton && FSizingHover)
    {
        FSizing = true;
        return;
    }
    if (event->button() == Qt::LeftButton || (event->button() == Qt::RightButton && FRightClickSelect))
        if (TRBContactsTableItem* item = GetItemAt(point.x(), point.y()))
        {
            // A card that is already selected just takes the focus, so pressing one of several
            // selected cards keeps them all. The release settles the selection unless
            // SuppressMouseUpSelect is set.
            if (IsItemSelected(item))
                SetFocused(item);
            else
            {
                SetSelected(item);
                SetFocused(FSelected);
            }
        }
}

void TRBContactsTable::mouseReleaseEvent(QMouseEvent* event)
{
    FModifiers = event->modifiers();
    const QPoint point = event->position().toPoint();
    if (!SuppressMouseUpSelect)
        if (TRBContactsTableItem* item = GetItemAt(point.x(), point.y()))
            if (event->button() == Qt::LeftButton ||
                (event->button() == Qt::RightButton && FRightClickSelect && !IsItemSelected(item)))
            {
                SetSelected(item);
                SetFocused(FSelected);
            }
    if (FSizing)
    {
        // Cleared before Relayout, which leaves out scrolling to the focused card during a resize
        // and now does it.
        FSizing = false;
        FSizingHover = false;
        viewport()->unsetCursor();
        Relayout();
        if (OnColumnSized)
            OnColumnSized(this, FColumnWidth);
    }
    else if (event->button() == Qt::LeftButton && FSelected && !FReadOnly && hasFocus() &&
             BeginSubItemEdit(FSelected, SubItemAt(FSelected, point.y())))
        // The caret where the user clicked.
        FEditor->setCursorPosition(FEditor->cursorPositionAt(FEditor->mapFrom(viewport(), point)));
}

void TRBContactsTable::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint point = event->position().toPoint();
    if (FSizing)
    {
        const int n = FSizingColumn;
        // Solves the divider formula for the width. Divider 2 dragged to 500 with borders of 5 and
        // no scrolling gives (500 - 20) / 2 = 240, and 2 * (10 + 240) is 500 again. All columns
        // share one width, so the movement is spread over the n columns before the pointer.
        int width = RightToLeft()
                        ? (FContentWidth - 2 * FBorderWidth * n - point.x() - FScrollPosition) / n
                        : (point.x() + FScrollPosition - 2 * FBorderWidth * n) / n;
        width = std::min(width, ClientWidth() - 2 * FBorderWidth);
        SetColumnWidth(width);
        return;
    }
    FSizingHover = false;
    if (FAllowSizing)
        for (int i = 1; i <= FColumnCount; ++i)
            if (std::abs(point.x() - DividerX(i)) < 4)
            {
                FSizingHover = true;
                FSizingColumn = i;
            }
    if (FSizingHover)
    {
        viewport()->setCursor(Qt::SplitHCursor);
        return;
    }
    TRBContactsTableItem* item = GetItemAt(point.x(), point.y());
    FCursorPos = event->globalPosition().toPoint();
    bool beam = false;
    if (!item)
    {
        FHintItem = nullptr;
        HideHintWindow();
        FHintDelayTimer.stop();
    }
    else
    {
        // Entering another card restarts the delay, while moving within the same card does not
        // bring back a hint that has been hidden.
        if (item != FHintItem && FItemsHints)
        {
            HideHintWindow();
            FHintDelayTimer.start();
        }
        FHintItem = item;
        const int line = SubItemAt(item, point.y());
        if (line >= 0)
        {
            bool canEdit = !FReadOnly;
            // Asked on each move over a line just to choose the cursor, so a handler must not take
            // this call as the start of an edit.
            if (OnEditingSubItem)
                OnEditingSubItem(this, item, line, canEdit);
            beam = canEdit;
        }
    }
    if (beam)
        viewport()->setCursor(Qt::IBeamCursor);
    else
        viewport()->unsetCursor();
}

// ---- card hints -------------------------------------------------------------------------------

void TRBContactsTable::HideHintWindow()
{
    if (FHintWindow)
        FHintWindow->hide();
}

// Forgetting the card keeps the timer from using one that is being deleted, and lets the next move
// over the same card start the delay anew.
void TRBContactsTable::CancelHint()
{
    FHintDelayTimer.stop();
    HideHintWindow();
    FHintItem = nullptr;
}

void TRBContactsTable::TimerFired(int id)
{
    if (id != HintDelayTimerId)
    {
        FHintHideTimer.stop();
        HideHintWindow();
        return;
    }
    // Stopped by hand because the timer repeats. No hint appears during an edit or while another
    // window is active.
    FHintDelayTimer.stop();
    if (!FHintItem || FEditingActive || !window()->isActiveWindow())
        return;
    QString hint = FHintItem->Hint();
    bool show = FHintItem->ShowHint();
    int maxWidth = FMaxItemHintWidth;
    // The handler may change the text, the width limit and whether the hint shows, so an empty
    // result is tested afterwards.
    if (OnItemHint)
        OnItemHint(this, FHintItem, hint, maxWidth, show);
    if (hint.isEmpty() || !show)
        return;
    if (!FHintWindow)
    {
        FHintWindow = new QLabel(nullptr, Qt::ToolTip);
        FHintWindow->setObjectName(QStringLiteral("ItemHint"));
        FHintWindow->setWordWrap(true);
        FHintWindow->setFrameShape(QFrame::Box);
        FHintWindow->setMargin(2);
    }
    FHintWindow->setLayoutDirection(layoutDirection());
    FHintWindow->setText(hint);
    // The text measured for the widest line allowed, wrapped beyond it.
    const QRect bounds = FHintWindow->fontMetrics().boundingRect(QRect(0, 0, std::max(maxWidth, 1), 100000),
                                                                 Qt::TextWordWrap, hint);
    FHintWindow->resize(bounds.width() + 8, bounds.height() + 8);
    FHintWindow->move(FCursorPos + QPoint(0, 32));
    FHintWindow->show();
    FHintHideTimer.start();
}

// ---- painting ---------------------------------------------------------------------------------

void TRBContactsTable::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    // The viewport does not fill its own background, so the whole area is painted here on each
    // pass.
    painter.fillRect(viewport()->rect(), FColor);
    if (FItems->Count() == 0)
        DrawNoItems(painter);
    else
    {
        DrawItems(painter);
        if (FShowDividers)
            DrawDividers(painter);
    }
}

void TRBContactsTable::DrawNoItems(QPainter& painter)
{
    painter.setFont(font());
    painter.setPen(QColor(192, 192, 192));
    const QRect client = viewport()->rect();
    painter.drawText(client, Qt::AlignCenter | Qt::TextSingleLine,
                     ElidedLine(painter.fontMetrics(), FNoItemsText, client.width()));
}

void TRBContactsTable::DrawItems(QPainter& painter)
{
    for (TRBContactsTableItem* item : FItems->FItems)
        DrawItem(painter, item);
}

void TRBContactsTable::DrawDividers(QPainter& painter)
{
    painter.setPen(QPen(FDividersColor, 2));
    const int clientWidth = ClientWidth();
    for (int i = 1; i <= FColumnCount; ++i)
    {
        const int x = DividerX(i);
        if (x >= 0 && x < clientWidth)
            painter.drawLine(x, FBorderWidth, x, ClientHeight() - FBorderWidth);
    }
}

void TRBContactsTable::DrawItem(QPainter& painter, TRBContactsTableItem* item)
{
    const QRect card = ItemRect(item);
    // Cards scrolled out of view are skipped entirely, so OnDrawItem is not called for them.
    if (card.right() < 0 || card.left() >= ClientWidth())
        return;
    const bool mirrored = RightToLeft();
    const Qt::Alignment align = Qt::AlignVCenter | (mirrored ? Qt::AlignRight : Qt::AlignLeft);
    painter.save();
    // Under custom drawing the card's content is left to OnDrawItem. Otherwise the handler runs
    // after the standard drawing and can add to it. The focus frame comes last in both cases.
    if (!FCustomDrawing)
    {
        const bool dropTarget = item == FDropTarget;
        if (dropTarget)
            painter.fillRect(card, DarkenColor(FColor, 20));
        QColor brush = FCaptionColor;
        QColor text = palette().color(QPalette::WindowText);
        if (IsItemSelected(item) && (hasFocus() || !FHideSelection))
        {
            text = FSelectionTextColor;
            brush = FSelectionColor;
        }
        painter.setPen(QPen(DarkenColor(brush, 5), 1));
        if (dropTarget)
            brush = DarkenColor(brush, 20);
        painter.setBrush(brush);
        QRect band(card.left() + 1, card.top() + 1, card.width() - 1, FCaptionHeight - 1);
        painter.drawRect(band.adjusted(0, 0, -1, -1));
        band.adjust(2, 0, -2, 0);
        QRect captionRect;
        AdjustCaptionRect(item, band, captionRect);
        painter.setFont(FCaptionFont);
        painter.setPen(text);
        painter.drawText(captionRect, align | Qt::TextSingleLine,
                         ElidedLine(painter.fontMetrics(), item->Caption(), captionRect.width()));
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::WindowText));
        for (int i = 0; i < item->SubItems().size(); ++i)
        {
            QString name = item->SubItemName(i);
            const QString value = item->SubItemValue(i);
            // The handler changes the name shown, not the stored line.
            if (OnGetSubItemName)
                OnGetSubItemName(this, item, i, name);
            if (!name.isEmpty())
            {
                const QRect nameRect = item->GetSubItemNameRect(i).adjusted(3, 0, -3, 0);
                painter.drawText(nameRect, align | Qt::TextSingleLine,
                                 ElidedLine(painter.fontMetrics(), name, nameRect.width()));
                const QRect valueRect = item->GetSubItemValueRect(i);
                painter.drawText(valueRect, align | Qt::TextSingleLine,
                                 ElidedLine(painter.fontMetrics(), value, valueRect.width()));
            }
            else
            {
                const QRect lineRect = item->GetSubItemNameRect(i).adjusted(3, 0, -3, 0);
                painter.drawText(lineRect, align | Qt::TextSingleLine,
                                 ElidedLine(painter.fontMetrics(), item->SubItems().at(i), lineRect.width()));
            }
            if (item == FEditItem && i == FEditSubItem)
            {
                // The brush that filled the caption band is still set and would fill the line as
                // well. The pen is put back afterwards for the lines that follow.
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
                painter.drawRect(item->GetSubItemLineRect(i).adjusted(0, 0, -1, -1));
                painter.setPen(palette().color(QPalette::WindowText));
            }
        }
    }
    painter.restore();
    if (OnDrawItem)
        OnDrawItem(this, &painter, item, card);
    if (item == FFocused)
    {
        // One pixel of the checkerboard around the card grown by 2.
        const QRect frame = Grown(card, 2);
        const QBrush pattern = FFocusBitmap.isNull() ? QBrush(Qt::black, Qt::Dense4Pattern) : QBrush(FFocusBitmap);
        painter.save();
        // A fixed origin makes the pattern continue from one side of the frame to the next,
        // wherever the card stands.
        painter.setBrushOrigin(0, 0);
        painter.fillRect(QRect(frame.left(), frame.top(), frame.width(), 1), pattern);
        painter.fillRect(QRect(frame.left(), frame.bottom(), frame.width(), 1), pattern);
        painter.fillRect(QRect(frame.left(), frame.top(), 1, frame.height()), pattern);
        painter.fillRect(QRect(frame.right(), frame.top(), 1, frame.height()), pattern);
        painter.restore();
    }
}

// ---- TQVRBContactsTable -----------------------------------------------------------------------

TQVRBContactsTable::TQVRBContactsTable(QWidget* parent)
    : TRBContactsTable(parent)
{
}

// Looks in FSelection, the set of marked cards. The base class's FSelected is the one card the
// selection last moved to.
bool TQVRBContactsTable::IsItemSelected(TRBContactsTableItem* item)
{
    return item && FSelection.contains(item);
}

// Drops an anchor whose card is no longer listed, then takes the given card, or the focused one if
// none was given. Without either the anchor stays null.
void TQVRBContactsTable::EnsureAnchor(TRBContactsTableItem* item)
{
    if (FAnchor && Items().IndexOf(FAnchor) < 0)
        FAnchor = nullptr;
    if (!FAnchor)
        FAnchor = item;
    if (!FAnchor)
        FAnchor = Focused();
}

void TQVRBContactsTable::DoChange(TRBContactsTableItem* item)
{
    if (item)
    {
        EnsureAnchor(item);
        // Shift selects from the anchor to the new card and leaves the anchor where it is. With
        // the anchor at 2, moving to 5 marks 2 to 5, and then moving to 1 marks just 1 and 2.
        if (CurrentModifiers() & Qt::ShiftModifier)
        {
            FSelection.clear();
            EnsureAnchor(item);
            const int a = Items().IndexOf(FAnchor);
            const int b = Items().IndexOf(item);
            if (a >= 0 && b >= 0)
                for (int i = std::min(a, b); i <= std::max(a, b); ++i)
                    FSelection.append(Items().Items(i));
        }
        else
        {
            FAnchor = item;
            // With Ctrl the marked cards stay as they are and Toggle makes the change; without a
            // modifier the new card replaces them.
            if (!(CurrentModifiers() & Qt::ControlModifier))
                FSelection = {item};
        }
        viewport()->update();
    }
    // Called last, so an OnChange handler finds FSelection up to date.
    TRBContactsTable::DoChange(item);
}

void TQVRBContactsTable::Toggle(TRBContactsTableItem* item)
{
    if (!item)
        return;
    if (!FSelection.removeOne(item))
        FSelection.append(item);
    item->Invalidate();
}

void TQVRBContactsTable::keyPressEvent(QKeyEvent* event)
{
    TRBContactsTable::keyPressEvent(event);
    // Ctrl with an arrow key moves to a card without marking it, and Ctrl+Space then flips its
    // mark. The base class ignored this key, so it is accepted here to keep it from the parent.
    if (event->key() == Qt::Key_Space && (event->modifiers() & Qt::ControlModifier))
    {
        Toggle(Selected());
        event->accept();
    }
}

void TQVRBContactsTable::mousePressEvent(QMouseEvent* event)
{
    // The base class runs first and, with Ctrl held, moves the selection without changing the
    // marks. The toggle below then flips the clicked card once.
    TRBContactsTable::mousePressEvent(event);
    if (event->modifiers() & Qt::ControlModifier)
    {
        const QPoint point = event->position().toPoint();
        Toggle(GetItemAt(point.x(), point.y()));
    }
}

// Changes the mark of one listed card and avoids duplicates. The selected card, the anchor and
// OnChange are not involved.
void TQVRBContactsTable::SetItemSelected(TRBContactsTableItem* item, bool value)
{
    if (!item || Items().IndexOf(item) < 0)
        return;
    if (!value)
        FSelection.removeOne(item);
    else if (!FSelection.contains(item))
        FSelection.append(item);
    item->Invalidate();
}

void TQVRBContactsTable::SelectAll()
{
    FSelection.clear();
    for (int i = 0; i < Items().Count(); ++i)
        FSelection.append(Items().Items(i));
    viewport()->update();
}

void TQVRBContactsTable::ClearSelection()
{
    FSelection.clear();
    viewport()->update();
}

void TQVRBContactsTable::ItemsChanged()
{
    TRBContactsTable::ItemsChanged();
    // Removed cards are found by pointer alone, since they may have been deleted during the
    // update. The anchor is checked in the same way afterwards.
    FSelection.removeIf([this](TRBContactsTableItem* item) { return Items().IndexOf(item) < 0; });
    EnsureAnchor(nullptr);
}

// With a caption height of 18, a band from 3 to 196 keeps its text up to 178. The result does not
// shrink past the left edge in a narrow card.
void TQVRBContactsTable::AdjustCaptionRect(TRBContactsTableItem*, const QRect& rect, QRect& result)
{
    result = rect;
    // The owner draws the entry's picture into the square at the right end.
    result.setRight(std::max(rect.left(), rect.right() - CaptionHeight()));
}

void TQVRBContactsTable::DragAutoScroll(const QPoint& screenPoint, int& interval)
{
    const int clientWidth = ClientWidth();
    // With less than two columns in view the scroll zones at the two edges would overlap. The
    // interval is then left as the caller set it.
    if (clientWidth < 2 * ColumnWidth())
        return;
    const int x = viewport()->mapFromGlobal(screenPoint).x();
    // A quarter of the system's hover time; Qt has no such setting, so the
    // usual 400 ms.
    const int hoverTime = 400;
    if (x < ColumnWidth())
    {
        // Half the distance into the zone, so scrolling speeds up towards the edge: with columns
        // of 200, x = 40 scrolls 80 pixels and asks for the next step after 100 ms. Between the
        // zones the interval is 0.
        ScrollBy(-((ColumnWidth() - x) / 2));
        interval = hoverTime / 4;
    }
    else if (x > clientWidth - ColumnWidth())
    {
        ScrollBy((x + ColumnWidth() - clientWidth) / 2);
        interval = hoverTime / 4;
    }
    else
        interval = 0;
}
