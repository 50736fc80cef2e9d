/*
 * Checks that an adaptor runs its owner's member once, on a thread carrying the given name, and
 * that stop_and_wait ends a body blocked on the stop event.
 */
#include "KP_Thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "ESL_Thread_Manager.h"

namespace
{

class Owner
{
public:
    void Run()
    {
        ESL_Thread* self = ESL_Thread_Manager::instance()->current_thread();
        name = self ? self->name() : "";
        ++runs;
    }
    std::string name;
    std::atomic<int> runs{0};
};

TEST(KPThreadAdaptor, RunsTheOwnersMemberOnANamedThreadOnceStarted)
{
    Owner owner;
    KP::Thread_Adaptor<Owner> thread(&owner, &Owner::Run, "Adaptor_tmr7");
    EXPECT_EQ(0, owner.runs.load()) << "created suspended";
    thread.start();
    // Joined before name is read, since name is a plain string written by the other thread.
    thread.wait();
    EXPECT_EQ(1, owner.runs.load());
    EXPECT_EQ("Adaptor_tmr7", owner.name);
    EXPECT_TRUE(thread.is_stopped());
}

class Sleeper final : public KP::Thread
{
public:
    Sleeper() : KP::Thread("Sleeper") {}

protected:
    // Ends on the stop request through the foundation thread's stop event.
    void execute() override { stop_event().wait(); }
};

TEST(KPThread, StopAndWaitEndsABodyThatWatchesTheStopRequest)
{
    Sleeper thread;
    thread.start();
    // The stop request must wake execute, or this call would not return.
    thread.stop_and_wait();
    EXPECT_TRUE(thread.is_stopped());
}

} // namespace
