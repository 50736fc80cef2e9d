#include "testing/MessageTestSupport.h"
#include "testing/PlatformTestSupport.h"
#include "ProcessIdentity.h"
#include "WindowChannel.h"
#include "WindowDirectory.h"

#include "qvplatform/win32.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace
{
constexpr DWORD k_wait_ms = 10000;

// The helper's identity window in a child process, with the events it
// reports through.
class IdentityWindowChild
{
public:
    IdentityWindowChild(const std::string& class_name, const std::string& caption)
    {
        qvtest::use_private_named_objects();
        for (auto* name : {&ready_name_, &posted_name_, &forward_name_, &gate_name_})
            *name = qvtest::unique_name("identity");
        ready = CreateEventA(nullptr, FALSE, FALSE, ready_name_.c_str());
        posted = CreateEventA(nullptr, FALSE, FALSE, posted_name_.c_str());
        forward = CreateEventA(nullptr, FALSE, FALSE, forward_name_.c_str());
        gate = CreateEventA(nullptr, FALSE, FALSE, gate_name_.c_str());
        std::vector<std::string> args = {QV_TEST_HELPER, "identity-window", class_name, caption,
                                         ready_name_,    posted_name_,      forward_name_, gate_name_};
        std::vector<char*> argv;
        for (auto& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, QV_TEST_HELPER, nullptr, nullptr, argv.data(), environ) != 0)
            pid = -1;
    }

    ~IdentityWindowChild()
    {
        kill_now();
        for (HANDLE event : {ready, posted, forward, gate})
            CloseHandle(event);
    }

    void kill_now()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    // The exit status once it ended by itself, or -1.
    int wait_for_exit()
    {
        int status = 0;
        const pid_t waited = waitpid(pid, &status, 0);
        pid = -1;
        return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid = -1;
    HANDLE ready = nullptr;
    HANDLE posted = nullptr;
    HANDLE forward = nullptr;
    HANDLE gate = nullptr;

private:
    std::string ready_name_, posted_name_, forward_name_, gate_name_;
};

std::string unique_class()
{
    return "TQVORInstanceIdentificationWindowClass" + std::to_string(getpid()) + "x" +
           std::to_string(reinterpret_cast<uintptr_t>(&unique_class) & 0xFFF);
}

const char* const k_caption = "{F57BA8FE-214A-4D3F-AFE3-BF2FE63F16FA}";

BOOL collect(HWND window, LPARAM lParam)
{
    reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(window);
    return TRUE;
}

std::vector<HWND> all_windows()
{
    std::vector<HWND> windows;
    EnumWindows(collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::vector<std::string> entries_of(pid_t pid)
{
    std::vector<std::string> names;
    const std::string prefix = std::to_string(pid) + "-";
    if (DIR* folder = opendir(getenv("QV_WINDOW_REGISTRY")))
    {
        while (dirent* entry = readdir(folder))
            if (std::string(entry->d_name).rfind(prefix, 0) == 0)
                names.push_back(entry->d_name);
        closedir(folder);
    }
    return names;
}

std::string real_path(const char* path)
{
    char resolved[PATH_MAX];
    return realpath(path, resolved) != nullptr ? resolved : path;
}
} // namespace

TEST(ForeignWindows, IdentityWindowOfAnotherProcessIsFoundAndReached)
{
    const std::string class_name = unique_class();
    const std::string local_class = qvtest::register_handler_class();
    qvtest::Handler local_handler;
    HWND local = qvtest::create_handler_window(local_class, &local_handler);
    ASSERT_NE(local, nullptr);
    IdentityWindowChild child(class_name, k_caption);
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(WaitForSingleObject(child.ready, k_wait_ms), WAIT_OBJECT_0);

    // Class names compare without regard to case, captions exactly.
    std::string other_case = class_name;
    std::transform(other_case.begin(), other_case.end(), other_case.begin(), ::toupper);
    HWND window = FindWindowA(other_case.c_str(), k_caption);
    ASSERT_NE(window, nullptr);
    EXPECT_NE(window, local);
    EXPECT_EQ(FindWindowA(class_name.c_str(), "{f57ba8fe-214a-4d3f-afe3-bf2fe63f16fa}"), nullptr);
    EXPECT_LT(reinterpret_cast<uintptr_t>(window), 0xFFFFFFFFu);
    EXPECT_TRUE(IsWindow(window));

    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(window, &pid), 0u);
    EXPECT_EQ(pid, static_cast<DWORD>(child.pid));
    char text[300];
    EXPECT_EQ(GetClassNameA(window, text, sizeof(text)), static_cast<int>(class_name.size()));
    EXPECT_EQ(std::string(text), class_name);
    GetWindowTextA(window, text, sizeof(text));
    EXPECT_STREQ(text, k_caption);
    char path[PATH_MAX];
    ASSERT_GT(GetWindowModuleFileNameA(window, path, sizeof(path)), 0u);
    EXPECT_EQ(std::string(path), real_path(QV_TEST_HELPER));

    // This process's windows come first, then the others'.
    const std::vector<HWND> listed = all_windows();
    auto local_at = std::find(listed.begin(), listed.end(), local);
    auto remote_at = std::find(listed.begin(), listed.end(), window);
    ASSERT_NE(remote_at, listed.end());
    EXPECT_LT(local_at, remote_at);
    EXPECT_EQ(FindWindowA(class_name.c_str(), k_caption), window) << "the same window keeps its handle";
    // The process's own enumeration never yields the other process's window.
    std::vector<HWND> own;
    EXPECT_TRUE(QvEnumProcessWindows(collect, reinterpret_cast<LPARAM>(&own)));
    EXPECT_NE(std::find(own.begin(), own.end(), local), own.end());
    EXPECT_EQ(std::find(own.begin(), own.end(), window), own.end());
    std::vector<HWND> listed_own;
    for (HWND candidate : listed)
    {
        DWORD owner = 0;
        GetWindowThreadProcessId(candidate, &owner);
        if (owner == GetCurrentProcessId())
            listed_own.push_back(candidate);
    }
    EXPECT_EQ(own, listed_own);

    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 4, 2), 42);
    EXPECT_TRUE(PostMessageA(window, WM_USER + 2, 7, -5));
    EXPECT_EQ(WaitForSingleObject(child.posted, k_wait_ms), WAIT_OBJECT_0);
    EXPECT_TRUE(SetForegroundWindow(window));
    EXPECT_EQ(WaitForSingleObject(child.forward, k_wait_ms), WAIT_OBJECT_0);

    // A window that does not answer in time: the caller gets a time-out and
    // the window stays reachable afterwards.
    DWORD_PTR result = 99;
    EXPECT_EQ(SendMessageTimeoutA(window, WM_USER + 3, 0, 0, SMTO_ABORTIFHUNG, 100, &result), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    EXPECT_EQ(result, 0u);
    SetEvent(child.gate);
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 1, 1), 11);

    // Changing another process's window is refused.
    EXPECT_FALSE(SetWindowTextA(window, "mine"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(DestroyWindow(window));

    // Killed: its entry stays behind until the next reader clears it.
    const pid_t child_pid = child.pid;
    child.kill_now();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(FindWindowA(class_name.c_str(), k_caption), nullptr);
    EXPECT_TRUE(entries_of(child_pid).empty());
    EXPECT_FALSE(PostMessageA(window, WM_USER + 2, 7, -5));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_EQ(SendMessageA(window, WM_USER + 1, 4, 2), 0);
    EXPECT_FALSE(SetForegroundWindow(window));
    DestroyWindow(local);
}

TEST(ForeignWindows, ACloseRequestEndsTheOtherInstanceAndItsEntryGoes)
{
    const std::string class_name = unique_class();
    IdentityWindowChild child(class_name, k_caption);
    ASSERT_GT(child.pid, 0);
    ASSERT_EQ(WaitForSingleObject(child.ready, k_wait_ms), WAIT_OBJECT_0);
    HWND window = FindWindowA(class_name.c_str(), k_caption);
    ASSERT_NE(window, nullptr);
    const pid_t child_pid = child.pid;
    EXPECT_FALSE(entries_of(child_pid).empty());
    DWORD_PTR result = 0;
    EXPECT_NE(SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, &result), 0);
    EXPECT_EQ(child.wait_for_exit(), 0);
    EXPECT_TRUE(entries_of(child_pid).empty()) << "the exiting process removes its list and socket";
    EXPECT_EQ(FindWindowA(class_name.c_str(), k_caption), nullptr);
}

TEST(ForeignWindows, OnlyPeersOfTheSameUserAreServed)
{
    EXPECT_TRUE(qvwindow::peer_allowed(1000, 1000));
    EXPECT_FALSE(qvwindow::peer_allowed(1001, 1000));
    EXPECT_FALSE(qvwindow::peer_allowed(0, 1000)) << "not even the superuser";
}

TEST(ForeignWindows, AMessageFromAnotherUserIsDroppedUnread)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to act as another user";
    const std::string local_class = qvtest::register_handler_class();
    qvtest::Handler handler;
    HWND window = qvtest::create_handler_window(local_class, &handler);
    ASSERT_NE(window, nullptr);
    const qvwindow::WindowDirectory* directory = qvwindow::WindowDirectory::process();
    ASSERT_NE(directory, nullptr);
    const qvkernel::ProcessIdentity me = qvkernel::current_process();
    const std::string socket_path = directory->socket_path(me.pid, me.start_time);
    ASSERT_EQ(access(socket_path.c_str(), F_OK), 0);

    // Let the other user reach the socket at all, so that only the peer
    // check stands in its way.
    std::vector<std::string> opened;
    for (std::string level = directory->folder(); level.size() > 1; level = level.substr(0, level.rfind('/')))
    {
        struct stat info{};
        if (stat(level.c_str(), &info) == 0 && (info.st_mode & 0001) == 0 && chmod(level.c_str(), info.st_mode | 0711) == 0)
            opened.push_back(level + ":" + std::to_string(info.st_mode & 07777));
    }
    chmod(socket_path.c_str(), 0666);

    qvwindow::WireRequest request{qvwindow::k_wire_magic, static_cast<uint32_t>(qvwindow::RequestKind::post),
                                  static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)), WM_USER + 9, 1, 2, 0, 0};
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
    const pid_t pid = fork();
    if (pid == 0)
    {
        // Only async-signal-safe calls from here on.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(3);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            _exit(2);
        if (send(fd, &request, sizeof(request), MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof(request)))
            _exit(0); // closed already: refused
        char reply[16];
        // End of stream or a reset (the request was left unread), never a reply.
        _exit(read(fd, reply, sizeof(reply)) <= 0 ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    chmod(socket_path.c_str(), 0600);
    for (const std::string& entry : opened)
    {
        const size_t colon = entry.rfind(':');
        chmod(entry.substr(0, colon).c_str(), static_cast<mode_t>(std::stoi(entry.substr(colon + 1))));
    }
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "the other user cannot reach the socket here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the connection was closed unanswered";
    MSG msg{};
    EXPECT_FALSE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE)) << "nothing was queued";
    DestroyWindow(window);
}
