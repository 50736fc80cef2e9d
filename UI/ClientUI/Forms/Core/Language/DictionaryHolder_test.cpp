/*
 * Runs the dictionary classes against a folder holding English and German, checking the current
 * language, the texts QCoreApplication::translate returns and the notifications sent. The
 * TDictionaryTest fixture stores language index 0 and collects error messages in a list, so its
 * tests begin from a known choice and no dialog holds up the run. Installed translators, the
 * stored index, the desktop-language function and the notification output are all shared by the
 * whole process. Tests therefore keep their dictionaries in narrow scopes and put back the
 * functions and outputs they replace.
 */
#include "DictionaryHolder.h"

#include "AppNotifications.h"
#include "MessageDialogs.h"
#include "QVUserGlobals.h"
#include "QtTestApplication.h"
#include "Singleton.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>

#include <gtest/gtest.h>

namespace
{
const QString Folder = QString::fromUtf8(QVUSER_DICTIONARY_DIR);

// Keeps just the ids of top-level messages, in the order they were sent, so that a test can
// compare the whole sequence. Parameters and debug prints are dropped.
class THolderRecordingOutput final : public IUINotificationOutput
{
public:
    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t id, WPARAM, LPARAM) override { Sent.push_back(id); }
    std::vector<uint32_t> Sent;
};

class TDictionaryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        // A stored index counts as a choice even when it is 0, so the desktop's language plays no
        // part until a test removes the entry.
        WriteLanguageIndex(0);
        // The lambda captures this fixture, so it must not stay installed after TearDown.
        // Returning mrOk lets the caller go on as if the user had closed the message.
        FPreviousRunner = SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
            Errors.append(text);
            return mrOk;
        });
    }
    void TearDown() override { SetMessageDialogRunner(std::move(FPreviousRunner)); }

    QStringList Errors;
    TMessageDialogRunner FPreviousRunner;
};
} // namespace

TEST_F(TDictionaryTest, SourceLanguageComesFirstAndEachFileIsALanguage)
{
    TQVDictionary dictionary(Folder);
    dictionary.Open();
    ASSERT_EQ(dictionary.LanguageCount(), 2);
    EXPECT_EQ(dictionary.LanguageCode(0), QStringLiteral("en"));
    EXPECT_EQ(dictionary.LanguageCode(1), QStringLiteral("de"));
    EXPECT_EQ(dictionary.CurrentLanguage(), 0);

    QVector<TLanguageItem> items;
    // A value that is no valid index, so the 0 checked below can only have been written by
    // BuildLanguageList.
    int selected = -2;
    ASSERT_TRUE(BuildLanguageList(items, selected, dictionary, false));
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(items[0].Text.startsWith(QStringLiteral("English"))) << items[0].Text.toStdString();
    EXPECT_EQ(items[1].Text, QStringLiteral("German (Deutsch)"));
    // Language is the index in the dictionary, the same number that LanguageCode and
    // SelectLanguage take.
    EXPECT_EQ(items[1].Language, 1);
    EXPECT_EQ(selected, 0);
}

// The log-on dialog offers the languages of the program's dictionary: only
// those it is translated into are installed beside it, English first.
TEST_F(TDictionaryTest, TheProgramsDictionaryHoldsOnlyInstalledTranslations)
{
    TQVDictionary dictionary(QString::fromUtf8(QVUSER_PROGRAM_DIR));
    dictionary.Open();
    ASSERT_EQ(dictionary.LanguageCount(), 2);
    EXPECT_EQ(dictionary.LanguageCode(0), QStringLiteral("en"));
    EXPECT_EQ(dictionary.LanguageCode(1), QStringLiteral("de"));
}

TEST_F(TDictionaryTest, AFileThatTranslatesNothingIsNoLanguage)
{
    const QString folder = TestTempRoot() + QStringLiteral("/dictionary-with-junk");
    // Leftovers of an earlier run have to go first: QFile::copy refuses to overwrite an existing
    // file, and the assertion below would fail.
    QDir(folder).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(Folder + QStringLiteral("/QVUser_de.qm"), folder + QStringLiteral("/QVUser_de.qm")));
    {
        // The inner block closes the file, so its bytes are on disk before the dictionary reads
        // the folder.
        QFile junk(folder + QStringLiteral("/QVUser_fr.qm"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write("not a dictionary");
    }
    TQVDictionary dictionary(folder);
    dictionary.Open();
    // Neither the junk file nor English counts here, as only the German file was copied. German
    // moves from index 1 to index 0, so an index means something only together with its
    // dictionary.
    ASSERT_EQ(dictionary.LanguageCount(), 1);
    EXPECT_EQ(dictionary.LanguageCode(0), QStringLiteral("de"));
}

TEST_F(TDictionaryTest, SelectedLanguageTranslatesTheProgramsTexts)
{
    TQVDictionary dictionary(Folder);
    dictionary.Open();
    EXPECT_EQ(QCoreApplication::translate("TResourceProvider", "Update"), QStringLiteral("Update"));
    EXPECT_TRUE(dictionary.SelectLanguage(1));
    EXPECT_EQ(QCoreApplication::translate("TResourceProvider", "Update"), QStringLiteral("Aktualisieren"));
    EXPECT_EQ(QCoreApplication::translate("MessageDialogs", "Error"), QStringLiteral("Fehler"));
    // Selecting the language that is already current reports false, meaning nothing changed.
    EXPECT_FALSE(dictionary.SelectLanguage(1));
    EXPECT_TRUE(dictionary.SelectLanguage(0));
    EXPECT_EQ(QCoreApplication::translate("TResourceProvider", "Update"), QStringLiteral("Update"));
}

TEST_F(TDictionaryTest, HolderOpensInTheLanguageOfTheIniFile)
{
    WriteLanguageIndex(1);
    // The argument differs from the stored value, so a result of 1 must come from the file.
    EXPECT_EQ(ReadLanguageIndex(-1), 1);
    {
        TDictionaryHolder holder(Folder);
        EXPECT_EQ(holder.Dictionary().CurrentLanguage(), 1);
        EXPECT_EQ(QCoreApplication::translate("TResourceProvider", "Cancel"), QStringLiteral("Abbrechen"));
    }
    // The translator goes with the holder.
    EXPECT_EQ(QCoreApplication::translate("TResourceProvider", "Cancel"), QStringLiteral("Cancel"));
    EXPECT_TRUE(Errors.isEmpty());
}

TEST_F(TDictionaryTest, MissingDictionaryShowsOneErrorAndLeavesTheProgramUntranslated)
{
    // The constructor itself tries to open the folder. A failure arrives as one message through
    // the dialog runner instead of an exception, and the holder still hands out a dictionary,
    // which reports that it is not open.
    TDictionaryHolder holder(TestTempRoot() + QStringLiteral("/no-dictionary"));
    EXPECT_EQ(Errors.size(), 1);
    EXPECT_FALSE(holder.Dictionary().IsOpen());
    QVector<TLanguageItem> items;
    int selected = 0;
    EXPECT_FALSE(BuildLanguageList(items, selected, holder.Dictionary(), true));
}

TEST_F(TDictionaryTest, LanguageChangeAnnouncesLanguageThenPreferences)
{
    SingletonRegistryInitialize();
    THolderRecordingOutput output;
    IUINotificationOutput* previous = SetUINotificationOutput(&output);
    {
        // SetUp stored index 0, so the holder starts in English and the first ChangeLanguage(1) is
        // a real change.
        TDictionaryHolder holder(Folder);
        holder.ChangeLanguage(1);
        holder.ChangeLanguage(1); // no change, nothing announced
    }
    // The local output must be uninstalled before it goes out of scope. The holder is already gone
    // by now, so anything its destructor sent would show up in the list too.
    SetUINotificationOutput(previous);
    SingletonRegistryFinalize();
    EXPECT_EQ(output.Sent, (std::vector<uint32_t>{KM_LANGUAGE_CHANGED, KM_USER_PREFERENCES_CHANGED}));
}

namespace
{
QStringList GermanDesktop()
{
    return {QStringLiteral("de-DE"), QStringLiteral("de")};
}
QStringList PosixDesktop()
{
    return {QStringLiteral("C")};
}
// French is not in the dictionary, so the search has to go on to the second tag, whose region
// differs from the plain "de" of the file.
QStringList FrenchThenGermanDesktop()
{
    return {QStringLiteral("fr-FR"), QStringLiteral("de-AT")};
}
} // namespace

// The first run (no stored language) speaks the desktop's language when the
// dictionary has it, else the built-in one; a stored choice always wins.
TEST_F(TDictionaryTest, FirstRunTakesTheDesktopsLanguageAndAStoredChoiceWins)
{
    const struct
    {
        TDesktopLanguages Desktop;
        int Stored; // -1: none
        int Expected;
        // The expected translation of "Cancel", which shows that the translator is really
        // installed and not just that the index is right.
        const char* Cancel;
    } cases[] = {
        {&GermanDesktop, -1, 1, "Abbrechen"},
        {&FrenchThenGermanDesktop, -1, 1, "Abbrechen"},
        {&PosixDesktop, -1, 0, "Cancel"},
        {&GermanDesktop, 0, 0, "Cancel"},
    };
    for (const auto& c : cases)
    {
        // Has to be in place before the holder is built, since its constructor picks the language.
        const TDesktopLanguages previous = SetDesktopLanguages(c.Desktop);
        // SetUp has already stored 0, so a first run is imitated by removing the entry. Storing -1
        // would not be the same as having none.
        if (c.Stored < 0)
            OpenLogonHistory()->remove(QStringLiteral("Language/Language"));
        else
            WriteLanguageIndex(c.Stored);
        EXPECT_EQ(HasStoredLanguage(), c.Stored >= 0);
        {
            TDictionaryHolder holder(Folder);
            EXPECT_EQ(holder.Dictionary().CurrentLanguage(), c.Expected) << c.Cancel << " " << c.Stored;
            EXPECT_EQ(QCoreApplication::translate("TResourceProvider", "Cancel"), QString::fromUtf8(c.Cancel));
        }
        SetDesktopLanguages(previous);
    }
    EXPECT_TRUE(Errors.isEmpty());
}

TEST(DesktopLanguageIndex, MatchesTheFirstTagWhoseLanguageTheDictionaryHas)
{
    // The test environment runs in the POSIX locale: no language of ours.
    EXPECT_FALSE(DesktopLanguages().isEmpty());
    TQVDictionary dictionary(Folder);
    dictionary.Open();
    // Only the language part of a tag counts: "de-CH" matches "de" at index 1 and "en-GB" matches
    // "en" at index 0. With no match the result is -1, which no language uses.
    EXPECT_EQ(DesktopLanguageIndex(dictionary, {QStringLiteral("de-CH")}), 1);
    EXPECT_EQ(DesktopLanguageIndex(dictionary, {QStringLiteral("en-GB")}), 0);
    EXPECT_EQ(DesktopLanguageIndex(dictionary, {QStringLiteral("C"), QStringLiteral("xx")}), -1);
}
