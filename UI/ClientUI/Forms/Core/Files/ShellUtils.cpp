/*
 * Finds the user's folders and keeps the program's autostart entry as a desktop file. Creating an
 * entry quotes each argument, joins them and escapes the whole line; looking one up undoes these
 * steps in the opposite order and compares the command with the program's own file. The entry is
 * recognised by that command and not by its file name, so removal and the autostart check share
 * one search. A change to the quoting has to be made on both the writing and the parsing side.
 */
#include "ShellUtils.h"

#include "Tools.h"

#include "qvplatform/win_types.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>

namespace
{
QString WithDelimiter(const QString& path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

// Creates the folder when needed. An empty path or a failed creation gives the program's folder
// instead, so callers get a folder in either case.
QString EnsuredFolder(const QString& folder)
{
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return GetProgramFolder();
    return WithDelimiter(folder);
}

// Characters that make an argument need quotes in an Exec line.
bool NeedsQuotes(const QString& argument)
{
    // Without quotes an empty argument would vanish between the blanks.
    if (argument.isEmpty())
        return true;
    static const QString Reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    for (QChar c : argument)
        if (Reserved.contains(c))
            return true;
    return false;
}

QString QuoteArgument(const QString& argument)
{
    QString a = argument;
    // A single "%" starts a field code in an Exec line, so a literal one is doubled: "50%" becomes
    // "50%%". This alone needs no quotes.
    a.replace(u'%', QStringLiteral("%%"));
    if (!NeedsQuotes(argument))
        return a;
    QString quoted = QStringLiteral("\"");
    for (QChar c : a)
    {
        // These four keep a special meaning inside double quotes and need a backslash.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        quoted += c;
    }
    return quoted + u'"';
}

// The string-value escapes of a desktop entry.
QString EscapeValue(const QString& value)
{
    QString out;
    for (QChar c : value)
    {
        switch (c.unicode())
        {
        case u'\\': out += QStringLiteral("\\\\"); break;
        case u'\n': out += QStringLiteral("\\n"); break;
        case u'\t': out += QStringLiteral("\\t"); break;
        case u'\r': out += QStringLiteral("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString UnescapeValue(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i)
    {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != u'\\' || i + 1 >= value.size())
        {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode())
        {
        case u's': out += u' '; break;
        case u'n': out += u'\n'; break;
        case u't': out += u'\t'; break;
        case u'r': out += u'\r'; break;
        case u'\\': out += u'\\'; break;
        // An unknown escape keeps its backslash, so no text is lost.
        default: out += u'\\'; out += next;
        }
    }
    return out;
}

QString ReadExecValue(const QString& file)
{
    QFile entry(file);
    if (!entry.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    QTextStream in(&entry);
    bool inMainGroup = false;
    while (!in.atEnd())
    {
        const QString line = in.readLine().trimmed();
        // Any other heading ends the main group, so an Exec line belonging to a desktop action is
        // not taken for the program's.
        if (line.startsWith(u'['))
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        else if (inMainGroup && line.startsWith(QLatin1String("Exec")))
        {
            const qsizetype eq = line.indexOf(u'=');
            // The whole name is compared, since the test above also lets longer names through;
            // "Exec = x" with blanks is accepted.
            if (eq > 0 && line.left(eq).trimmed() == QLatin1String("Exec"))
                return line.mid(eq + 1).trimmed();
        }
    }
    return QString();
}

bool ShellUtilsSameFile(const QString& a, const QString& b)
{
    const QFileInfo fa(a), fb(b);
    const QString ca = fa.canonicalFilePath(), cb = fb.canonicalFilePath();
    // Canonical paths resolve symbolic links but are empty for a file that does not exist; then
    // the absolute paths are compared as text.
    if (!ca.isEmpty() && !cb.isEmpty())
        return ca == cb;
    return fa.absoluteFilePath() == fb.absoluteFilePath();
}

bool ShellUtilsIsPasswordItem(const QString& argument)
{
    // Matches "p=x" and "P=x", but not "path=x".
    return argument.startsWith(QLatin1String("p="), Qt::CaseInsensitive);
}
} // namespace

QString GetAppDataFolder()
{
    return EnsuredFolder(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

QString GetLocalAppDataFolder()
{
    const QString local = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (local.isEmpty())
        return GetAppDataFolder();
    return EnsuredFolder(local);
}

// Unlike the two folders above, this one is not created here and has no substitute: empty means
// that there is no place for autostart entries.
QString GetStartupFolder()
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return QString();
    return WithDelimiter(config) + QStringLiteral("autostart/");
}

// Two layers of escaping apply. The target /opt/my $app is first quoted as "/opt/my \$app", then
// the value escape doubles the backslash: "/opt/my \\$app".
QString DesktopExecLine(const QString& target, const QStringList& arguments)
{
    QStringList parts{QuoteArgument(target)};
    for (const QString& argument : arguments)
        parts << QuoteArgument(argument);
    return EscapeValue(parts.join(u' '));
}

QStringList ParseDesktopExecLine(const QString& value)
{
    // The value escapes have to go first, as they were put on last; the quotes can be read
    // correctly only afterwards.
    const QString line = UnescapeValue(value);
    QStringList arguments;
    QString current;
    bool inArgument = false;
    for (qsizetype i = 0; i < line.size(); ++i)
    {
        const QChar c = line[i];
        if (c == u'"')
        {
            // Set before any character is read, so that "" yields an empty argument. Quoted and
            // bare pieces without a blank between them join into one.
            inArgument = true;
            for (++i; i < line.size() && line[i] != u'"'; ++i)
            {
                if (line[i] == u'\\' && i + 1 < line.size())
                    ++i;
                current += line[i];
            }
        }
        else if (c == u' ' || c == u'\t')
        {
            // Several blanks in a row therefore add no empty arguments.
            if (inArgument)
                arguments << current;
            current.clear();
            inArgument = false;
        }
        else
        {
            inArgument = true;
            current += c;
        }
    }
    if (inArgument)
        arguments << current;
    // Undone after the splitting, on the finished arguments.
    for (QString& argument : arguments)
        argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
    return arguments;
}

// Returns 0 on success, otherwise an error code. The link name serves both as the file's name and
// as the name shown, and an existing entry of that name is replaced.
int CreateShortcut(const QString& folder, const QString& target, const QString& linkName,
                   const QStringList& arguments, const QString& workingFolder, const QString& description)
{
    if (!QDir().mkpath(folder))
        return ERROR_PATH_NOT_FOUND;
    // Writes to a temporary file that takes the real name at commit, so a failure on the way
    // leaves an existing entry untouched.
    QSaveFile file(WithDelimiter(folder) + linkName + QStringLiteral(".desktop"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return ERROR_ACCESS_DENIED;
    QTextStream out(&file);
    out << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=" << EscapeValue(linkName) << "\n"
        << "Comment=" << EscapeValue(description) << "\n"
        << "Exec=" << DesktopExecLine(target, arguments) << "\n";
    if (!workingFolder.isEmpty())
        out << "Path=" << EscapeValue(workingFolder) << "\n";
    // The stream holds text in its own buffer; without the flush, commit could save the file
    // without its end.
    out.flush();
    return file.commit() ? 0 : ERROR_ACCESS_DENIED;
}

bool AddToStartupFolder(const QString& linkName, const QStringList& arguments, const QString& description)
{
    const QString folder = GetStartupFolder();
    if (folder.isEmpty())
        return false;
    // Password items are left out, so that they are not stored in the entry; the other arguments
    // keep their order.
    QStringList safe;
    for (const QString& argument : arguments)
        if (!ShellUtilsIsPasswordItem(argument))
            safe << argument;
    return CreateShortcut(folder, GetProgramFileName(), linkName, safe, GetProgramFolder(), description) == 0;
}

QString FindStartupShortcut(const QString& target)
{
    const QString folder = GetStartupFolder();
    if (folder.isEmpty())
        return QString();
    // Hidden files count too, and sorting by name makes the choice among several matches
    // predictable.
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries)
    {
        // A file that cannot be read or has no Exec line gives an empty command and is passed
        // over.
        const QStringList command = ParseDesktopExecLine(ReadExecValue(entry.filePath()));
        if (!command.isEmpty() && ShellUtilsSameFile(command.first(), target))
            return entry.absoluteFilePath();
    }
    return QString();
}

bool RemoveFromStartupFolder()
{
    const QString found = FindStartupShortcut(GetProgramFileName());
    // Finding no entry counts as success, since there is nothing to remove.
    return found.isEmpty() || QFile::remove(found);
}

bool IsInStartupFolder()
{
    return !FindStartupShortcut(GetProgramFileName()).isEmpty();
}
