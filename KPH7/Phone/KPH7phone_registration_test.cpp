// The main phone thread's registrations on a fake session manager: the
// start-up's rounds through the proxy candidates, the backup, the
// re-registration and grace times, and the registration handlers that run
// their attempts on threads of their own while the timer goes on firing.
// Everything waits on a fake clock.

#include "KPH7phone.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KPDnsSrvLookup.h"
#include "KP_Event_Names.h"
#include "KP_Fake_Clock.h"
#include "KP_Process_Threads.h"
#include "KP_Recording_Parts.h"
#include "KP_Timer.h"
#include "KP_UIEvent.h"
#include "KP_UIManager.h"
#include "SystemEvent.h"

namespace
{

// Polls the condition for up to 20 s.
template <class Condition> bool waitUntil(Condition condition)
{
    for (int i = 0; i < 20000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return condition();
}

// "system <reason>" and "reg primary|backup <result>".
class RegistrationEventRecorder final : public KP::UIManager
{
public:
    void Initialize() override {}
    void Shutdown() override {}
    void PostEvent(KPEvent* event, bool) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (SystemEvent* system = dynamic_cast<SystemEvent*>(event))
            system_.push_back(system->GetReason());
        else if (KP::SipRegEvent* reg = dynamic_cast<KP::SipRegEvent*>(event))
            results_.push_back(std::string(reg->IsPrimary() ? "primary " : "backup ") +
                               std::to_string(reg->GetResult()));
        event->Release();
    }
    std::vector<int> System()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return system_;
    }
    std::vector<std::string> Results()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return results_;
    }

private:
    std::mutex lock_;
    std::vector<int> system_;
    std::vector<std::string> results_;
};

// A session manager whose registrars answer as the test says: status 0
// registered, 1 no answer, 2 rejected, 3 credentials refused; -1: the
// REGISTER is not sent.
class FakeRegistrar final : public KP::ISessionManager
{
public:
    void PostEvent(KPEvent* event, bool) override
    {
        if (event)
            event->Release();
    }
    KP::ISessionController* GetSessionController() override { return nullptr; }
    void Initialize() override { record("Initialize"); }
    void RestoreDndAndForward() override { record("RestoreDndAndForward"); }
    void SendResponse(Sdf_st_callObject*, const char*, int) override {}
    void ReportRejectedCall(Sdf_st_callObject*) override {}
    void Unregister() override {}
    void Shutdown() override {}
    void SendInstantMessage(const char*, const char*) override {}

    bool UpdateOutboundProxy(int profile, const char* address, ESL_UINT16 port) override
    {
        const std::string proxy = std::string(address) + ":" + std::to_string(port);
        record("proxy " + std::to_string(profile) + " " + proxy);
        std::lock_guard<std::mutex> guard(lock_);
        if (profile == KPH7phone::kPrimaryProfile)
            primary_proxy_ = proxy;
        return true;
    }
    bool UpdateRegistrar(int profile, const char* address, ESL_UINT16 port) override
    {
        record("registrar " + std::to_string(profile) + " " + address + ":" + std::to_string(port));
        return true;
    }
    bool SendRegister(int expires, bool primary) override
    {
        std::unique_lock<std::mutex> guard(lock_);
        calls_.push_back(std::string("REGISTER ") + (primary ? "primary " : "backup ") + std::to_string(expires));
        ++(primary ? primary_registers_ : backup_registers_);
        if (primary && hold_)
        {
            held_ = true;
            changed_.notify_all();
            // Bounded, so that a broken test cannot hang.
            changed_.wait_for(guard, std::chrono::seconds(30), [this] { return !hold_; });
            held_ = false;
        }
        const int outcome =
            primary && primary_proxy_ == refusing_proxy_ ? 2 : primary ? primary_outcome_ : backup_outcome_;
        if (outcome < 0)
            return false;
        (primary ? primary_status_ : backup_status_) = outcome;
        return true;
    }
    int GetRegistrationStatus(bool primary) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        return primary ? primary_status_ : backup_status_;
    }
    bool IsIdle() override { return idle.load(); }
    bool SwitchProxy(bool to_primary) override
    {
        record(to_primary ? "SwitchProxy primary" : "SwitchProxy backup");
        return true;
    }

    void SetOutcome(bool primary, int outcome)
    {
        std::lock_guard<std::mutex> guard(lock_);
        (primary ? primary_outcome_ : backup_outcome_) = outcome;
    }
    // Primary REGISTERs through that proxy ("address:port") are rejected.
    void RefuseThrough(const std::string& proxy)
    {
        std::lock_guard<std::mutex> guard(lock_);
        refusing_proxy_ = proxy;
    }
    // Primary REGISTERs wait until released.
    void Hold(bool hold)
    {
        std::lock_guard<std::mutex> guard(lock_);
        hold_ = hold;
        changed_.notify_all();
    }
    bool Held()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return held_;
    }
    int Registers(bool primary)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return primary ? primary_registers_ : backup_registers_;
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return calls_;
    }
    // The calls that start with the prefix.
    std::vector<std::string> Calls(const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& call : Calls())
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        return found;
    }

    std::atomic<bool> idle{true};

private:
    void record(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(lock_);
        calls_.push_back(call);
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    int primary_outcome_ = 0;
    int backup_outcome_ = 0;
    int primary_status_ = 2;
    int backup_status_ = 2;
    int primary_registers_ = 0;
    int backup_registers_ = 0;
    bool hold_ = false;
    bool held_ = false;
    std::string primary_proxy_;
    std::string refusing_proxy_ = "none";
};

int count_of(const std::vector<int>& events, int reason)
{
    int count = 0;
    for (int event : events)
        count += event == reason;
    return count;
}

class RegistrationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        parts_view_.session_manager = &registrar_;
        previous_parts_ = KP::SetEngineParts(&parts_view_);
        timer_.StartTimerThreads(1, "Test");
        KP::sip_configWriteAccessor sip;
        sip->register_w_proxy = true;
        sip->proxy_addr = "10.0.0.1";
        sip->proxy_port = 5060;
        sip->registration_expires = 3600;
    }

    void TearDown() override
    {
        phone_->SetQuit();
        registrar_.Hold(false);
        if (phone_->IsRunning())
            phone_->stop_and_wait();
        timer_.StopTimerThreads();
        phone_->StopRegistration();
        phone_.reset();
        KP::SetEngineParts(previous_parts_);
        {
            KP::sip_configWriteAccessor sip;
            sip->register_w_proxy = false;
            sip->proxy_addr = "";
            sip->proxy_port = 0;
            sip->registrar_addr = "";
            sip->registrar_port = 0;
            sip->registration_expires = 0;
            sip->backup_proxy_addr = "";
            sip->backup_proxy_port = 0;
            sip->register_w_backup_proxy = false;
            sip->backup_reg_expires = 0;
        }
        KP::KPConfigManager::Instance().CheckReboot();
    }

    void SetBackup(int expires)
    {
        KP::sip_configWriteAccessor sip;
        sip->backup_proxy_addr = "10.0.0.2";
        sip->backup_proxy_port = 5070;
        sip->register_w_backup_proxy = true;
        sip->backup_reg_expires = static_cast<ESL_UINT16>(expires);
    }

    void SetExpires(int expires)
    {
        KP::sip_configWriteAccessor sip;
        sip->registration_expires = static_cast<ESL_UINT16>(expires);
    }

    // The clock moves only once that many threads wait on it: a waiter
    // that reckoned its wait before the move would wait past it.
    void Advance(int seconds, int waiters = 1)
    {
        ASSERT_TRUE(waitUntil([&] { return clock_.TimedWaiters() >= waiters; }));
        clock_.Advance(static_cast<ESL_INT64>(seconds) * 1000);
    }

    KP::FakeClock clock_;
    KP::FakeClock::Scope clock_scope_{clock_};
    KP::Timer timer_;
    KP::RecordingParts parts_;
    KP::EngineParts parts_view_ = parts_.View();
    const KP::EngineParts* previous_parts_ = nullptr;
    FakeRegistrar registrar_;
    RegistrationEventRecorder ui_;
    std::unique_ptr<KPH7phone> phone_ = std::make_unique<KPH7phone>(&ui_, &timer_);
};

TEST(KPH7phoneIntervals, ReRegistrationAndGraceFollowTheExpiry)
{
    const struct
    {
        int expires, interval, grace;
    } cases[] = {{3600, 3300, 300}, {120, 60, 60}, {600, 300, 300}, {599, 299, 299}, {1, 0, 0}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(KPH7phone::RegistrationInterval(c.expires), c.interval) << c.expires;
        EXPECT_EQ(KPH7phone::GraceTime(c.expires), c.grace) << c.expires;
    }
}

TEST_F(RegistrationTest, APrimaryRegisteredAtStartUpEndsItIdleThroughThePrimaryProxy)
{
    phone_->Run();
    EXPECT_EQ(phone_->GetState(), KPH7phone::KPH7_IDLE);
    EXPECT_EQ(ui_.System(), (std::vector<int>{KP_SR_SIP_registration, KP_SR_SIP_registration_completed,
                                              KP_SR_System_ready}));
    EXPECT_EQ(ui_.Results(), std::vector<std::string>{"primary 0"});
    EXPECT_EQ(registrar_.Calls(),
              (std::vector<std::string>{"Initialize", "proxy 3 10.0.0.1:5060", "registrar 3 10.0.0.1:5060",
                                        "REGISTER primary 3600", "SwitchProxy primary", "RestoreDndAndForward"}));
    EXPECT_EQ(phone_->GetRegistrationTime(), KPH7phone::Now());
    EXPECT_EQ(phone_->GetRegistrationState().Mask(), KP::KPRegistrationState::kPrimary);
    EXPECT_EQ(phone_->GetSessionManager(), &registrar_);
}

TEST_F(RegistrationTest, TheRegistrarAddressTakesThePrimaryRegistrarsPlace)
{
    {
        KP::sip_configWriteAccessor sip;
        sip->registrar_addr = "10.0.0.9";
        sip->registrar_port = 5090;
    }
    EXPECT_EQ(phone_->Register(true, 3600, "10.0.0.1", 5060), 0);
    EXPECT_EQ(phone_->Register(false, 1800, "10.0.0.2", 5070), 0);
    EXPECT_EQ(registrar_.Calls(), (std::vector<std::string>{"proxy 3 10.0.0.1:5060", "registrar 3 10.0.0.9:5090",
                                                           "REGISTER primary 3600", "proxy 4 10.0.0.2:5070",
                                                           "registrar 4 10.0.0.2:5070", "REGISTER backup 1800"}));
    // Without a proxy address nothing is sent or posted.
    EXPECT_EQ(phone_->Register(true, 3600, "", 5060), 3);
    EXPECT_EQ(registrar_.Registers(true), 1);
    // A REGISTER that could not be sent is a failure; no answer is a
    // time-out.
    registrar_.SetOutcome(true, -1);
    EXPECT_EQ(phone_->Register(true, 3600, "10.0.0.1", 5060), 2);
    registrar_.SetOutcome(true, 1);
    EXPECT_EQ(phone_->Register(true, 3600, "10.0.0.1", 5060), 1);
    EXPECT_EQ(ui_.Results(), (std::vector<std::string>{"primary 0", "backup 0", "primary 2", "primary 1"}));
}

struct ExpiryCase
{
    int expires;
    int interval;     // seconds to the re-registration
    int failed_round; // the 60 s retry round that reports the loss
};

class ExpiryTest : public RegistrationTest, public testing::WithParamInterface<ExpiryCase>
{
};

TEST_P(ExpiryTest, TheHandlerReRegistersAfterTheIntervalAndReportsALossAfterTheGraceTime)
{
    const ExpiryCase c = GetParam();
    SetExpires(c.expires);
    phone_->Run();
    ASSERT_EQ(registrar_.Registers(true), 1);

    Advance(c.interval - 1);
    EXPECT_EQ(registrar_.Registers(true), 1);
    Advance(1);
    ASSERT_TRUE(waitUntil([&] { return phone_->GetPrimaryHandler().Runs() == 1; }));
    EXPECT_EQ(registrar_.Registers(true), 2);
    EXPECT_EQ(ui_.Results().back(), "primary 0");

    // From now on the registrar refuses: each round tries the candidate,
    // resolves the proxy again and tries once more, then waits 60 s.
    registrar_.SetOutcome(true, 2);
    Advance(c.interval);
    ASSERT_TRUE(waitUntil([&] { return phone_->GetPrimaryHandler().Runs() == 2; }));
    EXPECT_EQ(registrar_.Registers(true), 4);
    EXPECT_EQ(phone_->GetRegistrationState().Mask(), 0u);
    for (int round = 1; round <= c.failed_round; ++round)
    {
        EXPECT_EQ(count_of(ui_.System(), KP_SR_SIP_registration), 1) << "round " << round;
        Advance(60);
        ASSERT_TRUE(waitUntil([&] { return phone_->GetPrimaryHandler().Runs() == 2 + round; }));
    }
    EXPECT_EQ(count_of(ui_.System(), KP_SR_SIP_registration), 2);
    EXPECT_EQ(registrar_.Registers(true), 4 + 2 * c.failed_round);

    // The next success ends the outage.
    registrar_.SetOutcome(true, 0);
    Advance(60);
    ASSERT_TRUE(waitUntil([&] { return phone_->GetPrimaryHandler().Runs() == 3 + c.failed_round; }));
    // Completed, and with nothing else pending the system is ready again.
    const std::vector<int> events = ui_.System();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], KP_SR_SIP_registration_completed);
    EXPECT_EQ(events.back(), KP_SR_System_ready);
    EXPECT_EQ(phone_->GetRegistrationState().Mask(), KP::KPRegistrationState::kPrimary);
}

INSTANTIATE_TEST_SUITE_P(Expiries, ExpiryTest,
                         testing::Values(ExpiryCase{3600, 3300, 5}, ExpiryCase{120, 60, 1},
                                         ExpiryCase{600, 300, 5}, ExpiryCase{599, 299, 5}));

TEST_F(RegistrationTest, WithTheCandidatesFailingTheBackupCompletesTheStartUpAndThePrimaryIsRetried)
{
    SetBackup(1800);
    registrar_.SetOutcome(true, 2);
    phone_->Start();
    // The first retry round has failed and the phone pauses 2 s; the
    // backup handler waits on the timer.
    ASSERT_TRUE(waitUntil([&] { return registrar_.Registers(true) == 2; }));
    Advance(2, 2);
    ASSERT_TRUE(waitUntil([&] { return registrar_.Registers(true) == 3; }));
    EXPECT_EQ(phone_->GetState(), KPH7phone::KPH7_START_SIP_REGISTR);
    EXPECT_EQ(ui_.System(), (std::vector<int>{KP_SR_SIP_registration, KP_SR_SIP_registration_completed}));
    EXPECT_EQ(phone_->GetRegistrationState().Mask(), KP::KPRegistrationState::kBackup);
    const ESL_INT64 backup_time = phone_->GetRegistrationTime();
    EXPECT_NE(backup_time, 0);

    registrar_.SetOutcome(true, 0);
    Advance(2, 2);
    phone_->wait();
    EXPECT_EQ(phone_->GetState(), KPH7phone::KPH7_IDLE);
    EXPECT_EQ(ui_.System(), (std::vector<int>{KP_SR_SIP_registration, KP_SR_SIP_registration_completed,
                                              KP_SR_System_ready}));
    EXPECT_EQ(ui_.Results(), (std::vector<std::string>{"primary 2", "backup 0", "primary 2", "primary 2",
                                                       "primary 0"}));
    EXPECT_EQ(registrar_.Calls("SwitchProxy"),
              (std::vector<std::string>{"SwitchProxy backup", "SwitchProxy primary"}));
    EXPECT_EQ(phone_->GetRegistrationState().Mask(),
              KP::KPRegistrationState::kPrimary | KP::KPRegistrationState::kBackup);
    // With the backup registered, the primary's late success keeps the
    // backup's registration time.
    EXPECT_EQ(phone_->GetRegistrationTime(), backup_time);
}

TEST_F(RegistrationTest, WithTheCandidatesFailingAndNoBackupTheFailureIsReportedOnceUntilThePrimaryRegisters)
{
    registrar_.SetOutcome(true, 2);
    phone_->Start();
    ASSERT_TRUE(waitUntil([&] { return registrar_.Registers(true) == 2; }));
    Advance(2);
    ASSERT_TRUE(waitUntil([&] { return registrar_.Registers(true) == 3; }));
    Advance(2);
    ASSERT_TRUE(waitUntil([&] { return registrar_.Registers(true) == 4; }));
    EXPECT_EQ(ui_.System(), (std::vector<int>{KP_SR_SIP_registration, KP_SR_SIP_registration_failed}));
    EXPECT_TRUE(registrar_.Calls("SwitchProxy").empty());

    registrar_.SetOutcome(true, 0);
    Advance(2);
    phone_->wait();
    EXPECT_EQ(phone_->GetState(), KPH7phone::KPH7_IDLE);
    EXPECT_EQ(ui_.System(), (std::vector<int>{KP_SR_SIP_registration, KP_SR_SIP_registration_failed,
                                              KP_SR_SIP_registration_completed, KP_SR_System_ready}));
    EXPECT_EQ(registrar_.Calls("SwitchProxy"), std::vector<std::string>{"SwitchProxy primary"});
    EXPECT_EQ(registrar_.Calls("RestoreDndAndForward").size(), 1u);
    EXPECT_EQ(phone_->GetRegistrationTime(), KPH7phone::Now());
    EXPECT_FALSE(phone_->GetRegistrationState().FailureReported());
}

// A registrar that refuses the credentials is asked again after 60 s, then
// 120 s, 240 s..., not every 2 s; the client program hears of the refusal
// once, and of the success that ends it.
TEST_F(RegistrationTest, RefusedCredentialsAtStartUpBackOffAndAreReportedOnce)
{
    registrar_.SetOutcome(true, 3);
    phone_->Start();
    ASSERT_TRUE(waitUntil([&] { return registrar_.Registers(true) == 1; }));
    int registers = 1;
    for (int wait : {60, 120, 240, 480, 900, 900})
    {
        Advance(wait - 1);
        EXPECT_EQ(registrar_.Registers(true), registers) << wait;
        Advance(1);
        ASSERT_TRUE(waitUntil([&] { return registrar_.Registers(true) == registers + 1; })) << wait;
        ++registers;
    }
    EXPECT_EQ(ui_.Results(), std::vector<std::string>{"primary 2"});
    EXPECT_EQ(ui_.System(), (std::vector<int>{KP_SR_SIP_registration, KP_SR_SIP_registration_failed}));

    registrar_.SetOutcome(true, 0);
    Advance(900);
    phone_->wait();
    EXPECT_EQ(phone_->GetState(), KPH7phone::KPH7_IDLE);
    EXPECT_EQ(registrar_.Registers(true), registers + 1);
    EXPECT_EQ(ui_.Results(), (std::vector<std::string>{"primary 2", "primary 0"}));
}

// The same after a registration was lost: the handler's rounds back off
// (without the immediate second try of another failure), and a success
// ends the outage, so that the next refusal is reported again.
TEST_F(RegistrationTest, RefusedCredentialsOfTheHandlerBackOffAndAreReportedOncePerOutage)
{
    SetExpires(120);
    phone_->Run();
    ASSERT_EQ(registrar_.Registers(true), 1);
    registrar_.SetOutcome(true, 3);
    Advance(60);
    ASSERT_TRUE(waitUntil([&] { return phone_->GetPrimaryHandler().Runs() == 1; }));
    EXPECT_EQ(registrar_.Registers(true), 2);
    Advance(59);
    EXPECT_EQ(registrar_.Registers(true), 2);
    Advance(1);
    ASSERT_TRUE(waitUntil([&] { return phone_->GetPrimaryHandler().Runs() == 2; }));
    EXPECT_EQ(registrar_.Registers(true), 3);
    Advance(119);
    EXPECT_EQ(registrar_.Registers(true), 3);
    registrar_.SetOutcome(true, 0);
    Advance(1);
    ASSERT_TRUE(waitUntil([&] { return phone_->GetPrimaryHandler().Runs() == 3; }));
    EXPECT_EQ(registrar_.Registers(true), 4);
    EXPECT_EQ(ui_.Results(), (std::vector<std::string>{"primary 0", "primary 2", "primary 0"}));

    // A new outage starts the back-off and the report over.
    registrar_.SetOutcome(true, 3);
    Advance(60);
    ASSERT_TRUE(waitUntil([&] { return phone_->GetPrimaryHandler().Runs() == 4; }));
    Advance(59);
    EXPECT_EQ(registrar_.Registers(true), 5);
    Advance(1);
    ASSERT_TRUE(waitUntil([&] { return phone_->GetPrimaryHandler().Runs() == 5; }));
    EXPECT_EQ(registrar_.Registers(true), 6);
    EXPECT_EQ(ui_.Results(), (std::vector<std::string>{"primary 0", "primary 2", "primary 0", "primary 2"}));
}

TEST_F(RegistrationTest, AQuitDuringTheCandidateLoopEndsTheStartUpInThePause)
{
    registrar_.SetOutcome(true, 1);
    phone_->Start();
    ASSERT_TRUE(waitUntil([&] { return registrar_.Registers(true) == 2; }));
    ASSERT_TRUE(waitUntil([&] { return clock_.TimedWaiters() >= 1; }));
    phone_->SetQuit();
    phone_->wait();
    EXPECT_EQ(registrar_.Registers(true), 2);
    EXPECT_EQ(phone_->GetState(), KPH7phone::KPH7_START_SIP_REGISTR);
    // Time-outs are no rejection: nothing was reported as failed.
    EXPECT_EQ(ui_.System(), std::vector<int>{KP_SR_SIP_registration});
    EXPECT_EQ(phone_->GetSessionManager(), &registrar_);
}

TEST_F(RegistrationTest, WithABackupThatFailsTooItsHandlerRetriesAfterAMinute)
{
    SetBackup(1800);
    {
        KP::sip_configWriteAccessor sip;
        sip->register_w_proxy = false;
    }
    registrar_.SetOutcome(false, 2);
    phone_->Run();
    EXPECT_EQ(phone_->GetState(), KPH7phone::KPH7_IDLE);
    EXPECT_EQ(registrar_.Registers(true), 0);
    EXPECT_EQ(ui_.System(), (std::vector<int>{KP_SR_SIP_registration, KP_SR_SIP_registration_failed}));

    registrar_.SetOutcome(false, 0);
    Advance(60);
    ASSERT_TRUE(waitUntil([&] { return phone_->GetBackupHandler().Runs() == 1; }));
    EXPECT_EQ(registrar_.Registers(false), 2);
    EXPECT_EQ(registrar_.Calls("SwitchProxy"), std::vector<std::string>{"SwitchProxy backup"});
    EXPECT_EQ(ui_.System(), (std::vector<int>{KP_SR_SIP_registration, KP_SR_SIP_registration_failed,
                                              KP_SR_SIP_registration_completed, KP_SR_System_ready}));
    EXPECT_EQ(phone_->GetRegistrationState().Mask(), KP::KPRegistrationState::kBackup);
}

// An SRV query that finds two proxies for the host name.
int TwoProxiesFound(const char*, const char*, const char*)
{
    KP::KPProxyList& candidates = KP::KPConfigManager::Instance().ProxyList();
    candidates.Add("10.0.0.11", 5060);
    candidates.Add("10.0.0.12", 5062);
    return 2;
}

TEST_F(RegistrationTest, TheStartUpWalksTheProxiesTheSrvQueryFoundUntilOneRegisters)
{
    struct SrvRecords
    {
        SrvRecords()
        {
            KP::SetDnsSrvLookup(&TwoProxiesFound);
            KP::sip_configWriteAccessor sip;
            sip->proxy_host_name = "pbx.example";
            sip->dns_lookup = true;
        }
        ~SrvRecords()
        {
            KP::SetDnsSrvLookup(nullptr);
            KP::sip_configWriteAccessor sip;
            sip->proxy_host_name = "";
            sip->dns_lookup = false;
        }
    } records;
    registrar_.RefuseThrough("10.0.0.11:5060");
    phone_->Start();
    ASSERT_TRUE(waitUntil([&] { return registrar_.Registers(true) == 1; }));
    // The next candidate after a pause of 2 s.
    Advance(2);
    phone_->wait();
    EXPECT_EQ(phone_->GetState(), KPH7phone::KPH7_IDLE);
    EXPECT_EQ(registrar_.Calls("proxy "),
              (std::vector<std::string>{"proxy 3 10.0.0.11:5060", "proxy 3 10.0.0.12:5062"}));
    EXPECT_EQ(ui_.Results(), (std::vector<std::string>{"primary 2", "primary 0"}));
    EXPECT_EQ(ui_.System(), (std::vector<int>{KP_SR_SIP_registration, KP_SR_SIP_registration_completed,
                                              KP_SR_System_ready}));
    // The candidate that registered is the proxy from now on.
    KP::sip_configReadAccessor sip;
    EXPECT_EQ(std::string(sip->proxy_addr.c_str()), "10.0.0.12");
    EXPECT_EQ(sip->proxy_port, 5062);
}

// Counts its firings.
struct Ticker
{
    void Tick() { ++ticks; }
    std::atomic<int> ticks{0};
};

TEST_F(RegistrationTest, TimerEventsKeepFiringWhileAnAttemptWaitsForTheRegistrar)
{
    SetExpires(120);
    phone_->Run();
    registrar_.Hold(true);
    Advance(60);
    // The handler's attempt now waits for the registrar on its own thread.
    ASSERT_TRUE(waitUntil([&] { return registrar_.Held(); }));

    Ticker ticker;
    timer_.AddTimerEvent(new KP::TimerEventT<Ticker>(1000, &ticker, &Ticker::Tick));
    Advance(1);
    EXPECT_TRUE(waitUntil([&] { return ticker.ticks.load() == 1; }));
    EXPECT_EQ(phone_->GetPrimaryHandler().Runs(), 0);

    registrar_.Hold(false);
    ASSERT_TRUE(waitUntil([&] { return phone_->GetPrimaryHandler().Runs() == 1; }));
    EXPECT_EQ(registrar_.Registers(true), 2);
}

TEST_F(RegistrationTest, ALostRegistrationWaitsForTheCallsToEndBeforeItIsReported)
{
    SetExpires(120);
    phone_->Run();
    registrar_.SetOutcome(true, 2);
    registrar_.idle = false;
    Advance(60);
    ASSERT_TRUE(waitUntil([&] { return phone_->GetPrimaryHandler().Runs() == 1; }));
    Advance(60);
    // Grace time over: the handler waits for the session manager, looking
    // every 100 ms.
    ASSERT_TRUE(waitUntil([&] { return registrar_.Registers(true) == 4; }));
    Advance(1);
    EXPECT_EQ(count_of(ui_.System(), KP_SR_SIP_registration), 1);
    registrar_.idle = true;
    Advance(1);
    ASSERT_TRUE(waitUntil([&] { return phone_->GetPrimaryHandler().Runs() == 2; }));
    EXPECT_EQ(count_of(ui_.System(), KP_SR_SIP_registration), 2);
}

TEST_F(RegistrationTest, StoppingTheRegistrationsLeavesNoRegistrationThread)
{
    SetExpires(120);
    SetBackup(120);
    phone_->Run();
    const std::set<std::string> before = ProcessThreadIds();
    // Both handlers fire and make their registration threads.
    Advance(60);
    ASSERT_TRUE(waitUntil([&] {
        return phone_->GetPrimaryHandler().Runs() == 1 && phone_->GetBackupHandler().Runs() == 1;
    }));
    std::set<std::string> started;
    for (const std::string& id : ProcessThreadIds())
        if (!before.count(id))
            started.insert(id);
    EXPECT_EQ(started.size(), 2u);

    phone_->SetQuit();
    phone_->StopRegistration();
    EXPECT_TRUE(waitUntil([&] {
        const std::set<std::string> now = ProcessThreadIds();
        for (const std::string& id : started)
            if (now.count(id))
                return false;
        return true;
    }));
    // Stopped for good: a later schedule adds nothing to the timer.
    phone_->ScheduleRegistration(true, 1);
    EXPECT_TRUE(timer_.IsEmpty());
}

} // namespace
