/*
 * Tests of the localised text helpers: durations, time spans, relative times, date-time
 * conversion, session-command lookup and the fixed lists. Most tests walk a table of inputs and
 * expected English texts, and print the input when a row fails. The formatter tests share one
 * constant formatter object, while the command tests pass the allowed set with each call. One test
 * replaces Qt's default locale and sets it back before it ends.
 */
#include "QVUserResourcesLocal.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

namespace
{
const IQVORDateTimeFormatter Formatter;

TEST(IQVORDateTimeFormatter, DurationTexts)
{
    // Parts that are zero are left out, except that 0 itself gives "0 seconds". 90061 is 25 * 3600
    // + 60 + 1, which pins that hours run on past 24 and do not turn into days.
    struct Case
    {
        uint32_t seconds;
        const char* text;
    } cases[] = {
        {0, "0 seconds"},         {1, "1 second"},         {60, "1 minute"},
        {61, "1 minute 1 second"}, {3600, "1 hour"},        {3725, "1 hour 2 minutes 5 seconds"},
        {90061, "25 hours 1 minute 1 second"}, {7200, "2 hours"}, {3601, "1 hour 1 second"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Formatter.DurationToStr(c.seconds).toStdString(), c.text) << c.seconds;
    EXPECT_EQ(Formatter.HoursText(1), "1 hour");
    EXPECT_EQ(Formatter.HoursText(0), "0 hours");
    EXPECT_EQ(Formatter.DaysText(0), "0 days");
}

TEST(IQVORDateTimeFormatter, TimeSpanTexts)
{
    // Builds a date-time value: whole days plus the fraction of a day. span(0, 1, 2, 3) is 3723 /
    // 86400, about 0.0431.
    auto span = [](int d, int h, int m, int s) { return d + (h * 3600 + m * 60 + s) / 86400.0; };
    struct Case
    {
        double duration;
        const char* text;
    } cases[] = {
        {span(0, 0, 5, 7), "05.07"},
        {span(0, 1, 2, 3), "1.02.03"},
        {span(1, 0, 3, 4), "1 day 0.03.04"},
        {2.5, "2 days 12.00.00"},
        {0, "00.00"},
        {span(0, 23, 59, 59), "23.59.59"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Formatter.ElapsedToStr(c.duration).toStdString(), c.text) << c.duration;
    EXPECT_EQ(Formatter.TimeSpanToStr(span(0, 1, 2, 3), 0), "1.02.03"); // the distance either way
    // Subtracting two values near 46000 leaves a rounding error in the 59 / 86400 fraction, so
    // this row fails if the seconds are cut off instead of rounded.
    const double start = 46000.25;
    EXPECT_EQ(Formatter.TimeSpanToStr(start, start + span(0, 0, 0, 59)), "00.59");
}

TEST(IQVORDateTimeFormatter, RelativeTimeCarriesTheDateOnlyOnAnotherDay)
{
    // The short formats follow the default locale; "17:45" below holds only with one that uses the
    // 24-hour clock.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    const QDateTime reference(QDate(2026, 3, 4), QTime(9, 0));
    const QDateTime sameDay(QDate(2026, 3, 4), QTime(17, 45, 30));
    const QDateTime nextDay(QDate(2026, 3, 5), QTime(17, 45, 30));
    const QString same = Formatter.TimeToStrRelative(false, QDateTimeToDateTime(sameDay), QDateTimeToDateTime(reference));
    const QString next = Formatter.TimeToStrRelative(false, QDateTimeToDateTime(nextDay), QDateTimeToDateTime(reference));
    EXPECT_EQ(same, "17:45");
    EXPECT_EQ(next, QLocale().toString(nextDay.date(), QLocale::ShortFormat) + " 17:45");
    QLocale::setDefault(QLocale::system());
}

TEST(IQVORDateTimeFormatter, DateTimeValues)
{
    // Day 0 is 30 December 1899, so noon on the 31st is 1.5 and 2.25 is 06:00 on 1 January 1900.
    EXPECT_DOUBLE_EQ(QDateTimeToDateTime(QDateTime(QDate(1899, 12, 31), QTime(12, 0))), 1.5);
    EXPECT_EQ(DateTimeToQDateTime(2.25), QDateTime(QDate(1900, 1, 1), QTime(6, 0)));
}

TEST(SessionCommands, FromText)
{
    // Bits 0 to 14, Reject to Encryption.
    const TSessionCmdSet all = 0x7FFF;
    // The order of commands decides between matches: "r" gives Reject, and RetrieveFromVM once
    // Reject is not allowed. Retrieve answers to "h" instead, and Hold comes before it when both
    // are allowed.
    struct Case
    {
        QString text;
        TSessionCmdSet allowed;
        bool found;
        TSessionCmd command;
    } cases[] = {
        {"r", all, true, Reject},
        {"r", all & ~SessionCmdBit(Reject), true, RetrieveFromVM},
        {"h", all, true, Hold},
        {"H", SessionCmdBit(Retrieve), true, Retrieve},
        {"t", SessionCmdBit(Answer), false, Reject},
        {"t", SessionCmdBit(Transfer), true, Transfer},
        {"", all, false, Reject},
        {"x", all, false, Reject},
        {QString(QChar(0xFF34)), SessionCmdBit(Transfer), true, Transfer}, // full-width T
        {"tx", SessionCmdBit(Transfer), true, Transfer},
    };
    for (const Case& c : cases)
    {
        // For rows that find nothing, the Reject in the table only fills the field, so the command
        // is compared on success alone.
        TSessionCmd command = Reject;
        EXPECT_EQ(SessionCommandFromText(c.text, c.allowed, &command), c.found) << c.text.toStdString();
        if (c.found)
        {
            EXPECT_EQ(command, c.command) << c.text.toStdString();
        }
    }
}

TEST(SessionCommands, FromKey)
{
    TSessionCmd command = Reject;
    // 13 is Enter, which serves Answer before Retrieve and does nothing for Hold. 100 is keypad 4,
    // 110 the keypad decimal point, 111 keypad divide, and 65 the letter A, which is no command
    // key.
    EXPECT_FALSE(SessionCommandFromKey(13, SessionCmdBit(Hold), &command));
    EXPECT_TRUE(SessionCommandFromKey(13, SessionCmdBit(Retrieve) | SessionCmdBit(Answer), &command));
    EXPECT_EQ(command, Answer);
    EXPECT_TRUE(SessionCommandFromKey(13, SessionCmdBit(Retrieve), &command));
    EXPECT_EQ(command, Retrieve);
    EXPECT_TRUE(SessionCommandFromKey(100, SessionCmdBit(Transfer), &command));
    EXPECT_EQ(command, Transfer);
    EXPECT_TRUE(SessionCommandFromKey(110, SessionCmdBit(Hold), &command));
    EXPECT_EQ(command, Hold);
    EXPECT_TRUE(SessionCommandFromKey(111, SessionCmdBit(SendToVM), &command));
    EXPECT_EQ(command, SendToVM);
    EXPECT_FALSE(SessionCommandFromKey(65, 0x7FFF, &command));
}

TEST(LocalisedTexts, IntervalsAndSchemes)
{
    EXPECT_EQ(CommaTextToStrings(GetTimeIntervalItems()),
              (QStringList{"No", "1 second", "3 seconds", "5 seconds", "10 seconds", "15 seconds", "30 seconds",
                           "1 minute", "5 minutes", "10 minutes"}));
    EXPECT_EQ(ColorSchemeName(0), "QVOR default");
    EXPECT_EQ(ColorSchemeName(1), "Windows");
    EXPECT_EQ(ColorSchemeName(2), "");
}
} // namespace
