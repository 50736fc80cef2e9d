/*
 * Saves and loads the address book settings through a TRegistryStorage and checks both the
 * resulting objects and the raw values left under their section. Storage() hands the fixture's
 * storage to Load and Save, while String() and Exists() read the same section directly, so a
 * mistake made alike in saving and loading still shows. Tables of cases build a new settings
 * object for each row, since an object used before would carry its lists or keys into the next
 * one. Expected defaults are partly spelled out and partly taken from the settings classes
 * themselves.
 */
#include "AddressBookPreferences.h"

#include "AddressBook.h"
#include "AssertionFailed.h"
#include "QVUserGlobals.h"
#include "QtTestApplication.h"
#include "SettingsContainer.h"
#include "ShellUtils.h"
#include "VMPreferences.h"

#include "qvplatform/win_registry.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace
{
// The raw reads and writes of these tests use this name, so it has to match the section the
// settings classes save to, or the tables would prepare values that no Load sees.
const QString Section = QStringLiteral("Address book");

// Every test works under a user key of its own.
class TAddressBookPreferencesTest : public ::testing::Test
{
protected:
    // The random part of the path also keeps the tests apart in the process-wide record of known
    // registry values, which is keyed by root and path and outlives each storage.
    void SetUp() override
    {
        TestTempRoot();
        FStorage = std::make_unique<TRegistryStorage>(
            HKEY_CURRENT_USER, QStringLiteral("\\Software\\Kovrin\\QVUser\\ABPrefs%1\\")
                                   .arg(QUuid::createUuid().toString(QUuid::Id128)));
    }

    TAbstractStorage& Storage() { return *FStorage; }
    // The fallback is a text that no test stores, so a missing value fails a comparison with an
    // empty string instead of passing as one.
    QString String(const QString& name) { return FStorage->ReadKeyString(Section, name, "<missing>"); }
    bool Exists(const QString& name) { return FStorage->ValueExists(Section, name); }

    std::unique_ptr<TRegistryStorage> FStorage;
};

using TKeys = std::vector<std::pair<QString, bool>>;

// Flattens the sort keys into pairs, so one comparison covers their number, order, names and
// directions.
TKeys Keys(const TAddressBookViewOrderBy& orderBy)
{
    TKeys keys;
    for (int index = 0; index < orderBy.KeyCount(); ++index)
        keys.emplace_back(orderBy.KeyName(index), orderBy.IsAscending(index));
    return keys;
}

// Follows the index order of StdPropName, which is the order the default Order list must have.
QStringList StandardNames()
{
    QStringList names;
    for (int index = 0; index < StdPropCount(); ++index)
        names.push_back(StdPropName(index));
    return names;
}

TEST_F(TAddressBookPreferencesTest, ANewUserGetsTheDefaultsAndTheirFirstSaveStoresThem)
{
    TAddressBookPreferences preferences;
    // A value set beforehand shows that Load puts the default in place of what the object held
    // when nothing is stored.
    preferences.Persistency().AddressBookFileName = "changed before the load";
    preferences.Load(Storage());

    const QStringList shown{"Business Phone", "Mobile Phone", "Fax Number", "Email 1"};
    EXPECT_EQ(preferences.ShownProps().Props, shown);
    EXPECT_EQ(preferences.ShownProps().Order, StandardNames());
    // StandardNames() reads the same table as the code under test, so only this fixed number would
    // notice a property added or dropped.
    EXPECT_EQ(preferences.ShownProps().Order.size(), 13);
    EXPECT_TRUE(preferences.ShownProps().IsDefault());
    EXPECT_EQ(preferences.ShownProps().ShownCount(), 4);
    EXPECT_EQ(preferences.ShownProps().ShownProp(3), "Email 1");
    EXPECT_TRUE(preferences.ShownProps().IsShown("Fax Number"));
    EXPECT_FALSE(preferences.ShownProps().IsShown("fax number")); // exact
    EXPECT_EQ(Keys(preferences.OrderBy()), (TKeys{{"FullName", true}}));
    EXPECT_TRUE(preferences.OrderBy().IsOnlyKey("FullName"));
    const TConfirmations& asks = preferences.Confirmations();
    EXPECT_TRUE(asks.OnDeleteBook);
    EXPECT_FALSE(asks.OnDeleteEmptyBook);
    EXPECT_FALSE(asks.OnMoveBook);
    EXPECT_TRUE(asks.OnDeleteEntry);
    EXPECT_FALSE(asks.OnMoveEntry);
    EXPECT_FALSE(preferences.Appearance().AlwaysOnTop);
    EXPECT_EQ(preferences.Persistency().AddressBookFileName, GetRoamingSettingsFolder() + "address_book.xml");
    EXPECT_EQ(preferences.Persistency().AddressBookFileName,
              TAddressBookPersistencyPreferences::DefaultFileName());
    EXPECT_TRUE(preferences.Persistency().FileNameSelectedBy.isEmpty());
    EXPECT_FALSE(preferences.Persistency().IsSelectedHere());

    // Nothing was stored before this call, so each value found below was written by it, although
    // all of them are defaults.
    preferences.Save(Storage());
    const struct
    {
        QString name;
        QString value;
    } stored[] = {
        {"nOrder", "13"},        {"Order0", "First Name"},    {"Order12", "HomeSys"},
        {"nProps", "4"},         {"Props0", "Business Phone"}, {"Props3", "Email 1"},
        {"SortBy", "FullName=1"}, {"FileNameSelectedBy", ""},
        {"AddressBookFileName", TAddressBookPersistencyPreferences::DefaultFileName()},
    };
    for (const auto& s : stored)
    {
        SCOPED_TRACE(s.name.toStdString());
        // The test is case-sensitive and picks just nOrder and nProps, the two counts stored as
        // integers. Reading them as strings would give the fallback, because ReadKeyString refuses
        // other value types.
        if (s.name.startsWith('n'))
            EXPECT_EQ(FStorage->ReadKeyInteger(Section, s.name, -1), s.value.toInt());
        else
            EXPECT_EQ(String(s.name), s.value);
    }
    const std::pair<const char*, bool> flags[] = {{"OnDeleteBook", true}, {"OnDeleteEmptyBook", false},
                                                  {"OnMoveBook", false},  {"OnDeleteEntry", true},
                                                  {"OnMoveEntry", false}, {"AlwaysOnTop", false}};
    for (const auto& [name, value] : flags)
    {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Exists(name));
        // The fallback is the opposite of the expected flag, so a value that exists but cannot be
        // read as a number fails here rather than matching by chance.
        EXPECT_EQ(FStorage->ReadKeyBool(Section, name, !value), value);
    }
    EXPECT_FALSE(FStorage->ValueExists("", "Version")); // the container stores no version
}

TEST_F(TAddressBookPreferencesTest, AMissingOrNegativeCountOfEitherShownListResetsBoth)
{
    const QStringList defaultShown{"Business Phone", "Mobile Phone", "Fax Number", "Email 1"};
    // A disengaged count is not written at all, which differs from a stored 0: zero is a valid
    // count and gives an empty list, while a missing or negative one brings back both default
    // lists. In the last row nOrder is 3 but Order2 does not exist, so the third item is read as
    // an empty string and keeps its place.
    const struct
    {
        const char* what;
        std::optional<int> nOrder;
        std::optional<int> nProps;
        QStringList order;
        QStringList props;
    } cases[] = {
        {"nProps without nOrder", std::nullopt, 1, StandardNames(), defaultShown},
        {"nOrder without nProps", 2, std::nullopt, StandardNames(), defaultShown},
        {"a negative nOrder", -1, 1, StandardNames(), defaultShown},
        {"both counts", 2, 1, {"Last Name", "No Such Property"}, {"No Such Property"}},
        {"both counts, none shown", 2, 0, {"Last Name", "No Such Property"}, {}},
        {"an item missing", 3, 1, {"Last Name", "No Such Property", ""}, {"No Such Property"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Removes the counts of the row before; otherwise a row without nOrder or nProps would
        // still find an old one. The three items are then written for each row, so only the counts
        // decide the result.
        FStorage->DeleteKey(Section);
        FStorage->WriteKeyString(Section, "Order0", "Last Name");
        FStorage->WriteKeyString(Section, "Order1", "No Such Property");
        FStorage->WriteKeyString(Section, "Props0", "No Such Property");
        if (c.nOrder)
            FStorage->WriteKeyInteger(Section, "nOrder", *c.nOrder);
        if (c.nProps)
            FStorage->WriteKeyInteger(Section, "nProps", *c.nProps);
        TShownProps shown;
        // Contents that match no expected list, to show that Load replaces the lists rather than
        // adding to them.
        shown.Order = {"left", "from before"};
        shown.Props = {"left"};
        shown.Load(Storage());
        EXPECT_EQ(shown.Order, c.order);
        EXPECT_EQ(shown.Props, c.props);
    }
}

TEST_F(TAddressBookPreferencesTest, SavingThreeShownAfterFiveLeavesTheOlderItemsStoredAndReadsThree)
{
    TShownProps shown;
    shown.Props = {"Business Phone", "Mobile Phone", "Fax Number", "Email 1", "Email 2"};
    shown.Save(Storage());
    // The second save overwrites Props0 to Props2 and sets nProps to 3. Props3 and Props4 keep the
    // texts of the first save, and the count alone stops Load from reading them.
    shown.Props = {"Email 2", "Home Phone", "SIP Address"};
    shown.Save(Storage());

    EXPECT_EQ(FStorage->ReadKeyInteger(Section, "nProps", -1), 3);
    EXPECT_EQ(String("Props0"), "Email 2");
    EXPECT_EQ(String("Props3"), "Email 1");
    EXPECT_EQ(String("Props4"), "Email 2");
    TShownProps read;
    read.Load(Storage());
    EXPECT_EQ(read.Props, (QStringList{"Email 2", "Home Phone", "SIP Address"}));
    EXPECT_TRUE(read.IsEqual(shown));
    EXPECT_FALSE(read.IsDefault());
}

TEST_F(TAddressBookPreferencesTest, OnlyAChangedFileNameRecordsTheProfileThatChoseIt)
{
    const QString here = GetLocalAppDataFolder();
    // The profile folder is compared as a whole string, so its closing slash is part of the value
    // that gets recorded.
    ASSERT_TRUE(here.endsWith('/'));
    const QString current = TAddressBookPersistencyPreferences::DefaultFileName();
    // Setting the name already in use leaves FileNameSelectedBy as it was, even if it names
    // another profile. A different name records the folder of this profile, and a difference in
    // letter case alone is enough.
    const struct
    {
        const char* what;
        QString selectedBefore;
        QString name;
        QString selectedAfter;
    } cases[] = {
        {"the current name, never chosen", "", current, ""},
        {"the current name, chosen elsewhere", "/home/other/.local/share/", current, "/home/other/.local/share/"},
        {"another name", "/home/other/.local/share/", "/tmp/book.xml", here},
        {"the current name in other case", "", current.toUpper(), here},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TAddressBookPersistencyPreferences file;
        file.FileNameSelectedBy = c.selectedBefore;
        file.SetFileName(c.name);
        EXPECT_EQ(file.AddressBookFileName, c.name);
        EXPECT_EQ(file.FileNameSelectedBy, c.selectedAfter);
        EXPECT_EQ(file.IsSelectedHere(), c.selectedAfter == here);
    }
}

TEST_F(TAddressBookPreferencesTest, SortKeysReadFromTheirStoredText)
{
    // A missing value and a stored empty text are different cases: the first gives the default
    // FullName key, the second no keys at all. Percent signs quote a whole key and are doubled
    // inside quotes, so %50%% Off=0% is read as the name 50% Off, descending. In an unquoted key
    // they are plain characters, as Company%20Name shows, and that key ascends because it has no
    // value.
    const struct
    {
        const char* what;
        std::optional<QString> stored;
        TKeys keys;
    } cases[] = {
        {"nothing stored", std::nullopt, {{"FullName", true}}},
        {"an empty text", QString(), {}},
        {"two quoted keys", "%Last Name=1%\\%First Name=1%", {{"Last Name", true}, {"First Name", true}}},
        {"descending", "FullName=0", {{"FullName", false}}},
        {"any value but 0 ascends", "FullName=yes\\Company%20Name", {{"FullName", true}, {"Company%20Name", true}}},
        {"blanks outside quotes separate", " A=0 B=1 ", {{"A", false}, {"B", true}}},
        {"a doubled quote inside", "%50%% Off=0%", {{"50% Off", false}}},
        {"a delimiter inside quotes", "%A\\B=1%", {{"A\\B", true}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        FStorage->DeleteKey(Section);
        if (c.stored)
            FStorage->WriteKeyString(Section, "SortBy", *c.stored);
        TAddressBookViewOrderBy orderBy;
        // A new object already sorts by FullName. Without clearing it, the first row would pass
        // even if Load did nothing.
        orderBy.ClearKeys();
        orderBy.Load(Storage());
        EXPECT_EQ(Keys(orderBy), c.keys);
    }
}

TEST_F(TAddressBookPreferencesTest, SortKeysAreStoredQuotedWhereNeededAndReadBackEqual)
{
    // A blank, a percent sign or a backslash in the name makes the key quoted; HomeSys has none of
    // these and is stored bare. The quotes enclose the direction too, as in %Last Name=1%.
    const struct
    {
        const char* what;
        TKeys keys;
        QString stored;
    } cases[] = {
        {"two keys", {{"Last Name", true}, {"First Name", true}}, "%Last Name=1%\\%First Name=1%"},
        {"plain names", {{"FullName", false}, {"HomeSys", true}}, "FullName=0\\HomeSys=1"},
        {"quote and delimiter", {{"50% A\\B", true}}, "%50%% A\\B=1%"},
        {"no keys", {}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        TAddressBookViewOrderBy orderBy;
        orderBy.ClearKeys();
        for (const auto& [name, ascending] : c.keys)
            orderBy.SetKey(name, ascending);
        orderBy.Save(Storage());
        EXPECT_EQ(String("SortBy"), c.stored);
        TAddressBookViewOrderBy read;
        // The object read into still has its default key, so the row without keys also proves that
        // an empty stored text removes it.
        read.Load(Storage());
        EXPECT_EQ(Keys(read), c.keys);
        EXPECT_TRUE(read.IsEqual(orderBy));
    }
}

TEST(TAddressBookViewOrderByTest, SetKeyChangesTheDirectionOfAKeyOrAppendsOne)
{
    TAddressBookViewOrderBy orderBy;
    // FullName is already present by default, so this turns its direction and adds no second key.
    orderBy.SetKey("FullName", false);
    EXPECT_EQ(Keys(orderBy), (TKeys{{"FullName", false}}));
    EXPECT_TRUE(orderBy.IsOnlyKey("FullName"));
    EXPECT_FALSE(orderBy.IsOnlyKey("fullname"));
    orderBy.SetKey("fullname", true); // names compare exactly
    EXPECT_EQ(Keys(orderBy), (TKeys{{"FullName", false}, {"fullname", true}}));
    EXPECT_FALSE(orderBy.IsOnlyKey("FullName"));

    TAddressBookViewOrderBy other;
    EXPECT_FALSE(other.IsEqual(orderBy));
    other.Assign(orderBy);
    EXPECT_TRUE(other.IsEqual(orderBy));
    orderBy.ClearKeys();
    EXPECT_EQ(orderBy.KeyCount(), 0);
    // An empty list has no only key, whatever name is asked for.
    EXPECT_FALSE(orderBy.IsOnlyKey("FullName"));
}

TEST_F(TAddressBookPreferencesTest, EverySectionSurvivesSaveAndLoadAndCopiesSectionBySection)
{
    TestTempRoot();
    TAddressBookPreferences changed;
    changed.ShownProps().Props = {"Home Phone"};
    // Moves First Name from the first to the sixth place, so Order holds the same names and
    // differs only in their sequence.
    changed.ShownProps().Order.move(0, 5);
    changed.Confirmations().OnDeleteBook = false;
    changed.Confirmations().OnMoveEntry = true;
    changed.Appearance().AlwaysOnTop = true;
    changed.Persistency().SetFileName("/tmp/my book.xml");
    changed.OrderBy().ClearKeys();
    changed.OrderBy().SetKey("Company Name", false);
    const TAddressBookPreferences defaults;
    EXPECT_FALSE(changed.IsEqual(defaults));
    // Each section must differ from its default; one left unchanged would compare equal after
    // loading even if it were never stored.
    for (int index = 0; index < changed.Count(); ++index)
        EXPECT_FALSE(changed.GetItem(index).IsEqual(defaults.GetItem(index))) << index;

    changed.Save(Storage());
    TAddressBookPreferences read;
    read.Load(Storage());
    EXPECT_TRUE(read.IsEqual(changed));
    EXPECT_EQ(read.Persistency().AddressBookFileName, "/tmp/my book.xml");
    EXPECT_TRUE(read.Persistency().IsSelectedHere());

    TAddressBookPreferences copy;
    copy.Assign(changed);
    EXPECT_TRUE(copy.IsEqual(changed));
    copy.SetDefaults();
    EXPECT_TRUE(copy.IsEqual(defaults));

    // Comparing with another settings class is allowed and gives false, while assigning from one
    // throws, both for the whole container and for a single section.
    const TVMPreferences otherClass;
    EXPECT_FALSE(copy.IsEqual(otherClass));
    EXPECT_FALSE(copy.ShownProps().IsEqual(copy.Confirmations()));
    EXPECT_THROW(copy.Assign(otherClass), EAssertionFailed);
    EXPECT_THROW(copy.Appearance().Assign(copy.Confirmations()), EAssertionFailed);
    EXPECT_TRUE(copy.IsEqual(defaults)); // a refused copy changes nothing
}
} // namespace
