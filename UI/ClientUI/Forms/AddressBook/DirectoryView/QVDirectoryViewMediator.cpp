/*
 * Feeds the directory grid from the address book: the entries are its rows, and the mediator
 * answers for their texts, colours, presence pictures, order and hints. A row is the bare pointer
 * to an entry the book owns, so it is good only as long as that entry lives. The grid asks for the
 * row count first and then for rows by index; the count also drops the texts remembered for
 * sorting, so changed entries sort correctly only after the rows are re-read. Field texts are read
 * under the address-book lock if it is free at once and come out empty otherwise. Order goes by
 * the kind of entry first and by the sorted columns second.
 */
#include "QVDirectoryViewMediator.h"

#include "AddressBook.h"
#include "AddressBookTools.h"
#include "ClientPresenceCommon.h"
#include "DrawTools.h"
#include "QVEntity.h"
#include "QVUserColorScheme.h"

#include "IPC_ClientTypes.h"

#include <QBrush>
#include <QPainter>
#include <QVariant>

namespace
{
// The grid's own line colour: the presence cells' frames continue the
// lines around them.
const QColor DirectoryGridLineColor(192, 192, 192);

// Users, groups, speed-dial numbers; plain entries last.
int DirectoryKindRank(const TAddressBookEntry& entry)
{
    switch (entry.Entity().Kind)
    {
    case QVE_CLIENT: return 0;
    case QVE_GROUP: return 1;
    case QVE_SPEED_DIAL: return 2;
    default: return 3;
    }
}

// 0 no presence, 1 presence not readable, 2 read into presence.
int DirectoryPresenceOf(const TAddressBookEntry* entry, t_client_presence& presence)
{
    if (entry == nullptr || !entry->HasPresence())
        return 0;
    // The presence is to be used only when the result is 2. The results also serve as sort ranks,
    // so their numeric order matters.
    return GetEntityPresenceUnchecked(entry->Entity(), presence) ? 2 : 1;
}

// Checks a value before it is compared or turned into text: 0 and 10 pass, -1 and 11 do not.
bool DirectoryPresenceValid(Client_Presence presence)
{
    const int value = static_cast<int>(presence);
    return value >= 0 && value <= 10;
}

// Holds the address-book lock for a scope when it was free at once.
class TDirectoryTryLock final
{
public:
    TDirectoryTryLock() : FTaken(TryLockAddressBook()) {}
    ~TDirectoryTryLock()
    {
        // Unlocks only what this object locked; a failed try must not release a lock held
        // elsewhere.
        if (FTaken)
            UnlockAddressBook();
    }
    // A copy would unlock a second time for a single lock.
    TDirectoryTryLock(const TDirectoryTryLock&) = delete;
    TDirectoryTryLock& operator=(const TDirectoryTryLock&) = delete;
    bool Taken() const { return FTaken; }

private:
    bool FTaken;
};
} // namespace

// Maps a column tag to its field: with the first field column at tag 2, tag 4 gives
// StdPropName(2). Presence columns and tags out of range give an empty name.
QString DirectoryColumnProperty(int tag)
{
    if (tag < DirectoryFirstFieldColumn || tag >= DirectoryColumnCount)
        return QString();
    return StdPropName(tag - DirectoryFirstFieldColumn);
}

TQVDirectoryViewMediator::TQVDirectoryViewMediator(TActiveGroupMember activeGroupMember)
    : FActiveGroupMember(std::move(activeGroupMember))
{
}

// An unchecked cast: the row must be a pointer handed out by GetRow, or null, which stays null.
TAddressBookEntry* TQVDirectoryViewMediator::EntryOfRow(void* row)
{
    return static_cast<TAddressBookEntry*>(row);
}

int TQVDirectoryViewMediator::GetRowCount(TKovrinGrid*)
{
    // The texts are keyed by the entry's address. Kept across a re-read they would give a renamed
    // entry its old text, or a new entry the text of a freed one at the same address.
    for (auto& texts : FSortTexts)
        texts.clear();
    const TGenericAddressBook* book = DirectoryBook();
    return FRowsShown && book != nullptr ? book->GetEntryCount() : 0;
}

void* TQVDirectoryViewMediator::GetRow(TKovrinGrid*, int index)
{
    TGenericAddressBook* book = DirectoryBook();
    // The index is checked again because the book may have shrunk since the rows were counted.
    if (book == nullptr || index < 0 || index >= book->GetEntryCount())
        return nullptr;
    return book->GetEntry(index);
}

void TQVDirectoryViewMediator::GetCellValue(TKovrinGrid*, int tag, void* row, TKovrinGridValuePurpose purpose,
                                            QVariant& value)
{
    const TAddressBookEntry* entry = EntryOfRow(row);
    if (tag < DirectoryFirstFieldColumn || tag >= DirectoryColumnCount || entry == nullptr)
    {
        value = QString();
        return;
    }
    auto& sortTexts = FSortTexts[static_cast<size_t>(tag)];
    // A sort asks for the same cell many times; a remembered text answers without the lock or
    // another property read.
    if (purpose == vpSort)
        if (const auto known = sortTexts.find(row); known != sortTexts.end())
        {
            value = known->second;
            return;
        }
    const TDirectoryTryLock lock;
    // The empty text is not remembered, so the next request tries the lock again.
    if (!lock.Taken())
    {
        value = QString();
        return;
    }
    QString text = entry->GetPropertyText(DirectoryColumnProperty(tag));
    // Only sort requests fill the store, and other purposes read the entry afresh. The text is
    // copied in here, before the move below empties it.
    if (purpose == vpSort)
        sortTexts.emplace(row, text);
    value = std::move(text);
}

void TQVDirectoryViewMediator::GetColumnColors(TKovrinGrid*, int, TKovrinGridCellState state, QFont&,
                                               QBrush& brush, TCellTextLayout&)
{
    if ((state & csCurrentColumn) != 0)
        brush = QBrush(DarkenColor(brush.color(), 15));
}

bool TQVDirectoryViewMediator::IsActiveGroupMember(const TAddressBookEntry& entry) const
{
    // The callback may be empty, so it is tested before it is called; entries that are not system
    // entries are never asked about.
    return FActiveGroupMember && entry.IsSystemEntry() && FActiveGroupMember(entry.Entity());
}

void TQVDirectoryViewMediator::GetCellColors(TKovrinGrid* grid, int, void* row, TKovrinGridCellState state,
                                             QFont& font, QBrush& brush, TCellTextLayout&)
{
    // Starts from the grid's font with bold off, so that bold from another cell cannot carry over.
    font = grid->font();
    font.setBold(false);
    const TAddressBookEntry* entry = EntryOfRow(row);
    if (entry != nullptr && IsActiveGroupMember(*entry))
        font.setBold(true);
    // Colours are settled in layers: the base, then the highlight that replaces it, then the
    // darkening for the current column and the hot row. The highlight must come before the
    // darkening or it would wipe it out. A hot row in the current column is darkened twice, by 15
    // and then by 25.
    QColor background = WindowColor.isValid() ? WindowColor : grid->Color();
    if ((state & csCurrentRow) != 0)
        background = HighlightColor.isValid() ? HighlightColor : grid->palette().color(QPalette::Highlight);
    if ((state & csCurrentColumn) != 0)
        background = DarkenColor(background, 15);
    // Without the null test a cell with no row would count as hot whenever no row is hot.
    if (row != nullptr && row == FHotObject)
        background = DarkenColor(background, 25);
    brush = QBrush(background);
}

void TQVDirectoryViewMediator::GetCellFontColor(TKovrinGrid* grid, int, void*, TKovrinGridCellState state,
                                                QColor& color)
{
    // Follows the same current-row state as the background in GetCellColors, so that highlighted
    // text goes with the highlighted background.
    if ((state & csCurrentRow) != 0)
        color = HighlightTextColor.isValid() ? HighlightTextColor : grid->palette().color(QPalette::HighlightedText);
    else
        color = WindowTextColor.isValid() ? WindowTextColor : grid->palette().color(QPalette::Text);
}

void TQVDirectoryViewMediator::DrawCell(TKovrinGrid* grid, int tag, void* row, TKovrinGridCellState, QRect& textRect)
{
    if (tag != DirectoryUserPresenceColumn && tag != DirectoryAgentPresenceColumn)
        return;
    const TAddressBookEntry* entry = EntryOfRow(row);
    QPainter* canvas = grid->Canvas();
    if (entry == nullptr || canvas == nullptr || !entry->HasPresence())
        return;
    const QRect cell = textRect;
    // A user has a picture in both columns. Other kinds with presence have one in the agent column
    // only, and their user column gets just the frame.
    if (entry->Entity().Kind == QVE_CLIENT)
        DrawEntryPresenceEx(canvas, cell, entry, tag == DirectoryUserPresenceColumn);
    else if (tag == DirectoryAgentPresenceColumn)
        DrawEntryPresence(canvas, cell, entry);
    canvas->save();
    canvas->setPen(DirectoryGridLineColor);
    canvas->setBrush(Qt::NoBrush);
    // One pixel larger on each side, so the frame falls on the surrounding grid lines: a cell from
    // (10,20) to (29,39) is framed from (9,19) to (30,40).
    const QRect frame = cell.adjusted(-1, -1, 1, 1);
    const bool firstRow = grid->IndexOfRowObject(row) == 0;
    canvas->drawLine(frame.topLeft(), frame.bottomLeft());
    canvas->drawLine(frame.bottomLeft(), frame.bottomRight());
    canvas->drawLine(frame.topRight(), frame.bottomRight());
    // Row 0 has no row above it whose line would need continuing.
    if (!firstRow)
        canvas->drawLine(frame.topLeft(), frame.topRight());
    canvas->restore();
}

int TQVDirectoryViewMediator::CompareRows(TKovrinGrid* grid, const TSortingColumnsList& keys, void* a, void* b)
{
    const TAddressBookEntry* first = EntryOfRow(a);
    const TAddressBookEntry* second = EntryOfRow(b);
    if (first != nullptr && second != nullptr)
    {
        // The sort keys are not looked at while the kinds differ: a group against a user gives 1 -
        // 0, so 1, whichever column is sorted.
        const int byKind = DirectoryKindRank(*first) - DirectoryKindRank(*second);
        if (byKind != 0)
            return byKind < 0 ? -1 : 1;
    }
    return TKovrinGridMediator::CompareRows(grid, keys, a, b);
}

int TQVDirectoryViewMediator::CompareCells(TKovrinGrid* grid, int tag, bool caseSensitive, void* a, void* b)
{
    if (tag != DirectoryUserPresenceColumn && tag != DirectoryAgentPresenceColumn)
        return TKovrinGridMediator::CompareCells(grid, tag, caseSensitive, a, b);
    t_client_presence first{};
    t_client_presence second{};
    const int stateA = DirectoryPresenceOf(EntryOfRow(a), first);
    const int stateB = DirectoryPresenceOf(EntryOfRow(b), second);
    // No presence comes before unreadable, and unreadable before readable. Two entries both
    // without presence, or both unreadable, are equal, and only two readable ones go on to the
    // values.
    if (stateA != stateB || stateA != 2)
        return stateA < stateB ? -1 : stateA > stateB ? 1 : 0;
    const Client_Presence presenceA = tag == DirectoryUserPresenceColumn ? first.UserPresence : first.AgentPresence;
    const Client_Presence presenceB = tag == DirectoryUserPresenceColumn ? second.UserPresence : second.AgentPresence;
    // A value the PBX should not send sorts with the unreadable ones.
    if (!DirectoryPresenceValid(presenceA) || !DirectoryPresenceValid(presenceB))
        return DirectoryPresenceValid(presenceA) ? 1 : DirectoryPresenceValid(presenceB) ? -1 : 0;
    return CompareClientPresence(presenceA, presenceB);
}

void TQVDirectoryViewMediator::GetCellHint(TKovrinGrid* grid, int tag, void* row, bool& mayShow,
                                           TKovrinGridHintInfo& hint)
{
    // Cells without presence to explain keep the base class's hint. For the others, a presence
    // that cannot be read and a value outside 0 to 10 give the same "not allowed" text.
    const TAddressBookEntry* entry = EntryOfRow(row);
    if ((tag != DirectoryUserPresenceColumn && tag != DirectoryAgentPresenceColumn) || entry == nullptr ||
        !entry->HasPresence())
    {
        TKovrinGridMediator::GetCellHint(grid, tag, row, mayShow, hint);
        return;
    }
    t_client_presence presence{};
    if (!GetEntityPresenceUnchecked(entry->Entity(), presence))
    {
        hint.HintStr = GetPresenceNotAllowedText();
        return;
    }
    const Client_Presence shown = tag == DirectoryUserPresenceColumn ? presence.UserPresence : presence.AgentPresence;
    hint.HintStr = DirectoryPresenceValid(shown) ? ClientPresenceToDisplayStr(shown) : GetPresenceNotAllowedText();
}

// The row is only compared by address and never read through. The whole viewport is repainted
// because both the old and the new hot row change colour; with a null grid only the pointer
// changes.
void TQVDirectoryViewMediator::SetHotObject(TKovrinGrid* grid, void* row)
{
    if (row == FHotObject)
        return;
    FHotObject = row;
    if (grid != nullptr)
        grid->viewport()->update();
}
