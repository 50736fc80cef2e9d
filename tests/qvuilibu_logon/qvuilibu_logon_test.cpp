// The client library as the client program uses it, against the stand-in
// PBX: UDLL_Init, CLC_Create with the version check, CLC_Login with the
// notification channel, notifications arriving at a receiver window, the
// gate dropped (one DLLMSG_CONNECTION_LOST), CLC_RestoreConnection,
// CLC_Destroy and UDLL_Fini, plus refused log-ons, a refused version, a
// stalled reply and the cable-unplug emulation.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QVUILibU.h"
#include "Stand_In_Pbx.h"
#include "qvplatform/win_messages.h"

namespace
{

constexpr UINT stop_receiver = WM_APP + 1;

size_t Thread_Count()
{
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    {
        (void)entry;
        ++count;
    }
    return count;
}

// The client program's receiver window: a window on a thread with its own
// message loop, recording every library message.
class Receiver final
{
public:
    Receiver()
    {
        thread_ = std::thread([this] { run(); });
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return window_ != nullptr || failed_; });
    }
    ~Receiver()
    {
        if (window_)
            PostMessageA(window_, stop_receiver, 0, 0);
        thread_.join();
    }

    HWND window() const { return window_; }

    // Waits (bounded) until a message of that id has arrived count times.
    bool wait_for(UINT message, size_t count = 1)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_locked(message) >= count; });
    }
    size_t count(UINT message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_locked(message);
    }
    // Everything posted before this call has been handled when it returns.
    void settle()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const size_t seen = markers_;
        lock.unlock();
        PostMessageA(window_, WM_APP + 2, 0, 0);
        lock.lock();
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return markers_ > seen; });
    }
    std::vector<std::pair<UINT, LPARAM>> messages()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

private:
    size_t count_locked(UINT message) const
    {
        size_t n = 0;
        for (const auto& m : messages_)
            n += m.first == message;
        return n;
    }

    static LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        Receiver* self = reinterpret_cast<Receiver*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self && message == stop_receiver)
        {
            DestroyWindow(window);
            PostQuitMessage(0);
            return 0;
        }
        if (self && message == WM_APP + 2)
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            ++self->markers_;
            self->changed_.notify_all();
            return 0;
        }
        if (self && message >= 0x83E9 && message <= 0x8514)
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->messages_.push_back({message, lParam});
            self->changed_.notify_all();
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    void run()
    {
        WNDCLASSA window_class{};
        window_class.lpfnWndProc = &Receiver::procedure;
        window_class.lpszClassName = "TDLLMessageReceiverLogon";
        RegisterClassA(&window_class);
        const HWND window = CreateWindowExA(0, "TDLLMessageReceiverLogon", "", WS_OVERLAPPED, 0, 0, 0, 0,
                                            HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (window)
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            window_ = window;
            failed_ = window == nullptr;
            changed_.notify_all();
        }
        if (!window)
            return;
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
        UnregisterClassA("TDLLMessageReceiverLogon", nullptr);
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    HWND window_ = nullptr;
    bool failed_ = false;
    size_t markers_ = 0;
    std::vector<std::pair<UINT, LPARAM>> messages_;
};

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

size_t Count_Lines(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.find(text) != std::string::npos;
    return n;
}

// A stand-in PBX, the library started, the receiver set and the library's
// well-known ports moved to the stand-in's.
class Logon : public testing::Test
{
protected:
    void start(const char* fixture)
    {
        threads_before_ = Thread_Count();
        journal_ = testing::TempDir() + "logon_journal_" +
                   testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
        std::filesystem::remove(journal_);
        pbx_.reset(new Stand_In_Pbx({QV_PBX_PROGRAM, std::string(QV_PBX_FIXTURES) + "/" + fixture, journal_}));
        setenv("QV_APP_PORT_0", std::to_string(pbx_->port(AT_SC)).c_str(), 1);
        setenv("QV_APP_PORT_17", std::to_string(pbx_->port(AT_FILE_MANAGER)).c_str(), 1);
        ASSERT_TRUE(UDLL_Init());
        receiver_.reset(new Receiver);
        ASSERT_NE(receiver_->window(), nullptr);
        UDLL_SetMessageReceiver(receiver_->window());
    }

    void TearDown() override
    {
        CLC_Destroy();
        UDLL_SetMessageReceiver(nullptr);
        receiver_.reset();
        UDLL_Fini();
        pbx_.reset();
        unsetenv("QV_CLC_REQUEST_TIMEOUT_MS");
        if (threads_before_)
        {
            EXPECT_EQ(Thread_Count(), threads_before_) << "a library thread is left";
        }
    }

    bool create()
    {
        bool compatible = false;
        const bool connected = CLC_Create("127.0.0.1", &compatible);
        EXPECT_TRUE(compatible);
        return connected;
    }

    std::vector<std::string> journal() const { return pbx_->journal(); }

    std::unique_ptr<Stand_In_Pbx> pbx_;
    std::unique_ptr<Receiver> receiver_;
    std::string journal_;
    size_t threads_before_ = 0;
};

TEST_F(Logon, WholeSessionFromLogOnToLossRestoreAndEnd)
{
    start("logon.ini");
    ASSERT_TRUE(create());
    EXPECT_EQ(Count_Lines(journal(), "call UI_Update.CheckVersion \"2.0.23\" -> true"), 1u);
    EXPECT_EQ(Count_Lines(journal(), "AT_CLIENT_GATE call ClientGate.Ping"), 1u);

    t_login_result result{};
    ASSERT_TRUE(CLC_Login("alice", "wonderland", false, MLT_Ordinal, &result));
    EXPECT_EQ(result.LoginResult, Login_Ok);
    const std::vector<std::string> after_login = journal();
    const std::string login_xdr = "xdr 00000005" + Hex(std::string("alice", 5)) + "000000<password>";
    EXPECT_EQ(Count_Lines(after_login, login_xdr), 1u);
    EXPECT_EQ(Count_Lines(after_login, "wonderland"), 0u);
    EXPECT_EQ(Count_Lines(after_login, Hex("wonderland")), 0u);
    EXPECT_EQ(Count_Lines(after_login, "call ClientGate_Cookie.GetCookie"), 1u);
    EXPECT_EQ(Count_Lines(after_login, "call ClientGate.AttachNotifyChannel"), 1u);
    EXPECT_EQ(Count_Lines(after_login, "AttachNotifyChannel {") , 1u);
    EXPECT_EQ(Count_Lines(after_login, "-> true"), 2u); // the version check and the attachment

    EXPECT_EQ(pbx_->command("push Client2UI EntityDeleted 00000002"), "ok");
    EXPECT_EQ(pbx_->command("push Client2UI ForcedLogout"), "ok");
    ASSERT_TRUE(receiver_->wait_for(DLLMSG_ENTITY_DELETED));
    ASSERT_TRUE(receiver_->wait_for(DLLMSG_FORCED_LOGOUT));
    const auto messages = receiver_->messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].first, (UINT)DLLMSG_ENTITY_DELETED);
    EXPECT_EQ(messages[0].second, 2);
    EXPECT_EQ(messages[1].first, (UINT)DLLMSG_FORCED_LOGOUT);

    // The PBX drops the gate: the channel's end is the loss, reported once.
    EXPECT_EQ(pbx_->command("drop AT_CLIENT_GATE").rfind("dropped", 0), 0u);
    ASSERT_TRUE(receiver_->wait_for(DLLMSG_CONNECTION_LOST));
    TID tid{};
    EXPECT_FALSE(CLC_Logout(tid));
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 1u);
    EXPECT_EQ(Count_Lines(journal(), "ClientGate.Logout"), 0u);

    bool compatible = false;
    ASSERT_TRUE(CLC_RestoreConnection(&compatible));
    EXPECT_TRUE(compatible);
    ASSERT_TRUE(receiver_->wait_for(DLLMSG_CONNECTION_RESTORED));
    EXPECT_TRUE(CLC_Test());
    EXPECT_TRUE(CLC_Logout(tid));
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 1u);
}

TEST_F(Logon, EveryLoginResultLeadsToItsOutcome)
{
    start("logon.ini");
    ASSERT_TRUE(create());
    struct Case
    {
        int code;
        bool attaches;
    };
    const Case cases[] = {{-2, true}, {-1, true}, {0, true}, {1, false}, {2, false}, {3, false},
                          {4, false}, {5, false}, {6, false}, {7, false}, {8, false}};
    size_t attached = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        ASSERT_EQ(pbx_->command("login-result " + std::to_string(c.code)), "ok");
        t_login_result result{};
        EXPECT_TRUE(CLC_Login("alice", "wonderland", false, MLT_Ordinal, &result));
        EXPECT_EQ(static_cast<int>(result.LoginResult), c.code);
        attached += c.attaches;
        EXPECT_EQ(Count_Lines(journal(), "call ClientGate.AttachNotifyChannel"), attached);
        EXPECT_TRUE(CLC_Test());
    }
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 0u);
}

TEST_F(Logon, LoginNameAndPasswordAreCutTo47Characters)
{
    start("logon.ini");
    ASSERT_TRUE(create());
    const std::string name(60, 'n');
    t_login_result result{};
    EXPECT_TRUE(CLC_Login(name.c_str(), std::string(60, 'p').c_str(), true, MLT_Relogin, &result));
    EXPECT_EQ(result.LoginResult, Login_InvalidUserPassword);
    EXPECT_EQ(Count_Lines(journal(), "xdr 0000002f" + Hex(name.substr(0, 47)) + "00<password>"), 1u);
}

TEST_F(Logon, RefusedVersionFailsTheConnectAsIncompatible)
{
    start("old_version.ini");
    bool compatible = true;
    EXPECT_FALSE(CLC_Create("127.0.0.1", &compatible));
    EXPECT_FALSE(compatible);
    EXPECT_EQ(Count_Lines(journal(), "call UI_Update.CheckVersion \"2.0.23\" -> false"), 1u);
    EXPECT_EQ(Count_Lines(journal(), "AT_CLIENT_GATE"), 0u);
    EXPECT_FALSE(CLC_RestoreConnection(&compatible));
    EXPECT_FALSE(compatible);
}

TEST_F(Logon, UnresolvableAddressFailsWithVersionStillCompatible)
{
    start("logon.ini");
    bool compatible = false;
    EXPECT_FALSE(CLC_Create("no-such-host.invalid", &compatible));
    EXPECT_TRUE(compatible);
}

TEST_F(Logon, StalledReplyEndsInTheTimeoutAndOneLoss)
{
    start("logon.ini");
    ASSERT_TRUE(create());
    setenv("QV_CLC_REQUEST_TIMEOUT_MS", "300", 1);
    ASSERT_EQ(pbx_->command("stall ClientGate.Test"), "ok");
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(CLC_Test());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
    ASSERT_TRUE(receiver_->wait_for(DLLMSG_CONNECTION_LOST));
    TID tid{};
    EXPECT_FALSE(CLC_Logout(tid));
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 1u);
    EXPECT_EQ(Count_Lines(journal(), "ClientGate.Logout"), 0u);
    EXPECT_EQ(pbx_->command("release"), "ok");
}

TEST_F(Logon, RequestsOfSeveralThreadsAreServedOneAtATime)
{
    start("logon.ini");
    ASSERT_TRUE(create());
    t_login_result result{};
    ASSERT_TRUE(CLC_Login("alice", "wonderland", false, MLT_Ordinal, &result));
    constexpr int threads = 4;
    constexpr int calls = 25;
    std::vector<std::thread> workers;
    std::atomic<int> failures{0};
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < calls; ++i)
            {
                IPC_Client::address_book_block block{};
                if (!CLC_Test() || !CLC_GetAddressBook(&block, 0))
                    ++failures;
                IPC_Client::address_book_block_Free(&block);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(failures.load(), 0);
    const std::vector<std::string> lines = journal();
    EXPECT_EQ(Count_Lines(lines, "call ClientGate.Test"), size_t(threads * calls));
    EXPECT_EQ(Count_Lines(lines, "call ClientGate_Blocks.GetAddressBookBlock"), size_t(threads * calls));
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 0u);
}

TEST_F(Logon, CableUnplugEmulationForgetsBothConnections)
{
    start("logon.ini");
    ASSERT_TRUE(create());
    t_login_result result{};
    ASSERT_TRUE(CLC_Login("alice", "wonderland", false, MLT_Ordinal, &result));
    EXPECT_FALSE(CLC_NetworkCableUnpluggedEmulation());
    ASSERT_TRUE(receiver_->wait_for(DLLMSG_CONNECTION_LOST));
    // Neither the gate connection nor the channel was closed toward the PBX.
    EXPECT_EQ(pbx_->command("connections AT_CLIENT_GATE"), "connections 2");
    EXPECT_FALSE(CLC_NetworkCableUnpluggedEmulation());
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 1u);

    bool compatible = false;
    ASSERT_TRUE(CLC_RestoreConnection(&compatible));
    EXPECT_TRUE(CLC_Test());
    ESL_UINT32 address = 0;
    EXPECT_TRUE(CLC_GetLocalAddress(&address));
    EXPECT_EQ(address, 0x7F000001u);
    EXPECT_TRUE(CLC_GetApplicationAddress(AT_CLIENT_GATE, &address));
    EXPECT_EQ(address, 0x7F000001u);
    address = 7;
    EXPECT_FALSE(CLC_GetApplicationAddress(static_cast<t_app_type>(48), &address));
    EXPECT_EQ(address, 7u);
}

TEST(LogonWithoutHolder, ExportsAnswerFalse)
{
    ASSERT_TRUE(UDLL_Init());
    ESL_UINT32 address = 5;
    TID tid{};
    bool compatible = false;
    EXPECT_FALSE(CLC_Test());
    EXPECT_FALSE(CLC_Logout(tid));
    EXPECT_FALSE(CLC_Login("a", "b", false, MLT_Ordinal, nullptr));
    EXPECT_FALSE(CLC_RestoreConnection(&compatible));
    EXPECT_TRUE(compatible);
    EXPECT_FALSE(CLC_GetLocalAddress(&address));
    EXPECT_FALSE(CLC_GetApplicationAddress(AT_CLIENT_GATE, &address));
    EXPECT_FALSE(CLC_NetworkCableUnpluggedEmulation());
    EXPECT_EQ(address, 5u);
    CLC_Destroy();
    UDLL_Fini();
}

} // namespace
