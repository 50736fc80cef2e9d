/*
 * Runs a real KPSipNetworkManager over loopback UDP and checks what reaches its host. The
 * fixture's Start builds the manager, runs NetworkLoop on a second thread and binds a peer socket;
 * Send then goes from that peer to the manager's port, and the loop hands the resulting
 * NetworkEvent to FakeNetworkHost, which keeps it for the test to inspect. The test thread polls
 * with WaitForNetwork, since delivery happens on the other thread, so what both sides touch is
 * atomic or under the host's lock. Stop has to end and join the loop before the manager and the
 * host are destroyed.
 */
#include "KPSipNetworkManager.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Fake_Clock.h"
#include "KP_Process_Threads.h"
#include "NetworkEvent.h"
#include "profile_manager.h"
#include "qvplatform/win_socket.h"

namespace
{

// Polls about once a millisecond, so a condition that never comes true fails after some 20 seconds
// instead of hanging the run. The last call after the loop catches a change made during the final
// sleep.
template <class Predicate> bool WaitForNetwork(Predicate predicate)
{
    for (int i = 0; i < 20000; ++i)
    {
        if (predicate())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return predicate();
}

// A loopback port nobody holds right now (the toolkit takes port 0 for
// 5060, which parallel tests would share).
WORD FreePort()
{
    SOCKET probe = QvSocketCreateUdp();
    WORD port = 0;
    // Binding to port 0 lets the system choose, and reading the address back tells which port it
    // chose. If the bind fails, the result stays 0.
    if (QvSocketBind(probe, 0x7F000001u, 0) == 0)
        QvSocketLocalAddress(probe, nullptr, &port);
    QvSocketClose(probe);
    return port;
}

// Stands in for the session manager: it owns the events posted to it and releases them in its
// destructor. PostEvent runs on the loop thread while Count and Event run on the test thread,
// hence the lock around the vector.
class FakeNetworkHost final : public KP::ISipNetworkHost
{
public:
    explicit FakeNetworkHost(KPProfileManager* profiles) : profiles_(profiles) {}
    ~FakeNetworkHost() override
    {
        for (KPEvent* event : events_)
            event->Release();
    }
    bool IsInitialized() override { return initialized; }
    void PostEvent(KPEvent* event) override
    {
        // Datagrams of other test processes that reach a reused port are
        // not this test's.
        auto* network = static_cast<NetworkEvent*>(event);
        // Zero switches the filter off; Start sets the peer's port once it is known. A rejected
        // event must be released here, because posting has already passed its ownership to the
        // host.
        if (only_from != 0 && network->GetSourcePort() != only_from)
        {
            event->Release();
            return;
        }
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back(network);
    }
    bool UseStunForSip() override { return stun_for_sip; }
    bool IsStunActive() override { return stun_active; }
    // Counts the attempt first and then compares: with stun_answers_at 3, attempts 1 and 2 answer
    // false and attempt 3 answers true.
    bool AddStunBinding(ESL_UINT16, ESL_UINT32, int) override { return ++stun_attempts >= stun_answers_at; }
    KPProfileManager* GetProfileManager() override { return profiles_; }

    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return events_.size();
    }
    // The pointer stays owned by the host and is valid until the host is destroyed, as events are
    // not removed before then. An index past the end throws, so tests wait for Count first.
    NetworkEvent* Event(size_t index)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return events_.at(index);
    }

    std::atomic<ESL_UINT16> only_from{0};
    std::atomic<bool> initialized{true};
    std::atomic<bool> stun_for_sip{false};
    std::atomic<bool> stun_active{false};
    std::atomic<int> stun_attempts{0};
    // Not atomic, so it has to be set before the manager that calls AddStunBinding is made.
    int stun_answers_at = 1;

private:
    KPProfileManager* profiles_;
    std::mutex lock_;
    std::vector<NetworkEvent*> events_;
};

class NetworkManagerTest : public ::testing::Test
{
protected:
    NetworkManagerTest()
    {
        {
            KP::sip_configWriteAccessor sip(config_);
            sip->device_id = "7001";
            // The port goes into the configuration before the profile manager is built on it in
            // the lines below.
            sip->phone_sip_port = FreePort();
        }
        KPProfileAddressing addressing;
        addressing.local_sip_address = "127.0.0.1";
        profiles_ = std::make_unique<KPProfileManager>(config_, addressing);
        host_ = std::make_unique<FakeNetworkHost>(profiles_.get());
    }
    ~NetworkManagerTest() override
    {
        // The loop uses manager_ and host_, so it has to be joined before the members are
        // destroyed. After a test that called Stop itself this second call is harmless: the thread
        // is no longer joinable.
        Stop();
        if (peer_ != INVALID_SOCKET)
            QvSocketClose(peer_);
    }

    // Kept out of the constructor because the ASSERT macros return from the enclosing function and
    // so need one that returns void.
    void Start()
    {
        manager_ = std::make_unique<KPSipNetworkManager>(0x7F000001u, *host_);
        ASSERT_GE(manager_->GetSocket(), 0);
        port_ = KPSipNetworkManager::GetLocalPort(manager_->GetSocket());
        ASSERT_NE(port_, 0);
        loop_ = std::thread([this] {
            // Only the thread itself can ask for its own kernel id; the sleep test needs it to
            // read that thread's context switches.
            loop_task_ = gettid();
            manager_->NetworkLoop();
        });
        peer_ = QvSocketCreateUdp();
        ASSERT_EQ(QvSocketBind(peer_, 0x7F000001u, 0), 0);
        WORD peer_port = 0;
        ASSERT_EQ(QvSocketLocalAddress(peer_, nullptr, &peer_port), 0);
        host_->only_from = peer_port;
    }
    void Stop()
    {
        // Cleared before StopLoop, so that a loop woken by the stop already finds its host no
        // longer initialised.
        host_->initialized = false;
        if (manager_)
            manager_->StopLoop();
        if (loop_.joinable())
            loop_.join();
    }
    void Send(const std::string& bytes)
    {
        ASSERT_EQ(QvSocketSendTo(peer_, bytes.data(), static_cast<DWORD>(bytes.size()), 0x7F000001u, port_),
                  static_cast<int>(bytes.size()));
    }

    KP::KPConfigManager config_;
    std::unique_ptr<KPProfileManager> profiles_;
    std::unique_ptr<FakeNetworkHost> host_;
    std::unique_ptr<KPSipNetworkManager> manager_;
    std::thread loop_;
    std::atomic<pid_t> loop_task_{0};
    SOCKET peer_ = INVALID_SOCKET;
    WORD port_ = 0;
};

// Writes the type in network order and leaves the rest zero: 0x0112 becomes the bytes 01 12. The
// length must be at least 2.
std::string StunHeader(unsigned type, size_t length)
{
    std::string bytes(length, '\0');
    bytes[0] = static_cast<char>(type >> 8);
    bytes[1] = static_cast<char>(type & 0xFF);
    return bytes;
}

TEST_F(NetworkManagerTest, DatagramsOfEverySizeUdpCarriesArePostedWhole)
{
    Start();
    // The largest datagram IPv4 carries, and one past the old 4,000 bytes.
    const std::string largest(65507, 'x');
    Send(std::string(4001, 'y'));
    // 65507 is the 65535 bytes of an IPv4 packet less 20 for the IP header and 8 for the UDP
    // header.
    Send(largest);
    ASSERT_TRUE(WaitForNetwork([&] { return host_->Count() == 2; }));
    EXPECT_EQ(host_->Event(0)->GetLength(), 4001);
    NetworkEvent* event = host_->Event(1);
    EXPECT_EQ(event->GetLength(), 65507);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(event->GetData()), largest.size()), largest);
    EXPECT_STREQ(event->GetSourceAddress(), "127.0.0.1");
    EXPECT_EQ(event->GetLocalPort(), port_);
    EXPECT_EQ(event->GetChannel(), -1);
    WORD peer_port = 0;
    QvSocketLocalAddress(peer_, nullptr, &peer_port);
    EXPECT_EQ(event->GetSourcePort(), peer_port);
}

TEST_F(NetworkManagerTest, StunIsDroppedOnlyWhileStunIsActive)
{
    Start();
    host_->stun_active = true;
    Send(StunHeader(0x0101, 20)); // a binding response: dropped
    Send(StunHeader(0x0001, 19)); // too short to be STUN
    // The datagram to be dropped was sent first, so a single event of length 19 shows that the
    // loop passed over the 20-byte one rather than not having reached it yet.
    ASSERT_TRUE(WaitForNetwork([&] { return host_->Count() == 1; }));
    EXPECT_EQ(host_->Event(0)->GetLength(), 19);
    host_->stun_active = false;
    Send(StunHeader(0x0101, 20));
    ASSERT_TRUE(WaitForNetwork([&] { return host_->Count() == 2; }));
    EXPECT_EQ(host_->Event(1)->GetLength(), 20);
}

TEST(StunRecognition, TheSixMessageTypesOfAtLeastTwentyBytes)
{
    for (unsigned type : {0x0001u, 0x0002u, 0x0101u, 0x0102u, 0x0111u, 0x0112u})
    {
        const std::string bytes = StunHeader(type, 20);
        EXPECT_TRUE(KP::IsStunMessage(bytes.data(), bytes.size())) << type;
        EXPECT_FALSE(KP::IsStunMessage(bytes.data(), 19)) << type;
    }
    for (unsigned type : {0x0000u, 0x0003u, 0x0110u, 0x5249u /* "RI" of a REGISTER */})
    {
        // 40 bytes satisfy the length rule, so only the type can be the reason for the refusal.
        const std::string bytes = StunHeader(type, 40);
        EXPECT_FALSE(KP::IsStunMessage(bytes.data(), bytes.size())) << type;
    }
}

TEST_F(NetworkManagerTest, CredentialsNeverReachTheLog)
{
    KP::DebugLevelScope level(KP::DG_SIP, 3);
    KP::DebugCapture capture;
    Start();
    // The second header is in lower case, has a space before its colon and continues on a folded
    // line, so masking must cover all three forms. The CSeq line after it shows that masking stops
    // where the header ends.
    Send("REGISTER sip:10.0.0.7 SIP/2.0\r\nAuthorization: Digest username=\"7001\", response=\"s3cr3t\"\r\n"
         "proxy-authorization : Digest response=\"t0p\",\r\n nonce=\"n0nc3\"\r\nCSeq: 1 REGISTER\r\n\r\n");
    ASSERT_TRUE(WaitForNetwork([&] { return host_->Count() == 1; }));
    // Waiting for the logged text first gives the negative checks below their meaning: an empty
    // log would pass them too.
    ASSERT_TRUE(WaitForNetwork([&] { return capture.Contains("CSeq: 1 REGISTER"); }));
    EXPECT_TRUE(capture.Contains("Authorization: ***"));
    EXPECT_TRUE(capture.Contains("proxy-authorization : ***"));
    EXPECT_FALSE(capture.Contains("s3cr3t"));
    EXPECT_FALSE(capture.Contains("t0p"));
    EXPECT_FALSE(capture.Contains("n0nc3"));
}

TEST_F(NetworkManagerTest, ShutdownEndsTheLoopWithoutTraffic)
{
    KP::DebugLevelScope level(KP::DG_SIP, 2);
    KP::DebugCapture capture;
    Start();
    Stop();
    EXPECT_TRUE(capture.Contains("Exit from SIP network loop."));
    manager_->CloseSocket();
    EXPECT_EQ(manager_->GetSocket(), -1);
}

TEST_F(NetworkManagerTest, TheLoopSleepsUntilADatagramOrTheStop)
{
    Start();
    ASSERT_TRUE(WaitForNetwork([&] { return loop_task_.load() != 0; }));
    // Lets the thread settle into its wait, so that its start-up switches are not counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Idle for 1.5 s: no wake-up (three, with a pass every half second).
    const long long before = ThreadSwitches(std::to_string(loop_task_));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LE(ThreadSwitches(std::to_string(loop_task_)) - before, 1);
    Send("OPTIONS sip:a SIP/2.0\r\n\r\n");
    ASSERT_TRUE(WaitForNetwork([&] { return host_->Count() == 1; }));
    // Only the stop ends the wait now: without it the join below would not
    // return.
    Stop();
}

TEST_F(NetworkManagerTest, StunBindingIsRetriedUntilItAnswers)
{
    KP::FakeClock clock;
    KP::FakeClock::Scope scope(clock);
    std::atomic<bool> done{false};
    // The constructor blocks this thread while it retries, so another thread has to move the fake
    // clock, by 100 ms about each real millisecond.
    std::thread ticker([&] {
        while (!done)
        {
            clock.Advance(100);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    host_->stun_for_sip = true;
    host_->stun_answers_at = 3;
    manager_ = std::make_unique<KPSipNetworkManager>(0x7F000001u, *host_);
    done = true;
    ticker.join();
    EXPECT_EQ(host_->stun_attempts, 3);
    // The profile lock is free again.
    KPProfileManager::Guard guard(*profiles_);
}

TEST_F(NetworkManagerTest, APortInUseLeavesTheManagerWithoutSocket)
{
    Start();
    {
        KP::sip_configWriteAccessor sip(config_);
        sip->phone_sip_port = port_;
    }
    KPProfileAddressing addressing;
    addressing.local_sip_address = "127.0.0.1";
    KPProfileManager profiles(config_, addressing);
    FakeNetworkHost host(&profiles);
    // NetworkLoop runs on the test's own thread below and nobody calls StopLoop for this manager,
    // so an initialised host could leave the test waiting.
    host.initialized = false;
    KPSipNetworkManager second(0x7F000001u, host);
    EXPECT_EQ(second.GetSocket(), -1);
    second.NetworkLoop(); // returns at once: not initialised
}

} // namespace
