// The softphone's loader, configuration file and controller against a
// stand-in engine library (libKPH7.so with all three exports, or without
// one of them), with surroundings of the test's own.

#include "SoftPhone.h"

#include "AssertionFailed.h"
#include "testing/CallsTestSupport.h"
#include "testing/FakeSoftPhoneEngine.h"
#include "ProfileFile.h"
#include "testing/SessionTestSupport.h"
#include "SoftPhoneInterface.h"
#include "UserPreferences.h"

#include "qvplatform/win_kernel.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace
{

// The variant names a subfolder of the directory compiled in as QV_FAKE_ENGINE_DIR: "full" exports
// everything, and each "no-..." folder lacks one entry. The result has no trailing slash, so users
// append "/libKPH7.so" themselves.
QString FakeEngineFolder(const char* variant)
{
    return QString::fromUtf8(QV_FAKE_ENGINE_DIR) + QStringLiteral("/") + QLatin1String(variant);
}

// Whether a library of that folder is mapped into this process.
bool Mapped(const QString& folder)
{
    // Asking the kernel, not the loader's own flag, shows a library that is still mapped although
    // the loader reports it gone. The comparison is plain text, so the folder must be spelled as
    // the kernel lists it; a path through a symbolic link would not be found.
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find((folder + QStringLiteral("/libKPH7.so")).toStdString()) != std::string::npos;
}

// The marker text keeps a file that cannot be opened apart from an empty one, so a comparison
// fails with a visible reason instead of matching empty contents.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A failed ASSERT_TRUE leaves just this helper; the calling test is marked as failed but runs on.
// The QFile closes at the end of the function, so the bytes are on disk before the caller goes on.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class TSoftPhoneLoader : public ::testing::Test
{
protected:
    // The loaded library and the search path are held outside the fixture. Resetting both here
    // keeps a test that stopped at an ASSERT from handing its state to the next one. Unloading
    // with nothing loaded is allowed, so tests may unload by themselves too.
    void TearDown() override
    {
        UnloadSoftPhoneLibrary();
        SetSoftPhoneLibrarySearchPath(QString());
    }
};

TEST_F(TSoftPhoneLoader, LoadsAllThreeEntriesAndUnloadingTwiceIsHarmless)
{
    const QString folder = FakeEngineFolder("full");
    // The search path takes several folders separated by colons. The first one does not exist, so
    // the expected path proves that the search moves on to the next entry.
    SetSoftPhoneLibrarySearchPath(QStringLiteral("/nonexistent:") + folder);
    EXPECT_EQ(SoftPhoneLibraryPath(), folder + QStringLiteral("/libKPH7.so"));
    EXPECT_TRUE(FindSoftPhoneLibrary());
    EXPECT_FALSE(Mapped(folder)) << "finding loads nothing";
    ASSERT_TRUE(LoadSoftPhoneLibrary());
    EXPECT_TRUE(IsSoftPhoneLibraryLoaded());
    EXPECT_TRUE(Mapped(folder));
    EXPECT_NE(GetSoftPhoneInterface(), nullptr);
    // The same pointer must come back on both calls: callers share one interface and do not get a
    // new one each time.
    EXPECT_EQ(GetSoftPhoneInterface(), GetSoftPhoneInterface());
    UnloadSoftPhoneLibrary();
    UnloadSoftPhoneLibrary();
    EXPECT_FALSE(IsSoftPhoneLibraryLoaded());
    EXPECT_FALSE(Mapped(folder));
    // Without a loaded library the interface is refused with an exception, not with a null
    // pointer, so callers have to load first.
    EXPECT_THROW(GetSoftPhoneInterface(), EAssertionFailed);
}

TEST_F(TSoftPhoneLoader, ALibraryWithoutOneOfTheExportsIsUnloadedAgain)
{
    for (const char* variant : {"no-stub", "no-clone", "no-free"})
    {
        const QString folder = FakeEngineFolder(variant);
        SetSoftPhoneLibrarySearchPath(folder);
        // Finding succeeds even for an incomplete library, because the exports are looked at in
        // the load. The load must then undo its own mapping; otherwise Mapped would still report
        // the folder after the refusal.
        EXPECT_TRUE(FindSoftPhoneLibrary()) << variant;
        EXPECT_FALSE(LoadSoftPhoneLibrary()) << variant;
        EXPECT_FALSE(IsSoftPhoneLibraryLoaded()) << variant;
        EXPECT_FALSE(Mapped(folder)) << variant;
        EXPECT_THROW(GetSoftPhoneInterface(), EAssertionFailed) << variant;
        // Clone and free also raise when no library is loaded, even for a null record, so a call
        // made outside the loaded period shows up as an assertion.
        EXPECT_THROW(CloneSoftPhoneParams(nullptr), EAssertionFailed) << variant;
        EXPECT_THROW(FreeSoftPhoneParams(nullptr), EAssertionFailed) << variant;
    }
}

TEST_F(TSoftPhoneLoader, NoLibraryIsFoundWhereThereIsNone)
{
    QTemporaryDir empty;
    // The folder exists but is empty, which separates "no library in the folder" from a folder
    // that cannot be searched. The path is then empty, and the load returns false without raising.
    SetSoftPhoneLibrarySearchPath(empty.path());
    EXPECT_TRUE(SoftPhoneLibraryPath().isEmpty());
    EXPECT_FALSE(FindSoftPhoneLibrary());
    EXPECT_FALSE(LoadSoftPhoneLibrary());
}

TEST(TSoftPhoneAddresses, DottedTextHostNamesAndTheAllOnesFailure)
{
    // Addresses are numbers with the first part in the highest byte: 0x0A000009 splits into 0A,
    // 00, 00, 09 and reads 10.0.0.9. The same order is used for the addresses the fake environment
    // hands out.
    EXPECT_EQ(HostAddressToText(0x0A000009u), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(HostAddressToText(0xFFFFFFFFu), QStringLiteral("255.255.255.255"));
    EXPECT_EQ(ResolveHostAddress(QStringLiteral("192.168.1.20")), 0xC0A80114u);
    EXPECT_EQ(ResolveHostAddress(QStringLiteral("localhost")), 0x7F000001u);
    // An empty name yields all ones, the same number as 255.255.255.255. The failure value is
    // therefore also a printable address, and code that writes it to a file without looking stores
    // that text.
    EXPECT_EQ(ResolveHostAddress(QString()), 0xFFFFFFFFu);
    uint32_t local = 0;
    // The address depends on the machine running the test, so just success and a value other than
    // zero can be checked.
    EXPECT_TRUE(GetLocalHostAddress(local));
    EXPECT_NE(local, 0u);
}

// ---- the initialisation-file writer ------------------------------------------------------

TEST(TProfileFile, ReplacesOrAddsOneKeyAndLeavesEveryOtherLine)
{
    // Every row writes the value "v" for its section and key and compares the whole file byte for
    // byte, so line ends, spacing and the order of lines count. In the second row " device_id =
    // old" becomes "DEVICE_ID=v": the key takes the caller's spelling and loses its spaces, while
    // the section header keeps its own spelling.
    const struct
    {
        const char* before;
        const char* section;
        const char* key;
        const char* after;
    } cases[] = {
        // A new file: the section, then the key.
        {"", "SIP_CONFIG", "DEVICE_ID", "[SIP_CONFIG]\nDEVICE_ID=v\n"},
        // In place, names without regard to case, CR LF kept.
        {"; engine\r\n[sip_config]\r\nPROXY_PORT=5060\r\n device_id = old\r\nX=1\r\n", "SIP_CONFIG", "DEVICE_ID",
         "; engine\r\n[sip_config]\r\nPROXY_PORT=5060\r\nDEVICE_ID=v\r\nX=1\r\n"},
        // After the section's last key, before its blank lines.
        {"[A]\nK=1\n\n[B]\nL=2", "A", "NEW", "[A]\nK=1\nNEW=v\n\n[B]\nL=2"},
        // A new section at the end of a file without a last line end.
        {"[A]\nK=1", "B", "L", "[A]\nK=1\n[B]\nL=v\n"},
        // A key of the same name in another section stays.
        {"[A]\nK=1\n[B]\nK=2\n", "B", "K", "[A]\nK=1\n[B]\nK=v\n"},
        // A comment that looks like the key is no key.
        {"[A]\n;K=1\n", "A", "K", "[A]\n;K=1\nK=v\n"},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("file.cfg"));
    for (const auto& c : cases)
    {
        // All rows share one path, so the file of the previous row has to go first. A row with no
        // starting text leaves the file absent, and the writer must create it.
        QFile::remove(path);
        if (*c.before != '\0')
            WriteAll(path, c.before);
        WriteProfileString(path, QString::fromLatin1(c.section), QString::fromLatin1(c.key), QStringLiteral("v"));
        EXPECT_EQ(ReadAll(path), QByteArray(c.after)) << c.before;
    }
}

TEST(TProfileFile, AFileThatCannotBeWrittenRaisesUnableToWrite)
{
    QTemporaryDir dir;
    // The folder "missing" is not there and the writer does not create folders, so opening the
    // file fails whatever the user's rights are.
    const QString path = dir.filePath(QStringLiteral("missing/file.cfg"));
    try
    {
        WriteProfileString(path, QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("v"));
        // Without this line a writer that returned quietly would let the test pass, because the
        // expectation stands in the handler.
        ADD_FAILURE() << "no exception";
    }
    catch (const EIniFileException& error)
    {
        EXPECT_EQ(error.Message(), QStringLiteral("Unable to write to ") + path);
    }
}

// ---- the controller ---------------------------------------------------------------------

class TFakeSoftPhoneEnvironment final : public ISoftPhoneEnvironment
{
public:
    // One ShowPopup call as received. Sound and time-out are kept because they tell the kinds
    // apart: engine failures come with PopupSoundFailure and -1, notices with PopupSoundNone and
    // 0.
    struct TPopup
    {
        QString Key;
        QString Text;
        int Sound;
        int TimeOut;
    };

    QString Login = QStringLiteral("alice");
    QString Secret = QStringLiteral("wonder land");
    QString Server = QStringLiteral("10.0.0.1");
    bool HaveLocal = true;
    uint32_t Local = 0x0A010203u;
    bool HaveApplication = true;
    uint32_t Application = 0x0A000005u;
    bool HavePage = false;
    uint32_t Page = 0;
    QString Folder;
    TSoftphonePreferences Preferences;
    int Kind = bkSoftphone;
    bool G729 = false;
    std::vector<bool> Activity;
    int Rebinds = 0;
    int EndedSessions = 0;
    std::vector<TPopup> Popups;
    std::vector<QString> Closed;

    QString LoginName() override { return Login; }
    QString Password() override { return Secret; }
    QString ServerAddress() override { return Server; }
    bool GetLocalAddress(uint32_t& address) override
    {
        address = Local;
        return HaveLocal;
    }
    bool GetApplicationAddress(int kind, uint32_t& address) override
    {
        address = Application;
        // Just kind 0 has an address here; a request for another kind fails even when
        // HaveApplication is set.
        return kind == 0 && HaveApplication;
    }
    bool GetPageServerAddress(uint32_t& address) override
    {
        address = Page;
        return HavePage;
    }
    QString ConfigFolder() override { return Folder; }
    const TSoftphonePreferences& CurrentPreferences() override { return Preferences; }
    int BindingKind() override { return Kind; }
    bool G729Allowed() override { return G729; }
    void SetDeviceActive(bool active) override { Activity.push_back(active); }
    // As the bound state does it: its unbind stops, its bind starts.
    void Rebind() override
    {
        // This runs inside the controller's ApplyPreferences, so Stop and Start are entered on the
        // same object before that call returns. Stop has to come first: the engine takes the new
        // codec from the file that the next Start writes.
        ++Rebinds;
        TSoftPhone& phone = TSoftPhone::Instance();
        phone.Stop();
        phone.Start();
    }
    void EndVoiceSessions() override { ++EndedSessions; }
    void ShowPopup(const QString& key, const QString& text, int sound, int timeOut) override
    {
        Popups.push_back({key, text, sound, timeOut});
    }
    void ClosePopup(const QString& key) override { Closed.push_back(key); }
    // Borrowed, not owned. It stays null in the controller tests; the line tests point it at their
    // own list and must clear it before that list is destroyed.
    TSessionList* List = nullptr;
    std::map<QString, TGroupId> ServiceIds;
    std::vector<int> DeviceStates;
    TSessionList* Sessions() override { return List; }
    // An unknown name leaves id untouched, so the caller has to go by the returned flag.
    bool FindServiceByName(const QString& name, TGroupId& id) override
    {
        const auto found = ServiceIds.find(name);
        if (found == ServiceIds.end())
            return false;
        id = found->second;
        return true;
    }
    void SetDeviceState(int state) override { DeviceStates.push_back(state); }
};

// Gives each test a temporary configuration folder, the fake environment and a complete fake
// engine. The engine's control block scripts results and records calls; it lives in the library's
// memory, so it is valid just as long as FLibrary keeps that library loaded.
class TSoftPhoneController : public TCallsTestBase
{
protected:
    void SetUp() override
    {
        TCallsTestBase::SetUp();
        ASSERT_TRUE(FDir.isValid());
        // The folder needs its trailing slash, because ConfigPath appends the file name to it
        // directly.
        FEnvironment.Folder = FDir.path() + QLatin1Char('/');
        SetSoftPhoneEnvironment(&FEnvironment);
        SetSoftPhoneLibrarySearchPath(FakeEngineFolder("full"));
        // A load of the test's own keeps the control block across the
        // controller's loads and unloads.
        FLibrary = LoadLibraryA(QFile::encodeName(FakeEngineFolder("full") + QStringLiteral("/libKPH7.so")));
        ASSERT_NE(FLibrary, nullptr);
        auto control = reinterpret_cast<FakeSoftPhoneEngine_Control_Function>(
            GetProcAddress(static_cast<HMODULE>(FLibrary), "FakeSoftPhoneEngine_Control"));
        ASSERT_NE(control, nullptr);
        FEngine = control();
        FEngine->Reset();
    }
    // The order matters: the base class ends the controller while its environment and library are
    // still in place, then the copies are counted, and the library goes last because FEngine
    // points into it. TearDown also runs when SetUp stopped at an ASSERT, hence the null checks.
    void TearDown() override
    {
        // The controller's stop runs with the singletons' end.
        TCallsTestBase::TearDown();
        SetSoftPhoneEnvironment(nullptr);
        SetSoftPhoneLibrarySearchPath(QString());
        if (FEngine != nullptr)
        {
            // Each copy of a callback record made during the test must have been freed by now, so
            // every test using this fixture also checks for leaked records.
            EXPECT_EQ(FEngine->LiveCopies.load(), 0);
        }
        if (FLibrary != nullptr)
            FreeLibrary(static_cast<HMODULE>(FLibrary));
    }

    TSoftPhone& Phone() { return TSoftPhone::Instance(); }
    // The name is fixed to the default login "alice". A test that changes Login has to use the
    // path returned by WriteConfigFile.
    QString ConfigPath() const { return FEnvironment.Folder + QStringLiteral("alice.softphone.cfg"); }
    // Entries are compared as whole strings including their arguments: "UseAEC 0" and "UseAEC 1"
    // are counted separately, and "SelectHook" alone would match neither "SelectHook 1" nor
    // "SelectHook 2".
    int Count(const std::string& call) const
    {
        return static_cast<int>(std::count(FEngine->Calls.begin(), FEngine->Calls.end(), call));
    }

    // The engine raises the record; the posted copy is handled on this
    // thread's event loop. False when the copy was not freed in time.
    bool RaiseAndHandle(Ksp_cbParams* record)
    {
        // The count of live copies serves as the sign of completion: events are processed in
        // slices of up to 50 ms until it is zero or 10 seconds have passed. True means that no
        // copy is left, not that the record had any effect; if none is alive after Raise, the loop
        // is skipped. Tests therefore check the effect separately.
        FEngine->Raise(record);
        QElapsedTimer timer;
        timer.start();
        while (FEngine->LiveCopies.load() != 0 && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        return FEngine->LiveCopies.load() == 0;
    }
    bool RaiseAndHandle(Ksp_cbType type) { return RaiseAndHandle(FEngine->NewRecord(type)); }

    QTemporaryDir FDir;
    TFakeSoftPhoneEnvironment FEnvironment;
    void* FLibrary = nullptr;
    TFakeSoftPhoneEngineControl* FEngine = nullptr;
};

TEST_F(TSoftPhoneController, OffersTheG729CodecsOnlyWhereTheLogOnAllowedThem)
{
    for (bool allowed : {false, true})
    {
        // The flag is changed on the same controller between the two passes, so the permission has
        // to be looked up on each question and not remembered from the first.
        FEnvironment.G729 = allowed;
        EXPECT_TRUE(Phone().IsCodecSupported(scG711u));
        EXPECT_TRUE(Phone().IsCodecSupported(scG711A));
        EXPECT_EQ(Phone().IsCodecSupported(scG729A), allowed);
        EXPECT_EQ(Phone().IsCodecSupported(scG729AB), allowed);
        // The value 4 is one past scG729AB, which goes into the file as 3. An unknown codec is
        // plain unsupported and raises nothing.
        EXPECT_FALSE(Phone().IsCodecSupported(4));
        // A codec that is not allowed falls back to scG711u, while an allowed one such as scG711A
        // is returned unchanged.
        EXPECT_EQ(Phone().SupportedCodec(scG729AB), allowed ? scG729AB : scG711u);
        EXPECT_EQ(Phone().SupportedCodec(scG711A), scG711A);
    }
}

TEST_F(TSoftPhoneController, WritesTheFileAndStartsTheEngineWithThePasswordInMemoryOnly)
{
    FEnvironment.Preferences.PreferredCodec = scG729A;
    FEnvironment.Preferences.AEC = false;
    ASSERT_TRUE(Phone().Start());
    EXPECT_TRUE(Phone().IsStarted());
    // The exact list fixes the order: the contact string is asked for after the toolkit is up, and
    // its buffer goes back to the engine. BuffersOut at 0 below confirms that nothing handed out
    // is still held.
    EXPECT_EQ(FEngine->Calls, (std::vector<std::string>{"InitToolkit", "GetContactString", "FreeBuffer"}));
    EXPECT_EQ(QString::fromStdString(FEngine->ConfigFile), ConfigPath());
    EXPECT_EQ(FEngine->Password, "wonder land");
    EXPECT_FALSE(FEngine->UseAEC);
    EXPECT_NE(FEngine->Callback, nullptr);
    EXPECT_EQ(FEngine->BuffersOut, 0);
    EXPECT_EQ(Phone().Contact(), QStringLiteral("sip:alice@127.0.0.1:5070 Fake Softphone"));
    EXPECT_EQ(ReadAll(ConfigPath()), QByteArray("[NET_CONFIG]\nIP_ADDR=10.1.2.3\n"
                                                 "[SIP_CONFIG]\nDEVICE_ID=alice\nPROXY_ADDR=10.0.0.5\n"
                                                 "PAGE_SERVER_ADDR=\n"
                                                 "[AUDIO_INFO]\nCODEC=2\n"));
    EXPECT_EQ(FEnvironment.EndedSessions, 1);
    EXPECT_TRUE(FEnvironment.Popups.empty());
    TSoftPhoneState state;
    EXPECT_TRUE(Phone().GetState(state));

    // Stop undoes the whole start: toolkit, library, receiver, state and lock. The fixture's own
    // load keeps the library mapped throughout, so the loader's flag is checked here and not
    // Mapped.
    Phone().Stop();
    EXPECT_FALSE(Phone().IsStarted());
    EXPECT_EQ(Count("CloseToolkit"), 1);
    EXPECT_FALSE(IsSoftPhoneLibraryLoaded());
    EXPECT_FALSE(SoftPhoneReceiverExists());
    EXPECT_FALSE(Phone().GetState(state));
    // The lock is free again: this process can take it.
    SetLastError(ERROR_SUCCESS);
    // CreateMutexA returns a handle for an existing mutex too; the last error alone tells the
    // cases apart. That is why it is cleared before the call and read straight after it.
    HANDLE lock = CreateMutexA(nullptr, TRUE, SoftPhoneLockName);
    EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(lock);
    // A second stop does nothing.
    Phone().Stop();
    EXPECT_EQ(Count("CloseToolkit"), 1);
}

TEST_F(TSoftPhoneController, RewritesAReadOnlyFileAndKeepsTheEngineOwnKeys)
{
    WriteAll(ConfigPath(), "[SIP_CONFIG]\nPROXY_PORT=5999\nPAGE_SERVER_ADDR=10.9.9.9\nDEVICE_ID=bob\n"
                           "[NET_CONFIG]\nIP_ADDR=1.1.1.1\nUSE_DHCP=No\n");
    // Just the owner's read right is left, so the controller must lift the protection before it
    // can write. For a process running as root the permission would not stop the write anyway.
    QFile::setPermissions(ConfigPath(), QFileDevice::ReadOwner);
    FEnvironment.HaveLocal = false;
    FEnvironment.HaveApplication = false;
    FEnvironment.Server = QStringLiteral("192.168.7.8");
    FEnvironment.HavePage = true;
    FEnvironment.Page = 0x0A000009u;
    QString path;
    ASSERT_TRUE(Phone().WriteConfigFile(path));
    EXPECT_EQ(path, ConfigPath());
    uint32_t local = 0;
    ASSERT_TRUE(GetLocalHostAddress(local));
    // Known keys are replaced where they stand, PROXY_ADDR is added after the last key of its
    // section, and the missing [AUDIO_INFO] goes to the end. PROXY_PORT and USE_DHCP do not belong
    // to the controller and survive. The local address is computed at run time, as it differs
    // between machines.
    EXPECT_EQ(ReadAll(path), "[SIP_CONFIG]\nPROXY_PORT=5999\nPAGE_SERVER_ADDR=10.0.0.9\nDEVICE_ID=alice\n"
                             "PROXY_ADDR=192.168.7.8\n[NET_CONFIG]\nIP_ADDR=" +
                                 HostAddressToText(local).toUtf8() +
                                 "\nUSE_DHCP=No\n[AUDIO_INFO]\nCODEC=0\n");

    // No page server now: the key is emptied, not left stale.
    FEnvironment.HavePage = false;
    ASSERT_TRUE(Phone().WriteConfigFile(path));
    EXPECT_TRUE(ReadAll(path).contains("\nPAGE_SERVER_ADDR=\n"));
}

TEST_F(TSoftPhoneController, EveryLoginNameHasAFileOfItsOwn)
{
    QString first, second, third;
    ASSERT_TRUE(Phone().WriteConfigFile(first));
    FEnvironment.Login = QStringLiteral("bob");
    ASSERT_TRUE(Phone().WriteConfigFile(second));
    // This login contains a path separator. The file must still land in the same folder as the
    // others, while DEVICE_ID inside it keeps the name exactly as typed.
    FEnvironment.Login = QStringLiteral("a/b:c");
    ASSERT_TRUE(Phone().WriteConfigFile(third));
    EXPECT_EQ(QFileInfo(first).fileName(), QStringLiteral("alice.softphone.cfg"));
    EXPECT_EQ(QFileInfo(second).fileName(), QStringLiteral("bob.softphone.cfg"));
    EXPECT_EQ(QFileInfo(third).absolutePath(), QFileInfo(first).absolutePath());
    EXPECT_TRUE(ReadAll(first).contains("DEVICE_ID=alice\n"));
    EXPECT_TRUE(ReadAll(second).contains("DEVICE_ID=bob\n"));
    EXPECT_TRUE(ReadAll(third).contains("DEVICE_ID=a/b:c\n"));
}

TEST_F(TSoftPhoneController, ASecondStartAfterAFailedOneReturnsFalseUntilStop)
{
    // The engine is loaded and asked to start, but answers with a failure. That differs from a
    // start that ends earlier: here things have been set up that just Stop takes down.
    FEngine->InitResult = KSP_IR_REGISTRATION_FAILURE;
    EXPECT_FALSE(Phone().Start());
    ASSERT_EQ(FEnvironment.Popups.size(), 1u);
    EXPECT_EQ(FEnvironment.Popups[0].Key, Phone().EnginePopupKey());
    EXPECT_EQ(FEnvironment.Popups[0].Text, QStringLiteral("QVOR Softphone SIP registration failed"));
    EXPECT_EQ(FEnvironment.Popups[0].Sound, PopupSoundFailure);
    EXPECT_EQ(FEnvironment.Popups[0].TimeOut, -1);
    EXPECT_EQ(Phone().StartErrorText(), QStringLiteral("QVOR Softphone SIP registration failed"));
    // Failed: the engine, the library and the receiver stay until Stop.
    EXPECT_TRUE(IsSoftPhoneLibraryLoaded());
    EXPECT_TRUE(SoftPhoneReceiverExists());
    // The refusal happens before the engine is reached, as the InitToolkit count of 1 shows. A
    // caller that wants to try again has to call Stop first.
    EXPECT_FALSE(Phone().Start());
    EXPECT_EQ(Count("InitToolkit"), 1);

    Phone().Stop();
    EXPECT_FALSE(IsSoftPhoneLibraryLoaded());
    // The engine popup stays after the stop; the others are closed.
    EXPECT_EQ(std::count(FEnvironment.Closed.begin(), FEnvironment.Closed.end(), Phone().EnginePopupKey()), 1);
    // The single close of the engine popup belongs to the first start, which clears older errors.
    // Had the stop closed it as well, the count would be 2 here and 3 after the next start. The
    // user can so still read why the start failed.
    EXPECT_EQ(std::count(FEnvironment.Closed.begin(), FEnvironment.Closed.end(), Phone().LockPopupKey()), 1);
    FEngine->InitResult = KSP_IR_OK;
    EXPECT_TRUE(Phone().Start());
    EXPECT_EQ(Count("InitToolkit"), 2);
    // The new start closed the earlier start error.
    EXPECT_EQ(std::count(FEnvironment.Closed.begin(), FEnvironment.Closed.end(), Phone().EnginePopupKey()), 2);
}

TEST_F(TSoftPhoneController, AnotherInstanceHoldingTheLockStopsTheStartBeforeAnythingIsLoaded)
{
    // The mutex is taken in this same process and on this same thread. A Windows mutex may be
    // acquired again by its owner, so the start has to be refused because the name already exists,
    // not because a wait fails.
    HANDLE other = CreateMutexA(nullptr, TRUE, SoftPhoneLockName);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(Phone().Start());
    EXPECT_TRUE(Phone().OtherInstanceBound());
    EXPECT_FALSE(IsSoftPhoneLibraryLoaded());
    EXPECT_EQ(Count("InitToolkit"), 0);
    // No file and no InitToolkit call: the lock is taken before the configuration is written, so a
    // second instance cannot overwrite the file of the running one.
    EXPECT_FALSE(QFile::exists(ConfigPath()));
    const QString text = QStringLiteral("You can only have one QVOR instance bound to the Internal Softphone");
    ASSERT_EQ(FEnvironment.Popups.size(), 1u);
    EXPECT_EQ(FEnvironment.Popups[0].Key, Phone().LockPopupKey());
    EXPECT_EQ(FEnvironment.Popups[0].Text, text);
    EXPECT_EQ(FEnvironment.Popups[0].Sound, PopupSoundNone);
    EXPECT_EQ(FEnvironment.Popups[0].TimeOut, 0);
    EXPECT_EQ(Phone().StartErrorText(), text);

    CloseHandle(other);
    // No Stop is needed after a refusal by the lock, unlike after a failed engine start. The
    // successful start also resets OtherInstanceBound.
    EXPECT_TRUE(Phone().Start());
    EXPECT_FALSE(Phone().OtherInstanceBound());
}

TEST_F(TSoftPhoneController, AFileOrLibraryThatFailsLeavesTheLockFree)
{
    // A folder that cannot hold the file: the write's error as a popup.
    FEnvironment.Folder = FDir.path() + QStringLiteral("/missing/");
    // The exception of the file writer must not leave Start; it becomes the engine popup and a
    // false result. The library is not loaded, since the file comes first.
    EXPECT_FALSE(Phone().Start());
    ASSERT_EQ(FEnvironment.Popups.size(), 1u);
    EXPECT_EQ(FEnvironment.Popups[0].Key, Phone().EnginePopupKey());
    EXPECT_TRUE(FEnvironment.Popups[0].Text.startsWith(QStringLiteral("Unable to write to ")))
        << FEnvironment.Popups[0].Text.toStdString();
    EXPECT_FALSE(IsSoftPhoneLibraryLoaded());

    // No library: silent.
    FEnvironment.Folder = FDir.path() + QLatin1Char('/');
    QTemporaryDir empty;
    SetSoftPhoneLibrarySearchPath(empty.path());
    EXPECT_FALSE(Phone().Start());
    // The count is still the 1 from the failed write, so a missing library is reported through the
    // return value alone.
    EXPECT_EQ(FEnvironment.Popups.size(), 1u);
    EXPECT_FALSE(Phone().OtherInstanceBound());

    // Neither held the lock on: the next start is not another instance's.
    SetSoftPhoneLibrarySearchPath(FakeEngineFolder("full"));
    EXPECT_TRUE(Phone().Start());
}

TEST_F(TSoftPhoneController, AServerNameThatDoesNotResolveEndsTheStartAsABrokenConfiguration)
{
    FEnvironment.HaveApplication = false;
    FEnvironment.Server = QString();
    EXPECT_FALSE(Phone().Start());
    EXPECT_EQ(Count("InitToolkit"), 0);
    EXPECT_FALSE(IsSoftPhoneLibraryLoaded());
    // The path of the failure: no application address, so the empty server name is resolved, gives
    // 0xFFFFFFFF and is written as 255.255.255.255. The start then ends before the library is
    // loaded. The file is left behind with that address in it.
    EXPECT_TRUE(ReadAll(ConfigPath()).contains("PROXY_ADDR=255.255.255.255\n"));
    // The controller reports this with the engine's own result code although InitToolkit was not
    // called, so the text and popup are the same as if the engine had refused.
    EXPECT_EQ(Phone().LastStartResult(), KSP_IR_INCOMPLETE_CONFIG);
    EXPECT_EQ(Phone().StartErrorText(), QStringLiteral("QVOR Softphone configuration broken"));
    ASSERT_EQ(FEnvironment.Popups.size(), 1u);
    EXPECT_EQ(FEnvironment.Popups[0].Text, QStringLiteral("QVOR Softphone configuration broken"));
    EXPECT_EQ(FEnvironment.Popups[0].TimeOut, -1);
}

TEST_F(TSoftPhoneController, AnEchoCancellerChangeReachesTheEngineACodecChangeRestartsIt)
{
    FEnvironment.Preferences.AEC = true;
    ASSERT_TRUE(Phone().Start());
    EXPECT_TRUE(FEngine->UseAEC);

    // Unchanged: nothing.
    Phone().ApplyPreferences();
    EXPECT_EQ(FEnvironment.Rebinds, 0);

    FEnvironment.Preferences.AEC = false;
    Phone().ApplyPreferences();
    // The echo canceller is switched in the running engine: one UseAEC call and still a single
    // InitToolkit, so calls in progress are not cut.
    EXPECT_EQ(Count("UseAEC 0"), 1);
    EXPECT_EQ(Count("InitToolkit"), 1);
    EXPECT_EQ(FEnvironment.Rebinds, 0);
    EXPECT_FALSE(Phone().Preferences().AEC);

    FEnvironment.Preferences.PreferredCodec = scG729AB;
    Phone().ApplyPreferences();
    // The codec reaches the engine through the file, so a change needs one rebind: CloseToolkit
    // goes to 1, InitToolkit to 2, and the file then holds CODEC=3.
    EXPECT_EQ(FEnvironment.Rebinds, 1);
    EXPECT_EQ(Count("CloseToolkit"), 1);
    EXPECT_EQ(Count("InitToolkit"), 2);
    EXPECT_TRUE(Phone().IsStarted());
    EXPECT_TRUE(ReadAll(ConfigPath()).contains("CODEC=3\n"));
    EXPECT_EQ(Phone().Preferences().PreferredCodec, scG729AB);

    // Not started: nothing.
    Phone().Stop();
    FEnvironment.Preferences.AEC = true;
    Phone().ApplyPreferences();
    EXPECT_EQ(Count("UseAEC 1"), 0);
}

TEST_F(TSoftPhoneController, TheRegistrationResultMakesTheDeviceActiveOrInactive)
{
    ASSERT_TRUE(Phone().Start());
    // Two failures in a row both appear in the expected list, true, false, false, true. Each
    // result is passed on; the controller does not suppress a repeated state.
    for (const Ksp_Ty_RegistrationResult result : {KSP_RR_OK, KSP_RR_REJECTED, KSP_RR_TIMEOUT, KSP_RR_OK})
    {
        Ksp_cbParams* record = FEngine->NewRecord(KSP_CB_REGISTRATIONRESULT);
        record->RegistrationResult().result = result;
        ASSERT_TRUE(RaiseAndHandle(record));
    }
    EXPECT_EQ(FEnvironment.Activity, (std::vector<bool>{true, false, false, true}));
}

TEST_F(TSoftPhoneController, TheInternalStateIsKeptAndAnnounced)
{
    // The recorder must exist before the record is raised, or the notification would be sent with
    // nobody counting it.
    TNotificationRecorder notifications;
    ASSERT_TRUE(Phone().Start());
    Ksp_cbParams* record = FEngine->NewRecord(KSP_CB_INTERNALSTATECHANGE);
    record->InternalState().dnd_status = true;
    record->InternalState().mute_status = true;
    record->InternalState().forward_condition = KSP_FT_ON_BUSY;
    FEngine->SetText(&record->InternalState().forward_address, "sip:201@pbx");
    ASSERT_TRUE(RaiseAndHandle(record));
    TSoftPhoneState state;
    ASSERT_TRUE(Phone().GetState(state));
    EXPECT_TRUE(state.DND);
    EXPECT_TRUE(state.Mute);
    EXPECT_EQ(state.ForwardCondition, KSP_FT_ON_BUSY);
    EXPECT_EQ(state.ForwardAddress, QStringLiteral("sip:201@pbx"));
    EXPECT_EQ(notifications.Count(KM_BOUND_DEV_STATE_CHANGED), 1);
}

TEST_F(TSoftPhoneController, AnAudioFailureIsShownAndTheEngineRunsOn)
{
    ASSERT_TRUE(Phone().Start());
    ASSERT_TRUE(RaiseAndHandle(KSP_CB_AUDIOFAILURE));
    ASSERT_EQ(FEnvironment.Popups.size(), 1u);
    EXPECT_EQ(FEnvironment.Popups[0].Key, Phone().EnginePopupKey());
    // The callback reuses the text of the start result for a broken sound engine, but unlike that
    // result it does not count as a failed start: the toolkit stays open.
    EXPECT_EQ(FEnvironment.Popups[0].Text, TSoftPhone::InitResultText(KSP_IR_SOUND_ENGINE_FAILURE));
    EXPECT_EQ(FEnvironment.Popups[0].Sound, PopupSoundFailure);
    EXPECT_EQ(FEnvironment.Popups[0].TimeOut, -1);
    EXPECT_TRUE(Phone().IsStarted());
    EXPECT_EQ(Count("CloseToolkit"), 0);
}

TEST_F(TSoftPhoneController, CallbacksWithoutEffectAndAfterADeskPhoneWasBoundAreOnlyFreed)
{
    TNotificationRecorder notifications;
    ASSERT_TRUE(Phone().Start());
    for (const Ksp_cbType type : {KSP_CB_RINGING, KSP_CB_DTMFRECEIVED, KSP_CB_IMRESULT, KSP_CB_NEWIMARRIVED,
                                  KSP_CB_PAGINGSTARTED, KSP_CB_PAGINGSTOPPED, KSP_CB_MISSEDCALL,
                                  KSP_CB_VOICEMAILUPDATE, KSP_CB_TRANSFERRESULT})
    {
        Ksp_cbParams* record = FEngine->NewRecord(type);
        // The records that carry text get some, so that copying and freeing them also covers their
        // strings and not just their fixed fields.
        if (type == KSP_CB_NEWIMARRIVED)
            FEngine->SetText(&record->NewIMArrived().body, "hello");
        if (type == KSP_CB_MISSEDCALL)
            FEngine->SetText(&record->MissedCall().from._address, "sip:202@pbx");
        EXPECT_TRUE(RaiseAndHandle(record)) << type;
    }
    // The user bound to a desk phone meanwhile.
    FEnvironment.Kind = bkDevice;
    // These three types have an effect in the tests above while the softphone is bound. Now they
    // must change nothing although the engine is still running, so the binding is checked when the
    // record is handled.
    for (const Ksp_cbType type : {KSP_CB_REGISTRATIONRESULT, KSP_CB_INTERNALSTATECHANGE, KSP_CB_AUDIOFAILURE})
        EXPECT_TRUE(RaiseAndHandle(type)) << type;
    EXPECT_TRUE(FEnvironment.Activity.empty());
    EXPECT_TRUE(FEnvironment.Popups.empty());
    EXPECT_TRUE(notifications.Sent.empty());
    TSoftPhoneState state;
    ASSERT_TRUE(Phone().GetState(state));
    EXPECT_FALSE(state.DND);
}

TEST_F(TSoftPhoneController, ACopyWithNoReceiverToTakeItIsFreedAtOnce)
{
    // The library is loaded without a start: the functions for copying and freeing are available,
    // but no receiver was created. The callback has to dispose of its copy itself, because a
    // posted one would have nobody to free it.
    ASSERT_TRUE(LoadSoftPhoneLibrary());
    EXPECT_FALSE(SoftPhoneReceiverExists());
    Ksp_cbParams* record = FEngine->NewRecord(KSP_CB_RINGING);
    EXPECT_EQ(SoftPhoneCallback(record), 0);
    EXPECT_EQ(FEngine->LiveCopies.load(), 0);
    // The callback was called directly and not through Raise, so the original record, as opposed
    // to its copy, is still the test's to free.
    std::free(record);
    UnloadSoftPhoneLibrary();
}

TEST_F(TSoftPhoneController, TheStartResultTexts)
{
    EXPECT_EQ(TSoftPhone::InitResultText(KSP_IR_NONE), QString());
    EXPECT_EQ(TSoftPhone::InitResultText(KSP_IR_OK), QStringLiteral("OK"));
    EXPECT_EQ(TSoftPhone::InitResultText(KSP_IR_NETWORK_FAILURE), QStringLiteral("QVOR Softphone network failure"));
    EXPECT_EQ(TSoftPhone::InitResultText(KSP_IR_SOUND_ENGINE_FAILURE),
              QStringLiteral("QVOR Softphone cannot communicate with audio device driver.\r\n\r\n"
                             "Please reboot your PC.\r\nIf the problem persists contact your Administrator."));
    EXPECT_EQ(TSoftPhone::InitResultText(KSP_INTERNAL_ERROR), QStringLiteral("QVOR Softphone internal error."));
    // A value without a text raises instead of returning something empty, so a new result code
    // cannot pass unnoticed.
    EXPECT_THROW(TSoftPhone::InitResultText(7), EAssertionFailed);
    EXPECT_EQ(TSoftPhone::MaxLines(), 4);
    EXPECT_EQ(Phone().StartErrorText(), QString());
}


// ---- lines and calls --------------------------------------------------------------------

// Started against the fake engine, with a session list of the test's own;
// the engine's line states are scripted, its operations recorded.
class TSoftPhoneLines : public TSoftPhoneController
{
protected:
    using Calls = std::vector<std::string>;

    void SetUp() override
    {
        TSoftPhoneController::SetUp();
        // The former session environment is kept and put back in TearDown, as it is set for the
        // whole process.
        FPreviousSessions = SetSessionEnvironment(&FSessions);
        FList = std::make_unique<TSessionList>();
        FEnvironment.List = FList.get();
        ASSERT_TRUE(Phone().Start());
        // The start itself has recorded calls. They are dropped here so that the tests see just
        // the operations they asked for.
        FEngine->Calls.clear();
    }
    // The controller stops while the session list still exists. The pointer is then cleared before
    // the list is destroyed, and the list goes while its session environment is still set. The
    // base class comes last, because it releases the engine library.
    void TearDown() override
    {
        Phone().Stop();
        FEnvironment.List = nullptr;
        FList.reset();
        SetSessionEnvironment(FPreviousSessions);
        TSoftPhoneController::TearDown();
    }

    void Line(int line, Ksp_Ty_LineState state) { FEngine->LineStates[line] = state; }
    // The operations since the last look, and forgotten.
    Calls Taken()
    {
        Calls calls = FEngine->Calls;
        FEngine->Calls.clear();
        return calls;
    }
    // Meant for hold results and make-call results; any type other than KSP_CB_HOLDRESULT is
    // filled in as a make-call result. The event does not change the engine's line state, so a
    // test sets that with Line first.
    void Result(Ksp_cbType type, int line, Ksp_Ty_SipCallResult result)
    {
        Ksp_cbParams* record = FEngine->NewRecord(type);
        if (type == KSP_CB_HOLDRESULT)
            record->HoldResult() = {static_cast<ESL_UINT8>(line), result};
        else
            record->MakeCallResult() = {static_cast<ESL_UINT8>(line), result};
        ASSERT_TRUE(RaiseAndHandle(record));
    }
    void LineEvent(Ksp_cbType type, int line)
    {
        Ksp_cbParams* record = FEngine->NewRecord(type);
        switch (type)
        {
        case KSP_CB_TRYING: record->Trying().line = static_cast<ESL_UINT8>(line); break;
        case KSP_CB_LINEACTIVATED: record->LineActivated().line = static_cast<ESL_UINT8>(line); break;
        case KSP_CB_DISCONNECT: record->Disconnect().line = static_cast<ESL_UINT8>(line); break;
        case KSP_CB_FARENDDISCONNECT: record->FarEndDisconnect().line = static_cast<ESL_UINT8>(line); break;
        case KSP_CB_FARENDENCRYPTIONOFF: record->FarEndEncryptionOff().line = static_cast<ESL_UINT8>(line); break;
        // A type without a case here ends the helper with a failure instead of raising a record
        // whose line was not set.
        default: FAIL() << type;
        }
        ASSERT_TRUE(RaiseAndHandle(record));
    }
    // The called name goes into the display name of the called address, which the controller looks
    // up as a service. Left out, it is passed on as null.
    void NewCall(int line, const char* number, const char* name, const char* calledName = nullptr)
    {
        Ksp_cbParams* record = FEngine->NewRecord(KSP_CB_NEWCALLARRIVED);
        record->NewCallArrived().line = static_cast<ESL_UINT8>(line);
        FEngine->SetText(&record->NewCallArrived().from_addr._address, number);
        FEngine->SetText(&record->NewCallArrived().from_addr._display_name, name);
        FEngine->SetText(&record->NewCallArrived().to_addr._display_name, calledName);
        ASSERT_TRUE(RaiseAndHandle(record));
    }
    void InConference(int line, bool in)
    {
        Ksp_cbParams* record = FEngine->NewRecord(KSP_CB_LINEINCONFERENCE);
        record->LineInConference() = {static_cast<ESL_UINT8>(line), in};
        ASSERT_TRUE(RaiseAndHandle(record));
    }
    // Null when no session is listed for the line, which tests use to see that a call has ended.
    TSession* SessionOn(int line) { return FList->FindByAddress(*NewLineSessionAddr(line)); }

    TFakeSessionEnvironment FSessions;
    ISessionEnvironment* FPreviousSessions = nullptr;
    std::unique_ptr<TSessionList> FList;
};

TEST_F(TSoftPhoneLines, RequestsOnAFreeOrTalkingLineRunAtOnce)
{
    const struct
    {
        const char* name;
        // The line's state decides which operation a request turns into. SelectHook both answers a
        // ringing line and hangs up a talking one, and a transfer becomes RedirectCall while the
        // line rings and BlindTransfer once it talks.
        Ksp_Ty_LineState state; // of line 1, the only line with a call
        std::function<bool(TSoftPhone&)> request;
        Calls calls;
    } cases[] = {
        {"dial on a free phone", KSP_LS_IDLE, [](TSoftPhone& p) { return p.Dial(QStringLiteral("202")); },
         {"MakeCall 202"}},
        {"answer a ringing line", KSP_LS_RINGING, [](TSoftPhone& p) { return p.TakeLine(1); }, {"SelectHook 1"}},
        {"hang up a talking line", KSP_LS_CONNECTED, [](TSoftPhone& p) { return p.HangUp(1); }, {"SelectHook 1"}},
        {"hold a talking line", KSP_LS_CONNECTED, [](TSoftPhone& p) { return p.ToggleHold(1); }, {"SelectHold"}},
        {"hold in a conference", KSP_LS_CONFERENCE, [](TSoftPhone& p) { return p.ToggleHold(1); }, {"SelectHold"}},
        {"transfer a talking line", KSP_LS_CONNECTED,
         [](TSoftPhone& p) { return p.Transfer(1, QStringLiteral("301")); }, {"BlindTransfer 301"}},
        {"transfer a ringing line: redirected", KSP_LS_RINGING,
         [](TSoftPhone& p) { return p.Transfer(1, QStringLiteral("sip:301@pbx")); }, {"RedirectCall 1 sip:301@pbx"}},
        {"encryption of a talking line", KSP_LS_CONNECTED, [](TSoftPhone& p) { return p.ToggleEncryption(1); },
         {"SelectEncryption"}},
        {"reject", KSP_LS_RINGING, [](TSoftPhone& p) { return p.RejectCall(1); }, {"RejectCall 1"}},
        {"hook", KSP_LS_IDLE, [](TSoftPhone& p) { return p.Hook(); }, {"SelectHook 0"}},
        {"one DTMF digit", KSP_LS_CONNECTED, [](TSoftPhone& p) { return p.SendDtmf(QStringLiteral("5")); },
         {"SendDtmf 5"}},
        {"do not disturb", KSP_LS_IDLE, [](TSoftPhone& p) { return p.ToggleDnd(); }, {"SelectDND"}},
        {"mute", KSP_LS_CONNECTED, [](TSoftPhone& p) { return p.ToggleMute(); }, {"SelectMute"}},
    };
    for (const auto& c : cases)
    {
        // The other lines are idle in every row, so no call has to be held first. That is why each
        // request runs at once and leaves nothing pending.
        Line(1, c.state);
        EXPECT_TRUE(c.request(Phone())) << c.name;
        EXPECT_EQ(Taken(), c.calls) << c.name;
        EXPECT_FALSE(Phone().PendingAction().Active) << c.name;
    }
}

TEST_F(TSoftPhoneLines, RequestsThatDoNothing)
{
    Line(1, KSP_LS_CONNECTED);
    // A DTMF request takes exactly one digit, so both two digits and none are refused. The line
    // numbers 5 and -1 below are out of range, with MaxLines being 4.
    EXPECT_FALSE(Phone().SendDtmf(QStringLiteral("55")));
    EXPECT_FALSE(Phone().SendDtmf(QString()));
    EXPECT_FALSE(Phone().TakeLine(5));
    EXPECT_FALSE(Phone().HangUp(-1));
    EXPECT_TRUE(Taken().empty());
}

TEST_F(TSoftPhoneLines, AnsweringWhileAnotherLineTalksHoldsItFirstAndTakesTheLineOnItsHoldResult)
{
    // Both outcomes of the hold end the wait. Even when holding fails, the waiting call is
    // answered, so the user's request is not lost.
    for (const Ksp_Ty_SipCallResult holdResult : {KSP_SCR_ON_HOLD, KSP_SCR_HOLD_FAILURE})
    {
        Line(1, KSP_LS_CONNECTED);
        Line(2, KSP_LS_RINGING);
        ASSERT_TRUE(Phone().TakeLine(2));
        EXPECT_EQ(Taken(), Calls{"SelectHold"});
        ASSERT_TRUE(Phone().PendingAction().Active);
        EXPECT_EQ(Phone().PendingAction().WaitLine, 1);
        // Another line's result, or one the wait does not take: still waiting.
        Result(KSP_CB_HOLDRESULT, 2, KSP_SCR_ON_HOLD);
        Result(KSP_CB_HOLDRESULT, 1, KSP_SCR_OFF_HOLD);
        EXPECT_TRUE(Taken().empty());
        EXPECT_TRUE(Phone().PendingAction().Active);
        // Line 1 held: line 2 is selected only now.
        Line(1, holdResult == KSP_SCR_ON_HOLD ? KSP_LS_HOLD : KSP_LS_CONNECTED);
        // The line state is set before the result is raised, because the handler may look at it
        // when the pending request is carried out.
        Result(KSP_CB_HOLDRESULT, 1, holdResult);
        EXPECT_EQ(Taken(), Calls{"SelectHook 2"}) << holdResult;
        EXPECT_FALSE(Phone().PendingAction().Active);
    }
}

TEST_F(TSoftPhoneLines, RetrievingAHeldLineWhileAnotherTalksHoldsThatOneFirst)
{
    Line(1, KSP_LS_HOLD);
    Line(2, KSP_LS_CONNECTED);
    ASSERT_TRUE(Phone().ToggleHold(1));
    EXPECT_EQ(Taken(), Calls{"SelectHold"});
    Line(2, KSP_LS_HOLD);
    Result(KSP_CB_HOLDRESULT, 2, KSP_SCR_ON_HOLD);
    // Line 1 is not talking: selecting its hook retrieves it.
    EXPECT_EQ(Taken(), Calls{"SelectHook 1"});
}

TEST_F(TSoftPhoneLines, HoldOnAHeldLineWithNoOtherCallSelectsItAndWaitsForNothing)
{
    Line(1, KSP_LS_HOLD);
    ASSERT_TRUE(Phone().ToggleHold(1));
    // Nothing has to follow the retrieval, so no request is left pending. With a transfer or an
    // encryption, the same SelectHook is just the first of two steps.
    EXPECT_EQ(Taken(), Calls{"SelectHook 1"});
    EXPECT_FALSE(Phone().PendingAction().Active);
}

TEST_F(TSoftPhoneLines, TransferAndEncryptionOfAHeldLineRetrieveItAndActOnceItIsOffHold)
{
    Line(1, KSP_LS_HOLD);
    ASSERT_TRUE(Phone().Transfer(1, QStringLiteral("301")));
    EXPECT_EQ(Taken(), Calls{"SelectHook 1"});
    ASSERT_TRUE(Phone().PendingAction().Active);
    Line(1, KSP_LS_CONNECTED);
    Result(KSP_CB_HOLDRESULT, 1, KSP_SCR_OFF_HOLD);
    EXPECT_EQ(Taken(), Calls{"BlindTransfer 301"});

    Line(1, KSP_LS_HOLD);
    ASSERT_TRUE(Phone().ToggleEncryption(1));
    EXPECT_EQ(Taken(), Calls{"SelectHook 1"});
    Line(1, KSP_LS_CONNECTED);
    Result(KSP_CB_HOLDRESULT, 1, KSP_SCR_OFF_HOLD);
    EXPECT_EQ(Taken(), Calls{"SelectEncryption"});
}

TEST_F(TSoftPhoneLines, TransferringAHeldCallWhileAnotherTalksHoldsThatThenRetrievesAndTransfersThisOne)
{
    Line(1, KSP_LS_HOLD);
    Line(2, KSP_LS_CONNECTED);
    ASSERT_TRUE(Phone().Transfer(1, QStringLiteral("301")));
    EXPECT_EQ(Taken(), Calls{"SelectHold"});
    Line(2, KSP_LS_HOLD);
    Result(KSP_CB_HOLDRESULT, 2, KSP_SCR_ON_HOLD);
    // Line 1 is retrieved; the transfer waits until it is off hold.
    EXPECT_EQ(Taken(), Calls{"SelectHook 1"});
    ASSERT_TRUE(Phone().PendingAction().Active);
    EXPECT_EQ(Phone().PendingAction().WaitLine, 1);
    Line(1, KSP_LS_CONNECTED);
    Result(KSP_CB_HOLDRESULT, 1, KSP_SCR_OFF_HOLD);
    EXPECT_EQ(Taken(), Calls{"BlindTransfer 301"});
}

TEST_F(TSoftPhoneLines, ADialWhileTalkingWaitsForTheHoldResultAndANewerRequestReplacesIt)
{
    Line(1, KSP_LS_CONNECTED);
    ASSERT_TRUE(Phone().Dial(QStringLiteral("202")));
    EXPECT_EQ(Taken(), Calls{"SelectHold"});
    ASSERT_TRUE(Phone().Dial(QStringLiteral("203")));
    EXPECT_EQ(Taken(), Calls{"SelectHold"});
    Line(1, KSP_LS_HOLD);
    Result(KSP_CB_HOLDRESULT, 1, KSP_SCR_ON_HOLD);
    EXPECT_EQ(Taken(), Calls{"MakeCall 203"});
    // The wait is over: a second hold result runs nothing.
    Result(KSP_CB_HOLDRESULT, 1, KSP_SCR_ON_HOLD);
    EXPECT_TRUE(Taken().empty());
}

TEST_F(TSoftPhoneLines, AnOutgoingCallIsListedRingingThenConnectedHeldAndEnded)
{
    // 40 digits are longer than a session keeps, so the listed number is the first 31.
    const std::string number(40, '7');
    ASSERT_TRUE(Phone().Dial(QString::fromStdString(number)));
    // The trying event carries just the line here. The number has to come from the Dial before it,
    // so the controller must remember what was dialled.
    LineEvent(KSP_CB_TRYING, 1);
    TSession* session = SessionOn(1);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetDirection(), sdOutgoing);
    EXPECT_EQ(session->GetNumber(), QString::fromStdString(number.substr(0, 31)));
    EXPECT_EQ(session->GetState(), ssRinging);
    EXPECT_TRUE(IsNullGroupId(session->GetGroupId()));
    // A second trying of the line adds nothing.
    LineEvent(KSP_CB_TRYING, 1);
    EXPECT_EQ(FList->GetCount(), 1);

    Line(1, KSP_LS_CONNECTED);
    LineEvent(KSP_CB_LINEACTIVATED, 1);
    EXPECT_EQ(FEnvironment.DeviceStates, std::vector<int>{DS_CONNECTED});
    // The two events do different jobs: the activated line reports the device as connected, while
    // the call result moves the session from ringing to connected.
    Result(KSP_CB_MAKECALLRESULT, 1, KSP_SCR_CONNECTED);
    EXPECT_TRUE(session->IsConnected());
    Result(KSP_CB_HOLDRESULT, 1, KSP_SCR_ON_HOLD);
    EXPECT_EQ(session->GetState(), ssHolding);
    Result(KSP_CB_HOLDRESULT, 1, KSP_SCR_OFF_HOLD);
    EXPECT_TRUE(session->IsConnected());

    // The line is made idle before the event, as in a real hang-up. The session then leaves the
    // list, so the session pointer above must not be used any more.
    Line(1, KSP_LS_IDLE);
    LineEvent(KSP_CB_DISCONNECT, 1);
    EXPECT_EQ(FList->GetCount(), 0);
    EXPECT_EQ(FEnvironment.DeviceStates, (std::vector<int>{DS_CONNECTED, DS_DISCONNECTED}));
    EXPECT_EQ(Phone().ActiveLines(), 0);
}

TEST_F(TSoftPhoneLines, TheCallResultsSetTheLegStateOfTheLine)
{
    const struct
    {
        Ksp_Ty_SipCallResult result;
        bool listed; // the session is still there
        uint8_t state;
    } cases[] = {
        {KSP_SCR_OK, true, ssConnected},
        {KSP_SCR_LINE_ACTIVATED, true, ssConnected},
        {KSP_SCR_FAR_END_BUSY, true, ssDisconnected},
        {KSP_SCR_NETWORK_BUSY, true, ssDisconnected},
        {KSP_SCR_DECLINED, true, ssDisconnected},
        {KSP_SCR_NOT_RESPONDING, false, 0},
        {KSP_SCR_MUTED, true, ssRinging},
        {KSP_SCR_HOLD_FAILURE, true, ssRinging},
        {KSP_SCR_UNKNOWN_ERROR, true, ssRinging},
        {static_cast<Ksp_Ty_SipCallResult>(18), false, 0},
        {static_cast<Ksp_Ty_SipCallResult>(40), false, 0},
    };
    for (const auto& c : cases)
    {
        // Each row needs a fresh ringing session; one left from the previous row would keep its
        // state and falsify the result.
        FList->Clear();
        NewCall(2, "202", "Carol");
        ASSERT_NE(SessionOn(2), nullptr);
        Result(KSP_CB_MAKECALLRESULT, 2, c.result);
        TSession* session = SessionOn(2);
        ASSERT_EQ(session != nullptr, c.listed) << c.result;
        if (session != nullptr)
        {
            EXPECT_EQ(session->GetState(), c.state) << c.result;
        }
    }
}

TEST_F(TSoftPhoneLines, AnInvalidAddressIsShownAndTheLineReleased)
{
    ASSERT_TRUE(Phone().Dial(QStringLiteral("nobody@nowhere")));
    // This drops the MakeCall, so that the next look shows the release of the line alone.
    Taken();
    Result(KSP_CB_MAKECALLRESULT, 1, KSP_SCR_INVALID_ADDRESS);
    EXPECT_EQ(Taken(), Calls{"SelectHook 1"});
    ASSERT_EQ(FEnvironment.Popups.size(), 1u);
    // The notice uses the same key as the one about another instance. The address in its text
    // comes from the dial, as the result holds just the line and the code.
    EXPECT_EQ(FEnvironment.Popups[0].Key, Phone().LockPopupKey());
    EXPECT_EQ(FEnvironment.Popups[0].Text, QStringLiteral("Invalid address: nobody@nowhere"));
    EXPECT_EQ(FEnvironment.Popups[0].Sound, PopupSoundNone);
    EXPECT_EQ(FEnvironment.Popups[0].TimeOut, 0);
}

TEST_F(TSoftPhoneLines, AnIncomingCallIsListedWithItsServiceAndCutOnCharacterBoundaries)
{
    TGroupId sales;
    sales.Lo = 42;
    sales.Hi = 0;
    // The called name is looked up here, so the session gets the group 42 of the service and not
    // something derived from the caller.
    FEnvironment.ServiceIds[QStringLiteral("Sales hunt")] = sales;
    NewCall(1, "201", "Alice", "Sales hunt");
    TSession* session = SessionOn(1);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetDirection(), sdIncoming);
    EXPECT_EQ(session->GetState(), ssRinging);
    EXPECT_TRUE(SameGroupId(session->GetGroupId(), sales));
    EXPECT_EQ(session->GetNumber(), QStringLiteral("201"));

    // Not a service: the null group. 40 characters are cut to 31 and 79;
    // two-byte characters are never split.
    const std::string number(40, '1');
    std::string name;
    for (int i = 0; i < 45; ++i)
        name += "\xC3\xA4"; // a-umlaut
    // The name is 45 characters of two bytes each, 90 bytes in UTF-8. The limit of 79 bytes would
    // fall in the middle of the 40th character, so 39 characters or 78 bytes remain.
    NewCall(2, number.c_str(), name.c_str(), "Nobody");
    session = SessionOn(2);
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(IsNullGroupId(session->GetGroupId()));
    EXPECT_EQ(session->GetNumber(), QString::fromStdString(number.substr(0, 31)));
    // 79 bytes hold 39 whole characters.
    EXPECT_EQ(session->GetDisplayName(), QString(39, QChar(0xE4)));
}

TEST_F(TSoftPhoneLines, AFarEndHangUpPutsTheLineOnHookAndEndsTheSession)
{
    NewCall(1, "202", "Carol");
    Line(1, KSP_LS_CONNECTED);
    LineEvent(KSP_CB_LINEACTIVATED, 1);
    Result(KSP_CB_MAKECALLRESULT, 1, KSP_SCR_CONNECTED);
    Taken();
    Line(1, KSP_LS_DISCONNECTED);
    LineEvent(KSP_CB_FARENDDISCONNECT, 1);
    EXPECT_EQ(SessionOn(1), nullptr);
    // The far end's hang-up leaves the line disconnected but not free. The controller itself has
    // to put it on hook, and also removes the session and reports the device as disconnected.
    EXPECT_EQ(Taken(), Calls{"SelectHook 1"});
    EXPECT_EQ(FEnvironment.DeviceStates.back(), DS_DISCONNECTED);
}

TEST_F(TSoftPhoneLines, EncryptionResultsReachTheSessionOrThePopup)
{
    NewCall(1, "202", "Carol");
    Result(KSP_CB_MAKECALLRESULT, 1, KSP_SCR_CONNECTED);
    TSession* session = SessionOn(1);
    ASSERT_NE(session, nullptr);
    Ksp_cbParams* on = FEngine->NewRecord(KSP_CB_ENCRYPTIONRESULT);
    on->EncryptionResult().line = 1;
    on->EncryptionResult().result = KSP_SCR_ENCRYPTION_ON;
    FEngine->SetText(&on->EncryptionResult().key, "00112233445566778899AABBCCDD");
    ASSERT_TRUE(RaiseAndHandle(on));
    EXPECT_TRUE(session->IsEncrypted());
    // The key given by the engine becomes the session's encryption information unchanged, and it
    // is visible there together with the encrypted state.
    EXPECT_EQ(session->GetEncryptionInfo(), QStringLiteral("00112233445566778899AABBCCDD"));
    LineEvent(KSP_CB_FARENDENCRYPTIONOFF, 1);
    EXPECT_FALSE(session->IsEncrypted());

    Ksp_cbParams* rejected = FEngine->NewRecord(KSP_CB_ENCRYPTIONRESULT);
    rejected->EncryptionResult().line = 1;
    rejected->EncryptionResult().result = KSP_SCR_ENCRYPTION_REJECTED;
    ASSERT_TRUE(RaiseAndHandle(rejected));
    // This has to be an ASSERT: calling back() on an empty vector is undefined.
    ASSERT_FALSE(FEnvironment.Popups.empty());
    EXPECT_EQ(FEnvironment.Popups.back().Key, Phone().EncryptionPopupKey());
    EXPECT_EQ(FEnvironment.Popups.back().Text, QStringLiteral("This destination does not support encryption"));
}

TEST_F(TSoftPhoneLines, ASecondConferenceKeepsTheIdentifierSoNewLinesJoinTheSameOne)
{
    NewCall(1, "202", "Carol");
    NewCall(2, "203", "Dave");
    Line(1, KSP_LS_HOLD);
    Line(2, KSP_LS_CONNECTED);
    EXPECT_TRUE(Phone().CanConference());
    ASSERT_TRUE(Phone().Conference());
    EXPECT_EQ(Taken(), Calls{"CreateConference"});
    EXPECT_EQ(Phone().JoiningLines(), 0x06);
    EXPECT_FALSE(Phone().CanConference()) << "lines are joining";
    const TGUID first = Phone().ConferenceId();
    EXPECT_FALSE(IsNullConferenceId(first));
    InConference(1, true);
    InConference(2, true);
    // Each confirmation counts the line as a member, so after both events the mask of conference
    // lines is 0x06 and the count is 2.
    EXPECT_EQ(Phone().ConferenceLines(), 0x06);
    EXPECT_EQ(Phone().ConferenceLineCount(), 2);
    EXPECT_TRUE(SessionOn(1)->IsInConferenceWith(first));
    EXPECT_TRUE(SessionOn(2)->IsConnected());

    // A third call joins the same conference.
    NewCall(3, "204", "Eve");
    Line(1, KSP_LS_CONFERENCE);
    Line(2, KSP_LS_CONFERENCE);
    Line(3, KSP_LS_HOLD);
    EXPECT_TRUE(Phone().CanConference());
    EXPECT_TRUE(Phone().CanAddConferenceLine());
    ASSERT_TRUE(Phone().Conference());
    EXPECT_EQ(Phone().JoiningLines(), 0x08);
    EXPECT_TRUE(SameConferenceId(Phone().ConferenceId(), first));
    InConference(3, true);
    EXPECT_TRUE(SessionOn(3)->IsInConferenceWith(first));
    // Leaving: the line's session is out of it; lines above 7 change nothing.
    InConference(1, false);
    InConference(9, true);
    EXPECT_FALSE(SessionOn(1)->IsInConference());
    EXPECT_EQ(Phone().ConferenceLines(), 0x0C);
}

TEST_F(TSoftPhoneLines, NothingRunsWhenTheEngineIsNotStarted)
{
    Phone().Stop();
    // The stop has recorded its own calls. Without dropping them, the empty list expected at the
    // end would not show whether a request reached the engine.
    Taken();
    EXPECT_FALSE(Phone().Dial(QStringLiteral("202")));
    EXPECT_FALSE(Phone().TakeLine(1));
    EXPECT_FALSE(Phone().HangUp(1));
    EXPECT_FALSE(Phone().ToggleHold(1));
    EXPECT_FALSE(Phone().Transfer(1, QStringLiteral("301")));
    EXPECT_FALSE(Phone().ToggleEncryption(1));
    EXPECT_FALSE(Phone().IsLineRinging(1));
    EXPECT_FALSE(Phone().RejectCall(1));
    EXPECT_FALSE(Phone().Hook());
    EXPECT_FALSE(Phone().SendDtmf(QStringLiteral("5")));
    EXPECT_FALSE(Phone().ToggleDnd());
    EXPECT_FALSE(Phone().Conference());
    EXPECT_FALSE(Phone().ToggleMute());
    EXPECT_TRUE(Taken().empty());
}

} // namespace
