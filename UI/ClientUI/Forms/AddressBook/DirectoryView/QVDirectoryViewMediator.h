#pragma once

// The directory view's grid data: one row per entry of the PBX directory
// book, two presence columns (tags 0 "U" and 1 "A") and one column per
// standard entry field (tags 2 to 14, in the standard properties' order).
// Every read of an entry takes the address-book lock only when it is free
// at once: a busy lock gives empty cells instead of a wait for a worker.
// User-interface thread only.

#include "KovrinGrid.h"
#include "QVEntity.h"
#include "QVTypes.h"

#include <array>
#include <functional>
#include <unordered_map>

class TAddressBookEntry;

// Column tags.
constexpr int DirectoryUserPresenceColumn = 0;
constexpr int DirectoryAgentPresenceColumn = 1;
constexpr int DirectoryFirstFieldColumn = 2;
constexpr int DirectoryColumnCount = 15;

// The entry field a column shows ("First Name" ... "HomeSys"); empty for
// the presence columns and other tags.
QString DirectoryColumnProperty(int tag);

class TQVDirectoryViewMediator final : public TKovrinGridMediator
{
public:
    // Whether an entity belongs to the group of the user's active mode (the
    // null group: the user mode, where nobody is bold).
    using TActiveGroupMember = std::function<bool(const TQVEntity& entity)>;

    explicit TQVDirectoryViewMediator(TActiveGroupMember activeGroupMember = {});

    // While hidden the grid has no rows (the address book is being loaded).
    void SetRowsShown(bool shown) { FRowsShown = shown; }
    bool RowsShown() const { return FRowsShown; }

    int GetRowCount(TKovrinGrid* grid) override;
    void* GetRow(TKovrinGrid* grid, int index) override;
    void GetCellValue(TKovrinGrid* grid, int tag, void* row, TKovrinGridValuePurpose purpose, QVariant& value) override;
    void GetColumnColors(TKovrinGrid* grid, int tag, TKovrinGridCellState state, QFont& font, QBrush& brush,
                         TCellTextLayout& layout) override;
    void GetCellColors(TKovrinGrid* grid, int tag, void* row, TKovrinGridCellState state, QFont& font, QBrush& brush,
                       TCellTextLayout& layout) override;
    void GetCellFontColor(TKovrinGrid* grid, int tag, void* row, TKovrinGridCellState state, QColor& color) override;
    void DrawCell(TKovrinGrid* grid, int tag, void* row, TKovrinGridCellState state, QRect& textRect) override;
    // Users before groups before speed-dial entries, then the sort columns.
    int CompareRows(TKovrinGrid* grid, const TSortingColumnsList& keys, void* a, void* b) override;
    // The presence columns: no presence first, then presence not readable,
    // then the presences' sort ranks.
    int CompareCells(TKovrinGrid* grid, int tag, bool caseSensitive, void* a, void* b) override;
    void GetCellHint(TKovrinGrid* grid, int tag, void* row, bool& mayShow, TKovrinGridHintInfo& hint) override;

    // The entry marked under a drag (null: none); a change repaints.
    void SetHotObject(TKovrinGrid* grid, void* row);
    void* HotObject() const { return FHotObject; }

    static TAddressBookEntry* EntryOfRow(void* row);

private:
    bool IsActiveGroupMember(const TAddressBookEntry& entry) const;

    TActiveGroupMember FActiveGroupMember;
    // The sort texts of the rows since the last RefreshData: a sort asks
    // for two cells at every comparison, and each read of an entry takes
    // the lock and looks its property up. Emptied whenever the grid asks
    // for the rows again, which every announced change of the book makes it
    // do.
    std::array<std::unordered_map<const void*, QString>, DirectoryColumnCount> FSortTexts;
    void* FHotObject = nullptr;
    bool FRowsShown = true;
};
