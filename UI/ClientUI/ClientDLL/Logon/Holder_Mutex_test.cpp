#include "Holder_Mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "ESL_Guard.h"

namespace
{

// An event that closes itself.
struct Event
{
    HANDLE handle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ~Event() { CloseHandle(handle); }
};

} // namespace

TEST(HolderMutex, IsReentrantAndAFreeLockIsTakenWhateverTheEventSays)
{
    Holder_Mutex mutex;
    Event cancel;
    ASSERT_NE(cancel.handle, nullptr);
    SetEvent(cancel.handle);
    ESL_Guard<Holder_Mutex> outer(mutex);
    {
        Holder_Lock_Unless_Cancelled again(mutex, cancel.handle);
        EXPECT_TRUE(again.acquired());
    }
    // Still held by this thread after the inner release: another cannot have it.
    Event other;
    EXPECT_FALSE(std::async(std::launch::async, [&] {
                     SetEvent(other.handle);
                     return Holder_Lock_Unless_Cancelled(mutex, other.handle).acquired();
                 }).get());
}

TEST(HolderMutex, ACancelEndsTheWaitWithoutTheLockAndAReleaseEndsItWithTheLock)
{
    Holder_Mutex mutex;
    Event cancel;
    std::promise<void> held, release;
    std::future<void> holder = std::async(std::launch::async, [&] {
        ESL_Guard<Holder_Mutex> guard(mutex);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();

    std::future<bool> cancelled = std::async(std::launch::async, [&] {
        return Holder_Lock_Unless_Cancelled(mutex, cancel.handle).acquired();
    });
    EXPECT_EQ(cancelled.wait_for(std::chrono::milliseconds(5 * Holder_Mutex::poll_ms)), std::future_status::timeout);
    SetEvent(cancel.handle);
    ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_FALSE(cancelled.get());

    ResetEvent(cancel.handle);
    std::future<bool> waited = std::async(std::launch::async, [&] {
        return Holder_Lock_Unless_Cancelled(mutex, cancel.handle).acquired();
    });
    release.set_value();
    holder.get();
    ASSERT_EQ(waited.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(waited.get());
}
