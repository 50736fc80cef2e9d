/*
 * Writes small ini files into a temporary directory, loads each through the ESL_Ini_File
 * constructor and compares the resulting sections and entries. The cases cover section order,
 * lookup without regard to case, repeated names, lines with NUL bytes, and files that have no
 * header, no content or do not exist. Entries are compared as whole "key=value" strings, with the
 * blanks around the equals sign already removed.
 */
#include "ESL_Ini_File.h"

#include "testing/ESL_Ini_Test_Support.h"
#include "testing/ESL_String_Test_Support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

class EslIniFile : public ESL_String_Manager_Test
{
protected:
    static std::vector<std::string> items(const ESL_String_List& list)
    {
        std::vector<std::string> result;
        for (ESL_UINT32 i = 0; i < list.size(); ++i)
            result.emplace_back(list.at(i).c_str());
        return result;
    }

    ESL_Temp_Dir dir_;
};

using Items = std::vector<std::string>;

TEST_F(EslIniFile, LoadsSectionsInFileOrder)
{
    ESL_Ini_File ini(dir_.write("a.ini", "[One]\na=1\nb = 2\n\n[Two]\n[Three]\nc=3").c_str());
    ASSERT_EQ(3u, ini.count());
    EXPECT_EQ(ESL_String("One"), ini.at(0)->name);
    EXPECT_EQ(Items({"a=1", "b=2"}), items(ini.at(0)->entries));
    EXPECT_EQ(0u, ini.at(1)->entries.size());
    EXPECT_EQ(Items({"c=3"}), items(ini.at(2)->entries));
    ESL_String_List names;
    // The old item shows that names() clears the list before filling it.
    names.push_back("old");
    ini.names(names);
    EXPECT_EQ(Items({"One", "Two", "Three"}), items(names));
    ASSERT_NE(nullptr, ini.find("three"));
    EXPECT_EQ(ini.at(2), ini.find("THREE"));
    EXPECT_EQ(nullptr, ini.find("Four"));
}

TEST_F(EslIniFile, NulBytesCostOnlyTheirOwnLines)
{
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs, where a plain literal would be cut at the first one.
    // The header with a NUL yields no section name, so the search for "Two" passes over it and
    // "lost=1".
    ESL_Ini_File ini(
        dir_.write("a.ini", "[One]\nx\0key=value\na=1\n[a\0b]\nlost=1\n[Two]\nb=2\n"s)
            .c_str());
    ASSERT_EQ(2u, ini.count());
    EXPECT_EQ(ESL_String("One"), ini.at(0)->name);
    EXPECT_EQ(Items({"a=1"}), items(ini.at(0)->entries)); // "lost=1" follows a header line
    EXPECT_EQ(ESL_String("Two"), ini.at(1)->name);
    EXPECT_EQ(Items({"b=2"}), items(ini.at(1)->entries));
}

TEST_F(EslIniFile, FileWithoutHeaderIsOneSectionWithTheEmptyName)
{
    // LF line ends and no final line end: the last entry is kept too.
    ESL_Ini_File ini(dir_.write("a.ini", "a=1\nb=2").c_str());
    // No section name is found, so load rewinds and reads bare entries. The 7-byte file gets a
    // 9-byte buffer, filled exactly by two 3-character entries, their NULs and the final NUL.
    ASSERT_EQ(1u, ini.count());
    EXPECT_EQ(ESL_String(), ini.at(0)->name);
    EXPECT_EQ(Items({"a=1", "b=2"}), items(ini.at(0)->entries));

    ESL_Ini_File single(dir_.write("b.ini", "k=v\n").c_str());
    ASSERT_EQ(1u, single.count());
    EXPECT_EQ(Items({"k=v"}), items(single.at(0)->entries));
}

TEST_F(EslIniFile, EntriesBeforeTheFirstHeaderAreIgnored)
{
    // One header is enough to rule out the headerless reading, and the section search skips x=0.
    ESL_Ini_File ini(dir_.write("a.ini", "x=0\n[S]\ny=1\n").c_str());
    ASSERT_EQ(1u, ini.count());
    EXPECT_EQ(Items({"y=1"}), items(ini.at(0)->entries));
}

TEST_F(EslIniFile, LaterSectionOfTheSameNameIsLeftOut)
{
    // The third section is still read, but "s" matches the stored "S", so its entries are dropped,
    // not merged.
    ESL_Ini_File ini(dir_.write("a.ini", "[S]\na=1\n[T]\nb=2\n[s]\nc=3\n").c_str());
    ASSERT_EQ(2u, ini.count());
    EXPECT_EQ(Items({"a=1"}), items(ini.find("S")->entries));
    EXPECT_EQ(Items({"b=2"}), items(ini.find("T")->entries));
}

TEST_F(EslIniFile, MissingOrEmptyFileGivesNoSections)
{
    ESL_Ini_File missing((dir_.path() + "/missing.ini").c_str());
    EXPECT_EQ(0u, missing.count());
    // An empty file opens, but both the name pass and the entry pass return 0, so no unnamed
    // section is added.
    ESL_Ini_File empty(dir_.write("empty.ini", "").c_str());
    EXPECT_EQ(0u, empty.count());
}

} // namespace
