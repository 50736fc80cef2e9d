#include "qvplatform/win_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "qvplatform/win_kernel.h"

namespace
{
namespace fs = std::filesystem;

fs::path Test_Folder(const char* name)
{
    const char* tmp = getenv("QV_TEST_TMP");
    const fs::path folder = fs::path(tmp ? tmp : "/tmp") / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

std::string Read_When_Complete(const fs::path& path)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string text;
    while (std::chrono::steady_clock::now() < end)
    {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        text = all.str();
        if (text.find("end\n") != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return text;
}
} // namespace

TEST(TempPath, IsTheCacheFolderWithATrailingSlash)
{
    const char* cache = getenv("XDG_CACHE_HOME");
    ASSERT_NE(cache, nullptr);
    char buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof(buffer), buffer);
    EXPECT_EQ(std::string(buffer, length), std::string(cache) + "/");
    EXPECT_EQ(GetTempPathA(2, buffer), length + 1);
}

TEST(StartProcess, RunsTheProgramAloneInItsGroupWithoutTheCallersDescriptors)
{
    const fs::path folder = Test_Folder("start_process");
    const fs::path program = folder / "program";
    const fs::path report = folder / "report";
    {
        std::ofstream script(program);
        // The descriptors it holds beyond 0-2 (none but the one ls opens
        // itself), its arguments and whether it leads its own group.
        script << "#!/bin/sh\n"
               << "{ ls /proc/$$/fd | sort -n | tr '\\n' ' '; echo; echo \"args $#\";"
               << " read -r _ _ _ _ group _ < /proc/$$/stat; [ \"$group\" = \"$$\" ] && echo leader; echo end; } > '"
               << report.string() << "'\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    // A descriptor of the caller that is not close-on-exec.
    const int opened = open("/dev/null", O_RDONLY);
    const int leaked = fcntl(opened, F_DUPFD, 200);
    close(opened);
    ASSERT_GE(leaked, 200);
    DWORD id = 0;
    ASSERT_TRUE(QvStartProcess(program.c_str(), &id));
    close(leaked);
    EXPECT_NE(id, 0u);
    const std::string text = Read_When_Complete(report);
    EXPECT_EQ(text.substr(0, text.find('\n')).find(" " + std::to_string(leaked) + " "), std::string::npos) << text;
    EXPECT_NE(text.find("args 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("leader\n"), std::string::npos) << text;
}

TEST(StartProcess, ArgumentsReachTheProgramAsWordsNoShellReads)
{
    const fs::path folder = Test_Folder("start_process_arguments");
    const fs::path program = folder / "program";
    const fs::path report = folder / "report";
    {
        std::ofstream script(program);
        script << "#!/bin/sh\n{ echo \"args $#\"; for a in \"$@\"; do echo \"[$a]\"; done; echo end; } > '"
               << report.string() << "'\n";
    }
    fs::permissions(program, fs::perms::owner_all);
    const char* const arguments[] = {"u=10.0.0.1", "n=a b;$(echo no)", nullptr};
    DWORD id = 0;
    ASSERT_TRUE(QvStartProcessWithArguments(program.c_str(), arguments, &id));
    const std::string text = Read_When_Complete(report);
    EXPECT_EQ(text, "args 2\n[u=10.0.0.1]\n[n=a b;$(echo no)]\nend\n");
}

TEST(StartProcess, MissingOrRelativeProgramIsRefused)
{
    DWORD id = 0;
    EXPECT_FALSE(QvStartProcess("/nonexistent/program", &id));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(QvStartProcess("program", &id));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(VerifyDetachedSignature, RefusesWhatIsNoGoodSignatureOrHasNoAbsoluteKeyring)
{
    const fs::path folder = Test_Folder("verify_signature");
    std::ofstream(folder / "file") << "data\n";
    std::ofstream(folder / "file.sig") << "not a signature\n";
    std::ofstream(folder / "keyring.gpg") << "not a keyring\n";
    EXPECT_FALSE(QvVerifyDetachedSignature((folder / "file").c_str(), (folder / "file.sig").c_str(),
                                           (folder / "keyring.gpg").c_str()));
    EXPECT_FALSE(QvVerifyDetachedSignature((folder / "file").c_str(), (folder / "file.sig").c_str(), "keyring.gpg"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_FALSE(QvVerifyDetachedSignature(nullptr, nullptr, nullptr));
}
