/*
 * Pushes files and folder entries to the disk with fsync, opening a path just for that where no
 * file is open yet. The path-based helpers end in SyncPath, which drops failures, while SyncFile
 * reports them.
 */
#include "FileSync.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

namespace
{
void SyncPath(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}
} // namespace

bool SyncFile(QFileDevice& file)
{
    // Bytes still in Qt's buffer are unknown to the kernel, so flush must come before fsync.
    return file.flush() && ::fsync(file.handle()) == 0;
}

void SyncFileAt(const QString& path)
{
    SyncPath(path, 0);
}

void SyncFolder(const QString& folder)
{
    SyncPath(folder, O_DIRECTORY);
}

void SyncFolderOf(const QString& path)
{
    SyncFolder(QFileInfo(path).absolutePath());
}

bool MakeFolderSynced(const QString& path)
{
    // The levels mkpath is about to make, deepest last.
    QStringList made;
    // Collected before mkpath, as afterwards no level is missing. With /a present and /a/b/c asked
    // for, the list is /a/b, /a/b/c, and the folders synced are /a and /a/b.
    for (QString level = QDir::cleanPath(QFileInfo(path).absoluteFilePath()); !QFileInfo::exists(level);)
    {
        made.prepend(level);
        const QString parent = QFileInfo(level).absolutePath();
        if (parent == level)
            break;
        level = parent;
    }
    if (!QDir().mkpath(path))
        return false;
    for (const QString& level : made)
        SyncFolderOf(level);
    return true;
}

bool FileHolds(const QString& fileName, const QByteArray& bytes)
{
    QFile file(fileName);
    // The size test spares reading a file that differs in length. A missing file has size 0 and
    // matches empty bytes, but then fails to open.
    if (file.size() != bytes.size() || !file.open(QIODevice::ReadOnly))
        return false;
    return file.readAll() == bytes;
}
