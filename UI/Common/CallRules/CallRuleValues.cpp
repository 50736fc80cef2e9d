#include "CallRuleValues.h"

#include <QCoreApplication>
#include <QLocale>
#include <QStringList>
#include <QTime>

namespace
{
struct TValueTexts
{
    Q_DECLARE_TR_FUNCTIONS(CallRuleValues)
};

// Qt counts Monday 1 .. Sunday 7.
QString LocaleDayName(int day)
{
    return QLocale().dayName(day == Sunday ? 7 : day, QLocale::ShortFormat);
}

QString FixedDayName(int day)
{
    static const char* const names[] = {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"};
    return QLatin1String(names[day]);
}

template <class TName> QString DaysToStr(TWeekDaysSet days, TName name)
{
    QStringList runs;
    int day = Sunday;
    while (day <= Saturday)
    {
        if ((days & WeekDayBit(static_cast<TWeekDays>(day))) == 0)
        {
            ++day;
            continue;
        }
        const int first = day;
        while (day + 1 <= Saturday && (days & WeekDayBit(static_cast<TWeekDays>(day + 1))) != 0)
            ++day;
        runs.push_back(day == first ? name(first) : name(first) + QChar('-') + name(day));
        ++day;
    }
    return runs.join(QChar(','));
}
} // namespace

int WeekDaysToInt(TWeekDaysSet days)
{
    return days & 0x7F;
}

TWeekDaysSet IntToWeekDays(int value)
{
    return static_cast<TWeekDaysSet>(value & 0x7F);
}

QString WeekDaysToStr(TWeekDaysSet days)
{
    return DaysToStr(days, LocaleDayName);
}

QString WeekDaysToFixedStr(TWeekDaysSet days)
{
    return DaysToStr(days, FixedDayName);
}

QString PackedTimeToStr(uint16_t time)
{
    return QLocale().toString(QTime(time / 256 % 24, time % 256 % 60), QLocale::ShortFormat);
}

QString TimeFrameListToStr(const TTimeFrameList& frames)
{
    QStringList parts;
    for (const TTimeFrame& frame : frames)
        if (frame.Enabled)
            parts.push_back(TValueTexts::tr("from ") + PackedTimeToStr(frame.TimeFrom) + TValueTexts::tr(" to ") + PackedTimeToStr(frame.TimeTo));
    return parts.join(QStringLiteral(", "));
}

QString DateSpanListToStr(const TDateSpanList& spans)
{
    QStringList parts;
    for (const TDateSpan& span : spans)
    {
        QString text;
        if (span.HasFrom)
            text += TValueTexts::tr("from ") + QLocale().toString(span.DateFrom, QLocale::ShortFormat) + QChar(' ');
        if (span.HasTo)
            text += TValueTexts::tr(" to ") + QLocale().toString(span.DateTo, QLocale::ShortFormat);
        parts.push_back(text);
    }
    return parts.join(QChar(','));
}
