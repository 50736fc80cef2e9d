// The client library's file exports against the stand-in PBX: transfers
// through the file manager (FM_Recv, FM_Send) and the streamer
// (WAV_RecvWav, WAV_SendWav) with their progress and cancel protocol,
// every error text through the exception callback, the voice-file
// listings, and transfers that go on while the connection is lost. After
// every call the stand-in sees no connection of either file application
// left open: the library's slots are empty again.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Eventually.h"
#include "QVUILibU.h"
#include "Stand_In_Pbx.h"

namespace fs = std::filesystem;

namespace
{

using Bytes = std::vector<unsigned char>;
using Calls = std::vector<std::pair<int, int>>;

std::mutex errors_lock;
std::vector<std::string> errors;

void record_error(const char* text)
{
    std::lock_guard<std::mutex> guard(errors_lock);
    errors.push_back(text != nullptr ? text : "(null)");
}

std::vector<std::string> take_errors()
{
    std::lock_guard<std::mutex> guard(errors_lock);
    std::vector<std::string> out;
    out.swap(errors);
    return out;
}

// The program's progress callback: records every call and refuses one.
struct Progress
{
    Calls calls;
    int refuse_at = -1; // index of the call answered false

    static bool callback(ESL_INT32 stage, ESL_INT32 value, void* context)
    {
        Progress* self = static_cast<Progress*>(context);
        self->calls.emplace_back(stage, value);
        return static_cast<int>(self->calls.size()) - 1 != self->refuse_at;
    }
};

Bytes pattern(size_t n, unsigned seed = 7)
{
    Bytes bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<unsigned char>((i * 31 + seed) & 0xFF);
    return bytes;
}

void put(const fs::path& path, const Bytes& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes get(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A stand-in with the client gate, the file manager and the streamer over
// a file folder of the test's own; the library connected to it.
class Files : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        dir_ = fs::path(testing::TempDir()) / ("qvuilibu_files_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "files" / "IO_VM");
        fs::create_directories(dir_ / "local");
        {
            std::ofstream fixture(dir_ / "fixture.ini");
            fixture << "[application AT_CLIENT_GATE]\n[application AT_FILE_MANAGER]\n[application AT_STREAMER]\n"
                       "[update]\naccept = 2.0.23\n[gate]\nsystem = 1\n[files]\nroot = files\n";
        }
        pbx_.reset(new Stand_In_Pbx({QV_PBX_PROGRAM, (dir_ / "fixture.ini").string(), (dir_ / "journal.txt").string()}));
        setenv("QV_APP_PORT_0", std::to_string(pbx_->port(AT_SC)).c_str(), 1);
        setenv("QV_APP_PORT_17", std::to_string(pbx_->port(AT_FILE_MANAGER)).c_str(), 1);
        ASSERT_TRUE(UDLL_Init());
        UDLL_SetExceptionCallback(&record_error);
        take_errors();
        bool compatible = false;
        ASSERT_TRUE(CLC_Create("127.0.0.1", &compatible));
        ASSERT_TRUE(closed());
    }

    void TearDown() override
    {
        CLC_Destroy();
        UDLL_DelExceptionCallback();
        UDLL_Fini();
        pbx_.reset();
    }

    fs::path area(const char* type = "IO_VM") const { return dir_ / "files" / type; }
    std::string local(const std::string& name) const { return (dir_ / "local" / name).string(); }

    std::string command(const std::string& line) { return pbx_->command(line); }

    // No connection of the file manager or the streamer is open any more.
    bool closed()
    {
        return command("wait-closed AT_STREAMER 5000") == "closed" &&
               command("wait-closed AT_FILE_MANAGER 5000") == "closed";
    }

    // The journal's file-interface lines, with the application.
    std::vector<std::string> file_calls()
    {
        std::vector<std::string> out;
        for (const std::string& line : pbx_->journal())
            if (line.find(" call File_") != std::string::npos)
                out.push_back(line);
        return out;
    }
    std::vector<std::string> file_calls(const std::string& member)
    {
        std::vector<std::string> out;
        for (const std::string& line : file_calls())
            if (line.find("call " + member + " ") != std::string::npos)
                out.push_back(line);
        return out;
    }

    fs::path dir_;
    std::unique_ptr<Stand_In_Pbx> pbx_;
};

} // namespace

TEST_F(Files, UploadSendsBlocksOf10240BytesAndReportsTruncatedPercents)
{
    const Bytes data = pattern(25000);
    put(local("up.wav"), data);
    Progress progress;
    WAV_SendWav(local("up.wav").c_str(), "201/up.wav", &Progress::callback, &progress);
    EXPECT_EQ(take_errors(), std::vector<std::string>{});
    EXPECT_EQ(progress.calls, (Calls{{0, 0}, {1, 40}, {1, 81}, {1, 100}, {2, 1}}));
    const std::vector<std::string> writes = file_calls("File_Transfer_io.write");
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_NE(writes[0].find("AT_STREAMER call File_Transfer_io.write 1 10240 bytes -> true"), std::string::npos)
        << writes[0];
    EXPECT_NE(writes[1].find(" 10240 bytes -> true"), std::string::npos) << writes[1];
    EXPECT_NE(writes[2].find(" 4520 bytes -> true"), std::string::npos) << writes[2];
    EXPECT_EQ(file_calls("File_Transfer_io.open").at(0),
              "AT_STREAMER call File_Transfer_io.open IO_VM \"201/up.wav\" write binary -> handle 1");
    EXPECT_EQ(get(area() / "201" / "up.wav"), data);
    EXPECT_TRUE(closed());
}

TEST_F(Files, UploadRefusedAtStageZeroIsOpenedClosedAndDeleted)
{
    put(local("up.wav"), pattern(5000));
    Progress progress;
    progress.refuse_at = 0;
    WAV_SendWav(local("up.wav").c_str(), "up.wav", &Progress::callback, &progress);
    EXPECT_EQ(take_errors(), std::vector<std::string>{});
    EXPECT_EQ(progress.calls, (Calls{{0, 0}, {2, 0}}));
    const std::vector<std::string> calls = file_calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_NE(calls[0].find("File_Transfer_io.open IO_VM \"up.wav\" write binary -> handle"), std::string::npos);
    EXPECT_NE(calls[1].find("File_Transfer_io.close"), std::string::npos);
    EXPECT_EQ(calls[2], "AT_STREAMER call File_io.member_5 IO_VM \"up.wav\" -> true");
    EXPECT_FALSE(fs::exists(area() / "up.wav"));
    EXPECT_TRUE(closed());
}

TEST_F(Files, DownloadRefusedAfterItsFirstBlockKeepsThatBlockAndClosesTheRemoteFile)
{
    const Bytes data = pattern(5000);
    put(area() / "msg.wav", data);
    ASSERT_EQ(command("files block 1000"), "ok");
    Progress progress;
    progress.refuse_at = 1;
    WAV_RecvWav("msg.wav", local("msg.wav").c_str(), &Progress::callback, &progress);
    EXPECT_EQ(take_errors(), std::vector<std::string>{});
    EXPECT_EQ(progress.calls, (Calls{{0, 0}, {1, 20}, {2, 0}}));
    EXPECT_EQ(get(local("msg.wav")), Bytes(data.begin(), data.begin() + 1000));
    EXPECT_EQ(file_calls("File_Transfer_io.read").size(), 1u);
    ASSERT_EQ(file_calls("File_Transfer_io.close").size(), 1u);
    EXPECT_NE(file_calls("File_Transfer_io.close")[0].find("-> true"), std::string::npos);
    EXPECT_TRUE(closed());
}

TEST_F(Files, DownloadInTheServersBlocksAndOfAnEmptyFile)
{
    struct Case
    {
        size_t size;
        const char* block;
        Calls calls;
        size_t reads;
    };
    const Case cases[] = {
        {0, "4096", {{0, 0}, {2, 1}}, 0},
        {10000, "3000", {{0, 0}, {1, 30}, {1, 60}, {1, 90}, {1, 100}, {2, 1}}, 4},
        {1, "4096", {{0, 0}, {1, 100}, {2, 1}}, 1},
    };
    for (const Case& c : cases)
    {
        const Bytes data = pattern(c.size);
        put(area() / "m.wav", data);
        put(local("m.wav"), pattern(50)); // emptied by the download
        ASSERT_EQ(command(std::string("files block ") + c.block), "ok");
        const size_t reads_before = file_calls("File_Transfer_io.read").size();
        Progress progress;
        WAV_RecvWav("m.wav", local("m.wav").c_str(), &Progress::callback, &progress);
        EXPECT_EQ(take_errors(), std::vector<std::string>{}) << c.size;
        EXPECT_EQ(progress.calls, c.calls) << c.size;
        EXPECT_EQ(file_calls("File_Transfer_io.read").size() - reads_before, c.reads) << c.size;
        EXPECT_EQ(get(local("m.wav")), data) << c.size;
        EXPECT_TRUE(closed()) << c.size;
    }
}

TEST_F(Files, WithoutACallbackTransfersRunToTheEnd)
{
    const Bytes down = pattern(30000, 1), up = pattern(23456, 2);
    put(area("IO_UI_HELP") / "help.bin", down);
    put(local("up.bin"), up);
    FM_Recv("help.bin", local("help.bin").c_str(), IO_UI_HELP, 1, nullptr, nullptr);
    FM_Send(local("up.bin").c_str(), "sub/up.bin", IO_UI_HELP, 1, nullptr, nullptr);
    EXPECT_EQ(take_errors(), std::vector<std::string>{});
    EXPECT_EQ(get(local("help.bin")), down);
    EXPECT_EQ(get(area("IO_UI_HELP") / "sub" / "up.bin"), up);
    for (const std::string& line : file_calls())
        EXPECT_EQ(line.rfind("AT_FILE_MANAGER call ", 0), 0u) << line;
    EXPECT_TRUE(closed());
}

TEST_F(Files, FailedDownloadLeavesTheEarlierFileByteForByte)
{
    struct Case
    {
        std::vector<std::string> commands;
        std::string remote;
        std::string error;
    };
    put(area() / "r.bin", pattern(9000));
    const Case cases[] = {
        {{}, "missing.wav", "unable to open file missing.wav on QV system"},
        {{"files fail File_Transfer_io.length"}, "r.bin", "unable to get length for file r.bin"},
        {{"files fail File_Transfer_io.read"}, "r.bin", "Unable to download file r.bin"},
        {{"files block 1000", "files length 2500"}, "r.bin", "Unable to download file r.bin"},
        {{"files fail File_Transfer_io.close"}, "r.bin", "unable to close file r.bin on QV system"},
    };
    const Bytes earlier = pattern(100, 9);
    for (const Case& c : cases)
    {
        put(local("old.wav"), earlier);
        for (const std::string& line : c.commands)
            ASSERT_EQ(command(line), "ok") << line;
        WAV_RecvWav(c.remote.c_str(), local("old.wav").c_str(), nullptr, nullptr);
        EXPECT_EQ(take_errors(), std::vector<std::string>{c.error});
        EXPECT_EQ(get(local("old.wav")), earlier) << c.error;
        // Nothing of the failed download is left beside it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "local"), fs::directory_iterator()), 1) << c.error;
        ASSERT_EQ(command("files fail none"), "ok");
        ASSERT_EQ(command("files length real"), "ok");
        ASSERT_EQ(command("files block 4096"), "ok");
        EXPECT_TRUE(closed()) << c.error;
    }

    // A completed download replaces it and keeps its mode.
    fs::permissions(local("old.wav"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    WAV_RecvWav("r.bin", local("old.wav").c_str(), nullptr, nullptr);
    EXPECT_EQ(take_errors(), std::vector<std::string>{});
    EXPECT_EQ(get(local("old.wav")), pattern(9000));
    EXPECT_EQ(fs::status(local("old.wav")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(Files, BlockBeyondTheAnnouncedLengthFailsAndLeavesNoFile)
{
    put(area("IO_UI_HELP") / "big.bin", pattern(1 << 20));
    ASSERT_EQ(command("files length 10"), "ok");
    ASSERT_EQ(command("files block 1048576"), "ok");
    Progress progress;
    FM_Recv("big.bin", local("big.bin").c_str(), IO_UI_HELP, 1, &Progress::callback, &progress);
    EXPECT_EQ(take_errors(), std::vector<std::string>{"Unable to download file big.bin"});
    EXPECT_EQ(progress.calls, (Calls{{0, 0}}));
    EXPECT_FALSE(fs::exists(local("big.bin")));
    EXPECT_TRUE(fs::is_empty(dir_ / "local"));
    EXPECT_TRUE(closed());
}

TEST_F(Files, DownloadThroughALinkWritesTheFileItNames)
{
    put(area() / "r.bin", pattern(3000));
    put(local("real.wav"), pattern(10));
    fs::create_symlink(local("real.wav"), local("link.wav"));
    WAV_RecvWav("r.bin", local("link.wav").c_str(), nullptr, nullptr);
    EXPECT_EQ(take_errors(), std::vector<std::string>{});
    EXPECT_TRUE(fs::is_symlink(local("link.wav")));
    EXPECT_EQ(get(local("real.wav")), pattern(3000));
}

TEST_F(Files, TransferToAPbxThatStopsAnsweringFailsWithinTheTimeOut)
{
    setenv("QV_CLC_REQUEST_TIMEOUT_MS", "1500", 1);
    setenv("QV_CLC_VOICE_FILE_TIMEOUT_MS", "1500", 1);
    put(area() / "r.bin", pattern(9000));
    put(area("IO_UI_HELP") / "r.bin", pattern(9000));
    put(local("u.bin"), pattern(9000));
    enum Op
    {
        recv_fm,
        send_fm,
        recv_wav,
        send_wav
    };
    struct Case
    {
        const char* member;
        Op op;
    };
    const Case cases[] = {
        {"File_Transfer_io.read", recv_fm},
        {"File_Transfer_io.write", send_fm},
        {"File_Transfer_io.length", recv_wav},
        {"File_Transfer_io.write", send_wav},
    };
    for (const Case& c : cases)
    {
        put(local("old.bin"), pattern(77));
        ASSERT_EQ(command(std::string("files stall ") + c.member), "ok");
        const auto start = std::chrono::steady_clock::now();
        switch (c.op)
        {
        case recv_fm:
            FM_Recv("r.bin", local("old.bin").c_str(), IO_UI_HELP, 1, nullptr, nullptr);
            break;
        case send_fm:
            FM_Send(local("u.bin").c_str(), "u.bin", IO_UI_HELP, 1, nullptr, nullptr);
            break;
        case recv_wav:
            WAV_RecvWav("r.bin", local("old.bin").c_str(), nullptr, nullptr);
            break;
        case send_wav:
            WAV_SendWav(local("u.bin").c_str(), "u.bin", nullptr, nullptr);
            break;
        }
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::seconds(15)) << c.member;
        EXPECT_EQ(take_errors().size(), 1u) << c.member;
        EXPECT_EQ(get(local("old.bin")), pattern(77)) << c.member;
        ASSERT_EQ(command("files release"), "ok");
        EXPECT_TRUE(closed()) << c.member;
    }
    unsetenv("QV_CLC_REQUEST_TIMEOUT_MS");
    unsetenv("QV_CLC_VOICE_FILE_TIMEOUT_MS");
}

TEST_F(Files, EveryErrorTextReachesTheExceptionCallback)
{
    enum Op
    {
        recv_wav,
        send_wav,
        recv_fm,
        send_fm
    };
    struct Case
    {
        std::vector<std::string> commands;
        Op op;
        int refuse_at;
        std::string local_name; // empty: the case's own file
        std::string remote;
        std::string error;
        bool stage_2; // made before the error
    };
    put(area() / "r.bin", pattern(9000));
    put(area("IO_LOG") / "r.bin", pattern(9000));
    put(local("u.bin"), pattern(9000));
    const std::string missing = local("missing.bin");
    const Case cases[] = {
        {{"files fail File_Transfer_io.open"}, recv_wav, -1, "", "r.bin", "unable to open file r.bin on QV system", false},
        {{"files fail File_Transfer_io.length"}, recv_wav, -1, "", "r.bin", "unable to get length for file r.bin", false},
        {{"files fail File_Transfer_io.read"}, recv_fm, -1, "", "r.bin", "Unable to download file r.bin", false},
        {{"files empty-blocks on"}, recv_wav, -1, "", "r.bin", "Unable to download file r.bin", false},
        {{"files fail File_Transfer_io.close"}, recv_fm, -1, "", "r.bin", "unable to close file r.bin on QV system", true},
        {{"files fail File_Transfer_io.open"}, send_wav, -1, "", "u.bin", "unable to open file u.bin on QV system", false},
        {{"files fail File_Transfer_io.write"}, send_fm, -1, "", "u.bin", "Unable to upload file u.bin", false},
        {{"files fail File_Transfer_io.close"}, send_wav, -1, "", "u.bin", "unable to close file u.bin on QV system", false},
        {{"files fail File_io.member_5"}, send_wav, 0, "", "u.bin", "unable to delete file u.bin", true},
        {{}, send_fm, -1, missing, "u.bin", "Unable to open file " + missing, false},
        {{"files block 65536"}, recv_wav, -1, "/dev/full", "r.bin", "Unable to download file r.bin", false},
        {{}, recv_wav, -1, "", "../IO_LOG/r.bin", "unable to open file ../IO_LOG/r.bin on QV system", false},
        {{"down AT_STREAMER"}, recv_wav, -1, "", "r.bin", "communication_error", false},
        {{"down AT_FILE_MANAGER"}, send_fm, -1, "", "u.bin", "communication_error", false},
    };
    for (const Case& c : cases)
    {
        for (const std::string& line : c.commands)
            ASSERT_NE(command(line).rfind("error", 0), 0u) << line;
        const std::string target = c.local_name.empty() ? local(c.op == recv_wav || c.op == recv_fm ? "r.bin" : "u.bin")
                                                        : c.local_name;
        Progress progress;
        progress.refuse_at = c.refuse_at;
        switch (c.op)
        {
        case recv_wav:
            WAV_RecvWav(c.remote.c_str(), target.c_str(), &Progress::callback, &progress);
            break;
        case send_wav:
            WAV_SendWav(target.c_str(), c.remote.c_str(), &Progress::callback, &progress);
            break;
        case recv_fm:
            FM_Recv(c.remote.c_str(), target.c_str(), IO_VM, 1, &Progress::callback, &progress);
            break;
        case send_fm:
            FM_Send(target.c_str(), c.remote.c_str(), IO_VM, 1, &Progress::callback, &progress);
            break;
        }
        EXPECT_EQ(take_errors(), std::vector<std::string>{c.error}) << c.error;
        const bool saw_stage_2 = !progress.calls.empty() && progress.calls.back().first == 2;
        EXPECT_EQ(saw_stage_2, c.stage_2) << c.error;
        ASSERT_EQ(command("files fail none"), "ok");
        ASSERT_EQ(command("files empty-blocks off"), "ok");
        ASSERT_EQ(command("files block 4096"), "ok");
        ASSERT_EQ(command("up AT_STREAMER"), "ok");
        ASSERT_EQ(command("up AT_FILE_MANAGER"), "ok");
        EXPECT_TRUE(closed()) << c.error;
    }
}

TEST_F(Files, UploadOfAFileThatYieldsLessThanItsLengthFails)
{
    // sysfs attributes report a page as their size but hold a few bytes:
    // a file that shrank between taking its length and reading it.
    const char* attribute = "/sys/devices/system/cpu/online";
    std::error_code error;
    if (!fs::exists(attribute, error) || fs::file_size(attribute, error) <= get(attribute).size())
        GTEST_SKIP() << "no sysfs attribute to read";
    Progress progress;
    FM_Send(attribute, "online.txt", IO_LOG, 0, &Progress::callback, &progress);
    EXPECT_EQ(take_errors(), std::vector<std::string>{"Unable to upload file online.txt"});
    EXPECT_EQ(file_calls("File_Transfer_io.write").size(), 0u);
    EXPECT_TRUE(closed());
}

TEST_F(Files, ListingsNameEveryDirectoryAndFileInTheServersOrder)
{
    put(area() / "201" / "b.wav", pattern(3));
    put(area() / "201" / "a.wav", pattern(3));
    fs::create_directories(area() / "201" / "old");
    fs::create_directories(area() / "201" / "greetings");

    static std::vector<std::string> names;
    const WAV_Name_Callback collect = [](const char* name) { names.push_back(name); };
    names.clear();
    WAV_GetDirList("201", collect);
    EXPECT_EQ(names, (std::vector<std::string>{"greetings", "old"}));
    names.clear();
    WAV_GetFileList("201", collect);
    EXPECT_EQ(names, (std::vector<std::string>{"a.wav", "b.wav"}));
    names.clear();
    WAV_GetFileList("../..", collect); // outside the area: nothing, and no error
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(take_errors(), std::vector<std::string>{});
    EXPECT_EQ(file_calls("File_List_io.member_2").back(),
              "AT_STREAMER call File_List_io.member_2 IO_VM \"../..\" -> false (outside the area)");
    EXPECT_TRUE(closed());

    ASSERT_EQ(command("down AT_STREAMER").rfind("down", 0), 0u);
    WAV_GetDirList("201", collect);
    EXPECT_EQ(take_errors(), std::vector<std::string>{"communication_error"});
    EXPECT_TRUE(names.empty());
}

namespace
{

// Holds every transfer in its first block's progress call until opened.
class Gate_Latch final
{
public:
    void arrive_and_wait()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    bool wait_arrived(int n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ >= n; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

Gate_Latch* latch = nullptr;

bool held_progress(ESL_INT32 stage, ESL_INT32 value, void* context)
{
    if (stage == 1 && value < 100 && *static_cast<int*>(context) == 0)
    {
        *static_cast<int*>(context) = 1;
        latch->arrive_and_wait();
    }
    return true;
}

} // namespace

TEST_F(Files, TwoTransfersGoOnWhileTheConnectionIsLost)
{
    const Bytes first = pattern(200000, 3), second = pattern(150000, 4);
    put(area() / "one.wav", first);
    put(local("two.wav"), second);
    ASSERT_EQ(command("files block 2048"), "ok");
    Gate_Latch gate;
    latch = &gate;
    int first_held = 0, second_held = 0;
    std::thread download([&] { WAV_RecvWav("one.wav", local("one.wav").c_str(), &held_progress, &first_held); });
    std::thread upload([&] { FM_Send(local("two.wav").c_str(), "two.wav", IO_VM, 1, &held_progress, &second_held); });
    ASSERT_TRUE(gate.wait_arrived(2));

    // The loss drops every connection of the holder's table; the transfers'
    // connections are their own.
    ASSERT_EQ(command("drop AT_CLIENT_GATE").rfind("dropped", 0), 0u);
    EXPECT_FALSE(CLC_Test());
    gate.open();
    download.join();
    upload.join();
    latch = nullptr;

    EXPECT_EQ(take_errors(), std::vector<std::string>{});
    EXPECT_EQ(get(local("one.wav")), first);
    EXPECT_EQ(get(area() / "two.wav"), second);
    EXPECT_TRUE(closed());

    // A transfer that starts after the loss finds no connection.
    WAV_RecvWav("one.wav", local("three.wav").c_str(), nullptr, nullptr);
    EXPECT_EQ(take_errors(), std::vector<std::string>{"communication_error"});
    EXPECT_TRUE(closed());
}
