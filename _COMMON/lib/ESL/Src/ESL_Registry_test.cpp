/*
 * Tests the registry reads and writes against hives in a temporary directory, mainly the cases
 * where a stored value's type or size is not what the reader expects. The fixture collects debug
 * output in output_, so a test can check which messages a call gave as well as its result. Values
 * that the writers can't produce are put in place by store().
 */
#include "ESL_Registry.h"

#include "testing/ESL_Ini_Test_Support.h"
#include "testing/ESL_String_Test_Support.h"

#include "qvplatform/win_debug.h"
#include "qvplatform/win_registry.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace
{

const char* const subkey = "Software\\Kovrin\\EslRegistryTest";

// The hives of this test process, in a folder of their own: tests of this
// executable run as parallel processes.
void use_private_hives()
{
    // Static, so the directory outlives the single tests and serves the whole process.
    static ESL_Temp_Dir hives;
    static bool set = false;
    if (!set)
    {
        setenv("QV_REGISTRY_HKCU", (hives.path() + "/hkcu").c_str(), 1);
        setenv("QV_REGISTRY_HKLM", (hives.path() + "/hklm").c_str(), 1);
        set = true;
    }
}

class EslRegistry : public ESL_String_Manager_Test
{
protected:
    void SetUp() override
    {
        ESL_String_Manager_Test::SetUp();
        use_private_hives();
        // The sink gets this fixture as its context, which is how the static on_output finds
        // output_.
        QvSetDebugOutputSink(&EslRegistry::on_output, this, FALSE);
    }
    void TearDown() override
    {
        // Detached before the fixture goes, since the sink holds a pointer to it.
        QvSetDebugOutputSink(nullptr, nullptr, TRUE);
        ESL_String_Manager_Test::TearDown();
    }

    static void on_output(const char* text, void* context)
    {
        static_cast<EslRegistry*>(context)->output_.emplace_back(text);
    }

    // Writes raw bytes with a free choice of type and size, such as a string without its NUL. A
    // failed ASSERT here leaves only this function, not the calling test.
    static void store(const char* name, DWORD type, const void* data, DWORD size)
    {
        HKEY key = 0;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, subkey, 0, 0, 0, KEY_ALL_ACCESS, 0,
                                                 &key, 0));
        ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, name, 0, type, (const BYTE*)data, size));
        RegCloseKey(key);
    }

    std::vector<std::string> output_;
};

TEST_F(EslRegistry, WrittenValuesReadBack)
{
    ASSERT_TRUE(ESL_Registry::write_string("Text", "hello", HKEY_CURRENT_USER, subkey));
    ASSERT_TRUE(ESL_Registry::write_dword("Number", 0x12345678u, HKEY_CURRENT_USER, subkey));
    // The results start with other contents, so the checks prove that the reads replaced them.
    ESL_String text("old");
    EXPECT_TRUE(ESL_Registry::read_string("Text", text, HKEY_CURRENT_USER, subkey));
    EXPECT_EQ(ESL_String("hello"), text);
    ESL_UINT32 value = 1;
    EXPECT_TRUE(ESL_Registry::read_dword("Number", value, HKEY_CURRENT_USER, subkey));
    EXPECT_EQ(0x12345678u, value);
    EXPECT_TRUE(output_.empty());
}

TEST_F(EslRegistry, MissingKeyFailsSilentlyMissingValueWithAMessage)
{
    ESL_String text("old");
    EXPECT_FALSE(ESL_Registry::read_string("Text", text, HKEY_CURRENT_USER, "Software\\Kovrin\\Nowhere"));
    EXPECT_EQ(ESL_String(), text);
    EXPECT_TRUE(output_.empty());
    // Creates the key, so that the next reads fail on the value and not on the key.
    ASSERT_TRUE(ESL_Registry::write_dword("Present", 1, HKEY_CURRENT_USER, subkey));
    EXPECT_FALSE(ESL_Registry::read_string("Absent", text, HKEY_CURRENT_USER, subkey));
    EXPECT_EQ(std::vector<std::string>({"Failed to read the registry key Absent"}), output_);
    ESL_UINT32 value = 7;
    EXPECT_FALSE(ESL_Registry::read_dword("Absent", value, HKEY_CURRENT_USER, subkey));
    EXPECT_EQ(0u, value);
}

TEST_F(EslRegistry, ReadDwordTakesAShortStringWithAMessage)
{
    ASSERT_TRUE(ESL_Registry::write_string("Short", "ab", HKEY_CURRENT_USER, subkey));   // 3 bytes
    ESL_UINT32 value = 0;
    EXPECT_TRUE(ESL_Registry::read_dword("Short", value, HKEY_CURRENT_USER, subkey));
    // The bytes 'a', 'b', NUL read in little-endian order give 0x6261; the fourth byte keeps its
    // initial 0.
    EXPECT_EQ((ESL_UINT32)'a' | (ESL_UINT32)'b' << 8, value);
    EXPECT_EQ(std::vector<std::string>({"Invalid type of registry key Short -> 1 inplace of 4\n"}), output_);
}

TEST_F(EslRegistry, ReadDwordFailsOnALongerStringWithoutAMessage)
{
    // One byte more than a 32-bit value holds, so the query itself fails and the type check is not
    // reached.
    ASSERT_TRUE(ESL_Registry::write_string("Long", "abcd", HKEY_CURRENT_USER, subkey));   // 5 bytes
    ESL_UINT32 value = 9;
    EXPECT_FALSE(ESL_Registry::read_dword("Long", value, HKEY_CURRENT_USER, subkey));
    EXPECT_EQ(0u, value);
    EXPECT_TRUE(output_.empty());
}

TEST_F(EslRegistry, ReadStringOfADwordTakesItsBytesWithAMessage)
{
    // Stored in little-endian order as 0x41, 0x42, 0x43, 0x00, which is "ABC" with its NUL.
    ASSERT_TRUE(ESL_Registry::write_dword("Number", 0x00434241u, HKEY_CURRENT_USER, subkey));
    ESL_String text;
    EXPECT_TRUE(ESL_Registry::read_string("Number", text, HKEY_CURRENT_USER, subkey));
    EXPECT_EQ(ESL_String("ABC"), text);
    EXPECT_EQ(std::vector<std::string>({"Invalid type of registry key Number -> 4 inplace of 1\n"}), output_);
}

TEST_F(EslRegistry, ReadStringAlwaysEndsInsideItsBuffer)
{
    // Exactly the buffer's size and no NUL anywhere: the text is cut by one
    // byte instead of running past the buffer.
    const std::string full(1024, 'x');
    store("Full", REG_BINARY, full.data(), (DWORD)full.size());
    ESL_String text;
    EXPECT_TRUE(ESL_Registry::read_string("Full", text, HKEY_CURRENT_USER, subkey));
    // The reported size equals the buffer's, so the NUL replaces the last byte, at index 1023.
    EXPECT_EQ(1023u, text.length());

    // A string stored without its NUL ends where the stored bytes end.
    store("Bare", REG_SZ, "abc", 3);
    EXPECT_TRUE(ESL_Registry::read_string("Bare", text, HKEY_CURRENT_USER, subkey));
    EXPECT_EQ(ESL_String("abc"), text);

    // Longer than the buffer: the read fails and the text stays empty.
    const std::string too_long(2000, 'y');
    store("TooLong", REG_SZ, too_long.c_str(), (DWORD)too_long.size() + 1);
    // Reading the REG_BINARY value left a type message; without this the last comparison would see
    // two entries.
    output_.clear();
    EXPECT_FALSE(ESL_Registry::read_string("TooLong", text, HKEY_CURRENT_USER, subkey));
    EXPECT_EQ(ESL_String(), text);
    EXPECT_EQ(std::vector<std::string>({"Failed to read the registry key TooLong"}), output_);
}

} // namespace
