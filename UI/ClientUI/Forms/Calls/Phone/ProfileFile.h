#pragma once

// Initialisation files written one key at a time, the way the system's
// private-profile write does it: the key's line is replaced where it
// stands, or added at the end of its section, or the section is added at
// the end of the file; every other line (other sections, other keys,
// comments, blank lines, line ends) stays byte for byte as it was. Section
// and key names compare without regard to case. The file is replaced as a
// whole (a temporary file renamed over it), so a reader sees the old or
// the new text, never half of one.
//
// Any thread; one writer of a file at a time.

#include <QString>

#include <stdexcept>

// A key that could not be written: "Unable to write to %s" with the file's
// path.
class EIniFileException final : public std::runtime_error
{
public:
    explicit EIniFileException(const QString& message);
    const QString& Message() const { return FMessage; }

private:
    QString FMessage;
};

// Raises EIniFileException when the file cannot be read or written. A
// value is written as it is: no quotes, no escapes (line breaks become
// blanks, since a line cannot hold them).
void WriteProfileString(const QString& path, const QString& section, const QString& key, const QString& value);
