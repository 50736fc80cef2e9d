#include "CallNotes.h"

#include "QVUserResourcesLocal.h"

#include "IPC_NotifyTypes.h"

#include <QDateTime>

#include <cstring>

bool LoadCallNotes(TCallNotesList& list, const CallNotesArrayRecord& record,
                   const std::function<TDateTime(int32_t)>& timeOf)
{
    if (list.IsBound() && list.NotableCallId != record.notableCallId)
        return true;
    if (!list.IsBound())
        list.NotableCallId = record.notableCallId;
    if (!list.IsBound())
        return false;
    list.Notes.clear();
    for (ESL_UINT32 i = 0; i < record.notes.count; ++i)
    {
        const CallNoteRecord& note = record.notes.items[i];
        TCallNote entry;
        entry.Time = timeOf(note.timestamp);
        const QString author =
            QString::fromUtf8(note.name, static_cast<qsizetype>(strnlen(note.name, sizeof(note.name))));
        const QString time = DateTimeToQDateTime(entry.Time).toString(QStringLiteral("h:mm"));
        entry.FirstText = QStringLiteral("%1, %2").arg(author, time);
        entry.SecondText = note.note != nullptr ? QString::fromUtf8(note.note) : QString();
        list.Notes.push_back(entry);
    }
    return true;
}
