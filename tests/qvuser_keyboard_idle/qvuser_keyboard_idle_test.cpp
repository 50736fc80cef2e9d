// alice leaves her desk and comes back to the keyboard: the client program
// runs in this process (offscreen), logged on to the stand-in PBX, with the
// keyboard activity monitor library recording a virtual X server of the
// test's own. The monitor's clock is moved by the script; the pointer is
// left alone, so only the key typed with xdotool brings her back.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "PresenceMonitor.h"
#include "QVUserProgram.h"
#include "QVUserProgramThread.h"
#include "Stand_In_Pbx.h"
#include "UserMain.h"
#include "VirtualDisplay.h"

namespace
{
// The window's after-log-on sequence ended (KM_LOGIN armed its connection
// check); the window shows before that, while the directory fills.
bool LogOnSequenceEnded(const TUserMainForm& form)
{
    const auto* check = form.findChild<QTimer*>(QStringLiteral("ConnectionCheckTimer"));
    return check != nullptr && check->isActive();
}

size_t JournalCount(const Stand_In_Pbx& pbx, const std::string& text)
{
    size_t count = 0;
    for (const std::string& line : pbx.journal())
        if (line.find(text) != std::string::npos)
            ++count;
    return count;
}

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

bool LoggedIn()
{
    return OnProgramThread([] {
               TUserMainForm* form = MainForm();
               return form != nullptr && form->isVisible() && form->CurrentPage() == pgLoggedIn &&
                      LogOnSequenceEnded(*form);
           })
        .value_or(false);
}
} // namespace

// With the stored idle timeouts (Be Right Back after 5 minutes), 5 idle
// minutes send Be Right Back; one key press on the display sends Available.
TEST(QVUserKeyboardIdle, AKeyPressAnywhereOnTheDisplayEndsTheAutomaticBeRightBack)
{
    if (!VirtualDisplayProgramOnPath("Xvfb") || !VirtualDisplayProgramOnPath("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed";
    TVirtualDisplay display;
    ASSERT_FALSE(display.Name().empty()) << "Xvfb did not start";
    // The recorder's display; the widgets stay offscreen.
    setenv("DISPLAY", display.Name().c_str(), 1);
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, QV_PBX_FIXTURE, JournalPath()});
    UseStandIn(pbx);
    std::vector<std::string> words = {"QVUser", "u=127.0.0.1", "n=alice", "p=wonderland"};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    QApplication application(argc, argv.data());
    std::atomic<double> idleMinutes{0};
    SetPresenceMonitorClock([&idleMinutes] { return 46000.0 + idleMinutes.load() / (24.0 * 60.0); });
    const std::string available = "ClientGate.ChangeUserPresence Client_Avaliable";
    const std::string beRightBack = "ClientGate.ChangeUserPresence Client_BeRightBack";
    std::thread script([&] {
        const TExitProgramAtEnd exitAtEnd;
        ASSERT_TRUE(Eventually([] { return LoggedIn(); }, 60)) << "no main window on its logged-in page";
        // The log-on sends Available (more than once: the log-on itself and
        // the user machine's log-on event).
        ASSERT_GE(JournalCount(pbx, available), 1u);
        const size_t availableAtLogOn = JournalCount(pbx, available);

        idleMinutes = 5;
        ASSERT_TRUE(Eventually([&] { return JournalCount(pbx, beRightBack) == 1; }, 30))
            << "no Be Right Back after 5 idle minutes";
        // Nothing but the idle time changed: she stays away.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_EQ(JournalCount(pbx, available), availableAtLogOn);

        ASSERT_EQ(std::system(("DISPLAY=" + display.Name() + " xdotool key a").c_str()), 0);
        EXPECT_TRUE(Eventually([&] { return JournalCount(pbx, available) == availableAtLogOn + 1; }, 30))
            << "the key press did not bring Available back";
        EXPECT_EQ(JournalCount(pbx, beRightBack), 1u);
    });
    EXPECT_EQ(RunQVUser(QString::fromUtf8(QVUSER_DICTIONARY_DIR)), 0);
    script.join();
    SetPresenceMonitorClock({});
    unsetenv("DISPLAY");
    // The user presences in order: Available (log-on), Be Right Back, the
    // key's Available, and Logged Out at Exit.
    std::vector<std::string> presences;
    for (const std::string& line : pbx.journal())
    {
        const size_t at = line.find("ClientGate.ChangeUserPresence ");
        if (at != std::string::npos && (presences.empty() || presences.back() != line.substr(at)))
            presences.push_back(line.substr(at));
    }
    const std::vector<std::string> expected = {available, beRightBack, available,
                                               "ClientGate.ChangeUserPresence Client_LoggedOut"};
    ASSERT_EQ(presences.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(presences[i].rfind(expected[i], 0), 0u) << presences[i];
}
