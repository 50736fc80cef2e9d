/*
 * Checks the settings storages against hives the tests redirect, comparing what one storage writes
 * with what another reads. Each test gets a mirrored storage and one plain storage per hive, all
 * with the same base path, so a key such as "Main" names the same place in all three and a test
 * can see which hive a value really landed in. The local-machine hive can be made read-only for
 * part of a test, which has to happen after the presets are written, because later writes to it
 * are dropped.
 */
#include "SettingsContainer.h"

#include "HeaderWrapper.h"
#include "ListViewTools.h"
#include "MRUList.h"
#include "QtTestApplication.h"
#include "testing/KeyFileTimes.h"

#include "qvplatform/win_registry.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTreeView>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Every test works under its own key so the hives of earlier tests do not matter.
class TSettingsStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestTempRoot();
        // The path ends with the delimiter, as the storages require of a base path. The Id128 form
        // of the identifier is hex digits without braces or dashes.
        FBase = QStringLiteral("\\Software\\Kovrin\\QVUser\\Test%1\\").arg(QUuid::createUuid().toString(QUuid::Id128));
        FMirrored = CreateMirroredRegistryStorage(HKEY_CURRENT_USER, FBase, HKEY_LOCAL_MACHINE, FBase);
        FMachine = std::make_unique<TRegistryStorage>(HKEY_LOCAL_MACHINE, FBase);
        FUser = std::make_unique<TRegistryStorage>(HKEY_CURRENT_USER, FBase);
    }
    // Rights are given back even after a test that never took them, since the hive's folders
    // outlive the single test.
    void TearDown() override { SetMachineHiveWritable(true); }

    // The local-machine hive as a user without write rights sees it.
    static void SetMachineHiveWritable(bool writable)
    {
        // The hive is a folder tree here, so taking write rights from its folders stands for
        // missing registry rights.
        const QString root = QString::fromUtf8(qgetenv("QV_REGISTRY_HKLM"));
        QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        // The iterator yields only what lies below the root, so the root is put in by hand. All
        // folders are collected before the first permission changes, which keeps the walk
        // independent of the changes.
        QStringList folders{root};
        while (it.hasNext())
            folders << it.next();
        for (const QString& folder : folders)
        {
            QFile::Permissions p = QFile::permissions(folder);
            // Taking rights away clears every write bit, while giving them back sets only the
            // owner's. Files are left alone.
            p = writable ? p | QFileDevice::WriteOwner : p & ~(QFileDevice::WriteOwner | QFileDevice::WriteGroup |
                                                             QFileDevice::WriteOther | QFileDevice::WriteUser);
            QFile::setPermissions(folder, p);
        }
    }

    QString FBase;
    std::unique_ptr<TAbstractStorage> FMirrored;
    std::unique_ptr<TRegistryStorage> FMachine;
    std::unique_ptr<TRegistryStorage> FUser;
};

TEST_F(TSettingsStorageTest, MachineValueIsTheFallbackAndUserValueWins)
{
    FMachine->WriteKeyInteger("Main", "Width", 5);
    FMachine->WriteKeyString("Main", "Title", "preset");
    // From here on the presets 5 and "preset" can be read but not replaced.
    SetMachineHiveWritable(false);

    FMirrored->SetSection("Main");
    EXPECT_EQ(FMirrored->ReadInteger("Width", 0), 5);
    EXPECT_EQ(FMirrored->ReadString("Title", "x"), "preset");
    EXPECT_TRUE(FMirrored->ValueExists("Main", "Width"));

    FMirrored->WriteInteger("Width", 7); // the local-machine write is refused silently
    EXPECT_EQ(FMirrored->ReadInteger("Width", 0), 7);
    // The three reads together show where the 7 went: the machine hive still holds 5, the user
    // hive holds 7, and the mirrored read prefers the user's.
    EXPECT_EQ(FMachine->ReadKeyInteger("Main", "Width", 0), 5);
    EXPECT_EQ(FUser->ReadKeyInteger("Main", "Width", 0), 7);
    EXPECT_EQ(FMirrored->ReadInteger("Missing", 42), 42);
    EXPECT_FALSE(FMirrored->ValueExists("Main", "Missing"));
}

TEST_F(TSettingsStorageTest, ValueExistsCreatesNothing)
{
    EXPECT_FALSE(FUser->ValueExists("Nowhere\\Deep", "Value"));
    EXPECT_FALSE(FUser->KeyExists("Nowhere\\Deep"));
    // The parent is checked as well, because creating a deep key would also create the keys above
    // it.
    EXPECT_FALSE(FUser->KeyExists("Nowhere"));
    FUser->WriteKeyBool("Here", "Flag", true);
    EXPECT_TRUE(FUser->KeyExists("Here"));
    // Only the user hive has this key; one hive is enough for the mirrored storage to report it.
    EXPECT_TRUE(FMirrored->KeyExists("Here"));
}

TEST_F(TSettingsStorageTest, TypedReadsGiveTheDefaultForAnotherType)
{
    FUser->WriteKeyString("K", "S", "12");
    FUser->WriteKeyInteger("K", "I", 0);
    FUser->WriteKeyBool("K", "B", true);
    // The text "12" is not converted to a number; a value of another type counts as missing.
    EXPECT_EQ(FUser->ReadKeyInteger("K", "S", -3), -3);
    EXPECT_EQ(FUser->ReadKeyString("K", "I", "d"), "d");
    // Integers and booleans share a stored type: the integer 0 reads as false although the
    // fallback is true.
    EXPECT_FALSE(FUser->ReadKeyBool("K", "I", true));
    EXPECT_TRUE(FUser->ReadKeyBool("K", "B", false));
    EXPECT_TRUE(FUser->ReadKeyBool("K", "S", true));
    FUser->WriteKeyString("K", "Unicode", QString::fromUtf8("Grüße"));
    EXPECT_EQ(FUser->ReadKeyString("K", "Unicode", ""), QString::fromUtf8("Grüße"));
    FUser->WriteKeyString("K", "Empty", "");
    // A stored empty string is a value, so the fallback "d" must not replace it.
    EXPECT_EQ(FUser->ReadKeyString("K", "Empty", "d"), "");
}

TEST_F(TSettingsStorageTest, SectionPath)
{
    // Each step gives the operation and the key expected after it. Closing with nothing open is
    // harmless, both at the start and after "A" is reached again: the base section set by
    // SetSection is never popped. The last step shows that SetSection also drops opened names,
    // going from A\X to PresenceAlerts and not to a key below A.
    struct Step
    {
        enum { Set, Open, Close } op;
        const char* name;
        const char* key;
    } steps[] = {
        {Step::Close, "", ""},       {Step::Set, "A", "A"},           {Step::Open, "", "A"},
        {Step::Open, "B", "A\\B"},   {Step::Open, "C", "A\\B\\C"},    {Step::Close, "", "A\\B"},
        {Step::Close, "", "A"},      {Step::Close, "", "A"},          {Step::Open, "X", "A\\X"},
        {Step::Set, "PresenceAlerts", "PresenceAlerts"},
    };
    for (const Step& s : steps)
    {
        if (s.op == Step::Set)
            FMirrored->SetSection(s.name);
        else if (s.op == Step::Open)
            FMirrored->OpenSection(s.name);
        else
            FMirrored->CloseSection();
        EXPECT_EQ(FMirrored->CurrentKey(), s.key);
    }
}

TEST_F(TSettingsStorageTest, StringListsFollowTheirCount)
{
    FMirrored->SetSection("Lists");
    FMirrored->WriteStrings({"a", "", "c"}, "Item");
    // The shorter list sets the count to 1 and overwrites item 0 only, so items 1 and 2 of the
    // first list stay stored but are not read.
    FMirrored->WriteStrings({"z"}, "Item");
    // The old content must vanish, which shows that reading replaces the list instead of appending
    // to it.
    QStringList list{"stale"};
    FMirrored->ReadStrings(list, "Item");
    EXPECT_EQ(list, (QStringList{"z"}));
    EXPECT_TRUE(FMirrored->ValueExists("Lists", "Item2")); // left from the longer list

    FMirrored->WriteStrings({"a", "", "c"}, "Other");
    FMirrored->ReadStrings(list, "Other");
    EXPECT_EQ(list, (QStringList{"a", "", "c"}));

    // The count says 3 but item 1 is never written; reading skips the gap and closes up to two
    // items.
    FUser->WriteKeyInteger("Lists", "GapCount", 3);
    FUser->WriteKeyString("Lists", "Gap0", "x");
    FUser->WriteKeyString("Lists", "Gap2", "y");
    FMirrored->ReadStrings(list, "Gap");
    EXPECT_EQ(list, (QStringList{"x", "y"}));

    // The list still holds "x" and "y" here, so a name without a count has to clear it.
    FMirrored->ReadStrings(list, "Never");
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(TSettingsStorageTest, MRUListsKeepTheirOrder)
{
    TMRUList mru(-1);
    for (const char* s : {"old", "mid", "new"})
        mru.Add(s);
    FMirrored->WriteKeyMRUList("Dial", "hist", mru);
    EXPECT_EQ(FUser->ReadKeyString("Dial", "hist0", ""), "new");
    // The stored order is new, mid, old. Reading adds old, then mid, then new, and the maximum of
    // 2 pushes out old; adding from the newest would have kept the wrong two.
    TMRUList back(2);
    FMirrored->ReadKeyMRUList("Dial", "hist", back);
    EXPECT_EQ(back.Strings(), (QStringList{"new", "mid"}));
}

TEST_F(TSettingsStorageTest, ListColumnsComeBackWithTheirWidthsClampedAndTheirOrder)
{
    // Qt needs an application object before the first widget is made.
    EnsureTestApplication();
    QTreeView view;
    QStandardItemModel model(0, 3);
    view.setModel(&model);
    QHeaderView& header = *view.header();
    // A stretched last section would ignore the widths set below, and the default minimum section
    // size could raise the width of 5 used later.
    header.setStretchLastSection(false);
    header.setMinimumSectionSize(1);
    // Column 0 at least 50 wide, column 1 at most 80, column 2 free.
    model.setHeaderData(0, Qt::Horizontal, 50, ListColumnMinWidthRole);
    model.setHeaderData(1, Qt::Horizontal, 80, ListColumnMaxWidthRole);
    TListViewHeaderWrapper wrapper(&view);

    header.resizeSection(0, 60);
    header.resizeSection(1, 70);
    header.resizeSection(2, 90);
    // The visual order is now 2, 0, 1. Widths are stored in that order too, hence "90,60,70" for
    // columns 2, 0 and 1.
    header.moveSection(2, 0);
    FMirrored->SetSection("Lists");
    FMirrored->WriteColumnWidths("Widths", wrapper);
    FMirrored->WriteColumnsOrder("Order", wrapper);
    EXPECT_EQ(FUser->ReadKeyString("Lists", "Widths", ""), "90,60,70");
    EXPECT_EQ(FUser->ReadKeyString("Lists", "Order", ""), "2,0,1");

    // Puts the columns back to 0, 1, 2 and spoils one width, so the reads below have something to
    // restore.
    header.moveSection(0, 2);
    header.resizeSection(2, 5);
    // The order has to be read before the widths, which go by visual position: with the order 0,
    // 1, 2 still in place, the first width, 90, would go to column 0.
    FMirrored->ReadColumnsOrder("Order", wrapper);
    FMirrored->ReadColumnWidths("Widths", wrapper);
    EXPECT_EQ(header.logicalIndex(0), 2);
    EXPECT_EQ(header.sectionSize(2), 90);
    EXPECT_EQ(header.sectionSize(0), 60);
    EXPECT_EQ(header.sectionSize(1), 70);

    // Stored widths outside a column's limits: the limit; a free column
    // takes any width.
    FMirrored->WriteString("Widths", "300,10,200");
    // In the order 2, 0, 1 the free column 2 takes 300, column 0 is raised from 10 to its minimum
    // of 50, and column 1 is cut from 200 to its maximum of 80.
    FMirrored->ReadColumnWidths("Widths", wrapper);
    EXPECT_EQ(header.sectionSize(2), 300);
    EXPECT_EQ(header.sectionSize(0), 50);
    EXPECT_EQ(header.sectionSize(1), 80);

    // An order naming a column the list does not have moves nothing.
    FMirrored->WriteString("Order", "1,7,0");
    FMirrored->ReadColumnsOrder("Order", wrapper);
    // The rejected text stays stored; reading does not repair it.
    EXPECT_EQ(FMirrored->ReadString("Order", ""), "1,7,0");
    EXPECT_EQ(header.logicalIndex(0), 2);
    EXPECT_EQ(header.logicalIndex(1), 0);
}

TEST_F(TSettingsStorageTest, DeleteKeyRemovesTheKeyWithItsSubKeysInBothHives)
{
    FMachine->WriteKeyInteger("Old\\Deep", "Preset", 1);
    FUser->WriteKeyInteger("Old", "Mine", 2);
    FUser->WriteKeyString("Old\\Sub\\Deeper", "Text", "x");
    FUser->WriteKeyBool("Older", "Flag", true);
    FMirrored->DeleteKey("Old");
    EXPECT_FALSE(FMirrored->KeyExists("Old"));
    // This key existed in the machine hive only, so its absence shows that the deletion reached
    // that hive.
    EXPECT_FALSE(FMirrored->KeyExists("Old\\Deep"));
    EXPECT_FALSE(FMirrored->KeyExists("Old\\Sub\\Deeper"));
    EXPECT_TRUE(FMirrored->KeyExists("Older")) << "a key whose name starts alike stays";
    EXPECT_EQ(FMirrored->ReadKeyInteger("Old", "Mine", 0), 0);
    FMirrored->DeleteKey("Missing"); // dropped quietly
}

TEST_F(TSettingsStorageTest, DeleteValueRemovesItFromBothHivesAndMakesNoKey)
{
    FMachine->WriteKeyInteger("Main", "Width", 5);
    FUser->WriteKeyInteger("Main", "Width", 7);
    FUser->WriteKeyInteger("Main", "Height", 3);
    FMirrored->SetSection("Main");
    FMirrored->DeleteValue("Width");
    EXPECT_FALSE(FMirrored->ValueExists("Main", "Width"));
    // Had only the user's 7 been deleted, the machine's 5 would come back here instead of the
    // fallback.
    EXPECT_EQ(FMirrored->ReadInteger("Width", -1), -1);
    EXPECT_EQ(FMirrored->ReadInteger("Height", 0), 3);
    // Deleting from a key that does not exist must not create the key on the way.
    FUser->DeleteKeyValue("Nowhere", "Value");
    EXPECT_FALSE(FUser->KeyExists("Nowhere"));
}

TEST_F(TSettingsStorageTest, DeletionsInAReadOnlyMachineHiveAreDroppedQuietly)
{
    FMachine->WriteKeyInteger("Main", "Width", 5);
    FMachine->WriteKeyInteger("Preset\\Sub", "Value", 1);
    FUser->WriteKeyInteger("Main", "Width", 7);
    FUser->WriteKeyInteger("Preset", "Value", 2);
    SetMachineHiveWritable(false);

    FMirrored->SetSection("Main");
    // The user's value goes even though the machine's cannot; one refused deletion does not stop
    // the other.
    FMirrored->DeleteValue("Width");
    EXPECT_EQ(FMirrored->ReadInteger("Width", 0), 5) << "the preset is the fallback again";
    EXPECT_FALSE(FUser->ValueExists("Main", "Width"));
    FMirrored->DeleteKey("Preset");
    EXPECT_FALSE(FUser->KeyExists("Preset"));
    EXPECT_TRUE(FMachine->KeyExists("Preset\\Sub"));
}

TEST_F(TSettingsStorageTest, DeleteKeyNeverDeletesAWholeHive)
{
    FUser->WriteKeyBool("Here", "Flag", true);
    // With an empty base path an empty key, or a bare delimiter, names the root of the hive
    // itself.
    TRegistryStorage whole(HKEY_CURRENT_USER, QString());
    whole.DeleteKey(QString());
    whole.DeleteKey(QStringLiteral("\\"));
    EXPECT_TRUE(FUser->KeyExists("Here"));
}

// A save writes back every value it keeps; one the key already holds, as
// this process last read or wrote it, costs no registry write (the key's
// file keeps its time), whichever storage of the process wrote it. Any other
// value reaches the key's file: a changed one, and one whose key or value
// was changed or deleted meanwhile through another storage.
TEST_F(TSettingsStorageTest, AValueTheKeyHoldsIsNotWrittenAgainAndAnyOtherIs)
{
    const TKeyFileTimes user("QV_REGISTRY_HKCU", FBase);
    const struct
    {
        const char* what;
        // Runs between the write of 5 and the write under test.
        std::function<void()> meanwhile;
        int written;
        const char* expected; // in the key's file; null: the file is not written
    } cases[] = {
        {"the same value", [] {}, 5, nullptr},
        {"the same value through a storage of its own",
         [this] { FMirrored = CreateMirroredRegistryStorage(HKEY_CURRENT_USER, FBase, HKEY_LOCAL_MACHINE, FBase); }, 5,
         nullptr},
        {"another value", [] {}, 6, "value Width 4 06000000\n"},
        {"another value written meanwhile", [this] { FUser->WriteKeyInteger("Main", "Width", 9); }, 5,
         "value Width 4 05000000\n"},
        {"a string written meanwhile", [this] { FUser->WriteKeyString("Main", "Width", "5"); }, 5,
         "value Width 4 05000000\n"},
        {"the value deleted meanwhile", [this] { FUser->DeleteKeyValue("Main", "Width"); }, 5,
         "value Width 4 05000000\n"},
        {"the key deleted meanwhile", [this] { FUser->DeleteKey("Main"); }, 5, "value Width 4 05000000\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Brings the value to 5 whatever the case before left behind.
        FMirrored->WriteKeyInteger("Main", "Width", 5);
        c.meanwhile();
        // Comes after the step in between, so a moved file time can only stem from the write that
        // follows.
        user.SetBack();
        FMirrored->WriteKeyInteger("Main", "Width", c.written);
        if (c.expected == nullptr)
        {
            EXPECT_EQ(user.Moved(), std::vector<std::string>());
            continue;
        }
        EXPECT_EQ(user.Moved(), std::vector<std::string>{"main"});
        // The number is stored as four bytes with the lowest first, so 5 appears as 05000000.
        EXPECT_NE(user.FileText(QStringLiteral("main")).find(c.expected), std::string::npos)
            << user.FileText(QStringLiteral("main"));
    }
}
} // namespace
