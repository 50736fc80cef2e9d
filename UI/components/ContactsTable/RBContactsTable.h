#pragma once

// The contacts table: address-book entries as cards in a card file. Every
// card is a caption band (the entry's display name) over one line per shown
// property ("name=value", or a line shown whole). Cards stack top to bottom
// in columns of one width; a card that does not fit under the previous one
// starts the next column, and the table scrolls sideways through the
// columns. Dragging a divider resizes every column; mouse and keys select
// and focus cards; a property value is edited in place.
//
// TRBContactsTable holds one selected and one focused card (each may be
// null); TQVRBContactsTable turns the selected card into the current card of
// a multi-selection kept with Ctrl and Shift.
//
// Items are owned by the table's collection; an item's Data is a reference
// to an address-book entry that the table never looks into or frees.
// Deleting an item (plain delete) takes it out of its table.
//
// Geometry is in viewport ("client") coordinates; rectangles are QRects of
// the card's width and height. User-interface thread only.

#include "BorderStyle.h"

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QLineEdit>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <set>

class QLabel;
class TAddressBookEntry;
class TRBContactsTable;
class TRBContactsTableItems;

// A set of characters (the letters of one index button).
using TRBCharSet = std::set<QChar>;

class TRBContactsTableItem final
{
public:
    explicit TRBContactsTableItem(TRBContactsTableItems* owner);
    // Takes the item out of its table: a selected item is unselected, a
    // focused one moves the focus to the item before it (the second when it
    // was the first; none without events when it was the only one), then the
    // table's deletion event, then re-layout unless the collection updates.
    ~TRBContactsTableItem();
    TRBContactsTableItem(const TRBContactsTableItem&) = delete;
    TRBContactsTableItem& operator=(const TRBContactsTableItem&) = delete;

    const QString& Caption() const { return FCaption; }
    // Re-sorts a sorted table, else repaints the card; nothing for an equal text.
    void SetCaption(const QString& value);
    QStringList& SubItems() { return FSubItems; }
    const QStringList& SubItems() const { return FSubItems; }
    TAddressBookEntry* Data() const { return FData; }
    void SetData(TAddressBookEntry* value) { FData = value; }
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool value) { FShowHint = value; }
    const QString& Hint() const { return FHint; }
    void SetHint(const QString& value) { FHint = value; }
    // Position in the collection, -1 when not in a table.
    int Index() const;
    int Column() const { return FColumn; }
    int Top() const { return FTop; }
    bool Editing() const { return FEditing; }

    // The card; empty when not in a table.
    QRect GetDisplayRect() const;
    // 16 when not in a table, else lines * ItemLineHeight + CaptionHeight.
    int GetHeight() const;
    bool GetSelected() const;
    bool GetFocused() const;
    void MakeSelected();
    void SetFocused(bool value);
    void EndEdit(bool cancel);
    // The card grown by 3 on every side; nothing while the collection updates.
    void Invalidate();

    QRect GetSubItemNameRect(int index) const;
    QRect GetSubItemValueRect(int index) const;
    QRect GetSubItemLineRect(int index) const;
    // The part of line index before "=", empty when the line has none.
    QString SubItemName(int index) const;
    // The part after "=", or the whole line when it has no name.
    QString SubItemValue(int index) const;
    void SetSubItemValue(int index, const QString& value);

    // Caption, data and sub-items; not the hint fields.
    void Assign(const TRBContactsTableItem& source);

private:
    friend class TRBContactsTableItems;
    friend class TRBContactsTable;

    TRBContactsTable* Table() const;

    QStringList FSubItems;
    int FColumn = 0;
    int FTop = 0;
    TRBContactsTableItems* FOwner;
    TAddressBookEntry* FData = nullptr;
    bool FInTable = false;
    QString FCaption;
    bool FEditing = false;
    bool FShowHint = true;
    QString FHint;
};

class TRBContactsTableItems final
{
public:
    explicit TRBContactsTableItems(TRBContactsTable* table);
    ~TRBContactsTableItems();
    TRBContactsTableItems(const TRBContactsTableItems&) = delete;
    TRBContactsTableItems& operator=(const TRBContactsTableItems&) = delete;

    // The very first item becomes the focused item without events.
    TRBContactsTableItem* Add(const QString& caption);
    TRBContactsTableItem* Add(const QString& caption, TAddressBookEntry* data);
    int Count() const { return static_cast<int>(FItems.size()); }
    TRBContactsTableItem* Items(int index) const { return FItems.at(index); }
    TRBContactsTableItem* operator[](int index) const { return FItems.at(index); }
    int IndexOf(const TRBContactsTableItem* item) const;
    TRBContactsTableItem* First() const { return FItems.isEmpty() ? nullptr : FItems.first(); }
    TRBContactsTableItem* Last() const { return FItems.isEmpty() ? nullptr : FItems.last(); }

    void BeginUpdate() { ++FUpdateCount; }
    // Back at 0 the table's ItemsChanged runs.
    void EndUpdate();
    bool Updating() const { return FUpdateCount > 0; }
    // Frees every item; selected and focused become null without events.
    void Clear();
    void Sort();
    // A copy through the Data stream, then sorted whatever Sorted says.
    void Assign(const TRBContactsTableItems& source);

    // The item stream. Written as version 201: the entry reference takes 8
    // bytes. Versions up to 200 carry 4 bytes, 100 and below no hint fields.
    // The stream only copies items within the running program.
    static constexpr int StreamVersion = 201;
    QByteArray WriteData() const;
    // Clears, then adds an item for every one read; false when the stream
    // ends early (the items read so far stay).
    bool ReadData(const QByteArray& data);

private:
    friend class TRBContactsTableItem;
    friend class TRBContactsTable;

    void Changed();
    void QuickSort(int left, int right);

    bool FClearing = false;
    QList<TRBContactsTableItem*> FItems;
    TRBContactsTable* FTable;
    int FUpdateCount = 0;
};

// The in-place editor: a borderless line edit over the value of one line.
// Esc asks the table to discard, Enter to store (both posted, so the editor
// is never freed inside its own key handler); every other character is
// handled by the edit and then reaches the table's OnKeyPress. While it has
// the focus the table counts as the window's focused control: taking the
// focus enters the table first, and leaving for another control leaves the
// table (which accepts the edit).
class TRBCTEditor final : public QLineEdit
{
public:
    explicit TRBCTEditor(TRBContactsTable* table);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    TRBContactsTable* FTable;
};

class TRBContactsTable : public QAbstractScrollArea
{
public:
    explicit TRBContactsTable(QWidget* parent = nullptr);
    ~TRBContactsTable() override;

    // The posted message that ends an edit (Accept = WParam != 0).
    static constexpr int EndEditMessage = 1124;
    static constexpr int MinColumnWidth = 40;

    TRBContactsTableItems& Items() { return *FItems; }
    const TRBContactsTableItems& Items() const { return *FItems; }
    void SetItems(const TRBContactsTableItems& value) { FItems->Assign(value); }

    bool CustomDrawing() const { return FCustomDrawing; }
    void SetCustomDrawing(bool value);
    int ItemLineHeight() const { return FItemLineHeight; }
    void SetItemLineHeight(int value);
    int CaptionHeight() const { return FCaptionHeight; }
    void SetCaptionHeight(int value);
    QColor CaptionColor() const { return FCaptionColor; }
    void SetCaptionColor(const QColor& value);
    const QFont& CaptionFont() const { return FCaptionFont; }
    void SetCaptionFont(const QFont& value);
    int ColumnWidth() const { return FColumnWidth; }
    void SetColumnWidth(int value); // never below MinColumnWidth
    int ItemTextWidth() const { return FItemTextWidth; }
    void SetItemTextWidth(int value); // never above ColumnWidth
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int value);
    TBorderStyle BorderStyle() const { return FBorderStyle; }
    // The client size changes with it: lays out again.
    void SetBorderStyle(TBorderStyle value);
    const QString& NoItemsText() const { return FNoItemsText; }
    void SetNoItemsText(const QString& value);
    bool ShowDividers() const { return FShowDividers; }
    void SetShowDividers(bool value);
    QColor DividersColor() const { return FDividersColor; }
    void SetDividersColor(const QColor& value);
    QColor SelectionColor() const { return FSelectionColor; }
    void SetSelectionColor(const QColor& value);
    QColor SelectionTextColor() const { return FSelectionTextColor; }
    void SetSelectionTextColor(const QColor& value);
    bool AllowSizing() const { return FAllowSizing; }
    void SetAllowSizing(bool value) { FAllowSizing = value; }
    bool HideSelection() const { return FHideSelection; }
    void SetHideSelection(bool value);
    bool Sorted() const { return FSorted; }
    void SetSorted(bool value);
    bool CustomSort() const { return FCustomSort; }
    void SetCustomSort(bool value) { FCustomSort = value; }
    bool RightClickSelect() const { return FRightClickSelect; }
    void SetRightClickSelect(bool value) { FRightClickSelect = value; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value); // cancels an edit under way
    int MaxItemHintWidth() const { return FMaxItemHintWidth; }
    void SetMaxItemHintWidth(int value); // never below 20
    bool ItemsHints() const { return FItemsHints; }
    void SetItemsHints(bool value) { FItemsHints = value; }
    QColor Color() const { return FColor; }
    void SetColor(const QColor& value);
    bool RightToLeft() const { return layoutDirection() == Qt::RightToLeft; }

    // Set by the owner while it starts a drag, so that releasing the button
    // selects nothing.
    bool SuppressMouseUpSelect = false;

    // Events (Sender first, as the owner's handlers expect).
    std::function<void(TRBContactsTable*, TRBContactsTableItem*)> OnDeletion;
    std::function<void(TRBContactsTable*, TRBContactsTableItem*)> OnFocusedChange;
    std::function<void(TRBContactsTable*, TRBContactsTableItem*)> OnChange;
    std::function<void(TRBContactsTable*, TRBContactsTableItem*, int& itemHeight)> OnItemHeight;
    std::function<void(TRBContactsTable*, TRBContactsTableItem*, bool& allowChange)> OnChanging;
    std::function<void(TRBContactsTable*, QPainter*, TRBContactsTableItem*, const QRect&)> OnDrawItem;
    std::function<void(TRBContactsTable*, TRBContactsTableItem*, TRBContactsTableItem*, int& compareResult)>
        OnSortItems;
    std::function<void(TRBContactsTable*, int newSize)> OnColumnSized;
    std::function<void(TRBContactsTable*, TRBContactsTableItem*, int subItem, bool& canEdit)> OnEditingSubItem;
    std::function<void(TRBContactsTable*, TRBContactsTableItem*, int subItem, QString& newText)> OnEditedSubItem;
    std::function<void(TRBContactsTable*, TRBContactsTableItem*, int subItem, QString& name)> OnGetSubItemName;
    std::function<void(TRBContactsTable*, TRBContactsTableItem*, QString& value)> OnGetSortedByPropertyValue;
    std::function<void(TRBContactsTable*, TRBContactsTableItem*, QString& itemHint, int& maxWidth, bool& showHint)>
        OnItemHint;
    // A character typed on the table or in its editor (Sender = the table).
    std::function<void(TRBContactsTable*, QChar& key)> OnKeyPress;
    // The focus came to the table or its editor from elsewhere, or left both.
    std::function<void(TRBContactsTable*)> OnEnter;
    std::function<void(TRBContactsTable*)> OnExit;

    // Card hints: the delay before one shows and the time it stays, the
    // application's hint pause and hide pause.
    static constexpr int HintPause = 500;
    static constexpr int HintHidePause = 2500;
    static constexpr int HintDelayTimerId = 1;
    static constexpr int HintHideTimerId = 2;
    // The window-timer handler; the timers below call it, tests may too.
    void TimerFired(int id);
    const QTimer& HintDelayTimer() const { return FHintDelayTimer; }
    const QTimer& HintHideTimer() const { return FHintHideTimer; }
    // The card hint's window, null before the first hint.
    QLabel* HintWindow() const { return FHintWindow; }
    TRBContactsTableItem* HintItem() const { return FHintItem; }

    TRBContactsTableItem* Selected() const { return FSelected; }
    TRBContactsTableItem* Focused() const { return FFocused; }
    TRBContactsTableItem* DropTarget() const { return FDropTarget; }
    TRBContactsTableItem* EditedItem() const { return FEditItem; }
    int EditedSubItem() const { return FEditSubItem; }
    TRBCTEditor* Editor() const { return FEditor; }
    int ColumnCount() const { return FColumnCount; }
    int ScrollPosition() const { return FScrollPosition; }
    int ContentWidth() const { return FContentWidth; }
    int ClientWidth() const;
    int ClientHeight() const;

    TRBContactsTableItem* GetItemAt(int x, int y) const;
    int SubItemAt(const TRBContactsTableItem* item, int y) const;
    // The card's rectangle in client coordinates (mirrored right to left).
    QRect ItemRect(const TRBContactsTableItem* item) const;
    // The x of divider i (1-based) in client coordinates.
    int DividerX(int i) const;

    void SetSelected(TRBContactsTableItem* item);
    void SetFocused(TRBContactsTableItem* item);
    void ScrollIntoView(TRBContactsTableItem* item);
    void ScrollBy(int delta);
    // P cut to 0 .. content width - client width.
    void SetScrollPosition(int position, bool tracking);
    void GoToChars(const TRBCharSet& chars);
    bool BeginSubItemEdit(TRBContactsTableItem* item, int subItem);
    void EndSubItemEdit(bool accept);
    QString GetSortedByValue(TRBContactsTableItem* item);
    void SetDropTarget(TRBContactsTableItem* item);
    virtual bool CanEditSubItem(TRBContactsTableItem* item, int subItem);

    // The horizontal scroll codes of the scroll bar's messages.
    enum TScrollCode : int
    {
        SB_LINELEFT = 0,
        SB_LINERIGHT = 1,
        SB_PAGELEFT = 2,
        SB_PAGERIGHT = 3,
        SB_THUMBPOSITION = 4,
        SB_THUMBTRACK = 5,
        SB_LEFT = 6,
        SB_RIGHT = 7,
        SB_ENDSCROLL = 8
    };
    void HScroll(int code);

    void LayoutItems();
    void UpdateContentWidth();
    void Relayout();
    int CompareItems(TRBContactsTableItem* item1, TRBContactsTableItem* item2);

protected:
    virtual void DoDeletion(TRBContactsTableItem* item);
    virtual int GetItemHeight(TRBContactsTableItem* item);
    virtual void DrawNoItems(QPainter& painter);
    virtual void DrawItems(QPainter& painter);
    virtual void DrawItem(QPainter& painter, TRBContactsTableItem* item);
    virtual void DrawDividers(QPainter& painter);
    virtual void DoFocusedChange(TRBContactsTableItem* item);
    virtual void DoChange(TRBContactsTableItem* item);

public:
    virtual void AdjustCaptionRect(TRBContactsTableItem* item, const QRect& rect, QRect& result);
    virtual void ItemsChanged();
    virtual bool IsItemSelected(TRBContactsTableItem* item);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

    // The modifiers of the input event being handled (Ctrl and Shift rules).
    Qt::KeyboardModifiers CurrentModifiers() const { return FModifiers; }

private:
    friend class TRBContactsTableItem;
    friend class TRBContactsTableItems;
    friend class TRBCTEditor;

    // The editor took the focus: the table is entered when the focus came
    // from elsewhere. False when entering moved the focus on (the editor
    // then leaves the focus alone).
    bool EditorFocusEntered();
    // The focus went from the table or its editor to newFocus (null: none).
    void FocusMovedTo(QWidget* newFocus, Qt::FocusReason reason);
    void DoEnter();
    void DoExit();
    // The key's moves and edit endings.
    void MoveByKey(QKeyEvent* event);
    void InvalidateItem(TRBContactsTableItem* item);
    void CancelHint();
    void HideHintWindow();
    void MoveEditor();
    void GoToItem(TRBContactsTableItem* item);
    bool Updating() const { return FItems->Updating(); }

    QLabel* FHintWindow = nullptr; // owned
    QTimer FHintDelayTimer;
    QTimer FHintHideTimer;
    TRBContactsTableItem* FHintItem = nullptr;
    QPoint FCursorPos; // the last pointer position over the table, global
    TRBCTEditor* FEditor = nullptr;
    TRBContactsTableItem* FEditItem = nullptr;
    int FEditSubItem = -1;
    QImage FFocusBitmap;
    TRBContactsTableItems* FItems;
    bool FSizingHover = false;
    bool FSizing = false;
    int FSizingColumn = 0; // 1-based
    int FColumnCount = 0;
    int FColumnWidth = 100;
    int FBorderWidth = 6;
    TBorderStyle FBorderStyle = bsSingle;
    bool FFocusInside = false; // the table or its editor holds the focus
    int FScrollPosition = 0;
    int FContentWidth = 0;
    QString FNoItemsText = QStringLiteral("No Items");
    bool FCustomDrawing = false;
    int FItemLineHeight = 16;
    int FCaptionHeight = 16;
    QColor FCaptionColor{192, 192, 192};
    QFont FCaptionFont;
    int FItemTextWidth = 70;
    bool FShowDividers = true;
    QColor FDividersColor{192, 192, 192};
    QColor FSelectionColor;
    QColor FSelectionTextColor;
    bool FAllowSizing = true;
    bool FHideSelection = false;
    bool FSorted = false;
    bool FCustomSort = false;
    bool FRightClickSelect = true;
    bool FReadOnly = false;
    int FMaxItemHintWidth = 100;
    bool FItemsHints = false;
    QColor FColor{255, 255, 255};
    TRBContactsTableItem* FSelected = nullptr;
    TRBContactsTableItem* FFocused = nullptr;
    bool FEditingActive = false;
    TRBContactsTableItem* FDropTarget = nullptr;
    Qt::KeyboardModifiers FModifiers;
    bool FSettingScrollBar = false;
};

// The table the address book window places: a multi-selection with Ctrl and
// Shift around the base table's current card, a square kept free at the
// right end of every caption band for the owner's picture, and automatic
// scrolling while something is dragged over it.
class TQVRBContactsTable final : public TRBContactsTable
{
public:
    explicit TQVRBContactsTable(QWidget* parent = nullptr);

    // For items of this table only: false removes, true adds when missing.
    void SetItemSelected(TRBContactsTableItem* item, bool value);
    void SelectAll();
    void ClearSelection();
    // The point in screen coordinates. Within ColumnWidth of an edge the
    // table scrolls half the way in and interval becomes a quarter of the
    // system's hover time; elsewhere 0; a table narrower than two columns
    // never scrolls and leaves interval alone.
    void DragAutoScroll(const QPoint& screenPoint, int& interval);

    const QList<TRBContactsTableItem*>& Selection() const { return FSelection; }
    TRBContactsTableItem* Anchor() const { return FAnchor; }

    void ItemsChanged() override;
    bool IsItemSelected(TRBContactsTableItem* item) override;
    void AdjustCaptionRect(TRBContactsTableItem* item, const QRect& rect, QRect& result) override;

protected:
    void DoChange(TRBContactsTableItem* item) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void EnsureAnchor(TRBContactsTableItem* item);
    void Toggle(TRBContactsTableItem* item);

    TRBContactsTableItem* FAnchor = nullptr;
    QList<TRBContactsTableItem*> FSelection; // not owned, in list order where built
};
