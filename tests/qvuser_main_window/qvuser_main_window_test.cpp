// The client program run in this process, offscreen, as a user starts it
// ("u=<server> n=<login> p=<password>"), against the stand-in PBX of the
// main job. The program owns the main thread; a script on a second thread
// looks at the main window through queued calls and works the stand-in's
// control channel: the working surface after log-on, a failed call told by
// a popup, a PBX that goes dead and comes back, closing to the tray and
// Exit.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QLineEdit>
#include <QComboBox>
#include <QPushButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTimer>
#include <QMenu>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AppNotifications.h"
#include "ClientConnect.h"
#include "ClientState.h"
#include "ConnectionRestore.h"
#include "Eventually.h"
#include "testing/FakeTrayIconBackend.h"
#include "testing/FakeUserMainEnvironment.h"
#include "IPC_CallControl.h"
#include "IPC_ClientLists.h"
#include "IPC_NotifyTypes.h"
#include "Pbx_Xdr.h"
#include "PopupNotifier.h"
#include "PresenceMonitor.h"
#include "QVUserProgram.h"
#include "QVUserProgramThread.h"
#include "QVUILibU.h"
#include "QVUserResourcesLocal.h"
#include "SanitizerBuild.h"
#include "Stand_In_Pbx.h"
#include "UserMain.h"
#include "UserPreferences.h"

namespace
{
namespace fs = std::filesystem;

// What the script looks at, taken in one go on the program's thread.
struct TWindowView
{
    bool Exists = false;
    bool Visible = false;
    int Page = -1;
    bool Reconnecting = false;
    // The after-log-on sequence ended (KM_LOGIN armed the connection check):
    // the window shows before, while the directory fills.
    bool LoggedOn = false;
    QString Caption;
    QString ElapsedTime;
    bool ConnectionLostHeader = false; // "Connection lost" shown
    bool ToolbarPictures = false;      // every tool-bar button has its picture
};

TWindowView LookAtWindow()
{
    return OnProgramThread([] {
               TWindowView view;
               TUserMainForm* form = MainForm();
               if (form == nullptr)
                   return view;
               view.Exists = true;
               view.Visible = form->isVisible();
               view.Page = form->CurrentPage();
               view.Reconnecting = form->Reconnecting();
               if (auto* check = form->findChild<QTimer*>(QStringLiteral("ConnectionCheckTimer")))
                   view.LoggedOn = check->isActive();
               view.Caption = form->windowTitle();
               if (auto* elapsed = form->findChild<QLabel*>(QStringLiteral("ElapsedTimeText")))
                   view.ElapsedTime = elapsed->text();
               if (auto* toolbar = form->findChild<QToolBar*>(QStringLiteral("ToolBar")))
               {
                   view.ToolbarPictures = !toolbar->actions().isEmpty();
                   for (QAction* action : toolbar->actions())
                       view.ToolbarPictures = view.ToolbarPictures && !action->icon().isNull();
               }
               for (QLabel* label : form->findChildren<QLabel*>())
                   if (label->text() == QStringLiteral("Connection lost") && label->isVisible())
                       view.ConnectionLostHeader = true;
               return view;
           })
        .value_or(TWindowView{});
}

// A picture is blank when one colour covers nearly all of it.
bool NotBlank(const QImage& image)
{
    if (image.isNull())
        return false;
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    int most = 0;
    for (const auto& entry : counts)
        most = std::max(most, entry.second);
    const int pixels = image.width() * image.height();
    return counts.size() >= 3 && most < pixels * 98 / 100;
}

// The window drawn to a PNG kept for a look; whether the picture is not blank.
bool GrabWidget(QWidget* widget, const std::string& path)
{
    if (widget == nullptr)
        return false;
    const QImage image = widget->grab().toImage();
    return image.save(QString::fromStdString(path), "PNG") && NotBlank(image);
}

bool GrabWindow(const std::string& name)
{
    fs::create_directories(QV_TEST_ARTIFACTS);
    const std::string path = std::string(QV_TEST_ARTIFACTS) + "/" + name;
    const std::optional<bool> drawn = OnProgramThread([path] { return GrabWidget(MainForm(), path); });
    std::cout << "main window picture: " << path << std::endl;
    return drawn.value_or(false);
}

// Program thread only: the open popups.
std::vector<TPopupNotifierForm*> OpenPopups()
{
    std::vector<TPopupNotifierForm*> popups;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* popup = qobject_cast<TPopupNotifierForm*>(widget))
            if (popup->Stage() != TPopupNotifierForm::psClosed)
                popups.push_back(popup);
    return popups;
}

struct TPopupView
{
    bool Open = false;
    bool Shown = false; // done appearing
    QString Text;
    QRect Geometry;
    QPoint Expected; // next to the bottom-right corner of the work area
};

TPopupView LookAtPopup(const QString& text)
{
    return OnProgramThread([text] {
               TPopupView view;
               for (TPopupNotifierForm* popup : OpenPopups())
                   if (popup->Text() == text)
                   {
                       view.Open = true;
                       view.Shown = popup->Stage() == TPopupNotifierForm::psShown;
                       view.Text = popup->Text();
                       view.Geometry = popup->geometry();
                       const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
                       view.Expected = QPoint(work.x() + work.width() - popup->TargetWidth() - 5,
                                              work.y() + work.height() - popup->TargetHeight() - 5);
                   }
               return view;
           })
        .value_or(TPopupView{});
}

bool GrabPopup(const QString& text, const std::string& name)
{
    fs::create_directories(QV_TEST_ARTIFACTS);
    const std::string path = std::string(QV_TEST_ARTIFACTS) + "/" + name;
    const std::optional<bool> drawn = OnProgramThread([path, text] {
        for (TPopupNotifierForm* popup : OpenPopups())
            if (popup->Text() == text)
                return GrabWidget(popup, path);
        return false;
    });
    std::cout << "popup picture: " << path << std::endl;
    return drawn.value_or(false);
}

// Every popup text shown, in order; the popups report their showing to it.
class TPopupRecorder final : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* popup = qobject_cast<TPopupNotifierForm*>(watched))
            {
                std::lock_guard<std::mutex> lock(FMutex);
                FTexts.push_back(popup->Text());
            }
        return QObject::eventFilter(watched, event);
    }
    bool Seen(const QString& text) const { return Index(text) >= 0; }
    // Where the text came in the order of showing; -1 when never shown.
    int Index(const QString& text) const
    {
        std::lock_guard<std::mutex> lock(FMutex);
        const auto found = std::find(FTexts.begin(), FTexts.end(), text);
        return found == FTexts.end() ? -1 : static_cast<int>(found - FTexts.begin());
    }

private:
    mutable std::mutex FMutex;
    std::vector<QString> FTexts;
};

// A third-party call setup the PBX refused: "you called yourself".
std::string CallToYourselfResponse()
{
    IPC_Client2UI::CLNT_CmdResponse response{};
    response.Cause = static_cast<TCC_Cause>(19);
    response.Body.CmdResponseType = CC_3RDPARTY_SETUP_REJECT;
    response.Body.SetupReject();
    return Pbx_Xdr_Hex<IPC_Client2UI::CLNT_CmdResponse, &IPC_Client2UI::XDR_CLNT_CmdResponse>(response);
}

size_t JournalCount(const Stand_In_Pbx& pbx, const std::string& text)
{
    size_t count = 0;
    for (const std::string& line : pbx.journal())
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}

// The script; each step must hold before the next runs. Ends the program
// with Exit in any case.
void RunScript(Stand_In_Pbx& pbx, const std::atomic<bool>& programEnded, const TPopupRecorder& popups)
{
    const TExitProgramAtEnd exitAtEnd;

    // Logged on: the working surface.
    ASSERT_TRUE(Eventually([] {
        const TWindowView view = LookAtWindow();
        return view.Visible && view.Page == pgLoggedIn && view.LoggedOn;
    }, 60)) << "no main window on its logged-in page";
    EXPECT_EQ(LookAtWindow().Caption, QStringLiteral("QVOR User: alice"));
    // The program's pictures are loaded.
    EXPECT_TRUE(LookAtWindow().ToolbarPictures);
    EXPECT_TRUE(GrabWindow("UserMainForm-LoggedIn.png")) << "the logged-in window is blank";
    EXPECT_EQ(JournalCount(pbx, "ClientGate.login"), 1u);

    // The PBX refuses a call to oneself: a popup next to the taskbar says
    // so and goes after its time-out.
    const QString yourself = QStringLiteral("You cannot place a call to yourself");
    ASSERT_EQ(pbx.command("push Client2UI CmdResponse " + CallToYourselfResponse()), "ok");
    ASSERT_TRUE(Eventually([&] { return LookAtPopup(yourself).Shown; }, 30)) << "no popup for the refused call";
    const TPopupView popup = LookAtPopup(yourself);
    EXPECT_EQ(popup.Geometry.topLeft(), popup.Expected);
    EXPECT_TRUE(GrabPopup(yourself, "PopupNotifierForm-CallToYourself.png")) << "the popup is blank";
    EXPECT_TRUE(Eventually([&] { return !LookAtPopup(yourself).Open; }, 30)) << "the popup did not time out";

    // alice is Busy when the link goes.
    const std::optional<bool> busy = OnProgramThread([] {
        TUserMainForm* form = MainForm();
        QMenu* menu = form ? form->findChild<QMenu*>(QStringLiteral("miPresence")) : nullptr;
        if (menu == nullptr)
            return false;
        for (QAction* item : menu->actions())
            if (item->property("ImageIndex").toInt() == Client_Busy && item->property("Tag").toInt() == 0)
            {
                item->trigger();
                return true;
            }
        return false;
    });
    ASSERT_TRUE(busy.value_or(false)) << "no Busy item";
    ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.ChangeUserPresence Client_Busy") == 1; }, 30))
        << "Busy did not reach the PBX";

    // The PBX's gate goes dead: the window tells so and counts the time
    // while its attempts are refused.
    ASSERT_EQ(pbx.command("down AT_CLIENT_GATE").rfind("down ", 0), 0u);
    ASSERT_TRUE(Eventually([] {
        const TWindowView view = LookAtWindow();
        return view.Page == pgRestoreConnection && view.ConnectionLostHeader;
    })) << "no connection-lost page";
    const QString firstCount = LookAtWindow().ElapsedTime;
    EXPECT_TRUE(Eventually([&] {
        const QString now = LookAtWindow().ElapsedTime;
        return !now.isEmpty() && now != firstCount && now != QStringLiteral("00.00");
    })) << "the elapsed counter stands at " << firstCount.toStdString();
    EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "AT_CLIENT_GATE refuse") >= 1; }))
        << "no restoration attempt reached the gate";
    EXPECT_EQ(LookAtWindow().Page, pgRestoreConnection);
    EXPECT_TRUE(GrabWindow("UserMainForm-ConnectionLost.png")) << "the connection-lost window is blank";

    // Back: the next attempt restores the connection, the program logs on
    // again and the working surface returns.
    ASSERT_EQ(pbx.command("up AT_CLIENT_GATE"), "ok");
    ASSERT_TRUE(Eventually([] {
        const TWindowView view = LookAtWindow();
        return view.Page == pgLoggedIn && !view.Reconnecting;
    })) << "the window did not come back to its logged-in page";
    EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.login") == 2; }));
    // The restored link was told by a popup, closed again once logged on,
    // then what became of alice's presence (the re-log-on makes her
    // Available) by one that goes after its seconds.
    EXPECT_TRUE(popups.Seen(QStringLiteral("QVOR connection with QV has been restored.\r\n\r\nPlease login.")));
    EXPECT_TRUE(popups.Seen(QStringLiteral("The connection with QV is back and you are logged in again. Your presence "
                                           "was Busy before the connection was lost and is now Available.")));
    EXPECT_LT(popups.Index(QStringLiteral("QVOR connection with QV has been restored.\r\n\r\nPlease login.")),
              popups.Index(QStringLiteral("The connection with QV is back and you are logged in again. Your presence "
                                          "was Busy before the connection was lost and is now Available.")));
    EXPECT_TRUE(Eventually([] {
        return OnProgramThread([] { return OpenPopups().empty(); }).value_or(false);
    }, 30)) << "the restored-connection popups stay";

    // Closing hides the program in the tray; it goes on running.
    OnProgramThread([] {
        if (TUserMainForm* form = MainForm())
            form->close();
        return true;
    });
    EXPECT_TRUE(Eventually([] {
        const TWindowView view = LookAtWindow();
        return view.Exists && !view.Visible;
    })) << "closing did not hide the window";
    EXPECT_FALSE(programEnded.load());
    EXPECT_EQ(JournalCount(pbx, "ClientGate.Logout"), 0u);
}

// Counts how often a top-level window of the name was shown.
class TShowCounter final : public QObject
{
public:
    explicit TShowCounter(QString name) : FName(std::move(name)) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType() && watched->objectName() == FName)
            ++FCount;
        return QObject::eventFilter(watched, event);
    }
    int Count() const { return FCount.load(); }

private:
    QString FName;
    std::atomic<int> FCount{0};
};

// Program thread only: the open role and location dialog.
QDialog* RoleDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("UserModeOnLogonForm") && widget->isVisible())
            return qobject_cast<QDialog*>(widget);
    return nullptr;
}

// Program thread only: the dialog's check box of a role (tag role + 1).
QCheckBox* RoleBox(QDialog* dialog, int role)
{
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
        if (box->property("Tag").toInt() == role + 1)
            return box;
    return nullptr;
}

// The PBX's user notification of kind 90: the operator profile changed.
std::string ProfileChangedNotification()
{
    IPC_Client2UI::CLNT_UI_Notification notification{};
    notification.kind = static_cast<ClientEntityKind>(1);
    notification.Body._Class = NTC_ChangeOpProfile;
    notification.Body.ChangeOpProfile();
    return Pbx_Xdr_Hex<IPC_Client2UI::CLNT_UI_Notification, &IPC_Client2UI::XDR_CLNT_UI_Notification>(notification);
}

// The PBX's call-handling notice: the user has rules, and they are on.
std::string CallRulesStatusNotice()
{
    TClient_NotifyInfo info{};
    info.Body._Class = CNTC_CHStatusChanged;
    info.Body.CHStatusInfo().CallHandlingPresent = true;
    info.Body.CHStatusInfo().CallHandlingActive = true;
    return Pbx_Xdr_Hex<TClient_NotifyInfo, &XDR_TClient_NotifyInfo>(info);
}


// The stand-in's journal of this test: a journal file gathers the lines of
// every stand-in that writes it, and the tests count lines.
std::string JournalPath()
{
    return std::string(std::getenv("QV_TEST_TMP")) + "/" +
           testing::UnitTest::GetInstance()->current_test_info()->name() + ".journal";
}

// The client library finds the system controller on its well-known port,
// moved to the stand-in here.
void UseStandIn(const Stand_In_Pbx& pbx)
{
    setenv("QV_APP_PORT_0", std::to_string(pbx.port(AT_SC)).c_str(), 1);
    setenv("QV_APP_PORT_17", std::to_string(pbx.port(AT_FILE_MANAGER)).c_str(), 1);
    setenv("QV_APP_PORT_20", std::to_string(pbx.port(AT_CLIENT_GATE)).c_str(), 1);
}

// The program's command line, as the user gives it.
struct TCommandLine
{
    std::vector<std::string> Words = {"QVUser", "u=127.0.0.1", "n=alice", "p=wonderland"};
    std::vector<char*> Argv;
    int Argc = 0;
    TCommandLine(const char* login = "alice", const char* password = "wonderland")
    {
        Words[2] = std::string("n=") + login;
        Words[3] = std::string("p=") + password;
        for (std::string& w : Words)
            Argv.push_back(w.data());
        Argc = static_cast<int>(Argv.size());
        Argv.push_back(nullptr);
    }
};

// The bound of Exit during a hanging restoration: the attempt (and a call it
// waits behind) ends within it, and so does the program. Under the
// sanitizers the close around the stop (the window's layout written and
// synced first, threads joined after) runs a few times slower: measured
// 2.4 to 3.9 s on a machine loaded with parallel builds, and the program's
// end up to 6.3 s with other tests beside it.
constexpr std::chrono::milliseconds ExitBound{2000};
#if QV_SANITIZER_BUILD
constexpr int ShutDownSlowdown = 3;
constexpr int ProgramEndSlowdown = 5;
#else
constexpr int ShutDownSlowdown = 1;
constexpr int ProgramEndSlowdown = 1;
#endif

// The program's restore call with the time its attempt ended, for the
// scope of a test.
struct TTimedRestoreCall
{
    std::mutex Lock;
    std::chrono::steady_clock::time_point EndedAt; // of the last attempt
    std::function<void()> BeforeFirst;             // on the first attempt's thread, before its call
    bool First = true;
    TTimedRestoreCall()
    {
        SetRestoreConnectionCall([this](bool& retry) {
            bool first;
            {
                std::lock_guard<std::mutex> guard(Lock);
                first = First;
                First = false;
            }
            if (first && BeforeFirst)
                BeforeFirst();
            TClientConnection::Instance().RestoreConnection(retry);
            std::lock_guard<std::mutex> guard(Lock);
            EndedAt = std::chrono::steady_clock::now();
        });
    }
    ~TTimedRestoreCall() { SetRestoreConnectionCall({}); }
    std::chrono::steady_clock::time_point Ended()
    {
        std::lock_guard<std::mutex> guard(Lock);
        return EndedAt;
    }
};
} // namespace

TEST(QVUserMainWindow, WorkingSurfaceAfterLogonRidesOutADeadGateHidesToTheTrayAndExits)
{
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, QV_PBX_FIXTURE, JournalPath()});
    UseStandIn(pbx);
    TCommandLine commandLine;
    QApplication application(commandLine.Argc, commandLine.Argv.data());

    // Offscreen there is no system tray, and without one closing ends the
    // program: the test plays a desktop that has one.
    TFakeTrayIconBackend::TRecord tray;
    SetTrayIconBackendMaker([&tray] { return std::make_unique<TFakeTrayIconBackend>(tray); });

    TPopupRecorder popups;
    application.installEventFilter(&popups);

    std::atomic<bool> programEnded{false};
    std::thread script([&] { RunScript(pbx, programEnded, popups); });
    const int exitCode = RunQVUser(QString::fromUtf8(QVUSER_DICTIONARY_DIR));
    SetTrayIconBackendMaker({});
    programEnded = true;
    script.join();
    application.removeEventFilter(&popups);

    EXPECT_EQ(exitCode, 0);
    // Exit logged off.
    EXPECT_EQ(JournalCount(pbx, "ClientGate.Logout"), 1u);
}

// An attempt that hangs in the PBX (its gate never answers the attempt's
// ping, and the library's request time-out is a minute) does not hold up
// Exit: the program stops the attempt and ends at once.
TEST(QVUserMainWindow, ExitWhileARestorationAttemptHangsEndsAtOnce)
{
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, QV_PBX_FIXTURE, JournalPath()});
    UseStandIn(pbx);
    TCommandLine commandLine;
    QApplication application(commandLine.Argc, commandLine.Argv.data());
    TTimedRestoreCall restoreCall;

    std::atomic<bool> programEnded{false};
    std::chrono::steady_clock::time_point exitAt;
    std::thread script([&] {
        const auto exitProgram = [&] {
            exitAt = std::chrono::steady_clock::now();
            ExitProgram();
        };
        struct TExitAtEnd
        {
            decltype(exitProgram)& Exit;
            ~TExitAtEnd() { Exit(); }
        } exitAtEnd{exitProgram};
        ASSERT_TRUE(Eventually([] {
            const TWindowView view = LookAtWindow();
            return view.Visible && view.Page == pgLoggedIn && view.LoggedOn;
        }, 60)) << "no main window on its logged-in page";
        ASSERT_EQ(pbx.command("stall ClientGate.Ping"), "ok");
        ASSERT_EQ(pbx.command("drop AT_CLIENT_GATE").rfind("dropped ", 0), 0u);
        ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "AT_CLIENT_GATE stall ClientGate.Ping") >= 1; }))
            << "no restoration attempt reached the gate's ping";
    });
    const int exitCode = RunQVUser(QString::fromUtf8(QVUSER_DICTIONARY_DIR));
    const auto endedAt = std::chrono::steady_clock::now();
    programEnded = true;
    script.join();

    EXPECT_EQ(exitCode, 0);
    // Far below the library's minute.
    EXPECT_GT(restoreCall.Ended(), exitAt) << "the attempt had not ended when the program did";
    EXPECT_LT(restoreCall.Ended() - exitAt, ShutDownSlowdown * ExitBound);
    EXPECT_LT(endedAt - exitAt, ProgramEndSlowdown * ExitBound);
    ASSERT_EQ(pbx.command("release"), "ok");
}

// The attempt waits for the library behind another thread's call that
// hangs in the PBX (here a restore of its own, which has no cancel event):
// Exit cancels the attempt's wait, and the library ends the call that
// holds it, so neither holds up the end.
TEST(QVUserMainWindow, ExitWhileARestorationAttemptWaitsBehindAHangingCallEndsAtOnce)
{
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, QV_PBX_FIXTURE, JournalPath()});
    UseStandIn(pbx);
    TCommandLine commandLine;
    QApplication application(commandLine.Argc, commandLine.Argv.data());

    const auto stalledPings = [&pbx] { return JournalCount(pbx, "AT_CLIENT_GATE stall ClientGate.Ping"); };
    std::future<bool> holderCall;
    std::atomic<bool> attemptWaits{false};
    TTimedRestoreCall restoreCall;
    restoreCall.BeforeFirst = [&] {
        holderCall = std::async(std::launch::async, [] {
            bool compatible = true;
            return CLC_RestoreConnection(&compatible);
        });
        Eventually([&] { return stalledPings() >= 1; });
        attemptWaits = true;
    };

    std::atomic<bool> programEnded{false};
    std::chrono::steady_clock::time_point exitAt;
    std::thread script([&] {
        const auto exitProgram = [&] {
            exitAt = std::chrono::steady_clock::now();
            ExitProgram();
        };
        struct TExitAtEnd
        {
            decltype(exitProgram)& Exit;
            ~TExitAtEnd() { Exit(); }
        } exitAtEnd{exitProgram};
        ASSERT_TRUE(Eventually([] {
            const TWindowView view = LookAtWindow();
            return view.Visible && view.Page == pgLoggedIn && view.LoggedOn;
        }, 60)) << "no main window on its logged-in page";
        ASSERT_EQ(pbx.command("stall ClientGate.Ping"), "ok");
        ASSERT_EQ(pbx.command("drop AT_CLIENT_GATE").rfind("dropped ", 0), 0u);
        ASSERT_TRUE(Eventually([&] { return attemptWaits.load(); })) << "no restoration attempt began";
        ASSERT_GE(stalledPings(), 1u) << "the other thread's call did not reach the gate's ping";
        // The attempt is in its wait for the library by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });
    const int exitCode = RunQVUser(QString::fromUtf8(QVUSER_DICTIONARY_DIR));
    const auto endedAt = std::chrono::steady_clock::now();
    programEnded = true;
    script.join();

    EXPECT_EQ(exitCode, 0);
    EXPECT_GT(restoreCall.Ended(), exitAt) << "the attempt had not ended when the program did";
    EXPECT_LT(restoreCall.Ended() - exitAt, ShutDownSlowdown * ExitBound);
    EXPECT_LT(endedAt - exitAt, ProgramEndSlowdown * ExitBound);
    ASSERT_TRUE(holderCall.valid());
    const bool holderEnded =
        holderCall.wait_until(exitAt + ShutDownSlowdown * ExitBound) == std::future_status::ready;
    ASSERT_EQ(pbx.command("release"), "ok");
    ASSERT_TRUE(holderEnded) << "the call that held the library still hangs";
    // Cancelled: the PBX never answered it.
    EXPECT_FALSE(holderCall.get());
}

// The update procedure of another instance asks this one to close (its
// close-instance message to the identification window) while the link's
// restoration waits for a PBX that stopped answering: in the attempt's
// ping, or in the log-on again once the link is back. The pending call is
// cancelled and the program ends at once, not a library minute later.
// (One run of the program a test process: a test each.)
static void CloseInstanceWhileTheGateHolds(const char* member)
{
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, QV_PBX_FIXTURE, JournalPath()});
    UseStandIn(pbx);
    TCommandLine commandLine;
    QApplication application(commandLine.Argc, commandLine.Argv.data());

    std::chrono::steady_clock::time_point closeAt{};
    std::thread script([&] {
        // Whatever fails on the way, the program is asked to close.
        const auto closeInstance = [&] {
            const HWND identification = FindWindowA("TQVORInstanceIdentificationWindowClass",
                                                    "{F57BA8FE-214A-4D3F-AFE3-BF2FE63F16FA}");
            closeAt = std::chrono::steady_clock::now();
            if (identification == nullptr || !PostMessageA(identification, DLLMSG_CLOSE_INSTANCE, 0, 0))
                ExitProgram();
        };
        struct TCloseAtEnd
        {
            decltype(closeInstance)& Close;
            ~TCloseAtEnd() { Close(); }
        } closeAtEnd{closeInstance};
        ASSERT_TRUE(Eventually([] {
            const TWindowView view = LookAtWindow();
            return view.Visible && view.Page == pgLoggedIn && view.LoggedOn;
        }, 60)) << "no main window on its logged-in page";
        const std::string stalled = std::string("AT_CLIENT_GATE stall ") + member;
        ASSERT_EQ(JournalCount(pbx, stalled), 0u);
        ASSERT_EQ(pbx.command(std::string("stall ") + member), "ok");
        ASSERT_EQ(pbx.command("drop AT_CLIENT_GATE").rfind("dropped ", 0), 0u);
        ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, stalled) >= 1; }, 60))
            << "the restoration did not reach " << member;
    });
    const int exitCode = RunQVUser(QString::fromUtf8(QVUSER_DICTIONARY_DIR));
    const auto endedAt = std::chrono::steady_clock::now();
    script.join();
    ASSERT_EQ(pbx.command("release"), "ok");

    EXPECT_EQ(exitCode, 0);
    EXPECT_LT(endedAt - closeAt, ProgramEndSlowdown * ExitBound)
        << std::chrono::duration_cast<std::chrono::milliseconds>(endedAt - closeAt).count() << " ms";
}

TEST(QVUserMainWindow, CloseInstanceWhileARestorationAttemptHangsEndsAtOnce)
{
    CloseInstanceWhileTheGateHolds("ClientGate.Ping");
}

TEST(QVUserMainWindow, CloseInstanceWhileTheLogOnAfterARestorationHangsEndsAtOnce)
{
    CloseInstanceWhileTheGateHolds("ClientGate.login");
}

// The log-on dialog while the PBX holds the log-on call: the dialog keeps
// painting (its status line counts), Cancel ends the attempt at once, and
// the program then ends without waiting out the library's minute for the
// abandoned call; the PBX saw one log-on of alice and no session is left.
TEST(QVUserMainWindow, AStalledLogOnKeepsTheDialogPaintingAndCancelEndsItAndTheProgramAtOnce)
{
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, QV_PBX_FIXTURE, JournalPath()});
    UseStandIn(pbx);
    ASSERT_EQ(pbx.command("stall ClientGate.login"), "ok");
    std::string programName = "QVUser";
    char* argv[] = {programName.data(), nullptr};
    int argc = 1;
    QApplication application(argc, argv);

    // Program thread only: the visible log-on dialog.
    const auto dialog = [] () -> QDialog* {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == QStringLiteral("LoginDlg") && widget->isVisible())
                return qobject_cast<QDialog*>(widget);
        return nullptr;
    };
    struct TLook
    {
        QString Status;
        QImage Picture;
    };
    const auto look = [&] {
        return OnProgramThread([&] {
                   TLook seen;
                   if (QDialog* d = dialog())
                   {
                       if (auto* status = d->findChild<QLabel*>(QStringLiteral("lStatus")))
                           seen.Status = status->text();
                       seen.Picture = d->grab().toImage();
                   }
                   return seen;
               })
            .value_or(TLook{});
    };

    std::chrono::steady_clock::time_point cancelledAt{}, closedAfter{};
    bool closedByCancel = false;
    std::atomic<bool> dialogFinished{false};
    TLook first, second;
    std::thread script([&] {
        const TExitProgramAtEnd exitAtEnd;
        ASSERT_TRUE(Eventually([&] { return OnProgramThread([&] { return dialog() != nullptr; }).value_or(false); },
                               60))
            << "no log-on dialog";
        ASSERT_TRUE(OnProgramThread([&] {
                        QDialog* d = dialog();
                        auto* login = d->findChild<QComboBox*>(QStringLiteral("cbLogin"));
                        auto* password = d->findChild<QLineEdit*>(QStringLiteral("ePassword"));
                        auto* server = d->findChild<QComboBox*>(QStringLiteral("cbURL"));
                        auto* ok = d->findChild<QPushButton*>(QStringLiteral("bOK"));
                        if (!login || !password || !server || !ok)
                            return false;
                        login->setEditText(QStringLiteral("alice"));
                        password->setText(QStringLiteral("wonderland"));
                        server->setEditText(QStringLiteral("127.0.0.1"));
                        // Queued: the click's attempt runs in a loop of its own.
                        QMetaObject::invokeMethod(ok, &QPushButton::click, Qt::QueuedConnection);
                        return true;
                    }).value_or(false));
        ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "AT_CLIENT_GATE stall ClientGate.login") >= 1; }, 60))
            << "the log-on call did not reach the gate";
        first = look();
        ASSERT_TRUE(Eventually([&] {
            second = look();
            return !second.Status.isEmpty() && second.Status != first.Status;
        }, 10)) << "the status line stands at " << first.Status.toStdString();
        const bool clicked = OnProgramThread([&] {
                                 QDialog* d = dialog();
                                 auto* cancel = d ? d->findChild<QPushButton*>(QStringLiteral("bCancel")) : nullptr;
                                 if (cancel == nullptr)
                                     return false;
                                 // The attempt's wait looks for Cancel every 20 ms; the
                                 // dialog then ends.
                                 QObject::connect(d, &QDialog::finished, d, [&] {
                                     closedAfter = std::chrono::steady_clock::now();
                                     dialogFinished = true;
                                 });
                                 cancelledAt = std::chrono::steady_clock::now();
                                 cancel->click();
                                 return true;
                             }).value_or(false);
        ASSERT_TRUE(clicked) << "no Cancel button";
        closedByCancel = Eventually([&] { return dialogFinished.load(); }, 10);
    });
    RunQVUser(QString::fromUtf8(QVUSER_DICTIONARY_DIR));
    const auto endedAt = std::chrono::steady_clock::now();
    script.join();

    EXPECT_TRUE(first.Status.startsWith(QStringLiteral("Connecting to 127.0.0.1... "))) << first.Status.toStdString();
    EXPECT_TRUE(second.Status.startsWith(QStringLiteral("Connecting to 127.0.0.1... "))) << second.Status.toStdString();
    EXPECT_FALSE(first.Picture.isNull());
    EXPECT_NE(first.Picture, second.Picture) << "the dialog was not painted again while it waited";
    EXPECT_TRUE(closedByCancel) << "Cancel did not close the dialog";
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(closedAfter - cancelledAt).count(), 1000);
    // Far below the library's minute; a loaded machine still makes it.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::seconds>(endedAt - cancelledAt).count(), 20);
    // One log-on, held until the program's cancel closed its connection
    // (the stand-in then journals the call it could no longer answer).
    EXPECT_EQ(JournalCount(pbx, "AT_CLIENT_GATE stall ClientGate.login"), 1u);
    EXPECT_LE(JournalCount(pbx, "call ClientGate.login"), 1u);
    ASSERT_EQ(pbx.command("release"), "ok");
}

// carol works as a user and as an operator/agent: her first log-on asks
// for the roles, she adds the agent role and the PBX switches her groups
// on; a change of her operator profile at the PBX is told by a popup; the
// next log-on (after the PBX dropped the link) takes the stored roles
// without asking.
TEST(QVUserMainWindow, RolesAreAskedAtTheFirstLogOnAndTakenFromTheDefaultsAtTheNext)
{
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, QV_PBX_FIXTURE, JournalPath()});
    UseStandIn(pbx);
    TCommandLine commandLine("carol", "switchboard");
    QApplication application(commandLine.Argc, commandLine.Argv.data());
    TShowCounter dialogs(QStringLiteral("UserModeOnLogonForm"));
    application.installEventFilter(&dialogs);
    std::thread script([&] {
        const TExitProgramAtEnd exitAtEnd;
        ASSERT_TRUE(Eventually([] { return OnProgramThread([] { return RoleDialog() != nullptr; }).value_or(false); },
                               60))
            << "no role dialog";
        fs::create_directories(QV_TEST_ARTIFACTS);
        const std::string path = std::string(QV_TEST_ARTIFACTS) + "/UserModeOnLogonForm.png";
        EXPECT_TRUE(OnProgramThread([path] { return GrabWidget(RoleDialog(), path); }).value_or(false))
            << "the role dialog is blank";
        std::cout << "role dialog picture: " << path << std::endl;
        const std::optional<bool> chosen = OnProgramThread([] {
            QDialog* dialog = RoleDialog();
            QCheckBox* user = RoleBox(dialog, 0);
            QCheckBox* agent = RoleBox(dialog, 1);
            QCheckBox* admin = RoleBox(dialog, 2);
            const bool shown = user != nullptr && agent != nullptr && admin != nullptr && user->isChecked() &&
                               !user->isEnabled() && !agent->isChecked() && agent->isEnabled() &&
                               !admin->isChecked() &&
                               dialog->windowTitle() == QStringLiteral("carol role and location");
            if (agent != nullptr)
                agent->click();
            if (auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("bOK")))
                QMetaObject::invokeMethod(ok, &QPushButton::click, Qt::QueuedConnection);
            return shown;
        });
        EXPECT_TRUE(chosen.value_or(false)) << "the dialog did not offer the roles as the profile says";

        ASSERT_TRUE(Eventually([] {
            const TWindowView view = LookAtWindow();
            return view.Visible && view.Page == pgLoggedIn && view.LoggedOn;
        }, 60)) << "no main window on its logged-in page";
        // The three groups of the profile switched on, then announced.
        bool switched = false;
        for (const std::string& line : pbx.journal())
            if (line.find("ClientGate.SwitchToMode") != std::string::npos)
                switched = line.find("AsUser=true") != std::string::npos &&
                           line.find("dbID=401") != std::string::npos && line.find("dbID=402") != std::string::npos &&
                           line.find("dbID=403") != std::string::npos;
        EXPECT_TRUE(switched) << "no SwitchToMode with the groups on";
        EXPECT_EQ(JournalCount(pbx, "ClientGate.SetAgentOMState"), 1u);

        // The PBX tells that the operator profile changed.
        const QString notice = QStringLiteral(
            "Your profile defining membership in Operator and ACD groups has been modified by an Administrator. "
            "The changes will become effective the next time you log in.");
        ASSERT_EQ(pbx.command("push Client2UI UINotification " + ProfileChangedNotification()), "ok");
        EXPECT_TRUE(Eventually([&] { return LookAtPopup(notice).Open; }, 30)) << "no profile-changed popup";

        // The link drops; the program logs on again, in the stored roles.
        ASSERT_EQ(pbx.command("drop AT_CLIENT_GATE").rfind("dropped ", 0), 0u);
        ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.SwitchToMode") == 2; }, 60))
            << "no second log-on that switched the mode";
        EXPECT_TRUE(Eventually([] {
            const TWindowView view = LookAtWindow();
            return view.Page == pgLoggedIn && !view.Reconnecting;
        }, 60)) << "the window did not come back to its logged-in page";
        EXPECT_EQ(JournalCount(pbx, "ClientGate.login"), 2u);
        EXPECT_EQ(dialogs.Count(), 1) << "the second log-on asked for the roles";
    });
    EXPECT_EQ(RunQVUser(QString::fromUtf8(QVUSER_DICTIONARY_DIR)), 0);
    script.join();
    application.removeEventFilter(&dialogs);
    EXPECT_EQ(JournalCount(pbx, "ClientGate.Logout"), 1u);
}

// alice leaves her desk: with the stored idle timeouts (Be Right Back after
// 5 minutes, Not Available 10 minutes later) and the monitor's clock moved
// by the script, the one-second idle check sends both presences; Exit logs
// her out as Logged Out. The log-on sent both presences first.
TEST(QVUserMainWindow, IdleTimeSendsBeRightBackThenNotAvailableAndExitLoggedOut)
{
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, QV_PBX_FIXTURE, JournalPath()});
    UseStandIn(pbx);
    TCommandLine commandLine;
    QApplication application(commandLine.Argc, commandLine.Argv.data());
    std::atomic<double> idleMinutes{0};
    SetPresenceMonitorClock([&idleMinutes] { return 46000.0 + idleMinutes.load() / (24.0 * 60.0); });
    std::thread script([&] {
        const TExitProgramAtEnd exitAtEnd;
        ASSERT_TRUE(Eventually([] {
            const TWindowView view = LookAtWindow();
            return view.Visible && view.Page == pgLoggedIn && view.LoggedOn;
        }, 60)) << "no main window on its logged-in page";
        EXPECT_GE(JournalCount(pbx, "ClientGate.ChangeUserPresence Client_Avaliable"), 1u);
        // alice has no operator/agent role: her agent presence is Logged Out.
        EXPECT_GE(JournalCount(pbx, "ClientGate.ChangeAgentPresence {presence=Client_LoggedOut"), 1u);
        EXPECT_EQ(JournalCount(pbx, "ClientGate.ChangeUserPresence Client_BeRightBack"), 0u);

        idleMinutes = 5;
        EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.ChangeUserPresence Client_BeRightBack") == 1; },
                               30))
            << "no Be Right Back after 5 idle minutes";
        idleMinutes = 15;
        EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.ChangeUserPresence Client_NotAvaliable") == 1; },
                               30))
            << "no Not Available after 15 idle minutes";

        // The PBX reports call rules: the status line shows their picture.
        ASSERT_EQ(pbx.command("push Client2UI ClientNotify " + CallRulesStatusNotice()), "ok");
        EXPECT_TRUE(Eventually([] {
            return OnProgramThread([] {
                       TUserMainForm* form = MainForm();
                       QWidget* image = form ? form->findChild<QWidget*>(QStringLiteral("CHRStatusImage")) : nullptr;
                       return image != nullptr && image->isVisibleTo(form);
                   })
                .value_or(false);
        }, 30)) << "no call-rule picture";
    });
    EXPECT_EQ(RunQVUser(QString::fromUtf8(QVUSER_DICTIONARY_DIR)), 0);
    script.join();
    SetPresenceMonitorClock({});
    EXPECT_EQ(JournalCount(pbx, "ClientGate.ChangeUserPresence Client_LoggedOut"), 1u);
    EXPECT_EQ(JournalCount(pbx, "ClientGate.Logout"), 1u);
    // Logged Out went before the log-out.
    const std::vector<std::string> lines = pbx.journal();
    const auto loggedOut = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("ClientGate.ChangeUserPresence Client_LoggedOut") != std::string::npos;
    });
    const auto logout = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("ClientGate.Logout") != std::string::npos;
    });
    EXPECT_LT(loggedOut - lines.begin(), logout - lines.begin());
}

// The actions after log-on (a phone stub that offers its keys stands in for
// the calls subsystem): what a connected, unbound user may do is on, the
// rest off; Be Right Back chosen from the presence menu reaches the PBX; a
// cut link turns the connected actions off until the link is back.
TEST(QVUserMainWindow, ActionsFollowTheLinkAndThePresenceMenuReachesThePBX)
{
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, QV_PBX_FIXTURE, JournalPath()});
    UseStandIn(pbx);
    TCommandLine commandLine;
    QApplication application(commandLine.Argc, commandLine.Argv.data());
    TFakeMainCalls calls;
    calls.Phone.Shown = 0x1E;   // DTMF, DND, Conference, Mute
    calls.Phone.Enabled = 0x1E;
    calls.Phone.Checked = 1u << 2; // DND on
    ICallsServices* previous = SetCallsServices(&calls);

    // The state of the named actions, on the program's thread.
    const auto enabled = [](std::vector<std::string> names) {
        return OnProgramThread([names] {
                   std::map<std::string, bool> states;
                   if (TUserMainForm* form = MainForm())
                       for (const std::string& name : names)
                           if (QAction* action = form->Action(QString::fromStdString(name)))
                               states[name] = action->isEnabled();
                   return states;
               })
            .value_or(std::map<std::string, bool>{});
    };
    const std::vector<std::string> connectedOnly = {"actBind", "actViewAddressBook", "actViewVoiceMail",
                                                    "actViewLogFile", "actPresence", "actUserPreferences",
                                                    "actChangePassword", "actIM"};
    const std::vector<std::string> neverNow = {"actCancelBind", "actVoiceCall", "actConference", "actVideoCall",
                                               "actKill", "actHoldRetrieve", "actTransfer", "actConnect"};

    std::thread script([&] {
        const TExitProgramAtEnd exitAtEnd;
        ASSERT_TRUE(Eventually([] {
            const TWindowView view = LookAtWindow();
            return view.Visible && view.Page == pgLoggedIn && view.LoggedOn;
        }, 60)) << "no main window on its logged-in page";
        for (const auto& [name, on] : enabled(connectedOnly))
            EXPECT_TRUE(on) << name << " is off for a connected user";
        for (const auto& [name, on] : enabled(neverNow))
            EXPECT_FALSE(on) << name << " is on for an unbound user without sessions";

        // The phone keys show for the stub; the window is grabbed with them.
        EXPECT_TRUE(OnProgramThread([] {
                        TUserMainForm* form = MainForm();
                        QWidget* panel = form ? form->findChild<QWidget*>(QStringLiteral("PhoneFunctionsPanel")) : nullptr;
                        return panel != nullptr && panel->isVisible();
                    }).value_or(false))
            << "no phone-function panel";
        EXPECT_TRUE(GrabWindow("UserMainForm-PhoneFunctions.png")) << "the window with the phone keys is blank";

        // The presence menu, owner-drawn, kept for a look.
        fs::create_directories(QV_TEST_ARTIFACTS);
        const std::string menuPath = std::string(QV_TEST_ARTIFACTS) + "/PresencePopup.png";
        EXPECT_TRUE(OnProgramThread([menuPath] {
                        TUserMainForm* form = MainForm();
                        QMenu* menu = form ? form->findChild<QMenu*>(QStringLiteral("PresencePopup")) : nullptr;
                        if (menu == nullptr)
                            return false;
                        menu->popup(QPoint(10, 10));
                        const bool drawn = GrabWidget(menu, menuPath);
                        menu->hide();
                        return drawn;
                    }).value_or(false))
            << "the presence menu is blank";

        // Be Right Back from the Actions menu's presence items.
        const std::optional<bool> chosen = OnProgramThread([] {
            TUserMainForm* form = MainForm();
            QMenu* menu = form ? form->findChild<QMenu*>(QStringLiteral("miPresence")) : nullptr;
            if (menu == nullptr)
                return false;
            for (QAction* item : menu->actions())
                if (item->property("ImageIndex").toInt() == Client_BeRightBack && item->property("Tag").toInt() == 0)
                {
                    item->trigger();
                    return true;
                }
            return false;
        });
        EXPECT_TRUE(chosen.value_or(false)) << "no Be Right Back item";
        EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, "ClientGate.ChangeUserPresence Client_BeRightBack") == 1; },
                               30))
            << "Be Right Back did not reach the PBX";

        // The link is cut: the connected actions go off.
        ASSERT_EQ(pbx.command("down AT_CLIENT_GATE").rfind("down ", 0), 0u);
        ASSERT_TRUE(Eventually([] { return LookAtWindow().Page == pgRestoreConnection; }))
            << "no connection-lost page";
        EXPECT_TRUE(Eventually([&] {
            for (const auto& [name, on] : enabled(connectedOnly))
                if (on)
                    return false;
            return true;
        })) << "connected actions stay on without the link";
        ASSERT_EQ(pbx.command("up AT_CLIENT_GATE"), "ok");
        EXPECT_TRUE(Eventually([&] {
            const TWindowView view = LookAtWindow();
            if (view.Page != pgLoggedIn || view.Reconnecting)
                return false;
            for (const auto& [name, on] : enabled(connectedOnly))
                if (!on)
                    return false;
            return true;
        }, 60)) << "the actions did not come back with the link";
    });
    EXPECT_EQ(RunQVUser(QString::fromUtf8(QVUSER_DICTIONARY_DIR)), 0);
    script.join();
    SetCallsServices(previous);
}

// The user's sessions (a session list standing in for the calls subsystem)
// in the session area after log-on: a ringing, a connected, a held, an
// encrypted and an orphaned call, one row each in list order; the hold
// button of the tool bar holds the selected row's call.
TEST(QVUserMainWindow, TheSessionAreaShowsTheUsersCallsAndTheHoldButtonActsOnTheSelectedOne)
{
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, QV_PBX_FIXTURE, JournalPath()});
    UseStandIn(pbx);
    TCommandLine commandLine;
    QApplication application(commandLine.Argc, commandLine.Argv.data());
    TFakeMainCalls calls;
    const TDateTime now = QDateTimeToDateTime(QDateTime::currentDateTime());
    const auto add = [&](const char* name, TSessionCmdSet commands, const char* state, bool connected) {
        TFakeMainSession* session = calls.Sessions.Add(QString::fromLatin1(name), commands);
        session->State = QString::fromLatin1(state);
        session->Connected = connected;
        session->Start = now - 95.0 / 86400;
        return session;
    };
    const auto bits = [](std::initializer_list<TSessionCmd> commands) {
        TSessionCmdSet set = 0;
        for (TSessionCmd command : commands)
            set = static_cast<TSessionCmdSet>(set | SessionCmdBit(command));
        return set;
    };
    add("Bob Ringing", bits({Answer, Reject}), "Ringing", false);
    TFakeMainSession* connected = add("Carol Connected", bits({Hold, Disc, Transfer}), "Connected", true);
    add("Dave Held", bits({Retrieve, Disc}), "On hold", false);
    TFakeMainSession* encrypted = add("Eve Encrypted", bits({Hold, Disc}), "Connected", true);
    encrypted->Encryption = 1;
    encrypted->EncryptionText = QStringLiteral("AES-128 SRTP, MIKEY DH");
    TFakeMainSession* orphaned = add("Frank Queue", bits({Answer}), "Ringing", false);
    orphaned->Group.Lo = 777;
    orphaned->Group.Hi = 0;
    ICallsServices* previous = SetCallsServices(&calls);

    std::thread script([&] {
        const TExitProgramAtEnd exitAtEnd;
        ASSERT_TRUE(Eventually([] {
            const TWindowView view = LookAtWindow();
            return view.Visible && view.Page == pgLoggedIn && view.LoggedOn;
        }, 60)) << "no main window on its logged-in page";

        // The calls subsystem announces its sessions.
        const std::optional<std::vector<ISession*>> rows = OnProgramThread([] {
            UI_Notification(KM_SESSION_CHANGED);
            TUserMainForm* form = MainForm();
            return form != nullptr && form->UserSessionsFrame()->isVisible() ? form->UserSessionsFrame()->Sessions()
                                                                            : std::vector<ISession*>{};
        });
        ASSERT_TRUE(rows.has_value());
        ASSERT_EQ(rows->size(), 5u) << "the user's frame does not show the five calls";
        for (size_t i = 0; i < rows->size(); ++i)
            EXPECT_EQ((*rows)[i], calls.Sessions.Sessions[i].get());
        const std::optional<int> orphanedHeight = OnProgramThread([orphaned] {
            const TSessionsFrame* frame = MainForm()->UserSessionsFrame();
            return frame->RowRect(orphaned).height() - frame->RowRect(frame->Sessions().front()).height();
        });
        EXPECT_GT(orphanedHeight.value_or(0), 0) << "the orphaned row has no line for its group";

        // The connected call selected; the tool bar's hold button holds it.
        const std::optional<bool> held = OnProgramThread([connected] {
            TUserMainForm* form = MainForm();
            form->UserSessionsFrame()->SelectSession(connected);
            auto* toolBar = form->findChild<QToolBar*>(QStringLiteral("ToolBar"));
            auto* hold = toolBar ? toolBar->findChild<QToolButton*>(QStringLiteral("tbHold")) : nullptr;
            if (hold == nullptr || !hold->isEnabled())
                return false;
            hold->click();
            return true;
        });
        EXPECT_TRUE(held.value_or(false)) << "the hold button is not on for the selected call";
        EXPECT_EQ(OnProgramThread([&calls] { return calls.Sessions.Executed; }).value_or(QStringList{}),
                  QStringList{QStringLiteral("command Carol Connected 5")});

        // The session area, kept for a look: as the user first sees it, and
        // with the command buttons of the appearance preferences.
        fs::create_directories(QV_TEST_ARTIFACTS);
        const auto grabArea = [](const std::string& name) {
            const std::string path = std::string(QV_TEST_ARTIFACTS) + "/" + name;
            std::cout << "session area picture: " << path << std::endl;
            return OnProgramThread([path] {
                       TUserMainForm* form = MainForm();
                       return GrabWidget(form ? form->findChild<QWidget*>(QStringLiteral("SessionHolderPanel")) : nullptr,
                                         path);
                   })
                .value_or(false);
        };
        EXPECT_TRUE(grabArea("SessionHolderPanel.png")) << "the session area is blank";
        OnProgramThread([] {
            TClientState::Instance().UserPreferences().SessionAppearance().ShowCtrlButtons = true;
            UI_Notification(KM_USER_PREFERENCES_CHANGED);
            return true;
        });
        EXPECT_TRUE(grabArea("SessionHolderPanel-Buttons.png")) << "the session area with buttons is blank";
        // The buttons' pictures are drawn transparent: no key colour shows.
        const std::optional<int> keyColoured = OnProgramThread([] {
            TUserMainForm* form = MainForm();
            const QImage image = form->findChild<QWidget*>(QStringLiteral("SessionHolderPanel"))->grab().toImage();
            int count = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    count += image.pixel(x, y) == qRgb(255, 0, 255) ? 1 : 0;
            return count;
        });
        EXPECT_EQ(keyColoured.value_or(-1), 0);
        EXPECT_TRUE(GrabWindow("UserMainForm-Sessions.png"));
    });
    EXPECT_EQ(RunQVUser(QString::fromUtf8(QVUSER_DICTIONARY_DIR)), 0);
    script.join();
    SetCallsServices(previous);
}
