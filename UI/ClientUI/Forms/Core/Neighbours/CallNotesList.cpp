/*
 * Fills a call's note list from the PBX's records and formats it as text. Reload fetches the
 * records and passes them through LoadFromArray to Load, which checks the binding, drops the old
 * entries and adds one per record. Strings are copied into the entries, so the records can be
 * freed afterwards.
 */
#include "CallNotesList.h"

#include "ClientConnect.h"
#include "ProgramStartup.h"
#include "QVUserResourcesLocal.h"

#include "IPC_NotifyTypes.h"
#include "IPC_ResultWrappers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include <cstring>

namespace
{
// Gives tr() the translation context Sessions; under another name the translated text would not be
// found.
struct TCallNotesListTexts
{
    Q_DECLARE_TR_FUNCTIONS(Sessions)
};
} // namespace

TCallNoteEntry::TCallNoteEntry(QString author, TDateTime time, QString note, int32_t notableCallId)
    : FirstText(std::move(author)), Time(time), SecondText(std::move(note)), NotableCallId(notableCallId)
{
}

QString TCallNoteEntry::GetText() const
{
    const QString time = DateTimeToQDateTime(Time).toString(QStringLiteral("h:mm"));
    // The two-argument arg() replaces both places in one pass, so an author containing "%2" stays
    // as written.
    return TCallNotesListTexts::tr("%1, %2").arg(FirstText, time) + QStringLiteral("\r\n") + SecondText;
}

void TCallNotesList::Bind(int32_t notableCallId)
{
    if (!IsBound())
        NotableCallId = notableCallId;
}

void TCallNotesList::Add(TCallNoteEntry entry)
{
    if (IsBound())
        Notes.push_back(std::move(entry));
}

bool TCallNotesList::Load(int32_t notableCallId, uint32_t count, const CallNoteRecord* notes, const TTimeOf& timeOf)
{
    if (IsBound() && NotableCallId != notableCallId)
        return true;
    Bind(notableCallId);
    if (!IsBound())
        return false;
    // Runs only once the binding is settled, so another call's notes can't empty this list. A null
    // record pointer leaves it empty, still with true.
    Clear();
    for (uint32_t i = 0; i < count && notes != nullptr; ++i)
    {
        const CallNoteRecord& note = notes[i];
        // The length is capped at the array size, as a name filling it may have no terminator.
        const QString author =
            QString::fromUtf8(note.name, static_cast<qsizetype>(strnlen(note.name, sizeof(note.name))));
        const TDateTime time = timeOf ? timeOf(note.timestamp) : TimeTToDateTime(note.timestamp);
        Add(TCallNoteEntry(author, time, note.note != nullptr ? QString::fromUtf8(note.note) : QString(),
                           note.notableCallId));
    }
    return true;
}

bool TCallNotesList::LoadFromArray(const CallNotesArrayRecord& record, const TTimeOf& timeOf)
{
    return Load(record.notableCallId, record.notes.count, record.notes.items, timeOf);
}

bool TCallNotesList::Reload()
{
    IPC_UI_UILib::t_CallNotesArrayRecord_res result{};
    const bool done = TClientConnection::Instance().GetCallNotes(NotableCallId, result);
    if (done)
        LoadFromArray(result.value);
    // A failed call may leave what its decode had allocated.
    IPC_UI_UILib::t_CallNotesArrayRecord_res_Free(&result);
    return done;
}

QString TCallNotesList::GetText() const
{
    QStringList texts;
    for (const TCallNoteEntry& note : Notes)
        texts << note.GetText();
    return texts.join(QStringLiteral("\r\n\r\n"));
}
