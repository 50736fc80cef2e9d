#pragma once

// Special folders and shortcuts. A shortcut here is an XDG desktop entry
// (name + ".desktop") whose Exec line holds the target and its arguments as
// an argument vector (never run through a shell); the Startup folder is the
// XDG autostart folder ($XDG_CONFIG_HOME/autostart). User-interface thread.

#include <QString>
#include <QStringList>

// The roaming (XDG config) and local (XDG data) application-data folders,
// created when missing, with a trailing "/"; the program's folder when
// neither can be had.
QString GetAppDataFolder();
QString GetLocalAppDataFolder();
// The autostart folder with a trailing "/"; empty when unknown.
QString GetStartupFolder();

// Writes folder + linkName + ".desktop" (replacing an existing one).
// Returns 0 on success, else the error code of the failed step.
int CreateShortcut(const QString& folder, const QString& target, const QString& linkName,
                   const QStringList& arguments, const QString& workingFolder, const QString& description);

// The program's autostart entry with the program file as target and the
// program folder as working folder. Arguments that would carry a password
// ("p=...") are left out: an autostart entry is a plain file. True on success.
bool AddToStartupFolder(const QString& linkName, const QStringList& arguments, const QString& description);
// The full path of the first entry (hidden ones included) whose target is
// the same file as the given one; empty when none.
QString FindStartupShortcut(const QString& target);
// True when there was no entry for the program file or it was deleted.
bool RemoveFromStartupFolder();
bool IsInStartupFolder();

// The Exec value for a command: each argument quoted where the desktop
// entry rules ask, "%" doubled, then escaped as a string value.
QString DesktopExecLine(const QString& target, const QStringList& arguments);
// The argument vector of an Exec value (the inverse of DesktopExecLine).
QStringList ParseDesktopExecLine(const QString& value);
