/*
 * Tests creation, sharing, locking and shutdown of registered singletons. The test classes append
 * "init X" and "done X" to one shared event log, and most checks compare that log with the
 * expected order. The fixture empties the log and opens a registry before each test, then
 * finalises it afterwards. Tests that check shutdown also finalise in their body, so the fixture's
 * call then comes as a second one.
 */
#include "Singleton.h"

#include "AssertionFailed.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace
{
std::vector<std::string> GEvents;
// How many coming TFailingInit::Init calls throw. Starting from 1, the first call tests 1 > 0 and
// throws, leaving 0; the next tests 0 > 0 and succeeds, leaving -1.
int GFailingInits = 0;

class TRegistryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GEvents.clear();
        GFailingInits = 0;
        SingletonRegistryInitialize();
    }
    void TearDown() override { SingletonRegistryFinalize(); }
};

// Each letter makes a separate type, so TA, TB and TC have their own instances and their own tag
// in the log.
template <char Name>
class TNamed : public TSingleton
{
    friend class TSingleton;

protected:
    TNamed() = default;
    void Init() override { GEvents.push_back(std::string("init ") + Name); }
    void Done() override
    {
        GEvents.push_back(std::string("done ") + Name);
        TSingleton::Done();
    }
};
using TA = TNamed<'A'>;
using TB = TNamed<'B'>;
using TC = TNamed<'C'>;

// Inherits Init and Done from TA, so it also logs under the letter A.
class TDerivedA final : public TA
{
    friend class TSingleton;
    TDerivedA() = default;
};

// Asks for A while being destroyed.
class TNeedsAInDone final : public TSingleton
{
    friend class TSingleton;
    TNeedsAInDone() = default;
    void Done() override
    {
        GEvents.push_back("done N");
        TSingleton::Create<TA>();
        TSingleton::Done();
    }
};

class TFailingInit final : public TSingleton
{
    friend class TSingleton;
    TFailingInit() = default;
    void Init() override
    {
        // Logged before the throw, so a failed attempt leaves its trace too.
        GEvents.push_back("init F");
        if (GFailingInits-- > 0)
            throw std::runtime_error("init failed");
    }
    void Done() override
    {
        GEvents.push_back("done F");
        TSingleton::Done();
    }
};

class TShared final : public TThreadSafeSingleton
{
    friend class TSingleton;
    TShared() = default;

public:
    int Counter = 0;
};

using TSingletonRegistryTest = TRegistryFixture;

TEST_F(TSingletonRegistryTest, SameClassGivesTheSameObject)
{
    TA& first = TSingleton::Create<TA>();
    TA& second = TSingleton::Create<TA>();
    EXPECT_EQ(&first, &second);
    // A derived class is registered under its own type: the existing TA is not handed out for it.
    EXPECT_NE(static_cast<void*>(&TSingleton::Create<TDerivedA>()), static_cast<void*>(&first));
    EXPECT_EQ(GEvents, (std::vector<std::string>{"init A", "init A"})); // A, then the derived class
}

TEST_F(TSingletonRegistryTest, DestroyRaisesAndKeepsTheInstance)
{
    TB& b = TSingleton::Create<TB>();
    try
    {
        b.Destroy();
        ADD_FAILURE();
    }
    catch (const ESingleton& e)
    {
        EXPECT_STREQ(e.what(), "Do not call Destroy()");
    }
    EXPECT_EQ(&TSingleton::Create<TB>(), &b);
}

TEST_F(TSingletonRegistryTest, ShutDownDestroysNewestFirst)
{
    TSingleton::Create<TA>();
    TSingleton::Create<TB>();
    TSingleton::Create<TC>();
    // Asking for B again does not move it in the destruction order; it keeps the place of its
    // first creation.
    TSingleton::Create<TB>();
    GEvents.clear();
    SingletonRegistryFinalize();
    EXPECT_EQ(GEvents, (std::vector<std::string>{"done C", "done B", "done A"}));
}

TEST_F(TSingletonRegistryTest, SingletonAskedForDuringShutDownIsMadeAndDestroyedNext)
{
    TSingleton::Create<TA>();
    TSingleton::Create<TNeedsAInDone>();
    GEvents.clear();
    SingletonRegistryFinalize();
    // N dies first; A's Done had not run yet, so the registered A is handed out;
    // then A dies.
    EXPECT_EQ(GEvents, (std::vector<std::string>{"done N", "done A"}));
}

TEST_F(TSingletonRegistryTest, AlreadyDestroyedSingletonIsMadeAfreshInShutDown)
{
    // N is older than A here, so A goes first. N's Done then finds no A, has a new one made, and
    // that one is destroyed in turn.
    TSingleton::Create<TNeedsAInDone>();
    TSingleton::Create<TA>();
    GEvents.clear();
    SingletonRegistryFinalize();
    EXPECT_EQ(GEvents, (std::vector<std::string>{"done A", "done N", "init A", "done A"}));
}

TEST_F(TSingletonRegistryTest, FailingInitRegistersNothingAndIsRetried)
{
    GFailingInits = 1;
    EXPECT_THROW(TSingleton::Create<TFailingInit>(), std::runtime_error);
    EXPECT_EQ(GEvents, (std::vector<std::string>{"init F", "done F"}));
    TSingleton::Create<TFailingInit>();
    // The failed try left "init F" and "done F"; the retry adds the third event.
    EXPECT_EQ(GEvents.size(), 3u);
    EXPECT_EQ(GEvents.back(), "init F");
}

TEST_F(TSingletonRegistryTest, CreateLockedHoldsTheLockUntilUnlock)
{
    TShared& shared = TThreadSafeSingleton::CreateLocked<TShared>();
    bool otherGotIt = false;
    std::thread other([&]() {
        TShared& s = TSingleton::Create<TShared>();
        s.Barrier(); // waits for our Unlock
        otherGotIt = s.Counter == 1;
    });
    // Written while the lock is still held, so the other thread sees 1 once its Barrier returns.
    shared.Counter = 1;
    shared.Unlock();
    other.join();
    EXPECT_TRUE(otherGotIt);
    shared.Barrier(); // nobody holds it: returns at once
}

TEST_F(TSingletonRegistryTest, ConcurrentFirstUseMakesOneInstance)
{
    std::vector<std::thread> threads;
    // Sized before the threads start: each thread writes its own element and nothing reallocates,
    // so no lock is needed.
    std::vector<TShared*> seen(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i]() { seen[i] = &TSingleton::Create<TShared>(); });
    for (std::thread& t : threads)
        t.join();
    for (TShared* p : seen)
        EXPECT_EQ(p, seen[0]);
}

// A plain TEST, not TEST_F, so no fixture opens a registry first.
TEST(TSingletonWithoutRegistry, CreateIsAnAssertionFailure)
{
    // Without the registry a test of the process may have left open.
    SingletonRegistryFinalize();
    EXPECT_THROW(TSingleton::Create<TA>(), EAssertionFailed);
}
} // namespace
