/*
 * Copies, deletes and moves folder trees by recursion, one entry at a time. The public functions
 * check the folders, measure the source with TreeSize and hand one TProgress down the whole
 * recursion, so the bytes done add up across subfolders. A result other than Done ends the
 * recursion at once and leaves what was already copied or deleted as it is. A move tries a rename
 * first and falls back on a copy and then a delete.
 */
#include "VM_FolderOperations.h"

#include "FileSync.h"
#include "VM_Box_Image.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>

namespace
{
constexpr QDir::Filters TreeFilter = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;

class TProgress
{
public:
    TProgress(QString title, int64_t total) : FTitle(std::move(title)), FTotal(total) {}
    // False when the user aborted.
    bool Step(int64_t bytes)
    {
        FDone += bytes;
        // An empty title ends the test before the interface is asked, so such a run cannot be
        // aborted.
        return FTitle.isEmpty() || VMStorageUserInterface().Progress(FTitle, FDone, FTotal);
    }

private:
    QString FTitle;
    int64_t FTotal;
    int64_t FDone = 0;
};

int64_t TreeSize(const QString& folder)
{
    int64_t total = 0;
    // Without FollowSymlinks the iterator does not enter linked folders, so the total covers the
    // same files the copy steps through.
    QDirIterator it(folder, TreeFilter, QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isFile() && !info.isSymLink())
            total += info.size();
    }
    return total;
}

bool VMFolderOperationsMakeFolder(const QString& path)
{
    if (!MakeFolderSynced(path))
        return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

TFolderOperationResult CopyTree(const QString& source, const QString& destination, TProgress& progress)
{
    if (!VMFolderOperationsMakeFolder(destination))
        return TFolderOperationResult::Failed;
    const QFileInfoList entries = QDir(source).entryInfoList(TreeFilter, QDir::Name);
    for (const QFileInfo& entry : entries)
    {
        if (entry.isSymLink())
            continue;
        const QString target = destination + u'/' + entry.fileName();
        if (entry.isDir())
        {
            const TFolderOperationResult result = CopyTree(entry.filePath(), target, progress);
            if (result != TFolderOperationResult::Done)
                return result;
            continue;
        }
        if (!entry.isFile())
            continue;
        // A folder standing where a file must go is not replaced: the copy fails.
        if (QFileInfo(target).isDir())
            return TFolderOperationResult::Failed;
        // QFile::copy does not overwrite, so an existing file has to go first; if the target is a
        // link, the link is removed and not written through.
        QFile::remove(target);
        if (!QFile::copy(entry.filePath(), target))
            return TFolderOperationResult::Failed;
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        SyncFileAt(target);
        // Progress is asked once a whole file is copied, so an abort falls between files.
        if (!progress.Step(entry.size()))
        {
            SyncFolder(destination);
            return TFolderOperationResult::Aborted;
        }
    }
    // The names of the copies, now that their data are on the disk: a move
    // across file systems deletes the source once the copy is done.
    SyncFolder(destination);
    return TFolderOperationResult::Done;
}

TFolderOperationResult DeleteTree(const QString& folder, TProgress& progress)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(TreeFilter);
    for (const QFileInfo& entry : entries)
    {
        if (entry.isDir() && !entry.isSymLink())
        {
            const TFolderOperationResult result = DeleteTree(entry.filePath(), progress);
            if (result != TFolderOperationResult::Done)
                return result;
            continue;
        }
        const int64_t size = entry.isSymLink() ? 0 : entry.size();
        // A link itself goes, never what it points to.
        if (std::remove(QFile::encodeName(entry.filePath()).constData()) != 0)
            return TFolderOperationResult::Failed;
        if (!progress.Step(size))
            return TFolderOperationResult::Aborted;
    }
    // The contents went first because rmdir removes only an empty folder.
    return QDir().rmdir(folder) ? TFolderOperationResult::Done : TFolderOperationResult::Failed;
}
} // namespace

TFolderOperationResult CopyFolderTree(const QString& source, const QString& destination, const QString& title)
{
    if (!QFileInfo(source).isDir())
        return TFolderOperationResult::Failed;
    TProgress progress(title, TreeSize(source));
    return CopyTree(source, destination, progress);
}

TFolderOperationResult DeleteFolderTree(const QString& folder, const QString& title)
{
    const QFileInfo info(folder);
    // isDir follows links, so a link to a folder must be refused separately.
    if (!info.isDir() || info.isSymLink())
        return TFolderOperationResult::Failed;
    TProgress progress(title, TreeSize(folder));
    return DeleteTree(folder, progress);
}

TFolderOperationResult MoveFolderTree(const QString& source, const QString& destination, const QString& title)
{
    // rename would silently replace an empty folder at the destination, hence the check
    // beforehand.
    if (!QFileInfo(source).isDir() || QFileInfo::exists(destination))
        return TFolderOperationResult::Failed;
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData()) == 0)
    {
        SyncFolderOf(destination);
        SyncFolderOf(source);
        return TFolderOperationResult::Done;
    }
    // EXDEV means the two paths lie on different file systems; another error ends the move without
    // trying a copy.
    if (errno != EXDEV)
        return TFolderOperationResult::Failed;
    const TFolderOperationResult copied = CopyFolderTree(source, destination, title);
    // The source is deleted only after a complete copy; progress then starts again from zero for
    // the delete.
    if (copied != TFolderOperationResult::Done)
        return copied;
    return DeleteFolderTree(source, title);
}
