#pragma once

// Making the storage's renames and new folders survive a power loss: a file
// renamed into place is synced before its rename, and the folder whose
// entries changed after it, as the registry and the address book do. A
// failed sync is not an error of the operation: the data are written, only
// their durability is in doubt.

#include <QString>

class QFileDevice;

// Flushes the file's buffers and syncs its data (an open file).
bool VMSyncFile(QFileDevice& file);
// Syncs the data of the file at path.
void VMSyncFileAt(const QString& path);
// Syncs the folder's entries.
void VMSyncFolder(const QString& folder);
// Syncs the folder that holds path.
void VMSyncFolderOf(const QString& path);
// QDir::mkpath with the owner's permissions; the folders it made are
// synced into their parents.
bool VMMakeFolder(const QString& path);
// True when the file exists and holds exactly bytes (a rewrite would
// change nothing).
bool VMFileHolds(const QString& fileName, const QByteArray& bytes);
