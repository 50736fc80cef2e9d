#pragma once

// Helpers of the voicemail boxes shared by both storages and the centre.

#include <QString>
#include <QStringList>

class TVM_Generic_Box;

// The body file extension of a message kind: ".wav" (0 and 2), ".tiff" (1).
QString KindExtension(int kind);

// An element name for a new sub-box of the box: upper-case hexadecimal of
// at least max(2, count / 16 + 1) digits, from a random start below the
// sub-box count, the first that neither a sub-box nor the storage listing
// holds.
QString NewElementName(TVM_Generic_Box& box);
// The same over given taken names (the sub-boxes' and the listing's).
QString NewElementNameAmong(const QStringList& taken, int subBoxCount);
// The name, with apostrophes appended while a sibling has it (ignoring
// case); past 64 characters a new GUID text instead.
QString MakeUniqueBoxName(const QStringList& siblingNames, const QString& name);
QString MakeUniqueBoxName(const TVM_Generic_Box& box, const QString& name);
