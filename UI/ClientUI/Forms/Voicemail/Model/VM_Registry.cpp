#include "VM_Registry.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace
{
// Uniform over the full 32-bit range.
uint32_t Random32()
{
    uint32_t value = 0;
    for (;;)
    {
        const ssize_t n = getrandom(&value, sizeof(value), 0);
        if (n == static_cast<ssize_t>(sizeof(value)))
            return value;
        if (n < 0 && errno != EINTR)
            throw std::runtime_error("getrandom failed");
    }
}

QString GroupsText(uint32_t value)
{
    QString key;
    for (int i = 0; i < 8; ++i)
        key.append(QChar(char16_t(0x30 + ((value >> (4 * i)) & 0xF))));
    return key;
}
} // namespace

QString BoxKey(TVMInternalBoxId handle)
{
    return GroupsText(handle);
}

QString MessageKey(const TVMMessageId& id)
{
    return GroupsText(id.Lo) + GroupsText(id.Hi);
}

TVMInternalBoxId BoxKeyToHandle(const QString& key)
{
    uint32_t value = 0;
    for (qsizetype i = key.size(); i > 0; --i)
        value = value * 16 + static_cast<uint32_t>(key[i - 1].unicode() - 0x30);
    return value;
}

TVMInternalBoxId TVM_Registry::RegisterBox(TVM_Generic_Box* box)
{
    std::lock_guard guard(FLock);
    TVMInternalBoxId handle = Random32();
    while (handle == 0 || FBoxes.count(handle) != 0)
        ++handle;
    FBoxes.emplace(handle, box);
    return handle;
}

void TVM_Registry::UnregisterBox(TVMInternalBoxId handle)
{
    std::lock_guard guard(FLock);
    FBoxes.erase(handle);
}

bool TVM_Registry::IsBoxRegistered(TVMInternalBoxId handle)
{
    std::lock_guard guard(FLock);
    return FBoxes.count(handle) != 0;
}

bool TVM_Registry::FindBox(TVMInternalBoxId handle, TVM_Generic_Box*& box)
{
    std::lock_guard guard(FLock);
    auto found = FBoxes.find(handle);
    box = found != FBoxes.end() ? found->second : nullptr;
    return box != nullptr;
}

TVM_Generic_Box* TVM_Registry::FindBoxObject(TVMInternalBoxId handle)
{
    TVM_Generic_Box* box = nullptr;
    FindBox(handle, box);
    return box;
}

bool TVM_Registry::FindBoxOfMessage(const TVMMessageId& id, TVM_Generic_Box*& box)
{
    return FindBox(id.Hi, box);
}

TVMMessageId TVM_Registry::RegisterMessage(TVMInternalBoxId box, TVM_Message* message)
{
    std::lock_guard guard(FLock);
    TVMMessageId id;
    id.Hi = box;
    do
        id.Lo = Random32();
    while (IsNullMessageId(id) || FMessages.count(MessageValue(id)) != 0);
    FMessages.emplace(MessageValue(id), message);
    return id;
}

void TVM_Registry::UnregisterMessage(const TVMMessageId& id)
{
    std::lock_guard guard(FLock);
    FMessages.erase(MessageValue(id));
}

bool TVM_Registry::IsMessageRegistered(const TVMMessageId& id)
{
    std::lock_guard guard(FLock);
    return FMessages.count(MessageValue(id)) != 0;
}

bool TVM_Registry::FindMessage(const TVMMessageId& id, TVM_Message*& message)
{
    std::lock_guard guard(FLock);
    auto found = IsNullMessageId(id) ? FMessages.end() : FMessages.find(MessageValue(id));
    message = found != FMessages.end() ? found->second : nullptr;
    return message != nullptr;
}

TVM_Message* TVM_Registry::FindMessageObject(const TVMMessageId& id)
{
    TVM_Message* message = nullptr;
    FindMessage(id, message);
    return message;
}
