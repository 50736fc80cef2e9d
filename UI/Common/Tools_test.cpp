#include "Tools.h"

#include "QtTestApplication.h"

#include "qvplatform/win_messages.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace
{
TFormPlacement Form(QRect bounds, bool sizeable, int state = 0)
{
    TFormPlacement p;
    p.Bounds = bounds;
    p.Sizeable = sizeable;
    p.WindowState = state;
    return p;
}

TEST(ToolsPlacement, TextsApplyAsTheRulesSay)
{
    TPlacementScreen screen;
    screen.WorkArea = QRect(0, 0, 1920, 1040);
    const QRect start(100, 100, 400, 300);
    struct Case
    {
        const char* text;
        bool sizeable;
        int state;
        QRect bounds;
    } cases[] = {
        {"2", true, 2, start},
        {"1", true, 1, start},
        {"0", true, 0, start},
        {"5", true, 0, start},
        {"x", true, 0, start},
        {"10,20,300,200", false, 0, QRect(10, 20, 400, 300)},
        {"10,20,300,200", true, 0, QRect(10, 20, 300, 200)},
        {"5000,20,300,200", true, 0, QRect(1920 - 300, 20, 300, 200)},
        {"-50,-7,300,200", true, 0, QRect(0, 0, 300, 200)},
        {"10,1030,300,200", true, 0, QRect(10, 1040 - 200, 300, 200)},
        {"a,20,b,200", true, 0, QRect(100, 20, 400, 200)},
        {"10,20", true, 0, start},
        {"10,20,30", true, 0, start},
        // Partly outside: moved in; larger than the work area: shrunk to it.
        {"1700,900,300,200", true, 0, QRect(1620, 840, 300, 200)},
        {"1700,900,300,200", false, 0, QRect(1520, 740, 400, 300)},
        {"100,100,2500,1400", true, 0, QRect(0, 0, 1920, 1040)},
        {"3000,2000,2500,1400", true, 0, QRect(0, 0, 1920, 1040)},
        {"", true, 0, start},
    };
    for (const Case& c : cases)
    {
        const TFormPlacement result = ApplyPlacementText(c.text, Form(start, c.sizeable), screen);
        EXPECT_EQ(result.WindowState, c.state) << c.text;
        EXPECT_EQ(result.Bounds, c.bounds) << c.text;
    }
}

TEST(ToolsPlacement, TextOfAForm)
{
    EXPECT_EQ(FormPlacementToStr(Form(QRect(10, 20, 300, 200), true)), "10,20,300,200");
    EXPECT_EQ(FormPlacementToStr(Form(QRect(10, 20, 300, 200), true, 2)), "2");
    EXPECT_EQ(FormPlacementToStr(Form(QRect(-5, 20, 300, 200), true)), "-5,20,300,200");
}

TEST(ToolsPlacement, RestoresAWidget)
{
    EnsureTestApplication();
    QWidget form;
    form.setGeometry(50, 60, 400, 300);
    RestoreFormPlacement("10,20,300,200", &form);
    EXPECT_EQ(form.pos(), QPoint(10, 20));
    EXPECT_EQ(form.size(), QSize(300, 200));
    EXPECT_EQ(FormPlacementToStr(&form), "10,20,300,200");

    QDialog fixed;
    fixed.setFixedSize(250, 150);
    RestoreFormPlacement("30,40,500,500", &fixed);
    EXPECT_EQ(fixed.pos(), QPoint(30, 40));
    EXPECT_EQ(fixed.size(), QSize(250, 150));
}

TEST(ToolsShowForm, TheFocusGoesToAControlOfTheForm)
{
    EnsureTestApplication();
    QDialog form;
    auto* label = new QLabel(QStringLiteral("Name"), &form);
    auto* first = new QLineEdit(&form);
    auto* second = new QLineEdit(&form);
    auto* layout = new QVBoxLayout(&form);
    for (QWidget* widget : {static_cast<QWidget*>(label), static_cast<QWidget*>(first), static_cast<QWidget*>(second)})
        layout->addWidget(widget);

    // A fresh form: the first control in tab order, where typing goes.
    ShowAndActivateForm(&form, true);
    EXPECT_EQ(form.focusWidget(), first);

    // Shown again: the control that had the focus keeps it.
    second->setFocus();
    form.hide();
    ShowAndActivateForm(&form, true);
    EXPECT_EQ(form.focusWidget(), second);
}

TEST(ToolsAccelerators, FirstFreeLetterGetsTheAmpersand)
{
    struct Case
    {
        QStringList in, out;
    } cases[] = {
        {{"Open", "&Options", "Exit"}, {"O&pen", "&Options", "&Exit"}},
        {{"Save", "save as", "Sa&ve all"}, {"&Save", "s&ave as", "Sa&ve all"}},
        {{"a&&b", "--", "1st"}, {"&a&&b", "--", "&1st"}},
        {{"Ab", "ab", "AB"}, {"&Ab", "a&b", "AB"}},
        {{"Über"}, {"Ü&ber"}},
    };
    for (Case& c : cases)
    {
        AddAccelerators(c.in);
        EXPECT_EQ(c.in, c.out);
    }
}

TEST(ToolsCommaText, SplitsAndQuotesLikeTheStringList)
{
    struct Case
    {
        const char* text;
        QStringList items;
    } cases[] = {
        {"1,2,3", {"1", "2", "3"}},
        {" a b ,c", {"a", "b", "c"}},
        {"a,,b", {"a", "", "b"}},
        {"a,", {"a"}},
        {"\"x, y\",\"say \"\"hi\"\"\"", {"x, y", "say \"hi\""}},
        {"No,\"1 second\",\"3 seconds\"", {"No", "1 second", "3 seconds"}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommaTextToStrings(c.text), c.items) << c.text;
    EXPECT_EQ(StringsToCommaText({"No", "1 second", "", "a\"b"}), "No,\"1 second\",\"\",\"a\"\"b\"");
    // Another quote: the double quote is then an ordinary character.
    EXPECT_EQ(CommaTextToStrings("%a, b%,\"c\",%50%%%", u'%'),
              (QStringList{"a, b", "\"c\"", "50%"}));
    EXPECT_EQ(StringsToCommaText({"a b", "\"c\"", "50%"}, u'%'), "%a b%,\"c\",%50%%%");
}

TEST(ToolsText, SmallHelpers)
{
    EXPECT_EQ(ReplaceCharsInSet("  a-b_c", "-_", u' '), "a b c");
    EXPECT_EQ(ReplaceCharsInSet("--x", "-", u' '), "x");
    const TSplitSeconds split = SplitSeconds(90061);
    EXPECT_EQ(split.Hours, 25u);
    EXPECT_EQ(split.Minutes, 1u);
    EXPECT_EQ(split.Seconds, 1u);
    EXPECT_DOUBLE_EQ(SecondsToDateTime(43200), 0.5);
    int counter = 4;
    EXPECT_EQ(PostInc(counter), 4);
    EXPECT_EQ(counter, 5);
    EXPECT_TRUE(KeyStateIsDown(int16_t(0x8000)));
    EXPECT_FALSE(KeyStateIsDown(1));
    EXPECT_TRUE(KeyStateWasPressed(1));
    EXPECT_TRUE(IsTextChar(u'a'));
    EXPECT_TRUE(IsTextChar(u'+'));
    EXPECT_FALSE(IsTextChar(QChar(0x01)));
    EXPECT_EQ(AB_XML_VOCABULARY, "Vocabluary");
    EXPECT_EQ(GetProductVersion(), "2.0.23");
    EXPECT_EQ(GetFileVersionValue("/bin/sh", "ProductVersion"), "N/A");
    EXPECT_TRUE(GetHelpFileName().endsWith("/../Help/QVUser.hlp"));
}

TEST(ToolsQuickSort, SortsWithTheCallback)
{
    QList<int> list{5, 3, 9, 1, 3, 7};
    int calls = 0;
    QuickSortList(list, [](int a, int b, void* data) { ++*static_cast<int*>(data); return a - b; }, &calls);
    EXPECT_EQ(list, (QList<int>{1, 3, 3, 5, 7, 9}));
    EXPECT_GT(calls, 0);
    QList<int> empty;
    QuickSortList(empty, [](int, int, void*) { return 0; }, nullptr);
}

TEST(ToolsTimer, WholeSecondDelay)
{
    EXPECT_EQ(WholeSecondDelayMs(30), 0);
    EXPECT_EQ(WholeSecondDelayMs(50), 0);
    EXPECT_EQ(WholeSecondDelayMs(51), 949);
    EXPECT_EQ(WholeSecondDelayMs(400), 600);
}

class TFakeClock final : public IWholeSecondClock
{
public:
    explicit TFakeClock(int ms) : FMs(ms) {}
    int MillisecondOfSecond() override { return FMs; }
    void SleepMs(int milliseconds) override { Slept += milliseconds; }
    std::atomic<int> Slept{0};

private:
    int FMs;
};

TEST(ToolsTimer, ThreadStartsTheTimerAfterTheWait)
{
    EnsureTestApplication();
    TFakeClock clock(400);
    QTimer timer;
    timer.setInterval(1000);
    new TStartTimerInWholeSecondThread(&timer, &clock);
    QElapsedTimer bound;
    bound.start();
    while (!timer.isActive() && bound.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(timer.isActive());
    EXPECT_EQ(clock.Slept.load(), 600);
    // Let the finished thread delete itself.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Sleeps until released, so a test can destroy the timer meanwhile.
class TGateClock final : public IWholeSecondClock
{
public:
    int MillisecondOfSecond() override { return 500; }
    void SleepMs(int) override
    {
        std::unique_lock<std::mutex> lock(FLock);
        FOpen.wait(lock, [this] { return FReleased; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FReleased = true;
        FOpen.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FOpen;
    bool FReleased = false;
};

TEST(ToolsTimer, ATimerDestroyedDuringTheWaitIsLeftAlone)
{
    EnsureTestApplication();
    TGateClock clock;
    auto timer = std::make_unique<QTimer>();
    QPointer<QThread> thread = new TStartTimerInWholeSecondThread(timer.get(), &clock);
    timer.reset();
    clock.Release();
    QElapsedTimer bound;
    bound.start();
    // The thread ends and deletes itself without reaching the timer (ASan
    // would report a use of the freed timer).
    while (!thread.isNull() && bound.elapsed() < 10000)
    {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(thread.isNull());
}

std::vector<std::pair<HWND, UINT>> GReceived;

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= WM_APP)
        GReceived.emplace_back(window, message);
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST(ToolsBroadcast, EachTopLevelWindowOnceAndNoChildren)
{
    WNDCLASSA wc{};
    wc.lpfnWndProc = &RecordingProc;
    wc.lpszClassName = "ToolsBroadcastTest";
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND app = CreateWindowExA(0, "ToolsBroadcastTest", "app", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    HWND owned = CreateWindowExA(0, "ToolsBroadcastTest", "owned", 0, 0, 0, 0, 0, app, nullptr, nullptr, nullptr);
    HWND child =
        CreateWindowExA(0, "ToolsBroadcastTest", "child", WS_CHILD, 0, 0, 0, 0, app, nullptr, nullptr, nullptr);
    HWND hidden = CreateWindowExA(0, "ToolsBroadcastTest", "msg", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                                  nullptr);
    GReceived.clear();
    BroadcastToTopLevelWindows(TMessage{WM_APP + 7, 1, 2}, true);
    EXPECT_EQ(GReceived, (std::vector<std::pair<HWND, UINT>>{{app, WM_APP + 7}, {owned, WM_APP + 7}}));
    DestroyWindow(hidden);
    DestroyWindow(child);
    DestroyWindow(app);
    UnregisterClassA("ToolsBroadcastTest", nullptr);
}
} // namespace
