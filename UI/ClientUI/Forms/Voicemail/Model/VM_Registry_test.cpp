#include "VM_Registry.h"

#include "VM_Message.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// The registry never touches the objects it maps: stand-in addresses do.
TVM_Generic_Box* BoxAt(int& place)
{
    return reinterpret_cast<TVM_Generic_Box*>(&place);
}
} // namespace

TEST(VMRegistry, KeysWriteOneCharacterPerNibbleLowestFirst)
{
    EXPECT_EQ(BoxKey(0x12AB), QString(";:210000"));
    EXPECT_EQ(BoxKeyToHandle(";:210000"), 0x12ABu);
    EXPECT_EQ(BoxKey(0xFFFFFFFFu), QString("????????"));
    EXPECT_EQ(BoxKeyToHandle(BoxKey(0xFEDCBA98u)), 0xFEDCBA98u);
    EXPECT_EQ(MessageKey(TVMMessageId{0x1, 0x12AB}), QString("10000000;:210000"));
}

TEST(VMRegistry, BoxesAndMessagesAreFoundWhileRegistered)
{
    TVM_Registry registry;
    int place = 0;
    const TVMInternalBoxId handle = registry.RegisterBox(BoxAt(place));
    EXPECT_FALSE(IsNullBoxHandle(handle));
    EXPECT_TRUE(registry.IsBoxRegistered(handle));
    EXPECT_EQ(registry.FindBoxObject(handle), BoxAt(place));

    TVMMessageId oldId;
    {
        TLocal_VM_Message first(registry, handle);
        TLocal_VM_Message second(registry, handle);
        oldId = first.Id();
        // Two messages of one box differ only in the low half.
        EXPECT_EQ(first.Id().Hi, handle);
        EXPECT_EQ(second.Id().Hi, handle);
        EXPECT_NE(first.Id().Lo, second.Id().Lo);
        EXPECT_TRUE(MessageBelongsToBox(first.Id(), handle));
        EXPECT_EQ(registry.FindMessageObject(first.Id()), &first);
        TVM_Generic_Box* box = nullptr;
        EXPECT_TRUE(registry.FindBoxOfMessage(second.Id(), box));
        EXPECT_EQ(box, BoxAt(place));
        // The lock is re-entrant.
        registry.Lock();
        registry.Lock();
        EXPECT_TRUE(registry.IsMessageRegistered(second.Id()));
        registry.Unlock();
        registry.Unlock();
    }
    EXPECT_FALSE(registry.IsMessageRegistered(oldId));
    TVM_Message* message = nullptr;
    EXPECT_FALSE(registry.FindMessage(NullMessageId(), message));
    EXPECT_EQ(message, nullptr);

    registry.UnregisterBox(handle);
    TVM_Generic_Box* box = nullptr;
    EXPECT_FALSE(registry.FindBoxOfMessage(oldId, box));
    EXPECT_FALSE(registry.FindBox(handle, box));
    registry.UnregisterBox(handle); // absent: nothing
}

TEST(VMRegistry, HandlesAreNeverNullAndNeverRepeatedAmongLiveBoxes)
{
    TVM_Registry registry;
    int place = 0;
    std::set<TVMInternalBoxId> seen;
    for (int i = 0; i < 200; ++i)
    {
        const TVMInternalBoxId handle = registry.RegisterBox(BoxAt(place));
        EXPECT_NE(handle, 0u);
        EXPECT_TRUE(seen.insert(handle).second);
    }
}

TEST(VMDefinitions, IdentifierFunctions)
{
    const TVMMessageId a{1, 7}, b{2, 7}, c{1, 8};
    EXPECT_TRUE(SameMessageId(a, TVMMessageId{1, 7}));
    EXPECT_FALSE(SameMessageId(a, b));
    EXPECT_FALSE(SameMessageId(a, c));
    EXPECT_TRUE(IsNullMessageId(TVMMessageId{}));
    EXPECT_FALSE(IsNullMessageId(TVMMessageId{0, 1}));
    EXPECT_TRUE(MessageBelongsToBox(a, 7));
    EXPECT_FALSE(MessageBelongsToBox(c, 7));
    EXPECT_EQ(IndexOfMessageId(TMessageArray{}, a), -1);
    EXPECT_EQ(IndexOfMessageId(TMessageArray{b, a, a}, a), 1);
    EXPECT_EQ(IndexOfMessageId(TMessageArray{b, c}, a), -1);
    EXPECT_EQ(MessageIdToArray(a).size(), 1);
    EXPECT_TRUE(SameBoxHandle(3, 3));
    EXPECT_TRUE(IsNullBoxHandle(0));
    EXPECT_FALSE(IsNullBoxHandle(1));
}
