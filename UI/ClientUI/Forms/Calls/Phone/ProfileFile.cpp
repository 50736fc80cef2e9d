/*
 * Sets one key in an INI-style file by splitting the bytes into lines, editing that list and
 * joining it again. ProfileFileSplitLines keeps each line's text apart from its terminator, so
 * lines that are not edited join back to the bytes that were read. SectionName and IsKeyLine
 * classify lines on trimmed copies and leave the lines themselves alone. WriteProfileString drives
 * the whole pass, and a failed open, write or commit leaves through Fail as an EIniFileException.
 */
#include "ProfileFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>

#include <vector>

namespace
{
struct TProfileFileTexts
{
    Q_DECLARE_TR_FUNCTIONS(ProfileFile)
};

struct TLine
{
    QByteArray Text; // without its line end
    QByteArray End;  // "\r\n", "\n" or empty for the last line without one
};

// Joining Text and End of the lines in order gives the input back. "a=1\r\nb" becomes {"a=1",
// "\r\n"} and {"b", ""}; empty input gives no lines, and a final newline adds no empty line after
// it.
std::vector<TLine> ProfileFileSplitLines(const QByteArray& bytes)
{
    std::vector<TLine> lines;
    qsizetype start = 0;
    while (start < bytes.size())
    {
        const qsizetype newline = bytes.indexOf('\n', start);
        if (newline < 0)
        {
            lines.push_back({bytes.mid(start), QByteArray()});
            break;
        }
        qsizetype end = newline;
        // The start check keeps the look back inside this line: for a file that begins with '\n'
        // it would otherwise read index -1.
        if (end > start && bytes[end - 1] == '\r')
            --end;
        lines.push_back({bytes.mid(start, end - start), bytes.mid(end, newline + 1 - end)});
        start = newline + 1;
    }
    return lines;
}

// The section's name when the line is a section header.
bool SectionName(const QByteArray& line, QByteArray& name)
{
    const QByteArray trimmed = line.trimmed();
    // "[]" is the shortest header and gives an empty name; text after the first ']' is ignored.
    if (trimmed.size() < 2 || trimmed.front() != '[')
        return false;
    const qsizetype close = trimmed.indexOf(']');
    if (close < 0)
        return false;
    name = trimmed.mid(1, close - 1).trimmed();
    return true;
}

bool IsKeyLine(const QByteArray& line, const QByteArray& key)
{
    const QByteArray trimmed = line.trimmed();
    if (trimmed.startsWith(';'))
        return false;
    // Only the first '=' splits, so a value may hold more of them.
    const qsizetype equals = line.indexOf('=');
    return equals >= 0 && line.left(equals).trimmed().compare(key, Qt::CaseInsensitive) == 0;
}

[[noreturn]] void Fail(const QString& path)
{
    throw EIniFileException(TProfileFileTexts::tr("Unable to write to %s").replace(QStringLiteral("%s"), path));
}

// A line break left in a value would be split off as a line of its own at the next write. "a\r\nb"
// becomes "a", two blanks and "b".
QByteArray OneLine(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    bytes.replace('\r', ' ');
    bytes.replace('\n', ' ');
    return bytes;
}
} // namespace

EIniFileException::EIniFileException(const QString& message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

void WriteProfileString(const QString& path, const QString& section, const QString& key, const QString& value)
{
    QByteArray bytes;
    QFile existing(path);
    if (existing.exists())
    {
        if (!existing.open(QIODevice::ReadOnly))
            Fail(path);
        bytes = existing.readAll();
        existing.close();
    }
    std::vector<TLine> lines = ProfileFileSplitLines(bytes);
    // New lines end as the file's lines do.
    const QByteArray end = bytes.contains("\r\n") ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    const QByteArray sectionName = OneLine(section).trimmed();
    const QByteArray keyName = OneLine(key).trimmed();
    const QByteArray keyLine = keyName + '=' + OneLine(value);

    bool inSection = false;
    bool written = false;
    // After the section's last line that is not blank: where a new key goes.
    size_t insertAt = 0;
    bool sectionFound = false;
    // Only the first section of that name is searched, since the next header ends the loop, and
    // only its first matching key is replaced.
    for (size_t i = 0; i < lines.size() && !written; ++i)
    {
        QByteArray name;
        if (SectionName(lines[i].Text, name))
        {
            if (inSection)
                break;
            inSection = name.compare(sectionName, Qt::CaseInsensitive) == 0;
            if (inSection)
            {
                sectionFound = true;
                insertAt = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (IsKeyLine(lines[i].Text, keyName))
        {
            // End is left alone, so the line keeps its own terminator.
            lines[i].Text = keyLine;
            written = true;
        }
        else if (!lines[i].Text.trimmed().isEmpty())
            insertAt = i + 1;
    }
    if (!written)
    {
        // The line before the new ones must end.
        auto endLast = [&](size_t before) {
            // With "[A]\nx=1" and a new key y, the line "x=1" has no end and would run into
            // "y=..." without this. In an empty file before is 0 and there is no line to end.
            if (before > 0 && lines[before - 1].End.isEmpty())
                lines[before - 1].End = end;
        };
        if (sectionFound)
        {
            endLast(insertAt);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), TLine{keyLine, end});
        }
        else
        {
            endLast(lines.size());
            lines.push_back({'[' + sectionName + ']', end});
            lines.push_back({keyLine, end});
        }
    }

    QByteArray text;
    for (const TLine& line : lines)
        text += line.Text + line.End;
    QSaveFile file(path);
    // A short write counts as a failure; without commit the temporary file is dropped and the old
    // file stays.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        Fail(path);
}
