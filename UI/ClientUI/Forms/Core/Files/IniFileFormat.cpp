/*
 * Supplies QSettings with a reader and a writer for plain INI text, and moves files from Qt's
 * escaped form into it. Reading turns each line into a "section/name" key, and writing splits the
 * key at its first slash again, so the two must agree on quoting and on that separator. Conversion
 * reads all values through Qt's format before it opens the same path in this one.
 */
#include "IniFileFormat.h"

#include <QFile>
#include <QIODevice>
#include <QMetaType>
#include <QRegularExpression>
#include <QStringList>

namespace
{
bool IsQuoted(const QString& text)
{
    // The length check keeps a single quote character from counting as both ends of a pair.
    return text.size() >= 2 && (text.front() == QLatin1Char('"') || text.front() == QLatin1Char('\'')) &&
           text.back() == text.front();
}

bool ReadIni(QIODevice& device, QSettings::SettingsMap& map)
{
    const QStringList lines = QString::fromUtf8(device.readAll()).split(QLatin1Char('\n'));
    QString section;
    for (QString line : lines)
    {
        // Also takes off the CR that splitting at LF leaves behind.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
        {
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" and lines with nothing in front of it; a malformed line never
        // makes the reading fail.
        if (equals <= 0)
            continue;
        const QString name = line.left(equals).trimmed();
        QString value = line.mid(equals + 1).trimmed();
        // One pair of quotes comes off after trimming, so blanks inside the quotes survive.
        if (IsQuoted(value))
            value = value.mid(1, value.size() - 2);
        const QString key = section.isEmpty() ? name : section + QLatin1Char('/') + name;
        if (!map.contains(key))
            map.insert(key, value);
    }
    return true;
}

QString ValueText(const QVariant& value)
{
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    QString text = value.toString();
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    // Text already in quotes gets a second pair, because reading removes one: "q" is stored as
    // ""q"" and comes back as "q".
    if (text != text.trimmed() || IsQuoted(text))
        text = QLatin1Char('"') + text + QLatin1Char('"');
    return text;
}

bool WriteIni(QIODevice& device, const QSettings::SettingsMap& map)
{
    // Names without a section come first, then the sections in the map's
    // order; the map keeps each section's names together.
    QByteArray text;
    QString current;
    bool first = true;
    // Two passes are needed because a name without a section, written after a section's heading,
    // would be read back as part of that section.
    for (int pass = 0; pass < 2; ++pass)
        for (auto entry = map.constBegin(); entry != map.constEnd(); ++entry)
        {
            // Only the first slash separates: "a/b/c" is written as "b/c=" under "[a]" and read
            // back under the same key.
            const qsizetype slash = entry.key().indexOf(QLatin1Char('/'));
            if ((slash < 0) != (pass == 0))
                continue;
            const QString section = slash < 0 ? QString() : entry.key().left(slash);
            const QString name = slash < 0 ? entry.key() : entry.key().mid(slash + 1);
            if (pass == 1 && (first || section != current))
            {
                if (!text.isEmpty())
                    text += "\r\n";
                text += (QLatin1Char('[') + section + QLatin1String("]\r\n")).toUtf8();
                current = section;
                first = false;
            }
            text += (name + QLatin1Char('=') + ValueText(entry.value()) + QLatin1String("\r\n")).toUtf8();
        }
    return device.write(text) == text.size();
}
} // namespace

QSettings::Format IniFileFormat()
{
    // Registered once, since every registration would take another of the limited custom formats
    // Qt offers.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("ini"), &ReadIni, &WriteIni);
    return format;
}

bool ConvertQtIniFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // "[Login%20History]" matches, "[Language]" does not; a file whose section names needed no
    // escape is therefore left alone.
    static const QRegularExpression escapedSection(QStringLiteral("^\\s*\\[[^\\]\\r\\n]*%[0-9A-Fa-f]{2}"),
                                                   QRegularExpression::MultilineOption);
    const bool writtenByQt = escapedSection.match(QString::fromUtf8(file.readAll())).hasMatch();
    file.close();
    if (!writtenByQt)
        return false;
    QSettings::SettingsMap values;
    {
        // Ends with its scope, before the path is opened in the other format.
        QSettings old(path, QSettings::IniFormat);
        for (const QString& key : old.allKeys())
            values.insert(key, old.value(key));
    }
    // Rewritten in one go (QSettings saves through a temporary file).
    QSettings converted(path, IniFileFormat());
    // Opening the file has already read the escaped section names as plain ones; without clearing,
    // "Login%20History" would stay beside "Login History".
    converted.clear();
    for (auto entry = values.constBegin(); entry != values.constEnd(); ++entry)
        converted.setValue(entry.key(), entry.value());
    // Writes now, so that the status below includes a failed save.
    converted.sync();
    return converted.status() == QSettings::NoError;
}
