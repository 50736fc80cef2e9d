#pragma once

// The values of call-rule items: week days and their set, time frames and
// date spans. Plain values; any thread.

#include <QDate>
#include <QString>
#include <QVector>

#include <cstdint>

// Ordinals 0..6; the names are those the PBX's clients have always used.
enum TWeekDays : uint8_t
{
    Sunday = 0,
    Monday = 1,
    Tuesday = 2,
    Wednsday = 3,
    Thursday = 4,
    Friday = 5,
    Saturday = 6
};

// Bit n stands for day n (bit 0 Sunday .. bit 6 Saturday): the same mask as
// the rule text's day number.
using TWeekDaysSet = uint8_t;

constexpr TWeekDaysSet WeekDayBit(TWeekDays day)
{
    return static_cast<TWeekDaysSet>(1u << static_cast<unsigned>(day));
}

// The set as the rule text's number (Sunday 1, Monday 2 .. Saturday 64),
// and back from a number, of which only bits 0..6 count.
int WeekDaysToInt(TWeekDaysSet days);
TWeekDaysSet IntToWeekDays(int value);

// Runs of consecutive days as "first-last", runs joined by ",": with the
// abbreviated day names of the current QLocale, or with the fixed names
// "Su", "Mo" .. "Sa".
QString WeekDaysToStr(TWeekDaysSet days);
QString WeekDaysToFixedStr(TWeekDaysSet days);

// Times of day packed as hour * 256 + minute.
struct TTimeFrame
{
    uint16_t TimeFrom = 0;
    uint16_t TimeTo = 0;
    bool Enabled = false;
    bool operator==(const TTimeFrame&) const = default;
};
using TTimeFrameList = QVector<TTimeFrame>;

// Only month and day matter to the PBX; the year is kept for the text.
struct TDateSpan
{
    QDate DateFrom;
    QDate DateTo;
    bool HasFrom = false;
    bool HasTo = false;
    bool operator==(const TDateSpan&) const = default;
};
using TDateSpanList = QVector<TDateSpan>;

// A packed time in the current QLocale's short time format.
QString PackedTimeToStr(uint16_t time);
// "from <from> to <to>" for every enabled frame, joined by ", ".
QString TimeFrameListToStr(const TTimeFrameList& frames);
// Per span "from <date> " and " to <date>" for the bounds in use (short
// dates of the current QLocale), spans joined by ",".
QString DateSpanListToStr(const TDateSpanList& spans);
