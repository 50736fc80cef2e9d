// The client library as the client program uses it in companion mode:
// CLC_Create against the stand-in PBX, CMN_DCX_Register with the stand-in
// companion reached through "QV_DCX" and QV_APP_PORT_21, and the
// companion's requests reaching a receiver window as DLLMSG_DCX_REQUEST.

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "IPC_DCX.h"
#include "QVUILibU.h"
#include "Stand_In_Companion.h"
#include "Stand_In_Pbx.h"
#include "Stand_In_Process.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_messages.h"

namespace fs = std::filesystem;

namespace
{

constexpr UINT stop_receiver = WM_APP + 1;
constexpr UINT settle_marker = WM_APP + 2;

// How the client program answers a request; null: it does not answer.
typedef std::function<void(DCX_Request_Block*, const IPC_DCX2UI::cparm*)> Answer;

// The client program's receiver window on a thread with its own message
// loop: counts every library message and answers companion requests.
class Receiver final
{
public:
    Receiver()
    {
        thread_ = std::thread([this] { run(); });
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [this] { return started_; });
    }
    ~Receiver()
    {
        if (window_)
            PostMessageA(window_, stop_receiver, 0, 0);
        thread_.join();
    }

    HWND window() const { return window_; }

    void answer_with(Answer answer)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answer_ = std::move(answer);
    }
    size_t count(UINT message)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return counts_[message];
    }
    // Everything posted before this call has been handled when it returns.
    void settle()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const size_t seen = markers_;
        lock.unlock();
        PostMessageA(window_, settle_marker, 0, 0);
        lock.lock();
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return markers_ > seen; });
    }
    std::vector<std::string> commands()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }

private:
    static LRESULT procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        Receiver* self = reinterpret_cast<Receiver*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (!self)
            return DefWindowProcA(window, message, wParam, lParam);
        if (message == stop_receiver)
        {
            DestroyWindow(window);
            PostQuitMessage(0);
            return 0;
        }
        std::lock_guard<std::mutex> lock(self->mutex_);
        if (message == settle_marker)
            ++self->markers_;
        else
            ++self->counts_[message];
        if (message == DLLMSG_DCX_REQUEST)
        {
            const IPC_DCX2UI::cparm* argument = reinterpret_cast<const IPC_DCX2UI::cparm*>(wParam);
            self->commands_.push_back(argument->text_1 ? argument->text_1 : "");
            if (self->answer_)
                self->answer_(reinterpret_cast<DCX_Request_Block*>(lParam), argument);
        }
        self->changed_.notify_all();
        return 0;
    }

    void run()
    {
        WNDCLASSA window_class{};
        window_class.lpfnWndProc = &Receiver::procedure;
        window_class.lpszClassName = "TDLLMessageReceiverCompanion";
        RegisterClassA(&window_class);
        const HWND window = CreateWindowExA(0, window_class.lpszClassName, "", WS_OVERLAPPED, 0, 0,
                                            0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (window)
            SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            window_ = window;
            started_ = true;
            changed_.notify_all();
        }
        if (!window)
            return;
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0)
            DispatchMessageA(&msg);
        UnregisterClassA(window_class.lpszClassName, nullptr);
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    HWND window_ = nullptr;
    size_t markers_ = 0;
    std::map<UINT, size_t> counts_;
    std::vector<std::string> commands_;
    Answer answer_;
};

void Answer_Text(DCX_Request_Block* block, const char* text)
{
    strncpy(block->text, text, sizeof block->text - 1);
    SetEvent(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(block->event)));
}

// The registration lines of a journal.
std::vector<std::string> Registrations(const std::vector<std::string>& journal)
{
    std::vector<std::string> out;
    for (const std::string& line : journal)
        if (line.rfind("register ", 0) == 0)
            out.push_back(line);
    return out;
}

// The stand-in PBX and companion, the library started with a receiver and
// connected (CLC_Create); the companion reached at 127.0.0.1 on its port.
class Companion : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = fs::path(testing::TempDir()) / ("qvuilibu_companion_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        {
            std::ofstream fixture(dir_ / "fixture.ini");
            fixture << "[application AT_CLIENT_GATE]\n[application "
                       "AT_FILE_MANAGER]\n[update]\naccept = " QV_PRODUCT_VERSION
                       "\n[gate]\nsystem = 1\n";
        }
        pbx_.reset(new Stand_In_Pbx(
            {QV_PBX_PROGRAM, (dir_ / "fixture.ini").string(), (dir_ / "pbx.txt").string()}));
        companion_.reset(
            new Stand_In_Companion({QV_COMPANION_PROGRAM, (dir_ / "companion.txt").string()}));
        setenv("QV_APP_PORT_0", std::to_string(pbx_->port(AT_SC)).c_str(), 1);
        // The update check of the connect goes to the file manager's port.
        setenv("QV_APP_PORT_17", std::to_string(pbx_->port(AT_FILE_MANAGER)).c_str(), 1);
        setenv("QV_DCX", "127.0.0.1", 1);
        setenv("QV_APP_PORT_21", std::to_string(companion_->port()).c_str(), 1);
        ASSERT_TRUE(UDLL_Init());
        receiver_.reset(new Receiver);
        ASSERT_NE(receiver_->window(), nullptr);
        UDLL_SetMessageReceiver(receiver_->window());
        bool compatible = false;
        ASSERT_TRUE(CLC_Create("127.0.0.1", &compatible));
    }

    void TearDown() override
    {
        CLC_Destroy();
        UDLL_SetMessageReceiver(nullptr);
        receiver_.reset();
        UDLL_Fini();
        companion_.reset();
        pbx_.reset();
        unsetenv("QV_DCX");
        unsetenv("QV_APP_PORT_21");
        unsetenv("QV_CLC_DCX_REQUEST_TIMEOUT_MS");
    }

    std::vector<std::string> registrations() { return Registrations(companion_->journal()); }

    fs::path dir_;
    std::unique_ptr<Stand_In_Pbx> pbx_;
    std::unique_ptr<Stand_In_Companion> companion_;
    std::unique_ptr<Receiver> receiver_;
};

TEST_F(Companion, RegistrationCarriesTheClientsAddressServerPortAndProcess)
{
    ASSERT_EQ(CMN_DCX_Register(0x12345, "alice"), 0);
    EXPECT_EQ(companion_->command("registrations"), "registrations 1");
    const std::vector<std::string> lines = registrations();
    ASSERT_EQ(lines.size(), 1u);
    // param: the low 16 bits of 0x12345, as the signed 16-bit field.
    const std::string head = "register app_type 36 ip 127.0.0.1 port ";
    ASSERT_EQ(lines[0].rfind(head, 0), 0u) << lines[0];
    const unsigned long port = strtoul(lines[0].c_str() + head.size(), nullptr, 10);
    EXPECT_NE(port, 0u);
    EXPECT_NE(port, companion_->port());
    EXPECT_EQ(lines[0], head + std::to_string(port) + " process_id " + std::to_string(getpid()) +
                            " param 9029 flag 1 kind 2 text_1 \"\" text_2 \"alice\"");

    // A second registration: the same object, the same server port.
    ASSERT_EQ(CMN_DCX_Register(0xFFFF, "bob"), 0);
    EXPECT_EQ(companion_->command("registrations"), "registrations 2");
    const std::vector<std::string> again = registrations();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1], head + std::to_string(port) + " process_id " + std::to_string(getpid()) +
                            " param -1 flag 1 kind 2 text_1 \"\" text_2 \"bob\"");
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 0u);
}

TEST_F(Companion, RequestsReachTheProgramAndReturnItsAnswers)
{
    ASSERT_EQ(CMN_DCX_Register(7, "alice"), 0);
    ASSERT_EQ(companion_->command("connect").rfind("connected ", 0), 0u);

    receiver_->answer_with(
        [](DCX_Request_Block* block, const IPC_DCX2UI::cparm* argument)
        {
            EXPECT_EQ(argument->code, 5);
            Answer_Text(block, (std::string("did ") + argument->text_1).c_str());
        });
    EXPECT_EQ(companion_->command("call 3 5 open"), "result did open");
    EXPECT_EQ(companion_->command("call 8 5 view"), "result did view");
    EXPECT_EQ(receiver_->count(DLLMSG_DCX_REQUEST), 2u);
    EXPECT_EQ(receiver_->commands(), (std::vector<std::string>{"open", "view"}));

    // Member 9 does not ask the program.
    EXPECT_EQ(companion_->command("call 9"), "result true");
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_DCX_REQUEST), 2u);

    // Unanswered: the failure answer once the wait ends.
    setenv("QV_CLC_DCX_REQUEST_TIMEOUT_MS", "200", 1);
    receiver_->answer_with(nullptr);
    EXPECT_EQ(companion_->command("call 3 5 ignored"), "result Error");
    EXPECT_EQ(companion_->command("call 1 5 ignored"), "result -1");
    EXPECT_EQ(receiver_->count(DLLMSG_DCX_REQUEST), 4u);
}

TEST_F(Companion, UnreachableCompanionFailsAndEndsTheConnectionOnce)
{
    // The stand-in's port, now closed.
    companion_->stop();
    ASSERT_EQ(CMN_DCX_Register(1, "alice"), -1);
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 1u);
}

TEST_F(Companion, TooLongTextFailsAndKeepsTheConnection)
{
    ASSERT_EQ(CMN_DCX_Register(1, std::string(49, 'a').c_str()), -1);
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_CONNECTION_LOST), 0u);
    EXPECT_TRUE(registrations().empty());

    // 48 characters are fine, on the same connection.
    ASSERT_EQ(CMN_DCX_Register(1, std::string(48, 'a').c_str()), 0);
    EXPECT_EQ(registrations().size(), 1u);
}

TEST_F(Companion, RegistrationWithoutConnectionFails)
{
    CLC_Destroy();
    EXPECT_EQ(CMN_DCX_Register(1, "alice"), -1);
    EXPECT_EQ(companion_->command("registrations"), "registrations 0");
}

TEST_F(Companion, RestoredConnectionRegistersAnew)
{
    // A connect whose gate is dead: the system controller is connected,
    // the connection is not alive, and a registration still works.
    CLC_Destroy();
    ASSERT_EQ(pbx_->command("down AT_CLIENT_GATE").rfind("down ", 0), 0u);
    bool compatible = false;
    ASSERT_FALSE(CLC_Create("127.0.0.1", &compatible));
    ASSERT_EQ(CMN_DCX_Register(1, "alice"), 0);

    // Reconnecting replaces every connection, the companion's included:
    // the registration goes with them and the next one is made afresh.
    ASSERT_EQ(pbx_->command("up AT_CLIENT_GATE"), "ok");
    ASSERT_TRUE(CLC_RestoreConnection(&compatible));
    ASSERT_EQ(CMN_DCX_Register(2, "alice"), 0);
    const std::vector<std::string> lines = registrations();
    ASSERT_EQ(lines.size(), 2u);
    size_t accepts = 0;
    for (const std::string& line : companion_->journal())
        accepts += line.rfind("accept ", 0) == 0;
    EXPECT_EQ(accepts, 2u);
    // The companion server stays: the same port both times.
    const auto port_of = [](const std::string& line)
    {
        const size_t at = line.find(" port ") + 6;
        return line.substr(at, line.find(' ', at) - at);
    };
    EXPECT_EQ(port_of(lines[0]), port_of(lines[1]));
}

TEST_F(Companion, PeerAtAnotherAddressIsClosedUnserved)
{
    ASSERT_EQ(CMN_DCX_Register(1, "alice"), 0);
    const std::string line = registrations().at(0);
    const size_t at = line.find(" port ") + 6;
    const int port = atoi(line.substr(at, line.find(' ', at) - at).c_str());

    // A peer at 127.0.0.2 (the companion is at 127.0.0.1): closed before
    // anything is read, so whatever it sends gets no byte back.
    const int peer = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(peer, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7F000002);
    ASSERT_EQ(bind(peer, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(0x7F000001);
    ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const char call[] = "\x80\x00\x00\x04\x00\x00\x00\x01";
    (void)!send(peer, call, sizeof call - 1, MSG_NOSIGNAL);
    pollfd wait = {peer, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 30000), 1);
    char reply[64];
    EXPECT_LE(recv(peer, reply, sizeof reply, 0), 0);
    close(peer);
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_DCX_REQUEST), 0u);

    // The companion's own address is served.
    ASSERT_EQ(companion_->command("connect"), "connected " + std::to_string(port));
    EXPECT_EQ(companion_->command("call 9"), "result true");
}

// The port's listening socket in the kernel's table: its local address
// (host order), or 0xFFFFFFFF when none listens there.
ESL_UINT32 Listening_Address(int port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line))
    {
        unsigned slot = 0, address = 0, own_port = 0, far = 0, far_port = 0, state = 0;
        if (sscanf(line.c_str(), " %u: %8X:%4X %8X:%4X %2X", &slot, &address, &own_port, &far, &far_port, &state) ==
                6 &&
            static_cast<int>(own_port) == port && state == 0x0A)
            return ntohl(address);
    }
    return 0xFFFFFFFFu;
}

TEST_F(Companion, ProgramOfAnotherAccountIsRefusedAndTheServerListensOnLoopbackOnly)
{
    ASSERT_EQ(CMN_DCX_Register(1, "alice"), 0);
    const std::string line = registrations().at(0);
    const size_t at = line.find(" port ") + 6;
    const int port = atoi(line.substr(at, line.find(' ', at) - at).c_str());
    EXPECT_EQ(Listening_Address(port), 0x7F000001u);

    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to run a program as another account (nobody)";
    // The stand-in companion itself, as nobody: from the companion's own
    // address, but of another user, so closed unserved.
    Stand_In_Process stranger("the stand-in companion as nobody",
                              {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                               QV_COMPANION_PROGRAM, "--port", "0"});
    stranger.await_ready("DCX_Interface", STAND_IN_START_TIMEOUT_MS);
    EXPECT_EQ(stranger.command("connect 127.0.0.1 " + std::to_string(port), 20000),
              "connected " + std::to_string(port));
    EXPECT_EQ(stranger.command("call 9", 20000).rfind("error", 0), 0u);
    EXPECT_EQ(stranger.command("connect 127.0.0.1 " + std::to_string(port), 20000),
              "connected " + std::to_string(port));
    EXPECT_EQ(stranger.command("call 3 5 open", 20000).rfind("error", 0), 0u);
    receiver_->settle();
    EXPECT_EQ(receiver_->count(DLLMSG_DCX_REQUEST), 0u);

    // The companion of the same user is served.
    ASSERT_EQ(companion_->command("connect"), "connected " + std::to_string(port));
    EXPECT_EQ(companion_->command("call 9"), "result true");
}

} // namespace
