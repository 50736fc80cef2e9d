/*
 * Compares, finds and builds voicemail identifiers, turns message kinds into letters and back, and
 * reads the identifiers out of a drop. It keeps no state. A message identifier carries its box's
 * handle in the high half, so membership is a comparison and needs no lookup.
 */
#include "VM_Definitions.h"

#include <QMimeData>

#include <cstring>

bool SameBoxHandle(TVMInternalBoxId a, TVMInternalBoxId b)
{
    return a == b;
}

bool IsNullBoxHandle(TVMInternalBoxId handle)
{
    return handle == 0;
}

bool SameMessageId(const TVMMessageId& a, const TVMMessageId& b)
{
    return a.Lo == b.Lo && a.Hi == b.Hi;
}

bool IsNullMessageId(const TVMMessageId& id)
{
    return SameMessageId(id, NullMessageId());
}

TVMMessageId NullMessageId()
{
    return TVMMessageId{};
}

// Compares handles only; it doesn't show that the message still exists in the box.
bool MessageBelongsToBox(const TVMMessageId& id, TVMInternalBoxId box)
{
    return id.Hi == box;
}

int IndexOfMessageId(const TMessageArray& array, const TVMMessageId& id)
{
    for (int i = 0; i < array.size(); ++i)
        if (SameMessageId(array[i], id))
            return i;
    return -1;
}

TMessageArray MessageIdToArray(const TVMMessageId& id)
{
    return TMessageArray{id};
}

QString KindLetter(int kind)
{
    switch (kind)
    {
    case 0:
        return QStringLiteral("V");
    case 1:
        return QStringLiteral("F");
    case 2:
        return QStringLiteral("R");
    default:
        return QString();
    }
}

int LetterToKind(const QString& letter, int fallback)
{
    if (letter == QLatin1String("V"))
        return 0;
    if (letter == QLatin1String("F"))
        return 1;
    if (letter == QLatin1String("R"))
        return 2;
    return fallback;
}

QString VMMessageFormat()
{
    return QStringLiteral("QV VM Message");
}

bool ReadDroppedVoiceMessageIds(const QByteArray& stream, TMessageArray& ids)
{
    ids.clear();
    // Whole records only: 16 bytes give two identifiers, while 20 bytes are refused and leave the
    // list empty.
    if (stream.size() % qsizetype(sizeof(TVMMessageId)) != 0)
        return false;
    ids.resize(stream.size() / qsizetype(sizeof(TVMMessageId)));
    // An empty stream is a valid drop of no messages and skips the copy.
    if (!ids.isEmpty())
        std::memcpy(ids.data(), stream.constData(), size_t(stream.size()));
    return true;
}

bool ReadDroppedVoiceMessageIds(const QMimeData* data, TMessageArray& ids)
{
    // Cleared here as well, because a missing format returns before the other reader runs.
    ids.clear();
    if (data == nullptr || !data->hasFormat(VMMessageFormat()))
        return false;
    return ReadDroppedVoiceMessageIds(data->data(VMMessageFormat()), ids);
}
