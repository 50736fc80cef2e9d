#pragma once

// Identifiers of the voicemail model: windows, drag-and-drop and
// notifications hold these instead of pointers, and look the objects up
// in the registry before use. Plain values; any thread.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

class QMimeData;

// A box handle; 0 is the null handle and is never issued.
using TVMInternalBoxId = uint32_t;
using TVMInternalBoxIdDynArray = QVector<TVMInternalBoxId>;

// A message identifier: the low half random, the high half the handle of
// the message's box. All zero is the null identifier, never issued.
// Drag-and-drop carries these as raw 8-byte records (low half first).
struct TVMMessageId
{
    uint32_t Lo = 0;
    uint32_t Hi = 0;
};
static_assert(sizeof(TVMMessageId) == 8);

using TMessageArray = QVector<TVMMessageId>;

bool SameBoxHandle(TVMInternalBoxId a, TVMInternalBoxId b);
bool IsNullBoxHandle(TVMInternalBoxId handle);
bool SameMessageId(const TVMMessageId& a, const TVMMessageId& b);
bool IsNullMessageId(const TVMMessageId& id);
TVMMessageId NullMessageId();
bool MessageBelongsToBox(const TVMMessageId& id, TVMInternalBoxId box);
// The first position of an equal identifier; -1 when absent.
int IndexOfMessageId(const TMessageArray& array, const TVMMessageId& id);
TMessageArray MessageIdToArray(const TVMMessageId& id);

// Message kinds 0, 1 and 2 and their letters "V", "F", "R".
QString KindLetter(int kind);
// "V" 0, "F" 1, "R" 2; anything else the default.
int LetterToKind(const QString& letter, int fallback);

// The private clipboard format of dragged voice messages: their ids, 8
// bytes each, back to back in the order of the selection.
QString VMMessageFormat();
// The drop targets' reader: the ids of a drop's "QV VM Message" data; false
// when the format is missing or its size is not a multiple of 8.
bool ReadDroppedVoiceMessageIds(const QMimeData* data, TMessageArray& ids);
bool ReadDroppedVoiceMessageIds(const QByteArray& stream, TMessageArray& ids);
