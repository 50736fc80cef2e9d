#pragma once

// The voicemail model's operations for windows and commands: each takes box
// handles and message identifiers, holds the voicemail centre's lock for
// its whole run, does one job (make, rename, move, copy or delete a box;
// delete, mark, move or copy messages; compact), commits the storage and
// broadcasts KM_VM_BOX_CHANGED after releasing the lock. Failures come back
// as false (or the null handle) with an error text; programming errors
// (EAssertionFailed) pass through. Main thread.

#include "QVTypes.h"
#include "VM_Definitions.h"

#include <QString>

class TMediaPlayer;
class TVMStream;

// Bits of GetBoxFlags.
enum TVMBoxFlag : unsigned
{
    vbfLocal = 1u << 0,
    vbfReady = 1u << 1,
    vbfSystem = 1u << 2,
    vbfCanHaveSubBoxes = 1u << 3,
    vbfCanHoldMessages = 1u << 4,
    vbfEmpty = 1u << 5,
};

// ---- queries: a handle that finds no box gives the neutral answer ----
bool IsLocalBox(TVMInternalBoxId box);
bool IsServerBox(TVMInternalBoxId box);
bool IsServerMessage(const TVMMessageId& message);
TGroupId GetBoxGroupId(TVMInternalBoxId box);
int CountNewMessages(TVMInternalBoxId box, bool recursive);
QString GetBoxName(TVMInternalBoxId box);
unsigned GetBoxFlags(TVMInternalBoxId box);
bool IsRootBox(TVMInternalBoxId box);
// The sub-box named so (ignoring case); a parent that finds no box
// searches the root boxes.
TVMInternalBoxId FindChildByName(TVMInternalBoxId parent, const QString& name);
TMessageArray GetMessageIdsOfBox(TVMInternalBoxId box);
TVMInternalBoxIdDynArray GetSubBoxHandles(TVMInternalBoxId box);
bool BoxContainsMessage(TVMInternalBoxId box, const TVMMessageId& message);
// The unique form of the name among the box's sub-boxes; empty for a
// handle that finds no box.
QString MakeUniqueBoxNameIn(TVMInternalBoxId box, const QString& name);

// ---- box operations ----
// "Failed to rename box" when the storage refuses.
bool RenameBox(TVMInternalBoxId box, const QString& name, QString& error);
TVMInternalBoxId CreateBox(TVMInternalBoxId parent, const QString& name, QString& error);
bool DestroyBox(TVMInternalBoxId parent, TVMInternalBoxId box, QString& error);
bool DestroyBoxes(TVMInternalBoxId parent, const TVMInternalBoxIdDynArray& boxes, QString& error);
bool DeleteRootBox(TVMInternalBoxId box, QString& error);
bool MoveBox(TVMInternalBoxId box, TVMInternalBoxId sourceParent, TVMInternalBoxId target, QString& error);
bool CopyBox(TVMInternalBoxId box, TVMInternalBoxId sourceParent, TVMInternalBoxId target, QString& error);
bool CompactBox(TVMInternalBoxId box, QString& error);

// ---- message operations ----
// Grouped by box in the order the boxes are first met.
bool DeleteMessages(const TMessageArray& messages, QString& error);
// Mode 0 heard, 1 new.
bool MarkMessages(const TMessageArray& messages, int mode, QString& error);
bool CopyMessagesToBox(const TMessageArray& messages, TVMInternalBoxId source, TVMInternalBoxId target,
                       QString& error);
// The sources go only after the whole copy succeeded.
bool MoveMessages(const TMessageArray& messages, TVMInternalBoxId source, TVMInternalBoxId target,
                  QString& error);
// The body of the message into the stream; EVMBox "Unable to play
// message" when box or message are gone.
void ReadMessageBody(const TVMMessageId& message, TVMStream& stream);

// ---- the player (the media player control) ----
// Opens the player on the message's sound: the box's own body file, or a
// temporary ".wav" copy the player owns (deleted when it stops). Stops a
// playing or paused player first. A cancelled download gives false
// silently; another failure is shown in the error dialog and gives false.
bool PlayMessage(TMediaPlayer& player, const TVMMessageId& message);
// Closes the player (only the play button enabled when asked, else none)
// and deletes its own temporary file with the ".tmp" twin the temporary
// name reserved; errors of the deletion are ignored.
void StopPlayer(TMediaPlayer& player, bool enablePlay);
// Whether the player's file is a temporary copy it owns.
bool PlayerOwnsFile(const TMediaPlayer& player);

// The distinct boxes of the messages in the order first met, and one box's
// messages in order.
TVMInternalBoxIdDynArray BoxesOfMessages(const TMessageArray& messages);
TMessageArray IdsOfBox(const TMessageArray& messages, TVMInternalBoxId box);
