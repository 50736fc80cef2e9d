// The directory refresh the user-interface thread does not wait for: its
// continuation comes through the event loop once the listing ended, and a
// run stopped before that (a request the PBX holds included) ends without
// it.

#include "DirectoryRefreshRun.h"

#include "AddressBook.h"
#include "AddressBookDirectoryMerge.h"
#include "testing/AddressBookTestSupport.h"
#include "testing/ClientLibraryTestSupport.h"
#include "testing/DirectoryBlocksFake.h"

#include <QCoreApplication>

#include "qvplatform/win_kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace
{
// Events served until the condition holds or ten seconds passed.
bool ServeEventsUntil(const std::function<bool()>& condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// A PBX that holds the first directory request until the worker's socket
// wait is cancelled (its thread's cancel event), as a held library call.
class THeldDirectory final : public IDirectoryBlockSource
{
public:
    bool GetAddressBook(int, IPC_Client::address_book_block&) override
    {
        Asked = true;
        const HANDLE cancel = QvGetThreadCancelEvent();
        if (cancel != nullptr)
            WaitForSingleObject(cancel, 10000);
        Cancelled = cancel != nullptr;
        return false;
    }
    bool GetSpeedDial(int, IPC_Client::speed_dial_block&) override { return false; }
    std::atomic<bool> Asked{false};
    std::atomic<bool> Cancelled{false};
};

class TDirectoryRefreshRunTest : public TAddressBookModelTest
{
protected:
    TFakeClientLibrary FLibrary;
    TFakeClientLibraryScope FLibraryScope{FLibrary};
};
} // namespace

TEST_F(TDirectoryRefreshRunTest, TheContinuationComesThroughTheEventLoopOnceTheDirectoryIsIn)
{
    TDirectoryBlocksFake blocks;
    for (int32_t id = 1; id <= 250; ++id)
        blocks.Users.push_back({id, "User", std::to_string(id), std::to_string(1000 + id), {}});
    int ended = 0;
    int usersSeen = -1;
    TDirectoryRefreshRun run(Root(), blocks, {}, [&] {
        ++ended;
        usersSeen = DirectoryBook()->GetEntryCount();
    });
    run.Start();
    EXPECT_TRUE(run.Running());
    // The worker's end is posted: nothing runs before the loop turns.
    WaitForAddressBook();
    EXPECT_EQ(ended, 0);
    ASSERT_TRUE(ServeEventsUntil([&] { return ended > 0; }));
    EXPECT_EQ(usersSeen, 250);
    EXPECT_FALSE(run.Running());
    QCoreApplication::processEvents();
    EXPECT_EQ(ended, 1);
}

TEST_F(TDirectoryRefreshRunTest, AStoppedRunCancelsTheHeldRequestAndDropsTheContinuation)
{
    for (const bool byFreeing : {false, true})
    {
        SCOPED_TRACE(byFreeing ? "freed" : "stopped");
        THeldDirectory held;
        int ended = 0;
        auto run = std::make_unique<TDirectoryRefreshRun>(Root(), held, TQVEntityDynArray{}, [&] { ++ended; });
        run->Start();
        ASSERT_TRUE(ServeEventsUntil([&] { return held.Asked.load(); }));
        if (byFreeing)
            run.reset();
        else
            run->StopWithin(std::chrono::milliseconds(0));
        EXPECT_TRUE(held.Cancelled.load());
        // The address book is free again, and no continuation follows.
        EXPECT_TRUE(TryLockAddressBook());
        UnlockAddressBook();
        QCoreApplication::processEvents();
        EXPECT_EQ(ended, 0);
        run.reset();
    }
}
