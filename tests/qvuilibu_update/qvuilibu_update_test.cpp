// The update procedure of the client library across processes, against the
// stand-in PBX. Each process is a copy of update_helper: the updater (the
// client program's connect with a recording resource provider and waiting
// dialog), other instances of the same executable (identity windows), and
// an instance of another executable; one test runs two instances of the
// client program itself. The installer is a shell script that writes a
// marker; the test signs it with keys it makes with gpg.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "ReadTextFile.h"
#include "Stand_In_Pbx.h"
#include "qvplatform/win_registry.h"

extern char** environ;

namespace
{
namespace fs = std::filesystem;

void Write_File(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A child process with its standard output read line by line and its
// standard input writable.
class Child final
{
public:
    Child(const std::string& program, const std::vector<std::string>& arguments,
          const std::vector<std::string>& environment = {})
    {
        int out[2], in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        std::vector<std::string> texts{program};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& t : texts)
            argv.push_back(t.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            env.push_back(*e);
        env.insert(env.end(), environment.begin(), environment.end());
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(in[0]);
        input_ = in[1];
        reader_ = std::thread([this, fd = out[0]] {
            std::string pending;
            char block[1024];
            for (ssize_t n; (n = read(fd, block, sizeof(block))) > 0;)
            {
                std::lock_guard<std::mutex> guard(lock_);
                pending.append(block, static_cast<size_t>(n));
                for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                    lines_.push_back(pending.substr(0, end));
                changed_.notify_all();
            }
            close(fd);
        });
    }
    ~Child()
    {
        if (pid_ > 0)
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0)
            close(input_);
        if (reader_.joinable())
            reader_.join();
    }
    bool started() const { return pid_ > 0; }

    // Waits for a line that begins with prefix; the line, or "" after the time.
    std::string wait_line(const std::string& prefix, int seconds = 30)
    {
        std::unique_lock<std::mutex> guard(lock_);
        std::string found;
        changed_.wait_for(guard, std::chrono::seconds(seconds), [&] {
            for (const std::string& line : lines_)
                if (line.compare(0, prefix.size(), prefix) == 0)
                    return found = line, true;
            return false;
        });
        return found;
    }
    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }
    bool has_line(const std::string& prefix)
    {
        for (const std::string& line : lines())
            if (line.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    void say(const std::string& line)
    {
        const std::string text = line + "\n";
        EXPECT_EQ(write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The exit code within the time, else -1 (the child is then killed).
    int wait(int seconds = 30)
    {
        int status = 0;
        const bool ended = Eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, seconds);
        if (!ended)
            return -1;
        pid_ = -1;
        if (reader_.joinable())
            reader_.join();
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void kill_now()
    {
        if (pid_ > 0)
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> lines_; // guarded by lock_
};

// Runs a program to its end; its exit code.
int Run(const std::vector<std::string>& command, const std::vector<std::string>& environment = {})
{
    Child child(command[0], std::vector<std::string>(command.begin() + 1, command.end()), environment);
    return child.started() ? child.wait(60) : -1;
}

// Signing keys made once for the whole suite in a gpg home of their own
// (under /tmp: the agent's socket path must stay short).
class Signing_Keys
{
public:
    static Signing_Keys& get()
    {
        if (!keys_)
            keys_.reset(new Signing_Keys);
        return *keys_;
    }
    // Ends the agent gpg started and removes the keys, when they were made.
    static void stop_if_made()
    {
        if (keys_)
            keys_->stop();
    }
    bool ok() const { return ok_; }
    // The public keyring of the update key.
    const fs::path& keyring() const { return keyring_; }
    // A detached signature of file by the update key or the other one.
    bool sign(const fs::path& file, const fs::path& signature, bool other_key = false)
    {
        return Run({"/usr/bin/gpg", "--homedir", home_.string(), "--batch", "--yes", "--pinentry-mode", "loopback",
                    "--passphrase", "", "--local-user", other_key ? "QV Other" : "QV Update", "--detach-sign",
                    "--output", signature.string(), file.string()}) == 0;
    }
    void stop()
    {
        if (!home_.empty())
        {
            Run({"/usr/bin/gpgconf", "--homedir", home_.string(), "--kill", "all"});
            fs::remove_all(home_);
            home_.clear();
        }
    }

private:
    Signing_Keys()
    {
        char pattern[] = "/tmp/qvgpg.XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            return;
        home_ = pattern;
        keyring_ = home_ / "update-keyring.gpg";
        const auto make = [&](const char* uid) {
            return Run({"/usr/bin/gpg", "--homedir", home_.string(), "--batch", "--pinentry-mode", "loopback",
                        "--passphrase", "", "--quick-gen-key", uid, "ed25519", "sign", "never"}) == 0;
        };
        ok_ = make("QV Update <update@example.invalid>") && make("QV Other <other@example.invalid>") &&
              Run({"/bin/sh", "-c",
                   "/usr/bin/gpg --homedir '" + home_.string() + "' --batch --export 'QV Update' > '" +
                       keyring_.string() + "'"}) == 0 &&
              fs::file_size(keyring_) > 0;
    }
    fs::path home_;
    fs::path keyring_;
    bool ok_ = false;
    static std::unique_ptr<Signing_Keys> keys_;
};
std::unique_ptr<Signing_Keys> Signing_Keys::keys_;

const char* const installer_script = "#!/bin/sh\necho started >> \"$QV_TEST_MARKER\"\n";

struct Served_Files
{
    std::string installer = installer_script;
    enum Signature
    {
        good,
        other_key,
        changed_after_signing,
        garbage,
        missing
    } signature = good;
};

class UpdateProcedure : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Signing_Keys::get().ok()) << "gpg could not make the test keys";
        const char* tmp = getenv("QV_TEST_TMP");
        work_ = fs::path(tmp ? tmp : "/tmp") / testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(work_);
        fs::create_directories(work_ / "a");
        fs::create_directories(work_ / "b");
        fs::create_directories(work_ / "served");
        for (const char* folder : {"a", "b"})
            fs::copy_file(QV_UPDATE_HELPER, work_ / folder / "update_helper");
        fs::copy_file(Signing_Keys::get().keyring(), work_ / "a" / "update-keyring.gpg");
        marker_ = work_ / "marker";
        // The keyring beside the executable unless a test sets one: a
        // setting another test made stays in the process's machine hive.
        HKEY version = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kovrin\\QVOR\\2.0.23", 0, KEY_ALL_ACCESS, &version) ==
            ERROR_SUCCESS)
        {
            RegDeleteValueA(version, "UpdateKeyring");
            RegFlushKey(version);
            RegCloseKey(version);
        }
    }
    void TearDown() override { pbx_.reset(); }

    // The stand-in with the served installer files; the version of this
    // build is refused unless accept says otherwise.
    void start(const Served_Files& files, const std::string& accept = "1.0.0")
    {
        const fs::path served = work_ / "served";
        for (const char* name : {"client_setup.exe", "admin_setup.exe"})
        {
            const fs::path installer = served / name;
            const fs::path signature = served / (std::string(name) + ".sig");
            Write_File(installer, files.installer);
            switch (files.signature)
            {
            case Served_Files::good:
                ASSERT_TRUE(Signing_Keys::get().sign(installer, signature));
                break;
            case Served_Files::other_key:
                ASSERT_TRUE(Signing_Keys::get().sign(installer, signature, true));
                break;
            case Served_Files::changed_after_signing:
                ASSERT_TRUE(Signing_Keys::get().sign(installer, signature));
                Write_File(installer, files.installer + "echo changed\n");
                break;
            case Served_Files::garbage:
                Write_File(signature, "not a signature\n");
                break;
            case Served_Files::missing:
                break;
            }
        }
        std::string fixture = "[application AT_CLIENT_GATE]\n[application AT_FILE_MANAGER]\n[update]\naccept = " +
                              accept + "\n";
        for (const char* name : {"client_setup.exe", "admin_setup.exe"})
        {
            fixture += std::string("file ") + name + " = " + (served / name).string() + "\n";
            if (files.signature != Served_Files::missing)
                fixture += std::string("file ") + name + ".sig = " + (served / name).string() + ".sig\n";
        }
        fixture += "[gate]\nsystem = 1\n[user alice]\npassword = wonderland\nid = 101\n";
        Write_File(work_ / "fixture.ini", fixture);
        pbx_ = std::make_unique<Stand_In_Pbx>(
            Stand_In_Pbx::Options{QV_PBX_PROGRAM, (work_ / "fixture.ini").string(), (work_ / "journal").string()});
    }

    std::vector<std::string> environment() const
    {
        return {"QV_APP_PORT_0=" + std::to_string(pbx_->port(AT_SC)),
                "QV_APP_PORT_17=" + std::to_string(pbx_->port(AT_FILE_MANAGER)),
                "QV_APP_PORT_20=" + std::to_string(pbx_->port(AT_CLIENT_GATE)), "QV_TEST_MARKER=" + marker_.string()};
    }
    std::unique_ptr<Child> helper(const char* folder, const std::vector<std::string>& arguments)
    {
        auto child = std::make_unique<Child>((work_ / folder / "update_helper").string(), arguments, environment());
        EXPECT_TRUE(child->started());
        return child;
    }
    // An updater from folder a to its end, with its output.
    std::vector<std::string> update(const char* answer, const char* dialog = "button",
                                    const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> arguments{"update", "127.0.0.1", answer, dialog};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        auto child = helper("a", arguments);
        EXPECT_EQ(child->wait(60), 0);
        return child->lines();
    }
    std::unique_ptr<Child> instance(const char* folder, const char* mode)
    {
        auto child = helper(folder, {"instance-default", mode});
        EXPECT_EQ(child->wait_line("ready"), "ready");
        return child;
    }

    size_t journal_count(const std::string& text) const
    {
        size_t count = 0;
        for (const std::string& line : pbx_->journal())
            if (line.find(text) != std::string::npos)
                ++count;
        return count;
    }
    bool started() const { return Eventually([&] { return ReadTextFile(marker_) == "started\n"; }, 10); }
    bool executable(const fs::path& path) const { return access(path.c_str(), X_OK) == 0; }

    static bool has(const std::vector<std::string>& lines, const std::string& prefix)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.compare(0, prefix.size(), prefix) == 0; });
    }

    fs::path work_;
    fs::path marker_;
    std::unique_ptr<Stand_In_Pbx> pbx_;
};

TEST_F(UpdateProcedure, CompatibleVersionMakesExactlyOneCheckVersionCall)
{
    start(Served_Files{}, "2.0.23");
    const auto lines = update("yes");
    EXPECT_EQ(journal_count("UI_Update."), 1u);
    EXPECT_EQ(journal_count("call UI_Update.CheckVersion \"2.0.23\" -> true"), 1u);
    EXPECT_FALSE(has(lines, "question")) << ::testing::PrintToString(lines);
}

TEST_F(UpdateProcedure, YesStoresVerifiesAndStartsTheInstallerAndTheConnectStillFails)
{
    start(Served_Files{});
    const auto lines = update("yes");
    EXPECT_TRUE(has(lines, "question text-3")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(has(lines, "dialog"));
    EXPECT_FALSE(has(lines, "error"));
    EXPECT_TRUE(has(lines, "create 0 compatible 0"));
    EXPECT_TRUE(has(lines, "debug ConnectionStubHolder::establish_connect: Incompatible version. Update required"));
    const fs::path stored = work_ / "a" / "QVUser_setup.exe";
    EXPECT_EQ(ReadTextFile(stored), installer_script);
    EXPECT_TRUE(executable(stored));
    EXPECT_TRUE(started());
    EXPECT_EQ(journal_count("call UI_Update.ReadFile \"client_setup.exe\" ->"), 1u);
    EXPECT_EQ(journal_count("call UI_Update.ReadFile \"client_setup.exe.sig\" ->"), 1u);
    // Nothing but the installer stays beside the executable.
    for (const auto& entry : fs::directory_iterator(work_ / "a"))
        EXPECT_TRUE(entry.path().filename() == "QVUser_setup.exe" || entry.path().filename() == "update_helper" ||
                    entry.path().filename() == "update-keyring.gpg")
            << entry.path();
}

TEST_F(UpdateProcedure, NoDownloadsNothing)
{
    start(Served_Files{});
    const auto lines = update("no");
    EXPECT_TRUE(has(lines, "question text-3"));
    EXPECT_TRUE(has(lines, "create 0 compatible 0"));
    EXPECT_FALSE(has(lines, "error"));
    EXPECT_EQ(journal_count("UI_Update.ReadFile"), 0u);
    EXPECT_FALSE(fs::exists(work_ / "a" / "QVUser_setup.exe"));
}

TEST_F(UpdateProcedure, CompanionModeAsksNothingAndStartsTheInstaller)
{
    start(Served_Files{});
    const auto lines = update("no", "button", {"DCX=25"});
    EXPECT_FALSE(has(lines, "question")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(started());
}

TEST_F(UpdateProcedure, InstanceThatClosesWithinTheRoundsBringsNoDialog)
{
    start(Served_Files{});
    auto other = instance("a", "close");
    const auto lines = update("no");
    EXPECT_EQ(other->wait(10), 0);
    EXPECT_FALSE(has(lines, "dialog")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has(lines, "question text-3"));
}

TEST_F(UpdateProcedure, InstanceThatStaysBringsTheDialogWhoseButtonDownloadsNothing)
{
    start(Served_Files{});
    auto other = instance("a", "stay");
    const auto lines = update("yes", "button");
    EXPECT_TRUE(has(lines, "dialog text-1|text-2|text-4")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has(lines, "dialog-end 2"));
    EXPECT_FALSE(has(lines, "question"));
    EXPECT_TRUE(has(lines, "create 0 compatible 0"));
    EXPECT_EQ(journal_count("UI_Update.ReadFile"), 0u);
}

TEST_F(UpdateProcedure, InstanceThatEndsDuringTheDialogEndsItAndTheInstallerStartsUnasked)
{
    start(Served_Files{});
    auto other = instance("a", "stay");
    auto updater = helper("a", {"update", "127.0.0.1", "no", "wait"});
    ASSERT_NE(updater->wait_line("dialog "), "");
    other->kill_now();
    EXPECT_EQ(updater->wait(60), 0);
    const auto lines = updater->lines();
    EXPECT_TRUE(has(lines, "dialog-end 1")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(has(lines, "question"));
    EXPECT_TRUE(started());
}

TEST_F(UpdateProcedure, InstanceOfAnotherExecutableIsNotCounted)
{
    start(Served_Files{});
    auto other = instance("b", "stay");
    const auto lines = update("no");
    EXPECT_FALSE(has(lines, "dialog")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(has(lines, "question text-3"));
    EXPECT_FALSE(other->has_line("closed"));
}

TEST_F(UpdateProcedure, SecondProcessInThePreparationGivesUpAtOnce)
{
    start(Served_Files{});
    auto other = instance("a", "stay");
    auto first = helper("a", {"update", "127.0.0.1", "yes", "wait"});
    ASSERT_NE(first->wait_line("dialog "), "");
    const auto second = update("yes");
    EXPECT_TRUE(has(second, "create 0 compatible 0")) << ::testing::PrintToString(second);
    EXPECT_FALSE(has(second, "question"));
    EXPECT_FALSE(has(second, "dialog"));
    EXPECT_FALSE(has(second, "error"));
    EXPECT_EQ(journal_count("UI_Update.ReadFile"), 0u);
    other->kill_now();
    EXPECT_EQ(first->wait(60), 0);
    EXPECT_TRUE(started());
}

struct Signature_Case
{
    const char* name;
    Served_Files::Signature signature;
    bool keyring;
};

class UpdateSignature : public UpdateProcedure, public ::testing::WithParamInterface<Signature_Case>
{
};

TEST_P(UpdateSignature, OnlyAGoodSignatureByTheUpdateKeyStartsTheInstaller)
{
    const Signature_Case& c = GetParam();
    Served_Files files;
    files.signature = c.signature;
    start(files);
    if (!c.keyring)
        fs::remove(work_ / "a" / "update-keyring.gpg");
    const fs::path stored = work_ / "a" / "QVUser_setup.exe";
    const bool earlier = c.signature == Served_Files::other_key;
    const std::string earlier_installer = "#!/bin/sh\necho earlier >> \"$QV_TEST_MARKER\"\n";
    if (earlier) // an earlier installer of that name stays as it was
        Write_File(stored, earlier_installer);
    const auto lines = update("yes");
    const bool good = c.signature == Served_Files::good && c.keyring;
    if (good)
    {
        EXPECT_TRUE(fs::exists(stored));
        EXPECT_TRUE(started());
        EXPECT_FALSE(has(lines, "error")) << ::testing::PrintToString(lines);
    }
    else
    {
        EXPECT_TRUE(has(lines, "error text-9")) << ::testing::PrintToString(lines);
        if (earlier)
            EXPECT_EQ(ReadTextFile(stored), earlier_installer);
        else
            EXPECT_FALSE(fs::exists(stored));
        EXPECT_FALSE(executable(stored));
        // Nothing of the refused download is left beside the executable.
        for (const fs::directory_entry& entry : fs::directory_iterator(work_ / "a"))
            EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
        // Give a wrongly started installer the time to show.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(fs::exists(marker_));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, UpdateSignature,
    ::testing::Values(Signature_Case{"good", Served_Files::good, true},
                      Signature_Case{"unsigned", Served_Files::garbage, true},
                      Signature_Case{"other_key", Served_Files::other_key, true},
                      Signature_Case{"changed_after_signing", Served_Files::changed_after_signing, true},
                      Signature_Case{"missing_signature", Served_Files::missing, true},
                      Signature_Case{"no_keyring", Served_Files::good, false}),
    [](const ::testing::TestParamInfo<Signature_Case>& info) { return std::string(info.param.name); });

TEST_F(UpdateProcedure, KeyringSettingOfTheLocalMachineHiveIsUsed)
{
    start(Served_Files{});
    fs::remove(work_ / "a" / "update-keyring.gpg");
    fs::copy_file(Signing_Keys::get().keyring(), work_ / "keyring.gpg");
    ASSERT_EQ(helper("a", {"set-keyring", (work_ / "keyring.gpg").string()})->wait(), 0);
    update("yes");
    EXPECT_TRUE(started());
}

TEST_F(UpdateProcedure, UnwritableFolderBesideTheExecutableStoresInTheCacheFolder)
{
    start(Served_Files{});
    // A folder in the installer's place: the name cannot be written there.
    fs::create_directories(work_ / "a" / "QVUser_setup.exe" / "x");
    const auto lines = update("yes");
    const char* cache = getenv("XDG_CACHE_HOME");
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(ReadTextFile(fs::path(cache) / "Kovrin" / "Temp" / "QVUser_setup.exe"), installer_script);
    EXPECT_TRUE(started()) << ::testing::PrintToString(lines);

    // Neither place writable: result 4.
    fs::remove_all(fs::path(cache) / "Kovrin" / "Temp" / "QVUser_setup.exe");
    fs::create_directories(fs::path(cache) / "Kovrin" / "Temp" / "QVUser_setup.exe" / "x");
    const auto refused = update("yes");
    EXPECT_TRUE(has(refused, "error text-8")) << ::testing::PrintToString(refused);
}

TEST_F(UpdateProcedure, RefusedDownloadShowsTextKind5)
{
    start(Served_Files{});
    ASSERT_EQ(pbx_->command("update read-fail on"), "ok");
    const auto lines = update("yes");
    EXPECT_TRUE(has(lines, "error text-5")) << ::testing::PrintToString(lines);
    EXPECT_FALSE(fs::exists(work_ / "a" / "QVUser_setup.exe"));
}

TEST_F(UpdateProcedure, ForcedUpdateStartsTheAdministratorInstallerAndAnswersTrueWhateverItsOutcome)
{
    start(Served_Files{}, "2.0.23");
    {
        auto forced = helper("a", {"forced", "127.0.0.1"});
        ASSERT_NE(forced->wait_line("connected"), "");
        forced->say("go");
        EXPECT_EQ(forced->wait_line("forced"), "forced 1 done 1");
        EXPECT_EQ(forced->wait(), 0);
        EXPECT_TRUE(started());
        EXPECT_TRUE(executable(work_ / "a" / "QVAdmin_setup.exe"));
        EXPECT_EQ(journal_count("call UI_Update.CheckVersion"), 1u);
    }
    {
        ASSERT_EQ(pbx_->command("update read-fail on"), "ok");
        auto forced = helper("a", {"forced", "127.0.0.1"});
        ASSERT_NE(forced->wait_line("connected"), "");
        forced->say("go");
        EXPECT_EQ(forced->wait_line("forced"), "forced 1 done 1");
        EXPECT_EQ(forced->wait(), 0);
        EXPECT_FALSE(forced->has_line("debug Unable"));
    }
    {
        auto forced = helper("a", {"forced", "127.0.0.1"});
        ASSERT_NE(forced->wait_line("connected"), "");
        ASSERT_EQ(pbx_->command("down AT_FILE_MANAGER").compare(0, 5, "down "), 0);
        forced->say("go");
        EXPECT_EQ(forced->wait_line("forced"), "forced 1 done 0");
        EXPECT_EQ(forced->wait(), 0);
        EXPECT_TRUE(forced->has_line("debug Unable to create ClientUpdateConnection"));
    }
}

// The client program itself: A runs logged on; once the stand-in refuses the
// version, B of the same executable, a further instance ("new") in
// companion mode, makes A end through its Exit and starts the signed
// installer without a question. Whether A is gone within B's rounds or only
// during the waiting dialog depends on the load; both end the same way.
TEST(QVUserUpdate, SecondInstanceClosesTheFirstAndStartsTheSignedInstaller)
{
    ASSERT_TRUE(Signing_Keys::get().ok());
    const char* tmp = getenv("QV_TEST_TMP");
    const fs::path work = fs::path(tmp ? tmp : "/tmp") / "qvuser_update";
    fs::remove_all(work);
    fs::create_directories(work / "served");
    const fs::path built = fs::path(QV_QVUSER_PROGRAM);
    fs::copy_file(built, work / "QVUser");
    for (const auto& entry : fs::directory_iterator(built.parent_path()))
        if (entry.path().extension() == ".qm")
            fs::copy_file(entry.path(), work / entry.path().filename());
    fs::copy_file(Signing_Keys::get().keyring(), work / "update-keyring.gpg");
    // Each instance empties the log it opens at start: B gets a log of its own.
    const auto log_to = [&](const fs::path& log) {
        std::ofstream ini(work / "QVUser.ini");
        ini << "[Debug_Manager]\nenabled = 1\nlog_device = " << log.string() << "\n";
        for (const char* channel : {"client_state", "connection", "message_receiver", "ui_notify"})
            ini << "[" << channel << "]\nenabled = 1\nmax_level = 9\n";
    };
    const fs::path log = work / "debug.log";
    const fs::path log_b = work / "debug-b.log";
    log_to(log);
    const fs::path installer = work / "served" / "client_setup.exe";
    Write_File(installer, installer_script);
    ASSERT_TRUE(Signing_Keys::get().sign(installer, installer.string() + ".sig"));
    std::string fixture = ReadTextFile(std::string(QV_QVUSER_FIXTURES) + "/alice.ini");
    const std::string accept = "accept = 2.0.23\n";
    const size_t at = fixture.find(accept);
    ASSERT_NE(at, std::string::npos);
    fixture.insert(at + accept.size(), "file client_setup.exe = " + installer.string() +
                                           "\nfile client_setup.exe.sig = " + installer.string() + ".sig\n");
    Write_File(work / "fixture.ini", fixture);
    Stand_In_Pbx pbx({QV_PBX_PROGRAM, (work / "fixture.ini").string(), (work / "journal").string()});
    const fs::path marker = work / "marker";
    const std::vector<std::string> environment{
        "QT_QPA_PLATFORM=offscreen", "QV_APP_PORT_0=" + std::to_string(pbx.port(AT_SC)),
        "QV_APP_PORT_17=" + std::to_string(pbx.port(AT_FILE_MANAGER)),
        "QV_APP_PORT_20=" + std::to_string(pbx.port(AT_CLIENT_GATE)), "QV_TEST_MARKER=" + marker.string()};
    const std::string program = (work / "QVUser").string();

    // The limits are generous: both programs start and end under the load
    // of the parallel test run.
    Child a(program, {"u=127.0.0.1", "n=alice", "p=wonderland"}, environment);
    ASSERT_TRUE(a.started());
    ASSERT_TRUE(Eventually(
        [&] { return ReadTextFile(log).find("alice: UI_Notification(KM_LOGIN)") != std::string::npos; }, 60))
        << ReadTextFile(log);

    ASSERT_EQ(pbx.command("update accept none"), "ok");
    log_to(log_b);
    // Without "new" B would only bring A forward and end.
    Child b(program, {"u=127.0.0.1", "n=alice", "p=wonderland", "new", "dcx=1"}, environment);
    ASSERT_TRUE(b.started());
    EXPECT_EQ(a.wait(60), 0) << ReadTextFile(log_b);
    const std::string text = ReadTextFile(log);
    const size_t logout = text.find("KM_LOGOUT");
    ASSERT_NE(logout, std::string::npos) << text << ReadTextFile(log_b);
    EXPECT_NE(text.find("KM_CLOSE", logout), std::string::npos) << text;
    EXPECT_TRUE(Eventually([&] { return ReadTextFile(marker) == "started\n"; }, 60)) << ReadTextFile(log_b);
    EXPECT_EQ(b.wait(60), 0) << ReadTextFile(log_b);
    EXPECT_EQ(access((work / "QVUser_setup.exe").c_str(), X_OK), 0);
    // A's version check passed, B's did not; A logged out before B fetched
    // the installer and its signature.
    const std::vector<std::string> expected{"UI_Update.CheckVersion \"2.0.23\" -> true",
                                            "UI_Update.CheckVersion \"2.0.23\" -> false", "ClientGate.Logout",
                                            "UI_Update.ReadFile \"client_setup.exe\"",
                                            "UI_Update.ReadFile \"client_setup.exe.sig\""};
    std::vector<std::string> calls;
    for (const std::string& line : pbx.journal())
        for (const std::string& call : expected)
            if (line.find(call) != std::string::npos)
                calls.push_back(call);
    EXPECT_EQ(calls, expected);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    Signing_Keys::stop_if_made();
    return rc;
}
