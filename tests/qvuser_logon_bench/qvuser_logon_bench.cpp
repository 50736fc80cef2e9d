// The client program QVUser, offscreen, against the stand-in PBX with a
// directory of 5,000 and of 50,000 users and 10,000 speed-dial entries,
// timed as a user sees it:
// - first log-on: a fresh settings store, from the process start to the
//   main window shown and answering (its debug line is written from the
//   user-interface thread's first idle turn after the show), while the
//   directory may still be filling; the end of the whole after-log-on
//   sequence (KM_LOGIN) is printed beside it;
// - returning user: the same with the store a previous log-on left, its
//   address book file holding 10,000 contacts of the user's own besides;
// - exit: from the close-instance request (the way the update procedure
//   ends a running instance), or from SIGTERM, to the end of the process,
//   once the log-on sequence ended;
// - the resident memory of the process at the end of the returning user's
//   log-on sequence;
// - the stand-in's own start with that fixture, which the log-on figures
//   are to be read against.
// Each figure is wall time (manual time, one program run per iteration).
// With QV_BENCH_STRACE=1 (and strace installed) one further run of each
// kind is traced: the fsync calls of the whole program against the files
// it renamed into place and the folders those renames changed.
// What holds the memory: with QV_BENCH_SMAPS=<folder> each returning
// user's run leaves there a copy of its mappings (smaps.<n>) taken where
// the resident set is read; with QV_BENCH_HEAPTRACK=<folder> (and
// heaptrack installed) one further returning user's run at each size
// runs under heaptrack and is killed at the log-on sequence's end, so
// that what the recording calls leaked is what was allocated there
// (heaptrack_print -f <file> -l 1).
//
// Runs under cmake/qv-test-env.sh, which gives it private roots; every
// program run gets stores of its own below them.

#include <benchmark/benchmark.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Stand_In_Pbx.h"
#include "qvplatform/win_messages.h"

extern char** environ;

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr UINT close_instance = 0x8514;
constexpr int directory_sizes[] = {5000, 50000};
constexpr int speed_dials = 10000;
constexpr int personal_contacts = 10000;
constexpr const char* window_shown_line = "alice: Main window shown";
constexpr const char* logged_in_line = "alice: UI_Notification(KM_LOGIN)";

fs::path Work()
{
    static const fs::path work = [] {
        const char* base = std::getenv("QV_TEST_TMP");
        fs::path path = fs::path(base ? base : "/tmp") / ("qvuser_logon_bench." + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
        return path;
    }();
    return work;
}

// The fixture: alice (who logs on) among the directory users, and 10,000
// speed-dial entries.
fs::path Write_Fixture(int directory_users)
{
    const fs::path path = Work() / ("fixture." + std::to_string(directory_users) + ".ini");
    std::ofstream f(path);
    f << "[application AT_CLIENT_GATE]\n[application AT_FILE_MANAGER]\n[update]\naccept = 2.0.23\n"
         "[gate]\nsystem = 1\n"
         "[user alice]\npassword = wonderland\nid = 101\nfirst = Alice\nlast = Archer\nextension = 201\n"
         "sip = alice@pbx.test\nprofile = Standard\nvoicemail = 201\ngroup = 1\n";
    for (int i = 1; i < directory_users; ++i)
        f << "[user user" << i << "]\npassword = pw" << i << "\nid = " << 1000 + i << "\nfirst = First" << i
          << "\nlast = Last" << i << "\nextension = " << 10000 + i << "\nsip = user" << i << "@pbx.test\n";
    f << "[group Sales]\nid = 1\n[service Operator]\nid = 401\ntype = 0\nextension = 100\n"
         "[location Head office]\nid = 501\ntimezone = Europe/Berlin\ndefault = yes\n";
    for (int i = 1; i <= speed_dials; ++i)
        f << "[speed_dial " << i << "]\nid = " << 100000 + i << "\nname = Entry " << i << "\nphone = " << 20000 + i
          << "\nsip = entry" << i << "@pbx.test\n";
    f << "[profile Standard]\nid = 701\n";
    return path;
}

// The program and its translations copied into a folder with the debug
// manager's ini beside it, which sends the log-on lines to a file. Copied
// once: overwriting the program while the last run's process may still be
// ending fails with ETXTBSY.
fs::path Install_Program()
{
    static const fs::path installed = [] {
        const fs::path folder = Work() / "program";
        fs::create_directories(folder);
        const fs::path built = QV_QVUSER_PROGRAM;
        fs::copy_file(built, folder / "QVUser", fs::copy_options::overwrite_existing);
        for (const auto& entry : fs::directory_iterator(built.parent_path()))
            if (entry.path().extension() == ".qm")
                fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing);
        return folder;
    }();
    return installed;
}

struct Stand_In
{
    explicit Stand_In(int users) : fixture(Write_Fixture(users))
    {
        const auto start = Clock::now();
        pbx = std::make_unique<Stand_In_Pbx>(
            Stand_In_Pbx::Options{QV_PBX_PROGRAM, fixture.string(), std::string()});
        start_seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    fs::path fixture;
    std::unique_ptr<Stand_In_Pbx> pbx;
    double start_seconds = 0;
};

// One stand-in per directory size, started when first asked for.
std::map<int, std::unique_ptr<Stand_In>>& Stand_Ins()
{
    static std::map<int, std::unique_ptr<Stand_In>> stand_ins;
    return stand_ins;
}

Stand_In& Pbx(int users)
{
    std::unique_ptr<Stand_In>& stand_in = Stand_Ins()[users];
    if (!stand_in)
        stand_in = std::make_unique<Stand_In>(users);
    return *stand_in;
}

// New text of a growing file, read from where the last look stopped.
class Log_Watch
{
public:
    explicit Log_Watch(fs::path path) : path_(std::move(path)) {}
    bool contains(const std::string& needle)
    {
        std::ifstream in(path_, std::ios::binary);
        if (!in)
            return false;
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string more((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        offset_ += more.size();
        tail_ += more;
        if (tail_.find(needle) != std::string::npos)
            return true;
        if (tail_.size() > needle.size())
            tail_.erase(0, tail_.size() - needle.size());
        return false;
    }

private:
    fs::path path_;
    size_t offset_ = 0;
    std::string tail_;
};

// The syncs of a traced run against what it wrote below its stores: every
// file renamed into place (a registry key file, the address book) and every
// folder whose entries a rename changed should be synced once, by fsync of
// that path; syncfs never. A file written into a folder that is renamed
// into place afterwards (a new registry key is made whole beside its place)
// counts at its final path; files gone by the end (replaced, deleted) do
// not count. A file made without a name and linked to one afterwards counts
// as synced when its descriptor was.
struct Sync_Trace
{
    long calls = 0; // fsync, fdatasync and sync_file_range
    long syncfs_calls = 0;
    long repeated = 0; // calls beyond one a path
    std::set<std::string> synced, files, folders;

    static Sync_Trace Read(const fs::path& trace, const fs::path& stores)
    {
        Sync_Trace t;
        std::ifstream in(trace);
        std::string line;
        std::vector<std::string> written, synced; // in the order of the calls
        std::map<std::string, size_t> synced_fd;  // descriptor: its last sync in synced
        std::set<std::string> called;              // the paths the calls named
        const auto quoted = [&line](size_t from, std::string* text) {
            const size_t open = line.find('"', from);
            const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close == std::string::npos)
                return std::string::npos;
            *text = line.substr(open + 1, close - open - 1);
            return close + 1;
        };
        while (std::getline(in, line))
        {
            if (line.find("resumed>") != std::string::npos)
                continue; // the rest of a call whose start was read
            if (line.find(" syncfs(") != std::string::npos)
                ++t.syncfs_calls;
            else if (line.find(" fsync(") != std::string::npos || line.find(" fdatasync(") != std::string::npos ||
                     line.find(" sync_file_range(") != std::string::npos)
            {
                ++t.calls;
                const size_t open = line.find('<'), close = line.find('>', open);
                if (open != std::string::npos && close != std::string::npos)
                {
                    synced.push_back(line.substr(open + 1, close - open - 1));
                    called.insert(synced.back());
                    synced_fd[line.substr(line.find('(') + 1, open - line.find('(') - 1)] = synced.size() - 1;
                }
            }
            else if (line.find(" linkat(") != std::string::npos && line.find(") = 0") != std::string::npos)
            {
                // A file made without a name (O_TMPFILE, as QSaveFile does),
                // synced, then linked to one.
                std::string from, to;
                const size_t after = quoted(line.find('('), &from);
                const std::string fd_prefix = "/proc/self/fd/";
                if (after == std::string::npos || quoted(after, &to) == std::string::npos ||
                    from.compare(0, fd_prefix.size(), fd_prefix) != 0)
                    continue;
                const auto fd = synced_fd.find(from.substr(fd_prefix.size()));
                if (fd != synced_fd.end())
                    synced.push_back(to);
                written.push_back(to);
            }
            else if (line.find(" rename") != std::string::npos)
            {
                std::string from, to;
                const size_t after = quoted(line.find('('), &from);
                if (after == std::string::npos || quoted(after, &to) == std::string::npos)
                    continue;
                // A file synced before its rename is on disk under the new name.
                for (std::vector<std::string>* paths : {&written, &synced})
                    for (std::string& path : *paths)
                        if (path == from || path.compare(0, from.size() + 1, from + "/") == 0)
                            path = to + path.substr(from.size());
                written.push_back(to);
            }
        }
        t.synced.insert(synced.begin(), synced.end());
        t.repeated = t.calls - static_cast<long>(called.size());
        const std::string below = stores.string() + "/";
        std::error_code error;
        for (const std::string& path : written)
        {
            if (path.compare(0, below.size(), below) != 0 || !fs::exists(path, error))
                continue;
            (fs::is_directory(path, error) ? t.folders : t.files).insert(path);
            t.folders.insert(fs::path(path).parent_path().string());
        }
        return t;
    }
    size_t synced_of(const std::set<std::string>& paths) const
    {
        return static_cast<size_t>(
            std::count_if(paths.begin(), paths.end(), [this](const std::string& p) { return synced.count(p) > 0; }));
    }
};

// One run of the program with stores of its own (`stores`, kept between
// runs for a returning user).
class Program_Run
{
public:
    // wrapper: a program that starts the client with the arguments after
    // its own (heaptrack), when not traced.
    Program_Run(const fs::path& program, const fs::path& stores, int users, bool trace,
                std::vector<std::string> wrapper = {})
        : stores_(stores), log_(stores / "debug.log"), trace_file_(stores / "strace.txt")
    {
        fs::create_directories(stores);
        fs::remove(log_);
        fs::remove(trace_file_);
        {
            // The debug manager reads QVUser.ini beside the program; each
            // run points it at its own log.
            std::ofstream ini(program / "QVUser.ini");
            ini << "[Debug_Manager]\nenabled = 1\nlog_device = " << log_.string() << "\n";
            for (const char* channel : {"client_state", "ui_notify", "main_window"})
                ini << "[" << channel << "]\nenabled = 1\nmax_level = 9\n";
        }
        Stand_In& pbx = Pbx(users);
        std::vector<std::string> args = std::move(wrapper);
        wrapped_ = !args.empty();
        if (trace)
            args = {"/usr/bin/strace", "-f", "-qq", "-y", "-e",
                    "trace=fsync,fdatasync,sync_file_range,syncfs,rename,renameat,renameat2,linkat", "-o",
                    trace_file_.string()};
        for (const std::string& a : {(program / "QVUser").string(), std::string("u=127.0.0.1"),
                                     std::string("n=alice"), std::string("p=wonderland")})
            args.push_back(a);
        const std::vector<std::string> own = {
            "QT_QPA_PLATFORM=offscreen", "QV_APP_PORT_0=" + std::to_string(pbx.pbx->port(AT_SC)),
            "QV_APP_PORT_17=" + std::to_string(pbx.pbx->port(AT_FILE_MANAGER)),
            "QV_APP_PORT_20=" + std::to_string(pbx.pbx->port(AT_CLIENT_GATE)),
            "QV_REGISTRY_HKCU=" + (stores / "registry/HKEY_CURRENT_USER").string(),
            "QV_REGISTRY_HKLM=" + (stores / "registry/HKEY_LOCAL_MACHINE").string(),
            "XDG_CONFIG_HOME=" + (stores / "config").string(), "XDG_DATA_HOME=" + (stores / "data").string()};
        // The run's own stores replace the inherited ones: with a name twice
        // in the environment the program would see the first, shared one.
        const auto overridden = [&own](const std::string& entry) {
            for (const std::string& e : own)
                if (entry.compare(0, e.find('=') + 1, e, 0, e.find('=') + 1) == 0)
                    return true;
            return false;
        };
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (!overridden(*e))
                env.push_back(*e);
        env.insert(env.end(), own.begin(), own.end());
        std::vector<char*> argv, envp;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        started_ = Clock::now();
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            throw std::runtime_error("cannot start QVUser");
    }
    ~Program_Run()
    {
        if (pid_ > 0)
        {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Seconds from the start to the main window shown and answering.
    double wait_window_shown() { return wait_line(shown_watch_, window_shown_line); }
    // Seconds from the start to the end of the after-log-on sequence.
    double wait_logged_in() { return wait_line(logged_in_watch_, logged_in_line); }

    double wait_line(Log_Watch& watch, const char* line)
    {
        const auto give_up = started_ + std::chrono::seconds(60);
        while (!watch.contains(line))
        {
            if (Clock::now() > give_up || waitpid(pid_, nullptr, WNOHANG) == pid_)
                throw std::runtime_error(std::string("QVUser did not log on: no \"") + line + "\"");
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return std::chrono::duration<double>(Clock::now() - started_).count();
    }

    // The process's resident set, in megabytes.
    double resident_mb() const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0)
                return std::stod(line.substr(6)) / 1024.0;
        return 0;
    }

    // A copy of the process's mappings, to path.
    void keep_smaps(const fs::path& path) const
    {
        // Read as a stream: the kernel's file has no size to copy by.
        std::ifstream in("/proc/" + std::to_string(pid_) + "/smaps");
        std::ofstream(path) << in.rdbuf();
    }

    // The client started by a wrapper killed at once, then the wrapper's
    // end waited for (it writes its recording after the client's end).
    void kill_wrapped()
    {
        if (!wrapped_)
            throw std::runtime_error("no wrapper");
        for (const auto& entry : fs::directory_iterator("/proc"))
        {
            std::ifstream stat(entry.path() / "stat");
            std::string pid, name, state, parent;
            if (stat >> pid >> name >> state >> parent && parent == std::to_string(pid_) && name == "(QVUser)")
                kill(std::stoi(pid), SIGKILL);
        }
        const auto give_up = Clock::now() + std::chrono::seconds(120);
        while (waitpid(pid_, nullptr, WNOHANG) != pid_)
        {
            if (Clock::now() > give_up)
                throw std::runtime_error("the wrapper did not end");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

    // Seconds from SIGTERM to the end of the process.
    double terminate()
    {
        const auto asked = Clock::now();
        if (kill(pid_, SIGTERM) != 0)
            throw std::runtime_error("SIGTERM not delivered");
        return wait_end(asked);
    }

    // Seconds from the close-instance request to the end of the process.
    double exit()
    {
        HWND identification = nullptr;
        const auto give_up = Clock::now() + std::chrono::seconds(30);
        while ((identification = FindWindowA("TQVORInstanceIdentificationWindowClass",
                                             "{F57BA8FE-214A-4D3F-AFE3-BF2FE63F16FA}")) == nullptr)
        {
            if (Clock::now() > give_up)
                throw std::runtime_error("no identification window");
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const auto asked = Clock::now();
        if (!PostMessageA(identification, close_instance, 0, 0))
            throw std::runtime_error("close-instance not delivered");
        return wait_end(asked);
    }

    double wait_end(Clock::time_point asked)
    {
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) != pid_)
        {
            if (Clock::now() > asked + std::chrono::seconds(60))
                throw std::runtime_error("QVUser did not end");
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        pid_ = -1;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error("QVUser ended with status " + std::to_string(status));
        return std::chrono::duration<double>(Clock::now() - asked).count();
    }

    // What strace saw of the program's writes and syncs (after exit()).
    Sync_Trace synced() const { return Sync_Trace::Read(trace_file_, stores_); }

private:
    pid_t pid_ = -1;
    bool wrapped_ = false;
    fs::path stores_;
    fs::path log_;
    Log_Watch shown_watch_{log_};
    Log_Watch logged_in_watch_{log_};
    fs::path trace_file_;
    Clock::time_point started_;
};

int run_counter = 0;
fs::path Fresh_Stores()
{
    return Work() / ("stores." + std::to_string(++run_counter));
}

// The code the file's vocabulary gives a property name ("p3"); empty when
// it has none.
std::string Vocabulary_Code(const std::string& text, const std::string& name)
{
    const std::string::size_type at = text.find(">" + name + "</p");
    if (at == std::string::npos)
        return std::string();
    const std::string::size_type open = text.rfind("<p", at);
    return open == std::string::npos ? std::string() : text.substr(open + 1, at - open - 1);
}

// The personal contacts written into the local book of the address book
// file a first log-on left.
void Add_Personal_Book(const fs::path& stores)
{
    fs::path file;
    for (const auto& entry : fs::recursive_directory_iterator(stores))
        if (entry.path().filename() == "address_book.xml")
            file = entry.path();
    if (file.empty())
        throw std::runtime_error("no address book file after the first log-on");
    std::string text;
    {
        std::ifstream in(file, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string first = Vocabulary_Code(text, "First Name"), last = Vocabulary_Code(text, "Last Name"),
                      mobile = Vocabulary_Code(text, "Mobile Phone");
    if (first.empty() || last.empty() || mobile.empty())
        throw std::runtime_error("the address book file names no contact fields");
    std::string entries = "<Entries>";
    for (int i = 0; i < personal_contacts; ++i)
        entries += "<Entry><" + first + ">Given" + std::to_string(i) + "</" + first + "><" + last + ">Family" +
                   std::to_string(i % 977) + "</" + last + "><" + mobile + ">" + std::to_string(4915100000000LL + i) +
                   "</" + mobile + "></Entry>";
    entries += "</Entries>";
    const std::string empty_book = "<Book title=\"Local Address Book\"/>";
    const std::string open_book = "<Book title=\"Local Address Book\">";
    if (const auto at = text.find(empty_book); at != std::string::npos)
        text.replace(at, empty_book.size(), open_book + entries + "</Book>");
    else if (const auto open = text.find(open_book); open != std::string::npos)
        text.insert(open + open_book.size(), entries);
    else
        throw std::runtime_error("no local book in the address book file");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// The stores a first log-on left, one per directory size, with the personal
// contacts added.
const fs::path& Returning_Stores(int users)
{
    static std::map<int, fs::path> stores;
    auto found = stores.find(users);
    if (found == stores.end())
    {
        const fs::path s = Work() / ("returning." + std::to_string(users));
        Program_Run first(Install_Program(), s, users, false);
        first.wait_logged_in();
        first.exit();
        Add_Personal_Book(s);
        found = stores.emplace(users, s).first;
    }
    return found->second;
}

// Megabytes resident at the end of the log-on sequence, and milliseconds
// from the start to that end, by directory size.
std::map<int, std::vector<double>> resident;
std::map<int, std::vector<double>> sequence_ms;

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_Stand_In_Start(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(Pbx(static_cast<int>(state.range(0))).start_seconds);
}

void BM_First_Logon(benchmark::State& state)
{
    const int users = static_cast<int>(state.range(0));
    const fs::path program = Install_Program();
    Pbx(users);
    for (auto _ : state)
    {
        const fs::path stores = Fresh_Stores();
        Program_Run run(program, stores, users, false);
        state.SetIterationTime(run.wait_window_shown());
        state.PauseTiming();
        sequence_ms[users].push_back(run.wait_logged_in() * 1000);
        run.exit();
        fs::remove_all(stores);
        state.ResumeTiming();
    }
}

void BM_Returning_Logon(benchmark::State& state)
{
    const int users = static_cast<int>(state.range(0));
    const fs::path program = Install_Program();
    const fs::path& stores = Returning_Stores(users);
    for (auto _ : state)
    {
        Program_Run run(program, stores, users, false);
        state.SetIterationTime(run.wait_window_shown());
        state.PauseTiming();
        run.wait_logged_in();
        resident[users].push_back(run.resident_mb());
        if (const char* folder = std::getenv("QV_BENCH_SMAPS"))
        {
            static int kept = 0;
            run.keep_smaps(fs::path(folder) / ("smaps." + std::to_string(users) + "." + std::to_string(++kept)));
        }
        run.exit();
        state.ResumeTiming();
    }
}

// One exit after a returning user's log-on: by the close-instance request,
// or by SIGTERM.
void Time_Exit(benchmark::State& state, bool by_signal)
{
    const int users = static_cast<int>(state.range(0));
    const fs::path program = Install_Program();
    const fs::path& stores = Returning_Stores(users);
    for (auto _ : state)
    {
        state.PauseTiming();
        Program_Run run(program, stores, users, false);
        run.wait_logged_in();
        state.ResumeTiming();
        state.SetIterationTime(by_signal ? run.terminate() : run.exit());
    }
}

void BM_Exit(benchmark::State& state)
{
    Time_Exit(state, false);
}

void BM_Exit_By_SIGTERM(benchmark::State& state)
{
    Time_Exit(state, true);
}

// The large directory runs once whatever the repetitions asked for: each of
// its runs takes seconds.
void Sizes(benchmark::internal::Benchmark* benchmark)
{
    benchmark->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Stand_In_Start)->Apply(Sizes)->Arg(directory_sizes[0]);
BENCHMARK(BM_Stand_In_Start)->Apply(Sizes)->Arg(directory_sizes[1])->Repetitions(1);
BENCHMARK(BM_First_Logon)->Apply(Sizes)->Arg(directory_sizes[0]);
BENCHMARK(BM_First_Logon)->Apply(Sizes)->Arg(directory_sizes[1])->Repetitions(1);
BENCHMARK(BM_Returning_Logon)->Apply(Sizes)->Arg(directory_sizes[0]);
BENCHMARK(BM_Returning_Logon)->Apply(Sizes)->Arg(directory_sizes[1])->Repetitions(1);
BENCHMARK(BM_Exit)->Apply(Sizes)->Arg(directory_sizes[0]);
BENCHMARK(BM_Exit)->Apply(Sizes)->Arg(directory_sizes[1])->Repetitions(1);
BENCHMARK(BM_Exit_By_SIGTERM)->Apply(Sizes)->Arg(directory_sizes[0]);
BENCHMARK(BM_Exit_By_SIGTERM)->Apply(Sizes)->Arg(directory_sizes[1])->Repetitions(1);

// Keeps the median (or the single run) of each benchmark for the summary.
class Summary_Reporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            const std::string key = run.run_name.function_name + "/" + run.run_name.args;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[key] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                last[key] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double ms(const std::string& key) const
    {
        auto m = medians.find(key);
        if (m != medians.end())
            return m->second;
        auto l = last.find(key);
        return l != last.end() ? l->second : 0;
    }
    std::map<std::string, double> medians, last;
};

// One traced run of each kind: the fsync-like calls of a first log-on with
// its exit, and of a returning user's log-on with its exit.
void Count_Syncs()
{
    const fs::path program = Install_Program();
    for (const bool fresh : {true, false})
    {
        const int users = directory_sizes[0];
        const fs::path stores = fresh ? Fresh_Stores() : Returning_Stores(users);
        Program_Run run(program, stores, users, true);
        run.wait_logged_in();
        run.exit();
        const Sync_Trace t = run.synced();
        printf("logon fsync calls (%s, log-on through exit, strace -f): %ld for %zu files renamed into place and "
               "%zu folders they changed; synced %zu of the files and %zu of the folders, %ld calls beyond one a "
               "path (one written again after its sync), %ld syncfs (goal: each written file and changed folder "
               "synced once, no syncfs)\n",
               fresh ? "first log-on" : "returning user", t.calls, t.files.size(), t.folders.size(),
               t.synced_of(t.files), t.synced_of(t.folders), t.repeated,
               t.syncfs_calls);
        // What was left unsynced, named below the stores.
        for (const std::set<std::string>* paths : {&t.files, &t.folders})
            for (const std::string& path : *paths)
                if (t.synced.count(path) == 0)
                    printf("logon   not synced: %s\n", fs::relative(path, stores).c_str());
    }
}

// One returning user's run at each size under heaptrack, its recording
// in folder, killed at the log-on sequence's end.
void Record_Heaps(const fs::path& folder)
{
    const fs::path program = Install_Program();
    for (const int users : directory_sizes)
    {
        const fs::path& stores = Returning_Stores(users);
        const fs::path recording = folder / ("qvuser." + std::to_string(users));
        Program_Run run(program, stores, users, false, {"/usr/bin/heaptrack", "-o", recording.string()});
        run.wait_logged_in();
        run.kill_wrapped();
        printf("logon heap of the returning user at the log-on sequence's end (%d users): %s.zst\n", users,
               recording.c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Summary_Reporter reporter;
    try
    {
        benchmark::RunSpecifiedBenchmarks(&reporter);
        // The goals: a log-on within 300 ms with 5,000 users and within 1 s
        // with 50,000 (after the stand-in's start, which comes before), the
        // returning user's as the first, an exit within 100 ms.
        const std::map<int, double> logon_goal = {{directory_sizes[0], 300}, {directory_sizes[1], 1000}};
        for (const int users : directory_sizes)
        {
            const std::string size = "/" + std::to_string(users);
            const double stand_in = reporter.ms("BM_Stand_In_Start" + size);
            const double first = reporter.ms("BM_First_Logon" + size);
            const double returning = reporter.ms("BM_Returning_Logon" + size);
            const double exit_ms = reporter.ms("BM_Exit" + size);
            const double sigterm_ms = reporter.ms("BM_Exit_By_SIGTERM" + size);
            printf("logon stand-in start %.0f ms (%d users, %d speed dials)\n", stand_in, users, speed_dials);
            printf("logon first log-on to the window shown %.0f ms, returning user with %d contacts of his own %.0f ms "
                   "(%d users; goal: each at most %.0f ms)\n",
                   first, personal_contacts, returning, users, logon_goal.at(users));
            printf("logon first log-on to the sequence's end (KM_LOGIN, the directory filled) %.0f ms (%d users)\n",
                   Median(sequence_ms[users]), users);
            printf("logon exit %.0f ms, by SIGTERM %.0f ms (%d users, %d contacts of his own; goal: each at most "
                   "100 ms)\n",
                   exit_ms, sigterm_ms, users, personal_contacts);
            printf("logon resident memory of the returning user at the log-on sequence's end %.0f MB (%d users, %d "
                   "contacts of his own%s)\n",
                   Median(resident[users]), users, personal_contacts,
                   users == directory_sizes[0] ? "; goal: at most 60 MB" : "");
        }
        const char* trace = std::getenv("QV_BENCH_STRACE");
        if (trace != nullptr && std::string(trace) == "1" && fs::exists("/usr/bin/strace"))
            Count_Syncs();
        const char* heaps = std::getenv("QV_BENCH_HEAPTRACK");
        if (heaps != nullptr && fs::exists("/usr/bin/heaptrack"))
            Record_Heaps(heaps);
    }
    catch (const std::exception& e)
    {
        fprintf(stderr, "qvuser_logon_bench: %s\n", e.what());
        Stand_Ins().clear();
        fs::remove_all(Work());
        return 1;
    }
    Stand_Ins().clear();
    fs::remove_all(Work());
    benchmark::Shutdown();
    return 0;
}
