/*
 * Drives the whole main window through its notifications, timers and actions, with fakes for the
 * client library, the environment and the tray. A test makes a form, sends it KM_ messages as the
 * program would, and reads the result from its pages, timers and widgets or from what the fakes
 * recorded. Timer handlers are mostly called directly and the clock is set by hand, so most tests
 * need no waiting. Steps that the window posts to itself take effect only once the test lets the
 * posted events run.
 */
#include "UserMain.h"

#include "AppNotifications.h"
#include "testing/ClientLibraryTestSupport.h"
#include "ConnectionRestore.h"
#include "DictionaryHolder.h"
#include "testing/FakeTrayIconBackend.h"
#include "testing/FakeUserMainEnvironment.h"
#include "HyperStaticText.h"
#include "MessageDialogs.h"
#include "QtTestApplication.h"
#include "SettingsContainer.h"
#include "QVUserResourcesLocal.h"
#include "UserMainEnvironment.h"
#include "UserMainStatusLine.h"
#include "UserMainTrayIcon.h"

#include "qvplatform/win_messages.h"
#include "qvplatform/win_registry.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>

namespace
{
// The date is fixed, so that two times made here differ only by their time of day.
TDateTime At(int hour, int minute, int second, int millisecond)
{
    return QDateTimeToDateTime(
        QDateTime(QDate(2026, 12, 15), QTime(hour, minute, second, millisecond)));
}

class UserMainFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        // The clock stands at noon until a test moves it, which makes elapsed times and timer
        // intervals exact.
        Environment.Clock = At(12, 0, 0, 0);
    }

    // Every form made in a test shares the fixture's environment and tray record, so tests that
    // make several forms in a loop clear the logs they compare.
    std::unique_ptr<TUserMainForm> MakeForm()
    {
        TUserMainFormOptions options;
        options.Environment = &Environment;
        options.TrayBackend = std::make_unique<TFakeTrayIconBackend>(Tray);
        // No waiting for the whole second in tests.
        options.StartAtWholeSecond = [this](QTimer* timer)
        {
            ++TimerStarts;
            EXPECT_EQ(timer->objectName(), "OneSecondRefreshTimer");
        };
        return std::make_unique<TUserMainForm>(std::move(options));
    }

    // Delivers the message at once and returns the form's answer; wParam is always 0 here, so a
    // test that needs it calls SendMessageA itself.
    static LRESULT Send(TUserMainForm& form, UINT message, LPARAM lparam = 0)
    {
        return SendMessageA(form.Handle(), message, 0, lparam);
    }

    // Gives null for an unknown name; the callers use the result unchecked, so a renamed timer
    // crashes the test instead of failing it.
    static QTimer* Timer(TUserMainForm& form, const char* name)
    {
        return form.findChild<QTimer*>(QString::fromLatin1(name));
    }

    TFakeClientLibrary Library;
    // Must follow Library, which it refers to: members are built in this order and destroyed in
    // reverse, so the scope ends while the fake still exists.
    TFakeClientLibraryScope LibraryScope{Library};
    TFakeEnvironment Environment;
    TFakeTrayIconBackend::TRecord Tray;
    int TimerStarts = 0;
};
} // namespace

// The interval is what is left of the second, or one second more if that is under 250 ms. At 750
// ms exactly 250 are left, which is enough; at 751 only 249 are, so the timer waits 1249.
TEST(UserMainRefreshTimer, RearmsForTheNextWholeSecondAndNeverSoonerThan250Ms)
{
    const struct
    {
        int millisecond;
        int interval;
    } cases[] = {{0, 1000},   {1, 999},    {500, 500}, {750, 250},
                 {751, 1249}, {800, 1200}, {999, 1001}};
    for (const auto& c : cases)
        EXPECT_EQ(OneSecondRefreshInterval(c.millisecond), c.interval) << c.millisecond;
}

// A window made in German shows its menus and actions in German (its texts
// are looked up in the window's own context).
TEST_F(UserMainFormTest, AWindowMadeInGermanShowsGermanMenusAndActions)
{
    TQVDictionary dictionary(QString::fromUtf8(QVUSER_DICTIONARY_DIR));
    // The language is chosen before the form is made, so the texts must be right from
    // construction, without a language message.
    dictionary.SelectLanguage(1);
    dictionary.Open();
    // Stops here if the dictionary did not load German, as the comparisons below would then say
    // nothing about the window.
    ASSERT_EQ(dictionary.LanguageCode(dictionary.CurrentLanguage()), QStringLiteral("de"));
    auto form = MakeForm();
    QStringList menus;
    for (QAction* item : form->menuBar()->actions())
        menus << item->text();
    // Only the first two menus are compared.
    EXPECT_EQ(menus.mid(0, 2), (QStringList{QStringLiteral("&Datei"), QStringLiteral("&Aktionen")}));
    EXPECT_EQ(form->Action(QStringLiteral("actFileExit"))->text(), QStringLiteral("Been&den"));
    EXPECT_EQ(form->Action(QStringLiteral("actHold"))->text(), QStringLiteral("&Halten"));
}

// German chosen while the window is open: its menus, actions, menu items
// and pages follow; English again brings the English texts back.
TEST_F(UserMainFormTest, AChangeOfLanguageTranslatesTheWindowsTexts)
{
    TQVDictionary dictionary(QString::fromUtf8(QVUSER_DICTIONARY_DIR));
    dictionary.Open();
    auto form = MakeForm();
    // The label is found by its English text, so the search must run before the language changes;
    // the pointer is kept because the text will no longer match afterwards.
    QLabel* connectionLost = nullptr;
    for (QLabel* label : form->findChildren<QLabel*>())
        if (label->text() == QStringLiteral("Connection lost"))
            connectionLost = label;
    ASSERT_NE(connectionLost, nullptr);
    QMenu* commands = form->findChild<QMenu*>(QStringLiteral("Commands"));
    ASSERT_NE(commands, nullptr);
    // Reads the texts anew at each call, so one list of places serves all three comparisons: menu,
    // action, status tip, menu items, a page and the status line.
    const auto texts = [&]
    {
        return QStringList{form->menuBar()->actions().value(0)->text(),
                           form->Action(QStringLiteral("actFileExit"))->text(),
                           form->Action(QStringLiteral("actFileExit"))->statusTip(),
                           commands->actions().value(0)->text(),
                           commands->actions().value(1)->text(),
                           connectionLost->text(),
                           form->findChild<QLabel*>(QStringLiteral("BoundDeviceStateText"))->text()};
    };
    const QStringList english = texts();
    EXPECT_EQ(english,
              (QStringList{QStringLiteral("&File"), QStringLiteral("E&xit"), QStringLiteral("Exit application"),
                           QStringLiteral("&Answer"), QStringLiteral("&Reject"), QStringLiteral("Connection lost"),
                           QStringLiteral("Bind to...")}));

    // Selecting the language changes the dictionary; the message is what tells the open window to
    // take its texts from it again.
    ASSERT_TRUE(dictionary.SelectLanguage(1));
    Send(*form, KM_LANGUAGE_CHANGED);
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("&Datei"), QStringLiteral("Been&den"),
                                    QStringLiteral("Programm beenden"), QStringLiteral("&Annehmen"),
                                    QStringLiteral("Ab&weisen"), QStringLiteral("Verbindung unterbrochen"),
                                    QStringLiteral("Binden an...")}));

    ASSERT_TRUE(dictionary.SelectLanguage(0));
    Send(*form, KM_LANGUAGE_CHANGED);
    // Compared with the list saved at the start, so no text may stay German.
    EXPECT_EQ(texts(), english);
}

TEST_F(UserMainFormTest, TheStatusLinksOpenTheirMenus)
{
    auto form = MakeForm();
    // Sends a press and a release to the middle of the widget. The form is not shown, so the
    // widget is first made at least 40 by 12 pixels, which gives the middle a point inside it.
    const auto click = [](QWidget* widget) {
        widget->resize(std::max(widget->width(), 40), std::max(widget->height(), 12));
        const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &press);
        // On a release the button is named as the cause but is no longer among those held, hence
        // NoButton.
        QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &release);
    };
    const struct
    {
        const char* Link;
        const char* Menu;
    } cases[] = {{"PresenceText", "PresencePopup"}, {"BoundDeviceStateText", "BoundPopup"}};
    for (const auto& c : cases)
    {
        auto* link = form->findChild<THyperStaticText*>(QLatin1String(c.Link));
        auto* menu = form->findChild<QMenu*>(QLatin1String(c.Menu));
        ASSERT_NE(link, nullptr) << c.Link;
        ASSERT_NE(menu, nullptr) << c.Menu;
        EXPECT_TRUE(link->HoverFont().underline());
        click(link);
        EXPECT_TRUE(menu->isVisible()) << c.Link;
        // The menu is closed before the next link is clicked, so that an open popup cannot affect
        // that click.
        menu->hide();
    }
}

TEST_F(UserMainFormTest, EveryComponentCarriesItsName)
{
    auto form = MakeForm();
    EXPECT_EQ(form->objectName(), "UserMainForm");
    EXPECT_EQ(form->windowTitle(), "QVOR User");
    // Other code and the tests look these objects up by name, and the list mixes widgets, actions,
    // menus and timers; the search is therefore for QObject, at any depth.
    const char* const names[] = {"Notebook",
                                 "LoggedIn",
                                 "LoggedOut",
                                 "ForcedLogout",
                                 "UserDeleted",
                                 "RestoreConnection",
                                 "Images",
                                 "ToolBar",
                                 "PresenceBar",
                                 "PhoneFunctionsPanel",
                                 "MainPanel",
                                 "ListHolderPanel",
                                 "TickerPanel",
                                 "StatusPanel",
                                 "SessionHolderPanel",
                                 "UserSessionsFrame",
                                 "SessionBuddySplitter",
                                 "BuddyPanel",
                                 "QVDirectoryView",
                                 "ACDGroupMembers",
                                 "BuddyList",
                                 "MissedCallsTickerPanel",
                                 "VMTickerPanel",
                                 "VMTickerImage",
                                 "ShowVQuickListText",
                                 "StatusBevel",
                                 "CHRStatusImage",
                                 "CHRStatusBevel",
                                 "BoundDeviceStateText",
                                 "PresenceText",
                                 "CurrentPresenceImage",
                                 "MainLoggedOutPanel",
                                 "ImmediateLogoutText",
                                 "ImmediateExitText2",
                                 "TryToRestoreConnectionLabel",
                                 "MainRestoreConnectionPanel",
                                 "ElapsedTimeText",
                                 "ImmediateExitText",
                                 "MediaPlayer",
                                 "OneSecondRefreshTimer",
                                 "ConnectionCheckTimer",
                                 "RestoreConnectionTimer",
                                 "RoamingDataSaveTimer",
                                 "TrayPopupTimer",
                                 "MainMenu",
                                 "Commands",
                                 "BoundPopup",
                                 "PresencePopup",
                                 "QuickVMPopup",
                                 "TrayPopup",
                                 "PopupCall",
                                 "miTrayPresence",
                                 "miOpen",
                                 "miExit",
                                 "miSwitchtoOperatorMode",
                                 "miNew",
                                 "miPresence",
                                 "miWhatsIt",
                                 "miTransferToSub",
                                 "RecentlyBoundItem2",
                                 "miBindRecent",
                                 "MainActionList",
                                 "tbConference",
                                 "tbVideoCall",
                                 "tbVoiceCall",
                                 "tbIM",
                                 "tbChat",
                                 "tbKill",
                                 "tbHold",
                                 "tbTransfer",
                                 "tbVoicemail",
                                 "tbAddressBook",
                                 "tbPickup",
                                 "bDTMF1",
                                 "bDTMF0",
                                 "bDTMFStar",
                                 "bDTMFSharp",
                                 "bPhoneStubConference",
                                 "bPhoneStubDND",
                                 "bPhoneStubMute",
                                 "Bevel1",
                                 "actFileExit",
                                 "actHelpAbout",
                                 "actOpen",
                                 "actTransferTo",
                                 "actQuickVMCallback",
                                 "actPhoneStubMute"};
    for (const char* name : names)
        EXPECT_NE(form->findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;

    // The order matters too: each page must sit at its index in this list.
    const QStringList pages = {"LoggedIn",    "LoggedOut",         "ForcedLogout",
                               "UserDeleted", "RestoreConnection", "Images"};
    auto* notebook = form->findChild<QStackedWidget*>(QStringLiteral("Notebook"));
    // Stops on a wrong count, since widget(i) would give null for a page that does not exist.
    ASSERT_EQ(notebook->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
        EXPECT_EQ(notebook->widget(i)->objectName(), pages[i]);
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("ElapsedTimeText"))->text(), "00.00");
    EXPECT_EQ(Timer(*form, "ConnectionCheckTimer")->interval(), 5000);
    EXPECT_EQ(Timer(*form, "RestoreConnectionTimer")->interval(), 2000);
    EXPECT_EQ(Timer(*form, "RoamingDataSaveTimer")->interval(), 60000);
    // isHidden is used because the form is not shown: isVisible would be false for every child,
    // hidden on purpose or not.
    EXPECT_TRUE(form->findChild<QWidget*>(QStringLiteral("UserSessionsFrame"))->isHidden());
    EXPECT_TRUE(form->findChild<QWidget*>(QStringLiteral("TickerPanel"))->isHidden());
    EXPECT_EQ(form->Action(QStringLiteral("actFileExit"))->text(), "E&xit");
    auto* commands = form->findChild<QMenu*>(QStringLiteral("Commands"));
    EXPECT_EQ(commands->actions().value(0)->text(), "&Answer");
    // The first item of Commands has a caption of its own, apart from its action's. Neither a
    // state update, a language message nor a new action text may replace it.
    form->UpdateActions();
    EXPECT_EQ(commands->actions().value(0)->text(),
              "&Answer"); // a state change keeps the item's own caption
    Send(*form, KM_LANGUAGE_CHANGED);
    EXPECT_EQ(commands->actions().value(0)->text(), "&Answer"); // so does a new language
    form->Action(QStringLiteral("actConnect"))->setText(QStringLiteral("&Connect now"));
    EXPECT_EQ(commands->actions().value(0)->text(), "&Answer");
    EXPECT_EQ(form->findChild<QMenu*>(QStringLiteral("TrayPopup"))->defaultAction(),
              form->findChild<QAction*>(QStringLiteral("miOpen")));
    EXPECT_TRUE(Tray.Visible);
    // The refresh timer is started exactly once while the form is made.
    EXPECT_EQ(TimerStarts, 1);
    // Destroyed by hand, so that the clean-up can be checked while the fakes are still there.
    form.reset();
    EXPECT_TRUE(Environment.Log.contains("unregister"));
    EXPECT_FALSE(Tray.Visible); // the tray handler went with the window
}

TEST_F(UserMainFormTest, AnAfterLogonSequenceThatIsRefusedEndsTheMessageLoop)
{
    // Set before the form is made, because the after-logon sequence runs during construction.
    Environment.AfterLoginResult = STEP_CANCELLED;
    auto form = MakeForm();
    EXPECT_FALSE(Environment.Log.contains("terminate")); // posted, not yet handled
    // Delivers what the constructor posted; until then the end of the program is only requested.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Environment.Log.contains("terminate"));
    // A refused sequence ends before the refresh timer would be started.
    EXPECT_EQ(TimerStarts, 0);
}

TEST_F(UserMainFormTest, ChangeRoleRunsTheUserModesCommand)
{
    auto form = MakeForm();
    // Starts from the logged-out page, so the log-on message has to bring the window into the
    // state where the action is enabled.
    form->SetPage(pgLoggedOut);
    Send(*form, KM_LOGIN);
    QAction* changeRole = form->Action(QStringLiteral("actChangeRole"));
    ASSERT_TRUE(changeRole->isEnabled());
    changeRole->trigger();
    // Exactly one entry, so that an action connected twice would be noticed.
    EXPECT_EQ(Environment.Log.count(QStringLiteral("ChangeRole")), 1);
}

TEST_F(UserMainFormTest, LogOnShowsTheWorkingPageAndStartsTheConnectionCheck)
{
    auto form = MakeForm();
    form->SetPage(pgLoggedOut);
    // The answer 1 shows that the form handled the message.
    EXPECT_EQ(Send(*form, KM_LOGIN), 1);
    EXPECT_EQ(form->CurrentPage(), pgLoggedIn);
    EXPECT_EQ(form->windowTitle(), "QVOR User: alice");
    // The application's title is the caption too.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "QVOR User: alice");
    EXPECT_TRUE(LayoutLoaded());
    EXPECT_TRUE(Timer(*form, "ConnectionCheckTimer")->isActive());
    // These states follow from what the fake environment offers after log-on: an action may be
    // enabled, disabled or not shown at all, and the test tells the last two apart.
    EXPECT_TRUE(form->Action(QStringLiteral("actViewVoiceMail"))->isEnabled());
    EXPECT_FALSE(form->Action(QStringLiteral("actDisconnect"))->isEnabled());
    EXPECT_FALSE(form->Action(QStringLiteral("actConnect"))->isVisible());
    EXPECT_FALSE(
        form->Action(QStringLiteral("actVoiceCall"))->isEnabled()); // no active bound device
    EXPECT_TRUE(form->Action(QStringLiteral("actIM"))->isEnabled());
    EXPECT_FALSE(
        form->Action(QStringLiteral("actChat"))->isVisible()); // the profile allows no chat

    // Calls the handler directly instead of waiting the timer's five seconds.
    form->ConnectionCheckTimerTimer();
    EXPECT_TRUE(Environment.Log.contains("test"));

    EXPECT_EQ(Send(*form, KM_LOGOUT), 1);
    EXPECT_EQ(form->CurrentPage(), pgLoggedOut);
    // The check must stop with the session, and the state is saved as part of the log-off.
    EXPECT_FALSE(Timer(*form, "ConnectionCheckTimer")->isActive());
    EXPECT_TRUE(Environment.Log.contains("save"));
}

TEST_F(UserMainFormTest, LogOnWhileNotLoggedInEndsTheProgram)
{
    auto form = MakeForm();
    // Changed after construction, so only the handling of the log-on message sees it.
    Environment.LoggedIn = false;
    EXPECT_EQ(Send(*form, KM_LOGIN), 1);
    // The message still answers 1; the end of the program is posted and needs the event loop to
    // run.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Environment.Log.contains("terminate"));
}

TEST_F(UserMainFormTest, LogInThatFailsOnTheLoggedOutPageEndsTheProgram)
{
    auto form = MakeForm();
    // Brings up a page from which the user can log on again.
    Send(*form, KM_FORCED_LOGOUT);
    form->ImmediateLogoutTextClick(); // the fake's log-on again fails
    // Here the program ends within the click itself, so no posted events need to be delivered
    // first.
    EXPECT_TRUE(form->ExitRequested());
    EXPECT_TRUE(Environment.Log.contains("terminate"));
}

TEST_F(UserMainFormTest, TheManualLauncherReportEnablesTheActionAgain)
{
    auto form = MakeForm();
    QAction* manual = form->Action(QStringLiteral("actUserManual"));
    // Puts the action in the state it has while the launcher runs; the report must undo it even
    // when the user declined.
    manual->setEnabled(false);
    SendMessageA(form->Handle(), KM_ACROBAT_INSTALL_NOTIFY, 0x106,
                 0); // 6: declined; only the low byte counts
    EXPECT_TRUE(manual->isEnabled());
}

TEST_F(UserMainFormTest, TheServerEndingTheSessionShowsItsPage)
{
    auto form = MakeForm();
    form->show();
    // The log-out before it broadcasts KM_CLOSE: the main window stays.
    EXPECT_EQ(Send(*form, KM_CLOSE), 0);
    // Gives anything the message might have posted the chance to run, so that a late close would
    // be seen too.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isHidden());
    EXPECT_FALSE(Environment.Log.contains("logout"));
    EXPECT_EQ(Send(*form, KM_FORCED_LOGOUT), 1);
    EXPECT_EQ(form->CurrentPage(), pgForcedLogout);
    EXPECT_FALSE(form->isHidden());
    // A second ending message replaces the page of the first.
    EXPECT_EQ(Send(*form, KM_USER_DELETED), 1);
    EXPECT_EQ(form->CurrentPage(), pgUserDeleted);
}

TEST_F(UserMainFormTest, ALostLinkShowsTheRestorationPageAndCountsTheElapsedTime)
{
    auto form = MakeForm();
    Send(*form, KM_LOGIN);
    Environment.Connected = false;
    // The loss falls at 300 ms past the second, so that the elapsed times below are not whole
    // seconds.
    Environment.Clock = At(12, 0, 0, 300);
    EXPECT_EQ(Send(*form, KM_CONNECTION_LOST), 1);
    EXPECT_EQ(form->CurrentPage(), pgRestoreConnection);
    EXPECT_FALSE(form->RestorationFinished());
    // The two timers change places: checking a lost link is pointless, and the attempts to restore
    // it begin.
    EXPECT_FALSE(Timer(*form, "ConnectionCheckTimer")->isActive());
    EXPECT_TRUE(Timer(*form, "RestoreConnectionTimer")->isActive());
    EXPECT_TRUE(Tray.Tip.endsWith(": Trying to restore connection...")) << Tray.Tip.toStdString();

    // 12:01:05.800 less 12:00:00.300 is 65.5 seconds, shown as 01.05 with the fraction dropped. At
    // 800 ms only 200 are left of the second, so the next tick is set 1200 ms ahead.
    Environment.Clock = At(12, 1, 5, 800);
    form->OneSecondRefreshTimerTimer();
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("ElapsedTimeText"))->text(), "01.05");
    EXPECT_EQ(Timer(*form, "OneSecondRefreshTimer")->interval(), 1200);
    EXPECT_TRUE(Timer(*form, "OneSecondRefreshTimer")->isActive());

    // From the hour on, the text gains a third part: 3600.45 seconds show as 1.00.00. The 250 ms
    // left are just enough to aim at the very next second.
    Environment.Clock = At(13, 0, 0, 750);
    form->OneSecondRefreshTimerTimer();
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("ElapsedTimeText"))->text(), "1.00.00");
    EXPECT_EQ(Timer(*form, "OneSecondRefreshTimer")->interval(), 250);
}

TEST_F(UserMainFormTest, TheSoundsTickWithTheTimerWhileConnectedAndActivationStopsTheVoiceMailSound)
{
    auto form = MakeForm();
    Send(*form, KM_LOGIN);
    form->OneSecondRefreshTimerTimer();
    form->OneSecondRefreshTimerTimer();
    EXPECT_EQ(Environment.FakePreferences.Ticks, 2);
    // From here the tick still runs, but the sounds must not, so the count stays at 2.
    Environment.Connected = false;
    form->OneSecondRefreshTimerTimer();
    EXPECT_EQ(Environment.FakePreferences.Ticks, 2);

    // The later count is compared with this one, so removals during log-on do not matter.
    const int removals = Environment.FakePreferences.VoiceMailRemovals;
    QWidget other;
    other.show();
    // Another window is made active first, so that activating the form is a real change.
    QApplication::setActiveWindow(&other);
    form->show();
    QApplication::setActiveWindow(form.get());
    EXPECT_TRUE(form->isActiveWindow());
    EXPECT_EQ(Environment.FakePreferences.VoiceMailRemovals, removals + 1);
}

TEST_F(UserMainFormTest, TheRestorationLoopArmsOneAttemptAtATime)
{
    auto form = MakeForm();
    Send(*form, KM_LOGIN);
    Send(*form, KM_CONNECTION_LOST);
    // Starting an attempt disarms the timer, so a slow attempt cannot be overtaken by a second
    // one. The attempt's report, with 1 as its lparam, arms it again.
    form->RestoreConnectionTimerTimer();
    EXPECT_EQ(Environment.Attempts, 1);
    EXPECT_FALSE(Timer(*form, "RestoreConnectionTimer")->isActive());
    Send(*form, KM_ENABLE_RESTORE_TIMER, 1);
    EXPECT_TRUE(Timer(*form, "RestoreConnectionTimer")->isActive());

    // The link came back while an attempt ran: its late report arms nothing.
    form->RestoreConnectionTimerTimer();
    // The attempt started above has not reported yet. Once the link is back, restoration counts as
    // finished and the report that follows must leave the timer off.
    Send(*form, KM_CONNECTION_RESTORED);
    EXPECT_TRUE(form->RestorationFinished());
    Send(*form, KM_ENABLE_RESTORE_TIMER, 1);
    EXPECT_FALSE(Timer(*form, "RestoreConnectionTimer")->isActive());
}

TEST_F(UserMainFormTest, AnIncompatibleClientVersionEndsTheProgram)
{
    auto form = MakeForm();
    Send(*form, KM_LOGIN);
    Send(*form, KM_CONNECTION_LOST);
    form->RestoreConnectionTimerTimer();
    // An lparam of 0 says that there is no use in trying again, and the form logs off and ends the
    // program instead of arming the timer.
    Send(*form, KM_ENABLE_RESTORE_TIMER, 0);
    EXPECT_TRUE(form->ExitRequested());
    EXPECT_TRUE(Environment.Log.contains("logout"));
    EXPECT_TRUE(Environment.Log.contains("terminate"));
    EXPECT_FALSE(Timer(*form, "RestoreConnectionTimer")->isActive());
}

TEST_F(UserMainFormTest, AttemptsOnTheirThreadRetryUntilTheServerRefusesTheVersion)
{
    auto form = MakeForm();
    Send(*form, KM_LOGIN);
    Send(*form, KM_CONNECTION_LOST);
    // Makes the environment run the attempts on their own threads, where the other tests only
    // count them.
    Environment.RealAttempts = true;
    // Atomic, because the attempts raise it on their threads while the test reads it.
    std::atomic<int> calls{0};
    // The first call counts to 1 and asks for a retry, as 1 < 2; the second counts to 2 and does
    // not. The replaced call is kept, to be put back at the end.
    const TRestoreConnectionCall previous =
        SetRestoreConnectionCall([&calls](bool& retry) { retry = ++calls < 2; });
    form->RestoreConnectionTimerTimer();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop,
                     [&]
                     {
                         // The 2-second pause between attempts is the product's; here the
                         // next attempt starts as soon as the timer is armed again.
                         if (Timer(*form, "RestoreConnectionTimer")->isActive())
                             form->RestoreConnectionTimerTimer();
                         if (form->ExitRequested())
                             loop.quit();
                     });
    poll.start(1);
    // A limit of ten seconds, so that a failure ends the loop and shows in the checks below
    // instead of hanging the test.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // The threads must be finished before the earlier call is put back and before calls, which the
    // lambda refers to, goes out of scope.
    EXPECT_TRUE(WaitForRestorationThreads(10000));
    SetRestoreConnectionCall(previous);
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(Environment.Attempts, 2);
    EXPECT_TRUE(form->ExitRequested());
    EXPECT_TRUE(Environment.Log.contains("terminate"));
}

TEST_F(UserMainFormTest, ARestoredLinkLogsOnAgainAndReturnsToTheWorkingPage)
{
    auto form = MakeForm();
    Send(*form, KM_LOGIN);
    Environment.Connected = false;
    Send(*form, KM_CONNECTION_LOST);
    Environment.Connected = true;
    // Starts at a value the form does not answer with, so a callback that was not run shows as a
    // failure.
    LRESULT lostDuringRelogin = -1;
    // Runs in the middle of the re-log-on, the one moment when the reconnecting state and the open
    // popup can be seen from outside. It also reports a second loss from there.
    Environment.DuringRelogin = [&]
    {
        EXPECT_TRUE(form->Reconnecting());
        EXPECT_EQ(Environment.OpenPopups, 1);
        lostDuringRelogin = Send(*form, KM_CONNECTION_LOST);
    };
    EXPECT_EQ(Send(*form, KM_CONNECTION_RESTORED), 1);
    EXPECT_EQ(lostDuringRelogin, 0); // ignored while the restored notification is handled
    EXPECT_EQ(form->CurrentPage(), pgLoggedIn);
    EXPECT_TRUE(form->RestorationFinished());
    EXPECT_FALSE(form->Reconnecting());
    EXPECT_EQ(Environment.OpenPopups, 0);
    // Both timers are back as they were before the loss.
    EXPECT_FALSE(Timer(*form, "RestoreConnectionTimer")->isActive());
    EXPECT_TRUE(Timer(*form, "ConnectionCheckTimer")->isActive());
    // The notification must also leave its line in the client library's debug output.
    EXPECT_NE(std::find(Library.DebugLines.begin(), Library.DebugLines.end(),
                        "connection/2/alice: ConnectionRestoredNotification"),
              Library.DebugLines.end());
}

// What the user meets from the loss to the working page again: the
// restored popup, its beep, the popup closed by the re-log-on, then one
// popup with the presence the re-log-on gave and, when it is another, the
// one the user had before the loss (also across a re-log-on that lost the
// link again, and not the Logged Out that the loss itself brings).
TEST_F(UserMainFormTest, ARestoredLinkTellsTheUserInOrderWhatBecameOfThePresence)
{
    const QString restored = QStringLiteral("popup QVOR connection with QV has been restored.\r\n\r\nPlease login.");
    // The texts show how the numbers read: 3 is Busy and 1 is Available. The re-log-on below
    // always gives 1, so the first two cases must name two presences and the third, with no
    // change, only one.
    const struct
    {
        int Before;
        bool LostAgainDuringRelogin;
        QString Told;
    } cases[] = {
        {3, false,
         QStringLiteral("popup The connection with QV is back and you are logged in again. Your presence was Busy "
                        "before the connection was lost and is now Available.")},
        {3, true,
         QStringLiteral("popup The connection with QV is back and you are logged in again. Your presence was Busy "
                        "before the connection was lost and is now Available.")},
        {1, false,
         QStringLiteral("popup The connection with QV is back and you are logged in again. Your presence is Available.")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.Told.toStdString() + (c.LostAgainDuringRelogin ? " (lost again)" : ""));
        // The environment is shared by all the cases, so what an earlier one left must be cleared.
        Environment.Seen.clear();
        Environment.ReloginResult = STEP_DONE;
        auto form = MakeForm();
        Environment.Connected = true;
        Environment.Presence = 1;
        Send(*form, KM_LOGIN);
        Environment.Presence = c.Before;
        Send(*form, KM_USER_PRESENCE_CHANGED);
        // The own presence goes to Logged Out with the link already lost.
        Environment.Connected = false;
        // This presence comes while the link is already down, so it must not replace the
        // remembered one; otherwise the popup would name Logged Out as the earlier presence.
        Environment.Presence = 0;
        Send(*form, KM_USER_PRESENCE_CHANGED);
        Send(*form, KM_CONNECTION_LOST);
        Environment.Connected = true;
        if (c.LostAgainDuringRelogin)
        {
            // The first re-log-on gets as far as reporting Available and then fails. That presence
            // must not be taken for the user's own: the second try still has to say Busy.
            Environment.ReloginResult = STEP_FAILED;
            Environment.DuringRelogin = [&] {
                Environment.Presence = 1;
                Send(*form, KM_USER_PRESENCE_CHANGED);
            };
            Send(*form, KM_CONNECTION_RESTORED);
            EXPECT_EQ(form->CurrentPage(), pgRestoreConnection);
            Environment.ReloginResult = STEP_DONE;
            Environment.Presence = 0;
            // Drops what the failed try showed, so the list below holds only the successful one.
            Environment.Seen.clear();
        }
        Environment.DuringRelogin = [&] {
            Environment.Presence = 1;
            Send(*form, KM_USER_PRESENCE_CHANGED);
        };
        EXPECT_EQ(Send(*form, KM_CONNECTION_RESTORED), 1);
        // The callback refers to this round's form, which is destroyed at the end of the round.
        Environment.DuringRelogin = nullptr;
        // The whole list is compared, so the order counts, and a popup too many fails as well as
        // one missing.
        EXPECT_EQ(Environment.Seen, (QStringList{restored, QStringLiteral("beep"),
                                                 QStringLiteral("close restored popup"), c.Told}));
    }
}

// A re-log-on that is refused ends the program without a presence popup.
TEST_F(UserMainFormTest, ARefusedReLogOnTellsNoPresence)
{
    auto form = MakeForm();
    Environment.Connected = true;
    Send(*form, KM_LOGIN);
    Environment.Connected = false;
    Send(*form, KM_CONNECTION_LOST);
    Environment.Connected = true;
    Environment.ReloginResult = STEP_CANCELLED;
    Send(*form, KM_CONNECTION_RESTORED);
    // One entry fewer than the four of a successful return: the popup about the presence must be
    // missing. The entries are printed if the count is wrong.
    EXPECT_EQ(Environment.Seen.size(), 3) << Environment.Seen.join(u'|').toStdString();
}

TEST_F(UserMainFormTest, AReLogOnThatLosesTheLinkStartsTheRestorationAgain)
{
    auto form = MakeForm();
    Send(*form, KM_LOGIN);
    Send(*form, KM_CONNECTION_LOST);
    // A failed step means that the link went again, unlike a cancelled one, which ends the
    // program.
    Environment.ReloginResult = STEP_FAILED;
    Send(*form, KM_CONNECTION_RESTORED);
    EXPECT_EQ(form->CurrentPage(), pgRestoreConnection);
    EXPECT_FALSE(form->RestorationFinished());
    // The restoration starts over completely: its page is back, it counts as unfinished and its
    // timer is armed.
    EXPECT_TRUE(Timer(*form, "RestoreConnectionTimer")->isActive());
    EXPECT_FALSE(form->Reconnecting());
    // The popup of the restored link must be closed on this path too, though nobody logged on.
    EXPECT_EQ(Environment.OpenPopups, 0);
}

TEST_F(UserMainFormTest, AReLogOnThatIsRefusedEndsTheProgram)
{
    auto form = MakeForm();
    Send(*form, KM_LOGIN);
    Send(*form, KM_CONNECTION_LOST);
    // Cancelled stands for a refusal, after which there is nothing left to restore.
    Environment.ReloginResult = STEP_CANCELLED;
    Send(*form, KM_CONNECTION_RESTORED);
    EXPECT_TRUE(form->ExitRequested());
    EXPECT_TRUE(Environment.Log.contains("terminate"));
    EXPECT_EQ(Environment.OpenPopups, 0);
}

TEST_F(UserMainFormTest, ClosingWithMinimiseToTrayOnlyHidesAndExitEndsTheProgram)
{
    auto form = MakeForm();
    Send(*form, KM_LOGIN);
    Environment.MinimizeToTrayPreference = true;
    form->show();
    // close() returns false because the form turns the close into hiding; the session and the tray
    // icon go on.
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isHidden());
    EXPECT_FALSE(Environment.Log.contains("logout"));
    EXPECT_TRUE(Tray.Visible);

    // Exit in the tray menu ends the program even with the preference on; otherwise the user could
    // not leave it from there.
    form->findChild<QAction*>(QStringLiteral("miExit"))->trigger();
    EXPECT_TRUE(form->ExitRequested());
    EXPECT_TRUE(Environment.Log.contains("logout"));
    EXPECT_TRUE(Environment.Log.contains("terminate"));
}

TEST_F(UserMainFormTest, ClosingWithMinimiseToTrayButNoTrayEndsTheProgram)
{
    // Set before the form is made, since the tray icon is added during construction. With no icon
    // to bring it back, a hidden window would be out of reach, so the close must end the program
    // despite the preference.
    Tray.Available = false;
    auto form = MakeForm();
    Send(*form, KM_LOGIN);
    Environment.MinimizeToTrayPreference = true;
    form->show();
    form->close();
    EXPECT_TRUE(Environment.Log.contains("logout"));
    EXPECT_TRUE(Environment.Log.contains("terminate"));
}

// Closing saves the state, then logs off, whose KM_LOGOUT saves it on any
// other log-off: the close saves once (a save reads the whole address book
// for changes), a log-off by itself still saves.
TEST_F(UserMainFormTest, ClosingSavesTheStateOnceAndALogOffBySelfSaves)
{
    auto form = MakeForm();
    Send(*form, KM_LOGIN);
    form->show();
    TUserMainForm* window = form.get();
    // Plays the part of the real log-off, which sends KM_LOGOUT to the window while the close is
    // still under way; that is where a second save would come from.
    Environment.DuringLogout = [window] { Send(*window, KM_LOGOUT); };
    // Cleared after log-on, so that only what the close does is counted.
    Environment.Log.clear();
    EXPECT_TRUE(form->close());
    EXPECT_EQ(Environment.Log.count("save"), 1) << Environment.Log.join(", ").toStdString();
    EXPECT_TRUE(Environment.Log.contains("logout"));

    // The second half logs off without a close, so the save must come from KM_LOGOUT itself. The
    // callback is removed first, as nothing may send that message but the test.
    Environment.DuringLogout = nullptr;
    Send(*form, KM_LOGIN);
    Environment.Log.clear();
    Send(*form, KM_LOGOUT);
    EXPECT_EQ(Environment.Log.count("save"), 1) << Environment.Log.join(", ").toStdString();
}

TEST_F(UserMainFormTest, ClosingWithActiveChatsAsksFirst)
{
    // Without a chat the form must close unasked. One chat and several have their own wording, and
    // the answer decides whether the close goes on.
    const struct
    {
        int chats;
        int answer;
        const char* question;
        bool closes;
    } cases[] = {
        {0, mrYes, "", true},
        {1, mrYes,
         "A chat session is still active. Do you want to close this session and continue exiting "
         "the program?",
         true},
        {2, mrNo,
         "2 chat sessions are still active. Do you want to close these sessions and continue "
         "exiting the program?",
         false},
    };
    for (const auto& c : cases)
    {
        // The logs belong to the shared environment; an entry from the round before would be taken
        // for this one's.
        Environment.Log.clear();
        Environment.Questions.clear();
        Environment.ActiveChats = c.chats;
        Environment.Answer = c.answer;
        auto form = MakeForm();
        form->show();
        // close() tells whether the form let itself be closed, so answering No must give false and
        // leave the session logged on.
        EXPECT_EQ(form->close(), c.closes) << c.chats;
        // value(0) is used instead of an index, because no question may have been recorded.
        EXPECT_EQ(Environment.Questions.value(0), QString::fromLatin1(c.question));
        EXPECT_EQ(Environment.Log.contains("logout"), c.closes);
    }
}

TEST_F(UserMainFormTest, TheWindowGrabsToAPictureThatIsNotBlank)
{
    auto form = MakeForm();
    Send(*form, KM_LOGIN);
    Send(*form, KM_USER_PRESENCE_CHANGED);
    form->resize(640, 480);
    form->show();
    QCoreApplication::processEvents();
    const QImage image = form->grab().toImage();
    ASSERT_FALSE(image.isNull());
    // Looks at every fourth pixel in both directions, which for a picture of 640 by 480 is 160
    // times 120 samples. More than two colours among them rule out a plain area, even one with a
    // single-coloured frame.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 2u);
    // The picture is kept among the test's temporary files, where it can be looked at.
    EXPECT_TRUE(image.save(TestTempRoot() + QStringLiteral("/UserMainForm.png")));
}

TEST(UserMainStatusLine, TheBoundDeviceTextIsCutToTheRoomLeftOfThePresence)
{
    // The label gets its text's width plus 4, up to the room before the presence; with 11 as the
    // left edge and 205 for the presence that room is 190. So 186 just fits, 190 is cut and gets
    // the full name as its hint, and a presence at 10 leaves no room, giving 0 and not a negative
    // width.
    const struct
    {
        int textWidth;
        int presenceLeft;
        int width;
        bool hinted;
    } cases[] = {
        {50, 205, 54, false}, {190, 205, 190, true}, {300, 10, 0, true}, {186, 205, 190, false}};
    for (const auto& c : cases)
    {
        const TBoundTextLayout layout =
            BoundDeviceTextLayout(QStringLiteral("Desk phone"), c.textWidth, 11, c.presenceLeft);
        EXPECT_EQ(layout.Width, c.width) << c.textWidth;
        EXPECT_EQ(layout.Hint.isEmpty(), !c.hinted) << c.textWidth;
    }
    EXPECT_EQ(BoundDeviceTextColor(true), QColor(0, 0, 0));
    EXPECT_EQ(BoundDeviceTextColor(false), QColor(128, 128, 128));
    // The presence text ends where the parts to its right begin: 400 - 25 - 60 = 315.
    EXPECT_EQ(PresenceTextLeft(400, 25, 60), 315);
    EXPECT_EQ(CallRulesHint(true), "Call handling rules active");
    EXPECT_EQ(CallRulesHint(false), "Call handling rules inactive");
    // With the call rules shown, the text starts 10 pixels after position 32; without them it
    // starts at 10.
    EXPECT_EQ(BoundDeviceTextLeft(true, 32, 10), 42);
    EXPECT_EQ(BoundDeviceTextLeft(false, 32, 10), 10);
}

TEST(UserMainStatusLine, CallRulesShowThePictureAndMoveTheBoundText)
{
    EnsureTestApplication();
    TFakeClientLibrary library;
    TFakeClientLibraryScope libraryScope(library);
    QWidget panel;
    panel.resize(400, 31);
    TUserMainStatusLine line(&panel);
    TStatusLineState state;
    state.CallHandlingPresent = true;
    state.CallHandlingActive = true;
    // Setting the state and showing it are two steps, so each change here is followed by an update
    // before the widgets are read.
    line.SetState(state);
    line.UpdateCallRulesStatus();
    EXPECT_FALSE(line.CHRStatusImage()->isHidden());
    EXPECT_FALSE(line.CHRStatusBevel()->isHidden());
    EXPECT_EQ(line.CHRStatusImage()->toolTip(), "Call handling rules active");
    EXPECT_EQ(line.BoundDeviceStateText()->x(), 29 + 2 + 10);

    // CallHandlingActive stays true, so this shows that presence alone decides whether the picture
    // is there. The text must move back to the left edge as well.
    state.CallHandlingPresent = false;
    line.SetState(state);
    line.UpdateCallRulesStatus();
    EXPECT_TRUE(line.CHRStatusImage()->isHidden());
    EXPECT_EQ(line.BoundDeviceStateText()->x(), 10);
}

TEST_F(UserMainFormTest, ADesktopSettingChangeIsPassedOnToEveryWindow)
{
    auto form = MakeForm();
    const QFont font = QApplication::font();
    QFont bigger = font;
    bigger.setPointSize(font.pointSize() + 2);
    // Changing the application font stands in for a change of the desktop settings. Putting the
    // old font back is a change too, hence two entries.
    QApplication::setFont(bigger);
    QApplication::setFont(font);
    EXPECT_EQ(Environment.Log.count(QStringLiteral("setting change")), 2);
    form.reset();
    // Gone with the window.
    Environment.Log.clear();
    // The same two changes again: with the form gone, nothing may still be listening to the
    // application.
    QApplication::setFont(bigger);
    QApplication::setFont(font);
    EXPECT_TRUE(Environment.Log.isEmpty());
}

TEST_F(UserMainFormTest, TheSessionAreaHasItsInitialWidthOnceLaidOutAndKeepsTheUsersWidthWhileHidden)
{
    // Declared before the form, so it outlives it. It has a key of its own, apart from other
    // layouts.
    TRegistryStorage storage(HKEY_CURRENT_USER, QStringLiteral("\\Software\\Kovrin\\QVUser\\LayoutTest\\"));
    Environment.Storage = &storage;
    auto form = MakeForm();
    Send(*form, KM_LOGIN);
    form->show();
    // The initial width is set once the window has been laid out, so the events must run before it
    // is measured.
    QCoreApplication::processEvents();
    auto* panel = form->findChild<QWidget*>(QStringLiteral("SessionHolderPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->width(), 239);

    // The user drags the splitter; the link is lost, so the working page
    // is hidden when the layout is saved.
    auto* splitter = form->findChild<QSplitter*>(QStringLiteral("SessionBuddySplitter"));
    const QList<int> sizes = splitter->sizes();
    // The second size takes what the first leaves, so the total stays the same: 239 and 401 would
    // become 300 and 340. A different total would be spread by the splitter, and the panel would
    // not be exactly 300 wide.
    splitter->setSizes({300, sizes.value(0) + sizes.value(1) - 300});
    QCoreApplication::processEvents();
    ASSERT_EQ(panel->width(), 300);
    Send(*form, KM_CONNECTION_LOST);
    EXPECT_FALSE(panel->isVisible());
    // The panel is hidden by now, yet the stored width must be the one the user chose and not that
    // of a hidden widget.
    EXPECT_EQ(storage.ReadKeyInteger(QStringLiteral("Main"), QStringLiteral("SessionAreaWidth"), 0), 300);
    // The environment belongs to the fixture and outlives this local storage, so it must not go on
    // pointing to it.
    Environment.Storage = nullptr;
}
