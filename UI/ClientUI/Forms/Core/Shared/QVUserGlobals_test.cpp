/*
 * Checks the program-wide helpers by running them for real and comparing exact texts, keys, folder
 * modes and pointers. The window tests swap the message dialog runner for a recorder, so an error
 * dialog becomes a string to compare instead of a box that waits for a click. They share the form
 * name FormA within one process, so each deletes its form before it ends. The registry and folder
 * tests work on real keys and directories, and the user listing clears its keys first.
 */
#include "QVUserGlobals.h"

#include "testing/ClientLibraryTestSupport.h"
#include "QtTestApplication.h"

#include "qvplatform/win_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stdexcept>

namespace
{
// Installs its own dialog runner for as long as it lives and puts the former one back when it
// goes. The runner holds a pointer to this object, so the object has to stay where it was built.
class TCapturedDialogs final
{
public:
    // Setting the runner hands back the former one, which is kept for the destructor. The
    // replacement notes the text and answers OK at once, so code that shows a dialog carries on.
    TCapturedDialogs()
        : FPrevious(SetMessageDialogRunner([this](const QString& text, TMsgDlgType, TMsgDlgButtons) {
              Texts.append(text);
              return mrOk;
          }))
    {
    }
    ~TCapturedDialogs() { SetMessageDialogRunner(std::move(FPrevious)); }
    // Declared ahead of FPrevious and so constructed first: the list exists before the runner that
    // appends to it is installed.
    QStringList Texts;

private:
    TMessageDialogRunner FPrevious;
};

// Names itself in the constructor because CreateFormGuarded checks the name of what the factory
// returns, and finds the form by that name on the next call.
class TFormA : public QWidget
{
public:
    explicit TFormA(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("FormA")); }
};

// Carries the name of TFormA on purpose: the lookup by name succeeds, but the cast to TFormA gives
// null.
class TFormB : public QWidget
{
public:
    explicit TFormB(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("FormA")); }
};

// Creates the key if needed and stores one text value. A failed assertion leaves just this helper;
// the calling test runs on.
void WriteString(HKEY root, const QString& key, const char* name, const char* value)
{
    HKEY opened = nullptr;
    QString relative = key;
    // The key functions return paths that begin with a backslash, while the path opened here is
    // relative to the root.
    relative.remove(0, 1); // the leading delimiter
    ASSERT_EQ(RegCreateKeyExA(root, relative.toUtf8().constData(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened,
                              nullptr),
              ERROR_SUCCESS);
    // The size of a text value counts the terminating zero: "ding" is stored as 5 bytes.
    RegSetValueExA(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value), static_cast<DWORD>(strlen(value) + 1));
    RegCloseKey(opened);
}
} // namespace

// Plain success or failure maps to done or failed, so a false result does not turn into the
// cancelled step that would log the user out.
TEST(StepResult, BooleanSuccessIsDoneOrFailed)
{
    EXPECT_EQ(BoolToStepResult(true), STEP_DONE);
    EXPECT_EQ(BoolToStepResult(false), STEP_FAILED);
    EXPECT_TRUE(StepSucceeded(STEP_DONE));
    EXPECT_FALSE(StepSucceeded(STEP_CANCELLED));
    EXPECT_FALSE(StepSucceeded(STEP_FAILED));
}

TEST(DebugPrint, GoesToTheLibrarysDebugManagerUnderTheChannel)
{
    TFakeClientLibrary library;
    TFakeClientLibraryScope scope(library);
    DebugPrint(QStringLiteral("connection"), 2, QStringLiteral("joe: Login"));
    DebugPrintFmt(QStringLiteral("sessions"), 2, "%s has %d legs", "call", 3);
    // The fake library records a line as channel/level/text, so this covers the channel, the level
    // and the filled-in format together.
    EXPECT_EQ(library.DebugLines,
              (std::vector<std::string>{"connection/2/joe: Login", "sessions/2/call has 3 legs"}));
}

TEST(RegistryKeys, AreBuiltFromTheProgramFolderAndTheSafeLoginName)
{
    const QString program = ProgramRegistryKeyForFolder(QStringLiteral("/opt/qv/bin/"));
    // A slash in the folder becomes %047, its decimal character code in three digits, so the whole
    // folder fits in one key name. The trailing slash is encoded too.
    EXPECT_EQ(program, QStringLiteral("\\Software\\Kovrin\\QVUser\\%047opt%047qv%047bin%047\\"));
    EXPECT_EQ(GetUsersRegistryKey(), GetProgramRegistryKey() + QStringLiteral("Users\\"));
    EXPECT_EQ(GetProgramSettingsRegistryKey(), GetProgramRegistryKey() + QStringLiteral("Settings\\"));
    EXPECT_EQ(GetUserSettingsRegistryKey(QStringLiteral("joe")), GetUsersRegistryKey() + QStringLiteral("joe\\Settings\\"));
    EXPECT_EQ(GetRememberedPasswordRegistryKey(),
              GetUsersRegistryKey() + QStringLiteral("{0EE9209D-C0B3-4AA9-A181-83F002E6BB95}"));
    // Unlike the keys above, this one has no backslash at either end, and the path is folded with
    // underscores rather than encoded.
    EXPECT_EQ(RelaunchRegistryKeyForProgram(QStringLiteral("/opt/qv/bin/QVUser")),
              QStringLiteral("Software\\Kovrin\\QVUser\\_OPT_QV_BIN_QVUSER"));
    EXPECT_STREQ(DCX_UPDATE_REGISTRY_KEY, "Software\\Kovrin\\QVOR\\");
}

TEST(RegistryKeys, OddLoginNamesGiveTheSameNonEmptyKeyEveryTime)
{
    // A backslash would split the key into two levels and an empty name would leave a level out,
    // so both must be replaced by something stable.
    for (const QString& login : {QStringLiteral("a\\b"), QStringLiteral(""), QStringLiteral("x:y*?"), QStringLiteral("..")})
    {
        const QString key = GetUserSettingsRegistryKey(login);
        EXPECT_EQ(key, GetUserSettingsRegistryKey(login));
        // Cuts out what stands between the users key and "\Settings\", which is the encoded login
        // name alone.
        const QString part = key.mid(GetUsersRegistryKey().size()).chopped(QStringLiteral("\\Settings\\").size());
        EXPECT_FALSE(part.isEmpty()) << login.toStdString();
        EXPECT_FALSE(part.contains(u'\\')) << login.toStdString();
    }
    // Mutex names may not hold a backslash beyond a namespace prefix, hence the replacement; upper
    // case makes "Joe" and "joe" share one name.
    EXPECT_EQ(LoginMutexName(QStringLiteral("Joe")),
              GetUserSettingsRegistryKey(QStringLiteral("Joe")).toUpper().replace(u'\\', u'_'));
    EXPECT_FALSE(LoginMutexName(QStringLiteral("Joe")).contains(u'\\'));
}

TEST(SettingsFolders, LieUnderTheApplicationDataFoldersAndExist)
{
    EnsureTestApplication();
    const QString roaming = GetRoamingSettingsFolder();
    const QString local = GetLocalSettingsFolder();
    const QString temp = GetLocalTempFolder();
    EXPECT_TRUE(roaming.startsWith(QString::fromUtf8(qgetenv("XDG_CONFIG_HOME"))));
    EXPECT_TRUE(roaming.endsWith(QStringLiteral("/Kovrin/QV Settings/")));
    EXPECT_TRUE(local.startsWith(QString::fromUtf8(qgetenv("XDG_DATA_HOME"))));
    EXPECT_TRUE(local.endsWith(QStringLiteral("/Kovrin/QV Settings/")));
    EXPECT_TRUE(temp.startsWith(QString::fromUtf8(qgetenv("XDG_DATA_HOME"))));
    EXPECT_TRUE(temp.endsWith(QStringLiteral("/Kovrin/Temp/")));
    // Files nothing keeps go under the cache, apart from the local ones.
    const QString cache = GetCacheTempFolder();
    EXPECT_TRUE(cache.startsWith(QString::fromUtf8(qgetenv("XDG_CACHE_HOME")))) << cache.toStdString();
    EXPECT_TRUE(cache.endsWith(QStringLiteral("/Kovrin/Temp/")));
    EXPECT_NE(cache, temp);
    // Asking for a folder is what creates it, so all four must exist by now.
    for (const QString& folder : {roaming, local, temp, cache})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    EXPECT_EQ(QFileInfo(GetLogonHistoryFileName()).fileName(), QStringLiteral("QVUser.ini"));
}

TEST(SettingsFolders, AreMadeForTheUserAloneAndOlderOnesAreTightened)
{
    QTemporaryDir base(TestTempRoot() + "/private-folders-XXXXXX");
    ASSERT_TRUE(base.isValid());
    // Gives the permission bits, or 0 when the path cannot be read, so a missing folder fails the
    // comparison with 0700.
    const auto mode = [](const QString& path) {
        struct stat info = {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0u;
    };
    // This base does not exist yet, so the call has to create it as well as the two levels below.
    const QString root = base.filePath("data/");
    ASSERT_TRUE(MakePrivateFolder(root, "Kovrin/QV Settings/"));
    EXPECT_EQ(mode(root), 0700u);
    EXPECT_EQ(mode(root + "Kovrin"), 0700u);
    EXPECT_EQ(mode(root + "Kovrin/QV Settings"), 0700u);
    // An older run's folders, readable by all.
    ASSERT_EQ(::chmod(QFile::encodeName(root + "Kovrin").constData(), 0755), 0);
    // An explicit chmod sets 0755 whatever the process's umask is, which creating the folder with
    // that mode would not ensure.
    ASSERT_EQ(::chmod(QFile::encodeName(root + "Kovrin/QV Settings").constData(), 0755), 0);
    ASSERT_TRUE(MakePrivateFolder(root, "Kovrin/QV Settings/"));
    EXPECT_EQ(mode(root + "Kovrin"), 0700u);
    EXPECT_EQ(mode(root + "Kovrin/QV Settings"), 0700u);
    // Looks at the bits of the group and of others only; the owner's bits are left out.
    EXPECT_EQ(mode(GetRoamingSettingsFolder()) & 077, 0u);
}

TEST(CreateFormGuarded, ReusesTheFormOfThatNameAndClass)
{
    EnsureTestApplication();
    TCapturedDialogs dialogs;
    TFormA* first = CreateAppFormGuarded<TFormA>(QStringLiteral("FormA"));
    ASSERT_NE(first, nullptr);
    // The second call must find the living form by name and return the same pointer without a
    // message.
    EXPECT_EQ(CreateAppFormGuarded<TFormA>(QStringLiteral("FormA")), first);
    EXPECT_TRUE(dialogs.Texts.isEmpty());
    // The form has no parent to delete it, and the following tests need the name FormA to be free.
    delete first;
}

TEST(CreateFormGuarded, NameUsedByAnotherClassShowsTheMessageWithAnEmptySecondLine)
{
    EnsureTestApplication();
    TCapturedDialogs dialogs;
    auto* other = new TFormB(nullptr);
    EXPECT_EQ(CreateAppFormGuarded<TFormA>(QStringLiteral("FormA")), nullptr);
    ASSERT_EQ(dialogs.Texts.size(), 1);
    // With no exception there is no error text, so the middle line stays empty and two line breaks
    // follow each other.
    EXPECT_EQ(dialogs.Texts[0],
              QStringLiteral("Problems encountered during FormA window creation:\r\n\r\nPlease restart QVOR User"));
    delete other;
}

TEST(CreateFormGuarded, ClosingFormAndRaisingFactoryGiveNoWindow)
{
    EnsureTestApplication();
    TCapturedDialogs dialogs;
    auto* closing = new TFormA(nullptr);
    // Sets by hand the mark of a window that is closing for good, without scheduling a deletion.
    closing->setProperty(FORM_DESTROYING_PROPERTY, true);
    EXPECT_EQ(CreateAppFormGuarded<TFormA>(QStringLiteral("FormA")), nullptr);
    // Must go before the next call: while a form of that name exists, the lookup ends the call and
    // the raising factory would not run.
    delete closing;
    EXPECT_EQ(CreateAppFormGuarded<TFormA>(QStringLiteral("FormA"),
                                           [](QWidget*) -> TFormA* { throw std::runtime_error("Out of resources"); }),
              nullptr);
    // One message comes from the closing form and one from the exception, whose text fills the
    // middle line of the second.
    ASSERT_EQ(dialogs.Texts.size(), 2);
    EXPECT_EQ(dialogs.Texts[1], QStringLiteral("Problems encountered during FormA window creation:\r\nOut of "
                                               "resources\r\nPlease restart QVOR User"));
}

TEST(ReadOtherUsersSetting, ListsUsersOfBothHivesWithoutTheLoggedInOne)
{
    EnsureTestApplication();
    const QString users = GetUsersRegistryKey();
    // Only this test's users: the others of the process log on as theirs.
    const QByteArray usersKey = users.chopped(1).toLocal8Bit(); // without its separator
    // The expected lists are exact, so users left by other tests in either hive would break them.
    // The result is ignored.
    RegDeleteTreeA(HKEY_CURRENT_USER, usersKey.constData());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, usersKey.constData());
    // Ann has a value in both hives, and the current user's "ding" must win over "machine".
    WriteString(HKEY_CURRENT_USER, users + QStringLiteral("ann\\Settings\\Alerts"), "Sound", "ding");
    WriteString(HKEY_LOCAL_MACHINE, users + QStringLiteral("ann\\Settings\\Alerts"), "Sound", "machine");
    // Differs in case from the login name "joe" passed below and must still be left out.
    WriteString(HKEY_CURRENT_USER, users + QStringLiteral("Joe\\Settings\\Alerts"), "Sound", "self");
    WriteString(HKEY_LOCAL_MACHINE, users + QStringLiteral("zed\\Settings\\Alerts"), "Sound", "zzz");
    // Bob has settings but no Alerts section: he stays in the list with an empty value, which
    // keeps both lists parallel.
    WriteString(HKEY_CURRENT_USER, users + QStringLiteral("bob\\Settings\\Other"), "Sound", "none");

    QStringList names, values;
    ReadOtherUsersSetting(names, values, QStringLiteral("joe"), QStringLiteral("Alerts"), QStringLiteral("Sound"));
    // Zed exists in the local-machine hive alone and so comes after the current user's names.
    EXPECT_EQ(names, (QStringList{QStringLiteral("ann"), QStringLiteral("bob"), QStringLiteral("zed")}));
    EXPECT_EQ(values, (QStringList{QStringLiteral("ding"), QString(), QStringLiteral("zzz")}));
}
