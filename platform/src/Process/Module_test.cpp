#include "qvplatform/win_kernel.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace
{

typedef int (*Add_Function)(int, int);

TEST(Module, LoadsByPathResolvesByNameAndFrees)
{
    HMODULE module = LoadLibraryA(QV_TEST_MODULE);
    ASSERT_NE(module, nullptr);
    FARPROC proc = GetProcAddress(module, "QvTestModuleAdd");
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(reinterpret_cast<Add_Function>(proc)(2, 3), 5);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Module, LoadsAreCountedOneFreeEach)
{
    HMODULE first = LoadLibraryA(QV_TEST_MODULE);
    HMODULE second = LoadLibraryA(QV_TEST_MODULE);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_TRUE(FreeLibrary(first));
    // One load is still held: the symbol is still there.
    EXPECT_NE(GetProcAddress(second, "QvTestModuleAdd"), nullptr);
    EXPECT_TRUE(FreeLibrary(second));
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(FreeLibrary(second));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Module, ALibraryFindsItsOwnModuleAsTheLoaderGaveItOut)
{
    HMODULE module = LoadLibraryA(QV_TEST_MODULE);
    ASSERT_NE(module, nullptr);
    typedef HMODULE (*Self_Function)(void);
    FARPROC proc = GetProcAddress(module, "QvTestModuleSelf");
    ASSERT_NE(proc, nullptr);
    EXPECT_EQ(reinterpret_cast<Self_Function>(proc)(), module);
    EXPECT_EQ(QvModuleOfAddress(nullptr), nullptr);
    int on_the_stack = 0;
    EXPECT_EQ(QvModuleOfAddress(&on_the_stack), nullptr);
    // It took no load: one free unloads.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module));
}

TEST(Module, FailuresSetTheirErrors)
{
    const struct
    {
        const char* file;
        DWORD error;
    } loads[] = {
        {"/nonexistent/libnothing.so", ERROR_MOD_NOT_FOUND},
        {"libqv-no-such-library.so", ERROR_MOD_NOT_FOUND},
        {"", ERROR_MOD_NOT_FOUND},
        {nullptr, ERROR_MOD_NOT_FOUND},
    };
    for (const auto& load : loads)
    {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(LoadLibraryA(load.file), nullptr) << (load.file ? load.file : "null");
        EXPECT_EQ(GetLastError(), load.error);
    }

    HMODULE module = LoadLibraryA(QV_TEST_MODULE);
    ASSERT_NE(module, nullptr);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetProcAddress(module, "QvTestModuleMissing"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(GetProcAddress(nullptr, "QvTestModuleAdd"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_TRUE(FreeLibrary(module));

    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(FreeLibrary(nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    // A handle the loader never gave out is refused, not passed on.
    int not_a_module = 0;
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&not_a_module)));
    EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&not_a_module), "QvTestModuleAdd"), nullptr);
}

// The folder and the file name of a path.
std::string folder_of(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

std::string name_of(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

TEST(Module, SearchPathFindsAFileInTheFoldersGivenInTheirOrder)
{
    const std::string module = QV_TEST_MODULE;
    const std::string folders = "/nonexistent:" + folder_of(module) + ":/usr/lib";
    char buffer[MAX_PATH + 1] = {};
    char* part = nullptr;
    const DWORD n = SearchPathA(folders.c_str(), name_of(module).c_str(), nullptr, sizeof(buffer), buffer, &part);
    EXPECT_EQ(n, module.size());
    EXPECT_EQ(std::string(buffer), module);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(std::string(part), name_of(module));

    // The extension goes on a name without one.
    const std::string bare = name_of(module).substr(0, name_of(module).rfind('.'));
    EXPECT_EQ(SearchPathA(folders.c_str(), bare.c_str(), ".so", sizeof(buffer), buffer, nullptr), module.size());

    // Too small a buffer: the size needed, with the NUL.
    char small[4] = {};
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SearchPathA(folders.c_str(), name_of(module).c_str(), nullptr, sizeof(small), small, nullptr),
              module.size() + 1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

    // A folder is not a file; a name found nowhere.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SearchPathA("/", "usr", nullptr, sizeof(buffer), buffer, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(SearchPathA(folders.c_str(), "libqv-no-such-library.so", nullptr, sizeof(buffer), buffer, nullptr),
              0u);
}

TEST(Module, SearchPathWithoutFoldersLooksBesideTheProgramThenWhereTheLoaderLooks)
{
    char program[4096] = {};
    const DWORD length = GetModuleFileNameA(nullptr, program, sizeof(program));
    ASSERT_GT(length, 0u);
    char buffer[4096] = {};
    ASSERT_GT(SearchPathA(nullptr, name_of(program).c_str(), nullptr, sizeof(buffer), buffer, nullptr), 0u);
    EXPECT_STREQ(buffer, program);
    // The C library lives in one of the system's library folders.
    ASSERT_GT(SearchPathA(nullptr, "libc.so.6", nullptr, sizeof(buffer), buffer, nullptr), 0u);
    EXPECT_EQ(name_of(buffer), "libc.so.6");
    EXPECT_EQ(SearchPathA(nullptr, "libqv-no-such-library.so", nullptr, sizeof(buffer), buffer, nullptr), 0u);
}

} // namespace
