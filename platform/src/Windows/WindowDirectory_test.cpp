#include "WindowDirectory.h"

#include "testing/PlatformTestSupport.h"
#include "ProcessIdentity.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

using qvwindow::ProcessWindows;
using qvwindow::PublishedWindow;
using qvwindow::WindowDirectory;

namespace
{
ProcessWindows sample()
{
    ProcessWindows process;
    process.pid = 4242;
    process.start_time = 987654321;
    process.executable = "/opt/QV client/bin/qvor 100%";
    process.windows.push_back(PublishedWindow{0x00010002u, 77, 0x7F0000001000ull, "TQVORInstanceIdentificationWindowClass",
                                              "{F57BA8FE-214A-4D3F-AFE3-BF2FE63F16FA}"});
    process.windows.push_back(PublishedWindow{0x7FFFFFFEu, 78, 0, "Class with blanks", ""});
    process.windows.push_back(PublishedWindow{0x00010004u, 79, 1, "C", "line\nbreak =%20 \t\x7F end"});
    return process;
}

std::string fresh_folder()
{
    static int counter = 0;
    return qvtest::test_folder() + "/directory-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

void touch(const std::string& path, const std::string& text = "")
{
    std::ofstream(path) << text;
}
} // namespace

TEST(WindowDirectory, ListSurvivesFormatAndParseWithAnyBytes)
{
    const ProcessWindows process = sample();
    const std::string text = WindowDirectory::format(process);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6) << "one record a line";
    std::optional<ProcessWindows> parsed = WindowDirectory::parse(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->pid, process.pid);
    EXPECT_EQ(parsed->start_time, process.start_time);
    EXPECT_EQ(parsed->executable, process.executable);
    ASSERT_EQ(parsed->windows.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(parsed->windows[i].handle, process.windows[i].handle);
        EXPECT_EQ(parsed->windows[i].thread_id, process.windows[i].thread_id);
        EXPECT_EQ(parsed->windows[i].instance, process.windows[i].instance);
        EXPECT_EQ(parsed->windows[i].class_name, process.windows[i].class_name);
        EXPECT_EQ(parsed->windows[i].caption, process.windows[i].caption);
    }
}

TEST(WindowDirectory, DamagedListsAreRejected)
{
    const std::string good = WindowDirectory::format(sample());
    const std::string cases[] = {
        "",
        "qvplatform-windows 2\nprocess 1 2\n",
        "qvplatform-windows 1\nexe =/bin/x\n", // no process line
        "qvplatform-windows 1\nprocess -1 2\n",
        "qvplatform-windows 1\nprocess 1 2\nexe /bin/x\n", // text without its marker
        "qvplatform-windows 1\nprocess 1 2\nexe =%4\n",
    };
    for (const std::string& text : cases)
        EXPECT_FALSE(WindowDirectory::parse(text)) << text;
    // A bad window line drops that window only; a cut-off last line is
    // ignored.
    std::optional<ProcessWindows> partial =
        WindowDirectory::parse(good + "window zz 1 0 =a =b\n" + "window 00010006 1 0 =cut");
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->windows.size(), 3u);
}

TEST(WindowDirectory, FolderIsPrivateAndOwnListIsNotAmongOthers)
{
    const std::string folder = fresh_folder() + "/deeper";
    ASSERT_TRUE(WindowDirectory::prepare(folder));
    struct stat info{};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WindowDirectory::prepare(folder));
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "a folder of ours that others could enter is closed again";
    const std::string link = folder + "-link";
    ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
    EXPECT_FALSE(WindowDirectory::prepare(link)) << "a link is not followed";

    const WindowDirectory directory(folder);
    const qvkernel::ProcessIdentity me = qvkernel::current_process();
    ProcessWindows own = sample();
    own.pid = me.pid;
    own.start_time = me.start_time;
    ASSERT_TRUE(directory.write(own));
    ASSERT_EQ(stat(directory.list_path(me.pid, me.start_time).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_TRUE(directory.read_others().empty());
    std::optional<ProcessWindows> read = directory.read(me.pid, me.start_time);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->windows.size(), 3u);
    own.windows.clear();
    ASSERT_TRUE(directory.write(own));
    EXPECT_NE(access(directory.list_path(me.pid, me.start_time).c_str(), F_OK), 0) << "no windows, no list";
}

TEST(WindowDirectory, EntriesOfEndedProcessesAreRemovedByReaders)
{
    const std::string folder = fresh_folder();
    ASSERT_TRUE(WindowDirectory::prepare(folder));
    const WindowDirectory directory(folder);
    const qvkernel::ProcessIdentity me = qvkernel::current_process();
    // This pid with another start time is an earlier process that had the
    // same pid; the other names are not ours and stay.
    ProcessWindows earlier = sample();
    earlier.pid = me.pid;
    earlier.start_time = me.start_time + 1;
    ASSERT_TRUE(directory.write(earlier));
    touch(directory.socket_path(earlier.pid, earlier.start_time));
    touch(folder + "/" + std::to_string(me.pid) + "-" + std::to_string(me.start_time + 1) + ".tmp");
    touch(folder + "/unrelated.txt");
    EXPECT_FALSE(directory.read(earlier.pid, earlier.start_time));
    EXPECT_TRUE(directory.read_others().empty());
    EXPECT_NE(access(directory.list_path(earlier.pid, earlier.start_time).c_str(), F_OK), 0);
    EXPECT_NE(access(directory.socket_path(earlier.pid, earlier.start_time).c_str(), F_OK), 0);
    EXPECT_EQ(access((folder + "/unrelated.txt").c_str(), F_OK), 0);
}
