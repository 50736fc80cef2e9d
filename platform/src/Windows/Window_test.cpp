#include "qvplatform/win_messages.h"

#include "testing/MessageTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using qvtest::WindowThread;

namespace
{
constexpr UINT k_window_test_message = WM_APP + 2;

// Windows of this thread that log the messages they get as "name:message".
class LoggedWindows
{
public:
    LoggedWindows() : class_name_(qvtest::register_handler_class()) {}
    ~LoggedWindows()
    {
        for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
            if (IsWindow(it->first))
                DestroyWindow(it->first);
    }

    HWND create(const std::string& name, HWND parent = nullptr, DWORD style = 0)
    {
        handlers_.push_back(std::make_unique<qvtest::Handler>(
            [this, name](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
                log(name + ":" + std::to_string(message));
                return DefWindowProcA(window, message, wParam, lParam);
            }));
        HWND window = qvtest::create_handler_window(class_name_, handlers_.back().get(), parent, style,
                                                    name.c_str());
        windows_.emplace_back(window, name);
        return window;
    }

    void log(const std::string& entry)
    {
        std::lock_guard<std::mutex> guard(lock_);
        log_.push_back(entry);
    }
    std::vector<std::string> take_log()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return std::exchange(log_, {});
    }
    const std::string& class_name() const { return class_name_; }

private:
    std::string class_name_;
    std::vector<std::unique_ptr<qvtest::Handler>> handlers_;
    std::vector<std::pair<HWND, std::string>> windows_;
    std::mutex lock_;
    std::vector<std::string> log_;
};

std::string message_entry(const char* name, UINT message)
{
    return std::string(name) + ":" + std::to_string(message);
}

std::vector<HWND> enumerate_own(const std::vector<HWND>& interesting)
{
    struct Walk
    {
        const std::vector<HWND>* interesting;
        std::vector<HWND> found;
    } walk{&interesting, {}};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
            auto* walk = reinterpret_cast<Walk*>(context);
            if (std::find(walk->interesting->begin(), walk->interesting->end(), window) != walk->interesting->end())
                walk->found.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.found;
}
} // namespace

TEST(Windows, ClassRegistrationRules)
{
    const std::string name = qvtest::register_handler_class();
    WNDCLASSA again{};
    again.lpfnWndProc = qvtest::handler_procedure;
    std::string other_case = name;
    for (auto& c : other_case)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    again.lpszClassName = other_case.c_str();
    EXPECT_EQ(RegisterClassA(&again), 0) << "class names ignore case";
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

    WNDCLASSA no_procedure{};
    no_procedure.lpszClassName = "QvTestNoProcedure";
    EXPECT_EQ(RegisterClassA(&no_procedure), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    EXPECT_EQ(CreateWindowExA(0, "QvTestNeverRegistered", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));

    qvtest::Handler handler;
    HWND window = qvtest::create_handler_window(name, &handler);
    EXPECT_FALSE(UnregisterClassA(name.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
    DestroyWindow(window);
    EXPECT_TRUE(UnregisterClassA(name.c_str(), nullptr));
    EXPECT_FALSE(UnregisterClassA(name.c_str(), nullptr));
}

TEST(Windows, AttributesOfAWindow)
{
    LoggedWindows windows;
    HWND window = windows.create("Identity");
    ASSERT_NE(window, nullptr);
    const auto value = reinterpret_cast<uintptr_t>(window);
    EXPECT_LT(value, 0xFFFFFFFFu) << "handles fit in 32 bits";
    EXPECT_GT(value, 0xFFFFu);

    char text[64];
    EXPECT_EQ(GetClassNameA(window, text, sizeof text), static_cast<int>(windows.class_name().size()));
    EXPECT_EQ(windows.class_name(), text);
    EXPECT_EQ(GetWindowTextA(window, text, sizeof text), 8);
    EXPECT_STREQ(text, "Identity");
    EXPECT_EQ(GetWindowTextA(window, text, 4), 3) << "cut and terminated";
    EXPECT_STREQ(text, "Ide");
    ASSERT_TRUE(SetWindowTextA(window, "{F57BA8FE}"));
    GetWindowTextA(window, text, sizeof text);
    EXPECT_STREQ(text, "{F57BA8FE}");

    DWORD process = 0;
    EXPECT_EQ(GetWindowThreadProcessId(window, &process), GetCurrentThreadId());
    EXPECT_EQ(process, GetCurrentProcessId());
    EXPECT_EQ(GetWindowLongPtrA(window, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(qvtest::handler_procedure));
    EXPECT_EQ(GetWindowLongPtrA(window, 12345), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_EQ(GetWindowThreadProcessId(window, &process), 0u);
    EXPECT_EQ(GetClassNameA(window, text, sizeof text), 0);

    HWND next = windows.create("Next");
    EXPECT_NE(next, window) << "handles are not reused at once";
}

TEST(Windows, CreationFailsWhenWmCreateAnswersMinusOne)
{
    const std::string class_name = qvtest::register_handler_class();
    std::vector<UINT> seen;
    qvtest::Handler handler = [&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        seen.push_back(message);
        if (message == WM_CREATE)
            return -1;
        return DefWindowProcA(window, message, wParam, lParam);
    };
    EXPECT_EQ(qvtest::create_handler_window(class_name, &handler), nullptr);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
}

TEST(Windows, ChildNeedsAParent)
{
    LoggedWindows windows;
    EXPECT_EQ(windows.create("Orphan", nullptr, WS_CHILD), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

TEST(Windows, DestroyingAWindowDestroysItsChildrenAndOwnedWindows)
{
    LoggedWindows windows;
    HWND top = windows.create("Top");
    HWND child = windows.create("Child", top, WS_CHILD);
    HWND owned = windows.create("Owned", top);
    windows.take_log();
    ASSERT_TRUE(DestroyWindow(top));
    EXPECT_EQ(windows.take_log(),
              (std::vector<std::string>{message_entry("Top", WM_DESTROY), message_entry("Child", WM_DESTROY),
                                        message_entry("Child", WM_NCDESTROY), message_entry("Owned", WM_DESTROY),
                                        message_entry("Owned", WM_NCDESTROY), message_entry("Top", WM_NCDESTROY)}));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(owned));
}

TEST(Windows, WmCloseByDefaultDestroysTheWindow)
{
    LoggedWindows windows;
    HWND window = windows.create("Closing");
    EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(IsWindow(window));
}

TEST(Windows, OnlyTheOwnerThreadDestroysAWindow)
{
    WindowThread owner(qvtest::Handler{});
    SetLastError(0);
    EXPECT_FALSE(DestroyWindow(owner.window()));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(IsWindow(owner.window()));
    EXPECT_EQ(GetWindowThreadProcessId(owner.window(), nullptr), owner.thread_id());
}

TEST(Windows, FindAndEnumerateSeeTopLevelWindowsInCreationOrder)
{
    LoggedWindows windows;
    HWND first = windows.create("Same");
    HWND child = windows.create("Same", first, WS_CHILD);
    HWND hidden = windows.create("Same", HWND_MESSAGE);
    HWND second = windows.create("Same");
    HWND third = windows.create("Other");

    EXPECT_EQ(FindWindowA(windows.class_name().c_str(), "Same"), first);
    EXPECT_EQ(FindWindowA(windows.class_name().c_str(), "Other"), third);
    EXPECT_EQ(FindWindowA(windows.class_name().c_str(), "same"), nullptr) << "captions compare exactly";
    EXPECT_EQ(FindWindowA("QvTestNeverRegistered", nullptr), nullptr);
    DestroyWindow(first);
    EXPECT_EQ(FindWindowA(windows.class_name().c_str(), "Same"), second);

    const std::vector<HWND> mine{first, child, hidden, second, third};
    EXPECT_EQ(enumerate_own(mine), (std::vector<HWND>{second, third}));

    int calls = 0;
    EXPECT_FALSE(EnumWindows(
        [](HWND, LPARAM context) -> BOOL {
            ++*reinterpret_cast<int*>(context);
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&calls)));
    EXPECT_EQ(calls, 1) << "a FALSE answer stops the walk";
}

TEST(Windows, BroadcastReachesEachTopLevelWindowOnceInCreationOrder)
{
    LoggedWindows windows;
    HWND a = windows.create("A");
    windows.create("A-child", a, WS_CHILD);
    windows.create("Hidden", HWND_MESSAGE);
    // A top-level window of another thread, created between A and C.
    WindowThread b([&](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == k_window_test_message)
            windows.log(message_entry("B", message));
        return DefWindowProcA(window, message, wParam, lParam);
    });
    HWND c = windows.create("C");
    windows.create("C-owned", c);
    windows.take_log();

    const UINT reached = QvBroadcastMessage(k_window_test_message, 0, 0);
    const std::vector<std::string> log = windows.take_log();
    std::vector<std::string> ours;
    for (const auto& entry : log)
        if (entry.find(":" + std::to_string(k_window_test_message)) != std::string::npos)
            ours.push_back(entry);
    EXPECT_EQ(ours, (std::vector<std::string>{message_entry("A", k_window_test_message), message_entry("B", k_window_test_message),
                                              message_entry("C", k_window_test_message),
                                              message_entry("C-owned", k_window_test_message)}));
    EXPECT_GE(reached, 4u) << "other tests' windows may exist too";
}
