#pragma once

// Filling a call's notes from the PBX's record: the notes list binds to the
// record's call the first time and then takes only that call's notes.
// User-interface thread only.

#include "INeighbourCalls.h"
#include "Tools.h"

#include <functional>

struct CallNotesArrayRecord;

// TCallNotesList::LoadFromArray with the clock conversion given: a list
// bound to another call is left alone (true); a record of no call (-1)
// leaves an unbound list unbound (false); otherwise the entries are
// replaced by the record's, in order (true).
bool LoadCallNotes(TCallNotesList& list, const CallNotesArrayRecord& record,
                   const std::function<TDateTime(int32_t)>& timeOf);
