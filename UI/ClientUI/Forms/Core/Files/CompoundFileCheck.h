#pragma once

// A check of a compound file's own structure, independent of the reader
// that loads it: libgsf skips what it cannot follow (a loop in the
// directory, a chain that ends early) and answers with part of the tree
// and no error, and a commit of that part would lose the rest for good.
//
// The header, the sector allocation table (with its extension), the
// directory chain, the mini-stream's table and chain, and each stream's
// chain are walked; a sector outside the file, a chain that loops or runs
// into another chain, a chain shorter than its stream's size, or a
// directory tree that loops or leaves live entries out of it is damage.

#include <QString>

#include <cstdint>
#include <optional>

// The number of storages and streams of the file (its root not counted),
// or nothing when the file is damaged or no compound file.
std::optional<int64_t> CountCompoundFileElements(const QString& fileName);
