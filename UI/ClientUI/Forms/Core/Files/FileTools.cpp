/*
 * Opens files by numeric mode with exceptions for failures, and makes, copies, moves and deletes
 * folder trees, reporting those mostly by a bool. The tree functions recurse over entries that
 * include hidden ones and go on after a failed entry. Temporary names are claimed by creating the
 * file, which CanWriteToDirectory uses as its probe. Safe file names are built on UTF-8 bytes, and
 * IsSafeFileName tests a name by running it through the same conversion.
 */
#include "FileTools.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <vector>

EInOutError::EInOutError(const QString& message, int errorCode)
    : std::runtime_error(message.toStdString()), FErrorCode(errorCode)
{
}

EFCreateError::EFCreateError(const QString& message) : std::runtime_error(message.toStdString()) {}
EFOpenError::EFOpenError(const QString& message) : std::runtime_error(message.toStdString()) {}

TFileStreamW::TFileStreamW(const QString& fileName, unsigned mode) : QFile(MakeLongPathW(fileName))
{
    if (mode == fmCreate)
    {
        if (!open(QIODevice::ReadWrite | QIODevice::Truncate))
            throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2")
                                    .arg(QFileInfo(fileName).absoluteFilePath(), errorString()));
        return;
    }
    // The low two bits choose the access: 0 reads, 1 writes, 2 does both and 3 is refused.
    const unsigned access = mode & 3u;
    QIODevice::OpenMode openMode = QIODevice::ReadOnly;
    if (access == 1)
        openMode = QIODevice::WriteOnly | QIODevice::ExistingOnly;
    else if (access == 2)
        openMode = QIODevice::ReadWrite | QIODevice::ExistingOnly;
    // The mode is tested before open is tried, so a bad mode touches no file and gets its own
    // message instead of errorString.
    if (access == 3 || mode > 79 || !open(openMode))
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\". %2")
                              .arg(QFileInfo(fileName).absoluteFilePath(),
                                   access == 3 || mode > 79 ? QStringLiteral("Invalid open mode") : errorString()));
}

namespace
{
std::unique_ptr<QFile> OpenWritable(const QString& fileName, unsigned mode)
{
    QFileInfo info(fileName);
    // A read-only file gets the owner's write permission first, as opening it for writing could
    // fail otherwise.
    if (info.exists() && !info.isWritable())
        QFile::setPermissions(fileName, QFile::permissions(fileName) | QFileDevice::WriteOwner);
    // A missing file is created whatever mode says; mode counts only for one that exists.
    return std::make_unique<TFileStreamW>(fileName, info.exists() ? mode : fmCreate);
}
} // namespace

std::unique_ptr<QFile> CreateWritableFileStream(const QString& fileName, unsigned mode)
{
    return OpenWritable(fileName, mode);
}

std::unique_ptr<QFile> CreateWritableFileStreamW(const QString& fileName, unsigned mode)
{
    return OpenWritable(fileName, mode);
}

QString MakeLongPathW(const QString& path)
{
    return path;
}

bool ForceDirectory(const QString& path)
{
    if (path.isEmpty())
        throw EInOutError(QStringLiteral("Unable to create directory"), 3);
    if (path.size() < 3)
        return true;
    // mkpath's result is not used: what counts is whether a folder is there afterwards.
    QDir().mkpath(path);
    return DirectoryExistsW(path);
}

bool DirectoryExistsW(const QString& path)
{
    return QFileInfo(path).isDir();
}

bool IsDirectoryEmpty(const QString& path)
{
    return QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

bool DeleteTree(const QString& path)
{
    // rmdir removes only an empty folder, so success here means there was nothing to descend into.
    if (QDir().rmdir(path))
        return true;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
    {
        // A link to a folder is removed as an entry; descending would delete files outside the
        // tree.
        if (entry.isDir() && !entry.isSymLink())
        {
            DeleteTree(entry.filePath());
            continue;
        }
        QFile::setPermissions(entry.filePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(entry.filePath());
    }
    // Failures further down are not collected. Whatever could not be deleted keeps this folder
    // from being empty, so this one result speaks for the whole tree.
    return QDir().rmdir(path);
}

bool MoveFileLong(const QString& oldName, const QString& newName)
{
    return QDir().rename(oldName, newName);
}

namespace
{
QString WithoutTrailingDelimiter(QString path)
{
    // A lone "/" stays, since chopping it would leave an empty path.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

bool CopyContents(const QString& source, const QString& destination)
{
    if (!QDir().mkpath(destination))
        return false;
    bool ok = true;
    const QFileInfoList entries =
        QDir(source).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
    {
        const QString target = destination + u'/' + entry.fileName();
        if (entry.isDir() && !entry.isSymLink())
            ok = CopyContents(entry.filePath(), target) && ok;
        else
        {
            // QFile::copy does not overwrite, so an existing target has to go first.
            QFile::remove(target);
            // The copy stands to the left of &&, so later entries are still copied after one has
            // failed.
            ok = QFile::copy(entry.filePath(), target) && ok;
        }
    }
    return ok;
}
} // namespace

bool ShellCopy(const QString& source, const QString& destination, bool* aborted)
{
    if (aborted != nullptr)
        *aborted = false;
    if (!ForceDirectory(destination))
        return false;
    // Puts the contents of source straight into destination, while ShellMove puts the folder
    // itself there: for /a/b and /c, a file x ends up as /c/x here and as /c/b/x there.
    return CopyContents(WithoutTrailingDelimiter(source), WithoutTrailingDelimiter(destination));
}

bool ShellMove(const QString& source, const QString& destination, bool* aborted)
{
    if (aborted != nullptr)
        *aborted = false;
    const QString from = WithoutTrailingDelimiter(source);
    // fileName is empty for a path that ends in a slash, so from must have lost its trailing ones
    // by now.
    const QString into = WithoutTrailingDelimiter(destination) + u'/' + QFileInfo(from).fileName();
    QDir().mkpath(WithoutTrailingDelimiter(destination));
    // When the rename fails, the source is deleted only if every entry was copied.
    if (QDir().rename(from, into))
        return true;
    // Across file systems: copy, then remove the source.
    return CopyContents(from, into) && DeleteTree(from);
}

bool ShellDelete(const QString& folder, bool* aborted)
{
    if (aborted != nullptr)
        *aborted = false;
    return DeleteTree(WithoutTrailingDelimiter(folder));
}

QString GetTempDirectory()
{
    QString path = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (path.isEmpty())
        path = QDir::tempPath();
    if (path.isEmpty() || path.size() >= 260)
        throw EInOutError(QStringLiteral("Unable to retrieve temporary directory name"), 0);
    QDir().mkpath(path);
    // The result ends in a slash in either case, so a file name can be appended directly.
    return path.endsWith(u'/') ? path : path + u'/';
}

QString MakeTempFileName(const QString& folder, const QString& prefix, unsigned unique)
{
    QString base = folder;
    if (!base.isEmpty() && !base.endsWith(u'/'))
        base += u'/';
    const QString stem = base + prefix.left(3);
    auto nameOf = [&stem](unsigned number) {
        // Upper-case hex of the low 16 bits without padding: prefix "abcd" and number 26 give
        // "abc1A.tmp".
        return stem + QStringLiteral("%1").arg(number & 0xFFFFu, 0, 16).toUpper() + QStringLiteral(".tmp");
    };
    // A given number only forms the name: no file is made, and an existing one is not noticed.
    // With 0, the file is created and left behind empty.
    if (unique != 0)
        return nameOf(unique);
    unsigned start = QRandomGenerator::global()->bounded(1u, 0x10000u);
    for (unsigned i = 0; i < 0xFFFFu; ++i)
    {
        // Runs once through 1 to 65535 from a random start and wraps past the end: after 65535
        // comes 1, and 0 is never used.
        const unsigned number = (start + i - 1) % 0xFFFFu + 1;
        QFile file(nameOf(number));
        // NewOnly fails if the file exists, so testing and claiming the name are one step and two
        // callers cannot get the same one.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file.fileName();
        // Without the folder no number can succeed, so the remaining tries are skipped.
        if (!QFileInfo(base.isEmpty() ? QStringLiteral(".") : base).isDir())
            break;
    }
    throw EInOutError(QStringLiteral("Unable to generate temporary file name"), 0);
}

bool CanWriteToDirectory(const QString& folder)
{
    try
    {
        // An empty folder name throws here, and a folder that could not be made lets
        // MakeTempFileName throw; both end as false.
        ForceDirectory(folder);
        const QString name = MakeTempFileName(folder, QString(), 0);
        QFile::remove(name);
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

QString GetShortPath(const QString& path)
{
    QString result = path;
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (result.size() >= 2 && result.startsWith(u'"') && result.endsWith(u'"'))
        result = result.mid(1, result.size() - 2);
    return result;
}

namespace
{
// Counted in UTF-8 bytes, not characters, and including the hash of a shortened name.
constexpr int SafeNameLimit = 242;

bool IsReservedDeviceName(const QByteArray& name)
{
    static const char* const Reserved[] = {"CLOCK$", "AUX",  "CON",  "NUL",  "PRN",  "COM1", "COM2", "COM3",
                                           "COM4",   "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2",
                                           "LPT3",   "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    const QByteArray upper = name.toUpper();
    for (const char* reserved : Reserved)
        if (upper == reserved)
            return true;
    return false;
}

// Escapes the bytes; ends[i] is the length after the i-th output unit (one
// kept byte of a character's last byte, or one whole escape), so a cut at
// any of these never splits a UTF-8 sequence or an escape.
QByteArray EscapeBytes(const QByteArray& bytes, std::vector<int>* ends)
{
    // A colon (58) becomes "%058" and a percent sign "%%", so a kept percent sign cannot be
    // mistaken for an escape. For "a:" the output is "a%058" and ends holds 1 and 5.
    QByteArray out;
    for (int i = 0; i < bytes.size(); ++i)
    {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 32 || b == '"' || b == '*' || b == '/' || b == ':' || b == '<' || b == '>' || b == '?' ||
            b == '\\' || b == '|')
            out += '%' + QByteArray::number(b).rightJustified(3, '0');
        else if (b == '%')
            out += "%%";
        else
            out += static_cast<char>(b);
        // A UTF-8 lead or continuation byte followed by a continuation byte
        // is not a boundary.
        const bool continues = i + 1 < bytes.size() && (static_cast<unsigned char>(bytes[i + 1]) & 0xC0) == 0x80;
        if (!continues)
            ends->push_back(static_cast<int>(out.size()));
    }
    return out;
}

QByteArray SafeName(const QByteArray& bytes, const QByteArray& whole)
{
    std::vector<int> ends;
    QByteArray result = EscapeBytes(bytes, &ends);
    if (result.isEmpty())
        return "_";
    // "con" becomes "_con", which is no longer reserved, so this recurses only once. None of the
    // reserved names holds a byte that is escaped, so nothing gets escaped twice.
    if (IsReservedDeviceName(result))
        return SafeName("_" + result, whole);
    // ".git" becomes "_.git". The recorded ends move by one with the text, and 1 is added as the
    // cut just after the underscore.
    if (result.startsWith('.'))
    {
        result.prepend('_');
        for (int& end : ends)
            ++end;
        ends.insert(ends.begin(), 1);
    }
    if (result.size() <= SafeNameLimit)
        return result;
    // The hash is taken over the whole original text, so long names with the same beginning still
    // come out different.
    const QByteArray hash =
        "~" + QCryptographicHash::hash(whole, QCryptographicHash::Sha1).toHex().left(8);
    const int room = SafeNameLimit - static_cast<int>(hash.size());
    int cut = 0;
    // ends rises, so the last one that fits is the longest cut: the hash takes 9 bytes, which
    // leaves 233 of 242 for the name.
    for (int end : ends)
        if (end <= room)
            cut = end;
    return result.left(cut) + hash;
}
} // namespace

QString MakeSafeFileName(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return QString::fromUtf8(SafeName(bytes, bytes));
}

bool IsSafeFileName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // A name is safe only if the conversion leaves it alone, so "50%" is refused because it would
    // become "50%%".
    if (name.isEmpty() || MakeSafeFileName(name) != name)
        return false;
    // The folders are tested for fewer characters: slash, backslash and colon may occur in them,
    // though the last part has already been refused if it holds a colon or backslash.
    for (QChar c : path)
        if (c.unicode() < 32 || c == u'"' || c == u'*' || c == u'<' || c == u'>' || c == u'?' || c == u'|')
            return false;
    return true;
}
