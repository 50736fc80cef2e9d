/*
 * Checks the name property through its public setters, its text, its assignment and its XML form,
 * mostly with tables of cases that use a fresh name for each row. The fixture calls
 * InitPropertyClasses before and FreePropertyClasses after every test, so no test depends on
 * another. The XML test saves a name and reads the result into a second one, so that writing and
 * reading have to agree.
 */
#include "AddressBookPropertyName.h"

#include "testing/AddressBookTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class TAddressBookPropertyNameTest : public testing::Test
{
protected:
    void SetUp() override { InitPropertyClasses(); }
    void TearDown() override { FreePropertyClasses(); }
};
} // namespace

// The rows run from no word to four words, where the fourth joins the third in the last name. The
// row with runs of blanks shows that they yield no empty middle name.
TEST_F(TAddressBookPropertyNameTest, SetTextSplitsIntoFirstMiddleAndLast)
{
    const struct
    {
        const char* text;
        const char* first;
        const char* middle;
        const char* last;
    } cases[] = {
        {"Ann", "Ann", "", ""},
        {"Ann Lee", "Ann", "", "Lee"},
        {"Ann Marie Lee", "Ann", "Marie", "Lee"},
        {"Ann Marie Lee Jones", "Ann", "Marie", "Lee Jones"},
        {"   Ann    Lee  ", "Ann", "", "Lee"},
        {"", "", "", ""},
    };
    for (const auto& c : cases)
    {
        TAB_PropertyName name;
        // The old middle name must be replaced even when the new text has none, while the title
        // set here must survive.
        name.SetMiddle(QStringLiteral("old"));
        name.SetTitle(QStringLiteral("Dr."));
        name.SetText(QString::fromLatin1(c.text));
        EXPECT_EQ(name.GetFirst(), QString::fromLatin1(c.first)) << c.text;
        EXPECT_EQ(name.GetMiddle(), QString::fromLatin1(c.middle)) << c.text;
        EXPECT_EQ(name.GetLast(), QString::fromLatin1(c.last)) << c.text;
        EXPECT_EQ(name.GetTitle(), QStringLiteral("Dr."));
    }
}

TEST_F(TAddressBookPropertyNameTest, TextIsTheNicknameOrTheJoinedParts)
{
    const struct
    {
        const char* title;
        const char* first;
        const char* middle;
        const char* last;
        const char* suffix;
        const char* nick;
        const char* text;
    } cases[] = {
        {"Dr.", "Ann", "", "Lee", "", "", "Dr. Ann Lee"},
        {"", "", "", "Lee", "", "", "Lee"},
        {"", "Ann", "Marie", "Lee", "Jr.", "", "Ann Marie Lee Jr."},
        {"Dr.", "Ann", "", "Lee", "", " Annie ", "Annie"},
        {"", "", "", "", "", "", ""},
    };
    for (const auto& c : cases)
    {
        TAB_PropertyName name;
        name.SetTitle(QString::fromLatin1(c.title));
        name.SetFirst(QString::fromLatin1(c.first));
        name.SetMiddle(QString::fromLatin1(c.middle));
        name.SetLast(QString::fromLatin1(c.last));
        name.SetSuffix(QString::fromLatin1(c.suffix));
        name.SetNick(QString::fromLatin1(c.nick));
        // The nickname wins over the other parts and is shown trimmed, so " Annie " gives "Annie"
        // although title, first and last name are set.
        EXPECT_EQ(name.GetText(), QString::fromLatin1(c.text));
        EXPECT_EQ(name.GetDisplayText(), QString::fromLatin1(c.text));
        EXPECT_EQ(name.GetAddress(), QString());
    }
}

TEST_F(TAddressBookPropertyNameTest, AssignCopiesTheNamesAndParts)
{
    TAB_PropertyName source;
    source.SetText(QStringLiteral("Ann Marie Lee"));
    source.SetNick(QStringLiteral("Annie"));
    TAB_PropertyName name;
    name.Assign(source);
    EXPECT_EQ(name.GetMiddle(), QStringLiteral("Marie"));
    EXPECT_EQ(name.GetNick(), QStringLiteral("Annie"));
    TAB_PropertyCompanyName company;
    company.SetText(QStringLiteral("Kovrin"));
    // A company name is another property type, which Assign ignores, so the nickname copied before
    // still shows.
    name.Assign(company);
    EXPECT_EQ(name.GetText(), QStringLiteral("Annie"));
}

TEST_F(TAddressBookPropertyNameTest, FileFormKeepsMiddleAndLastBesideTheNameElement)
{
    const struct
    {
        const char* first;
        const char* middle;
        const char* last;
        const char* nick;
        const char* xml;
    } cases[] = {
        {"", "", "", "", "<Doc/>"},
        {"", "", "Lee", "", "<Doc><Entry><First Name/><Last Name>Lee</Last Name></Entry></Doc>"},
        {"Ann", "Marie", "Lee", "",
         "<Doc><Entry><First Name>Ann</First Name><Middle Name>Marie</Middle Name>"
         "<Last Name>Lee</Last Name></Entry></Doc>"},
        {"Ann", "", "", "Annie",
         "<Doc><Entry><First Name>Ann<Name Nick>Annie</Name Nick></First Name></Entry></Doc>"},
    };
    for (const auto& c : cases)
    {
        TAddressBookTestDocument document;
        TAB_PropertyName name;
        name.SetFirst(QString::fromLatin1(c.first));
        name.SetMiddle(QString::fromLatin1(c.middle));
        name.SetLast(QString::fromLatin1(c.last));
        name.SetNick(QString::fromLatin1(c.nick));
        // In the first row nothing is set and the expected document has no "Entry" element,
        // although one is asked for here: elements must appear only once a value is written.
        std::unique_ptr<IAB_SaveContext> entry = document.Save()->AddChild(QStringLiteral("Entry"));
        name.SaveToXML(*entry->AddChild(QStringLiteral("First Name")));
        // Saving also takes the present values as the saved state, so the changes made by the
        // setters no longer count.
        EXPECT_FALSE(name.IsModified());
        EXPECT_EQ(document.Text(), QString::fromLatin1(c.xml));

        TAB_PropertyName read;
        // In the row without elements both lookups give a null element, and loading from it must
        // still yield an empty name.
        const QDomElement element =
            document.Root.firstChildElement(QStringLiteral("Entry")).firstChildElement(QStringLiteral("First Name"));
        TAB_LoadContext_XML context = document.Load(element);
        read.LoadFromXML(context);
        EXPECT_EQ(read.GetFirst(), name.GetFirst()) << c.xml;
        EXPECT_EQ(read.GetMiddle(), name.GetMiddle()) << c.xml;
        EXPECT_EQ(read.GetLast(), name.GetLast()) << c.xml;
        EXPECT_EQ(read.GetNick(), name.GetNick()) << c.xml;
        EXPECT_FALSE(read.IsModified());
        // The nickname lies in the inner parts and not in the record of three names, so this
        // checks that a change there alone marks the name as modified.
        read.SetNick(QStringLiteral("Bee"));
        EXPECT_TRUE(read.IsModified());
    }
}
