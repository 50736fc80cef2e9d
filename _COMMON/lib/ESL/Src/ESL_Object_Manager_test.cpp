/*
 * Checks the start and stop cycle of ESL_Object_Manager and how ESL_Singleton hooks into it. The
 * singleton types and exit functions write to an Event_Log through the global lifecycle pointer,
 * so a test can compare the exact order of construction and destruction. Recorded assertions and
 * captured debug output show what was reported on the way. The fixture brings the manager down
 * again after each test, since its state is shared by the whole process.
 */
#include "ESL_Object_Manager.h"

#include <gtest/gtest.h>

#include "ESL_Exception.h"
#include "ESL_Singleton.h"
#include "testing/ESL_Sync_Test_Support.h"

using esl_test::Event_Log;

namespace
{
// A global, because singletons are built without arguments and exit functions take none.
Event_Log* lifecycle = nullptr;   // set by the fixture

struct Singleton_A
{
    Singleton_A() { lifecycle->add("+A"); }
    ~Singleton_A() { lifecycle->add("-A"); }
};
struct Singleton_B
{
    Singleton_B() { lifecycle->add("+B"); }
    ~Singleton_B() { lifecycle->add("-B"); }
};
// Uses B while it is being built.
struct Singleton_User
{
    Singleton_User()
    {
        ESL_Singleton<Singleton_B>::instance();
        lifecycle->add("+User");
    }
    ~Singleton_User() { lifecycle->add("-User"); }
};
struct Leaky
{
    int value = 42;
};

void exit_first() { lifecycle->add("first"); }
void exit_last() { lifecycle->add("last"); }
void exit_throws_esl() { throw ESL_Exception("boom %d", 7); }
void exit_throws_other() { throw 5; }
} // namespace

class EslObjectManager : public ::testing::Test
{
protected:
    void SetUp() override { lifecycle = &log_; }
    void TearDown() override
    {
        // A test that stopped early may leave several starts open, so stop is repeated until the
        // manager is down. lifecycle is cleared only afterwards, because singleton destructors
        // still write to it.
        while (ESL_Object_Manager::active())
            ESL_Object_Manager::stop();
        lifecycle = nullptr;
        EXPECT_TRUE(assertions_.texts().empty());
    }

    // Collects assertion texts; TearDown demands that there are none, so a test in this fixture
    // also proves that its calls raised no assertion.
    esl_test::Assertion_Recorder assertions_;
    Event_Log log_;
};

TEST_F(EslObjectManager, StartsAndStopsNest)
{
    EXPECT_FALSE(ESL_Object_Manager::active());
    ESL_Object_Manager::start();
    ESL_Object_Manager::start();
    // Two starts and one stop leave a count of 1, so the manager must still be up.
    ESL_Object_Manager::stop();
    EXPECT_TRUE(ESL_Object_Manager::active());
    EXPECT_NE(ESL_Object_Manager::instance(), nullptr);
    ESL_Object_Manager::stop();
    EXPECT_FALSE(ESL_Object_Manager::active());
}

TEST_F(EslObjectManager, StopWithoutStartDoesNotUpsetTheNextStart)
{
    // The count stays at 0. Had it wrapped, the start below would not have brought it to 1 and no
    // manager would be built.
    ESL_Object_Manager::stop();
    ESL_Object_Manager::start();
    EXPECT_TRUE(ESL_Object_Manager::active());
    ESL_Object_Manager::stop();
    EXPECT_FALSE(ESL_Object_Manager::active());
}

TEST_F(EslObjectManager, SingletonsGoInReverseOrderOfCreation)
{
    ESL_Object_Manager::start();
    Singleton_A* a = ESL_Singleton<Singleton_A>::instance();
    // A second call must not build again; the log below has a single "+A".
    EXPECT_EQ(ESL_Singleton<Singleton_A>::instance(), a);
    ESL_Singleton<Singleton_B>::instance();
    ESL_Object_Manager::stop();
    EXPECT_EQ(log_.entries(), (std::vector<std::string>{"+A", "+B", "-B", "-A"}));
}

TEST_F(EslObjectManager, SingletonBuiltInsideAnotherOutlivesIt)
{
    ESL_Object_Manager::start();
    ESL_Singleton<Singleton_User>::instance();
    ESL_Object_Manager::stop();
    // B is complete (and queued) first, so the user of B goes first.
    EXPECT_EQ(log_.entries(), (std::vector<std::string>{"+B", "+User", "-User", "-B"}));
}

// A singleton pointer kept from the first cycle would show here as a missing second "+A".
TEST_F(EslObjectManager, EachCycleBuildsItsSingletonsAnew)
{
    for (int cycle = 0; cycle < 2; ++cycle)
    {
        ESL_Object_Manager::start();
        ESL_Singleton<Singleton_A>::instance();
        ESL_Object_Manager::stop();
    }
    EXPECT_EQ(log_.entries(), (std::vector<std::string>{"+A", "-A", "+A", "-A"}));
}

TEST_F(EslObjectManager, ThrowingExitFunctionIsPrintedAndTheRestRun)
{
    struct Case
    {
        ESL_Object_Manager::Exit_Function thrower;
        const char* line;
    };
    const Case cases[] = {{exit_throws_esl, "ESL_Exception during at_exit_func: 'boom 7'\n"},
                          {exit_throws_other, "Unknown exception during at_exit_func\n"}};
    for (const Case& c : cases)
    {
        esl_test::Debug_Output_Capture output;
        // A log of its own for each case, so that entries of the first do not show up in the
        // second.
        Event_Log log;
        lifecycle = &log;
        ESL_Object_Manager::start();
        ESL_Object_Manager::instance()->at_exit(exit_first);
        ESL_Object_Manager::instance()->at_exit(c.thrower);
        ESL_Object_Manager::instance()->at_exit(exit_last);
        ESL_Object_Manager::stop();
        // The queue holds first, thrower, last and runs backwards: "first" in the log proves that
        // the loop went on after the exception.
        EXPECT_EQ(log.entries(), (std::vector<std::string>{"last", "first"})) << c.line;
        EXPECT_TRUE(output.contains(c.line)) << c.line;
        EXPECT_TRUE(output.contains("ESL_Object_Manager is stopping, (exit queue: 3 items) ...\n"));
    }
}

TEST_F(EslObjectManager, SingletonAfterStopLeaksWithAMessage)
{
    // The leaked instance stays for the life of the process: only the first
    // run of this test in a process sees it built.
    static Leaky* built_before = nullptr;
    ESL_Object_Manager::start();
    ESL_Object_Manager::stop();
    // Starts capturing after the stop, so the manager's own start and stop lines are not among the
    // output.
    esl_test::Debug_Output_Capture output;
    Leaky* leaky = ESL_Singleton<Leaky>::instance();
    ASSERT_NE(leaky, nullptr);
    EXPECT_EQ(leaky->value, 42);
    // The second call must find the same instance and add no second message, as the comparison of
    // the whole output below confirms.
    EXPECT_EQ(ESL_Singleton<Leaky>::instance(), leaky);
    // Set when the test is repeated within one process, for example with --gtest_repeat.
    if (built_before)
    {
        EXPECT_EQ(leaky, built_before);
        EXPECT_TRUE(output.lines().empty());
    }
    else
    {
        EXPECT_EQ(output.lines(),
                  (std::vector<std::string>{
                      "ESL_Singleton<T>::instance(), Object manager is down, this instance will leak :(\n"}));
    }
    built_before = leaky;
}

TEST_F(EslObjectManager, StartAndStopLinesComeInOrder)
{
    esl_test::Debug_Output_Capture output;
    ESL_Object_Manager::start();
    ESL_Singleton<Singleton_A>::instance();
    ESL_Object_Manager::stop();
    // Keeps the lines of these two managers, so output from others cannot shift the indices: 4
    // lines from the object manager and 3 from the thread manager make 7.
    const std::vector<std::string> lines = output.starting_with({"ESL_Object_Manager", "ESL_Thread_Manager"});
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "ESL_Object_Manager is starting...\n");
    // The line goes on with a thread id that differs from run to run, so just its first 45
    // characters are compared.
    EXPECT_EQ(lines[1].compare(0, 45, "ESL_Thread_Manager has been started, main tid"), 0);
    EXPECT_EQ(lines[2], "ESL_Object_Manager has been started!\n");
    // The one item is the exit function that building Singleton_A registered.
    EXPECT_EQ(lines[3], "ESL_Object_Manager is stopping, (exit queue: 1 items) ...\n");
    EXPECT_EQ(lines[4], "ESL_Thread_Manager is stopping...\n");
    EXPECT_EQ(lines[5], "ESL_Thread_Manager has been shut down\n");
    EXPECT_EQ(lines[6], "ESL_Object_Manager has been shut down\n");
}
