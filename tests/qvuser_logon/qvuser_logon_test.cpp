// The client program QVUser against the stand-in PBX, as a user starts it:
// "u=<server> n=<login> p=<password>" on the command line, offscreen. Its
// debug output goes to a file named in the debug manager's ini file, which
// the manager looks for beside the executable, so the test runs a copy of
// the program from a folder of its own. The program ends through the
// close-instance message sent to its identification window, as the update
// procedure of another instance would.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "IPC_ClientLists.h"
#include "Pbx_Xdr.h"
#include "CountInFile.h"
#include "Eventually.h"
#include "ReadTextFile.h"
#include "SanitizerBuild.h"
#include "Stand_In_Pbx.h"
#include "qvplatform/win_messages.h"

extern char** environ;

namespace
{
namespace fs = std::filesystem;

constexpr UINT close_instance = 0x8514;

class Client_Program final
{
public:
    Client_Program(const fs::path& folder, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment)
    {
        std::vector<char*> argv;
        const std::string program = (folder / "QVUser").string();
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> env_texts;
        for (char** e = environ; *e != nullptr; ++e)
            env_texts.push_back(*e);
        for (const std::string& e : environment)
            env_texts.push_back(e);
        std::vector<char*> envp;
        for (std::string& e : env_texts)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
    }
    ~Client_Program()
    {
        if (pid_ > 0)
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The exit status within the time, else -1.
    int wait(int seconds)
    {
        int status = 0;
        const bool ended = Eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
        if (!ended)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

// The lines of the log holding a text, in their order; position of each.
size_t Position(const std::string& log, const std::string& text, size_t from = 0)
{
    return log.find(text, from);
}

// A folder with a copy of the program, its translations and a debug
// manager ini that logs the given channels to work/debug.log.
fs::path Prepare_Work(const std::string& name)
{
    const fs::path work = fs::path(std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "/tmp") /
                          (name + "." + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path built = fs::path(QV_QVUSER_PROGRAM);
    fs::copy_file(built, work / "QVUser");
    for (const auto& entry : fs::directory_iterator(built.parent_path()))
        if (entry.path().extension() == ".qm")
            fs::copy_file(entry.path(), work / entry.path().filename());
    std::ofstream ini(work / "QVUser.ini");
    ini << "[Debug_Manager]\nenabled = 1\nlog_device = " << (work / "debug.log").string() << "\n";
    for (const char* channel : {"client_state", "connection", "message_receiver", "ui_notify", "address_book",
                                "main_window"})
        ini << "[" << channel << "]\nenabled = 1\nmax_level = 9\n";
    return work;
}

// Alice's fixture with her password replaced, so the test's password is a
// text found nowhere else.
fs::path Fixture_With_Password(const fs::path& work, const std::string& password)
{
    std::string text = ReadTextFile(std::string(QV_QVUSER_FIXTURES) + "/alice.ini");
    const std::string line = "password = wonderland";
    const size_t at = text.find(line);
    if (at != std::string::npos)
        text.replace(at, line.size(), "password = " + password);
    const fs::path fixture = work / "alice.ini";
    std::ofstream(fixture) << text;
    return fixture;
}

std::vector<std::string> Pbx_Environment(const Stand_In_Pbx& pbx)
{
    return {"QT_QPA_PLATFORM=offscreen", "QV_APP_PORT_0=" + std::to_string(pbx.port(AT_SC)),
            "QV_APP_PORT_17=" + std::to_string(pbx.port(AT_FILE_MANAGER)),
            "QV_APP_PORT_20=" + std::to_string(pbx.port(AT_CLIENT_GATE))};
}

bool Journal_Has(const Stand_In_Pbx& pbx, const std::string& call)
{
    for (const std::string& line : pbx.journal())
        if (line.find(call) != std::string::npos)
            return true;
    return false;
}

// Occurrences of the text in the file, as UTF-8 and as UTF-16 (Qt's strings).
[[maybe_unused]] int Occurrences(const fs::path& file, const std::string& text)
{
    std::string wide;
    for (char c : text)
    {
        wide.push_back(c);
        wide.push_back('\0');
    }
    const std::vector<int> counts = CountInFile(file, {text, wide});
    return counts[0] < 0 ? -1 : counts[0] + counts[1];
}
} // namespace

TEST(QVUserLogon, LogsOnRunsTheAfterLogonSequenceRoutesAPushAndEndsOnCloseInstance)
{
    const fs::path work = fs::path(std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "/tmp") /
                          ("qvuser_logon." + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    const fs::path built = fs::path(QV_QVUSER_PROGRAM);
    fs::copy_file(built, work / "QVUser");
    for (const auto& entry : fs::directory_iterator(built.parent_path()))
        if (entry.path().extension() == ".qm")
            fs::copy_file(entry.path(), work / entry.path().filename());
    const fs::path log = work / "debug.log";
    {
        std::ofstream ini(work / "QVUser.ini");
        ini << "[Debug_Manager]\nenabled = 1\nlog_device = " << log.string() << "\n";
        for (const char* channel : {"client_state", "connection", "message_receiver", "ui_notify"})
            ini << "[" << channel << "]\nenabled = 1\nmax_level = 9\n";
    }

    Stand_In_Pbx pbx({QV_PBX_PROGRAM, std::string(QV_QVUSER_FIXTURES) + "/alice.ini", (work / "journal").string()});
    // The library finds the system controller on its well-known port, moved
    // to the stand-in by the environment below.
    const std::string server = "127.0.0.1";
    Client_Program program(work, {"u=" + server, "n=alice", "p=wonderland"},
                           {"QT_QPA_PLATFORM=offscreen", "QV_APP_PORT_0=" + std::to_string(pbx.port(AT_SC)),
                            "QV_APP_PORT_17=" + std::to_string(pbx.port(AT_FILE_MANAGER)),
                            "QV_APP_PORT_20=" + std::to_string(pbx.port(AT_CLIENT_GATE))});
    ASSERT_TRUE(program.started());

    ASSERT_TRUE(Eventually([&] { return ReadTextFile(log).find("alice: UI_Notification(KM_LOGIN)") != std::string::npos; }))
        << ReadTextFile(log);
    std::string text = ReadTextFile(log);
    // Before the log-on has succeeded the login-name field says so.
    EXPECT_NE(Position(text, "Not connected: do_login(1) 0 = Login_Ok"), std::string::npos) << text;

    // The after-log-on sequence, step by step in its order.
    const char* const steps[] = {
        "alice: QVGroups.AfterSuccessLogin",
        "alice: Services.AfterSuccessLogin",
        "alice: UserMode.AfterSuccessLogin",
        "alice: UserMode.UpdateProfiles",
        "alice: UserProfiles.AfterSuccessLogin",
        "alice: Load - UserPreferences.Load",
        "alice: Load - TDialCenter.Instance.Load",
        "alice: Load - AddressBook.Instance.SynchronousLoad",
        "alice: Load - RoamingDataHolder.Load",
        "alice: Load - QVUserGraphicRes.Load",
        "KM_STATE_LOADED",
        "alice: Load\n",
        "alice: AddressBook.Instance.AfterSuccessLogin",
        "alice: UserPresence.GetOthersPresence",
        "alice: StartPresenceMonitoring",
        "alice: RegularCheck",
        "alice: Result := GetRoleAndLocation()\n",
        "alice: UserPresence.AfterSuccessLogin",
        "alice: BoundState.Load",
        "alice: PresenceAlerts.Load",
        "alice: TLog.Instance.StartDownload",
        "alice: TClientConnection.Instance.ReadyForClientNotification",
        "alice: UI_Notification(KM_LOGIN)",
    };
    size_t at = 0;
    for (const char* step : steps)
    {
        const size_t found = Position(text, step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << "\n" << text;
        at = found + 1;
    }

    // What the stand-in was asked on the way.
    const auto asked = [&](const std::string& call) {
        for (const std::string& line : pbx.journal())
            if (line.find(call) != std::string::npos)
                return true;
        return false;
    };
    for (const char* call : {"ClientGate.GetQVGroupsList", "ClientGate.GetUserProfiles", "GetUserProfilesBlock",
                             "ClientGate.GetOthersPresence", "ClientGate.GetAvailableLocations",
                             "ClientGate.GetLoggedInServices", "ClientGate.SubscribeToUserNotification",
                             "ClientGate.SwitchToMode", "ClientGate.SetUserLocation", "ClientGate.ChangeUserPresence",
                             "ClientGate.ReadyForClientNotification"})
        EXPECT_TRUE(asked(call)) << call;

    // A system-groups update pushed by the PBX reaches the system groups
    // through the receiver window and changes them.
    t_QVGroups_list groups{};
    groups.my_id = 1;
    t_QVGroups_item item{};
    item.id = 7;
    item.name = const_cast<char*>("Night shift");
    groups.items.count = 1;
    groups.items.items = &item;
    ASSERT_EQ(pbx.command("push Client2UI QVGroupsUpdate " + Pbx_Xdr_Hex<t_QVGroups_list, &XDR_t_QVGroups_list>(groups)),
              "ok");
    EXPECT_TRUE(Eventually([&] {
        const std::string now = ReadTextFile(log);
        const size_t update = now.find("QV Groups update: 1 systems");
        return update != std::string::npos && now.find("KM_QV_GROUPS_CHANGED", update) != std::string::npos;
    })) << ReadTextFile(log);

    // The update procedure's close request ends the program cleanly.
    const HWND identification = FindWindowA("TQVORInstanceIdentificationWindowClass",
                                            "{F57BA8FE-214A-4D3F-AFE3-BF2FE63F16FA}");
    ASSERT_NE(identification, nullptr);
    ASSERT_TRUE(PostMessageA(identification, close_instance, 0, 0));
    EXPECT_EQ(program.wait(30), 0);
    EXPECT_TRUE(asked("ClientGate.Logout"));
    text = ReadTextFile(log);
    const size_t logout = text.find("KM_LOGOUT");
    ASSERT_NE(logout, std::string::npos) << text;
    EXPECT_NE(text.find("KM_CLOSE", logout), std::string::npos);
    fs::remove_all(work);
}

TEST(QVUserLogon, WithoutCredentialsTheLogOnDialogWaitsAndCloseInstanceEndsTheProgram)
{
    const fs::path work = fs::path(std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "/tmp") /
                          ("qvuser_nologon." + std::to_string(getpid()));
    fs::remove_all(work);
    fs::create_directories(work);
    fs::copy_file(fs::path(QV_QVUSER_PROGRAM), work / "QVUser");

    Client_Program program(work, {}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(program.started());
    // The identification window exists from start-up on, before the log-on.
    HWND identification = nullptr;
    ASSERT_TRUE(Eventually([&] {
        identification = FindWindowA("TQVORInstanceIdentificationWindowClass", "{F57BA8FE-214A-4D3F-AFE3-BF2FE63F16FA}");
        return identification != nullptr;
    }));
    // Without a main window the close request ends the application, the
    // log-on dialog included.
    ASSERT_TRUE(PostMessageA(identification, close_instance, 0, 0));
    EXPECT_EQ(program.wait(30), 0);
    fs::remove_all(work);
}

// The password of the command line is readable by every local user in
// /proc/<pid>/cmdline only for the instant of start-up, and a core of the
// logged-on program holds it nowhere.
TEST(QVUserLogon, ThePasswordOfTheCommandLineIsNeitherInItsArgumentsNorInACore)
{
    const fs::path work = Prepare_Work("qvuser_secret");
    const std::string password = "Qv7Zebra9Umbrella4Lantern";
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, Fixture_With_Password(work, password).string(), (work / "journal").string()});
    Client_Program program(work, {"u=127.0.0.1", "n=alice", "p=" + password}, Pbx_Environment(pbx));
    ASSERT_TRUE(program.started());
    const fs::path log = work / "debug.log";
    ASSERT_TRUE(Eventually([&] { return ReadTextFile(log).find("alice: UI_Notification(KM_LOGIN)") != std::string::npos; }))
        << ReadTextFile(log);

    std::string arguments = ReadTextFile("/proc/" + std::to_string(program.pid()) + "/cmdline");
    EXPECT_EQ(arguments.find(password), std::string::npos);
    // The item stays, emptied.
    EXPECT_NE(arguments.find(std::string("n=alice\0p=", 10)), std::string::npos);

#if !QV_SANITIZER_BUILD
    // (Under AddressSanitizer or ThreadSanitizer the process maps terabytes
    // of shadow memory: a core of it takes minutes, so the sanitizer runs
    // check the arguments only.)
    // On disk, not in the memory file system of the test's stores (the
    // work folder): a core is hundreds of megabytes.
    std::string pattern = std::string(QV_CORE_FOLDER) + "/core.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path cores = pattern;
    const fs::path core = cores / "core";
    const std::string gcore = "gcore -o " + core.string() + " " + std::to_string(program.pid()) + " >" +
                              (work / "gcore.out").string() + " 2>&1";
    const int status = std::system(gcore.c_str());
    const fs::path written = core.string() + "." + std::to_string(program.pid());
    const bool dumped = status == 0 && fs::exists(written) && fs::file_size(written) > 0;
    const int occurrences = dumped ? Occurrences(written, password) : -1;
    fs::remove_all(cores);
    ASSERT_TRUE(dumped) << ReadTextFile(work / "gcore.out");
    EXPECT_EQ(occurrences, 0);
#endif

    const HWND identification = FindWindowA("TQVORInstanceIdentificationWindowClass",
                                            "{F57BA8FE-214A-4D3F-AFE3-BF2FE63F16FA}");
    ASSERT_NE(identification, nullptr);
    ASSERT_TRUE(PostMessageA(identification, close_instance, 0, 0));
    EXPECT_EQ(program.wait(30), 0);
    fs::remove_all(work);
}

namespace
{
// Whether a file of the current user's registry hive holds the text.
bool Registry_Holds(const std::string& text)
{
    const char* root = std::getenv("QV_REGISTRY_HKCU");
    if (root == nullptr || !fs::exists(root))
        return false;
    // The running program saves its hive through files it writes beside
    // and renames: a file listed a moment ago may be gone when the walk
    // steps past it, so a walk that trips over one starts again.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        std::error_code error;
        bool found = false;
        for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end; entry.increment(error))
            if (entry->is_regular_file(error) && ReadTextFile(entry->path()).find(text) != std::string::npos)
            {
                found = true;
                break;
            }
        if (found || !error)
            return found;
    }
    return false;
}
} // namespace

// Ctrl+C, SIGTERM and SIGHUP close the program as its Exit does: logged
// out at the PBX, the window's layout saved, exit code 0.
TEST(QVUserLogon, TerminationSignalsLogOutSaveTheSettingsAndExitWithZero)
{
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
    {
        SCOPED_TRACE(strsignal(number));
        if (const char* root = std::getenv("QV_REGISTRY_HKCU"))
            fs::remove_all(root);
        const fs::path work = Prepare_Work("qvuser_signal");
        Stand_In_Pbx pbx({QV_PBX_PROGRAM, std::string(QV_QVUSER_FIXTURES) + "/alice.ini", (work / "journal").string()});
        Client_Program program(work, {"u=127.0.0.1", "n=alice", "p=wonderland"}, Pbx_Environment(pbx));
        ASSERT_TRUE(program.started());
        const fs::path log = work / "debug.log";
        ASSERT_TRUE(Eventually([&] { return ReadTextFile(log).find("alice: UI_Notification(KM_LOGIN)") != std::string::npos; }))
            << ReadTextFile(log);
        ASSERT_FALSE(Registry_Holds("SessionAreaWidth"));

        ASSERT_EQ(kill(program.pid(), number), 0);
        EXPECT_EQ(program.wait(30), 0);
        EXPECT_TRUE(Journal_Has(pbx, "ClientGate.Logout"));
        const std::string text = ReadTextFile(log);
        const size_t logout = text.find("KM_LOGOUT");
        ASSERT_NE(logout, std::string::npos) << text;
        EXPECT_NE(text.find("KM_CLOSE", logout), std::string::npos);
        EXPECT_TRUE(Registry_Holds("SessionAreaWidth"));
        fs::remove_all(work);
    }
}

namespace
{
// An address book file of some 8 MB, whose load takes the program a good
// while: "large" is one book of contacts; "deep" is chains of books nested
// nearly as deep as a file may nest them, each book with contacts of its own.
std::string Large_Address_Book(bool deep)
{
    std::string text = "<AddressBook title=\"Address Book\">\n  <Vocabluary><p0>First Name</p0></Vocabluary>\n"
                       "  <Book title=\"Address Book\">\n";
    int contact = 0;
    const auto contacts = [&](int count) {
        std::string entries = "<Entries>";
        for (int i = 0; i < count; ++i)
            entries += "<Entry><p0>Contact number " + std::to_string(contact++) + "</p0></Entry>";
        return entries + "</Entries>\n";
    };
    constexpr size_t size = 8 * 1024 * 1024;
    if (!deep)
    {
        text += "<Book title=\"Local Address Book\">";
        while (text.size() < size)
            text += contacts(100);
        text += "</Book>\n";
    }
    for (int chain = 0; deep && text.size() < size; ++chain)
    {
        constexpr int nesting = 60;
        for (int level = 0; level < nesting; ++level)
            text += "<Book title=\"Chain " + std::to_string(chain) + " level " + std::to_string(level) + "\">" +
                    contacts(4);
        for (int level = 0; level < nesting; ++level)
            text += "</Book>";
        text += "\n";
    }
    return text + "  </Book>\n</AddressBook>\n";
}
} // namespace

// SIGTERM while the program loads a large or a deep address book at its
// log-on: the load stops at once, the program ends within a second, and
// the file is left as it was.
TEST(QVUserLogon, ATerminationSignalWhileTheAddressBookLoadsEndsTheProgramAtOnceAndKeepsTheFile)
{
    for (const bool deep : {false, true})
    {
        SCOPED_TRACE(deep ? "deep" : "large");
        if (const char* root = std::getenv("QV_REGISTRY_HKCU"))
            fs::remove_all(root);
        const fs::path work = Prepare_Work("qvuser_book_signal");
        {
            std::ofstream ini(work / "QVUser.ini", std::ios::app);
            ini << "[address_book]\nenabled = 1\nmax_level = 9\n";
        }
        const char* config = std::getenv("XDG_CONFIG_HOME");
        ASSERT_NE(config, nullptr);
        const fs::path folder = fs::path(config) / "Kovrin" / "QV Settings";
        fs::create_directories(folder);
        const fs::path book = folder / "address_book.xml";
        const std::string bytes = Large_Address_Book(deep);
        std::ofstream(book, std::ios::binary) << bytes;

        // The signal goes as soon as the program reads the file.
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, book.c_str(), IN_ACCESS), 0);
        Stand_In_Pbx pbx({QV_PBX_PROGRAM, std::string(QV_QVUSER_FIXTURES) + "/alice.ini", (work / "journal").string()});
        Client_Program program(work, {"u=127.0.0.1", "n=alice", "p=wonderland"}, Pbx_Environment(pbx));
        ASSERT_TRUE(program.started());
        pollfd ready{watch, POLLIN, 0};
        const bool reading = poll(&ready, 1, 60000) == 1;
        const auto signalled = std::chrono::steady_clock::now();
        ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
        ::close(watch);
        ASSERT_TRUE(reading) << "the program did not read its address book";

        EXPECT_EQ(program.wait(30), 0);
        const auto ended = std::chrono::steady_clock::now();
        // A second for the program as shipped; a sanitized one also checks
        // its whole heap for leaks at the end, seconds on a busy machine
        // (the log line below tells that the load was stopped).
#if QV_SANITIZER_BUILD
        constexpr auto bound = std::chrono::seconds(10);
#else
        constexpr auto bound = std::chrono::seconds(1);
#endif
        EXPECT_LT(ended - signalled, bound)
            << std::chrono::duration_cast<std::chrono::milliseconds>(ended - signalled).count() << " ms";
        const std::string log = ReadTextFile(work / "debug.log");
        EXPECT_NE(log.find("was stopped by the program's end"), std::string::npos) << log;
        EXPECT_EQ(ReadTextFile(book), bytes);
        fs::remove_all(work);
    }
}

namespace
{
// Where each text first occurs in the log, each after the one before it;
// the first that is missing or out of order, else empty.
std::string First_Out_Of_Order(const std::string& log, const std::vector<std::string>& texts)
{
    size_t at = 0;
    for (const std::string& t : texts)
    {
        const size_t found = log.find(t, at);
        if (found == std::string::npos)
            return t;
        at = found + 1;
    }
    return std::string();
}
} // namespace

// The window shows while the directory still fills: with the PBX holding
// the directory listing, the main window is shown and answers, and the
// rest of the after-log-on sequence waits for the listing. Once it
// comes, the sequence goes on in its order and ends with KM_LOGIN.
TEST(QVUserLogon, TheWindowShowsWhileTheDirectoryFillsAndTheSequenceGoesOnInItsOrderAfterIt)
{
    const fs::path work = Prepare_Work("qvuser_refresh_async");
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, std::string(QV_QVUSER_FIXTURES) + "/alice.ini", (work / "journal").string()});
    ASSERT_EQ(pbx.command("stall ClientGate_Blocks.GetAddressBookBlock"), "ok");
    Client_Program program(work, {"u=127.0.0.1", "n=alice", "p=wonderland"}, Pbx_Environment(pbx));
    ASSERT_TRUE(program.started());
    const fs::path log = work / "debug.log";
    ASSERT_TRUE(Eventually([&] { return ReadTextFile(log).find("alice: Main window shown") != std::string::npos; }))
        << ReadTextFile(log);
    ASSERT_TRUE(Eventually([&] { return Journal_Has(pbx, "AT_CLIENT_GATE stall ClientGate_Blocks.GetAddressBookBlock"); }));
    // Held a while longer: nothing of what follows the refresh runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string text = ReadTextFile(log);
    for (const char* later : {"Buddies.CleanBuddyList", "alice: AddressBook.Instance.AfterSuccessLogin",
                              "alice: UserPresence.GetOthersPresence", "UI_Notification(KM_LOGIN)"})
        EXPECT_EQ(text.find(later), std::string::npos) << later << " before the directory came\n" << text;
    EXPECT_EQ(First_Out_Of_Order(text, {"alice: Load\n", "Buddies.ReadBuddyList", "alice: Main window shown"}), "")
        << text;

    ASSERT_EQ(pbx.command("release"), "ok");
    ASSERT_TRUE(Eventually([&] { return ReadTextFile(log).find("alice: UI_Notification(KM_LOGIN)") != std::string::npos; }))
        << ReadTextFile(log);
    text = ReadTextFile(log);
    EXPECT_EQ(First_Out_Of_Order(text, {"alice: Load\n", "Buddies.ReadBuddyList", "alice: Main window shown",
                                        "Buddies.CleanBuddyList", "alice: AddressBook.Instance.AfterSuccessLogin",
                                        "alice: UserPresence.GetOthersPresence", "alice: StartPresenceMonitoring",
                                        "alice: RegularCheck", "alice: Result := GetRoleAndLocation()\n",
                                        "alice: UserPresence.AfterSuccessLogin", "alice: BoundState.Load",
                                        "alice: PresenceAlerts.Load", "alice: TLog.Instance.StartDownload",
                                        "alice: TClientConnection.Instance.ReadyForClientNotification",
                                        "alice: UI_Notification(KM_LOGIN)"}),
              "")
        << text;
    // The directory the listing brought is in the book once the sequence ended.
    EXPECT_TRUE(Journal_Has(pbx, "ClientGate_Blocks.GetSpeedDialBlock"));

    const HWND identification = FindWindowA("TQVORInstanceIdentificationWindowClass",
                                            "{F57BA8FE-214A-4D3F-AFE3-BF2FE63F16FA}");
    ASSERT_NE(identification, nullptr);
    ASSERT_TRUE(PostMessageA(identification, close_instance, 0, 0));
    EXPECT_EQ(program.wait(30), 0);
    fs::remove_all(work);
}

// Ending the program while the PBX holds the directory listing: the close
// request and SIGTERM end it with 0 (the held request
// is given a second, then cancelled, which cuts the connection's exchange,
// so no log-off reaches the PBX), and the steps after the refresh never run.
TEST(QVUserLogon, TheProgramEndsWhileTheDirectoryFillsWithoutTheRestOfTheSequence)
{
    for (const bool by_signal : {false, true})
    {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "close request");
        const fs::path work = Prepare_Work("qvuser_refresh_exit");
        Stand_In_Pbx pbx({QV_PBX_PROGRAM, std::string(QV_QVUSER_FIXTURES) + "/alice.ini", (work / "journal").string()});
        ASSERT_EQ(pbx.command("stall ClientGate_Blocks.GetAddressBookBlock"), "ok");
        Client_Program program(work, {"u=127.0.0.1", "n=alice", "p=wonderland"}, Pbx_Environment(pbx));
        ASSERT_TRUE(program.started());
        const fs::path log = work / "debug.log";
        ASSERT_TRUE(Eventually([&] { return ReadTextFile(log).find("alice: Main window shown") != std::string::npos; }))
            << ReadTextFile(log);
        ASSERT_TRUE(
            Eventually([&] { return Journal_Has(pbx, "AT_CLIENT_GATE stall ClientGate_Blocks.GetAddressBookBlock"); }));
        if (by_signal)
            ASSERT_EQ(kill(program.pid(), SIGTERM), 0);
        else
        {
            const HWND identification = FindWindowA("TQVORInstanceIdentificationWindowClass",
                                                    "{F57BA8FE-214A-4D3F-AFE3-BF2FE63F16FA}");
            ASSERT_NE(identification, nullptr);
            ASSERT_TRUE(PostMessageA(identification, close_instance, 0, 0));
        }
        EXPECT_EQ(program.wait(10), 0);
        const std::string text = ReadTextFile(log);
        EXPECT_NE(text.find("KM_LOGOUT"), std::string::npos) << text;
        for (const char* later : {"Buddies.CleanBuddyList", "alice: AddressBook.Instance.AfterSuccessLogin",
                                  "UI_Notification(KM_LOGIN)"})
            EXPECT_EQ(text.find(later), std::string::npos) << later << "\n" << text;
        fs::remove_all(work);
    }
}

// Ending the program while a large directory comes in from a PBX that
// answers: the listing stops at its next block, and the connection, intact,
// still carries the log-off; nothing after the refresh runs.
TEST(QVUserLogon, TheProgramEndsDuringTheRefreshOfALargeDirectoryAndStillLogsOff)
{
    const fs::path work = Prepare_Work("qvuser_refresh_large_exit");
    constexpr int users = 30000;
    std::string fixture = ReadTextFile(std::string(QV_QVUSER_FIXTURES) + "/alice.ini");
    for (int i = 1; i <= users; ++i)
        fixture += "[user user" + std::to_string(i) + "]\npassword = pw\nid = " + std::to_string(1000 + i) +
                   "\nfirst = First" + std::to_string(i) + "\nlast = Last" + std::to_string(i) +
                   "\nextension = " + std::to_string(10000 + i) + "\n";
    std::ofstream(work / "large.ini") << fixture;
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, (work / "large.ini").string(), (work / "journal").string()});
    Client_Program program(work, {"u=127.0.0.1", "n=alice", "p=wonderland"}, Pbx_Environment(pbx));
    ASSERT_TRUE(program.started());
    const fs::path log = work / "debug.log";
    ASSERT_TRUE(Eventually([&] { return ReadTextFile(log).find("alice: Main window shown") != std::string::npos; }))
        << ReadTextFile(log);
    const HWND identification = FindWindowA("TQVORInstanceIdentificationWindowClass",
                                            "{F57BA8FE-214A-4D3F-AFE3-BF2FE63F16FA}");
    ASSERT_NE(identification, nullptr);
    ASSERT_TRUE(PostMessageA(identification, close_instance, 0, 0));
    EXPECT_EQ(program.wait(30), 0);
    const std::string text = ReadTextFile(log);
    for (const char* later : {"Buddies.CleanBuddyList", "alice: AddressBook.Instance.AfterSuccessLogin",
                              "UI_Notification(KM_LOGIN)"})
        EXPECT_EQ(text.find(later), std::string::npos) << later << "\n" << text;
    EXPECT_TRUE(Journal_Has(pbx, "ClientGate.Logout"));
    // Stopped on the way: the whole listing takes one request per hundred.
    size_t blocks = 0;
    for (const std::string& line : pbx.journal())
        if (line.find("call ClientGate_Blocks.GetAddressBookBlock") != std::string::npos)
            ++blocks;
    EXPECT_GT(blocks, 0u);
    EXPECT_LT(blocks, static_cast<size_t>(users / 100));
    fs::remove_all(work);
}
