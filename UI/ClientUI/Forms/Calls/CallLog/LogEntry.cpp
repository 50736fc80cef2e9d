/*
 * Gives a log row its local time and its copy text, with the column texts coming from the derived
 * class.
 */
#include "LogEntry.h"

#include "CallLogEnvironment.h"

TDateTime TLogEntry::GetTime() const
{
    return CallLogEnvironment().TimeOf(FSortTime);
}

QString TLogEntry::AsText() const
{
    QString text;
    for (int column = 0; column < ColumnCount(); ++column)
    {
        if (column > 0)
            text += QLatin1Char('\t');
        text += ColumnText(column);
    }
    return text;
}
