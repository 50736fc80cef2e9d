/*
 * Runs a session manager against a fake host that supplies hook state, STUN settings and a
 * recording controller. Posted events wait in the manager's queue until a dispatcher, running
 * between Init and Shutdown, hands them to the controller, whose record the tests compare with the
 * expected order. As the dispatcher works on its own thread, the tests poll with WaitFor before
 * they assert. The call table tests follow reference counts: a call starts with its creator's one,
 * and the table adds another while it holds the call.
 */
#include "KPSessionManager.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include "ButtonEvent.h"
#include "DelayedRequestProcessor.h"
#include "HookEvent.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Fake_Clock.h"
#include "KP_Running_Clock.h"
#include "testing/SipTestFakes.h"

using sip_test::FakeHost;
using sip_test::MakeCall;
using sip_test::WaitFor;

namespace
{

// Counts the entries of the process's task directory, which has one per thread on Linux. "." and
// ".." are skipped by their first character, and a directory that can't be opened gives 0.
int ThreadCount()
{
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task"))
    {
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

class SessionManagerTest : public testing::Test
{
protected:
    // Manager and host know each other: the host is built on the manager, then handed back to it
    // by pointer. This has to happen before a test calls Init.
    SessionManagerTest() : host_(manager_) { manager_.SetHost(&host_); }
    ~SessionManagerTest() override
    {
        // Runs before the members are destroyed, so the manager stops while the host it points to
        // still exists. The test on IsInitialized avoids the error that a second Shutdown logs.
        if (manager_.IsInitialized())
            manager_.Shutdown();
    }

    // Members are built in this order and destroyed in reverse: the clock exists before the
    // manager and outlives it.
    KP::RunningClock clock_;
    KPSessionManager manager_;
    FakeHost host_;
};

TEST_F(SessionManagerTest, IdleBeforeInitAndAfterShutdownAndSecondShutdownOnlyLogs)
{
    EXPECT_TRUE(manager_.IsIdle());
    manager_.Init();
    EXPECT_TRUE(manager_.IsInitialized());
    EXPECT_EQ(manager_.GetSipAddress(), "10.0.0.2");
    EXPECT_EQ(manager_.GetSipPort(), 5060);
    host_.hook_idle = false;
    EXPECT_FALSE(manager_.IsIdle());
    host_.hook_idle = true;
    EXPECT_TRUE(manager_.IsIdle());
    manager_.Shutdown();
    EXPECT_TRUE(manager_.IsIdle());
    EXPECT_FALSE(sdf_ivk_uaIsToolkitRunning());
    // Opened after the first Shutdown, so the error line it finds belongs to the second one. RTP
    // must have started and stopped once in spite of the two Shutdown calls.
    KP::DebugCapture capture;
    manager_.Shutdown();
    EXPECT_TRUE(capture.Contains("[ERR] KPSessionManager::Shutdown()"));
    EXPECT_EQ(host_.rtp_starts, 1);
    EXPECT_EQ(host_.rtp_stops, 1);
}

TEST_F(SessionManagerTest, HundredInitShutdownCyclesLeaveNoThread)
{
    // At most as many as before: a thread of the test before this one may
    // still be ending when the count is taken (a loaded machine), and then
    // the count ends below it.
    const int threads = ThreadCount();
    for (int cycle = 0; cycle < 100; ++cycle)
    {
        manager_.Init();
        manager_.Shutdown();
    }
    EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= threads; })) << ThreadCount() << " threads, " << threads
                                                                   << " before";
}

TEST_F(SessionManagerTest, FrontPostedEventIsHandledBeforeWaitingOnes)
{
    // Posted before Init, so the three events are in the queue together and their order doesn't
    // depend on how fast the dispatcher is.
    manager_.PostEvent(new SipEvent(KP_Sip_Ringing, nullptr), false);
    manager_.PostEvent(new SipEvent(KP_Sip_Bye, nullptr), false);
    // None of the three events has a call, and the front post still passes both earlier ones: a
    // null call doesn't tie events together. The queue becomes Ok, Ringing, Bye, recorded as 3, 2,
    // 7.
    manager_.PostEvent(new SipEvent(KP_Sip_Ok, nullptr), true);
    manager_.Init();
    ASSERT_TRUE(WaitFor([&] { return host_.controller()->Count() == 3; }));
    const std::vector<std::string> expected{"sip:3", "sip:2", "sip:7"};
    EXPECT_EQ(host_.controller()->Seen(), expected);
}

TEST_F(SessionManagerTest, AnEventWhoseHandlingThrowsCostsOnlyThatEvent)
{
    using Throw = sip_test::RecordingController::Throw;
    manager_.Init();
    // One failure of each kind for the first three buttons. The controller counts an event even
    // when it throws, which is why four posts bring the count to 4.
    host_.controller()->ThrowNext({Throw::Library, Throw::Standard, Throw::Other});
    KP::DebugCapture capture;
    for (int button = 1; button <= 4; ++button)
        manager_.PostEvent(new ButtonEvent(button, -1), false);
    // The fourth is handled: the dispatcher lived through the three failures.
    ASSERT_TRUE(WaitFor([&] { return host_.controller()->Count() == 4; }));
    ASSERT_TRUE(WaitFor([&] { return capture.Contains("unknown exception"); }));
    const std::string type = std::to_string(KP_Button_Event);
    EXPECT_TRUE(capture.Contains("Handling an event of type " + type + " failed: a library failure"));
    EXPECT_TRUE(capture.Contains("Handling an event of type " + type + " failed: a standard failure"));
    EXPECT_TRUE(capture.Contains("Handling an event of type " + type + " failed: unknown exception"));
}

TEST_F(SessionManagerTest, HookEventIsDroppedWhileCallsAreBlocked)
{
    manager_.Init();
    manager_.SetCallsBlocked(true);
    KP::DebugCapture capture;
    // The hook event is queued ahead of the button event. Once the button event has been recorded,
    // the hook event has had its turn, so a count of 1 shows it was dropped and not merely late.
    manager_.PostEvent(new HookEvent(1, "201", -1), false);
    manager_.PostEvent(new ButtonEvent(2, -1), false);
    ASSERT_TRUE(WaitFor([&] { return host_.controller()->Count() == 1; }));
    const std::vector<std::string> expected{"hw:1"};
    EXPECT_EQ(host_.controller()->Seen(), expected);
    EXPECT_TRUE(capture.Contains("[WARN] Ignoring Hardware event: calls are blocked."));
}

TEST_F(SessionManagerTest, StunLoopEndsWithShutdownWithoutCreatingObjects)
{
    host_.stun_active = true;
    // Init keeps trying while STUN is active, so it needs a thread of its own for Shutdown to be
    // called meanwhile. Two attempts prove that it is looping.
    std::thread init([&] { manager_.Init(); });
    ASSERT_TRUE(WaitFor([&] { return host_.stun_attempts >= 2; }));
    manager_.Shutdown();
    init.join();
    // Init has returned by now, so these checks see its final state: no controller was made and
    // RTP was neither started nor stopped.
    EXPECT_EQ(host_.controller(), nullptr);
    EXPECT_EQ(host_.rtp_starts, 0);
    EXPECT_EQ(host_.rtp_stops, 0);
    EXPECT_FALSE(sdf_ivk_uaIsToolkitRunning());
}

// SIP and RTP each follow their own binding setting, and neither uses STUN
// while the firewall's STUN object is inactive.
TEST_F(SessionManagerTest, StunForSipAndRtpFollowTheirOwnBindingSetting)
{
    // Three settings, then the two expected answers. For example {true, true, false, true, false}
    // has STUN active with the SIP binding alone, so SIP uses it and RTP doesn't.
    struct Case
    {
        bool active, sip_binding, rtp_binding, for_sip, for_rtp;
    };
    const Case cases[] = {
        {false, true, true, false, false},
        {true, false, false, false, false},
        {true, true, false, true, false},
        {true, false, true, false, true},
        {true, true, true, true, true},
    };
    // The manager is not initialised here and the host's settings change between rounds, so the
    // answers must come from the current settings.
    for (const Case& c : cases)
    {
        host_.stun_active = c.active;
        host_.stun_binding = c.sip_binding;
        host_.stun_rtp_binding = c.rtp_binding;
        EXPECT_EQ(manager_.UseStunForSip(), c.for_sip) << c.active << c.sip_binding << c.rtp_binding;
        EXPECT_EQ(manager_.UseStunForRtp(), c.for_rtp) << c.active << c.sip_binding << c.rtp_binding;
    }
}

// Starts each test with an initialised manager; the base fixture's destructor shuts it down.
class CallTableTest : public SessionManagerTest
{
protected:
    CallTableTest() { manager_.Init(); }
};

TEST_F(CallTableTest, The101stAddIsRefused)
{
    KP::DebugCapture capture;
    std::vector<Sdf_st_callObject*> calls;
    for (int i = 0; i < 101; ++i)
        calls.push_back(MakeCall("call-" + std::to_string(i)));
    // Indexes 0 to 99 fill the table. Index 100 is the 101st call and must be refused.
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(manager_.AddCall(calls[i]));
    EXPECT_FALSE(manager_.AddCall(calls[100]));
    EXPECT_TRUE(capture.Contains("[ERR] Hash table is full. Can not add new call object."));
    {
        // The accessor lives in this block alone, so it is gone before RemoveCall works on the
        // table below.
        KPSessionManager::CallTableAccessor accessor(manager_);
        EXPECT_EQ(sdf_ivk_uaHashCount(accessor.GetTable()), 100u);
    }
    // A refused call keeps just its creator's reference. An accepted one has 2, and removal brings
    // it back to 1, so the test can free them all alike at the end.
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(calls[100]), 1u);
    for (int i = 0; i < 100; ++i)
    {
        EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(calls[i]), 2u);
        manager_.RemoveCall(calls[i]);
        EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(calls[i]), 1u);
    }
    for (Sdf_st_callObject* call : calls)
        sdf_ivk_uaFreeCallObject(&call);
}

TEST(CallTableQueue, RemovalMarksTwoEventsAndRaisesTheCountByTwo)
{
    KP::RunningClock clock;
    KPSessionManager manager;
    FakeHost host(manager);
    manager.SetHost(&host);
    manager.Init();
    Sdf_st_callObject* call = MakeCall("removed");
    Sdf_st_callObject* other = MakeCall("kept");
    ASSERT_TRUE(manager.AddCall(call));
    ASSERT_TRUE(manager.AddCall(other));
    manager.Shutdown(); // no dispatcher takes the events while they are marked
    manager.PostEvent(new SipEvent(KP_Sip_Bye, call), false);
    manager.PostEvent(new SipEvent(KP_Sip_Ok, other), false);
    manager.PostEvent(new SipEvent(KP_Sip_ReInvt, call), false);
    // One reference is the creator's and one the table's. The two events posted for this call
    // added none: a queued event borrows its call.
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(call), 2u);

    // Raises the debug level for the SIP group so that the [INFO] lines counted below reach the
    // capture.
    KP::DebugLevelScope level(KP::DG_SIP);
    KP::DebugCapture capture;
    manager.RemoveCall(call);
    // The table's reference went; each marked event holds one.
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(call), 3u);
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(other), 2u);
    int marked = 0;
    for (const std::string& line : capture.Lines())
        marked += line.find("[INFO] Call object invalidated. Reference count increased.") !=
                  std::string::npos;
    EXPECT_EQ(marked, 2);

    // The dispatcher hands the marked two to the invalidated handling,
    // which gives their references back.
    manager.Init();
    // Queue and table both outlive Shutdown. The events come out in the order they were posted,
    // with the marking changing how they are handled and not where they stand.
    ASSERT_TRUE(WaitFor([&] { return host.controller()->Count() == 3; }));
    const std::vector<std::string> expected{"invalidated:7", "sip:3", "invalidated:1"};
    EXPECT_EQ(host.controller()->Seen(), expected);
    // Two references were given back, one for each invalidated event: 3 - 2 leaves the creator's.
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(call), 1u);
    manager.RemoveCall(other);
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(other), 1u);
    manager.Shutdown();
    sdf_ivk_uaFreeCallObject(&call);
    sdf_ivk_uaFreeCallObject(&other);
}

TEST(CallTableQueue, FrontPostedEventStaysBehindItsOwnCallsEarlierEvents)
{
    KP::RunningClock clock;
    KPSessionManager manager;
    FakeHost host(manager);
    manager.SetHost(&host);
    Sdf_st_callObject* call = MakeCall("ours");
    Sdf_st_callObject* other = MakeCall("other");
    // No dispatcher runs yet, so the events wait in the queue.
    manager.PostEvent(new SipEvent(KP_Sip_Bye, other), false);
    manager.PostEvent(new SipEvent(KP_Sip_Ringing, call), false);
    manager.PostEvent(new SipEvent(KP_Sip_ReInvt, other), false);
    // Goes in right behind Ringing, the last waiting event of the same call, and so ahead of the
    // later ReInvt but still behind the Bye posted first.
    manager.PostEvent(new SipEvent(KP_Sip_Ok, call), true);
    Sdf_st_callObject* fresh = MakeCall("fresh");
    // No event of this call is waiting, so it goes to the very front.
    manager.PostEvent(new SipEvent(KP_Sip_Ok, fresh), true);
    manager.Init();
    ASSERT_TRUE(WaitFor([&] { return host.controller()->Count() == 5; }));
    // A 200 goes ahead of the other calls' events, not of its own call's.
    const std::vector<std::string> expected{"sip:3", "sip:7", "sip:2", "sip:3", "sip:1"};
    EXPECT_EQ(host.controller()->Seen(), expected);
    manager.Shutdown();
    sdf_ivk_uaFreeCallObject(&call);
    sdf_ivk_uaFreeCallObject(&other);
    sdf_ivk_uaFreeCallObject(&fresh);
}

TEST_F(CallTableTest, FailedRemoveLeavesTheCountAlone)
{
    KP::DebugCapture capture;
    Sdf_st_callObject* call = MakeCall("never-added");
    manager_.RemoveCall(call);
    // If a failed removal dropped a reference, it would take the creator's, and the free below
    // would hit a call already gone.
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(call), 1u);
    EXPECT_TRUE(capture.Contains("[ERR] Failed to delete call from the hash table."));
    sdf_ivk_uaFreeCallObject(&call);
}

TEST_F(SessionManagerTest, WatcherRebootsOnlyOnceIdle)
{
    manager_.Init();
    host_.hook_idle = false;
    new __ShutdownInvoker(manager_);
    // The watcher asks again and again while the phone is off hook.
    ASSERT_TRUE(WaitFor([&] { return host_.hook_queries >= 3; }));
    // By now the hook state has been asked for three times with the phone off hook, so a reboot
    // that disregarded the answer would have had its chance to show.
    EXPECT_EQ(host_.reboots, 0);
    host_.hook_idle = true;
    EXPECT_TRUE(WaitFor([&] { return host_.reboots == 1; }));
}

} // namespace
