// Presence alerts on parties of the directory: when they fire, what their
// popup offers, how they are stored, and the dialog that edits them.

#include "QVEntityPresenceAlert.h"

#include "AddressBookDirectoryMerge.h"
#include "AddressBookServices.h"
#include "testing/AddressBookTestSupport.h"
#include "AddressBookTools.h"
#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ClientState.h"
#include "testing/FakePopupDesktop.h"
#include "MessageDialogs.h"
#include "NeighbourServices.h"
#include "PresenceAlertView.h"
#include "PresenceToolbar.h"
#include "QVDirectoryInfo.h"
#include "QVUserGraphicRes.h"
#include "SettingsContainer.h"
#include "UserNotification.h"
#include "UserRoleGroupList.h"

#include "IPC_UserData.h"
#include "qvplatform/win_registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QUuid>

#include <gtest/gtest.h>

// The tests stand in this namespace beside their helpers: behind a using
// directive the helpers would meet those of the same name in the test files
// after this one in a unity batch, and an overload could be taken for theirs.
namespace EntityAlertTests
{
TQVEntity AlertUser(int32_t id)
{
    return ClientIdToEntity(IdOfDbId(DB_ID{1, id}));
}

class TAlertCalls final : public TNeutralCallsServices
{
public:
    QStringList Called;
    std::vector<const TAddressBookItem*> Messaged;
    bool CallToAddress(const QString& address) override
    {
        Called << address;
        return true;
    }
    bool SendIMToItem(TAddressBookItem* entry) override
    {
        Messaged.push_back(entry);
        return true;
    }
};

class TAlertSounds final : public IPreferencesServices
{
public:
    QStringList Played;
    void PlaySoundFile(const QString& fileName) override { Played << fileName; }
    void SoundsTick() override {}
    void ShowUserPreferences(int) override {}
};

class TEntityAlertTest : public TAddressBookModelTest
{
protected:
    void SetUp() override
    {
        TAddressBookModelTest::SetUp();
        InitQVUserGraphicRes();
        InitPresenceAlertClasses();
        RegisterQVEntityPresenceAlert();
        FPreviousCalls = SetCallsServices(&FCalls);
        // Titles and call addresses of entities come from the address book.
        FBookServices = std::make_unique<TAddressBookServices>();
        FPreviousBookServices = SetAddressBookServices(FBookServices.get());
        FPreviousSounds = SetPreferencesServices(&FSounds);
        for (int32_t id : {1, 2})
        {
            const QByteArray last = QByteArray::number(id);
            const QByteArray sip = "u" + last + "@pbx";
            UserClientInfo info{};
            info.First_Name = const_cast<char*>("Ann");
            info.Last_Name = const_cast<char*>(last.constData());
            info.SIPAddress = const_cast<char*>(sip.constData());
            info.BusinessPhone = const_cast<char*>("200");
            info.PresencePolicy_.VisibleByAll_ = true;
            MergeDirectoryUser(AlertUser(id), info, false);
        }
        const QString base =
            QStringLiteral("\\Software\\Kovrin\\QVUser\\EntityAlerts%1\\").arg(QUuid::createUuid().toString(QUuid::Id128));
        FStorage = CreateRegistryStorage(HKEY_CURRENT_USER, base);
    }
    void TearDown() override
    {
        while (Alerts().Count() > 0)
            Alerts().Delete(0);
        SetPreferencesServices(FPreviousSounds);
        SetAddressBookServices(FPreviousBookServices);
        FBookServices.reset();
        SetCallsServices(FPreviousCalls);
        FreePresenceAlertClasses();
        FinalizeQVUserGraphicRes();
        TAddressBookModelTest::TearDown();
    }
    void Report(int32_t id, Client_Presence presence)
    {
        t_presence_update_info info{};
        info.ClientId = DB_ID{1, id};
        info.Presence.UserPresence = presence;
        info.Presence.AgentPresence = presence;
        info.CurrentSystem = 1;
        t_presence_update_info_list list{};
        list.Info.count = 1;
        list.Info.items = &info;
        TClientState::Instance().QVDirectoryInfo().OnPresenceUpdate(list);
    }
    TPresenceAlerts& Alerts() { return TClientState::Instance().PresenceAlerts(); }
    // A listed alert on the user, its starting point taken as EditEntryAlert does.
    IPresenceAlert* Listed(int32_t id, TClientPresenceSet waitingFor, bool persistent)
    {
        std::unique_ptr<TQVEntityPresenceAlert> alert = CreateEntityAlert(AlertUser(id));
        TPresenceNotificationData data;
        data.WaitingFor = waitingFor;
        data.ShowPopup = false;
        data.PlaySound = true;
        data.SoundFile = QStringLiteral("bell.wav");
        EXPECT_TRUE(alert->SetNotificationData(data));
        alert->SetPersistent(persistent);
        alert->Check();
        IPresenceAlert* listed = alert.get();
        Alerts().Add(std::move(alert));
        return listed;
    }

    TAlertCalls FCalls;
    TAlertSounds FSounds;
    ICallsServices* FPreviousCalls = nullptr;
    std::unique_ptr<TAddressBookServices> FBookServices;
    IAddressBookServices* FPreviousBookServices = nullptr;
    IPreferencesServices* FPreviousSounds = nullptr;
    std::unique_ptr<TAbstractStorage> FStorage;
};

// Answers the next modal dialog by clicking the named button (after the
// given check boxes are toggled).
void AnswerDialog(const QString& button, const QStringList& toggles = {})
{
    QTimer::singleShot(0, [button, toggles] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        for (const QString& name : toggles)
            modal->findChild<QCheckBox*>(name)->click();
        modal->findChild<QPushButton*>(button)->click();
    });
}

TEST_F(TEntityAlertTest, ANewAlertStartsAtThePresentPresenceAndFiresAtTheNextChangeIntoAWatchedOne)
{
    Report(1, Client_Avaliable);
    Listed(1, PresenceBit(Client_Avaliable), false);
    Report(1, Client_Avaliable);
    EXPECT_TRUE(FSounds.Played.isEmpty());
    Report(1, Client_Busy);
    EXPECT_TRUE(FSounds.Played.isEmpty());
    Report(1, Client_Avaliable);
    EXPECT_EQ(FSounds.Played, QStringList{QStringLiteral("bell.wav")});
    // Not persistent: fired once and gone.
    EXPECT_EQ(Alerts().Count(), 0);
}

TEST_F(TEntityAlertTest, APersistentAlertFiresAgainAndALoadedOneFiresAtTheFirstWatchedReport)
{
    Report(1, Client_Busy);
    Listed(1, PresenceBit(Client_Avaliable), true);
    Report(1, Client_Avaliable);
    Report(1, Client_Busy);
    Report(1, Client_Avaliable);
    EXPECT_EQ(FSounds.Played.size(), 2);
    ASSERT_EQ(Alerts().Count(), 1);

    Alerts().SaveAlerts(*FStorage);
    EXPECT_EQ(FStorage->ReadKeyString(QStringLiteral("PresenceAlerts\\Alert0"), QStringLiteral("EntityType"), {}),
              QStringLiteral("client_id"));
    EXPECT_EQ(FStorage->ReadKeyString(QStringLiteral("PresenceAlerts\\Alert0"), QStringLiteral("AlertType"), {}),
              QStringLiteral("QVEntityPresenceAlert"));
    Alerts().LoadAlerts(*FStorage);
    ASSERT_EQ(Alerts().Count(), 1);
    EXPECT_EQ(Alerts().GetAlert(0).Key(), EntityAlertKey(AlertUser(1)));
    EXPECT_TRUE(Alerts().GetAlert(0).GetPersistent());
    // The first report after the load has the stored presence: it fires,
    // since the alert was just loaded; the next report of it does not.
    UI_Notification(KM_CLIENT_PRESENCE_ARRIVED);
    EXPECT_EQ(FSounds.Played.size(), 3);
    UI_Notification(KM_CLIENT_PRESENCE_ARRIVED);
    EXPECT_EQ(FSounds.Played.size(), 3);
}

TEST_F(TEntityAlertTest, LoggingOutFiresAnAppearOfflineAlertWithCallAndSendIMOnItsPopup)
{
    TFakePopupDesktop desktop;
    TFakePopupDesktopScope scope(desktop);
    InitUserNotification();
    Report(2, Client_Avaliable);
    IPresenceAlert* alert = Listed(2, PresenceBit(Client_AppearOffline), false);
    TPresenceNotificationData data = alert->GetNotificationData();
    data.ShowPopup = true;
    data.PlaySound = false;
    alert->SetNotificationData(data);
    const QString popupKey = static_cast<TQVEntityPresenceAlert*>(alert)->PopupKey();
    Report(2, Client_LoggedOut);
    ASSERT_TRUE(IsPopupNotificationShown(popupKey));
    TQVORPopupNotifier* notifier = UserPopupNotifier();
    ASSERT_EQ(notifier->PopupCount(), 1);
    EXPECT_TRUE(notifier->GetPopup(0)->Text().startsWith(QStringLiteral("Ann 2 is now Appear Offline\r\n")))
        << notifier->GetPopup(0)->Text().toStdString();
    EXPECT_EQ(NotificationCommandPool()->CountFor(popupKey), 2);
    NotificationCommandPool()->HandleCommand(popupKey, QStringLiteral("Call"));
    EXPECT_EQ(FCalls.Called, QStringList{QStringLiteral("u2@pbx")});
    NotificationCommandPool()->HandleCommand(popupKey, QStringLiteral("Send IM"));
    ASSERT_EQ(FCalls.Messaged.size(), 1u);
    EXPECT_EQ(FCalls.Messaged[0], DirectoryBook()->FindEntry(AlertUser(2)));
    FinalizeUserNotification();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(TEntityAlertTest, AnAlertOfAPartyGoneFromTheAddressBookIsDeletedAtTheNextReport)
{
    Report(1, Client_Avaliable);
    Listed(1, PresenceBit(Client_Busy), true);
    Listed(2, PresenceBit(Client_Busy), true);
    RemoveEntityFromAddressBook(AddressBook::Instance(), AlertUser(1), false);
    Report(2, Client_Busy);
    ASSERT_EQ(Alerts().Count(), 1);
    EXPECT_EQ(Alerts().GetAlert(0).Key(), EntityAlertKey(AlertUser(2)));
}

TEST_F(TEntityAlertTest, EntryKeysCreationAndDeletionFollowTheEntrysEntity)
{
    TAddressBookEntry* user = DirectoryBook()->FindEntry(AlertUser(1));
    TAddressBookEntry* contact = Local().AppendEntry(Local().NewEntry());
    EXPECT_EQ(EntityAlertKey(ClientIdToEntity(TInt64Id{42, 0})), "QVEntityPresenceAlertclient_id42");
    EXPECT_EQ(EntryAlertKey(user), EntityAlertKey(AlertUser(1)));
    EXPECT_EQ(EntryAlertKey(contact), "QVEntityPresenceAlert");
    EXPECT_EQ(EntryAlertKey(&Local()), "");
    EXPECT_EQ(CreateEntryAlert(contact), nullptr);
    EXPECT_EQ(CreateEntryAlert(&Local()), nullptr);
    EXPECT_EQ(CreateEntityAlert(NullEntity()), nullptr);

    TQVEntityPresenceAlert none;
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(none.Check());
    EXPECT_EQ(none.Key(), "");

    Listed(1, PresenceBit(Client_Busy), false);
    EXPECT_FALSE(DeleteEntryAlert(contact));
    EXPECT_FALSE(DeleteEntryAlert(&Local()));
    EXPECT_TRUE(DeleteEntryAlert(user));
    EXPECT_FALSE(DeleteEntryAlert(user));
    EXPECT_EQ(Alerts().Count(), 0);

    std::unique_ptr<TQVEntityPresenceAlert> alert = CreateEntryAlert(user);
    class TOther final : public TPersistentPresenceAlert
    {
    public:
        std::unique_ptr<IPresenceAlert> Create() const override { return std::make_unique<TOther>(); }
        QString AlertType() const override { return QStringLiteral("Other"); }
        const char* ClassName() const override { return "TOther"; }
        QString Title() const override { return {}; }
        bool IsObsolete() const override { return false; }
        bool Check() override { return false; }
        void Fire() override {}
    } other;
    try
    {
        alert->Assign(other);
        ADD_FAILURE() << "no error";
    }
    catch (const EPresenceAlertAssign& error)
    {
        EXPECT_STREQ(error.what(), "Cannot assign a TOther to a TQVEntityPresenceAlert");
    }
}

TEST_F(TEntityAlertTest, ThePresenceToolbarSelectionKnowsOnlyPresenceTags)
{
    QToolBar bar;
    BuildPresenceToolbar(&bar, PresenceAlertPresences(), PresenceBit(Client_Busy) | PresenceBit(Client_OnThePhone),
                         PresenceButtonsImagesAndCaptions, true, nullptr);
    ASSERT_EQ(bar.actions().size(), 9);
    EXPECT_EQ(bar.actions().first()->property("Tag").toInt(), 1);
    EXPECT_EQ(bar.actions().last()->property("Tag").toInt(), 10);
    EXPECT_EQ(GetPresenceToolbarSelection(&bar), PresenceBit(Client_Busy) | PresenceBit(Client_OnThePhone));
    for (int tag : {-1, 11, 16})
    {
        QAction* stray = bar.addAction(QStringLiteral("x"));
        stray->setCheckable(true);
        stray->setChecked(true);
        stray->setProperty("Tag", tag);
    }
    EXPECT_EQ(GetPresenceToolbarSelection(&bar), PresenceBit(Client_Busy) | PresenceBit(Client_OnThePhone));
    SetPresenceToolbarSelection(&bar, PresenceBit(Client_AtLunch));
    EXPECT_EQ(GetPresenceToolbarSelection(&bar), PresenceBit(Client_AtLunch));
    EXPECT_TRUE(bar.actions().last()->isChecked()) << "a stray button stays as it was";
}

TEST_F(TEntityAlertTest, TheDialogRefusesAnAlertWithoutPresencesOrWaysAndCancelLeavesTheListAsItWas)
{
    QStringList errors;
    TMessageDialogRunner previous = SetMessageDialogRunner([&](const QString& text, TMsgDlgType, TMsgDlgButtons) {
        errors << text;
        return 1;
    });
    TAddressBookEntry* user = DirectoryBook()->FindEntry(AlertUser(1));
    {
        TPresenceAlertView view;
        std::unique_ptr<TQVEntityPresenceAlert> alert = CreateEntryAlert(user);
        view.SetAlert(*alert);
        EXPECT_EQ(view.WaitingForPresenceBox()->title(), " Notify me when Ann 1 is ");
        SetPresenceToolbarSelection(view.PresenceBar(), 0);
        view.bOKClick();
        view.AlertWindowBox()->setChecked(false);
        SetPresenceToolbarSelection(view.PresenceBar(), PresenceBit(Client_Busy));
        view.bOKClick();
        EXPECT_FALSE(view.PreviewButton()->isEnabled());
        EXPECT_EQ(view.result(), 0);
    }
    EXPECT_EQ(errors, (QStringList{QStringLiteral("Please specify at least one presence."),
                                   QStringLiteral("Please define how to notify you: with alert window and/or with a "
                                                  "sound.")}));
    SetMessageDialogRunner(std::move(previous));

    // Cancelling a new alert lists nothing.
    AnswerDialog(QStringLiteral("bCancel"));
    EXPECT_FALSE(EditEntryAlert(nullptr, user));
    EXPECT_EQ(Alerts().Count(), 0);
    // OK lists it; cancelling the listed one moves it to the end unchanged.
    AnswerDialog(QStringLiteral("bOK"), {QStringLiteral("cbPersistent")});
    EXPECT_TRUE(EditEntryAlert(nullptr, user));
    Listed(2, PresenceBit(Client_Busy), false);
    ASSERT_EQ(Alerts().Count(), 2);
    EXPECT_TRUE(Alerts().GetAlert(0).GetPersistent());
    AnswerDialog(QStringLiteral("bCancel"), {QStringLiteral("cbPersistent")});
    EXPECT_FALSE(EditEntryAlert(nullptr, user));
    ASSERT_EQ(Alerts().Count(), 2);
    EXPECT_EQ(Alerts().GetAlert(1).Key(), EntityAlertKey(AlertUser(1)));
    EXPECT_TRUE(Alerts().GetAlert(1).GetPersistent());
    EXPECT_EQ(Alerts().GetAlert(1).GetNotificationData().WaitingFor, PresenceBit(Client_Avaliable));
}

} // namespace EntityAlertTests
