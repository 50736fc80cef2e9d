#pragma once

// Copying, moving and deleting voicemail folder trees with progress and
// abort, through the storage user interface's Progress (an empty title
// shows none). Symbolic links are neither followed nor copied: a link
// placed in a box cannot lead a copy or a delete out of it. Copies are
// made 0700 (folders) and 0600 (files), and synced, each file and then the
// folder that names it, as they are made. User-interface thread.

#include <QString>

enum class TFolderOperationResult
{
    Done,
    Failed,
    Aborted
};

// The contents of source into destination (created, merged with what is
// there, files replaced).
TFolderOperationResult CopyFolderTree(const QString& source, const QString& destination, const QString& title);
// The folder and everything in it.
TFolderOperationResult DeleteFolderTree(const QString& folder, const QString& title);
// A rename when both lie on one file system, else a copy and a delete.
// Refused (Failed) when the destination exists.
TFolderOperationResult MoveFolderTree(const QString& source, const QString& destination, const QString& title);
