#include "KeyboardActivityWord.h"

#include "qvplatform/win_kernel.h"

#include <gtest/gtest.h>

#include <memory>

// Each test process has a named-object table of its own, so the first word
// of a test is the one that creates the mapping.

TEST(KeyboardActivityWord, TheCreatorStartsAtZeroAndALaterOpenerKeepsTheValue)
{
    TKeyboardActivityWord first;
    ASSERT_TRUE(first.HasView());
    EXPECT_TRUE(first.Created());
    EXPECT_EQ(first.Read(), 0u);

    for (const uint32_t tick : {1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 123456u})
    {
        first.Store(tick);
        EXPECT_EQ(first.Read(), tick);
    }
    // Opened while the mapping exists: the same word, not set to 0.
    TKeyboardActivityWord second;
    ASSERT_TRUE(second.HasView());
    EXPECT_FALSE(second.Created());
    EXPECT_EQ(second.Read(), 123456u);
    second.Store(42);
    EXPECT_EQ(first.Read(), 42u);
}

TEST(KeyboardActivityWord, TheMappingGoesWithItsLastHolder)
{
    {
        TKeyboardActivityWord word;
        word.Store(99);
    }
    TKeyboardActivityWord again;
    EXPECT_TRUE(again.Created());
    EXPECT_EQ(again.Read(), 0u);
}

TEST(KeyboardActivityWord, WithoutAViewReadsGiveZeroAndStoresDoNothing)
{
    // The mapping's name is taken by an object of another kind: creating
    // the mapping fails.
    HANDLE squatter = CreateEventA(nullptr, TRUE, FALSE, TKeyboardActivityWord::MappingName);
    ASSERT_NE(squatter, nullptr);
    {
        TKeyboardActivityWord word;
        EXPECT_FALSE(word.HasView());
        EXPECT_EQ(word.Read(), 0u);
        word.Store(7);
        EXPECT_EQ(word.Read(), 0u);
    }
    CloseHandle(squatter);
}

TEST(KeyboardActivityWord, AStoreWaitsForTheMutexAnotherHolderHolds)
{
    TKeyboardActivityWord word;
    HANDLE mutex = CreateMutexA(nullptr, FALSE, TKeyboardActivityWord::MutexName);
    ASSERT_NE(mutex, nullptr);
    ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    // A thread stores while this one holds the mutex: nothing lands until
    // it is released.
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct TArgs
    {
        TKeyboardActivityWord* Word;
        HANDLE Done;
    } args{&word, done};
    const uintptr_t thread = _beginthreadex(
        nullptr, 0,
        [](void* p) -> unsigned {
            auto* a = static_cast<TArgs*>(p);
            a->Word->Store(5);
            SetEvent(a->Done);
            return 0;
        },
        &args, 0, nullptr);
    ASSERT_NE(thread, 0u);
    EXPECT_EQ(WaitForSingleObject(done, 200), WAIT_TIMEOUT);
    ReleaseMutex(mutex);
    EXPECT_EQ(WaitForSingleObject(done, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(word.Read(), 5u);
    WaitForSingleObject(reinterpret_cast<HANDLE>(thread), INFINITE);
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    CloseHandle(done);
    CloseHandle(mutex);
}
