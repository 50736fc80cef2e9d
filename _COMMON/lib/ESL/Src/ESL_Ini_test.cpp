/*
 * Checks how ESL_Ini turns INI text, held in memory or in a stdio file, into packed lists: strings
 * laid end to end, each with its NUL, and one more NUL to close the list. The helpers section_of
 * and names_of run one read over a string and hand the result to unpack, which compares the
 * returned length with what is really in the buffer. The tests cover the line rules, NUL bytes,
 * buffers that are too small and the position a read leaves behind.
 */
#include "ESL_Ini.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace
{

// The items of a packed list, checking that it is well-formed within
// `used` + 1 bytes.
std::vector<std::string> unpack(const char* buffer, ESL_UINT32 used)
{
    std::vector<std::string> items;
    const char* p = buffer;
    // An empty string ends the list, so an empty list is a single NUL with `used` 0. For "b=2" and
    // "c=3" p stops at 8, since the closing NUL is not counted.
    while (*p)
    {
        items.emplace_back(p);
        p += strlen(p) + 1;
    }
    EXPECT_EQ(used, (ESL_UINT32)(p - buffer));
    return items;
}

std::vector<std::string> section_of(const std::string& text, const char* name,
                                    ESL_UINT32 size = 1024)
{
    // One byte more than ESL_Ini is told about: the 'X' at buffer[size] must survive the call.
    std::vector<char> buffer(size + 1, 'X');
    ESL_Ini_Buffer buf{text.data(), text.data() + text.size()};
    ESL_UINT32 used = ESL_Ini::read_section(&buf, name, buffer.data(), size);
    EXPECT_EQ('X', buffer[size]) << "wrote past the buffer";
    return unpack(buffer.data(), used);
}

std::vector<std::string> names_of(const std::string& text, ESL_UINT32 size = 1024)
{
    std::vector<char> buffer(size + 1, 'X');
    ESL_Ini_Buffer buf{text.data(), text.data() + text.size()};
    ESL_UINT32 used = ESL_Ini::read_section_names(&buf, buffer.data(), size);
    EXPECT_EQ('X', buffer[size]) << "wrote past the buffer";
    return unpack(buffer.data(), used);
}

using Items = std::vector<std::string>;

// Shared by three tests. Blanks around the first '=' go, so the second line reads as
// "log_device=stdout", and the third line gives no entry.
const char* const four_lines = "[Debug_Manager]\n"
                               "  log_device =  stdout\n"
                               "a line without any equals sign\n"
                               "global_time=1\n";

struct SectionCase
{
    const char* what;
    const char* text;
    Items entries; // of the section "Debug_Manager"
};

const SectionCase section_cases[] = {
    {"four-line example", four_lines, {"log_device=stdout", "global_time=1"}},
    {"header with leading blanks is no header", "  [Debug_Manager]\nx=1\n", {}},
    {"header matches ignoring case", "[debug_manager]\nx=1\n", {"x=1"}},
    {"blank before the bracket does not match", "[Debug_Manager ]\nx=1\n", {}},
    {"longer header does not match", "[Debug_Manager2]\nx=1\n", {}},
    {"shorter header does not match", "[Debug_Manage]\nx=1\n", {}},
    {"equals at line start and no equals give nothing", "[Debug_Manager]\n=x\nno equals\n", {}},
    {"later equals signs belong to the value", "[Debug_Manager]\na = b = c\n", {"a=b = c"}},
    {"blanks and tabs before the equals go, trailing blanks stay",
     "[Debug_Manager]\r\nk \t=\t v  \r\nkey two=2\r\n",
     {"k=v  ", "key two=2"}},
    {"entries end at the next header", "[Other]\na=1\n[Debug_Manager]\nb=2\n\n\nc=3\n[Next]\nd=4",
     {"b=2", "c=3"}},
    {"the first matching section wins", "[Debug_Manager]\na=1\n[DEBUG_MANAGER]\nb=2\n", {"a=1"}},
    {"text after the header's bracket is ignored", "[Debug_Manager] junk=1\nb=2", {"b=2"}},
    {"a header broken by a line end does not match", "[Debug_Manager\n]\nb=2\n", {}},
    {"last line without line end", "[Debug_Manager]\nb=2", {"b=2"}},
    {"empty value", "[Debug_Manager]\nb=\n", {"b="}},
};

TEST(EslIni, ReadSectionFollowsTheLineRules)
{
    for (const SectionCase& c : section_cases)
        EXPECT_EQ(c.entries, section_of(c.text, "Debug_Manager")) << c.what;
}

// Text after the bracket is skipped, a blank inside a name is kept, and the indented "[z]" does
// not count as a header.
TEST(EslIni, SectionNamesInFileOrder)
{
    EXPECT_EQ(Items({"Debug_Manager"}), names_of(four_lines));
    // "[]" is empty and "[c" ends at its line end: neither is a name.
    EXPECT_EQ(Items({"a", "b", "d e", "f"}),
              names_of("[a]\nx=1\n[b] tail\n[]\n[c\n  [z]\n[d e]\r\n\r\n[f]"));
    EXPECT_EQ(Items(), names_of(""));
    EXPECT_EQ(Items(), names_of("x=1\n"));
}

TEST(EslIni, LineHoldingANulByteIsRefusedWhole)
{
    using namespace std::string_literals;
    struct Case
    {
        const char* what;
        // A std::string built with the s suffix keeps the bytes after an embedded NUL, where a
        // const char* would end the text at the first one.
        std::string text;
        Items entries; // of the section "s"
    };
    const Case cases[] = {
        {"NUL before the key", "[s]\nx\0key=value\nb=2\n"s, {"b=2"}},
        {"NUL in the value", "[s]\nk=v\0w=1\r\nb=2"s, {"b=2"}},
        {"NUL alone on a line", "[s]\n\0\nb=2\n"s, {"b=2"}},
        {"header with a NUL is no header", "[s\0t]\na=1\n[s]\nb=2\n"s, {"b=2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.entries, section_of(c.text, "s")) << c.what;

    EXPECT_EQ(Items({"c"}), names_of("[a\0b]\nx=1\n[c]\nz=1\n"s));
    EXPECT_EQ(Items({"a", "c"}), names_of("[a]\n[b\0]\n[c]"s));
}

TEST(EslIni, NameThatDoesNotFitIsDroppedWhole)
{
    const std::string text = "[abc]\n[d]\n";
    // "abc", its NUL and the final NUL need 5 bytes.
    EXPECT_EQ(Items({"abc"}), names_of(text, 5));
    // "abc" no longer fits, but reading goes on and "d" needs just 3 bytes: itself, its NUL and
    // the final NUL. Size 1 leaves room for the final NUL alone.
    EXPECT_EQ(Items({"d"}), names_of(text, 4));
    EXPECT_EQ(Items(), names_of(text, 1));
}

TEST(EslIni, EntryThatDoesNotFitIsDroppedWhole)
{
    const std::string text = "[s]\nlong_key=long value\nk=v\n";
    // "k=v", its NUL and the final NUL need 5 bytes.
    EXPECT_EQ(Items({"k=v"}), section_of(text, "s", 5));
    EXPECT_EQ(Items(), section_of(text, "s", 4));
    // Exactly enough: 19 characters and a NUL, 3 characters and a NUL, then the final NUL make 20
    // + 4 + 1 = 25.
    EXPECT_EQ(Items({"long_key=long value", "k=v"}), section_of(text, "s", 25));
}

TEST(EslIni, TinyBuffersReadNothing)
{
    const std::string text = "[s]\nk=v\n";
    ESL_Ini_Buffer buf{text.data(), text.data() + text.size()};
    char out[2] = {'X', 'X'};
    // With size 1 the call writes the closing NUL and returns without moving cur_, so no input is
    // used up.
    EXPECT_EQ(0u, ESL_Ini::read_section(&buf, "s", out, 1));
    EXPECT_EQ('\0', out[0]);
    EXPECT_EQ(text.data(), buf.cur_);
    EXPECT_EQ(0u, ESL_Ini::read_section(&buf, "s", out, 0));
    EXPECT_EQ(0u, ESL_Ini::read_section_names(&buf, out, 0));
    EXPECT_EQ('X', out[1]);
}

TEST(EslIni, ReadEntriesStopsBeforeTheNextHeader)
{
    const std::string text = "a=1\nb=2\n[s]\nc=3\n";
    ESL_Ini_Buffer buf{text.data(), text.data() + text.size()};
    char out[64];
    ESL_UINT32 used = ESL_Ini::read_entries(&buf, out, sizeof(out));
    EXPECT_EQ(Items({"a=1", "b=2"}), unpack(out, used));
    // cur_ stays on the '[' rather than past it, because read_section has to see the whole header
    // line to find "s".
    EXPECT_EQ('[', *buf.cur_);
    // Reading continues where the last call stopped.
    used = ESL_Ini::read_section(&buf, "s", out, sizeof(out));
    EXPECT_EQ(Items({"c=3"}), unpack(out, used));
    EXPECT_EQ(buf.end_, buf.cur_);
}

TEST(EslIni, FileFormReadsLikeMemoryForm)
{
    FILE* file = tmpfile();
    ASSERT_NE(nullptr, file);
    fputs(four_lines, file);
    rewind(file);
    char out[64];
    ESL_UINT32 used = ESL_Ini::read_section_names(file, out, sizeof(out));
    EXPECT_EQ(Items({"Debug_Manager"}), unpack(out, used));
    // Reading goes on from the current file position, so the file is set back to the start before
    // the next call.
    rewind(file);
    used = ESL_Ini::read_section(file, "DEBUG_manager", out, sizeof(out));
    EXPECT_EQ(Items({"log_device=stdout", "global_time=1"}), unpack(out, used));
    rewind(file);
    used = ESL_Ini::read_entries(file, out, sizeof(out));
    EXPECT_EQ(Items(), unpack(out, used));
    // The first line is a header, so read_entries gives nothing and leaves its '[' unread.
    EXPECT_EQ('[', fgetc(file));
    fclose(file);
}

} // namespace
