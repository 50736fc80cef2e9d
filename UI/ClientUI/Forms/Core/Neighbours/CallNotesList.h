#pragma once

// The notes the users of the PBX wrote about a call, as the PBX keeps
// them: each note with its call, time, author and text, and the list of a
// call's notes, bound to that call's notable-call id the first time it is
// filled and from then on taking only that call's notes. The sessions and
// the call log hold one list per call. User-interface thread only.

#include "Tools.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

struct CallNoteRecord;
struct CallNotesArrayRecord;

// One note. The session rows call the author the first text and the note
// the second.
class TCallNoteEntry
{
public:
    TCallNoteEntry() = default;
    TCallNoteEntry(QString author, TDateTime time, QString note, int32_t notableCallId = -1);

    // "<author>, <h:mm>" and the note on the next line (CR LF).
    QString GetText() const;

    QString FirstText; // author, at most 48 characters
    TDateTime Time = 0; // local date-time
    QString SecondText; // note text
    int32_t NotableCallId = -1;
};
using TCallNote = TCallNoteEntry;

class TCallNotesList
{
public:
    // The PBX's seconds since 1970 as a local date-time.
    using TTimeOf = std::function<TDateTime(int32_t seconds)>;

    int32_t NotableCallId = -1; // -1: bound to no call yet
    std::vector<TCallNoteEntry> Notes;

    bool IsBound() const { return NotableCallId != -1; }
    // Only while not bound.
    void Bind(int32_t notableCallId);
    int GetCount() const { return static_cast<int>(Notes.size()); }
    const TCallNoteEntry& GetItem(int index) const { return Notes.at(static_cast<size_t>(index)); }
    // Only while bound.
    void Add(TCallNoteEntry entry);
    void Clear() { Notes.clear(); }

    // A list bound to another call is left alone (true); notes of no call
    // (-1) leave an unbound list unbound (false); otherwise the entries are
    // replaced by the records', in order (true). Without timeOf the
    // program's clock conversion is used.
    bool Load(int32_t notableCallId, uint32_t count, const CallNoteRecord* notes, const TTimeOf& timeOf = {});
    bool LoadFromArray(const CallNotesArrayRecord& record, const TTimeOf& timeOf = {});
    // The bound call's notes fetched from the PBX again; false when the
    // request failed.
    bool Reload();

    // The notes' texts with one empty line between them; empty for none.
    QString GetText() const;
};
