#pragma once

// The folder browser: a modal dialog with a title that starts at a folder
// and lets the user pick one. At most one is open; the program's close
// notification ends it as if cancelled. Tests replace the dialog with a
// runner, so they need no window.
//
// User-interface thread only.

#include <QString>

#include <functional>

class QWidget;

// True with the chosen folder in folder; false (folder untouched) when
// cancelled.
bool BrowseForFolder(QWidget* owner, const QString& title, const QString& startFolder, QString& folder);
// Ends an open browser as if cancelled; nothing when none is open.
void CloseFolderBrowser();

using TFolderBrowserRunner = std::function<bool(const QString& title, const QString& startFolder, QString& folder)>;
// Replaces the dialog (empty: the dialog again); returns the previous one.
TFolderBrowserRunner SetFolderBrowserRunner(TFolderBrowserRunner runner);
