#include "qvplatform/win_registry.h"

#include "testing/PlatformTestSupport.h"
#include "RegistrySync.h"
#include "testhelper/RegBurstText.h"
#include "qvplatform/win_kernel.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <stdio.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
class Registry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        static int counter = 0;
        root_ = qvtest::test_folder() + "/registry-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
        mkdir(root_.c_str(), 0700);
        hkcu_ = root_ + "/hkcu";
        setenv("QV_REGISTRY_HKCU", hkcu_.c_str(), 1);
        setenv("QV_REGISTRY_HKLM", (root_ + "/hklm").c_str(), 1);
    }

    void TearDown() override
    {
        chmod(hkcu_.c_str(), 0700);
        unsetenv("QV_REGISTRY_HKCU");
        unsetenv("QV_REGISTRY_HKLM");
    }

    static HKEY create(HKEY root, const char* sub_key, DWORD* disposition = nullptr)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(root, sub_key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                                  &key, disposition),
                  ERROR_SUCCESS);
        return key;
    }

    static LSTATUS set_string(HKEY key, const char* name, const char* text)
    {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                              static_cast<DWORD>(strlen(text) + 1));
    }

    static bool exists(HKEY root, const char* sub_key)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root, sub_key, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        RegCloseKey(key);
        return true;
    }

    static std::vector<std::string> sub_key_names(HKEY key)
    {
        std::vector<std::string> names;
        for (DWORD i = 0;; ++i)
        {
            char name[256];
            DWORD size = sizeof(name);
            const LSTATUS rc = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
            if (rc != ERROR_SUCCESS)
            {
                EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
                return names;
            }
            EXPECT_EQ(size, strlen(name));
            names.push_back(name);
        }
    }

    // Entries of a folder whose names start with a dot, apart from the lock.
    static std::vector<std::string> leftovers(const std::string& folder)
    {
        std::vector<std::string> found;
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr)
            return found;
        while (const dirent* entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name[0] == '.' && name != "." && name != ".." && name != ".lock")
                found.push_back(name);
        }
        closedir(dir);
        return found;
    }

    std::string root_;
    std::string hkcu_;
};
} // namespace

TEST_F(Registry, CreateReportsNewThenExistingKey)
{
    DWORD disposition = 0;
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Kovrin\\Test", &disposition);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    key = create(HKEY_CURRENT_USER, "SOFTWARE\\kovrin\\TEST", &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY) << "key names compare without case";
    RegCloseKey(key);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, StringAndDwordValuesReadBack)
{
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Kovrin");
    ASSERT_EQ(set_string(key, "Server", "pbx.example"), ERROR_SUCCESS);
    const DWORD port = 6020;
    ASSERT_EQ(RegSetValueExA(key, "Port", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port), 4), ERROR_SUCCESS);

    char text[64] = {};
    DWORD type = 0, size = sizeof(text);
    ASSERT_EQ(RegQueryValueExA(key, "SERVER", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 12u);
    EXPECT_STREQ(text, "pbx.example");

    DWORD read = 0;
    size = 4;
    ASSERT_EQ(RegQueryValueExA(key, "port", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(read, port);

    ASSERT_EQ(set_string(key, "server", "other"), ERROR_SUCCESS) << "replaces, whatever the case";
    size = sizeof(text);
    ASSERT_EQ(RegQueryValueExA(key, "Server", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "other");
    RegCloseKey(key);
}

TEST_F(Registry, NamesAndDataWithAwkwardBytesSurvive)
{
    HKEY key = create(HKEY_LOCAL_MACHINE, "Soft ware\\..\\a/b%c@d");
    const BYTE data[] = {0, 1, '\n', ' ', 0xFF};
    const char* names[] = {"", "with blank", "per%cent", "@", "line\nbreak"};
    for (const char* name : names)
        ASSERT_EQ(RegSetValueExA(key, name, 0, REG_BINARY, data, sizeof(data)), ERROR_SUCCESS) << name;
    ASSERT_EQ(RegSetValueExA(key, "empty", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "soft WARE\\..\\A/B%C@D", 0, KEY_READ, &key), ERROR_SUCCESS);
    for (const char* name : names)
    {
        BYTE out[16] = {};
        DWORD type = 0, size = sizeof(out);
        ASSERT_EQ(RegQueryValueExA(key, name, nullptr, &type, out, &size), ERROR_SUCCESS) << name;
        EXPECT_EQ(size, sizeof(data));
        EXPECT_EQ(memcmp(out, data, sizeof(data)), 0);
    }
    DWORD size = 99;
    EXPECT_EQ(RegQueryValueExA(key, "EMPTY", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 0u);
    RegCloseKey(key);
    struct stat st{};
    EXPECT_EQ(stat((root_ + "/hklm/soft ware/%2E%2E").c_str(), &st), 0) << "no name leaves its folder";
}

TEST_F(Registry, MissingKeyAndValueAreFileNotFound)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Missing", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    key = create(HKEY_CURRENT_USER, "Software\\Present");
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Nothing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    EXPECT_EQ(RegQueryValueExA(key, "Nothing", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, SmallBufferGivesMoreDataAndNeededSize)
{
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Sizes");
    ASSERT_EQ(set_string(key, "Text", "0123456789"), ERROR_SUCCESS);
    char buffer[4] = {'x', 'x', 'x', 'x'};
    DWORD type = 0, size = sizeof(buffer);
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(type, REG_SZ);
    size = 0;
    type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(type, REG_SZ);
    RegCloseKey(key);
}

TEST_F(Registry, ReadOnlyHiveDeniesWrites)
{
    HKEY key = create(HKEY_CURRENT_USER, "Software");
    ASSERT_EQ(set_string(key, "Before", "1"), ERROR_SUCCESS);
    ASSERT_EQ(chmod(hkcu_.c_str(), 0500), 0);
    EXPECT_EQ(set_string(key, "After", "2"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
              ERROR_ACCESS_DENIED);
    char text[8];
    DWORD size = sizeof(text);
    EXPECT_EQ(RegQueryValueExA(key, "Before", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(Registry, KeyOpenedForReadingCannotBeWritten)
{
    RegCloseKey(create(HKEY_CURRENT_USER, "Software"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(set_string(key, "Value", "1"), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

TEST_F(Registry, DamagedKeyFileIsNotOverwritten)
{
    HKEY key = create(HKEY_CURRENT_USER, "Damaged");
    const std::string file = hkcu_ + "/damaged/key.reg";
    // A file without its format line; a zero-byte one (a write that never
    // reached the disk) is one too.
    for (const std::string& damage : {std::string("not a key\n"), std::string()})
    {
        std::ofstream(file, std::ios::trunc) << damage;
        EXPECT_EQ(set_string(key, "Value", "1"), ERROR_BADKEY) << damage.size();
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(key, "Value", nullptr, nullptr, nullptr, &size), ERROR_BADKEY) << damage.size();
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), damage);
    }
    RegCloseKey(key);
}

TEST_F(Registry, ValueWrittenByAnotherProcessSurvivesIt)
{
    ASSERT_EQ(qvtest::run_helper({"reg-write", "Software\\Kovrin\\Client", "LastUser", "alice"}), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software\\KOVRIN\\client", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    char text[16] = {};
    DWORD type = 0, size = sizeof(text);
    ASSERT_EQ(RegQueryValueExA(key, "lastuser", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(text, "alice");
    RegCloseKey(key);
}

TEST_F(Registry, ConcurrentWritersToOneKeyLoseNothing)
{
    HKEY key = create(HKEY_CURRENT_USER, "Shared");
    auto writer = [key](char tag) {
        for (int i = 0; i < 20; ++i)
        {
            const std::string name = std::string(1, tag) + std::to_string(i);
            EXPECT_EQ(set_string(key, name.c_str(), name.c_str()), ERROR_SUCCESS);
        }
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    for (char tag : {'a', 'b'})
        for (int i = 0; i < 20; ++i)
        {
            const std::string name = std::string(1, tag) + std::to_string(i);
            DWORD size = 0;
            EXPECT_EQ(RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, &size), ERROR_SUCCESS) << name;
        }
    RegCloseKey(key);
}

TEST_F(Registry, DefaultRootFollowsXdgConfigHome)
{
    unsetenv("QV_REGISTRY_HKCU");
    const std::string saved = getenv("XDG_CONFIG_HOME") ? getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    RegCloseKey(create(HKEY_CURRENT_USER, "Software"));
    struct stat st{};
    EXPECT_EQ(stat((root_ + "/Kovrin/registry/HKEY_CURRENT_USER/software").c_str(), &st), 0);
    if (saved.empty())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

TEST_F(Registry, DeleteValueRemovesOnlyThatValue)
{
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Values");
    ASSERT_EQ(set_string(key, "Keep", "1"), ERROR_SUCCESS);
    ASSERT_EQ(set_string(key, "Drop", "2"), ERROR_SUCCESS);
    ASSERT_EQ(set_string(key, nullptr, "default"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "DROP"), ERROR_SUCCESS) << "names compare without case";
    EXPECT_EQ(RegDeleteValueA(key, "Drop"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(key, nullptr), ERROR_SUCCESS) << "null is the default value";
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Drop", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(key, "", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegQueryValueExA(key, "Keep", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Values", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(key, "Keep"), ERROR_ACCESS_DENIED) << "opened for reading";
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteValueA(key, "Keep"), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, DeleteKeyRefusesKeyWithSubKeys)
{
    RegCloseKey(create(HKEY_CURRENT_USER, "Parent\\Child"));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Parent"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(exists(HKEY_CURRENT_USER, "Parent\\Child"));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "PARENT\\child"), ERROR_SUCCESS);
    EXPECT_FALSE(exists(HKEY_CURRENT_USER, "Parent\\Child"));
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Parent\\Child"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED) << "a root is never deleted";

    HKEY parent = create(HKEY_CURRENT_USER, "Parent");
    EXPECT_EQ(RegDeleteKeyA(parent, ""), ERROR_SUCCESS) << "empty: the open key itself";
    EXPECT_FALSE(exists(HKEY_CURRENT_USER, "Parent"));
    RegCloseKey(parent);
    EXPECT_TRUE(leftovers(hkcu_).empty());
}

TEST_F(Registry, DeleteTreeRemovesKeyWithEverythingBelow)
{
    HKEY deep = create(HKEY_CURRENT_USER, "Tree\\A\\B\\C");
    ASSERT_EQ(set_string(deep, "Value", "x"), ERROR_SUCCESS);
    RegCloseKey(deep);
    RegCloseKey(create(HKEY_CURRENT_USER, "Tree\\D"));
    RegCloseKey(create(HKEY_CURRENT_USER, "Tree2"));

    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "tree"), ERROR_SUCCESS);
    EXPECT_FALSE(exists(HKEY_CURRENT_USER, "Tree"));
    EXPECT_TRUE(exists(HKEY_CURRENT_USER, "Tree2")) << "a neighbour whose name starts alike stays";
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Tree"), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(leftovers(hkcu_).empty()) << "nothing is left behind on disk";
}

TEST_F(Registry, DeleteTreeOfNullEmptiesTheOpenKey)
{
    HKEY key = create(HKEY_CURRENT_USER, "Emptied");
    ASSERT_EQ(set_string(key, "Value", "x"), ERROR_SUCCESS);
    RegCloseKey(create(key, "Sub\\Deeper"));
    RegCloseKey(create(key, "Other"));

    EXPECT_EQ(RegDeleteTreeA(key, nullptr), ERROR_SUCCESS);
    DWORD sub_keys = 9, values = 9;
    EXPECT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(sub_keys, 0u);
    EXPECT_EQ(values, 0u);
    EXPECT_TRUE(exists(HKEY_CURRENT_USER, "Emptied"));
    EXPECT_EQ(set_string(key, "After", "y"), ERROR_SUCCESS) << "the handle still works";
    EXPECT_TRUE(leftovers(hkcu_ + "/emptied").empty());
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Emptied", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(key, nullptr), ERROR_ACCESS_DENIED) << "needs the right to set values";
    RegCloseKey(key);
}

TEST_F(Registry, HandleOfDeletedKeyAnswersKeyDeletedEvenWhenMadeAgain)
{
    HKEY held = create(HKEY_CURRENT_USER, "Software\\Kovrin\\Client");
    ASSERT_EQ(set_string(held, "Before", "1"), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Kovrin"), ERROR_SUCCESS);

    const auto expect_deleted = [&](const char* when) {
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(held, "Before", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED) << when;
        EXPECT_EQ(set_string(held, "After", "2"), ERROR_KEY_DELETED) << when;
        EXPECT_EQ(RegDeleteValueA(held, "Before"), ERROR_KEY_DELETED) << when;
        char name[32];
        size = sizeof(name);
        EXPECT_EQ(RegEnumValueA(held, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED) << when;
        size = sizeof(name);
        EXPECT_EQ(RegEnumKeyExA(held, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED) << when;
        HKEY sub = nullptr;
        EXPECT_EQ(RegOpenKeyExA(held, "", 0, KEY_READ, &sub), ERROR_KEY_DELETED) << when;
        EXPECT_EQ(RegCreateKeyExA(held, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
                  ERROR_KEY_DELETED)
            << when;
        EXPECT_EQ(RegDeleteTreeA(held, nullptr), ERROR_KEY_DELETED) << when;
        EXPECT_EQ(RegDeleteKeyA(held, ""), ERROR_KEY_DELETED) << when;
    };
    expect_deleted("after the delete");
    EXPECT_FALSE(exists(HKEY_CURRENT_USER, "Software\\Kovrin\\Client")) << "writes did not bring it back";

    // Made again by another process: a new key, not the one the handle had.
    ASSERT_EQ(qvtest::run_helper({"reg-write", "Software\\Kovrin\\Client", "LastUser", "bob"}), 0);
    expect_deleted("after it was made again");
    RegCloseKey(held);
    held = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kovrin\\Client", 0, KEY_READ, &held), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(held, "LastUser", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(held);
}

TEST_F(Registry, WritesRacingADeleteNeverBringTheKeyBack)
{
    HKEY key = create(HKEY_CURRENT_USER, "Racing");
    std::vector<LSTATUS> results;
    std::thread writer([&] {
        // Until the delete is seen; bounded in time should it never be (a
        // count would run out on a busy machine before the delete gets in).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int i = 0; (results.empty() || results.back() != ERROR_KEY_DELETED) &&
                        std::chrono::steady_clock::now() < deadline;
             ++i)
            results.push_back(set_string(key, ("v" + std::to_string(i % 50)).c_str(), "x"));
    });
    const LSTATUS deleted = RegDeleteTreeA(HKEY_CURRENT_USER, "Racing");
    writer.join();
    EXPECT_EQ(deleted, ERROR_SUCCESS);
    for (LSTATUS rc : results)
        EXPECT_TRUE(rc == ERROR_SUCCESS || rc == ERROR_KEY_DELETED) << rc;
    EXPECT_EQ(results.back(), ERROR_KEY_DELETED);
    EXPECT_FALSE(exists(HKEY_CURRENT_USER, "Racing"));
    EXPECT_TRUE(leftovers(hkcu_).empty());
    RegCloseKey(key);
}

TEST_F(Registry, EnumKeysGivesNamesAsWrittenInAStableOrder)
{
    HKEY key = create(HKEY_CURRENT_USER, "Listed");
    for (const char* name : {"Zeta", "alpha", "Beta", "a.b"})
        RegCloseKey(create(key, name));
    RegCloseKey(create(key, "ALPHA")); // the same key: the first spelling stays
    EXPECT_EQ(sub_key_names(key), (std::vector<std::string>{"a.b", "alpha", "Beta", "Zeta"}));

    char name[8] = {};
    DWORD size = 4; // "Beta" needs 5 with its zero
    EXPECT_EQ(RegEnumKeyExA(key, 2, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    char cls[4] = {'x', 'x', 'x', 'x'};
    DWORD cls_size = sizeof(cls);
    FILETIME written{};
    EXPECT_EQ(RegEnumKeyExA(key, 2, name, &size, nullptr, cls, &cls_size, &written), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Beta");
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(cls_size, 0u);
    EXPECT_EQ(cls[0], '\0');
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto as_number = [](const FILETIME& t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    EXPECT_GT(as_number(written), as_number(now) - 36000000000ULL) << "within the last hour";
    EXPECT_LE(as_number(written), as_number(now) + 10000000ULL);
    size = sizeof(name);
    EXPECT_EQ(RegEnumKeyExA(key, 4, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &size, &size, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);

    // Deleting index 0 until none are left is the usual way to empty a key.
    while (RegEnumKeyExA(key, 0, name, &(size = sizeof(name)), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        ASSERT_EQ(RegDeleteKeyA(key, name), ERROR_SUCCESS) << name;
    EXPECT_TRUE(sub_key_names(key).empty());
    RegCloseKey(key);
}

TEST_F(Registry, EnumValuesInTheOrderFirstWritten)
{
    HKEY key = create(HKEY_CURRENT_USER, "Enumerated");
    const DWORD number = 7;
    ASSERT_EQ(set_string(key, "Second", "old"), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "First", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4), ERROR_SUCCESS);
    ASSERT_EQ(set_string(key, nullptr, "default"), ERROR_SUCCESS);
    ASSERT_EQ(set_string(key, "SECOND", "newer"), ERROR_SUCCESS); // keeps its place and spelling

    struct Expected
    {
        const char* name;
        DWORD type;
        DWORD size;
    } expected[] = {{"Second", REG_SZ, 6}, {"First", REG_DWORD, 4}, {"", REG_SZ, 8}};
    for (DWORD i = 0; i < 3; ++i)
    {
        char name[16];
        BYTE data[16];
        DWORD name_size = sizeof(name), type = 0, data_size = sizeof(data);
        ASSERT_EQ(RegEnumValueA(key, i, name, &name_size, nullptr, &type, data, &data_size), ERROR_SUCCESS) << i;
        EXPECT_STREQ(name, expected[i].name);
        EXPECT_EQ(name_size, strlen(expected[i].name));
        EXPECT_EQ(type, expected[i].type);
        EXPECT_EQ(data_size, expected[i].size);
    }
    char name[16];
    DWORD name_size = sizeof(name);
    EXPECT_EQ(RegEnumValueA(key, 3, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    BYTE small[2];
    DWORD data_size = sizeof(small), type = 0;
    name_size = sizeof(name);
    EXPECT_EQ(RegEnumValueA(key, 0, name, &name_size, nullptr, &type, small, &data_size), ERROR_MORE_DATA);
    EXPECT_EQ(data_size, 6u);
    data_size = 0;
    name_size = sizeof(name);
    EXPECT_EQ(RegEnumValueA(key, 0, name, &name_size, nullptr, nullptr, nullptr, &data_size), ERROR_SUCCESS)
        << "no buffer: the size only";
    EXPECT_EQ(data_size, 6u);
    name_size = 6; // "Second" needs 7
    EXPECT_EQ(RegEnumValueA(key, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    EXPECT_EQ(name_size, 7u);
    RegCloseKey(key);

    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Enumerated", 0, KEY_ENUMERATE_SUB_KEYS, &key), ERROR_SUCCESS);
    name_size = sizeof(name);
    EXPECT_EQ(RegEnumValueA(key, 0, name, &name_size, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
    RegCloseKey(key);
}

TEST_F(Registry, QueryInfoKeyCountsAndLongestLengths)
{
    HKEY key = create(HKEY_CURRENT_USER, "Info");
    RegCloseKey(create(key, "Short"));
    RegCloseKey(create(key, "LongerName\\Below")); // only direct sub-keys count
    ASSERT_EQ(set_string(key, "A", "0123456789"), ERROR_SUCCESS);
    ASSERT_EQ(set_string(key, "Longest", "1"), ERROR_SUCCESS);
    DWORD sub_keys = 0, longest_key = 0, longest_class = 9, values = 0, longest_name = 0, longest_data = 0,
          security = 9, cls_size = 4;
    char cls[4];
    FILETIME written{};
    ASSERT_EQ(RegQueryInfoKeyA(key, cls, &cls_size, nullptr, &sub_keys, &longest_key, &longest_class, &values,
                               &longest_name, &longest_data, &security, &written),
              ERROR_SUCCESS);
    EXPECT_EQ(sub_keys, 2u);
    EXPECT_EQ(longest_key, 10u);
    EXPECT_EQ(longest_class, 0u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(longest_name, 7u);
    EXPECT_EQ(longest_data, 11u);
    EXPECT_EQ(security, 0u);
    EXPECT_EQ(cls_size, 0u);
    EXPECT_NE(written.dwHighDateTime, 0u);
    RegCloseKey(key);

    EXPECT_EQ(RegQueryInfoKeyA(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, &sub_keys, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS)
        << "a hive never written is empty";
    EXPECT_EQ(sub_keys, 0u);
    EXPECT_EQ(values, 0u);
}

TEST_F(Registry, ReadOnlyHiveOrKeyDeniesDeletes)
{
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Locked\\Inner");
    ASSERT_EQ(set_string(key, "Value", "1"), ERROR_SUCCESS);
    ASSERT_EQ(chmod(hkcu_.c_str(), 0500), 0);
    EXPECT_EQ(RegDeleteValueA(key, "Value"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Locked\\Inner"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteTreeA(key, nullptr), ERROR_ACCESS_DENIED);
    ASSERT_EQ(chmod(hkcu_.c_str(), 0700), 0);

    // One read-only key inside the tree: nothing of the tree is deleted.
    const std::string inner = hkcu_ + "/software/locked/inner";
    ASSERT_EQ(chmod(inner.c_str(), 0500), 0);
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Software"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Locked\\Inner"), ERROR_ACCESS_DENIED);
    ASSERT_EQ(chmod(inner.c_str(), 0700), 0);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Value", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(Registry, DeletesStayInsideTheHive)
{
    RegCloseKey(create(HKEY_LOCAL_MACHINE, "Software"));
    RegCloseKey(create(HKEY_CURRENT_USER, "Software"));
    for (const char* name : {"..", "..\\hklm", "../hklm", ".", "%2E%2E"})
    {
        EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, name), ERROR_FILE_NOT_FOUND) << name;
        EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, name), ERROR_FILE_NOT_FOUND) << name;
    }
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "\\\\"), ERROR_ACCESS_DENIED) << "no name: the root itself";
    EXPECT_TRUE(exists(HKEY_LOCAL_MACHINE, "Software"));
    EXPECT_TRUE(exists(HKEY_CURRENT_USER, "Software"));
}

TEST_F(Registry, WritesAreSeenAtOnceAndSyncedInOneBatchOnFlush)
{
    qvregistry::flush_pending();
    qvregistry::set_quiet_time(std::chrono::hours(1)); // only the flush syncs here
    HKEY key = create(HKEY_CURRENT_USER, "Batch\\One");
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(set_string(key, ("v" + std::to_string(i)).c_str(), "x"), ERROR_SUCCESS);
    // Another process reads the last value at once.
    ASSERT_EQ(qvtest::run_helper({"reg-write", "Batch\\Probe", "seen", "yes"}), 0);
    char text[8] = {};
    DWORD size = sizeof(text);
    EXPECT_EQ(RegQueryValueExA(key, "v19", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    // Twenty writes of one key leave its file and folder, and the folders
    // whose entries the new keys changed, each noted once.
    const size_t pending = qvregistry::pending_count();
    EXPECT_GE(pending, 2u);
    EXPECT_LE(pending, 5u);
    EXPECT_EQ(RegFlushKey(key), ERROR_SUCCESS);
    EXPECT_EQ(qvregistry::pending_count(), 0u);
    qvregistry::set_quiet_time(std::chrono::milliseconds(1000));
    RegCloseKey(key);
    EXPECT_EQ(RegFlushKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(Registry, QuietTimeSyncsWithoutAFlush)
{
    qvregistry::set_quiet_time(std::chrono::milliseconds(20));
    HKEY key = create(HKEY_CURRENT_USER, "Batch\\Quiet");
    ASSERT_EQ(set_string(key, "v", "x"), ERROR_SUCCESS);
    bool synced = false;
    for (int i = 0; i < 500 && !synced; ++i) // at most 5 s, usually 20 ms
    {
        synced = qvregistry::pending_count() == 0;
        if (!synced)
            Sleep(10);
    }
    qvregistry::set_quiet_time(std::chrono::milliseconds(1000));
    EXPECT_TRUE(synced);
    RegCloseKey(key);
}

TEST_F(Registry, ValueWrittenAgainUnchangedIsNotRewritten)
{
    qvregistry::set_quiet_time(std::chrono::hours(1)); // only the flushes sync here
    HKEY key = create(HKEY_CURRENT_USER, "Batch\\Same");
    ASSERT_EQ(set_string(key, "v", "x"), ERROR_SUCCESS);
    qvregistry::flush_pending();
    const std::string file = hkcu_ + "/batch/same/key.reg";
    const auto inode = [&file] {
        struct stat st{};
        EXPECT_EQ(stat(file.c_str(), &st), 0);
        return st.st_ino;
    };
    const ino_t first = inode();
    // The same type and data again: no new file, nothing to sync.
    ASSERT_EQ(set_string(key, "V", "x"), ERROR_SUCCESS);
    EXPECT_EQ(inode(), first);
    EXPECT_EQ(qvregistry::pending_count(), 0u);
    // Other data, or the same bytes under another type, is a change.
    struct Case
    {
        DWORD type;
        const char* text;
    };
    for (const Case& c : {Case{REG_SZ, "y"}, Case{REG_EXPAND_SZ, "y"}})
    {
        const ino_t before = inode();
        ASSERT_EQ(RegSetValueExA(key, "v", 0, c.type, reinterpret_cast<const BYTE*>(c.text), 2), ERROR_SUCCESS);
        EXPECT_NE(inode(), before) << c.type;
        EXPECT_GT(qvregistry::pending_count(), 0u) << c.type;
        DWORD type = 0;
        char text[4] = {};
        DWORD size = sizeof(text);
        ASSERT_EQ(RegQueryValueExA(key, "v", nullptr, &type, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_STREQ(text, c.text);
        qvregistry::flush_pending();
    }
    qvregistry::set_quiet_time(std::chrono::milliseconds(1000));
    RegCloseKey(key);
}

TEST_F(Registry, ManyKeysWrittenAreSyncedFileByFileInOneBatchOnFlush)
{
    qvregistry::flush_pending();
    qvregistry::set_quiet_time(std::chrono::hours(1));
    std::vector<HKEY> keys;
    for (int i = 0; i < 12; ++i)
    {
        keys.push_back(create(HKEY_CURRENT_USER, ("Batch\\Many\\K" + std::to_string(i)).c_str()));
        ASSERT_EQ(set_string(keys.back(), "v", std::to_string(i).c_str()), ERROR_SUCCESS);
    }
    EXPECT_GT(qvregistry::pending_count(), 12u);
    // Each file on its own, however many: a sync of the whole file system
    // would also write out every other program's dirty pages.
    static std::vector<std::string> synced;
    synced.clear();
    qvregistry::set_sync_observer([](const std::string& path) { synced.push_back(path); });
    EXPECT_EQ(RegFlushKey(keys.front()), ERROR_SUCCESS);
    qvregistry::set_sync_observer(nullptr);
    EXPECT_EQ(qvregistry::pending_count(), 0u);
    for (int i = 0; i < 12; ++i)
    {
        const std::string file = hkcu_ + "/batch/many/k" + std::to_string(i) + "/key.reg";
        EXPECT_NE(std::find(synced.begin(), synced.end(), file), synced.end()) << file;
    }
    for (size_t i = 0; i < keys.size(); ++i)
    {
        char text[4] = {};
        DWORD size = sizeof(text);
        EXPECT_EQ(RegQueryValueExA(keys[i], "v", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::string(text), std::to_string(i));
        RegCloseKey(keys[i]);
    }
    qvregistry::set_quiet_time(std::chrono::milliseconds(1000));
}

// Two processes write bursts into the same keys and are killed at random
// moments; every key file must still read, and every value must be one a
// writer wrote whole. Bounded: a fixed number of rounds of a few tens of
// milliseconds each.
TEST_F(Registry, KilledWritersLeaveEveryKeyWhole)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause_ms(5, 60);
    const int rounds = 12;
    for (int round = 0; round < rounds; ++round)
    {
        const pid_t a = qvtest::start_helper({"reg-burst", "a"});
        const pid_t b = qvtest::start_helper({"reg-burst", "b"});
        ASSERT_GT(a, 0);
        ASSERT_GT(b, 0);
        // Once the writers are at work (a slow start under sanitizers must
        // not end each round before the first write), a random moment.
        for (int i = 0; i < 500 && !exists(HKEY_CURRENT_USER, "Burst\\K2"); ++i)
            Sleep(10);
        Sleep(static_cast<DWORD>(pause_ms(random)));
        kill(a, SIGKILL);
        Sleep(static_cast<DWORD>(pause_ms(random) / 4));
        kill(b, SIGKILL);
        for (pid_t pid : {a, b})
        {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            // Killed, or ended early only through a failed write.
            EXPECT_TRUE(WIFSIGNALED(status)) << "writer exit status " << WEXITSTATUS(status);
        }
        // Every key below Burst reads, and each value is whole.
        std::vector<std::string> keys = {"Burst"};
        size_t values_seen = 0;
        while (!keys.empty())
        {
            const std::string path = keys.back();
            keys.pop_back();
            HKEY key = nullptr;
            ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS) << path;
            DWORD value_count = 0;
            ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &value_count,
                                       nullptr, nullptr, nullptr, nullptr),
                      ERROR_SUCCESS)
                << path;
            for (const std::string& sub : sub_key_names(key))
                keys.push_back(path + "\\" + sub);
            for (DWORD i = 0; i < value_count; ++i)
            {
                char name[64];
                DWORD name_size = sizeof(name);
                std::vector<char> data(1024);
                DWORD data_size = static_cast<DWORD>(data.size());
                ASSERT_EQ(RegEnumValueA(key, i, name, &name_size, nullptr, nullptr,
                                        reinterpret_cast<BYTE*>(data.data()), &data_size),
                          ERROR_SUCCESS)
                    << path;
                ASSERT_GT(data_size, 0u);
                const std::string text(data.data(), data_size - 1);
                const std::string writer = name[0] == 'w' ? std::string(1, name[1]) : text.substr(0, 1);
                EXPECT_TRUE(is_reg_burst_text(writer, text)) << path << " " << name << " = " << text;
                ++values_seen;
            }
            RegCloseKey(key);
        }
        if (round == rounds - 1)
        {
            EXPECT_GT(values_seen, 0u);
        }
    }
}

TEST_F(Registry, OpeningAKeyRemovesTemporariesOfDeadWriters)
{
    HKEY key = create(HKEY_CURRENT_USER, "Software\\Kovrin\\Stale");
    ASSERT_EQ(set_string(key, "kept", "1"), ERROR_SUCCESS);
    RegCloseKey(key);
    const std::string above = hkcu_ + "/software/kovrin";
    const std::string folder = above + "/stale";

    // A writer killed before its renames: what it was writing stays behind.
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0)
    {
        pause();
        _exit(0);
    }
    kill(writer, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string dead = std::to_string(writer);
    std::ofstream(folder + "/.key.reg." + dead + ".3") << "QVREG1\nkey Stale\nvalue lost 1 30\n";
    ASSERT_EQ(mkdir((above + "/.new." + dead + ".3.0").c_str(), 0700), 0);
    std::ofstream(above + "/.new." + dead + ".3.0/key.reg") << "QVREG1\nkey Half\n";
    ASSERT_EQ(mkdir((folder + "/.deleted." + dead + ".3.1").c_str(), 0700), 0);
    // A writer that still runs (this process) keeps its temporary.
    const std::string live = ".key.reg." + std::to_string(getpid()) + ".77";
    std::ofstream(folder + "/" + live) << "QVREG1\n";

    ASSERT_TRUE(exists(HKEY_CURRENT_USER, "Software\\Kovrin\\Stale"));
    EXPECT_EQ(leftovers(folder), std::vector<std::string>{live});
    ASSERT_TRUE(exists(HKEY_CURRENT_USER, "Software\\Kovrin"));
    EXPECT_TRUE(leftovers(above).empty());

    key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Kovrin\\Stale", 0, KEY_READ, &key), ERROR_SUCCESS);
    char text[8] = {};
    DWORD size = sizeof(text);
    EXPECT_EQ(RegQueryValueExA(key, "kept", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "1");
    RegCloseKey(key);
    unlink((folder + "/" + live).c_str());
}
