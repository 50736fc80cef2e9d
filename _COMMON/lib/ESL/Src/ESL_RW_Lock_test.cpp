/*
 * Checks who gets ESL_RW_Lock and in which order, using real threads. A probe reads the lock's
 * counters so that a test can wait until another thread is really queued before it takes the next
 * step, which fixes the order without relying on delays. Events hold a thread inside the lock for
 * as long as a check needs it, and the Event_Log records who got in first.
 */
#include "ESL_RW_Lock.h"

#include <gtest/gtest.h>

#include <thread>

#include "ESL_Event.h"
#include "ESL_Guard.h"
#include "ESL_OS.h"
#include "testing/ESL_Sync_Test_Support.h"

using esl_test::eventually;
using esl_test::Event_Log;
using esl_test::kBoundMs;

// Reads the lock's counters under its spin lock.
struct ESL_RW_Lock_Probe
{
    explicit ESL_RW_Lock_Probe(ESL_RW_Lock& lock) : lock_(lock) {}

    ESL_UINT32 readers() { return read(&ESL_RW_Lock::readers_); }
    ESL_UINT32 readers_waiting() { return read(&ESL_RW_Lock::readers_waiting_); }
    ESL_UINT32 writers_waiting() { return read(&ESL_RW_Lock::writers_waiting_); }
    ESL_UINT32 upgraders_waiting() { return read(&ESL_RW_Lock::upgraders_waiting_); }
    ESL_UINT32 writer() { return read(&ESL_RW_Lock::writer_); }
    ESL_UINT32 recursion() { return read(&ESL_RW_Lock::writer_reqursion_); }

private:
    ESL_UINT32 read(ESL_UINT32 ESL_RW_Lock::*field)
    {
        // The counters change under this spin lock, so it is taken for each read. Two successive
        // reads are still two separate moments.
        ESL_Guard<ESL_Spin_Lock> guard(lock_.lock_);
        return lock_.*field;
    }
    ESL_RW_Lock& lock_;
};

class EslRwLock : public ::testing::Test
{
protected:
    // No lock assertion may fire in these tests; the two that provoke one are therefore plain
    // TESTs outside this fixture.
    void TearDown() override { EXPECT_TRUE(assertions_.texts().empty()); }

    esl_test::Assertion_Recorder assertions_;
    ESL_RW_Lock lock_;
    // Declared after lock_, to which it holds a reference.
    ESL_RW_Lock_Probe probe_{lock_};
    Event_Log log_;
};

TEST_F(EslRwLock, ReadersShareTheLock)
{
    lock_.acquire_read();
    ESL_Event done(true);
    std::thread other([&] {
        lock_.acquire_read();
        lock_.release();
        done.set();
    });
    // Set while this thread still holds its own read share, which proves that both held the lock
    // together.
    EXPECT_TRUE(done.wait(kBoundMs));
    other.join();
    lock_.release();
    EXPECT_EQ(probe_.readers(), 0u);
}

TEST_F(EslRwLock, SecondReaderBlocksWhileWriterWaits)
{
    lock_.acquire_read();
    ESL_Event writer_may_release(true);
    std::thread writer([&] {
        lock_.acquire_write();
        log_.add("writer");
        writer_may_release.wait(kBoundMs);
        lock_.release();
    });
    // The writer must be queued before the reader starts; otherwise the reader would simply share
    // the lock.
    ASSERT_TRUE(eventually([&] { return probe_.writers_waiting() == 1; }));

    std::thread reader([&] {
        lock_.acquire_read();
        log_.add("reader");
        lock_.release();
    });
    ASSERT_TRUE(eventually([&] { return probe_.readers_waiting() == 1; }));
    EXPECT_EQ(log_.size(), 0u);

    // The last read share goes, so the writer gets in; the reader has to wait for the writer's
    // release.
    lock_.release();
    ASSERT_TRUE(eventually([&] { return log_.size() == 1; }));
    EXPECT_EQ(probe_.readers_waiting(), 1u);   // still kept out by the writer

    writer_may_release.set();
    writer.join();
    reader.join();
    EXPECT_EQ(log_.entries(), (std::vector<std::string>{"writer", "reader"}));
}

TEST_F(EslRwLock, UpgraderGoesBeforeWaitingWriter)
{
    lock_.acquire_read();
    ESL_Event upgrader_reads(true), may_upgrade(true), upgrader_may_release(true);
    std::thread upgrader([&] {
        lock_.acquire_read();
        upgrader_reads.set();
        may_upgrade.wait(kBoundMs);
        lock_.upgrade();
        log_.add("upgrader");
        upgrader_may_release.wait(kBoundMs);
        lock_.release();
    });
    ASSERT_TRUE(upgrader_reads.wait(kBoundMs));

    std::thread writer([&] {
        lock_.acquire_write();
        log_.add("writer");
        lock_.release();
    });
    // The writer queues before the upgrader asks, so a lock that served in order of arrival would
    // log "writer" first.
    ASSERT_TRUE(eventually([&] { return probe_.writers_waiting() == 1; }));

    may_upgrade.set();
    ASSERT_TRUE(eventually([&] { return probe_.upgraders_waiting() == 1; }));
    EXPECT_EQ(log_.size(), 0u);   // the other reader still holds

    // The upgrader gave up its share inside upgrade, so this is the last one and its release wakes
    // the upgrader.
    lock_.release();
    ASSERT_TRUE(eventually([&] { return log_.size() == 1; }));
    EXPECT_EQ(probe_.writers_waiting(), 1u);

    upgrader_may_release.set();
    upgrader.join();
    writer.join();
    EXPECT_EQ(log_.entries(), (std::vector<std::string>{"upgrader", "writer"}));
}

TEST_F(EslRwLock, WriteRecursionNeedsAsManyReleases)
{
    lock_.acquire_write();
    lock_.acquire_write();
    lock_.acquire_write();
    EXPECT_EQ(probe_.recursion(), 3u);

    std::thread reader([&] {
        lock_.acquire_read();
        log_.add("reader");
        lock_.release();
    });
    // The reader is queued now, so an early wake-up after one of the next two releases could show
    // up in the log.
    ASSERT_TRUE(eventually([&] { return probe_.readers_waiting() == 1; }));

    lock_.release();
    lock_.release();
    // Two of three releases leave a recursion count of 1, so this thread is still the writer.
    EXPECT_EQ(probe_.writer(), ESL_OS::current_thread_id());
    EXPECT_EQ(log_.size(), 0u);

    lock_.release();
    reader.join();
    EXPECT_EQ(log_.entries(), (std::vector<std::string>{"reader"}));
    EXPECT_EQ(probe_.writer(), 0u);
}

TEST_F(EslRwLock, UpgradeOfSoleReaderTakesWriteAtOnce)
{
    lock_.acquire_read();
    lock_.upgrade();
    EXPECT_EQ(probe_.writer(), ESL_OS::current_thread_id());
    // The read share was turned into the write hold, so a single release below frees the lock.
    EXPECT_EQ(probe_.readers(), 0u);
    lock_.upgrade();   // already the writer: nothing changes
    EXPECT_EQ(probe_.recursion(), 1u);
    lock_.release();
    EXPECT_EQ(probe_.writer(), 0u);
}

TEST(EslRwLockChecks, UnmatchedReleaseIsReportedAndKeepsCounts)
{
    esl_test::Assertion_Recorder assertions;
    ESL_RW_Lock lock;
    lock.release();
    ASSERT_EQ(assertions.texts().size(), 1u);
    EXPECT_NE(assertions.texts()[0].find("Condition: 'readers_ > 0'"), std::string::npos);
    // The count must stay 0 and not wrap to 4294967295, which would keep writers out.
    EXPECT_EQ(ESL_RW_Lock_Probe(lock).readers(), 0u);
}

TEST(EslRwLockChecks, DestroyingAHeldLockIsReported)
{
    esl_test::Assertion_Recorder assertions;
    {
        ESL_RW_Lock lock;
        lock.acquire_read();
    }
    // One read share is open, so of the destructor's six checks just the one on readers_ fails.
    ASSERT_EQ(assertions.texts().size(), 1u);
    EXPECT_NE(assertions.texts()[0].find("Condition: 'readers_ == 0'"), std::string::npos);
}
