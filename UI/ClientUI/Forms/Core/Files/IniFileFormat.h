#pragma once

// QSettings over INI files in the form other programs write and read them:
// "[Section name]" and "name=value" lines with every name as it is (Qt's own
// INI format writes "[Login%20History]" for "Login History", which no other
// reader takes for the same section). Values are plain text; a value with a
// leading or trailing blank, or in quotes already, is enclosed in double
// quotes, which reading takes off again as other readers do; line breaks
// cannot be stored and become blanks. Booleans are written 1 and 0. Lines
// end with CR LF or LF; ";" starts a comment line; the first of repeated
// names counts.
//
// Any thread (QSettings' own rules).

#include <QSettings>
#include <QString>

// The format to open such a file with: QSettings(path, IniFileFormat()).
QSettings::Format IniFileFormat();

// A file Qt's INI format wrote (a section name with a %-escape in it) is
// rewritten in IniFileFormat with the same sections, names and values;
// any other file is left as it is. True when it was rewritten.
bool ConvertQtIniFile(const QString& path);
