/*
 * Turns durations and moments into display text, converts between Qt's date type and a day count
 * held as a double, and maps typed text or key codes to session commands. The base formatter does
 * the arithmetic and layout, and asks virtual methods for the unit words and the separator, which
 * the derived formatter takes from the translations. The command functions search a fixed table or
 * a few key codes, and accept a command only if the caller's set allows it.
 */
#include "QVUserResourcesLocal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace
{
// The texts this module translates, in one context of the translation files.
struct TQVUserResourcesLocalTexts
{
    // Gives the struct a static tr bound to this context name. The letters in the command table
    // are marked with the same name; if the two differed, their translations would not be found.
    Q_DECLARE_TR_FUNCTIONS(QVUserResourcesLocal)
};

constexpr int64_t MsPerDay = 86400000;
} // namespace

// The count goes to the unit method as well, so the derived class can choose between singular and
// plural.
QString IDateTimeFormatter::DaysText(int64_t count) const
{
    return QString::number(count) + u' ' + DayUnit(count);
}

QString IDateTimeFormatter::HoursText(int64_t count) const
{
    return QString::number(count) + u' ' + HourUnit(count);
}

QString IDateTimeFormatter::MinutesText(int64_t count) const
{
    return QString::number(count) + u' ' + MinuteUnit(count);
}

QString IDateTimeFormatter::SecondsText(int64_t count) const
{
    return QString::number(count) + u' ' + SecondUnit(count);
}

// Leaves out parts that are zero: 65 seconds read "1 minute 5 seconds" and 60 read "1 minute".
// Zero itself is handled first, as it would otherwise give an empty text.
QString IDateTimeFormatter::DurationToStr(uint32_t seconds) const
{
    if (seconds == 0)
        return SecondsText(0);
    const TSplitSeconds split = SplitSeconds(seconds);
    QString text;
    if (split.Hours != 0)
        text += HoursText(split.Hours) + u' ';
    if (split.Minutes != 0)
        text += MinutesText(split.Minutes) + u' ';
    if (split.Seconds != 0)
        text += SecondsText(split.Seconds) + u' ';
    // Each part added its own trailing space; this drops the last one.
    return text.trimmed();
}

// The order of the two moments does not matter, since the distance is taken. A span of 1.5 days is
// 129600000 ms, which gives 1 day and 43200 seconds, shown as "1 day 12.00.00"; 90 seconds show as
// "01.30".
QString IDateTimeFormatter::TimeSpanToStr(TDateTime from, TDateTime to) const
{
    // Whole milliseconds of the distance, as the platform's time decoding
    // rounds them.
    const auto total = static_cast<int64_t>(std::llround(std::fabs(to - from) * MsPerDay));
    const int64_t days = total / MsPerDay;
    // The rest below a whole second is cut off, not rounded: 1999 ms count as 1 second.
    const int64_t ofDay = total % MsPerDay / 1000;
    const int64_t hours = ofDay / 3600, minutes = ofDay / 60 % 60, seconds = ofDay % 60;
    QString text;
    if (days != 0)
        text = DaysText(days) + u' ';
    const QString separator = TimeSeparatorText();
    // Once days are shown the hours appear even when they are 0, as in "2 days 0.05.00"; without
    // them the minutes could be read as hours.
    if (days > 0 || hours > 0)
        text += QString::number(hours) + separator;
    text += QStringLiteral("%1%2%3")
                .arg(minutes, 2, 10, QLatin1Char('0'))
                .arg(separator)
                .arg(seconds, 2, 10, QLatin1Char('0'));
    return text;
}

// Measures from zero, so a negative duration reads like the positive one.
QString IDateTimeFormatter::ElapsedToStr(TDateTime duration) const
{
    return TimeSpanToStr(0, duration);
}

QString IDateTimeFormatter::TimeToStrRelative(bool withSeconds, TDateTime time, TDateTime reference) const
{
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (!withSeconds)
    {
        const qsizetype at = format.indexOf(QLatin1String(":ss"));
        if (at >= 0)
            format.remove(at, 3);
    }
    // The whole part of the value is the day. Two moments on one day, such as 45000.25 and
    // 45000.9, need just the time; otherwise the date goes in front.
    if (std::trunc(time) != std::trunc(reference))
        format = locale.dateFormat(QLocale::ShortFormat) + u' ' + format;
    return locale.toString(DateTimeToQDateTime(time), format);
}

// The separator is translatable too, so a language can use a colon instead.
QString IQVORDateTimeFormatter::TimeSeparatorText() const
{
    return TQVUserResourcesLocalTexts::tr(".");
}

// Exactly 1 takes the singular; 0 takes the plural, as in "0 days". The other unit methods follow
// the same rule.
QString IQVORDateTimeFormatter::DayUnit(int64_t count) const
{
    return count == 1 ? TQVUserResourcesLocalTexts::tr("day") : TQVUserResourcesLocalTexts::tr("days");
}

QString IQVORDateTimeFormatter::HourUnit(int64_t count) const
{
    return count == 1 ? TQVUserResourcesLocalTexts::tr("hour") : TQVUserResourcesLocalTexts::tr("hours");
}

QString IQVORDateTimeFormatter::MinuteUnit(int64_t count) const
{
    return count == 1 ? TQVUserResourcesLocalTexts::tr("minute") : TQVUserResourcesLocalTexts::tr("minutes");
}

QString IQVORDateTimeFormatter::SecondUnit(int64_t count) const
{
    return count == 1 ? TQVUserResourcesLocalTexts::tr("second") : TQVUserResourcesLocalTexts::tr("seconds");
}

namespace
{
// Day zero of TDateTime; both conversions below must use the same one.
QDateTime Epoch()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}
} // namespace

// Whole days since day zero plus the time as a fraction: 18:00 on 31 December 1899 gives 1.75.
// Earlier dates count down but the time is still added, so 18:00 on 29 December 1899 gives -0.25.
TDateTime QDateTimeToDateTime(const QDateTime& value)
{
    const QDateTime epoch = Epoch();
    const int64_t days = epoch.date().daysTo(value.date());
    return static_cast<double>(days) + value.time().msecsSinceStartOfDay() / double(MsPerDay);
}

QDateTime DateTimeToQDateTime(TDateTime value)
{
    // Rounding down keeps the fraction from going negative and so undoes the conversion above:
    // -0.25 becomes day -1 and 0.75, again 18:00 on 29 December.
    const double whole = std::floor(value);
    const auto ms = static_cast<int>(std::llround((value - whole) * MsPerDay));
    QDate date = Epoch().date().addDays(static_cast<qint64>(whole));
    // Rounding can yield a full 86400000 ms, which is no valid time of day; adding it to midnight
    // carries over into the next day.
    return QDateTime(date, QTime(0, 0)).addMSecs(ms);
}

namespace
{
struct TCommandKeys
{
    const char* Letter; // translatable; empty for none
    char Fixed;         // upper-case fixed character, 0 for none
};

// The index is the numeric value of the command, so the rows must keep the order of TSessionCmd.
// The macro just marks a letter for translation; the lookup happens when a text is matched. R and
// H occur twice, and the allowed set decides between them.
const TCommandKeys CommandKeys[15] = {
    {QT_TRANSLATE_NOOP("QVUserResourcesLocal", "R"), 'R'}, // Reject
    {QT_TRANSLATE_NOOP("QVUserResourcesLocal", "A"), 'A'}, // Answer
    {QT_TRANSLATE_NOOP("QVUserResourcesLocal", "D"), 'D'}, // Disc
    {"", 0},                                               // FarEndDisc
    {"", 0},                                               // Chat
    {QT_TRANSLATE_NOOP("QVUserResourcesLocal", "H"), 'H'}, // Hold
    {QT_TRANSLATE_NOOP("QVUserResourcesLocal", "H"), 'H'}, // Retrieve
    {QT_TRANSLATE_NOOP("QVUserResourcesLocal", "T"), 'T'}, // Transfer
    {"", 0},                                               // TransferToActive
    {QT_TRANSLATE_NOOP("QVUserResourcesLocal", "P"), 'P'}, // Park
    {QT_TRANSLATE_NOOP("QVUserResourcesLocal", "V"), 'V'}, // SendToVM
    {"", 0},                                               // SendToUserVM
    {QT_TRANSLATE_NOOP("QVUserResourcesLocal", "R"), 'R'}, // RetrieveFromVM
    {QT_TRANSLATE_NOOP("QVUserResourcesLocal", "N"), 'N'}, // TakeNotes
    {"", 0},                                               // Encryption
};

bool SameLetter(const QString& text, const QString& letter)
{
    if (letter.isEmpty())
        return false;
    // Compatibility normalization makes a full-width letter equal to the ordinary one, so input
    // from an East Asian keyboard matches as well.
    return text.normalized(QString::NormalizationForm_KC)
               .compare(letter.normalized(QString::NormalizationForm_KC), Qt::CaseInsensitive) == 0;
}
} // namespace

// The first allowed command that matches wins, in table order: "h" gives Hold when both Hold and
// Retrieve are allowed, and Retrieve when Hold is not. On false the output is left untouched.
bool SessionCommandFromText(const QString& text, TSessionCmdSet allowed, TSessionCmd* command)
{
    if (text.isEmpty())
        return false;
    const QChar first = text[0];
    const bool singleByte = first.unicode() < 128;
    for (int c = 0; c < 15; ++c)
    {
        const auto candidate = static_cast<TSessionCmd>(c);
        if (!SessionCmdIn(candidate, allowed))
            continue;
        const TCommandKeys& keys = CommandKeys[c];
        const QString letter = keys.Letter[0] != 0 ? TQVUserResourcesLocalTexts::tr(keys.Letter) : QString();
        // The translated letter is compared with the whole text, the fixed one below with its
        // first character alone. The fixed letters thus work in any language.
        bool match = SameLetter(text, letter);
        if (!match && singleByte && keys.Fixed != 0)
            match = first.toUpper() == QLatin1Char(keys.Fixed);
        if (match)
        {
            *command = candidate;
            return true;
        }
    }
    return false;
}

bool SessionCommandFromKey(int virtualKey, TSessionCmdSet allowed, TSessionCmd* command)
{
    // Writes the command only when it is allowed, so in a chain of picks a refused candidate
    // passes the key on to the next one.
    auto pick = [&](TSessionCmd candidate) {
        if (!SessionCmdIn(candidate, allowed))
            return false;
        *command = candidate;
        return true;
    };
    // Answer comes first; Retrieve is tried only when Answer is not allowed.
    if (virtualKey == 13)
        return pick(Answer) || pick(Retrieve);
    if ((virtualKey >= 96 && virtualKey <= 105) || virtualKey == 107)
        return pick(Transfer);
    if (virtualKey == 110)
        return pick(Hold);
    if (virtualKey == 111)
        return pick(SendToVM);
    return false;
}

// Builds one comma-separated list with quotes around items that contain a space: No,"1 second","3
// seconds" and so on. Translators must keep the commas, quotes and markers. The unit words are
// those of the formatter, so they share its translations.
QString GetTimeIntervalItems()
{
    return TQVUserResourcesLocalTexts::tr("No,\"1 %1\",\"3 %2\",\"5 %2\",\"10 %2\",\"15 %2\",\"30 %2\",\"1 %3\",\"5 %4\",\"10 %4\"")
        .arg(TQVUserResourcesLocalTexts::tr("second"), TQVUserResourcesLocalTexts::tr("seconds"), TQVUserResourcesLocalTexts::tr("minute"), TQVUserResourcesLocalTexts::tr("minutes"));
}

QString ColorSchemeName(int scheme)
{
    switch (scheme)
    {
    case 0:
        return TQVUserResourcesLocalTexts::tr("QVOR default");
    case 1:
        return TQVUserResourcesLocalTexts::tr("Windows");
    // An unknown scheme number gives a null string, which callers can use to tell it from a named
    // one.
    default:
        return QString();
    }
}
