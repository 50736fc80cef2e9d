// File-interface records: null and empty strings, empty listings, block
// sizes on the wire and the gaps of the language codes.

#include "IPC_FileTypes.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ipc_checks;

TEST(IpcFileTypes, PathWithNullNameSendsZeroLengthAndDecodesToAnEmptyString)
{
    t_path path;
    path.type = IO_WAV;
    // A null name is not an error: the type, 8, is followed by a length of 0 and no characters.
    const Bytes bytes = ipc_encode(XDR_t_path, path);
    EXPECT_EQ(bytes, units({8, 0}));

    t_path back;
    ipc_decode(XDR_t_path, bytes, back);
    EXPECT_EQ(back.type, IO_WAV);
    // Null does not survive the trip. The decoded name is an empty string that the record owns, so
    // it has to be freed like any other.
    ASSERT_NE(back.name, nullptr);
    EXPECT_STREQ(back.name, "");
    t_path_Free(&back);
    EXPECT_EQ(back.name, nullptr);
}

TEST(IpcFileTypes, EmptyFailedListingIsTwoUnitsAndOwnsNothing)
{
    // The two units are ok false and count 0. A zero count decodes to a null pointer, so freeing
    // the result has nothing to release.
    IPC_File_List_io::t_string_array empty;
    const Bytes bytes = ipc_encode(IPC_File_List_io::XDR_t_string_array, empty);
    EXPECT_EQ(bytes, units({0, 0}));
    IPC_File_List_io::t_string_array back;
    ipc_decode(IPC_File_List_io::XDR_t_string_array, bytes, back);
    EXPECT_EQ(back.items.count, 0u);
    EXPECT_EQ(back.items.items, nullptr);
    IPC_File_List_io::t_string_array_Free(&back);
    EXPECT_EQ(back.items.items, nullptr);
}

TEST(IpcFileTypes, ListingKeepsEveryNameEvenWhenNotOk)
{
    // ok false, two names: "ab" and "" (a null pointer goes out as length 0).
    char first[] = "ab";
    // The names live on the stack, so this list may be encoded but not freed; only the decoded
    // copy is.
    char* names[] = {first, nullptr};
    IPC_File_List_io::t_string_array list;
    list.items.count = 2;
    list.items.items = names;
    Bytes expected = units({0, 2, 2});
    expected.insert(expected.end(), {'a', 'b', 0, 0});
    // The null name adds just its length unit. The whole message is 0, 2, 2, "ab" with two padding
    // bytes, and 0, which makes 20 bytes.
    const Bytes more = units({0});
    expected.insert(expected.end(), more.begin(), more.end());
    EXPECT_EQ(ipc_encode(IPC_File_List_io::XDR_t_string_array, list), expected);

    IPC_File_List_io::t_string_array back;
    ipc_decode(IPC_File_List_io::XDR_t_string_array, expected, back);
    EXPECT_FALSE(back.ok);
    ASSERT_EQ(back.items.count, 2u);
    EXPECT_STREQ(back.items.items[0], "ab");
    EXPECT_STREQ(back.items.items[1], "");
    IPC_File_List_io::t_string_array_Free(&back);
    EXPECT_EQ(back.items.items, nullptr);
}

TEST(IpcFileTypes, SendBlockUnitsFollowTheDataLength)
{
    struct Case
    {
        ESL_UINT32 length;
        size_t units;
    };
    // Two units hold the file and one the length; the data then fills whole units. 10240 bytes are
    // exactly 2560 units, and one byte more opens another.
    const Case cases[] = {{0, 3}, {10240, 2 + 1 + 2560}, {10241, 2 + 1 + 2561}};
    for (const auto& c : cases)
    {
        std::vector<unsigned char> data(c.length, 0xAB);
        IPC_File_Transfer_io::t_send_block block;
        // Two different values, so that swapped fields would show.
        block.file = {11, 12};
        block.data.length = c.length;
        block.data.data = c.length ? data.data() : nullptr;
        const Bytes bytes = ipc_encode(IPC_File_Transfer_io::XDR_t_send_block, block);
        // Asserted, because the lines below index into these bytes.
        ASSERT_EQ(bytes.size(), c.units * 4) << c.length;
        EXPECT_EQ(unit_at(bytes, 0), 11u);
        EXPECT_EQ(unit_at(bytes, 1), 12u);
        EXPECT_EQ(unit_at(bytes, 2), c.length);
        if (c.length == 10241)
        {
            // The last unit of 10241 bytes holds one data byte and three zero bytes of padding.
            EXPECT_EQ(bytes[bytes.size() - 4], 0xAB);
            EXPECT_EQ(bytes[bytes.size() - 3], 0);
            EXPECT_EQ(bytes[bytes.size() - 2], 0);
            EXPECT_EQ(bytes[bytes.size() - 1], 0);
        }
    }
}

TEST(IpcFileTypes, TextFunctionsKnowTheGapsOfTheLanguageCodes)
{
    struct Case
    {
        const char* text;
        const char* expected;
    };
    // The row for 666 expects the same text as the one for QVLANG_KOVRIN, which ties that name to
    // its number. The values 110, 250, 20 and 3 lie in gaps and give the placeholder.
    const Case cases[] = {
        {__E2S_t_language(static_cast<t_language>(110)), "<Unknown:t_language>"},
        {__E2S_t_language(static_cast<t_language>(250)), "<Unknown:t_language>"},
        {__E2S_t_language(QVLANG_KOVRIN), "QVLANG_KOVRIN"},
        {__E2S_t_language(static_cast<t_language>(666)), "QVLANG_KOVRIN"},
        {__E2S_t_language(QVLANG_TAGALOG_PHLIPPINES), "QVLANG_TAGALOG_PHLIPPINES"},
        {__E2S_t_io_type(IO_UI_ACROREAD), "IO_UI_ACROREAD"},
        {__E2S_t_io_type(static_cast<t_io_type>(20)), "<Unknown:t_io_type>"},
        {__E2S_t_rpm_type(RPM_KERNEL), "RPM_KERNEL"},
        {__E2S_t_rpm_type(static_cast<t_rpm_type>(3)), "<Unknown:t_rpm_type>"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.text, c.expected);
}
