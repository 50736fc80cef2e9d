#include "StateMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/TspTestSupport.h"

namespace {

// Records every call of the machine's functions; the answers are set per test.
struct Calls
{
    std::vector<std::string> order;
    bool customerResult = true;
    bool pathResult = true;
    SM_EVENT_DATA seen{};
};
Calls* g_calls = nullptr;

bool Customer(SM_EVENT_DATA* data)
{
    g_calls->order.push_back("customer");
    g_calls->seen = *data;
    return g_calls->customerResult;
}

bool PathFunction(SM_EVENT_DATA*)
{
    g_calls->order.push_back("path");
    return g_calls->pathResult;
}

class StateMachineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_calls = &calls;
        machine.AddState("Idle", 1);
        machine.AddState("Busy", 2);
        machine.AddEvent("Go", 10);
        machine.AddEvent("Stop", 11);
    }
    void TearDown() override { g_calls = nullptr; }

    Calls calls;
    LogCapture log;
    CStateMachine machine;
};

TEST_F(StateMachineTest, NumbersPathsFrom10001AndRefusesUndefinedParts)
{
    EXPECT_EQ(machine.AddPath(1, 10, 2, 0), 10001u);
    struct Case
    {
        DWORD from, event, to;
        const char* message;
    };
    const Case refused[] = {
        {9, 10, 2, "Error: Invalid Path  - FromState [9] not defined!"},
        {1, 99, 2, "Error: Invalid Path  - Event [99] not defined!"},
        {1, 10, 7, "Error: Invalid Path  - ToState [7] not defined!"},
        // The from-state is checked first.
        {9, 99, 7, "Error: Invalid Path  - FromState [9] not defined!"},
    };
    for (const Case& c : refused)
    {
        log.Clear();
        EXPECT_EQ(machine.AddPath(c.from, c.event, c.to, 0), 0u);
        EXPECT_TRUE(log.Contains(c.message)) << c.message;
    }
    // A refused path takes no identifier.
    EXPECT_EQ(machine.AddPath(2, 11, 1, 0), 10002u);
    EXPECT_EQ(machine.PathCount(), 2u);
}

TEST_F(StateMachineTest, EventBeforeInitialStateFails)
{
    machine.AddPath(1, 10, 2, 0);
    SM_EVENT_DATA data{};
    EXPECT_FALSE(machine.OnEvent(10, &data));
    EXPECT_TRUE(log.Contains("QVTSP: Error: CStateMachine::OnEvent: Current State is not defined"));
    EXPECT_EQ(machine.LastEvent(), 10u);
}

TEST_F(StateMachineTest, FirstMatchingPathRunsCustomerThenPathFunction)
{
    int context = 0;
    machine.SetCustomerEventFunction(&Customer);
    machine.AddPath(1, 10, 2, 3005, &PathFunction);
    machine.AddPath(1, 10, 1, 3001);   // never taken: added second
    machine.SetInitState(1);
    EXPECT_TRUE(log.Contains("QVTSP: SM_L2: SetInitState(1, Idle)"));

    SM_EVENT_DATA data{};
    data.lpContext = &context;
    EXPECT_TRUE(machine.OnEvent(10, &data));
    EXPECT_EQ(calls.order, (std::vector<std::string>{"customer", "path"}));
    EXPECT_EQ(calls.seen.dwAction, 3005u);
    EXPECT_EQ(calls.seen.dwFromState, 1u);
    EXPECT_EQ(calls.seen.dwToState, 2u);
    EXPECT_EQ(calls.seen.dwEvent, 10u);
    EXPECT_EQ(data.lpContext, &context);
    EXPECT_EQ(machine.CurrentState(), 2u);
    EXPECT_EQ(machine.PreviousState(), 1u);
    EXPECT_TRUE(log.Contains("QVTSP: OnEvent: Evt[Go] to-trigger: [Idle] -> [Busy]"));
    EXPECT_TRUE(log.Contains("QVTSP: SM_L1: In State Busy"));
}

TEST_F(StateMachineTest, FailingFunctionKeepsTheFromState)
{
    struct Case
    {
        bool customer, path;
        std::vector<std::string> order;
        const char* message;
    };
    const Case cases[] = {
        {false, true, {"customer"}, "TSP Error (CStateMachine::OnEvent):: Customer SM Event Function Failed!"},
        {true, false, {"customer", "path"}, "TSP Error (CStateMachine::OnEvent):: Customer State Event Function Failed!"},
    };
    machine.SetCustomerEventFunction(&Customer);
    machine.AddPath(1, 10, 2, 0, &PathFunction);
    for (const Case& c : cases)
    {
        machine.SetInitState(1);
        calls = Calls{};
        calls.customerResult = c.customer;
        calls.pathResult = c.path;
        log.Clear();
        SM_EVENT_DATA data{};
        EXPECT_FALSE(machine.OnEvent(10, &data));
        EXPECT_EQ(calls.order, c.order);
        EXPECT_EQ(machine.CurrentState(), 1u);
        EXPECT_TRUE(log.Contains(c.message)) << c.message;
    }
}

TEST_F(StateMachineTest, EventWithoutPathChangesNothing)
{
    machine.AddPath(1, 10, 2, 0);
    machine.SetInitState(1);
    struct Case
    {
        DWORD event;
        const char* message;
    };
    const Case cases[] = {
        {11, "QVTSP: TSPError: OnEvent: Invalid Event[Stop] for Current State[Idle]"},
        {77, "QVTSP: TSPError: OnEvent: Invalid Event[] for Current State[Idle]"},   // no such event
    };
    for (const Case& c : cases)
    {
        log.Clear();
        EXPECT_FALSE(machine.OnEvent(c.event, nullptr));
        EXPECT_EQ(machine.CurrentState(), 1u);
        EXPECT_TRUE(log.Contains(c.message)) << c.message;
    }
}

TEST_F(StateMachineTest, SelfPathRunsItsActionAndStays)
{
    machine.SetCustomerEventFunction(&Customer);
    machine.AddPath(1, 10, 1, 42);
    machine.SetInitState(1);
    SM_EVENT_DATA data{};
    EXPECT_TRUE(machine.OnEvent(10, &data));
    EXPECT_EQ(calls.seen.dwAction, 42u);
    EXPECT_EQ(machine.CurrentState(), 1u);
    EXPECT_EQ(machine.PreviousState(), 1u);
}

TEST_F(StateMachineTest, WithoutRecordTheCustomerFunctionIsNotCalled)
{
    machine.SetCustomerEventFunction(&Customer);
    machine.AddPath(1, 10, 2, 0);
    machine.SetInitState(1);
    EXPECT_TRUE(machine.OnEvent(10, nullptr));
    EXPECT_TRUE(calls.order.empty());
    EXPECT_EQ(machine.CurrentState(), 2u);
}

TEST(StateMachineNames, LongNamesAreCutTo63Characters)
{
    const std::string name(80, 'x');
    CStateMachine machine(name.c_str(), 5);
    machine.AddState(name.c_str(), 1);
    EXPECT_EQ(std::string(machine.Name()), name.substr(0, 63));
    EXPECT_EQ(machine.Id(), 5u);
    EXPECT_EQ(std::string(machine.StateName(1)), name.substr(0, 63));
    EXPECT_STREQ(machine.StateName(2), "");
    EXPECT_EQ(machine.StateCount(), 1u);
}

TEST(StateMachineNames, UnknownInitialStateLeavesNoCurrentState)
{
    LogCapture log;
    CStateMachine machine;
    machine.AddState("A", 1);
    machine.SetInitState(3);
    EXPECT_EQ(machine.CurrentState(), 0u);
    EXPECT_TRUE(log.Contains("QVTSP: SM_L2: SetInitState(3, )"));
}

}  // namespace
