// Two instances of the client program QVUser of one desktop user, as File,
// New Instance makes them: the first started as a user does, the second
// with "new", each logged on as another user at the stand-in PBX. Every
// window message one instance broadcasts to its own windows (KM_LOGOUT,
// KM_CLOSE, KM_FORCED_LOGOUT ...) stays in that process: the server ending
// the second one's session and its Exit leave the first one's session
// checks going, and the first one's Exit still logs it out at the PBX.
// Both orders of the two users are run.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Eventually.h"
#include "QVUserProcess.h"
#include "ReadTextFile.h"
#include "Stand_In_Pbx.h"

namespace
{
namespace fs = std::filesystem;

struct TUser
{
    std::string Login;
    std::string Password;
};

const TUser Alice{"alice", "wonderland"};
const TUser Carol{"carol", "switchboard"};

std::vector<std::string> PbxEnvironment(const Stand_In_Pbx& pbx)
{
    return {"QT_QPA_PLATFORM=offscreen", "QV_APP_PORT_0=" + std::to_string(pbx.port(AT_SC)),
            "QV_APP_PORT_17=" + std::to_string(pbx.port(AT_FILE_MANAGER)),
            "QV_APP_PORT_20=" + std::to_string(pbx.port(AT_CLIENT_GATE))};
}

// Journal lines holding every one of the texts.
size_t JournalCount(const Stand_In_Pbx& pbx, const std::vector<std::string>& texts)
{
    const std::vector<std::string> lines = pbx.journal();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return std::all_of(texts.begin(), texts.end(),
                           [&](const std::string& text) { return line.find(text) != std::string::npos; });
    }));
}

size_t Checks(const Stand_In_Pbx& pbx, const TUser& user)
{
    return JournalCount(pbx, {"call ClientGate.Test as " + user.Login});
}

size_t Logouts(const Stand_In_Pbx& pbx, const TUser& user)
{
    return JournalCount(pbx, {"call ClientGate.Logout ", " as " + user.Login});
}

bool LogHas(const fs::path& log, const std::string& text)
{
    return ReadTextFile(log).find(text) != std::string::npos;
}

// The instance's log-on has run its after-log-on sequence to the end.
bool LoggedOn(const fs::path& log, const TUser& user)
{
    return LogHas(log, user.Login + ": UI_Notification(KM_LOGIN)");
}

void RunSideBySide(const TUser& first, const TUser& second)
{
    SCOPED_TRACE(first.Login + " first, " + second.Login + " second");
    const std::vector<std::string> channels = {"client_state", "connection", "message_receiver", "ui_notify"};
    const fs::path firstWork = PrepareQVUserFolder("qvuser_first", QV_QVUSER_PROGRAM, channels);
    const fs::path secondWork = PrepareQVUserFolder("qvuser_second", QV_QVUSER_PROGRAM, channels);
    const fs::path firstLog = firstWork / "debug.log";
    const fs::path secondLog = secondWork / "debug.log";

    Stand_In_Pbx pbx({QV_PBX_PROGRAM, std::string(QV_QVUSER_FIXTURES) + "/two_users.ini",
                      (firstWork / "journal").string()});
    QVUserProcess firstProgram(firstWork, {"u=127.0.0.1", "n=" + first.Login, "p=" + first.Password},
                               PbxEnvironment(pbx));
    ASSERT_TRUE(firstProgram.started());
    ASSERT_TRUE(Eventually([&] { return LoggedOn(firstLog, first); })) << ReadTextFile(firstLog);

    // The second instance, as File, New Instance starts it.
    QVUserProcess secondProgram(secondWork, {"u=127.0.0.1", "n=" + second.Login, "p=" + second.Password, "new"},
                                PbxEnvironment(pbx));
    ASSERT_TRUE(secondProgram.started());
    ASSERT_TRUE(Eventually([&] { return LoggedOn(secondLog, second); })) << ReadTextFile(secondLog);
    ASSERT_TRUE(Eventually([&] { return Checks(pbx, first) >= 1; })) << "no session check of " << first.Login;

    // The server ends the second one's session (the newest notification
    // channel is the second instance's).
    ASSERT_EQ(pbx.command("push Client2UI ForcedLogout"), "ok");
    ASSERT_TRUE(Eventually([&] { return LogHas(secondLog, "KM_FORCED_LOGOUT"); }))
        << ReadTextFile(secondLog);
    // Then its Exit (SIGTERM closes the program as Exit does).
    ASSERT_EQ(kill(secondProgram.pid(), SIGTERM), 0);
    EXPECT_EQ(secondProgram.wait(30), 0);

    // The first one's session checks go on, every 5 s, and nothing of the
    // other's end reached its windows.
    const size_t before = Checks(pbx, first);
    EXPECT_TRUE(Eventually([&] { return Checks(pbx, first) >= before + 2; }, 20))
        << "the session checks of " << first.Login << " stopped";
    const std::string firstText = ReadTextFile(firstLog);
    for (const char* foreign : {"KM_LOGOUT", "KM_CLOSE", "KM_FORCED_LOGOUT", "Forced logout"})
        EXPECT_EQ(firstText.find(foreign), std::string::npos) << foreign << "\n" << firstText;
    EXPECT_EQ(Logouts(pbx, first), 0u);

    // The first one's Exit logs it out at the PBX, once.
    ASSERT_EQ(kill(firstProgram.pid(), SIGTERM), 0);
    EXPECT_EQ(firstProgram.wait(30), 0);
    EXPECT_EQ(Logouts(pbx, first), 1u);
    const std::string firstEnd = ReadTextFile(firstLog);
    const size_t logout = firstEnd.find("KM_LOGOUT");
    ASSERT_NE(logout, std::string::npos) << firstEnd;
    EXPECT_NE(firstEnd.find("KM_CLOSE", logout), std::string::npos);

    pbx.stop();
    fs::remove_all(firstWork);
    fs::remove_all(secondWork);
}
} // namespace

TEST(QVUserInstances, OneInstancesLogOffAndExitNeverReachTheOther)
{
    RunSideBySide(Alice, Carol);
    RunSideBySide(Carol, Alice);
}
