/*
 * Serves the log's entries to the grid, which hands them back as untyped row pointers with each
 * request for a value, colour, drawing, comparison or hint. Texts come from the entry's own
 * columns, while the direction picture and the notes are painted here. Sorting by direction, date
 * and duration compares the call's numbers instead of its texts. Rows that are not calls fall back
 * to the base mediator for comparing and hints, and get no custom drawing.
 */
#include "LogGridMediator.h"

#include "CallLog.h"
#include "CallLogEnvironment.h"
#include "LogCall.h"

#include "AssertionFailed.h"
#include "CallNotesList.h"
#include "QVUserGraphicRes.h"
#include "QVUserResourcesLocal.h"

#include <QBrush>
#include <QCoreApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPalette>
#include <QVariant>

#include <cmath>

namespace
{
struct TLogGridMediatorTexts
{
    Q_DECLARE_TR_FUNCTIONS(LogViewCallMediator)
};

const TLogCall* CallOf(void* row)
{
    // The pointer left GetRow as a TLogEntry*, so it must go back to exactly that type before the
    // dynamic cast. The result is null for an entry that is not a call.
    return dynamic_cast<const TLogCall*>(static_cast<TLogEntry*>(row));
}

int CompareNumbers(long long a, long long b)
{
    // Compares instead of subtracting, so far-apart values cannot overflow into the wrong sign.
    return a < b ? -1 : a > b ? 1 : 0;
}

// The pictures' arrow: 0 blue, 1 green, 2 violet; -1 none.
int ArrowOf(const TLogCall& call)
{
    if (call.Direction() == LogCallOutgoing)
        return 1;
    if (call.Direction() != LogCallIncoming)
        return -1;
    // Violet marks the incoming voice call nobody answered; an answered one and any incoming chat
    // are blue.
    return call.CallType() == LogCallTypeVoice && call.IsNotConnected() ? 2 : 0;
}

QColor Darker(const QColor& colour)
{
    // Each part stops at 0: 255 becomes 247, and 5 becomes 0 rather than an invalid negative.
    return QColor(std::max(colour.red() - 8, 0), std::max(colour.green() - 8, 0), std::max(colour.blue() - 8, 0));
}
} // namespace

QString TLogGridMediator::DateCellText(TDateTime time, TDateTime now)
{
    // The whole part of a TDateTime counts days and the fraction is the time of day, so 45000.2
    // and 45000.9 fall on the same date.
    if (std::floor(time) == std::floor(now))
        return TLogGridMediatorTexts::tr("Today %s").replace(QLatin1String("%s"), LogTimeText(time));
    return LogDateTimeText(time);
}

int TLogGridMediator::GetRowCount(TKovrinGrid*)
{
    return FLog.GetCount();
}

void* TLogGridMediator::GetRow(TKovrinGrid*, int index)
{
    return FLog.GetEntry(index);
}

void TLogGridMediator::GetCellValue(TKovrinGrid* grid, int tag, void* row, TKovrinGridValuePurpose, QVariant& value)
{
    const auto* entry = static_cast<TLogEntry*>(row);
    switch (tag)
    {
    // Counted from 1: the row at index 0 reads "1".
    case lgNum: value = QString::number(grid->IndexOfRowObject(row) + 1); return;
    // Left empty because DrawCell paints a picture here.
    case lgDirection: value = QString(); return;
    case lgDate: value = DateCellText(entry->GetTime(), CallLogEnvironment().Now()); return;
    case lgService:
    case lgAddress:
    case lgNumber:
    case lgDuration:
    // The tag serves as the entry's column number, which holds only while the two enums agree on
    // these values.
    case lgNotes: value = entry->ColumnText(tag); return;
    default: QV_ASSERT(false, "LogViewCallMediator"); value = QString(); return;
    }
}

void TLogGridMediator::GetCellColors(TKovrinGrid* grid, int, void* row, TKovrinGridCellState state, QFont&,
                                     QBrush& brush, TCellTextLayout&)
{
    const QPalette palette = grid->palette();
    QColor background = (state & csSelected) != 0 ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base);
    // Rows 1, 3, 5 and so on are darker. This is applied after the selection colour, so the
    // stripes also show among selected rows.
    if (grid->IndexOfRowObject(row) % 2 == 1)
        background = Darker(background);
    brush = QBrush(background);
}

std::vector<TLogNotesPiece> LogNotesPieces(const TCallNotesList& notes, TDateTime callTime)
{
    std::vector<TLogNotesPiece> pieces;
    const IQVORDateTimeFormatter formatter;
    for (int i = 0; i < notes.GetCount(); ++i)
    {
        const TCallNoteEntry& note = notes.GetItem(i);
        pieces.push_back({QStringLiteral("%1, %2").arg(note.FirstText,
                                                       formatter.TimeToStrRelative(false, note.Time, callTime)),
                          true});
        QString text = note.SecondText;
        // Each CR and each LF becomes a blank of its own, and the loop below drops the blanks at
        // the front. The piece then gets one blank before and two after: "\nHello" ends as " Hello
        // ", set apart from its heading and from the next note.
        text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        while (!text.isEmpty() && text.front().isSpace())
            text.remove(0, 1);
        pieces.push_back({QStringLiteral(" %1  ").arg(text), false});
    }
    return pieces;
}

void TLogGridMediator::DrawCell(TKovrinGrid* grid, int tag, void* row, TKovrinGridCellState, QRect& textRect)
{
    const TLogCall* call = CallOf(row);
    if (call == nullptr)
        return;
    if (tag == lgNotes)
    {
        DrawNotesCell(grid, *call, textRect);
        return;
    }
    if (tag != lgDirection)
        return;
    const int arrow = ArrowOf(*call);
    // Voice is picture 1 and chat 0. Another type, like an unknown direction, leaves the cell
    // without a picture.
    const int kind = call->CallType() == LogCallTypeVoice ? 1 : call->CallType() == LogCallTypeChat ? 0 : -1;
    // An incoming chat has the blue arrow whether answered or not.
    if (arrow < 0 || kind < 0)
        return;
    QPainter* painter = grid->Canvas();
    if (painter == nullptr)
        return;
    // Centres the picture vertically: a cell 20 high and a picture 12 high leave 4 above it.
    const QRect image(textRect.left(), textRect.top() + (textRect.height() - GetCallLogImageHeight()) / 2,
                      textRect.width(), GetCallLogImageHeight());
    DrawCallLogImage(painter, image, kind, kind == 0 && arrow == 2 ? 0 : arrow);
}

void TLogGridMediator::DrawNotesCell(TKovrinGrid* grid, const TLogCall& call, QRect& textRect)
{
    QPainter* painter = grid->Canvas();
    if (painter == nullptr)
        return;
    // The clip and the bold font set below would otherwise carry over into whatever the grid
    // paints next. Intersecting keeps a clip the grid has already set.
    painter->save();
    painter->setClipRect(textRect, Qt::IntersectClip);
    int x = textRect.left();
    for (const TLogNotesPiece& piece : LogNotesPieces(call.CallNotes(), call.GetTime()))
    {
        if (x >= textRect.right())
            break;
        QFont font = painter->font();
        font.setBold(piece.Bold);
        painter->setFont(font);
        const QFontMetrics metrics(font);
        // QRect::right() is left + width - 1, hence the + 1: a cell from 10 with width 100 has
        // right 109, and 109 - 10 + 1 gives the full 100.
        const QRect room(x, textRect.top(), textRect.right() - x + 1, textRect.height());
        const QString shown = metrics.elidedText(piece.Text, Qt::ElideRight, room.width());
        painter->drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        // Moves on by the width of the text as shown, so a shortened piece uses up the room and
        // the loop ends.
        x += metrics.horizontalAdvance(shown);
    }
    painter->restore();
    // Drawn: no text of the cell's value over it.
    textRect.setWidth(0);
}

int TLogGridMediator::CompareCells(TKovrinGrid* grid, int tag, bool caseSensitive, void* a, void* b)
{
    const TLogCall* first = CallOf(a);
    const TLogCall* second = CallOf(b);
    if (first == nullptr || second == nullptr)
        return TKovrinGridMediator::CompareCells(grid, tag, caseSensitive, a, b);
    switch (tag)
    {
    case lgDirection:
    {
        // Sorted by type first and then by direction, so calls with the same picture kind stay
        // together. Two calls of the same unknown type count as equal, as neither has a picture.
        const int byType = CompareNumbers(first->CallType(), second->CallType());
        if (byType != 0)
            return byType;
        const bool known = first->CallType() == LogCallTypeVoice || first->CallType() == LogCallTypeChat;
        return known ? CompareNumbers(first->Direction(), second->Direction()) : 0;
    }
    // Seconds are compared, not the cell texts, which would put "Today" and the dates in order of
    // their letters. Durations likewise, with calls that never connected as 0.
    case lgDate: return CompareNumbers(first->SortTime(), second->SortTime());
    case lgDuration: return CompareNumbers(first->DurationSeconds(), second->DurationSeconds());
    default: return TKovrinGridMediator::CompareCells(grid, tag, caseSensitive, a, b);
    }
}

void TLogGridMediator::GetCellHint(TKovrinGrid* grid, int tag, void* row, bool& mayShow, TKovrinGridHintInfo& hint)
{
    const TLogCall* call = CallOf(row);
    if (call != nullptr && tag == lgDirection)
    {
        // Reads for example "Incoming voice", the words for what the picture shows.
        hint.HintStr = QStringLiteral("%1 %2").arg(call->DirectionText(), call->TypeText().toLower());
        return;
    }
    if (call != nullptr && tag == lgNotes)
    {
        // TABs become blanks and leading blanks go, but line breaks stay, so the hint can show the
        // notes on several lines where the cell has just one.
        QString text = call->NotesText();
        text.replace(QLatin1Char('\t'), QLatin1Char(' '));
        while (text.startsWith(QLatin1Char(' ')))
            text.remove(0, 1);
        hint.HintStr = text;
        return;
    }
    TKovrinGridMediator::GetCellHint(grid, tag, row, mayShow, hint);
}
