// Instant-message windows docked as tabs under a real window manager: the
// windows of this process are shown through Qt's X11 platform on a virtual
// X server of the test's own where openbox frames, places and focuses
// them, and the pointer is xdotool's, so every press goes through the
// window manager's own button grab before it reaches the window. Carol's
// window dragged by its handle and let go over the title bar of Bob's
// (a part of his frame only a window manager draws) becomes a tab there;
// her tab dragged out of his frame and let go on the desktop makes her a
// framed window of her own again, where she stood before.

#include <gtest/gtest.h>

#include "ChatDockPages.h"
#include "ChatForm.h"
#include "testing/FakeIMChatEnvironment.h"
#include "IMChat.h"
#include "QVUserGraphicRes.h"
#include "QtTestApplication.h"
#include "Singleton.h"
#include "VirtualDisplay.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTabBar>
#include <QTemporaryDir>
#include <QWindow>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Openbox on the display, with a configuration folder of its own; it
// touches the ready file once it manages the screen. Its pid is stopped
// by the destructor.
class TOpenbox final
{
public:
    TOpenbox(const std::string& display, const QString& folder)
    {
        const std::string ready = (folder + QStringLiteral("/ready")).toStdString();
        const std::string config = (folder + QStringLiteral("/config")).toStdString();
        const std::string startup = "touch '" + ready + "'";
        FPid = fork();
        if (FPid == 0)
        {
            setenv("DISPLAY", display.c_str(), 1);
            setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            execlp("openbox", "openbox", "--sm-disable", "--startup", startup.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        QElapsedTimer waited;
        waited.start();
        while (FPid > 0 && !QFile::exists(QString::fromStdString(ready)) && waited.elapsed() < 30000)
        {
            if (waitpid(FPid, nullptr, WNOHANG) == FPid)
            {
                FPid = -1;
                break;
            }
            usleep(20000);
        }
        FReady = FPid > 0 && QFile::exists(QString::fromStdString(ready));
    }
    ~TOpenbox()
    {
        if (FPid > 0)
        {
            kill(FPid, SIGTERM);
            waitpid(FPid, nullptr, 0);
        }
    }
    TOpenbox(const TOpenbox&) = delete;
    TOpenbox& operator=(const TOpenbox&) = delete;
    bool Ready() const { return FReady; }

private:
    pid_t FPid = -1;
    bool FReady = false;
};

// Turns this process's event loop until the condition holds, at most 30 s.
bool EventuallyShown(const std::function<bool()>& condition)
{
    QElapsedTimer waited;
    waited.start();
    while (!condition() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return condition();
}

// A window the window manager has framed: shown, exposed, with a title bar
// above its client area.
bool Framed(QWidget* window)
{
    return window->isVisible() && window->windowHandle() != nullptr && window->windowHandle()->isExposed() &&
           window->frameGeometry().top() < window->geometry().top();
}

// Counts the presses and releases of the left button a widget receives.
class TButtonSpy final : public QObject
{
public:
    explicit TButtonSpy(QWidget* widget) { widget->installEventFilter(this); }
    int Presses = 0;
    int Releases = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++Presses;
        else if (event->type() == QEvent::MouseButtonRelease)
            ++Releases;
        return false;
    }
};

class QVUserChatWindowManager : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* program : {"Xvfb", "openbox", "xdotool"})
            if (!VirtualDisplayProgramOnPath(program))
                GTEST_SKIP() << program << " is not installed";
        Display = std::make_unique<TVirtualDisplay>();
        ASSERT_FALSE(Display->Name().empty()) << "Xvfb did not start";
        ASSERT_TRUE(Folder.isValid());
        WindowManager = std::make_unique<TOpenbox>(Display->Name(), Folder.path());
        ASSERT_TRUE(WindowManager->Ready()) << "openbox did not start";
        qputenv("DISPLAY", QByteArray::fromStdString(Display->Name()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        TestTempRoot();
        static int argc = 1;
        static char name[] = "qvuser_chat_window_manager_tests";
        static char* argv[] = {name, nullptr};
        Application = std::make_unique<QApplication>(argc, argv);
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        SingletonRegistryInitialize();
        InitQVUserGraphicRes();
        Previous = SetIMChatEnvironment(&Environment);
        Engine = std::make_unique<TIMChat>();
        for (const int user : {202, 203})
            Environment.Directory[QString::number(user)] = ClientIdToEntity(TClientId{1, user});
        Environment.Prefs.IM.BringToFront = false;
    }
    void TearDown() override
    {
        if (!Application)
            return;
        Engine.reset();
        SetIMChatEnvironment(Previous);
        FinalizeQVUserGraphicRes();
        SingletonRegistryFinalize();
        Application.reset();
    }

    TChatForm* IMWindow(const char* number, const char* name, const QRect& at)
    {
        TChatForm* window =
            Engine->IMWindowForAddress(MakeLogAddr(QString(), QString::fromUtf8(number), QString::fromUtf8(name)));
        window->setGeometry(at);
        window->show();
        return window;
    }
    // xdotool's pointer on the display; whether it ran.
    bool Pointer(const std::string& actions)
    {
        return std::system(("DISPLAY=" + Display->Name() + " xdotool " + actions).c_str()) == 0;
    }
    static std::string At(const QPoint& global)
    {
        return std::to_string(global.x()) + " " + std::to_string(global.y());
    }
    // Presses the left button at the point, then moves it in steps to the
    // end and lets go there; each half waits for the widget to see it.
    bool DragWithTheButton(QWidget* pressed, const QPoint& from, const QPoint& to)
    {
        TButtonSpy spy(pressed);
        if (!Pointer("mousemove " + At(from) + " mousedown 1") ||
            !EventuallyShown([&] { return spy.Presses == 1; }))
            return false;
        std::string steps;
        for (int step = 1; step <= 4; ++step)
            steps += "mousemove " + At(from + (to - from) * step / 4) + " ";
        return Pointer(steps + "mouseup 1") && EventuallyShown([&] { return spy.Releases == 1; });
    }

    std::unique_ptr<TVirtualDisplay> Display;
    QTemporaryDir Folder;
    std::unique_ptr<TOpenbox> WindowManager;
    std::unique_ptr<QApplication> Application;
    TFakeIMChatEnvironment Environment;
    IIMChatEnvironment* Previous = nullptr;
    std::unique_ptr<TIMChat> Engine;
};

TEST_F(QVUserChatWindowManager, AWindowDroppedOnAnotherOnesTitleBarDocksAndItsTabDraggedOutFloatsAgain)
{
    TChatForm* bob = IMWindow("202", "Bob", QRect(20, 40, 260, 200));
    TChatForm* carol = IMWindow("203", "Carol", QRect(340, 220, 260, 200));
    ASSERT_TRUE(EventuallyShown([&] { return Framed(bob) && Framed(carol); }))
        << "frames: bob " << bob->frameGeometry().top() << "/" << bob->geometry().top() << ", carol "
        << carol->frameGeometry().top() << "/" << carol->geometry().top();
    const QRect carolFloating = carol->geometry();

    // The title bar: inside the frame, above the client area.
    const QPoint titleBar(bob->geometry().center().x(), (bob->frameGeometry().top() + bob->geometry().top()) / 2);
    QWidget* handle = carol->DockHandle();
    ASSERT_TRUE(DragWithTheButton(handle, handle->mapToGlobal(handle->rect().center()), titleBar));
    ASSERT_TRUE(EventuallyShown([&] { return carol->Host() == bob; })) << "carol is not docked";
    EXPECT_EQ(bob->DockedWindows(), QList<TChatForm*>{carol});
    EXPECT_TRUE(bob->DockPages()->TabRowShown());
    EXPECT_EQ(bob->DockPages()->tabText(1), QStringLiteral("Carol"));
    EXPECT_EQ(bob->windowTitle(), QStringLiteral("IM with Bob, Carol"));
    EXPECT_FALSE(carol->isWindow());

    // Her tab, let go on the desktop below both windows' places.
    QTabBar* tabs = bob->DockPages()->Tabs();
    ASSERT_TRUE(EventuallyShown([&] { return tabs->isVisible() && tabs->tabRect(1).isValid(); }));
    const QPoint tab = tabs->mapToGlobal(tabs->tabRect(1).center());
    const QPoint desktop(bob->frameGeometry().center().x(), 460);
    ASSERT_FALSE(bob->frameGeometry().contains(desktop));
    ASSERT_TRUE(DragWithTheButton(tabs, tab, desktop));
    ASSERT_TRUE(EventuallyShown([&] { return carol->Host() == nullptr && Framed(carol); })) << "carol is not floating";
    EXPECT_TRUE(carol->isWindow());
    EXPECT_TRUE(bob->DockedWindows().isEmpty());
    EXPECT_FALSE(bob->DockPages()->TabRowShown());
    EXPECT_EQ(bob->windowTitle(), QStringLiteral("IM with Bob"));
    // Back where she stood, the window manager's frame around her again.
    EXPECT_TRUE(EventuallyShown([&] { return carol->geometry() == carolFloating; }))
        << carol->geometry().x() << "," << carol->geometry().y() << " instead of " << carolFloating.x() << ","
        << carolFloating.y();
}
} // namespace
