#pragma once

// The voicemail registry: hands out box handles and message identifiers
// and maps them back to the live objects, so windows and notifications
// never hold pointers. Boxes register in their constructors and unregister
// in their destructors, as do messages; an identifier kept after its
// object is gone finds nothing. The registry does not own or pin objects:
// a caller that uses what it found keeps the voicemail centre's lock.
//
// Every operation takes the registry's re-entrant lock; Lock / Unlock
// give it to callers too, so lookups may come from any thread.
// Identifiers are unique among the live objects of one running program;
// they are never stored.

#include "VM_Definitions.h"

#include <QString>

#include <mutex>
#include <unordered_map>

class TVM_Generic_Box;
class TVM_Message;

// The text keys of handles and identifiers: one character per 4-bit
// group, lowest first, each 0x30 plus the group ("0".."9", then ":" ";"
// "<" "=" ">" "?"); the message key is the low half's 8, then the high
// half's. BoxKeyToHandle reads a box key back.
QString BoxKey(TVMInternalBoxId handle);
QString MessageKey(const TVMMessageId& id);
TVMInternalBoxId BoxKeyToHandle(const QString& key);

class TVM_Registry final
{
public:
    TVM_Registry() = default;
    TVM_Registry(const TVM_Registry&) = delete;
    TVM_Registry& operator=(const TVM_Registry&) = delete;

    void Lock() { FLock.lock(); }
    void Unlock() { FLock.unlock(); }

    TVMInternalBoxId RegisterBox(TVM_Generic_Box* box);
    void UnregisterBox(TVMInternalBoxId handle);
    bool IsBoxRegistered(TVMInternalBoxId handle);
    bool FindBox(TVMInternalBoxId handle, TVM_Generic_Box*& box);
    TVM_Generic_Box* FindBoxObject(TVMInternalBoxId handle);
    bool FindBoxOfMessage(const TVMMessageId& id, TVM_Generic_Box*& box);

    TVMMessageId RegisterMessage(TVMInternalBoxId box, TVM_Message* message);
    void UnregisterMessage(const TVMMessageId& id);
    bool IsMessageRegistered(const TVMMessageId& id);
    bool FindMessage(const TVMMessageId& id, TVM_Message*& message);
    TVM_Message* FindMessageObject(const TVMMessageId& id);

private:
    static uint64_t MessageValue(const TVMMessageId& id) { return uint64_t(id.Hi) << 32 | id.Lo; }

    std::recursive_mutex FLock;
    std::unordered_map<TVMInternalBoxId, TVM_Generic_Box*> FBoxes;
    std::unordered_map<uint64_t, TVM_Message*> FMessages;
};
