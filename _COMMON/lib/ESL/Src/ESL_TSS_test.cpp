/*
 * Checks that ESL_TSS gives each thread its own object, when that object is destroyed, and in
 * which order stores hear of threads. Threads made by ESL_Thread announce their start and end
 * through the thread manager, while plain std::thread ones do not, and the tests use both to show
 * the difference. The fixture starts the manager before a test creates its stores and stops it
 * after they are gone.
 */
#include "ESL_TSS.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "testing/ESL_Sync_Test_Support.h"
#include "ESL_Thread.h"
#include "ESL_Thread_Manager.h"
#include "ESL_WaitFor.h"

using esl_test::Event_Log;
using esl_test::kBoundMs;

namespace
{
// Counts destructor calls across all threads; SetUp resets the count.
struct Counted
{
    static inline int destroyed = 0;
    ~Counted() { ++destroyed; }
};

class Function_Thread : public ESL_Thread
{
public:
    explicit Function_Thread(std::function<void()> body) : ESL_Thread("tss"), body_(std::move(body)) {}

protected:
    void execute() override { body_(); }

private:
    std::function<void()> body_;
};

void run_esl_thread(std::function<void()> body)
{
    Function_Thread thread(std::move(body));
    thread.start();
    // Waits for the end of the thread, so the finish notifications are through and the thread
    // object may be destroyed.
    ASSERT_EQ(ESL_WaitFor(thread, kBoundMs), (DWORD)WAIT_OBJECT_0);
}

// A store that only logs the thread notifications it gets.
class Logging_Store : public ESL_TSS<>
{
public:
    // Links last, once log_ and name_ are set, because a notification may arrive from then on.
    Logging_Store(Event_Log& log, const char* name) : log_(log), name_(name) { link(); }
    // Unlinks while the object is still whole; in the base destructor the overrides here would no
    // longer be called.
    ~Logging_Store() override { unlink(); }

protected:
    void thread_started() override { log_.add(std::string("started ") + name_); }
    void thread_finished() override { log_.add(std::string("finished ") + name_); }

private:
    Event_Log& log_;
    const char* name_;
};
} // namespace

class EslTss : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ESL_Thread_Manager::start();
        Counted::destroyed = 0;
    }
    void TearDown() override
    {
        ESL_Thread_Manager::stop();
        // Also covers the assertions in the store destructors, which ran when the test body ended.
        EXPECT_TRUE(assertions_.texts().empty());
    }

    esl_test::Assertion_Recorder assertions_;
};

TEST_F(EslTss, EachThreadGetsItsOwnObject)
{
    ESL_TSS<Counted> store;
    Counted* mine = store.ts_object();
    EXPECT_EQ(store.ts_object(), mine);
    Counted* theirs = nullptr;
    std::thread([&] { theirs = store.ts_object(); }).join();
    EXPECT_NE(theirs, nullptr);
    // Only the addresses are compared; the other thread has already ended.
    EXPECT_NE(theirs, mine);
}

TEST_F(EslTss, EslThreadObjectIsReleasedAtItsEnd)
{
    ESL_TSS<Counted> store;
    bool same = false;
    run_esl_thread([&] { same = store.ts_object() == store.ts_object(); });
    EXPECT_TRUE(same);
    // Both calls in the thread returned one object, and its end destroyed it while the store still
    // exists.
    EXPECT_EQ(Counted::destroyed, 1);
}

TEST_F(EslTss, PlainThreadObjectIsKeptUntilTheStoreGoes)
{
    auto store = std::make_unique<ESL_TSS<Counted> >();
    std::thread([&] { store->ts_object(); }).join();
    // A plain thread does not report its end, so the object stays until the store is destroyed.
    EXPECT_EQ(Counted::destroyed, 0);
    store.reset();
    EXPECT_EQ(Counted::destroyed, 1);
}

// A typed store joins the list with its first object, not while it is
// being built: a store derived from it is complete only after its own
// constructor, and a thread beginning in between would reach it half-built.
TEST_F(EslTss, TypedStoreHearsOfThreadsOnlyOnceItHandedOutAnObject)
{
    struct Counting_Store final : ESL_TSS<Counted>
    {
        int started = 0;
        void thread_started() override { ++started; }
    } store;
    run_esl_thread([] {});
    EXPECT_EQ(store.started, 0);
    // The first object links the store, so only the second thread is counted.
    store.ts_object();
    run_esl_thread([] {});
    EXPECT_EQ(store.started, 1);
}

TEST_F(EslTss, StoresHearOfThreadsNewestFirst)
{
    Event_Log log;
    Logging_Store older(log, "older");
    {
        Logging_Store newer(log, "newer");
        run_esl_thread([] {});
        EXPECT_EQ(log.entries(), (std::vector<std::string>{"started newer", "started older", "finished newer",
                                                          "finished older"}));
    }
    run_esl_thread([] {});   // the destroyed store is out of the list
    // Four entries from the first thread and two from the second, which reaches only the older
    // store.
    EXPECT_EQ(log.size(), 6u);
    EXPECT_EQ(log.entries()[4], "started older");
}
