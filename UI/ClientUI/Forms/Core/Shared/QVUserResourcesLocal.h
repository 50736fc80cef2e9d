#pragma once

// Durations, time spans and time stamps written the same way everywhere,
// with the unit words taken from the program's translations at the moment
// of use; and a few other localised lookups (session-command keys, the
// time-interval choices, colour-scheme names). User-interface thread.

#include "SessionCmd.h"
#include "Tools.h"

#include <QString>

#include <cstdint>

// The formats; the unit words are left to a subclass. Stateless.
class IDateTimeFormatter
{
public:
    virtual ~IDateTimeFormatter() = default;

    virtual QString TimeSeparatorText() const = 0;
    virtual QString DayUnit(int64_t count) const = 0;
    virtual QString HourUnit(int64_t count) const = 0;
    virtual QString MinuteUnit(int64_t count) const = 0;
    virtual QString SecondUnit(int64_t count) const = 0;
    // count, a blank, the unit word.
    virtual QString DaysText(int64_t count) const;
    virtual QString HoursText(int64_t count) const;
    virtual QString MinutesText(int64_t count) const;
    virtual QString SecondsText(int64_t count) const;
    // "1 hour 2 minutes 5 seconds"; hours are not limited to 24; 0 gives
    // "0 seconds".
    virtual QString DurationToStr(uint32_t seconds) const;
    // "[d days ][h.]mm.ss" of the distance between two date-time values.
    virtual QString TimeSpanToStr(TDateTime from, TDateTime to) const;
    virtual QString ElapsedToStr(TDateTime duration) const;
    // The time in the short time format (without seconds unless asked),
    // with the short date in front when it is on another day than the
    // reference.
    virtual QString TimeToStrRelative(bool withSeconds, TDateTime time, TDateTime reference) const;
};

// The program's words: "." and day(s), hour(s), minute(s), second(s); a
// count of 0 takes the plural.
class IQVORDateTimeFormatter final : public IDateTimeFormatter
{
public:
    QString TimeSeparatorText() const override;
    QString DayUnit(int64_t count) const override;
    QString HourUnit(int64_t count) const override;
    QString MinuteUnit(int64_t count) const override;
    QString SecondUnit(int64_t count) const override;
};

// The date-time value of a local date and time, and back.
TDateTime QDateTimeToDateTime(const QDateTime& value);
QDateTime DateTimeToQDateTime(TDateTime value);

// The first allowed command (in command order) whose fixed characters hold
// the typed character or whose translated letter equals the text (ignoring
// case and width); False when none.
bool SessionCommandFromText(const QString& text, TSessionCmdSet allowed, TSessionCmd* command);
// Enter, keypad digits and plus, keypad decimal point and divide.
bool SessionCommandFromKey(int virtualKey, TSessionCmdSet allowed, TSessionCmd* command);

// Comma text of the interval choices: No, 1 second, ... 10 minutes.
QString GetTimeIntervalItems();
// 0 "QVOR default", 1 "Windows"; empty for any other number.
QString ColorSchemeName(int scheme);
