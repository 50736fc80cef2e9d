// The telephony-provider link end to end: client processes that load the
// client library compete for the provider role through the shared objects,
// and the stand-in provider (peers/provider) finds the role's owner, logs
// on, passes requests to the stand-in PBX (peers/pbx) and receives the
// notifications the library forwards.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Eventually.h"
#include "IPC_ClientTypes.h"
#include "IPC_SystemTypes.h"
#include "Pbx_Xdr.h"
#include "Stand_In_Pbx.h"
#include "Stand_In_Provider.h"
#include "qvplatform/win_kernel.h"
#include "qvplatform/win_registry.h"

extern char** environ;

namespace
{

// One client process (tsp_client_process): a line in, a line out.
class Client_Process final
{
public:
    Client_Process()
    {
        int in_pipe[2];
        int out_pipe[2];
        if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        char* argv[] = {const_cast<char*>(QV_TSP_CLIENT_PROGRAM), nullptr};
        const int rc = posix_spawn(&pid_, QV_TSP_CLIENT_PROGRAM, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(in_pipe[0]);
        close(out_pipe[1]);
        to_child_ = in_pipe[1];
        from_child_ = out_pipe[0];
        if (rc != 0)
            throw std::runtime_error("cannot start the client process");
        if (read_line() != "ready")
            throw std::runtime_error("the client process did not start");
    }
    ~Client_Process()
    {
        if (pid_ > 0)
        {
            (void)!write(to_child_, "quit\n", 5);
            close(to_child_);
            reap();
        }
        close(from_child_);
    }

    std::string command(const std::string& line)
    {
        const std::string text = line + "\n";
        if (write(to_child_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            throw std::runtime_error("cannot write to the client process");
        return read_line();
    }
    // 0 when the process holds no role, else its provider port.
    unsigned provider_port()
    {
        const std::string role = command("role");
        return role.rfind("provider ", 0) == 0 ? static_cast<unsigned>(std::stoul(role.substr(9))) : 0;
    }
    unsigned messages(const char* hex_id) { return std::stoul(command(std::string("messages ") + hex_id).substr(9)); }
    void kill_hard()
    {
        kill(pid_, SIGKILL);
        close(to_child_);
        reap();
    }

private:
    void reap()
    {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR)
        {
        }
        pid_ = -1;
    }
    std::string read_line()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;)
        {
            const size_t end = buffer_.find('\n');
            if (end != std::string::npos)
            {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                    std::chrono::steady_clock::now());
            pollfd p = {from_child_, POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                throw std::runtime_error("the client process did not answer in time");
            char chunk[256];
            const ssize_t n = read(from_child_, chunk, sizeof chunk);
            if (n <= 0)
                throw std::runtime_error("the client process ended");
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_child_ = -1;
    std::string buffer_;
};

const std::string version = QV_PRODUCT_VERSION;

// What the provider sees of the shared objects.
bool Ready_Event_Set()
{
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, "QVOR_TSP_Provider_Ready_Event");
    const bool set = WaitForSingleObject(ready, 0) == WAIT_OBJECT_0;
    CloseHandle(ready);
    return set;
}

unsigned Port_Word()
{
    const std::string guard_name = "D4BAF5E7-E862-4822-916F-F464515FE941 " + version;
    const std::string mapping_name = "{A31149A7-8478-423F-9E80-3F2B271AC031} " + version;
    HANDLE guard = CreateMutexA(nullptr, FALSE, guard_name.c_str());
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, mapping_name.c_str());
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    WaitForSingleObject(guard, INFINITE);
    const unsigned port = view ? *static_cast<volatile unsigned*>(view) : 0;
    ReleaseMutex(guard);
    if (view)
        UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(guard);
    return port;
}

// The role is held by exactly that process and published.
bool Published_By(Client_Process& owner)
{
    const unsigned port = owner.provider_port();
    return port != 0 && Port_Word() == port && Ready_Event_Set();
}

size_t Count(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.find(text) != std::string::npos;
    return n;
}

std::string Journal_Path(const char* what)
{
    const std::string path = testing::TempDir() + "tsp_" + what + "_" +
                             testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    std::filesystem::remove(path);
    return path;
}

std::string Dial_Hex(const char* to)
{
    t_dial_info info;
    std::snprintf(info.AddrTo, sizeof info.AddrTo, "%s", to);
    info.ServiceID.boxID = 0;
    info.ServiceID.dbID = -1;
    return Pbx_Xdr_Hex<t_dial_info, &XDR_t_dial_info>(info);
}

// A stand-in PBX whose system controller the client processes find.
class Provider_Link_Test : public testing::Test
{
protected:
    void start_pbx()
    {
        pbx_journal_ = Journal_Path("pbx");
        pbx_ = std::make_unique<Stand_In_Pbx>(
            Stand_In_Pbx::Options{QV_PBX_PROGRAM, std::string(QV_TSP_FIXTURES) + "/gate.ini", pbx_journal_});
        setenv("QV_APP_PORT_0", std::to_string(pbx_->port(AT_SC)).c_str(), 1);
        setenv("QV_APP_PORT_17", std::to_string(pbx_->port(AT_FILE_MANAGER)).c_str(), 1);
    }
    std::unique_ptr<Stand_In_Provider> start_provider(const char* name = "provider")
    {
        return std::make_unique<Stand_In_Provider>(Stand_In_Provider::Options{QV_PROVIDER_PROGRAM, Journal_Path(name)},
                                                   std::vector<std::string>{"--keep-alive-ms", "200"});
    }
    // A client process logged on as alice, holding the role.
    std::unique_ptr<Client_Process> logged_on_owner()
    {
        auto client = std::make_unique<Client_Process>();
        EXPECT_EQ(client->command("init"), "ok");
        EXPECT_EQ(client->command("receiver"), "ok");
        EXPECT_EQ(client->command("create"), "ok");
        EXPECT_EQ(client->command("login alice wonderland"), "Login_Ok");
        EXPECT_TRUE(Eventually([&] { return Published_By(*client); }));
        return client;
    }

    std::string pbx_journal_;
    std::unique_ptr<Stand_In_Pbx> pbx_;
};

} // namespace

TEST_F(Provider_Link_Test, FirstProcessHoldsTheRoleAndItPassesOnAtFini)
{
    // Held open here, the mapping outlives both client processes.
    const std::string mapping_name = "{A31149A7-8478-423F-9E80-3F2B271AC031} " + version;
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, mapping_name.c_str());
    ASSERT_NE(mapping, nullptr);
    Client_Process first;
    ASSERT_EQ(first.command("init"), "ok");
    ASSERT_TRUE(Eventually([&] { return Published_By(first); }));

    Client_Process second;
    ASSERT_EQ(second.command("init"), "ok");
    // The second one's provider thread waits on the mutex while the first
    // serves; give it the time to take the role if it wrongly could.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(second.provider_port(), 0u);
    EXPECT_TRUE(Published_By(first));

    const unsigned first_port = first.provider_port();
    ASSERT_EQ(first.command("fini"), "ok");
    EXPECT_EQ(first.provider_port(), 0u);
    ASSERT_TRUE(Eventually([&] { return Published_By(second); }));
    EXPECT_NE(second.provider_port(), first_port);

    // Where the provider finds the client program to start.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, ("Software\\Kovrin\\QVOR\\" + version).c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    char path[MAX_PATH + 1] = {};
    DWORD size = sizeof path;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "QVOR TSP provider", nullptr, &type, reinterpret_cast<BYTE*>(path), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::string(path), std::filesystem::canonical(QV_TSP_CLIENT_PROGRAM).string());
    RegCloseKey(key);

    // After the owner ended, the word keeps its last port without the ready
    // event.
    ASSERT_EQ(second.command("fini"), "ok");
    EXPECT_TRUE(Eventually([] { return !Ready_Event_Set(); }));
    EXPECT_NE(Port_Word(), 0u);
    CloseHandle(mapping);
}

TEST_F(Provider_Link_Test, ProviderLogsOnPassesRequestsToThePbxAndGetsNotifications)
{
    start_pbx();
    auto owner = logged_on_owner();
    auto provider = start_provider();

    const std::string connected = provider->command("connect");
    ASSERT_EQ(connected, "connected " + std::to_string(owner->provider_port()));
    const size_t pbx_lines = pbx_->journal().size();
    ASSERT_EQ(provider->command("login"), "Login_Ok");
    // The log-on, Ping, AttachNotifyChannel, SetNotifyFlags and Logout are
    // answered by the library: nothing of them reaches the PBX.
    EXPECT_EQ(provider->command("call 101 0000000000000000000000000000000000000000 4"), "result 00000001");
    EXPECT_EQ(provider->command("send 102 00000001"), "sent");
    TID tid;
    EXPECT_EQ(provider->command("send 4 " + Pbx_Xdr_Hex<TID, &XDR_TID>(tid)), "sent");
    EXPECT_EQ(provider->command("ping"), "ok");
    EXPECT_TRUE(Eventually([&] { return Count(provider->journal(), "back accept") == 1; }));
    EXPECT_EQ(pbx_->journal().size(), pbx_lines) << "the provider's session made PBX traffic";

    // A passed-on request reaches the PBX and its answer comes back.
    EXPECT_EQ(provider->command("call 5 " + Dial_Hex("202") + " 4"), "result 00000001");
    EXPECT_EQ(Count(pbx_->journal(), "call ClientGate.Dial {AddrTo=\"202\""), 1u);
    EXPECT_EQ(provider->command("call 5 " + Dial_Hex("203") + " 4"), "result 00000002")
        << "the client program stays logged on after the provider's Logout";

    // Pushed notifications reach the provider byte for byte, and the
    // client program still gets its posts.
    const std::string groups = "0000000300000000";
    ASSERT_EQ(pbx_->command("push Client2UI QVGroupsUpdate " + groups), "ok");
    ASSERT_EQ(pbx_->command("push Client2UI EntityDeleted 00000002"), "ok");
    EXPECT_TRUE(Eventually([&] { return owner->messages("83eb") == 1; }));
    EXPECT_EQ(owner->messages("83fb"), 1u);
    EXPECT_TRUE(Eventually([&] {
        const auto lines = provider->journal();
        return Count(lines, "notify Client2UI.QVGroupsUpdate xdr " + groups) == 1 &&
               Count(lines, "notify Client2UI.EntityDeleted xdr 00000002") == 1;
    }));

    // The keep-alive goes on without failing.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Count(provider->journal(), "keep-alive failed"), 0u);
    EXPECT_EQ(provider->command("ping"), "ok");
}

TEST_F(Provider_Link_Test, RefusedLogOnsSecondConnectionAndRequestsWhileOffline)
{
    start_pbx();
    Client_Process owner;
    ASSERT_EQ(owner.command("init"), "ok");
    ASSERT_EQ(owner.command("receiver"), "ok");
    ASSERT_TRUE(Eventually([&] { return Published_By(owner); }));
    auto provider = start_provider();
    ASSERT_EQ(provider->command("connect").rfind("connected ", 0), 0u);

    // Back address or port 0, and an address of another host: refused, and
    // nothing connects to the provider's notification server.
    const std::string back = std::to_string(provider->back_port());
    EXPECT_EQ(provider->command("login 0.0.0.0 " + back), "Login_Failed");
    EXPECT_EQ(provider->command("login 127.0.0.1 0"), "Login_Failed");
    EXPECT_EQ(provider->command("login 192.0.2.1 " + back), "Login_Failed");
    EXPECT_EQ(Count(provider->journal(), "back accept"), 0u);
    EXPECT_EQ(provider->command("login"), "Login_Ok");
    EXPECT_TRUE(Eventually([&] { return Count(provider->journal(), "back accept") == 1; }));

    // A second provider connection is not served.
    auto second = start_provider("second_provider");
    EXPECT_EQ(second->command("connect").rfind("error ", 0), 0u);
    EXPECT_EQ(provider->command("ping"), "ok");

    // Offline (no CLC_Create): a passed-on request ends the provider's
    // connection only; the library declares nothing lost.
    EXPECT_EQ(provider->command("call 5 " + Dial_Hex("202") + " 4").rfind("error ", 0), 0u);
    EXPECT_EQ(owner.messages("844c"), 0u);
    EXPECT_TRUE(Published_By(owner));
    // The role goes on serving: the provider connects and logs on again, a
    // new session with a back connection of its own.
    EXPECT_EQ(provider->command("connect").rfind("connected ", 0), 0u);
    EXPECT_EQ(provider->command("login"), "Login_Ok");
    EXPECT_TRUE(Eventually([&] { return Count(provider->journal(), "back accept") == 2; }));
}

TEST_F(Provider_Link_Test, ConnectionOfAnotherUserIsClosedUnserved)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    Client_Process owner;
    ASSERT_EQ(owner.command("init"), "ok");
    ASSERT_TRUE(Eventually([&] { return Published_By(owner); }));
    const unsigned port = owner.provider_port();

    // ClientGate::Ping as one record: mark, xid, call with hash, id, hash.
    const unsigned char ping[] = {0x80, 0, 0, 16, 0, 0, 0, 1, 0, 0, 0, 2, 0x47, 0x01, 0x00, 0x64, 0x92, 0x52, 0x0E, 0x6A};
    auto try_ping = [&](bool other_user) {
        const pid_t child = fork();
        if (child == 0)
        {
            // Only system calls between fork and _exit.
            if (other_user && (setgid(65534) != 0 || setuid(65534) != 0))
                _exit(3);
            const int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<uint16_t>(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
                _exit(4);
            if (write(s, ping, sizeof ping) != static_cast<ssize_t>(sizeof ping))
                _exit(0); // already closed
            pollfd p = {s, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0)
                _exit(5);
            unsigned char reply[64];
            _exit(read(s, reply, sizeof reply) > 0 ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(try_ping(true), 0) << "another user's connection was served";
    EXPECT_EQ(try_ping(false), 1) << "the user's own connection is served";
}

TEST_F(Provider_Link_Test, ChangeEventMovesTheRoleToAWaitingProcess)
{
    Client_Process first;
    ASSERT_EQ(first.command("init"), "ok");
    ASSERT_TRUE(Eventually([&] { return Published_By(first); }));
    Client_Process second;
    ASSERT_EQ(second.command("init"), "ok");
    const unsigned first_port = first.provider_port();

    HANDLE change = CreateEventA(nullptr, TRUE, FALSE, "QVOR_Change_TSP_Provider_Event");
    ASSERT_NE(change, nullptr);
    ASSERT_TRUE(SetEvent(change));
    // The owner steps down and waits before competing again, so the
    // waiting process takes the role.
    EXPECT_TRUE(Eventually([&] {
        const unsigned word = Port_Word();
        return word != 0 && word != first_port;
    }));
    ASSERT_TRUE(ResetEvent(change));
    CloseHandle(change);
    // Once the event is reset, one of them keeps the role and publishes it.
    EXPECT_TRUE(Eventually([&] {
        const bool by_first = Published_By(first);
        const bool by_second = Published_By(second);
        return by_first != by_second;
    }));
}

TEST_F(Provider_Link_Test, KilledOwnersRolePassesOnAndAgain)
{
    std::vector<std::unique_ptr<Client_Process>> clients;
    for (int i = 0; i < 3; ++i)
    {
        clients.push_back(std::make_unique<Client_Process>());
        ASSERT_EQ(clients.back()->command("init"), "ok");
        if (i == 0)
        {
            ASSERT_TRUE(Eventually([&] { return Published_By(*clients[0]); }));
        }
    }
    for (int round = 0; round < 2; ++round)
    {
        size_t owner = clients.size();
        ASSERT_TRUE(Eventually([&] {
            for (size_t i = 0; i < clients.size(); ++i)
                if (Published_By(*clients[i]))
                {
                    owner = i;
                    return true;
                }
            return false;
        }));
        const unsigned old_port = clients[owner]->provider_port();
        clients[owner]->kill_hard();
        clients.erase(clients.begin() + static_cast<long>(owner));
        // The abandoned mutex is taken by a waiting process, which serves.
        EXPECT_TRUE(Eventually([&] {
            for (auto& c : clients)
                if (Published_By(*c) && c->provider_port() != old_port)
                    return true;
            return false;
        })) << "round " << round;
    }
}
