#include "qvplatform/win_registry.h"

#include "PlatformTestSupport.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <thread>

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
    std::ofstream(file) << "not a key\n";
    EXPECT_EQ(set_string(key, "Value", "1"), ERROR_BADKEY);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Value", nullptr, nullptr, nullptr, &size), ERROR_BADKEY);
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "not a key");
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
