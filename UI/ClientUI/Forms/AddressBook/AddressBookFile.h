#pragma once

// Reading and writing the address book's XML document as a file. Another
// program (a sync tool, a second instance finishing its save) may hold the
// file for a moment, so both try up to ten times, a quarter of a second
// apart. They block: run them on the load and save threads, not on the
// user-interface thread.

#include <QString>

class QDomDocument;

inline constexpr int AddressBookFileAttempts = 10;
inline constexpr int AddressBookFileRetryPauseMs = 250;

// True when the file was read and is well-formed XML; the document then
// holds it. A missing file fails like an unreadable one.
bool LoadDocument(QDomDocument& document, const QString& fileName);
// Writes the document in UTF-8 with two blanks of indentation per level
// and no declaration. The text goes to a temporary file in the same folder
// that then replaces the file, so a crash while writing leaves the old
// file whole. True when the file was replaced.
bool SaveDocument(const QDomDocument& document, const QString& fileName);
