#include "KPSysEventNotifier.h"

#include <gtest/gtest.h>

#include <mutex>
#include <algorithm>
#include <thread>
#include <vector>

#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Event_Names.h"
#include "KP_UIManager.h"
#include "SystemEvent.h"

namespace
{

using KP::KPSysEventNotifier;

// Keeps the reasons of the system events posted to it.
class ReasonRecorder final : public KP::UIManager
{
public:
    void Initialize() override {}
    void Shutdown() override {}
    void PostEvent(KPEvent* event, bool) override
    {
        if (SystemEvent* system = dynamic_cast<SystemEvent*>(event))
        {
            std::lock_guard<std::mutex> guard(lock_);
            reasons_.push_back(system->GetReason());
        }
        event->Release();
    }
    std::vector<int> Take()
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<int> taken;
        taken.swap(reasons_);
        return taken;
    }

private:
    std::mutex lock_;
    std::vector<int> reasons_;
};

class NotifierTest : public testing::Test
{
protected:
    ReasonRecorder ui_;
    KPSysEventNotifier notifier_{&ui_};
};

TEST_F(NotifierTest, ReadyWhileALookupIsPendingIsIgnored)
{
    KP::DebugLevelScope level(KP::DG_KPH7phone);
    KP::DebugCapture capture;
    notifier_.Notify(KP_SR_DHCP_lookup);
    EXPECT_EQ(ui_.Take(), std::vector<int>{KP_SR_DHCP_lookup});
    notifier_.Notify(KP_SR_System_ready);
    EXPECT_TRUE(ui_.Take().empty());
    EXPECT_TRUE(capture.Contains("[INFO] Ignoring ready event: system is busy."));
    EXPECT_TRUE(capture.Contains("[DIAG] Registering: No; Dhcp lookup: Yes; PPPoE lookup: No; Stun lookup: No; "));
    EXPECT_TRUE(capture.Contains("[INFO] Post event: SystemEvent: reason=DHCP_lookup"));
}

TEST_F(NotifierTest, ACompletionPostsTheNextPendingLookupThenReady)
{
    notifier_.Notify(KP_SR_DHCP_lookup);
    notifier_.Notify(KP_SR_Stun_lookup);
    notifier_.Notify(KP_SR_DHCP_found);
    EXPECT_EQ(ui_.Take(),
              (std::vector<int>{KP_SR_DHCP_lookup, KP_SR_Stun_lookup, KP_SR_DHCP_found, KP_SR_Stun_lookup}));
    notifier_.Notify(KP_SR_Stun_up);
    EXPECT_EQ(ui_.Take(), (std::vector<int>{KP_SR_Stun_up, KP_SR_System_ready}));
    EXPECT_EQ(notifier_.GetBusy(), 0u);
}

TEST_F(NotifierTest, EndOfStartUpPostsReadyOnlyWhenNothingIsBusy)
{
    notifier_.BeginStartUp();
    notifier_.EndStartUp();
    EXPECT_EQ(ui_.Take(), std::vector<int>{KP_SR_System_ready});

    notifier_.BeginStartUp();
    notifier_.Notify(KP_SR_SIP_registration);
    notifier_.EndStartUp();
    EXPECT_EQ(ui_.Take(), std::vector<int>{KP_SR_SIP_registration});
    notifier_.Notify(KP_SR_SIP_registration_completed);
    EXPECT_EQ(ui_.Take(), (std::vector<int>{KP_SR_SIP_registration_completed, KP_SR_System_ready}));
}

TEST_F(NotifierTest, CompletionDuringStartUpLeavesReadyToTheEnd)
{
    notifier_.BeginStartUp();
    notifier_.Notify(KP_SR_SIP_registration);
    notifier_.Notify(KP_SR_SIP_registration_completed);
    EXPECT_EQ(ui_.Take(), (std::vector<int>{KP_SR_SIP_registration, KP_SR_SIP_registration_completed}));
    notifier_.EndStartUp();
    EXPECT_EQ(ui_.Take(), std::vector<int>{KP_SR_System_ready});
}

// Ready decided on before the SIP start goes out at the end of the
// start-up, once, whatever the STUN look-ups begun in between left busy;
// a look-up busy at the decision still holds it back.
TEST_F(NotifierTest, ReadyDecidedOnDuringTheStartUpIsPostedAtItsEnd)
{
    const struct
    {
        const char* name;
        std::vector<int> before, between, posted;
    } cases[] = {
        {"nothing busy", {}, {}, {KP_SR_System_ready}},
        {"STUN up", {}, {KP_SR_Stun_lookup, KP_SR_Stun_up}, {KP_SR_Stun_lookup, KP_SR_Stun_up, KP_SR_System_ready}},
        {"STUN server silent", {}, {KP_SR_Stun_lookup}, {KP_SR_Stun_lookup, KP_SR_System_ready}},
        {"wrong NAT", {}, {KP_SR_Stun_lookup, KP_SR_Stun_Wrong_NAT},
         {KP_SR_Stun_lookup, KP_SR_Stun_Wrong_NAT, KP_SR_System_ready}},
        {"DHCP busy at the decision", {KP_SR_DHCP_lookup}, {}, {KP_SR_DHCP_lookup}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        KPSysEventNotifier notifier(&ui_);
        notifier.BeginStartUp();
        for (int reason : c.before)
            notifier.Notify(reason);
        notifier.ReadyAtEndOfStartUp();
        for (int reason : c.between)
            notifier.Notify(reason);
        std::vector<int> posted = ui_.Take();
        EXPECT_EQ(std::count(posted.begin(), posted.end(), KP_SR_System_ready), 0);
        notifier.EndStartUp();
        const std::vector<int> at_end = ui_.Take();
        posted.insert(posted.end(), at_end.begin(), at_end.end());
        EXPECT_EQ(posted, c.posted);
        // Decided on for that start-up only: the next one's end posts it
        // only with nothing busy.
        notifier.BeginStartUp();
        notifier.EndStartUp();
        EXPECT_EQ(ui_.Take(), notifier.GetBusy() == 0 ? std::vector<int>{KP_SR_System_ready} : std::vector<int>{});
    }
}

TEST_F(NotifierTest, WrongNatThenStunUpClearsBothStunBits)
{
    notifier_.Notify(KP_SR_Stun_Wrong_NAT);
    EXPECT_EQ(notifier_.GetBusy(), static_cast<ESL_UINT32>(KPSysEventNotifier::StunWrongNat));
    EXPECT_EQ(notifier_.DescribeBusy(), "Registering: No; Dhcp lookup: No; PPPoE lookup: No; Stun lookup: Yes; ");
    notifier_.Notify(KP_SR_Stun_lookup);
    notifier_.Notify(KP_SR_Stun_up);
    EXPECT_EQ(notifier_.GetBusy(), 0u);
    EXPECT_EQ(ui_.Take(), (std::vector<int>{KP_SR_Stun_Wrong_NAT, KP_SR_Stun_lookup, KP_SR_Stun_up,
                                            KP_SR_System_ready}));
}

TEST_F(NotifierTest, APendingRegistrationAlonePostsNothingAfterACompletion)
{
    notifier_.Notify(KP_SR_SIP_registration);
    notifier_.Notify(KP_SR_PPPoE_lookup);
    notifier_.Notify(KP_SR_PPPoE_up);
    EXPECT_EQ(ui_.Take(), (std::vector<int>{KP_SR_SIP_registration, KP_SR_PPPoE_lookup, KP_SR_PPPoE_up}));
    // Untracked reasons pass through and change nothing.
    notifier_.Notify(KP_SR_no_TFTP);
    EXPECT_EQ(ui_.Take(), std::vector<int>{KP_SR_no_TFTP});
    EXPECT_EQ(notifier_.GetBusy(), static_cast<ESL_UINT32>(KPSysEventNotifier::Registering));
}

// Reports from several threads lose no update: each thread's look-up
// starts and completes, and exactly the last completion finds the set
// empty and posts ready.
TEST_F(NotifierTest, ConcurrentReportsLoseNoUpdate)
{
    const int pairs[][2] = {{KP_SR_SIP_registration, KP_SR_SIP_registration_completed},
                            {KP_SR_DHCP_lookup, KP_SR_DHCP_found},
                            {KP_SR_PPPoE_lookup, KP_SR_PPPoE_up},
                            {KP_SR_Stun_lookup, KP_SR_Stun_up}};
    for (int round = 0; round < 50; ++round)
    {
        notifier_.BeginStartUp();
        std::vector<std::thread> threads;
        for (const auto& pair : pairs)
            threads.emplace_back([&, pair] { notifier_.Notify(pair[0]); });
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
        notifier_.EndStartUp();
        for (const auto& pair : pairs)
            threads.emplace_back([&, pair] { notifier_.Notify(pair[1]); });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(notifier_.GetBusy(), 0u);
        const std::vector<int> reasons = ui_.Take();
        EXPECT_EQ(std::count(reasons.begin(), reasons.end(), KP_SR_System_ready), 1) << round;
        EXPECT_EQ(reasons.back(), KP_SR_System_ready) << round;
    }
}

} // namespace
