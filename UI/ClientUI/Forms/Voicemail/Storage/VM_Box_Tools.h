#pragma once

// Helpers of the voicemail boxes shared by both storages and the centre:
// over names alone (the box tree's own forms are with the boxes,
// VM_Generic_Box.h).

#include <QString>
#include <QStringList>

// The body file extension of a message kind: ".wav" (0 and 2), ".tiff" (1).
QString KindExtension(int kind);

// An element name for a new sub-box among the taken names (the sub-boxes'
// and the storage listing's): upper-case hexadecimal of at least
// max(2, count / 16 + 1) digits, from a random start below the sub-box
// count, the first not taken.
QString NewElementNameAmong(const QStringList& taken, int subBoxCount);
// The name, with apostrophes appended while a sibling has it (ignoring
// case); past 64 characters a new GUID text instead.
QString MakeUniqueBoxName(const QStringList& siblingNames, const QString& name);
