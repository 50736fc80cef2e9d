/*
 * Checks alerts against a faked party: Report sets the presence in FWatched and sends the real
 * notification, so the fixture's list checks its alerts just as it does in the program. The test
 * alerts read that presence through the global Watched pointer and note their firing there.
 * Sounds, interface notifications and the clock are replaced by recording or settable fakes, while
 * storage goes to a registry key with a fresh name for each test. SetUp and TearDown install and
 * restore these in an order that keeps the singletons alive around the list.
 */
#include "PresenceAlerts.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "testing/FakePopupDesktop.h"
#include "INeighbourPreferences.h"
#include "QtTestApplication.h"
#include "SettingsContainer.h"
#include "Singleton.h"
#include "UserNotification.h"

#include "qvplatform/win_registry.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The party's presence every test alert reads; the alerts fired, by title.
struct TWatched
{
    Client_Presence Presence = Client_Avaliable;
    bool Gone = false;
    std::vector<QString> Fired;
};
// Global because the registry makes alerts through a factory without arguments; set in SetUp and
// null again after TearDown.
TWatched* Watched = nullptr;

// The framework's test class: watches the one party of Watched.
class TTestPresenceAlert final : public TPersistentPresenceAlert
{
public:
    std::unique_ptr<IPresenceAlert> Create() const override { return std::make_unique<TTestPresenceAlert>(); }
    QString AlertType() const override { return QStringLiteral("TestPresenceAlert"); }
    const char* ClassName() const override { return "TTestPresenceAlert"; }
    QString Title() const override { return QStringLiteral("Bert Brown"); }
    bool IsObsolete() const override { return Watched->Gone; }
    bool Check() override
    {
        t_client_presence presence{};
        presence.UserPresence = Watched->Presence;
        return PresenceChanged(presence);
    }
    void Fire() override
    {
        // The key is recorded, since alerts of this class all share one title.
        Watched->Fired.push_back(Key());
        FireNotification();
    }
};

// Not persistent: derives from the generic class alone.
class TOneShotAlert final : public TGenericPresenceAlert
{
public:
    std::unique_ptr<IPresenceAlert> Create() const override { return std::make_unique<TOneShotAlert>(); }
    QString AlertType() const override { return QStringLiteral("OneShotAlert"); }
    const char* ClassName() const override { return "TOneShotAlert"; }
    QString Title() const override { return QStringLiteral("Carl"); }
    bool IsObsolete() const override { return false; }
    bool Check() override
    {
        t_client_presence presence{};
        presence.UserPresence = Watched->Presence;
        return PresenceChanged(presence);
    }
    void Fire() override { Watched->Fired.push_back(Key()); }
};

class TAlertsRecordingOutput final : public IUINotificationOutput
{
public:
    int Changes = 0;
    void DebugPrint(const QString&, int, const QString&) override {}
    // The comparison adds 1 for a change of the list and 0 for other notifications, such as the
    // reports themselves.
    void SendToTopLevelWindows(uint32_t id, WPARAM, LPARAM) override { Changes += id == KM_PRESENCE_ALERTS_CHANGED; }
};

class TRecordingSounds final : public IPreferencesServices
{
public:
    QStringList Played;
    void PlaySoundFile(const QString& fileName) override { Played << fileName; }
    void SoundsTick() override {}
    void ShowUserPreferences(int) override {}
};

class TPresenceAlertsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        TestTempRoot();
        // Needed before the list is made, since its constructor registers with the notification
        // centre.
        SingletonRegistryInitialize();
        Watched = &FWatched;
        FPreviousOutput = SetUINotificationOutput(&FOutput);
        FPreviousSounds = SetPreferencesServices(&FSounds);
        FPreviousTick = SetPresenceAlertsTickSource([this] { return FTick; });
        InitPresenceAlertClasses();
        RegisterPresenceAlertClass<TTestPresenceAlert>();
        RegisterPresenceAlertClass<TOneShotAlert>();
        // A fresh name per test, so nothing saved by an earlier one is read back.
        const QString base =
            QStringLiteral("\\Software\\Kovrin\\QVUser\\Alerts%1\\").arg(QUuid::createUuid().toString(QUuid::Id128));
        FStorage = CreateRegistryStorage(HKEY_CURRENT_USER, base);
        FAlerts = std::make_unique<TPresenceAlerts>();
    }
    void TearDown() override
    {
        // The list goes first: its destructor still needs the notification centre, and the
        // singletons are finalised last.
        FAlerts.reset();
        FreePresenceAlertClasses();
        SetPresenceAlertsTickSource(std::move(FPreviousTick));
        SetPreferencesServices(FPreviousSounds);
        SetUINotificationOutput(FPreviousOutput);
        Watched = nullptr;
        SingletonRegistryFinalize();
    }

    // A new alert of the test class, listed; the pointer stays the list's.
    IPresenceAlert* AddAlert(TClientPresenceSet waitingFor, bool persistent = false)
    {
        auto alert = std::make_unique<TTestPresenceAlert>();
        TPresenceNotificationData data;
        data.WaitingFor = waitingFor;
        // Sound without popup, so firing shows up in FSounds and needs no popup desktop.
        data.ShowPopup = false;
        data.PlaySound = true;
        data.SoundFile = QStringLiteral("ding.wav");
        EXPECT_TRUE(alert->SetNotificationData(data));
        alert->SetPersistent(persistent);
        // Taken before the move empties alert; valid as long as the list keeps the alert.
        IPresenceAlert* listed = alert.get();
        FAlerts->Add(std::move(alert));
        return listed;
    }
    void Report(Client_Presence presence)
    {
        FWatched.Presence = presence;
        UI_Notification(KM_CLIENT_PRESENCE_ARRIVED);
    }

    TWatched FWatched;
    TAlertsRecordingOutput FOutput;
    TRecordingSounds FSounds;
    uint32_t FTick = 5000;
    IUINotificationOutput* FPreviousOutput = nullptr;
    IPreferencesServices* FPreviousSounds = nullptr;
    TPresenceAlertsTickSource FPreviousTick;
    std::unique_ptr<TAbstractStorage> FStorage;
    std::unique_ptr<TPresenceAlerts> FAlerts;
};
} // namespace

TEST_F(TPresenceAlertsTest, ANewAlertFiresNotOnTheFirstReportButOnTheNextChangeAndThenGoes)
{
    AddAlert(PresenceBit(Client_Avaliable));
    EXPECT_EQ(FOutput.Changes, 1);
    // This first report only records Available, the second brings no change and Busy is not waited
    // for; the return to Available is the first change into a waited-for presence.
    Report(Client_Avaliable);
    EXPECT_TRUE(FWatched.Fired.empty());
    Report(Client_Avaliable);
    EXPECT_TRUE(FWatched.Fired.empty());
    Report(Client_Busy);
    EXPECT_TRUE(FWatched.Fired.empty());
    Report(Client_Avaliable);
    ASSERT_EQ(FWatched.Fired.size(), 1u);
    EXPECT_EQ(FSounds.Played, QStringList{QStringLiteral("ding.wav")});
    // Not persistent: gone, and without a notification.
    EXPECT_EQ(FAlerts->Count(), 0);
    EXPECT_EQ(FOutput.Changes, 1);
}

TEST_F(TPresenceAlertsTest, APersistentAlertStaysAndAppearOfflineFiresOnLogOut)
{
    IPresenceAlert* alert = AddAlert(PresenceBit(Client_AppearOffline), true);
    Report(Client_Avaliable);
    // Logged Out is normalised to Appear Offline before it is matched, so the alert fires though
    // its set does not name Logged Out.
    Report(Client_LoggedOut);
    EXPECT_EQ(FWatched.Fired.size(), 1u);
    ASSERT_EQ(FAlerts->Count(), 1);
    Report(Client_Avaliable);
    Report(Client_AppearOffline);
    EXPECT_EQ(FWatched.Fired.size(), 2u);
    EXPECT_EQ(FAlerts->Find(alert->Key()), alert);

    // An obsolete alert goes without firing.
    FWatched.Gone = true;
    Report(Client_Avaliable);
    EXPECT_EQ(FAlerts->Count(), 0);
    EXPECT_EQ(FWatched.Fired.size(), 2u);
}

TEST_F(TPresenceAlertsTest, AfterASaveAndANewLogOnTheFirstReportFires)
{
    AddAlert(PresenceBit(Client_Avaliable), true);
    // Needed so that the alert is saved as initialised with a presence; one saved without it would
    // only record the first report after loading.
    Report(Client_Avaliable);
    FAlerts->SaveAlerts(*FStorage);
    EXPECT_EQ(FStorage->ReadKeyString(QStringLiteral("PresenceAlerts\\Alert0"), QStringLiteral("AlertType"), {}),
              QStringLiteral("TestPresenceAlert"));
    EXPECT_EQ(FStorage->ReadKeyString(QStringLiteral("PresenceAlerts\\Alert0"), QStringLiteral("Presence"), {}),
              QStringLiteral("Available"));

    TPresenceAlerts loaded;
    loaded.LoadAlerts(*FStorage);
    // The old list would hear the reports as well; from here on only loaded answers them.
    FAlerts.reset();
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_TRUE(loaded.GetAlert(0).GetPersistent());
    const TPresenceNotificationData data = loaded.GetAlert(0).GetNotificationData();
    EXPECT_EQ(data.WaitingFor, PresenceBit(Client_Avaliable));
    EXPECT_FALSE(data.ShowPopup);
    EXPECT_TRUE(data.PlaySound);
    EXPECT_EQ(data.SoundFile, QStringLiteral("ding.wav"));
    // Equal to the stored presence, so only the just-loaded flag lets it fire.
    Report(Client_Avaliable);
    EXPECT_EQ(FWatched.Fired.size(), 1u);
    // The just-loaded flag is spent: the same presence again does nothing.
    Report(Client_Avaliable);
    EXPECT_EQ(FWatched.Fired.size(), 1u);
}

TEST_F(TPresenceAlertsTest, SavingFewerAlertsCleansUpTheRestWithinItsTime)
{
    for (int i = 0; i < 10; ++i)
        AddAlert(PresenceBit(Client_Busy));
    // Writes Alert0 to Alert9; the loop then leaves three alerts in the list without touching the
    // storage.
    FAlerts->SaveAlerts(*FStorage);
    while (FAlerts->Count() > 3)
        FAlerts->Delete(FAlerts->Count() - 1);

    // A clock that jumps past the limit stops the clean-up at once.
    bool first = true;
    // The start is read as 100 and the next reading is 3200: 3100 ms have passed, more than the
    // 3000 allowed, so not even the scan for left-overs begins.
    SetPresenceAlertsTickSource([&] {
        const uint32_t now = first ? 100 : 3200;
        first = false;
        return now;
    });
    FAlerts->SaveAlerts(*FStorage);
    EXPECT_EQ(FStorage->ReadKeyInteger(QStringLiteral("PresenceAlerts"), QStringLiteral("AlertCount"), -1), 3);
    EXPECT_TRUE(FStorage->KeyExists(QStringLiteral("PresenceAlerts\\Alert9")));

    // With time enough every left-over subsection goes; the kept ones stay.
    SetPresenceAlertsTickSource([this] { return FTick += 100; });
    // Each reading moves the clock by 100 ms. The seven left-overs take eight readings to find and
    // seven to delete, 1500 ms in all, which is within the limit.
    FAlerts->SaveAlerts(*FStorage);
    for (int n = 0; n < 10; ++n)
        EXPECT_EQ(FStorage->KeyExists(QStringLiteral("PresenceAlerts\\Alert%1").arg(n)), n < 3) << n;

    TPresenceAlerts loaded;
    loaded.LoadAlerts(*FStorage);
    EXPECT_EQ(loaded.Count(), 3);
}

TEST_F(TPresenceAlertsTest, AnUnknownAlertTypeIsSkippedAtLoad)
{
    AddAlert(PresenceBit(Client_Busy));
    AddAlert(PresenceBit(Client_AtLunch));
    FAlerts->SaveAlerts(*FStorage);
    // Alert0 now names a kind that is not registered; Alert1, waiting for At Lunch, must still
    // load.
    FStorage->WriteKeyString(QStringLiteral("PresenceAlerts\\Alert0"), QStringLiteral("AlertType"),
                             QStringLiteral("QVEntityPresenceAlert"));
    TPresenceAlerts loaded;
    loaded.LoadAlerts(*FStorage);
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.GetAlert(0).GetNotificationData().WaitingFor, PresenceBit(Client_AtLunch));
}

TEST_F(TPresenceAlertsTest, ValidityAssignmentAndTheListOperations)
{
    TTestPresenceAlert alert;
    // The defaults wait for Available and show a popup, so a new alert is valid.
    EXPECT_TRUE(alert.IsValid());
    TPresenceNotificationData data;
    data.ShowPopup = false;
    data.PlaySound = false;
    // Here there is a presence to wait for but no way to tell of it, and in the next call the
    // reverse; either lack makes the data invalid.
    EXPECT_FALSE(alert.SetNotificationData(data));
    data.PlaySound = true;
    data.WaitingFor = 0;
    EXPECT_FALSE(alert.SetNotificationData(data));

    alert.SetPersistent(true);
    std::unique_ptr<IPresenceAlert> copy = alert.Clone();
    EXPECT_EQ(copy->Key(), alert.Key());
    EXPECT_TRUE(copy->GetPersistent());
    EXPECT_NE(TTestPresenceAlert().Key(), alert.Key());

    TOneShotAlert other;
    try
    {
        // The source is no TPersistentPresenceAlert, so the cast in Assign fails and the error
        // names both classes.
        alert.Assign(other);
        ADD_FAILURE() << "no error";
    }
    catch (const EPresenceAlertAssign& error)
    {
        EXPECT_STREQ(error.what(), "Cannot assign a TOneShotAlert to a TTestPresenceAlert");
    }

    IPresenceAlert* first = AddAlert(PresenceBit(Client_Busy));
    IPresenceAlert* second = AddAlert(PresenceBit(Client_Busy));
    EXPECT_TRUE(FAlerts->Exists(second->Key()));
    std::unique_ptr<IPresenceAlert> taken = FAlerts->Extract(first);
    EXPECT_EQ(taken.get(), first);
    EXPECT_TRUE(FAlerts->Remove(second));
    // taken still owns the alert, so the address is valid though no longer listed; Remove answers
    // false and sends nothing.
    EXPECT_FALSE(FAlerts->Remove(taken.get()));
    // Two adds, one Extract and one successful Remove.
    EXPECT_EQ(FOutput.Changes, 4);
    EXPECT_THROW(FAlerts->CheckAndFire(nullptr), EAssertionFailed);
    EXPECT_EQ(FindPresenceAlertClass(QStringLiteral("Nothing")), nullptr);
}

TEST_F(TPresenceAlertsTest, ThePopupNamesThePartyAndItsPresence)
{
    TFakePopupDesktop desktop;
    TFakePopupDesktopScope scope(desktop);
    InitUserNotification();
    auto alert = std::make_unique<TTestPresenceAlert>();
    // Kept as a copy, because the alert is freed once it has fired while the popup remains under
    // this key.
    const QString key = alert->Key();
    FAlerts->Add(std::move(alert));
    // A first report, then a change that is not waited for, then one into Available, which the
    // default data waits for.
    Report(Client_Busy);
    Report(Client_LoggedOut);
    Report(Client_Avaliable);
    ASSERT_EQ(FWatched.Fired.size(), 1u);
    EXPECT_TRUE(IsPopupNotificationShown(key));
    TQVORPopupNotifier* notifier = UserPopupNotifier();
    ASSERT_EQ(notifier->PopupCount(), 1);
    EXPECT_TRUE(notifier->GetPopup(0)->Text().startsWith(QStringLiteral("Bert Brown is now Available\r\n")));
    EXPECT_TRUE(FSounds.Played.isEmpty());
    FinalizeUserNotification();
    // Carries out pending deleteLater calls while the fake desktop still exists, as it goes out of
    // scope with the test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
