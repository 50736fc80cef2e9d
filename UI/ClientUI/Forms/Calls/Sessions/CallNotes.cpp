/*
 * Fills the notes list by handing record and clock conversion to LoadFromArray.
 */
#include "CallNotes.h"

#include "IPC_NotifyTypes.h"

bool LoadCallNotes(TCallNotesList& list, const CallNotesArrayRecord& record,
                   const std::function<TDateTime(int32_t)>& timeOf)
{
    return list.LoadFromArray(record, timeOf);
}
