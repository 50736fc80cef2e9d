#pragma once

// The call log's rows as the log window's grid shows, colours, sorts and
// hints them. Column tags: 0 the row's position, 1 the direction and type
// pictures, 2 to 7 the call's date, service, address, number, duration and
// notes. User-interface thread only.

#include "KovrinGrid.h"
#include "Tools.h"

#include <QString>

#include <vector>

class TCallNotesList;
class TLog;
class TLogCall;

// One piece of the Notes cell, drawn left to right on one line.
struct TLogNotesPiece
{
    QString Text;
    bool Bold = false;
};
// Each note as its bold "author, time" (the time relative to the call's
// date) and then its text with line breaks as blanks.
std::vector<TLogNotesPiece> LogNotesPieces(const TCallNotesList& notes, TDateTime callTime);

// The grid's columns, by tag.
enum TLogGridColumn : int
{
    lgNum = 0,
    lgDirection = 1,
    lgDate = 2,
    lgService = 3,
    lgAddress = 4,
    lgNumber = 5,
    lgDuration = 6,
    lgNotes = 7
};

class TLogGridMediator final : public TKovrinGridMediator
{
public:
    explicit TLogGridMediator(TLog& log) : FLog(log) {}

    int GetRowCount(TKovrinGrid* grid) override;
    void* GetRow(TKovrinGrid* grid, int index) override;
    void GetCellValue(TKovrinGrid* grid, int tag, void* row, TKovrinGridValuePurpose purpose, QVariant& value) override;
    void GetCellColors(TKovrinGrid* grid, int tag, void* row, TKovrinGridCellState state, QFont& font, QBrush& brush,
                       TCellTextLayout& layout) override;
    void DrawCell(TKovrinGrid* grid, int tag, void* row, TKovrinGridCellState state, QRect& textRect) override;
    int CompareCells(TKovrinGrid* grid, int tag, bool caseSensitive, void* a, void* b) override;
    void GetCellHint(TKovrinGrid* grid, int tag, void* row, bool& mayShow, TKovrinGridHintInfo& hint) override;

    // "Today <time>" for a date of today, else the date and time.
    static QString DateCellText(TDateTime time, TDateTime now);

private:
    void DrawNotesCell(TKovrinGrid* grid, const TLogCall& call, QRect& textRect);

    TLog& FLog;
};
