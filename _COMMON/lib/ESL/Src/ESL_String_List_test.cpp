/*
 * Checks ESL_String_List both as an ordered list of texts and as a set of "key=value" entries.
 * Most tests compare the whole content through items(), so a wrong order or a stray entry fails
 * just as a wrong text does. The packed tests run one layout in both directions: items that each
 * end in NUL, closed by one more NUL. Lists often start with "old" to show whether a load replaces
 * or keeps what was there.
 */
#include "ESL_String_List.h"

#include "testing/ESL_Ini_Test_Support.h"
#include "testing/ESL_String_Test_Support.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

namespace
{

class EslStringList : public ESL_String_Manager_Test
{
protected:
    // Copies the texts into a vector so that one EXPECT_EQ covers count, order and content.
    static std::vector<std::string> items(const ESL_String_List& list)
    {
        std::vector<std::string> result;
        for (ESL_UINT32 i = 0; i < list.size(); ++i)
            result.emplace_back(list.at(i).c_str());
        return result;
    }

    ESL_Temp_Dir dir_;
};

} // namespace

using Items = std::vector<std::string>;

TEST_F(EslStringList, SetReplacesKeyIgnoringCaseAndGetFindsIt)
{
    ESL_String_List list;
    list.push_back("other=0");
    list.push_back("key=1");
    list.set("KEY", "2");
    // The entry takes the spelling of the new key, and there are still two items: "key=1" is
    // replaced, not joined by a second entry.
    EXPECT_EQ(Items({"other=0", "KEY=2"}), items(list));
    EXPECT_EQ(ESL_String("2"), list.get("Key"));
    EXPECT_EQ(ESL_String(), list.get("missing"));
    // A longer or shorter key is another key.
    list.set("ke", "3");
    list.set("keys", "4");
    EXPECT_EQ(4u, list.size());
    // "KE" finds "ke=3" and not "KEY=2", so the match covers the whole key and ignores only case.
    EXPECT_EQ(ESL_String("3"), list.get("KE"));
}

TEST_F(EslStringList, KeyAndValueSplitAtTheFirstEquals)
{
    ESL_String_List list;
    // The first '=' alone splits: the key is "a", the value "b = c" with its blanks and second '='
    // kept.
    list.push_back("a=b = c");
    list.push_back("plain");
    list.add("k", "");
    EXPECT_EQ(ESL_String("a"), list.key_at(0));
    EXPECT_EQ(ESL_String("b = c"), list.value_at(0));
    // An item without '=' is all key and has an empty value.
    EXPECT_EQ(ESL_String("plain"), list.key_at(1));
    EXPECT_EQ(ESL_String(), list.value_at(1));
    // add writes the '=' even for an empty value, so the item differs from a bare "k".
    EXPECT_EQ(ESL_String("k="), list.at(2));
    EXPECT_EQ(ESL_String("b = c"), list.get("A"));
}

TEST_F(EslStringList, JoinEndsEveryItemWithCrLf)
{
    ESL_String_List list;
    EXPECT_EQ(ESL_String(), list.join());
    list.push_back("a");
    // An empty item still adds its own CR LF, while an empty list joins to empty text.
    list.push_back("");
    EXPECT_EQ(ESL_String("a\r\n\r\n"), list.join());
}

TEST_F(EslStringList, FromPackedStopsAtTheEmptyItem)
{
    // The second NUL in a row reads as an empty item, which ends the list before "b".
    const char packed[] = {'a', '\0', '\0', 'b', '\0'};
    ESL_String_List list;
    list.push_back("old");
    list.from_packed(packed, sizeof(packed));
    EXPECT_EQ(Items({"a"}), items(list));
    // Text after the last NUL within the size is ignored.
    const char unterminated[] = {'a', '\0', 'b', 'c'};
    list.from_packed(unterminated, sizeof(unterminated));
    EXPECT_EQ(Items({"a"}), items(list));
}

TEST_F(EslStringList, ToPackedSkipsEmptyItemsAndCutsAtTheEnd)
{
    ESL_String_List list;
    list.push_back("ab");
    list.push_back("");
    list.push_back("cdef");
    // "ab" takes 3 bytes with its NUL, "cdef" 5 and the closing NUL 1. The empty item takes none,
    // since it would read as the end.
    EXPECT_EQ(9u, list.packed_size());
    char out[16];
    memset(out, 'X', sizeof(out));
    // The result is 3 here and for the cut output below: it matches the size of the list, not the
    // two items written.
    EXPECT_EQ(3u, list.to_packed(out, sizeof(out)));
    EXPECT_EQ(0, memcmp("ab\0cdef\0\0", out, 9));
    memset(out, 'X', sizeof(out));
    EXPECT_EQ(3u, list.to_packed(out, 6));
    // Room for 5 bytes before the final NUL: "cdef" is cut to "c" and its NUL.
    EXPECT_EQ(0, memcmp("ab\0c\0\0", out, 6));
    // The 'X' fill shows that nothing is written behind the size passed in.
    EXPECT_EQ('X', out[6]);
    ESL_String_List round;
    round.from_packed(out, 6);
    EXPECT_EQ(Items({"ab", "c"}), items(round));
}

TEST_F(EslStringList, SortOrdersByKeyShorterKeyFirst)
{
    struct Case
    {
        Items input;
        Items sorted;
    };
    // "B" sorts before "a", so sort respects case, although set and get ignore it.
    const Case cases[] = {
        {{"b=1", "a=2"}, {"a=2", "b=1"}},
        {{"ab", "a"}, {"a", "ab"}},
        {{"ab=1", "a=2"}, {"a=2", "ab=1"}},
        {{"c", "b", "a", "B"}, {"B", "a", "b", "c"}},
        {{"one"}, {"one"}},
    };
    for (const Case& c : cases)
    {
        ESL_String_List list;
        for (const std::string& s : c.input)
            list.push_back(s.c_str());
        list.sort();
        EXPECT_EQ(c.sorted, items(list));
    }
    // "a" and "a=2" have the same key: both orders are fine.
    ESL_String_List same;
    same.push_back("a=2");
    same.push_back("a");
    same.sort();
    EXPECT_EQ(2u, same.size());
}

TEST_F(EslStringList, ListOperations)
{
    ESL_String_List list;
    list.push_back("a");
    list.push_back(ESL_String("b"));
    list.push_back("c");
    EXPECT_EQ(1, list.index_of("b"));
    // index_of respects case as well, and -1 means not found because 0 is a valid index.
    EXPECT_EQ(-1, list.index_of("B"));
    list.remove_at(1);
    EXPECT_EQ(Items({"a", "c"}), items(list));
    ESL_String_List other;
    other.push_back("x");
    other.append_all(list);
    EXPECT_EQ(Items({"x", "a", "c"}), items(other));
    EXPECT_FALSE(other.equals(list));
    // Without "x" both lists hold "a", "c": equals compares content, not identity.
    other.remove_at(0);
    EXPECT_TRUE(other.equals(list));
    other.clear();
    EXPECT_EQ(0u, other.size());
}

TEST_F(EslStringList, LoadLinesSplitsAtEveryLineEndForm)
{
    struct Case
    {
        const char* what;
        std::string text;
        Items lines;
    };
    // A line end at the end of the text opens no further line, and a last line without one still
    // counts. The NUL case passes the length 6, because a std::string built from the bare literal
    // would stop at the NUL.
    const Case cases[] = {
        {"CR LF ends one line", "a\r\nb\r\n", {"a", "b"}},
        {"LF LF makes an empty line", "a\n\nb", {"a", "", "b"}},
        {"lone CR", "a\rb\r", {"a", "b"}},
        {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"empty file", "", {}},
        {"embedded NUL ends the text", std::string("a\nb\0c\n", 6), {"a", "b"}},
    };
    for (const Case& c : cases)
    {
        ESL_String_List list;
        // Must be gone after each load, even that of the empty file, which leaves an empty list.
        list.push_back("old");
        EXPECT_TRUE(list.load_lines(dir_.write("lines.txt", c.text).c_str())) << c.what;
        EXPECT_EQ(c.lines, items(list)) << c.what;
    }
}

TEST_F(EslStringList, LoadLinesOfAMissingFileKeepsTheList)
{
    ESL_String_List list;
    list.push_back("old");
    // A failed load returns false and leaves the list alone, unlike an empty file, which loads and
    // clears it.
    EXPECT_FALSE(list.load_lines("/nonexistent/dir/file.txt"));
    EXPECT_EQ(Items({"old"}), items(list));
}
