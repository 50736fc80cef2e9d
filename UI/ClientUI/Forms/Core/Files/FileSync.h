#pragma once

// Making a file renamed into place, or a new folder, survive a power loss:
// the file is synced before its rename and the folder whose entries changed
// after it. A failed sync is not an error of the operation: the data are
// written, only their durability is in doubt.

#include <QString>

class QByteArray;
class QFileDevice;

// Flushes the file's buffers and syncs its data (an open file).
bool SyncFile(QFileDevice& file);
// Syncs the data of the file at path.
void SyncFileAt(const QString& path);
// Syncs the folder's entries.
void SyncFolder(const QString& folder);
// Syncs the folder that holds path.
void SyncFolderOf(const QString& path);
// QDir::mkpath; the folders it made are synced into their parents.
bool MakeFolderSynced(const QString& path);
// True when the file exists and holds exactly bytes (a rewrite would
// change nothing).
bool FileHolds(const QString& fileName, const QByteArray& bytes);
