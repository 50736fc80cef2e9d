/*
 * Tests the notification centre, and UI_Notification, which logs, posts to the centre and then
 * sends to the top-level windows. Observers add a line per call to one shared list and a recording
 * output collects log lines and sent ids, so order and content are checked by comparing lists. The
 * fixture opens the singleton registry and installs the output before each of its tests, and
 * undoes both afterwards.
 */
#include "NotificationCenter.h"

#include "AppNotifications.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Shared by all observers so that the order of calls across different objects can be compared;
// SetUp empties it for each fixture test.
std::vector<std::string> GCalls;

class TObserver
{
public:
    explicit TObserver(std::string name) : FName(std::move(name)) {}
    void OnNotify(uint32_t id, intptr_t param, void* data)
    {
        GCalls.push_back(FName + ":" + std::to_string(id) + ":" + std::to_string(param) + ":" +
                         std::to_string(reinterpret_cast<intptr_t>(data)));
        // Thrown after the call is recorded, so a failing handler still shows in GCalls.
        if (Throw)
            throw std::runtime_error("handler failed");
    }
    void OnOther(uint32_t, intptr_t, void*) { GCalls.push_back(FName + ":other"); }
    bool Throw = false;

private:
    std::string FName;
};

class TRecordingOutput final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString& channel, int level, const QString& text) override
    {
        Lines.push_back(channel.toStdString() + "/" + std::to_string(level) + "/" + text.toStdString());
    }
    void SendToTopLevelWindows(uint32_t id, WPARAM, LPARAM) override { Sent.push_back(id); }
    std::vector<std::string> Lines;
    std::vector<uint32_t> Sent;
};

class TNotificationCenterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GCalls.clear();
        SingletonRegistryInitialize();
        FPrevious = SetUINotificationOutput(&Output);
    }
    // Undone in reverse order: Output is a member of the fixture and dies with it, so the
    // installed pointer must be replaced first.
    void TearDown() override
    {
        SetUINotificationOutput(FPrevious);
        SingletonRegistryFinalize();
    }
    TNotificationCenter& Centre() { return TSingleton::Create<TNotificationCenter>(); }
    TRecordingOutput Output;

private:
    IUINotificationOutput* FPrevious = nullptr;
};

// Two additions and one removal leave a count of 1, and the post calls the handler once. The
// second removal drops the entry, so the last post adds nothing.
TEST_F(TNotificationCenterTest, CountedRegistrationCallsOnce)
{
    TObserver a("a");
    const auto handler = NotificationHandler<&TObserver::OnNotify>(&a);
    Centre().AddObserver(KM_LOGIN, handler);
    Centre().AddObserver(KM_LOGIN, handler);
    Centre().RemoveObserver(KM_LOGIN, handler);
    Centre().Post(KM_LOGIN, 3, reinterpret_cast<void*>(4));
    EXPECT_EQ(GCalls, (std::vector<std::string>{"a:32770:3:4"}));
    Centre().RemoveObserver(KM_LOGIN, handler);
    Centre().Post(KM_LOGIN, 0, nullptr);
    EXPECT_EQ(GCalls.size(), 1u);
}

// Calls are grouped by routine, not made in plain registration order: a's OnNotify was added last
// but runs before a's OnOther, because b had already opened the OnNotify group. Removing b keeps
// that group in first place, as it still holds a.
TEST_F(TNotificationCenterTest, RoutinesInOrderAndObjectsInRegistrationOrder)
{
    TObserver a("a"), b("b");
    Centre().AddObserver(KM_CLOSE, NotificationHandler<&TObserver::OnNotify>(&b));
    Centre().AddObserver(KM_CLOSE, NotificationHandler<&TObserver::OnOther>(&a));
    Centre().AddObserver(KM_CLOSE, NotificationHandler<&TObserver::OnNotify>(&a));
    Centre().Post(KM_CLOSE, 0, nullptr);
    EXPECT_EQ(GCalls, (std::vector<std::string>{"b:32769:0:0", "a:32769:0:0", "a:other"}));
    GCalls.clear();
    Centre().RemoveObserver(KM_CLOSE, NotificationHandler<&TObserver::OnNotify>(&b));
    Centre().Post(KM_CLOSE, 0, nullptr);
    EXPECT_EQ(GCalls, (std::vector<std::string>{"a:32769:0:0", "a:other"}));
}

TEST_F(TNotificationCenterTest, UnknownIdsAndHandlersAreIgnored)
{
    TObserver a("a");
    Centre().RemoveObserver(0x1234, NotificationHandler<&TObserver::OnNotify>(&a));
    Centre().AddObserver(KM_LOGIN, NotificationHandler<&TObserver::OnNotify>(&a));
    Centre().RemoveObserver(KM_LOGIN, NotificationHandler<&TObserver::OnOther>(&a));
    Centre().Post(0x4321, 0, nullptr);
    Centre().Post(KM_LOGIN, 0, nullptr);
    EXPECT_EQ(GCalls.size(), 1u);
}

// The first post records a alone, since its exception skips b; the second records both, which
// makes 1 + 2 = 3 lines.
TEST_F(TNotificationCenterTest, RaisingHandlerStopsThePostAndTheCentreStaysUsable)
{
    TObserver a("a"), b("b");
    a.Throw = true;
    Centre().AddObserver(KM_LOGOUT, NotificationHandler<&TObserver::OnNotify>(&a));
    Centre().AddObserver(KM_LOGOUT, NotificationHandler<&TObserver::OnNotify>(&b));
    EXPECT_THROW(Centre().Post(KM_LOGOUT, 0, nullptr), std::runtime_error);
    EXPECT_EQ(GCalls, (std::vector<std::string>{"a:32771:0:0"}));
    a.Throw = false;
    Centre().Post(KM_LOGOUT, 0, nullptr);
    EXPECT_EQ(GCalls.size(), 3u);
}

// Moves its own registration to the next id while it is being called, so a later post of the same
// id no longer reaches it.
class TSelfRemover
{
public:
    void OnNotify(uint32_t id, intptr_t, void*)
    {
        ++Calls;
        TNotificationCenter& centre = TSingleton::Create<TNotificationCenter>();
        centre.RemoveObserver(id, NotificationHandler<&TSelfRemover::OnNotify>(this));
        centre.AddObserver(id + 1, NotificationHandler<&TSelfRemover::OnNotify>(this));
    }
    int Calls = 0;
};

// With entries 0, 1, 2 the first post calls remover 0, whose removal shifts the others down, so
// index 1 is now remover 2 and remover 1 is skipped. The second post reaches remover 1. The bounds
// leave the skipping open but rule out a second call of the same remover.
TEST_F(TNotificationCenterTest, HandlerMayChangeRegistrationsDuringThePost)
{
    TSelfRemover removers[3];
    for (TSelfRemover& r : removers)
        Centre().AddObserver(KM_VM_OPENED, NotificationHandler<&TSelfRemover::OnNotify>(&r));
    Centre().Post(KM_VM_OPENED, 0, nullptr);
    Centre().Post(KM_VM_OPENED, 0, nullptr);
    int total = 0;
    for (TSelfRemover& r : removers)
        total += r.Calls;
    EXPECT_GE(total, 1);
    EXPECT_LE(total, 3);
}

// Ids without an observer are still logged and sent. An id without a name is logged in decimal
// (0x001A as 26), and WPARAM(-1) prints as a signed number.
TEST_F(TNotificationCenterTest, UI_NotificationLogsPostsAndSends)
{
    TObserver a("a");
    Centre().AddObserver(KM_SESSION_CHANGED, NotificationHandler<&TObserver::OnNotify>(&a));
    UI_Notification(KM_SESSION_CHANGED, 5, -6);
    UI_Notification(0x001A);
    UI_Notification(0x7777, WPARAM(-1), 0);
    EXPECT_EQ(Output.Lines, (std::vector<std::string>{"ui_notify/2/KM_SESSION_CHANGED(5, -6)",
                                                      "ui_notify/2/Notification 26(0, 0)",
                                                      "ui_notify/2/Notification 30583(-1, 0)"}));
    EXPECT_EQ(GCalls, (std::vector<std::string>{"a:32781:5:-6"}));
    EXPECT_EQ(Output.Sent, (std::vector<uint32_t>{KM_SESSION_CHANGED, 0x001A, 0x7777}));
}

// Fixes the order inside UI_Notification: the log line exists already when the handler throws, and
// the send comes after the post, so it is not reached.
TEST_F(TNotificationCenterTest, RaisingHandlerKeepsTheWindowsFromTheMessage)
{
    TObserver a("a");
    a.Throw = true;
    Centre().AddObserver(KM_LOGIN, NotificationHandler<&TObserver::OnNotify>(&a));
    EXPECT_THROW(UI_Notification(KM_LOGIN), std::runtime_error);
    EXPECT_TRUE(Output.Sent.empty());
    EXPECT_EQ(Output.Lines.size(), 1u);
}

// The names are compared letter by letter, odd spelling included. 0x8009 lies among the named ids
// but has no name, so it falls back to decimal 32777.
TEST(AppNotifications, NamesOfTheTable)
{
    EXPECT_EQ(NotificationName(KM_DEIVCES_CHANGED), "KM_DEIVCES_CHANGED");
    EXPECT_EQ(NotificationName(0x938A), "KMP_UPDATE_BUDDY_BOOK");
    EXPECT_EQ(NotificationName(0x8009), "Notification 32777");
    EXPECT_EQ(NotificationLogText(KM_CALL_NOTES_CHANGED, 0, 17), "KM_CALL_NOTES_CHANGED(0, 17)");
}
} // namespace
