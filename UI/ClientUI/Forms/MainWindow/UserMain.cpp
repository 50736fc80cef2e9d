/*
 * Builds the user client's main window and keeps it in step with the program's state, which it
 * reads through an environment object. The constructor makes the actions first, since menus and
 * tool buttons look them up by name, then the pages and timers, and ends by starting the logon
 * sequence. From then on notifications arrive as window messages in WindowProcedure, which passes
 * them to the method that refreshes the part concerned. SaveLayout writes nothing until a login
 * has set the layout flag. Closing goes through the tray check and the chat question before the
 * layout is saved and the user logged off.
 */
#include "UserMain.h"

#include "AboutBox.h"
#include "AddressBookServices.h"
#include "ACDGroupMembersFrame.h"
#include "AppNotifications.h"
#include "BuddyListFrame.h"
#include "ClientPresenceCommon.h"
#include "DCXResident.h"
#include "DictionaryHolder.h"
#include "FocusFrame.h"
#include "GenericClientWindowBehaviour.h"
#include "GenericTrayHandler.h"
#include "HelpModule.h"
#include "INeighbourAddressBook.h"
#include "INeighbourPreferences.h"
#include "INeighbourCalls.h"
#include "INeighbourVoicemail.h"
#include "LibraryCallWaiter.h"
#include "MediaPlayer.h"
#include "MessageDialogs.h"
#include "KovrinGrid.h"
#include "QVDirectoryViewFrame.h"
#include "QVUILibU.h"
#include "QuickVoiceMail.h"
#include "QVUserGlobals.h"
#include "QVUserGraphicRes.h"
#include "QVUserThemeIcons.h"
#include "QVUserResourcesLocal.h"
#include "SessionAppearance.h"
#include "SessionListFrame.h"
#include "SettingsContainer.h"
#include "TabList.h"
#include "TranslatorHooks.h"
#include "UserMainEnvironment.h"
#include "UserMainStatusLine.h"
#include "UserMainTickers.h"
#include "UserMainTrayIcon.h"
#include "UserManual.h"

#include "qvplatform/win_messages.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <exception>
#include <numeric>

namespace
{
// Guards the stored layout: SaveLayout returns at once while this is false, so the first sizes of
// a window that has not logged in cannot overwrite what the user saved. KMLogin sets it just
// before it loads the layout.
bool GLayoutLoaded = false;

const char* const MainSection = "Main";
// Used for the first splitter position and as the start value of both remembered widths, so that a
// default exists before the stored width is read.
constexpr int SESSION_AREA_INITIAL_WIDTH = 239;
// Tool-bar pictures (GetToolbarImage) in the order of their names.
enum : int
{
    // The values count from 0 and go to GetToolbarIcon as an index, so CONF_CALL is 2. A name put
    // in the middle moves those after it, and the pictures must move with them.
    TB_PICTURE_ADDRESS_BOOK,
    TB_PICTURE_CHAT,
    TB_PICTURE_CONF_CALL,
    TB_PICTURE_DISCONNECT,
    TB_PICTURE_EMAIL,
    TB_PICTURE_HOLD,
    TB_PICTURE_INSTANT_MSG,
    TB_PICTURE_PARK_CALL,
    TB_PICTURE_TRANSFER,
    TB_PICTURE_VIDEO_CALL,
    TB_PICTURE_VIEW_CALL_LOG,
    TB_PICTURE_VOICE_CALL,
    TB_PICTURE_VOICE_MAIL
};
// The window's size before a stored placement exists: the session area
// at its initial width beside a buddy list of about the same width, tall
// enough for a few sessions.
constexpr int FORM_INITIAL_WIDTH = 480;
constexpr int FORM_INITIAL_HEIGHT = 560;
// What a window manager's frame and title bar add, before the first show
// tells the real figure.
const QSize FormFrameAllowance(16, 40);
// Serves as the minimum width of the session panel, and FormResize does not set the session pane
// below it either.
constexpr int SESSION_AREA_MIN_WIDTH = 100;

// The object name is what findChild looks for later. A panel renamed here but not in FormCreate's
// list would quietly lose its buffered painting, because a name that is not found is skipped
// there.
QWidget* NamedPanel(const QString& name, QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    return panel;
}

QLabel* NamedLabel(const QString& name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    if (!name.isEmpty())
        label->setObjectName(name);
    // What the pages show comes from the PBX too: never markup.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void WhiteBackground(QWidget* widget)
{
    // Both steps are needed: without automatic filling a plain child widget shows its parent's
    // background, whatever its own palette says.
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, Qt::white);
    widget->setPalette(palette);
}

int MillisecondOfSecond(TDateTime now)
{
    return DateTimeToQDateTime(now).time().msec();
}

int SecondOfMinute(TDateTime now)
{
    return DateTimeToQDateTime(now).time().second();
}

// The range check comes before the cast, so a number outside 0 to 10 gives an empty text. That
// includes the -1 that stands for no remembered presence, and TellPresenceAfterRestore depends on
// the empty text.
QString PresenceText(int presence, bool display)
{
    if (presence < 0 || presence > 10)
        return QString();
    const auto value = static_cast<Client_Presence>(presence);
    return display ? ClientPresenceToDisplayStr(value) : ClientPresenceToStr(value);
}

// The desktop's setting changes (fonts, colours, locale, the work area)
// reach every window of the program as the setting-change notification.
class TSettingChangeRebroadcast final : public QObject
{
public:
    TSettingChangeRebroadcast(IUserMainEnvironment& environment, QObject* parent)
        : QObject(parent), FEnvironment(environment)
    {
        // A filter on the application object sees the events of the objects in the program. The
        // comparison with qApp in eventFilter picks out the one sent to the application itself, so
        // a font change leads to one notification and not to one for each widget.
        qApp->installEventFilter(this);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            connect(screen, &QScreen::availableGeometryChanged, this, [this] { Rebroadcast(); });
    }
    ~TSettingChangeRebroadcast() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp)
            switch (event->type())
            {
            case QEvent::ApplicationFontChange:
            case QEvent::ApplicationPaletteChange:
            case QEvent::LocaleChange:
                Rebroadcast();
                break;
            default:
                break;
            }
        // False lets the event go on to its receiver; this object just listens.
        return false;
    }

private:
    void Rebroadcast()
    {
        // A window that changes a setting while handling the notification
        // must not start another round.
        if (FBusy)
            return;
        FBusy = true;
        FEnvironment.NotifySettingChange();
        FBusy = false;
    }

    IUserMainEnvironment& FEnvironment;
    bool FBusy = false;
};
} // namespace

// Gives the wait in milliseconds until the next whole second, or until the one after when the next
// is less than 250 ms away. At 300 it returns 700, at 750 it returns 250, and at 900 it returns
// 1100, so two ticks do not follow each other too closely.
int OneSecondRefreshInterval(int millisecondOfSecond)
{
    return (millisecondOfSecond > 750 ? 2000 : 1000) - millisecondOfSecond;
}

bool LayoutLoaded()
{
    return GLayoutLoaded;
}

void SetLayoutLoaded(bool loaded)
{
    GLayoutLoaded = loaded;
}

// ---- building ------------------------------------------------------------------

TUserMainForm::TUserMainForm(TUserMainFormOptions options, QWidget* parent)
    : QMainWindow(parent), FEnvironment(*options.Environment),
      FStartAtWholeSecond(std::move(options.StartAtWholeSecond))
{
    setObjectName(QStringLiteral("UserMainForm"));
    setWindowTitle(tr("QVOR User"));
    // The actions must exist before the menus and pages, because AddMenuItem and the tool bar use
    // what Action() returns without testing it for null.
    BuildActions();
    BuildMenus();

    FNotebook = new QStackedWidget(this);
    FNotebook->setObjectName(QStringLiteral("Notebook"));
    // SetPage uses a page's enum value as the index in this stack, so the pages must be added in
    // the order of that enum.
    FNotebook->addWidget(BuildLoggedInPage());
    FNotebook->addWidget(BuildLoggedOutPage());
    // The texts are handed over as functions and not as finished strings, so that they can be
    // worked out again when the language changes.
    FNotebook->addWidget(BuildInformationPage(
        QStringLiteral("ForcedLogout"), [] { return tr("You have been logged out"); },
        []
        {
            return tr("You have been automatically logged out as a result of logging in "
                      "from a different location");
        },
        QStringLiteral("ImmediateLogoutText"), [] { return tr("Log in"); }, false));
    FNotebook->addWidget(BuildInformationPage(
        QStringLiteral("UserDeleted"), [] { return tr("You were logged out"); },
        []
        {
            return tr("Your account has been disabled by an Administrator.") + QStringLiteral("\n\r\n\r\n\r") +
                   tr(" Please close all open Client UI windows and contact your System Administrator");
        },
        QStringLiteral("ImmediateExitText2"), [] { return tr("Close"); }, true));
    FNotebook->addWidget(BuildRestoreConnectionPage());
    // Has to come after BuildLoggedInPage, which creates the media player that this page takes
    // over.
    FNotebook->addWidget(BuildImagesPage());
    setCentralWidget(FNotebook);
    FFocusFrame = new TFocusFrame(this);
    // Needs the focus frame made on the line before; without it the method returns early and sets
    // no order.
    SetKeyboardOrder();
    // Without a stored placement the first size, on a small or scaled
    // screen no larger than its work area.
    QSize initial(FORM_INITIAL_WIDTH, FORM_INITIAL_HEIGHT);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        initial = initial.boundedTo(screen->availableGeometry().size() - FormFrameAllowance);
    // With a work area of 800 by 480 the limit is 784 by 440, so the window starts at 480 by 440.
    // On a larger screen it keeps 480 by 560.
    resize(initial);
    BuildTimers();

    std::unique_ptr<ITrayIconBackend> tray =
        options.TrayBackend ? std::move(options.TrayBackend) : CreateTrayIconBackend();
    // The tray icon gets the popup that BuildMenus made, so the menus have to be built by now. The
    // commands are brought up to date just before that popup shows.
    FTrayIcon = new TUserMainTrayIcon(FTrayPopup, std::move(tray), this);
    FTrayIcon->OnOpen = [this] { Action(QStringLiteral("actOpen"))->trigger(); };
    connect(FTrayPopup, &QMenu::aboutToShow, this, [this] { UpdateActions(); });

    FHost = std::make_unique<TQtWindowHost>(TQtWindowHost::TOptions{
        QByteArrayLiteral("TUserMainForm"), QByteArrayLiteral("QVOR User"), nullptr, this});
    // The program's notifications reach WindowProcedure through this host. The handler is in place
    // before FormCreate starts the logon, whose end is reported by such a message.
    FHost->SetHandler([this](TMessage& message) { return WindowProcedure(message); });
    SetMainWindow(this, FHost->Handle());
    // The sound of voice messages plays for this window.
    FEnvironment.Voicemail().InitSoundPlayback(FHost->Handle());
    // When the desktop session ends, the close must be a real one. Marking the exit as requested
    // keeps FormCloseQuery from hiding the window in the tray and refusing to close.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this] { FExitRequested = true; });

    // Last on purpose: it looks up widgets by name and starts the logon sequence, which relies on
    // the pages, timers and window handle made above.
    FormCreate();
}

TUserMainForm::~TUserMainForm()
{
    FormDestroy();
    // The registration is cleared just when it still points here, so that another window
    // registered in the meantime keeps its place.
    if (MainWindow() == this)
        SetMainWindow(nullptr);
}

QAction* TUserMainForm::AddAction(const QString& name, const QString& category,
                                  const QString& caption, const QString& hint)
{
    auto* action = new QAction(caption, FMainActionList);
    action->setObjectName(name);
    action->setProperty("Hint", hint);
    action->setProperty("Category", category);
    if (!hint.isEmpty())
    {
        // "short|long": the short part is the tool tip, the long the status tip.
        const int bar = hint.indexOf(u'|');
        action->setToolTip(bar < 0 ? hint : hint.left(bar));
        action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
    }
    // This map is what Action() searches. If a name were added twice, the later action would be
    // the one found under it.
    FActions[name] = action;
    return action;
}

// Gives null for an unknown name. Many callers trigger the result without a test, so a name used
// there must stand in the table in BuildActions.
QAction* TUserMainForm::Action(const QString& name) const
{
    const auto found = FActions.find(name);
    return found != FActions.end() ? found->second : nullptr;
}

void TUserMainForm::BuildActions()
{
    FMainActionList = new QObject(this);
    // The table marks its captions and hints for translation but keeps them in the source
    // language; tr() is applied later, each time the texts are set.
    FMainActionList->setObjectName(QStringLiteral("MainActionList"));
    const struct
    {
        const char* name;
        const char* category;
        const char* caption;
        const char* hint;
    } actions[] = {
        {"actFileExit", "File", QT_TR_NOOP("E&xit"), QT_TR_NOOP("Exit|Exit application")},
        {"actHelpAbout", "Help", QT_TR_NOOP("&About..."),
         QT_TR_NOOP("About|Displays program information, version number and copyright")},
        {"actConnect", "Popup", QT_TR_NOOP("&Connect"), QT_TR_NOOP("Connect")},
        {"actReject", "Popup", QT_TR_NOOP("&Reject"), QT_TR_NOOP("Reject")},
        {"actDisconnect", "Popup", QT_TR_NOOP("&Disconnect"), QT_TR_NOOP("Disconnect")},
        {"actSendToVM", "Popup", QT_TR_NOOP("Send to &Voice Mail"),
         QT_TR_NOOP("Send to voice mail")},
        {"actRetrieveFromVM", "Popup", QT_TR_NOOP("&Retrieve Call"), ""},
        {"actEncryption", "Popup", QT_TR_NOOP("&Encryption"), ""},
        {"actHold", "Popup", QT_TR_NOOP("&Hold"), QT_TR_NOOP("Hold")},
        {"actRetrieve", "Popup", QT_TR_NOOP("R&etrieve"), QT_TR_NOOP("Retrieve")},
        {"actPark", "Popup", QT_TR_NOOP("Park"), QT_TR_NOOP("Parking")},
        {"actOpenChat", "Popup", QT_TR_NOOP("&Open Chat"), QT_TR_NOOP("Open chat")},
        {"actTransfer", "Popup", QT_TR_NOOP("&Transfer"), QT_TR_NOOP("Transfer")},
        {"actTransferTo", "Popup", "", ""},
        {"actSendToUserVM", "Popup", QT_TR_NOOP("Send to &User Voice Mail"), ""},
        {"actTakeSessionNotes", "Popup", QT_TR_NOOP("Take &Notes"), QT_TR_NOOP("Take notes")},
        {"actAddToAddressBook", "Popup", QT_TR_NOOP("Add to A&ddress Book"),
         QT_TR_NOOP("Add to address book")},
        {"actConference", "Toolbar", QT_TR_NOOP("Con&ference"), QT_TR_NOOP("Conference")},
        {"actVideoCall", "Toolbar", QT_TR_NOOP("&Video Call"), QT_TR_NOOP("Video Call")},
        {"actVoiceCall", "Toolbar", QT_TR_NOOP("Voice &Call"), QT_TR_NOOP("Voice Call")},
        {"actIM", "Toolbar", QT_TR_NOOP("Instant &Message"), QT_TR_NOOP("Instant Message")},
        {"actChat", "Toolbar", QT_TR_NOOP("C&hat"), QT_TR_NOOP("Chat")},
        {"actKill", "Toolbar", "actKill", QT_TR_NOOP("Disconnect")},
        {"actHoldRetrieve", "Toolbar", "actHoldRetrieve", QT_TR_NOOP("Hold")},
        {"actTransferCall", "Toolbar", "actTransferCall", QT_TR_NOOP("Transfer")},
        {"actViewVoiceMail", "View", QT_TR_NOOP("&Voice Mail"), QT_TR_NOOP("Voice Mail")},
        {"actViewAddressBook", "View", QT_TR_NOOP("&Address Book"), QT_TR_NOOP("Address Book")},
        {"actViewParkingList", "View", QT_TR_NOOP("&Parking List"), QT_TR_NOOP("Parking")},
        {"actViewLogFile", "View", QT_TR_NOOP("&Log"), QT_TR_NOOP("Log")},
        {"actViewUserDevices", "View", QT_TR_NOOP("&Devices"), ""},
        {"actBind", "Bind", QT_TR_NOOP("&Bind to..."), ""},
        {"actCancelBind", "Bind", QT_TR_NOOP("C&ancel Bind"), ""},
        {"actBindRecent", "Bind", "", ""},
        {"actPresence", "UserState", "actPresence", ""},
        {"actChangeRole", "File", QT_TR_NOOP("Change &Role..."), ""},
        {"actNewInstance", "File", QT_TR_NOOP("&New Instance"), ""},
        {"actOpen", "File", QT_TR_NOOP("Open"), ""},
        {"actUserPreferences", "File", QT_TR_NOOP("&Preferences..."), ""},
        {"actChangePassword", "File", QT_TR_NOOP("&Change Password..."), ""},
        {"actLanguage", "Language", QT_TR_NOOP("Language..."), ""},
        {"actHelpTopics", "Help", QT_TR_NOOP("Help &Topics"), ""},
        {"actUserManual", "Help", QT_TR_NOOP("User's &Manual"), ""},
        {"actWebSite", "Help", QT_TR_NOOP("Kovrin &Web Site"), ""},
        {"actPhoneStubHook", "PhoneStub", QT_TR_NOOP("&Hook"), ""},
        {"actPhoneStubDND", "PhoneStub", QT_TR_NOOP("&DND"), ""},
        {"actPhoneStubConference", "PhoneStub", QT_TR_NOOP("&Conference"), ""},
        {"actPhoneStubMute", "PhoneStub", QT_TR_NOOP("&Mute"), ""},
        {"actQuickVMPrev", "QuickVM", "", ""},
        {"actQuickVMNext", "QuickVM", "", ""},
        {"actQuickVMPlay", "QuickVM", "", ""},
        {"actQuickVMStop", "QuickVM", "", ""},
        {"actQuickVMDelete", "QuickVM", "", ""},
        {"actQuickVMSave", "QuickVM", "", ""},
        {"actQuickVMAddToAddressBook", "QuickVM", "", ""},
        {"actQuickVMCallback", "QuickVM", "", ""},
    };
    for (const auto& a : actions)
    {
        // The action starts without texts and gets them through FLanguageTexts, so Retranslate can
        // set them again in a new language. The lambda keeps pointers to string literals, which
        // stay valid after this local table is gone. Empty captions stay empty.
        QAction* action = AddAction(QString::fromLatin1(a.name), QString::fromLatin1(a.category), QString(), QString());
        FLanguageTexts.Add(action,
                           [this, action, caption = a.caption, hint = a.hint]
                           {
                               action->setText(*caption != 0 ? tr(caption) : QString());
                               SetActionHint(action, *hint != 0 ? tr(hint) : QString());
                           });
    }

    // The behaviour the window itself needs; the other actions come with
    // their own windows.
    connect(Action(QStringLiteral("actFileExit")), &QAction::triggered, this,
            [this]
            {
                // Set before close(), because FormCloseQuery reads it while the close is handled:
                // with the flag set the window really closes and does not hide in the tray.
                FExitRequested = true;
                close();
            });
    connect(Action(QStringLiteral("actOpen")), &QAction::triggered, this, [] { ShowMainWindow(); });
    connect(Action(QStringLiteral("actChangeRole")), &QAction::triggered, this,
            [this] { FEnvironment.ChangeRole(); });
    connect(Action(QStringLiteral("actHelpAbout")), &QAction::triggered, this,
            [] { ShowAboutBox(); });
    connect(Action(QStringLiteral("actUserManual")), &QAction::triggered, this,
            [this]
            {
                QAction* manual = Action(QStringLiteral("actUserManual"));
                // Disabled while the launcher works, so that it cannot be started twice. The item
                // comes back here if the start throws, and otherwise in UserManualLauncherDone
                // when the launcher reports its end.
                manual->setEnabled(false);
                try
                {
                    StartUserManual(GetUserManualFileName(), Handle(), KM_ACROBAT_INSTALL_NOTIFY);
                }
                catch (const std::exception& error)
                {
                    manual->setEnabled(true);
                    ShowError(QString::fromUtf8(error.what()));
                }
            });
    Action(QStringLiteral("actVideoCall"))->setEnabled(false);
    ConnectActionEffects();
}

namespace
{

const char* const OwnCaptionProperty = "OwnCaption";

// A menu item that names its command in its own words (the popup's
// "Answer" for the connect command) keeps them whatever the command's
// caption becomes.
void SetOwnCaption(QAction* item, const QString& caption)
{
    item->setText(caption);
    item->setProperty(OwnCaptionProperty, true);
}

bool HasOwnCaption(const QAction* item)
{
    // A property that was never set reads as an invalid value, which toBool() turns into false.
    // Items without the mark therefore follow their command's caption.
    return item->property(OwnCaptionProperty).toBool();
}

} // namespace

// Makes a separate item that mirrors the command, instead of putting the command itself in the
// menu. One command can then have another caption or be hidden in a single menu, while a click on
// the item still triggers the shared command.
QAction* TUserMainForm::AddMenuItem(QMenu* menu, QAction* action, const QString& name)
{
    auto* item = new QAction(action->text(), menu);
    if (!name.isEmpty())
        item->setObjectName(name);
    // Items without a picture of their own show the desktop's icon of
    // their meaning, where the theme has one.
    if (action->icon().isNull())
        if (const TThemedPicture* picture = FindThemedMenuItem(action->objectName()))
            action->setIcon(ThemeIcon(picture->IconName));
    // A themed icon found above is put on the command itself, so its other items show it too. The
    // tool bar, built later, replaces it where it has a picture, and the follow function below
    // passes that change on.
    item->setIcon(action->icon());
    menu->addAction(item);
    // The caption follows the action's caption when that changes (not on
    // every state change); an item with a caption of its own keeps it.
    auto follow = [item, action, lastText = action->text()]() mutable
    {
        // The last caption lives inside the lambda, which is why it is mutable. Comparing with it
        // means that a mere change of the enabled state does not overwrite a text given to the
        // item in another way.
        if (action->text() != lastText)
        {
            lastText = action->text();
            if (!HasOwnCaption(item))
                item->setText(lastText);
        }
        item->setStatusTip(action->statusTip());
        item->setEnabled(action->isEnabled());
        // The session popup hides the commands a session does not offer on
        // its items only: a hidden action could not run in Qt, and the
        // tool buttons and drops still run the action.
        item->setVisible(action->isVisible() && !item->property("HiddenBySession").toBool());
        item->setCheckable(action->isCheckable());
        item->setChecked(action->isChecked());
        item->setIcon(action->icon());
    };
    // Called once directly, so the item starts with the command's present state; the connection
    // after it handles later changes. The item is the connection's context, so the connection ends
    // when the item is deleted.
    follow();
    connect(action, &QAction::changed, item, follow);
    connect(item, &QAction::triggered, action, [action] { action->trigger(); });
    FMenuItems.emplace_back(item, action);
    return item;
}

// Copies captions and states from the commands again after a language change. Captions are set
// without comparing them to the last one, unlike in AddMenuItem. The rule for visibility is the
// same in both places and must stay so, or commands hidden for a session would reappear.
void TUserMainForm::RebindMenuItems()
{
    for (const auto& [item, action] : FMenuItems)
    {
        if (!HasOwnCaption(item))
            item->setText(action->text());
        item->setEnabled(action->isEnabled());
        item->setVisible(action->isVisible() && !item->property("HiddenBySession").toBool());
    }
}

void TUserMainForm::BuildMenus()
{
    QMenuBar* mainMenu = menuBar();
    mainMenu->setObjectName(QStringLiteral("MainMenu"));
    // Returns null for a name missing from the action table, and AddMenuItem would then fail, so a
    // new menu entry needs its action in BuildActions first.
    const auto act = [this](const char* name) { return Action(QString::fromLatin1(name)); };
    // A menu whose title follows the language.
    const auto addMenu = [this](auto* owner, const char* title)
    {
        QMenu* menu = owner->addMenu(QString());
        FLanguageTexts.Add(menu, [menu, title] { menu->setTitle(tr(title)); });
        return menu;
    };

    QMenu* file = addMenu(mainMenu, QT_TR_NOOP("&File"));
    AddMenuItem(file, act("actChangeRole"), QStringLiteral("miSwitchtoOperatorMode"));
    file->addSeparator();
    AddMenuItem(file, act("actNewInstance"), QStringLiteral("miNew"));
    file->addSeparator();
    AddMenuItem(file, act("actBind"));
    AddMenuItem(file, act("actCancelBind"));
    file->addSeparator();
    AddMenuItem(file, act("actUserPreferences"));
    AddMenuItem(file, act("actLanguage"));
    AddMenuItem(file, act("actChangePassword"));
    file->addSeparator();
    AddMenuItem(file, act("actFileExit"));

    QMenu* actions = addMenu(mainMenu, QT_TR_NOOP("&Actions"));
    for (const char* name : {"actConference", "actVideoCall", "actVoiceCall", "actIM", "actChat"})
        AddMenuItem(actions, act(name));
    actions->addSeparator();
    QMenu* presence = addMenu(actions, QT_TR_NOOP("P&resence"));
    presence->setObjectName(QStringLiteral("miPresence"));
    // These menus are collected so that they can be treated together; two more join the list
    // further down.
    FPresenceMenus.push_back(presence);

    QMenu* view = addMenu(mainMenu, QT_TR_NOOP("&View"));
    for (const char* name :
         {"actViewAddressBook", "actViewVoiceMail", "actViewLogFile", "actViewParkingList"})
        AddMenuItem(view, act(name));
    view->addSeparator();
    AddMenuItem(view, act("actViewUserDevices"));

    QMenu* call = addMenu(mainMenu, QT_TR_NOOP("&Call"));
    call->menuAction()->setVisible(false);
    AddMenuItem(call, act("actConnect"));
    AddMenuItem(call, act("actReject"));
    call->addSeparator();
    for (const char* name : {"actHold", "actRetrieve", "actDisconnect"})
        AddMenuItem(call, act(name));
    call->addSeparator();
    AddMenuItem(call, act("actTransfer"));

    QMenu* help = addMenu(mainMenu, QT_TR_NOOP("&Help"));
    AddMenuItem(help, act("actHelpTopics"));
    AddMenuItem(help, act("actUserManual"));
    help->addSeparator();
    AddMenuItem(help, act("actWebSite"));
    help->addSeparator();
    AddMenuItem(help, act("actHelpAbout"));
    help->addSeparator();
    QAction* whatsThis = help->addAction(QString());
    FLanguageTexts.Add(whatsThis, [whatsThis] { whatsThis->setText(tr("What's this?")); });
    whatsThis->setObjectName(QStringLiteral("miWhatsIt"));
    whatsThis->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1));

    auto* commands = new QMenu(this);
    commands->setObjectName(QStringLiteral("Commands"));
    FCommands = commands;
    QAction* answer = AddMenuItem(commands, act("actConnect"));
    // The popup calls the connect command "Answer". The caption is registered like the other texts
    // and marked as the item's own, so a language change translates it, while a changed command
    // caption leaves it alone.
    FLanguageTexts.Add(answer, [answer] { SetOwnCaption(answer, tr("&Answer")); });
    for (const char* name : {"actReject", "actSendToVM", "actRetrieveFromVM", "actEncryption"})
        AddMenuItem(commands, act(name));
    commands->addSeparator();
    for (const char* name : {"actHold", "actRetrieve", "actDisconnect", "actPark"})
        AddMenuItem(commands, act(name));
    commands->addSeparator();
    AddMenuItem(commands, act("actTransfer"));
    AddMenuItem(commands, act("actTransferTo"));
    // The item is the command itself with one target and opens the
    // submenu of targets with more.
    FTransferToSubItem = commands->addAction(tr("Transfer to"));
    FTransferToSubItem->setObjectName(QStringLiteral("miTransferToSub"));
    FTransferToSubItem->setVisible(false);
    FTransferToSub = new QMenu(commands);
    AddMenuItem(commands, act("actSendToUserVM"));
    commands->addSeparator();
    AddMenuItem(commands, act("actOpenChat"));
    commands->addSeparator();
    AddMenuItem(commands, act("actTakeSessionNotes"));
    commands->addSeparator();
    AddMenuItem(commands, act("actAddToAddressBook"));

    auto* boundPopup = new QMenu(this);
    boundPopup->setObjectName(QStringLiteral("BoundPopup"));
    AddMenuItem(boundPopup, act("actBind"));
    AddMenuItem(boundPopup, act("actCancelBind"));
    QAction* recentSeparator = boundPopup->addSeparator();
    recentSeparator->setObjectName(QStringLiteral("RecentlyBoundItem2"));
    recentSeparator->setVisible(false);
    FRecentlyBoundItem2 = recentSeparator;
    QMenu* bindRecent = addMenu(boundPopup, QT_TR_NOOP("Bind Recent"));
    bindRecent->setObjectName(QStringLiteral("miBindRecent"));
    bindRecent->menuAction()->setVisible(false);
    FBindRecent = bindRecent;

    for (const char* name : {"PresencePopup", "QuickVMPopup", "PopupCall"})
    {
        auto* popup = new QMenu(this);
        popup->setObjectName(QString::fromLatin1(name));
        // PresencePopup goes to the front of the list and the tray's submenu is added at the end,
        // which gives the order PresencePopup, miPresence, miTrayPresence.
        if (popup->objectName() == QLatin1String("PresencePopup"))
            FPresenceMenus.insert(FPresenceMenus.begin(), popup);
    }

    FTrayPopup = new QMenu(this);
    FTrayPopup->setObjectName(QStringLiteral("TrayPopup"));
    QMenu* trayPresence = addMenu(FTrayPopup, QT_TR_NOOP("P&resence"));
    trayPresence->setObjectName(QStringLiteral("miTrayPresence"));
    FPresenceMenus.push_back(trayPresence);
    FTrayPopup->addSeparator();
    QAction* open = AddMenuItem(FTrayPopup, act("actOpen"), QStringLiteral("miOpen"));
    FTrayPopup->setDefaultAction(open);
    FTrayPopup->addSeparator();
    AddMenuItem(FTrayPopup, act("actFileExit"), QStringLiteral("miExit"));
}

// Builds the page from top to bottom: tool bar, presence bar, phone functions, the splitter
// between sessions and buddies, tickers and status line. It has no parent here; the notebook takes
// it over when it is added.
QWidget* TUserMainForm::BuildLoggedInPage()
{
    QWidget* page = NamedPanel(QStringLiteral("LoggedIn"), nullptr);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FToolBar = new QToolBar(page);
    FToolBar->setObjectName(QStringLiteral("ToolBar"));
    FToolBar->setIconSize(QSize(20, 20));
    FToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    FToolBar->setMovable(false);
    // Each button shows the tool-bar picture of its meaning (the pictures
    // are in the order of their resource names).
    const struct
    {
        const char* button;
        const char* action;
        int picture;
    } buttons[] = {{"tbConference", "actConference", TB_PICTURE_CONF_CALL},
                   {"tbVideoCall", "actVideoCall", TB_PICTURE_VIDEO_CALL},
                   {"tbVoiceCall", "actVoiceCall", TB_PICTURE_VOICE_CALL},
                   {"tbIM", "actIM", TB_PICTURE_INSTANT_MSG},
                   {"tbChat", "actChat", TB_PICTURE_CHAT},
                   {"tbKill", "actKill", TB_PICTURE_DISCONNECT},
                   {"tbHold", "actHoldRetrieve", TB_PICTURE_HOLD},
                   {"tbTransfer", "actTransferCall", TB_PICTURE_TRANSFER},
                   {"tbVoicemail", "actViewVoiceMail", TB_PICTURE_VOICE_MAIL},
                   {"tbAddressBook", "actViewAddressBook", TB_PICTURE_ADDRESS_BOOK},
                   {"tbPickup", "actViewParkingList", TB_PICTURE_PARK_CALL}};
    for (const auto& b : buttons)
    {
        // The picture is set on the shared action, so the menu items of the same command change
        // with it. The object name goes to the button that the tool bar made, which is a widget
        // separate from the action.
        QAction* action = Action(QString::fromLatin1(b.action));
        // One icon for both states: the disabled look is its disabled mode.
        if (const QIcon* icon = GetToolbarIcon(b.picture); icon && !icon->isNull())
            action->setIcon(*icon);
        FToolBar->addAction(action);
        if (QWidget* button = FToolBar->widgetForAction(action))
        {
            button->setObjectName(QString::fromLatin1(b.button));
            button->setFixedHeight(26);
        }
    }
    layout->addWidget(FToolBar);
    InstallToolbarDropTargets();

    FPresenceBar = new QToolBar(page);
    FPresenceBar->setObjectName(QStringLiteral("PresenceBar"));
    FPresenceBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    FPresenceBar->hide();
    layout->addWidget(FPresenceBar);

    QWidget* phone = NamedPanel(QStringLiteral("PhoneFunctionsPanel"), page);
    BuildPhoneFunctionsPanel(phone);
    layout->addWidget(phone);

    QWidget* mainPanel = NamedPanel(QStringLiteral("MainPanel"), page);
    auto* mainLayout = new QVBoxLayout(mainPanel);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    QWidget* listHolder = NamedPanel(QStringLiteral("ListHolderPanel"), mainPanel);
    auto* listLayout = new QHBoxLayout(listHolder);
    listLayout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(Qt::Horizontal, listHolder);
    splitter->setObjectName(QStringLiteral("SessionBuddySplitter"));
    splitter->setOpaqueResize(true);
    splitter->setHandleWidth(3);
    FSessionHolderPanel = NamedPanel(QStringLiteral("SessionHolderPanel"), splitter);
    FSessionHolderPanel->setMinimumWidth(SESSION_AREA_MIN_WIDTH);
    FSessionHolderPanel->resize(SESSION_AREA_INITIAL_WIDTH, FSessionHolderPanel->height());
    // Two widths are kept: the one wanted for the session area, used until the window is laid out,
    // and the last one the splitter accepted, to which a refused drag returns.
    FSessionAreaWidth = SESSION_AREA_INITIAL_WIDTH;
    FAcceptedSessionWidth = SESSION_AREA_INITIAL_WIDTH;
    // The frames are placed by the chain of layout panels, not by a
    // layout: the window may shrink below the frames' minimum heights, and
    // then the frames above the last one give the height.
    FSessionRootPanel = new TSessionLayoutPanel(FSessionHolderPanel);
    FSessionRootPanel->setObjectName(QStringLiteral("SessionLayoutPanel"));
    // With no layout on this panel nothing would follow its size. The filter lets eventFilter see
    // its resize events and arrange the chain of frames.
    FSessionHolderPanel->installEventFilter(this);
    // The list comes before the frame, because it owns the appearance that the user's frame and
    // the group frames share.
    FFrames = std::make_unique<TSessionsFrameList>(FEnvironment.SessionArea());
    FUserSessionsFrame = new TSessionsFrame(FEnvironment.SessionArea(), FSessionRootPanel);
    FUserSessionsFrame->setObjectName(QStringLiteral("UserSessionsFrame"));
    FUserSessionsFrame->SetAppearance(&FFrames->Appearance());
    FUserSessionsFrame->SetOwner(this);
    FUserSessionsFrame->SetGroup(GetNullGroupId());
    FUserSessionsFrame->SetCallbacks(FrameCallbacks());
    FFrames->SetUserFrame(FUserSessionsFrame);
    FFrames->Add(FUserSessionsFrame);
    FSessionRootPanel->SetFrame(FUserSessionsFrame);
    // The environment receives a plain pointer to the list, so FormDestroy has to take it back
    // before the list is destroyed.
    FEnvironment.SetSessionFrames(FFrames.get());
    WhiteBackground(FSessionHolderPanel);

    FBuddyPanel = NamedPanel(QStringLiteral("BuddyPanel"), splitter);
    auto* buddyLayout = new QVBoxLayout(FBuddyPanel);
    buddyLayout->setContentsMargins(0, 0, 0, 0);
    TQVDirectoryViewFrame::TEnvironment directory;
    // The storage is asked for at each use and not fetched here: the page is built before the user
    // has logged on, and UserStorage() can be null.
    directory.UserStorage = [this] { return FEnvironment.UserStorage(); };
    directory.ActiveModeGroup = [this] { return FEnvironment.SessionArea().ActiveModeGroup(); };
    FQVDirectoryViewFrame = new TQVDirectoryViewFrame(FBuddyPanel, std::move(directory));
    FQVDirectoryView = FQVDirectoryViewFrame;
    FACDGroupMembersFrame = new TACDGroupMembersFrame(FBuddyPanel);
    FACDGroupMembers = FACDGroupMembersFrame;
    FBuddyListFrame = new TBuddyListFrame(
        FBuddyPanel, [this] { return FEnvironment.UserStorage(); },
        [] { return InstalledAddressBookServices() != nullptr ? &InstalledAddressBookServices()->Buddies() : nullptr; });
    FBuddyList = FBuddyListFrame;
    for (QWidget* frame : {FQVDirectoryView, FACDGroupMembers, FBuddyList})
        buddyLayout->addWidget(frame);
    // Three frames share the right-hand pane, and it starts with the buddy list.
    // KM_ACTIVE_USER_MODE_CHANGED later decides which of them shows.
    FQVDirectoryView->hide();
    FACDGroupMembers->hide();
    WhiteBackground(FBuddyPanel);
    // Both panels already have the splitter as parent. Adding them again in this order makes the
    // session area index 0 and the buddy pane index 1, which the stretch factor and the sizes rely
    // on. Extra width then goes to the buddy pane.
    splitter->addWidget(FSessionHolderPanel);
    splitter->addWidget(FBuddyPanel);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);
    connect(splitter, &QSplitter::splitterMoved, this,
            [this, splitter](int position, int)
            {
                // The signal comes after the handle has moved, so a position that is too small
                // cannot be prevented. It is undone by going back to the last accepted width.
                if (SessionBuddySplitterCanResize(position))
                {
                    FAcceptedSessionWidth = position;
                    return;
                }
                const int total = splitter->width() - splitter->handleWidth();
                // In a splitter 480 wide with a handle of 3 and an accepted width of 239, the
                // panes become 239 and 238. The lower limit of 0 keeps a very narrow window from
                // giving a negative size.
                splitter->setSizes({FAcceptedSessionWidth, std::max(0, total - FAcceptedSessionWidth)});
            });
    splitter->setSizes({SESSION_AREA_INITIAL_WIDTH, 400});
    listLayout->addWidget(splitter);
    mainLayout->addWidget(listHolder, 1);

    QWidget* ticker = NamedPanel(QStringLiteral("TickerPanel"), mainPanel);
    auto* tickerLayout = new QVBoxLayout(ticker);
    tickerLayout->setContentsMargins(0, 0, 0, 0);
    tickerLayout->setSpacing(0);
    QWidget* missed = NamedPanel(QStringLiteral("MissedCallsTickerPanel"), ticker);
    missed->setFixedHeight(32);
    QWidget* vm = NamedPanel(QStringLiteral("VMTickerPanel"), ticker);
    vm->setFixedHeight(62);
    FVMTickerImage = NamedLabel(QStringLiteral("VMTickerImage"), QString(), vm);
    FVMTickerImage->setGeometry(6, 2, 28, 26);
    FVMTickerImage->setAlignment(Qt::AlignCenter);
    tickerLayout->addWidget(missed);
    tickerLayout->addWidget(vm);
    // The quick-access line's player sits hidden on the Images page.
    FMediaPlayer = new TMediaPlayer(this);
    FMediaPlayer->setObjectName(QStringLiteral("MediaPlayer"));
    FMediaPlayer->hide();
    // The voicemail services are passed as a function, so the tickers ask the environment at the
    // time of use.
    FTickers = std::make_unique<TUserMainTickers>(
        ticker, missed, vm, [this]() -> IVoicemailServices& { return FEnvironment.Voicemail(); }, FMediaPlayer);
    TQuickVoiceMail& quick = FTickers->QuickVoiceMail();
    quick.OnAddToAddressBook = [this](const QString& name, const QString& number)
    { FEnvironment.AddressBook().AddToAddressBook(name, number); };
    quick.OnCallBack = [this](const QString& address, const QPoint& at)
    { FEnvironment.Calls().ShowDialDialog(1, at, address); };
    FTickers->OnShowCallLog = [this] { Action(QStringLiteral("actViewLogFile"))->trigger(); };
    FTickers->OnDismissMissedCalls = [this] { FEnvironment.Calls().ResetMissedCalls(); };
    FTickers->OnShowVoiceMail = [this] { FEnvironment.Voicemail().ShowVoiceMailView(true); };
    mainLayout->addWidget(ticker);
    layout->addWidget(mainPanel, 1);

    QWidget* status = NamedPanel(QStringLiteral("StatusPanel"), page);
    FStatusLine = std::make_unique<TUserMainStatusLine>(status);
    // The popup opens with its top left corner at the lower left corner of the text. It is looked
    // up when clicked, so nothing happens if no menu has that name.
    FStatusLine->PresenceText()->OnClick = [this](QObject*)
    {
        if (auto* popup = findChild<QMenu*>(QStringLiteral("PresencePopup")))
            popup->popup(FStatusLine->PresenceText()->mapToGlobal(
                QPoint(0, FStatusLine->PresenceText()->height())));
    };
    // Hands the click to the text beside it, so the menu opens at the same place for both. The
    // handler ignores its argument, hence the null.
    FStatusLine->CurrentPresenceImage()->OnClick = [this] { FStatusLine->PresenceText()->OnClick(nullptr); };
    // The call-handling status opens the preferences on "Call Handling".
    FStatusLine->CHRStatusImage()->OnClick = [this] { FEnvironment.Preferences().ShowUserPreferences(9); };
    // The links are reached by Tab and clicked by Enter or Space.
    FStatusLine->PresenceText()->setFocusPolicy(Qt::TabFocus);
    FStatusLine->BoundDeviceStateText()->setFocusPolicy(Qt::TabFocus);
    FStatusLine->BoundDeviceStateText()->OnClick = [this](QObject*)
    {
        if (auto* popup = findChild<QMenu*>(QStringLiteral("BoundPopup")))
            popup->popup(FStatusLine->BoundDeviceStateText()->mapToGlobal(
                QPoint(0, FStatusLine->BoundDeviceStateText()->height())));
    };
    layout->addWidget(status);
    return page;
}

// Shared by the pages for a forced logout and for a deleted account. The name of the link also
// chooses what it does: "ImmediateLogoutText" logs on again, and another name closes the program,
// so renaming the link changes its effect.
QWidget* TUserMainForm::BuildInformationPage(const QString& name, TText header, TText body, const QString& linkName,
                                             TText linkCaption, bool boldBody)
{
    QWidget* page = NamedPanel(name, nullptr);
    WhiteBackground(page);
    auto* layout = new QVBoxLayout(page);
    QLabel* headerLabel = NamedLabel(QString(), QString(), page);
    // The lambda owns a copy of the text function and can produce the caption again for another
    // language.
    FLanguageTexts.Add(headerLabel, [headerLabel, header] { headerLabel->setText(header()); });
    QFont headerFont = headerLabel->font();
    headerFont.setBold(true);
    headerFont.setPointSize(headerFont.pointSize() + 4);
    headerLabel->setFont(headerFont);
    layout->addWidget(headerLabel);
    QLabel* bodyLabel = NamedLabel(QString(), QString(), page);
    FLanguageTexts.Add(bodyLabel, [bodyLabel, body] { bodyLabel->setText(body()); });
    bodyLabel->setWordWrap(true);
    if (boldBody)
    {
        QFont bodyFont = bodyLabel->font();
        bodyFont.setBold(true);
        bodyLabel->setFont(bodyFont);
        bodyLabel->setAlignment(Qt::AlignCenter);
    }
    layout->addWidget(bodyLabel);
    layout->addStretch(1);
    auto* link = NewStatusLink(QString(), page);
    FLanguageTexts.Add(link, [link, linkCaption] { link->setText(linkCaption()); });
    link->setObjectName(linkName);
    if (linkName == QLatin1String("ImmediateLogoutText"))
        link->OnClick = [this](QObject*) { ImmediateLogoutTextClick(); };
    else
        link->OnClick = [this](QObject*) { ImmediateExitTextClick(); };
    layout->addWidget(link);
    return page;
}

// Makes an empty white panel that fills the page; FormCreate later installs the painting of the
// logo on it.
QWidget* TUserMainForm::BuildLoggedOutPage()
{
    QWidget* page = NamedPanel(QStringLiteral("LoggedOut"), nullptr);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    FMainLoggedOutPanel = NamedPanel(QStringLiteral("MainLoggedOutPanel"), page);
    WhiteBackground(FMainLoggedOutPanel);
    layout->addWidget(FMainLoggedOutPanel);
    return page;
}

QWidget* TUserMainForm::BuildRestoreConnectionPage()
{
    QWidget* page = NamedPanel(QStringLiteral("RestoreConnection"), nullptr);
    WhiteBackground(page);
    auto* layout = new QVBoxLayout(page);
    QLabel* header = NamedLabel(QString(), QString(), page);
    FLanguageTexts.Add(header, [header] { header->setText(tr("Connection lost")); });
    QFont headerFont = header->font();
    headerFont.setBold(true);
    headerFont.setPointSize(headerFont.pointSize() + 4);
    header->setFont(headerFont);
    layout->addWidget(header);
    QLabel* trying = NamedLabel(QStringLiteral("TryToRestoreConnectionLabel"), QString(), page);
    FLanguageTexts.Add(trying, [trying] { trying->setText(tr("Trying to restore connection...")); });
    layout->addWidget(trying);
    FMainRestoreConnectionPanel = NamedPanel(QStringLiteral("MainRestoreConnectionPanel"), page);
    WhiteBackground(FMainRestoreConnectionPanel);
    layout->addWidget(FMainRestoreConnectionPanel, 1);
    auto* footer = new QHBoxLayout();
    // Shows this start text until the one-second timer writes the time since the link was lost.
    FElapsedTimeText = NamedLabel(QStringLiteral("ElapsedTimeText"), QStringLiteral("00.00"), page);
    footer->addWidget(FElapsedTimeText);
    footer->addStretch(1);
    auto* close = NewStatusLink(QString(), page);
    FLanguageTexts.Add(close, [close] { close->setText(tr("Close")); });
    close->setObjectName(QStringLiteral("ImmediateExitText"));
    close->OnClick = [this](QObject*) { ImmediateExitTextClick(); };
    footer->addWidget(close);
    layout->addLayout(footer);
    return page;
}

QWidget* TUserMainForm::BuildImagesPage()
{
    QWidget* page = NamedPanel(QStringLiteral("Images"), nullptr);
    // Takes the player from the form, its first parent. It must exist by now, and it stays hidden
    // on this page, where nothing but its sound is needed.
    FMediaPlayer->setParent(page);
    FMediaPlayer->hide();
    return page;
}

// Makes the timers but starts none of them. The one-second timer starts after the logon sequence,
// the connection check after a login, the restore timer when the link is lost, and the roaming
// timer with a change of the buddies or the address book.
void TUserMainForm::BuildTimers()
{
    const auto timer = [this](const char* name, int interval, void (TUserMainForm::*handler)())
    {
        auto* t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(interval);
        connect(t, &QTimer::timeout, this, handler);
        return t;
    };
    FOneSecondRefreshTimer =
        timer("OneSecondRefreshTimer", 1000, &TUserMainForm::OneSecondRefreshTimerTimer);
    FConnectionCheckTimer =
        timer("ConnectionCheckTimer", 5000, &TUserMainForm::ConnectionCheckTimerTimer);
    FRestoreConnectionTimer =
        timer("RestoreConnectionTimer", 2000, &TUserMainForm::RestoreConnectionTimerTimer);
    FRoamingDataSaveTimer =
        timer("RoamingDataSaveTimer", 60000, &TUserMainForm::RoamingDataSaveTimerTimer);
}

// ---- creation and destruction -------------------------------------------------

void TUserMainForm::FormCreate()
{
    if (IsDCXMode())
        RegisterWithDCX();
    // The window owns this object as its parent and deletes it, so no pointer is kept.
    new TSettingChangeRebroadcast(FEnvironment, this);
    const auto buffered = [this](QWidget* control, bool updateRectOnly)
    {
        if (control == nullptr)
            return;
        // Each state has its own heap object, so its address stays the same while the vector
        // grows. FormDestroy uses the same objects to take the painting off again.
        auto state = std::make_unique<TBufferedPaintState>();
        InstallBufferedPaint(*state, control, updateRectOnly);
        FBufferedPaints.push_back(std::move(state));
    };
    for (const char* name : {"ToolBar", "PresenceBar", "ListHolderPanel", "VMTickerPanel",
                             "StatusPanel", "MissedCallsTickerPanel"})
        buffered(findChild<QWidget*>(QString::fromLatin1(name)), true);
    for (const char* name : {"bDTMFStar", "bDTMFSharp", "bDTMF0", "bDTMF1", "bDTMF2", "bDTMF3",
                             "bDTMF4", "bDTMF5", "bDTMF6", "bDTMF7", "bDTMF8", "bDTMF9",
                             "bPhoneStubDND", "bPhoneStubConference", "bPhoneStubMute"})
        buffered(findChild<QWidget*>(QString::fromLatin1(name)), false);

    // Two things are installed on this panel, first the buffered painting and then the picture.
    // FormDestroy removes them in the opposite order.
    InstallBufferedPaint(FRestorePanelPaint.BufferedPaint, FMainRestoreConnectionPanel, false);
    InstallPicturePanel(FRestorePanelPaint.PicturePanel, FMainRestoreConnectionPanel,
                        GetLogoPicture(), Qt::white);
    InstallPicturePanel(FLoggedOutPanelPaint, FMainLoggedOutPanel, GetLogoPicture(), Qt::white);
    if (const QImage* voicemail = GetVoicemailImage())
        FVMTickerImage->setPixmap(QPixmap::fromImage(*voicemail));

    // No restoration is running yet. This keeps the one-second tick from writing an elapsed time
    // and a late report from starting the restore timer.
    FRestorationFinished = true;
    // Hidden until RebuildSessionArea knows whether the user role is active and shows the frame
    // accordingly.
    FUserSessionsFrame->hide();
    LocalizeHyperTexts(this, DictionaryHolder() != nullptr ? &DictionaryHolder()->Dictionary() : nullptr);

    // The window shows while the directory fills; the rest of the sequence
    // (KM_LOGIN last) follows the refresh.
    FEnvironment.StartAfterSuccessLogin([window = QPointer<TUserMainForm>(this)](TStepResult result) {
        // The callback can come after the window was deleted. The QPointer is null by then, and
        // the result is dropped.
        if (window != nullptr)
            window->AfterLogonSequenceEnded(result);
    });
}

void TUserMainForm::AfterLogonSequenceEnded(TStepResult result)
{
    if (result == STEP_CANCELLED)
    {
        // Posted and not called, so this callback returns first; WindowProcedure then ends the
        // program when the message arrives.
        PostMessageA(Handle(), WM_QUIT, 0, 0);
        return;
    }
    // A starter given in the options takes the place of the thread that waits for a whole second.
    // After this first start the timer arms itself again at each tick.
    if (FStartAtWholeSecond)
        FStartAtWholeSecond(FOneSecondRefreshTimer);
    else
        new TStartTimerInWholeSecondThread(
            FOneSecondRefreshTimer); // starts itself and frees itself
}

// Takes apart what the constructor connected while the members still exist. The frames are child
// widgets, which Qt deletes after this class's members are gone, so by then they must no longer
// point to the appearance inside FFrames or to this window as owner.
void TUserMainForm::FormDestroy()
{
    FEnvironment.SetSessionFrames(nullptr);
    // Handled apart from the loop, because the user's frame is not in the list while the user role
    // is inactive.
    FUserSessionsFrame->SetOwner(nullptr);
    FUserSessionsFrame->SetAppearance(nullptr);
    for (int i = 0; i < FFrames->GetCount(); ++i)
    {
        FFrames->GetFrame(i)->SetOwner(nullptr);
        FFrames->GetFrame(i)->SetAppearance(nullptr);
    }
    delete FTrayIcon;
    // Cleared so that nothing later in the destruction uses the deleted icon.
    FTrayIcon = nullptr;
    RemovePicturePanel(FLoggedOutPanelPaint);
    RemovePicturePanel(FRestorePanelPaint.PicturePanel);
    RemoveBufferedPaint(FRestorePanelPaint.BufferedPaint);
    for (auto& state : FBufferedPaints)
        RemoveBufferedPaint(*state);
    FBufferedPaints.clear();
    FEnvironment.UnregisterReceiver();
}

// ---- pages and named operations ------------------------------------------------

int TUserMainForm::CurrentPage() const
{
    return FNotebook->currentIndex();
}

void TUserMainForm::SetPage(TUserMainPage page)
{
    FNotebook->setCurrentIndex(page);
}

void TUserMainForm::UpdateCaption()
{
    // The two-argument form of arg() fills both places in one pass, so a login name that contains
    // "%2" is not mistaken for a placeholder. A full title looks like "QVOR User: alice - North
    // [Foreign]"; without a login just the part up to the name is shown.
    QString caption = QStringLiteral("%1: %2").arg(tr("QVOR User"), FEnvironment.LoginName());
    if (FEnvironment.IsLoggedIn())
    {
        const QString system = FEnvironment.OwnSystemName();
        if (!system.isEmpty())
            caption = QStringLiteral("%1 - %2").arg(caption, system);
        if (FEnvironment.OwnEntityForeign())
            caption = QStringLiteral("%1 [Foreign]").arg(caption);
    }
    setWindowTitle(caption);
    // The application's title follows (the task bar and the other
    // windows' titles show it).
    QGuiApplication::setApplicationDisplayName(caption);
}

void TUserMainForm::LoadLayout()
{
    TAbstractStorage* storage = FEnvironment.UserStorage();
    if (storage == nullptr)
        return;
    storage->SetSection(QString::fromLatin1(MainSection));
    // The window's placement is read before the session width, because the splitter's width, from
    // which the sizes are worked out, depends on it.
    storage->ReadPlacement(QStringLiteral("Placement"), this);
    // A missing entry keeps the current width, and a stored 0 or negative number becomes 1. If the
    // window has not been shown yet, the value waits here until showEvent applies it.
    FSessionAreaWidth =
        std::max(1, storage->ReadInteger(QStringLiteral("SessionAreaWidth"), SessionAreaWidth()));
    ApplySessionAreaWidth();
    // Last, since the buddy list has a section of its own and the storage remembers the section
    // that was set.
    FBuddyListFrame->LoadSettings();
}

int TUserMainForm::SessionAreaWidth() const
{
    // Until the window is first laid out the panel's own width means
    // nothing; afterwards it keeps the user's width while hidden too (in
    // the tray, or behind another page).
    return FSessionAreaShown ? FSessionHolderPanel->width() : FSessionAreaWidth;
}

void TUserMainForm::ApplySessionAreaWidth()
{
    auto* splitter = findChild<QSplitter*>(QStringLiteral("SessionBuddySplitter"));
    if (splitter == nullptr || !FSessionAreaShown)
        return; // applied when the window is first shown
    // A stored width of 600 in a splitter 480 wide would leave -123 for the buddy pane; the limit
    // turns that into 0, and the splitter then settles the sizes within the panes' minimums.
    const int rest = splitter->width() - splitter->handleWidth() - FSessionAreaWidth;
    splitter->setSizes({FSessionAreaWidth, std::max(0, rest)});
}

void TUserMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!FSessionAreaShown)
    {
        // Set before ApplySessionAreaWidth, which returns without doing anything while the flag is
        // false.
        FSessionAreaShown = true;
        // Logged once the user-interface thread is free again after the
        // first show: from here on the window answers the user.
        QTimer::singleShot(0, this, [this] {
            DebugPrint(QStringLiteral("main_window"), 2, FEnvironment.LoginName() + QStringLiteral(": Main window shown"));
        });
        ApplySessionAreaWidth();
        // Read back from the panel, because the splitter may have given it another width than the
        // one asked for.
        FAcceptedSessionWidth = FSessionHolderPanel->width();
        // RebuildSessionArea may have run before the first show, when the area had no meaningful
        // height. It left this flag, and the stored heights are applied now that the real height
        // is known.
        if (FSessionHeightsPending)
        {
            ApplySessionHeights();
            HighlightActiveFrame();
            FFrames->RefreshAll();
        }
    }
}

void TUserMainForm::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    // This event comes both when the window gains and when it loses the focus. The test lets just
    // the first case through.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TUserMainForm::FormActivate()
{
    IPreferencesServices& preferences = FEnvironment.Preferences();
    // Once the user has come to the window, the sound for new voice messages has done its work, so
    // its condition is removed.
    preferences.RemoveSoundCondition(preferences.NewVoiceMailSoundCondition());
}

void TUserMainForm::SaveLayout()
{
    // Without this a logout or lost link before the first login would write the initial sizes over
    // the user's stored ones.
    if (!GLayoutLoaded)
        return;
    if (TAbstractStorage* storage = FEnvironment.UserStorage())
    {
        storage->SetSection(QString::fromLatin1(MainSection));
        storage->WritePlacement(QStringLiteral("Placement"), this);
        storage->WriteInteger(QStringLiteral("BuddyListWidth"), FBuddyPanel->width());
        storage->WriteInteger(QStringLiteral("SessionAreaWidth"), SessionAreaWidth());
        SaveSessionHeights();
        // Sections of their own: after the main window's values.
        FBuddyListFrame->SaveSettings();
        FQVDirectoryViewFrame->SaveColumns();
    }
    // Runs even when there is no storage; the layout flag above is the one thing that holds it
    // back.
    FEnvironment.SaveState();
}

void TUserMainForm::ApplyPreferences()
{
    RefreshSessions();
    UpdatePresenceBar();
    const bool onTop = FEnvironment.StayOnTop();
    // Changing a window flag makes Qt hide the window and create it anew. It is therefore done
    // just when the setting differs, and a window that was visible is shown again.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop)
    {
        const bool visible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (visible)
            show();
    }
}

void TUserMainForm::RefreshSessions()
{
    if (ISession* selected = FEnvironment.SelectedSession())
        UpdateSessionCommands(selected);
    FFrames->RefreshAll();
    // Asked a second time because the refresh can move the selection, for instance when the
    // selected session has ended. With nothing selected this step is skipped, so callers that must
    // also handle that case call UpdateSessionCommands themselves.
    if (ISession* selected = FEnvironment.SelectedSession())
        UpdateSessionCommands(selected);
    UpdateActions();
}

// ---- the session area -------------------------------------------------------------

TSessionsFrameCallbacks TUserMainForm::FrameCallbacks()
{
    TSessionsFrameCallbacks callbacks;
    // The first frame has index 0 and a frame outside the list has none, so neither may move up.
    callbacks.CanMoveUp = [this](TSessionsFrame& frame) { return FFrames->IndexOf(&frame) > 0; };
    callbacks.ResizeBy = [this](TSessionsFrame& frame, int delta)
    {
        // Changing one frame's height can move others as well; with redrawing off the area is
        // painted once, after they are in place.
        DisableRedraw(FSessionHolderPanel);
        FFrames->ResizeFrame(&frame, delta);
        EnableRedraw(FSessionHolderPanel);
    };
    callbacks.HeightsChanged = [this](TSessionsFrame&) { SaveSessionHeights(); };
    callbacks.Maximize = [this](TSessionsFrame& frame) { MaximizeFrame(frame); };
    return callbacks;
}

// Makes a group's frame at its minimum height with the session panel as parent for the time being.
// RebuildSessionArea then places it in a layout panel, and ApplySessionHeights gives it the stored
// height.
TSessionsFrame* TUserMainForm::CreateSessionsFrame(const TGroupId& groupId)
{
    auto* frame = new TSessionsFrame(FEnvironment.SessionArea(), FSessionHolderPanel);
    frame->SetAppearance(&FFrames->Appearance());
    frame->SetOwner(this);
    frame->SetGroup(groupId);
    frame->SetCallbacks(FrameCallbacks());
    frame->SetClientAligned(false);
    frame->resize(FSessionHolderPanel->width(), frame->MinHeight());
    return frame;
}

// Makes the frames match the active roles and groups: it takes the frames out of the old chain,
// drops, orders and creates group frames, builds a new chain, puts the user's frame back in front
// and applies the heights. Frames that remain are reused. Redrawing is off from start to end, so
// the steps between are not seen.
void TUserMainForm::RebuildSessionArea()
{
    DisableRedraw(FSessionHolderPanel);
    ISessionAreaEnvironment& area = FEnvironment.SessionArea();

    // The user's frame out of the list (it comes back first when the user
    // role is active), every other frame out of the chain.
    FUserSessionsFrame->SetGroup(GetNullGroupId());
    FUserSessionsFrame->SetCallbacks(FrameCallbacks());
    FUserSessionsFrame->SetClientAligned(false);
    FUserSessionsFrame->resize(FUserSessionsFrame->width(), FUserSessionsFrame->MinHeight());
    if (const int index = FFrames->IndexOf(FUserSessionsFrame); index >= 0)
        FFrames->Remove(index);
    // The frames are children of the old layout panels. Moving them out first saves them, since
    // deleting a panel below deletes its children too.
    for (int i = 0; i < FFrames->GetCount(); ++i)
        FFrames->GetFrame(i)->setParent(FSessionHolderPanel);

    // The group frames of the operator/agent role, in the order of the
    // user's group list; frames of groups the user left go.
    const bool agent = FEnvironment.IsRoleActive(1);
    const std::vector<TGroupId> groups = area.UserGroups();
    const auto isUserGroup = [&groups](const TGroupId& id)
    { return std::any_of(groups.begin(), groups.end(), [&id](const TGroupId& g) { return SameGroupId(g, id); }); };
    // Goes backwards so that a deletion does not shift the indices still to be visited. Without
    // the operator or agent role no group frame remains.
    for (int i = FFrames->GetCount() - 1; i >= 0; --i)
        if (!agent || !isUserGroup(FFrames->GetFrame(i)->GroupId()))
            FFrames->Delete(i);
    if (agent)
        for (size_t i = 0; i < groups.size(); ++i)
        {
            // Before step i the groups already handled are in their places. With groups A, B, C
            // and frames C, A, the first step moves A to the front, the second creates B at index
            // 1, and the third finds C already at index 2. The limit keeps the target of a move
            // inside the list.
            const int position = static_cast<int>(i);
            if (TSessionsFrame* frame = FFrames->FindByGroup(groups[i]))
                FFrames->Move(FFrames->IndexOf(frame), std::min(position, FFrames->GetCount() - 1));
            else
                FFrames->Insert(position, CreateSessionsFrame(groups[i]));
        }

    // A new chain of layout panels, one per group frame, each inside the
    // one before.
    FSessionRootPanel->SetNext(nullptr);
    // Each panel is the parent of the next, so deleting the first one removes the whole old chain.
    // The root's link to it was cleared above, and the pointer is reset for the loop that builds
    // the new chain.
    delete FSessionChain;
    FSessionChain = nullptr;
    TSessionLayoutPanel* previous = FSessionRootPanel;
    // The user's frame is not in the list at this point, so the chain holds the group frames
    // alone. The user's frame belongs to the root panel.
    for (int i = 0; i < FFrames->GetCount(); ++i)
    {
        auto* panel = new TSessionLayoutPanel(previous);
        panel->SetFrame(FFrames->GetFrame(i));
        FFrames->GetFrame(i)->SetClientAligned(false);
        FFrames->GetFrame(i)->show();
        panel->show();
        previous->SetNext(panel);
        if (FSessionChain == nullptr)
            FSessionChain = panel;
        previous = panel;
    }

    const bool user = FEnvironment.IsRoleActive(0);
    if (user)
        FFrames->Insert(0, FUserSessionsFrame);
    // Without the user role the root panel stays as the start of the chain but shows no frame.
    FSessionRootPanel->SetFrame(user ? FUserSessionsFrame : nullptr);
    FUserSessionsFrame->setVisible(user);
    // The mark was taken off the user's frame and the group frames above, so after this line the
    // last frame is the one that has it.
    if (FFrames->GetCount() > 0)
        FFrames->GetFrame(FFrames->GetCount() - 1)->SetClientAligned(true);
    for (int i = 0; i < FFrames->GetCount(); ++i)
    {
        FFrames->GetFrame(i)->UpdateGroupCaption();
        FFrames->GetFrame(i)->UpdateCallbackButton();
    }

    // Until the window is laid out the area's height means nothing.
    if (FSessionAreaShown)
        ApplySessionHeights();
    else
        FSessionHeightsPending = true;
    HighlightActiveFrame();
    FFrames->RefreshAll();
    ArrangeSessionArea();
    EnableRedraw(FSessionHolderPanel);
}

void TUserMainForm::ApplySessionHeights()
{
    // Cleared first, because SaveSessionHeights at the end of this method writes nothing while the
    // flag is set.
    FSessionHeightsPending = false;
    TAbstractStorage* storage = FEnvironment.UserStorage();
    const int area = FSessionHolderPanel->height();
    QStringList entries;
    if (storage != nullptr)
    {
        storage->SetSection(QString::fromLatin1(MainSection));
        // The stored value is a comma text of entries in the form group=height. A missing value
        // gives an empty list, and the frames then keep the heights they have.
        entries = CommaTextToStrings(storage->ReadString(QString::fromLatin1(SessionHeightsValue), QString()));
    }
    // From the last entry to the first: what names no frame's group, is
    // no height or does not fit the area goes; the rest is at least the
    // frame's minimum.
    for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i)
    {
        // Going from the end keeps the remaining indices valid when an entry is removed.
        const QString& entry = entries.at(i);
        const qsizetype equals = entry.indexOf(u'=');
        const QString name = equals < 0 ? entry : entry.left(equals);
        const TGroupId id = StrToGroupId(name);
        TSessionsFrame* frame = FFrames->FindByGroup(id);
        bool number = false;
        const int height = equals < 0 ? 0 : entry.mid(equals + 1).toInt(&number);
        // Turning the name into an id and back must give the same text, which sorts out names that
        // are no group id. With an area of 300 and a minimum of 45, a height of 400 is dropped and
        // a height of 20 is raised to 45.
        if (GroupIdToStr(id) != name || frame == nullptr || !number || height < 0 || height > area)
            entries.removeAt(i);
        else
            entries[i] = QStringLiteral("%1=%2").arg(GroupIdToStr(id)).arg(std::max(height, frame->MinHeight()));
    }
    // A frame's height by its group; a frame without one keeps its own.
    const auto heightOf = [&entries](const TSessionsFrame* frame, int fallback)
    {
        // The equals sign is part of the prefix, so a group whose text is the start of another's
        // does not pick up that other height.
        const QString prefix = GroupIdToStr(frame->GroupId()) + u'=';
        for (const QString& entry : entries)
            if (entry.startsWith(prefix))
                return entry.mid(prefix.size()).toInt();
        return fallback;
    };
    std::vector<int> heights;
    for (int i = 0; i < FFrames->GetCount(); ++i)
    {
        TSessionsFrame* frame = FFrames->GetFrame(i);
        const int stored = heightOf(frame, -1);
        // The fallback of -1 is below a frame's minimum, so a frame without an entry keeps its
        // present height, and so does one whose stored height is too small.
        heights.push_back(stored < frame->MinHeight() ? frame->height() : stored);
    }
    // Too much together: from the last frame up, each at its minimum,
    // until they fit.
    const auto sum = [&heights] { return std::accumulate(heights.begin(), heights.end(), 0); };
    // With an area of 300, three frames of 120 and a minimum of 45, the sum is 360. The last frame
    // drops to 45, the sum becomes 285, and the loop stops. If the minimums alone are too much,
    // the loop ends with every frame at its minimum.
    for (int i = FFrames->GetCount() - 1; i >= 0 && sum() > area; --i)
        heights[static_cast<size_t>(i)] = FFrames->GetFrame(i)->MinHeight();
    for (int i = 0; i < FFrames->GetCount(); ++i)
        FFrames->GetFrame(i)->resize(FFrames->GetFrame(i)->width(), heights[static_cast<size_t>(i)]);
    if (storage != nullptr)
        storage->WriteString(QString::fromLatin1(SessionHeightsValue), StringsToCommaText(entries));
    ArrangeSessionArea();
    SaveSessionHeights();
}

void TUserMainForm::SaveSessionHeights()
{
    if (FSessionHeightsPending)
        return; // nothing the user has seen yet
    if (TAbstractStorage* storage = FEnvironment.UserStorage())
        FFrames->SaveHeights(*storage);
}

// Gives one frame the height that the others do not need at their minimums. In an area of 300 with
// three frames of minimum 45, the two others get 45 each and this one 210. It never goes below its
// own minimum, even when the area is too small.
void TUserMainForm::MaximizeFrame(TSessionsFrame& frame)
{
    FEnvironment.SessionArea().SetActiveGroupId(frame.GroupId());
    int rest = FSessionHolderPanel->height();
    for (int i = 0; i < FFrames->GetCount(); ++i)
        if (TSessionsFrame* other = FFrames->GetFrame(i); other != &frame)
        {
            other->resize(other->width(), other->MinHeight());
            rest -= other->MinHeight();
        }
    frame.resize(frame.width(), std::max(rest, frame.MinHeight()));
    ArrangeSessionArea();
    SaveSessionHeights();
}

void TUserMainForm::ArrangeSessionArea()
{
    // The root panel first takes the whole session area, and Arrange then works with that size, so
    // the order matters.
    FSessionRootPanel->setGeometry(FSessionHolderPanel->rect());
    FSessionRootPanel->Arrange();
}

void TUserMainForm::HighlightActiveFrame()
{
    FFrames->HighlightActiveFrame(FEnvironment.SessionArea().ActiveModeGroup());
}

// Takes the change of the area's height, positive when it grew. While the last frame is above its
// minimum nothing is done here. At its minimum, say 45, with the area 20 lower, ResizeFrame is
// called for it with -20.
void TUserMainForm::FormCanResize(int heightChange)
{
    if (FFrames->GetCount() == 0 || heightChange == 0)
        return;
    TSessionsFrame* last = FFrames->GetFrame(FFrames->GetCount() - 1);
    if (last->height() <= last->MinHeight())
        FFrames->ResizeFrame(last, heightChange);
}

void TUserMainForm::FormResize()
{
    auto* splitter = findChild<QSplitter*>(QStringLiteral("SessionBuddySplitter"));
    auto* listHolder = findChild<QWidget*>(QStringLiteral("ListHolderPanel"));
    // Before the first show the splitter's sizes mean nothing, so they are left alone.
    if (splitter == nullptr || listHolder == nullptr || !FSessionAreaShown)
        return;
    QList<int> sizes = splitter->sizes();
    if (sizes.size() != 2)
        return;
    const int client = centralWidget() != nullptr ? centralWidget()->width() : width();
    bool changed = false;
    // Keeps the buddy pane at least 30 narrower than the window's contents. With contents 400 wide
    // and a buddy pane of 380, the pane is set to 370.
    if (client - 30 <= sizes[1])
    {
        sizes[1] = std::max(1, client - 30);
        changed = true;
    }
    const int room = listHolder->contentsRect().width() - splitter->handleWidth();
    // Keeps the session pane inside the list area. With room for 397 and a pane of 420 it becomes
    // 396; with room for just 80 the minimum of 100 wins.
    if (room <= sizes[0])
    {
        sizes[0] = std::max(SESSION_AREA_MIN_WIDTH, room - 1);
        changed = true;
    }
    // The splitter is touched just when one of the two limits applied, so an ordinary resize
    // leaves the user's division to it.
    if (changed)
        splitter->setSizes(sizes);
}

bool TUserMainForm::SessionBuddySplitterCanResize(int newSize) const
{
    const auto* splitter = findChild<QSplitter*>(QStringLiteral("SessionBuddySplitter"));
    const int handle = splitter != nullptr ? splitter->handleWidth() : 0;
    // With a minimum of 100 and a handle of 3, a position of 103 is refused and 104 is accepted.
    return newSize > FSessionHolderPanel->minimumWidth() + handle;
}

void TUserMainForm::SessionHolderPanelResize()
{
    FFrames->RefreshAll();
}

bool TUserMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FSessionHolderPanel && event->type() == QEvent::Resize)
    {
        // The first resize of a widget has no valid old size, so no height change is worked out
        // from it.
        const auto* resize = static_cast<QResizeEvent*>(event);
        // The frames still have their heights of before: the last one at its
        // minimum hands the change to the frames above it.
        if (resize->oldSize().isValid() && resize->oldSize().height() > 0)
            FormCanResize(resize->size().height() - resize->oldSize().height());
        // Comes after the frames above have taken their share of the change, and before the
        // refresh, since rows are laid out to the new size. The event is then passed on and not
        // swallowed.
        ArrangeSessionArea();
        SessionHolderPanelResize();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TUserMainForm::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TUserMainForm::ExecuteSessionAction(const QString& name)
{
    // The frame names its commands by text, such as "actConnect". A name without an action is
    // ignored.
    if (QAction* action = Action(name))
    {
        // The frame's keys and buttons act on the state the actions show.
        UpdateActions();
        if (action->isEnabled())
            action->trigger();
    }
}

// May pass null when no session is selected, so the commands are updated for that case too.
void TUserMainForm::SessionSelectionChanged()
{
    UpdateSessionCommands(FEnvironment.SelectedSession());
}

void TUserMainForm::SetKeyboardOrder()
{
    if (FFocusFrame == nullptr)
        return; // the presence bar is filled before the window is complete
    // The Tab order in one list: presence buttons, the user's session list, the panes on the
    // right, and the links of the status line.
    std::vector<QWidget*> order;
    for (QAction* action : FPresenceBar->actions())
        if (QWidget* button = FPresenceBar->widgetForAction(action))
        {
            // A tool bar's buttons take no focus of their own.
            button->setFocusPolicy(Qt::TabFocus);
            order.push_back(button);
        }
    order.push_back(FUserSessionsFrame->SessionList());
    for (QWidget* pane : {FQVDirectoryView, FACDGroupMembers, FBuddyList})
    {
        // The panes need a focus policy of their own, otherwise Tab would pass over them.
        pane->setFocusPolicy(Qt::StrongFocus);
        order.push_back(pane);
    }
    // Left to right as the status line shows them.
    order.push_back(FStatusLine->BoundDeviceStateText());
    order.push_back(FStatusLine->PresenceText());
    for (size_t i = 0; i < order.size(); ++i)
    {
        // setTabOrder places its second widget directly after the first, so the pairs are linked
        // from front to back; another order of the calls would break links already made.
        FFocusFrame->Watch(order[i]);
        if (i > 0)
            QWidget::setTabOrder(order[i - 1], order[i]);
    }
}

QWidget* TUserMainForm::FocusFrameTarget() const
{
    return FFocusFrame->isVisible() ? FFocusFrame->Target() : nullptr;
}

void TUserMainForm::FocusDirectoryGrid()
{
    FQVDirectoryViewFrame->View()->setFocus(Qt::OtherFocusReason);
}

void TUserMainForm::UpdatePresenceView()
{
    // Starts from the line's present state and changes the presence and binding fields. The
    // call-handling fields, which UpdateCallRulesStatus sets, are kept that way.
    TStatusLineState state = FStatusLine->State();
    state.Presence = FEnvironment.CurrentPresence();
    state.PresenceText = PresenceText(state.Presence, false);
    state.Bound = FEnvironment.IsBound();
    state.BoundDeviceActive = FEnvironment.IsBoundDeviceActive();
    state.BoundDeviceDescription = FEnvironment.BoundDeviceDescription();
    FStatusLine->SetState(state);
    // Each checkable button carries its presence number in the ImageIndex property, and the one
    // that matches the current presence is checked. Entries that cannot be checked are passed
    // over.
    for (QAction* button : FPresenceBar->actions())
        if (button->isCheckable())
            button->setChecked(button->property("ImageIndex").toInt() == state.Presence);
    MarkCurrentPresence();
    FStatusLine->UpdatePresenceView();
    UpdateTrayIcon();
}

void TUserMainForm::UpdateBoundDeviceText()
{
    // Changes the binding fields of the copied state and leaves the presence as it was, so a bind
    // change does not need the full presence update.
    TStatusLineState state = FStatusLine->State();
    state.Bound = FEnvironment.IsBound();
    state.BoundDeviceActive = FEnvironment.IsBoundDeviceActive();
    state.BoundDeviceDescription = FEnvironment.BoundDeviceDescription();
    FStatusLine->SetState(state);
    FStatusLine->UpdateBoundDeviceText();
}

void TUserMainForm::UpdateCallRulesStatus()
{
    TStatusLineState state = FStatusLine->State();
    state.CallHandlingPresent = FEnvironment.CallHandlingPresent();
    state.CallHandlingActive = FEnvironment.CallHandlingActive();
    FStatusLine->SetState(state);
    FStatusLine->UpdateCallRulesStatus();
}

void TUserMainForm::UpdateTrayIcon()
{
    // Built anew at each call. Without a connection the counts are not asked for and keep the
    // state's defaults. The one-second tick calls this while connected, as do the notifications
    // that change one of the values.
    TTrayIconState state;
    state.Connected = FEnvironment.IsConnected();
    state.LoginName = FEnvironment.LoginName();
    if (state.Connected)
    {
        state.NewVoicemailCount = FEnvironment.NewVoicemailCount();
        state.MissedCallsCount = FEnvironment.MissedCallsCount();
    }
    state.Presence = FEnvironment.CurrentPresence();
    state.PresenceDisplayText = PresenceText(state.Presence, true);
    state.Seconds = SecondOfMinute(FEnvironment.Now());
    FTrayIcon->UpdateTrayIcon(state);
}

void TUserMainForm::StartRestoreConnection()
{
    // This flag drives the whole restoration: while it is false the tick shows the time since the
    // start noted here, and KMEnableRestoreTimer may start the timer for another attempt.
    FRestorationFinished = false;
    FRestorationStart = FEnvironment.Now();
    FRestoreConnectionTimer->start();
}

void TUserMainForm::StopRestoreConnection()
{
    FRestorationFinished = true;
    FRestoreConnectionTimer->stop();
}

void TUserMainForm::StopRoamingSave()
{
    FRoamingDataSaveTimer->stop();
}

void TUserMainForm::RestartRoamingSave()
{
    // Restarting the interval puts the upload off while changes keep coming. Changes at 0 and 40
    // seconds lead to an upload at 100 seconds, which is 60 after the last one.
    FRoamingDataSaveTimer->stop();
    FRoamingDataSaveTimer->start();
}

// The common part of a logout, a session ended by the server and a lost link: commands and tray
// icon take on the state without a connection, and the roaming upload stops.
void TUserMainForm::Deactivate()
{
    UpdateActions();
    UpdateTrayIcon();
    StopRoamingSave();
}

// ---- timers ---------------------------------------------------------------------

void TUserMainForm::OneSecondRefreshTimerTimer()
{
    // Stopped during the work, so that a second tick cannot begin if something below lets events
    // run.
    FOneSecondRefreshTimer->stop();
    // Whatever the tick does, the timer is armed again for the next whole
    // second.
    struct TRearm
    {
        TUserMainForm* Form;
        ~TRearm()
        {
            // The wait is worked out when the tick ends, so the time its work took is already
            // counted. A tick that ends 120 ms into a second waits 880 ms. Being in a destructor,
            // this also runs when the work throws.
            Form->FOneSecondRefreshTimer->setInterval(
                OneSecondRefreshInterval(MillisecondOfSecond(Form->FEnvironment.Now())));
            Form->FOneSecondRefreshTimer->start();
        }
    } rearm{this};
    // Just while a restoration runs; afterwards the label keeps its last text on a page that is no
    // longer shown.
    if (!FRestorationFinished)
        FElapsedTimeText->setText(
            IQVORDateTimeFormatter().TimeSpanToStr(FRestorationStart, FEnvironment.Now()));
    // The tray, session times, activity check and sounds depend on the link. The voicemail player
    // below does not, so a message already playing can still end.
    if (FEnvironment.IsConnected())
    {
        UpdateTrayIcon();
        FFrames->Tick();
        FEnvironment.CheckUserActivity();
        FEnvironment.Preferences().SoundsTick();
    }
    // A message the quick-access line played to its end.
    FTickers->QuickVoiceMail().Tick();
}

void TUserMainForm::ConnectionCheckTimerTimer()
{
    FEnvironment.TestConnection();
}

void TUserMainForm::RestoreConnectionTimerTimer()
{
    // One attempt at a time: the timer stays off while the attempt runs. Its result comes back as
    // KM_ENABLE_RESTORE_TIMER, and that handler starts the timer again or ends the program.
    FRestoreConnectionTimer->stop();
    FEnvironment.StartRestorationAttempt(Handle(), KM_ENABLE_RESTORE_TIMER);
}

// The roaming upload belongs to the address book, which is not part of the
// program yet.
void TUserMainForm::RoamingDataSaveTimerTimer()
{
    // The holder sends only what changed since the blob last fetched or sent.
    FEnvironment.AddressBook().RoamingDataUpload();
}

// ---- links ------------------------------------------------------------------------

void TUserMainForm::ImmediateExitTextClick()
{
    Action(QStringLiteral("actFileExit"))->trigger();
}

void TUserMainForm::ImmediateLogoutTextClick()
{
    // A logon that does not succeed leaves nothing to go back to, so the program then exits as if
    // the user had chosen Exit.
    if (!FEnvironment.LogonAgainAndStart())
        Action(QStringLiteral("actFileExit"))->trigger();
}

// ---- notifications ---------------------------------------------------------------

LRESULT TUserMainForm::WindowProcedure(TMessage& message)
{
    // Most notifications lead to a refresh of the parts that show the changed state. The values of
    // the KM methods go back to the sender, and an unknown message returns 0.
    switch (message.Msg)
    {
    case KM_LOGIN:
        return KMLogin();
    case KM_LOGOUT:
        return KMLogout();
    case KM_FORCED_LOGOUT:
        return KMServerEndedSession(pgForcedLogout);
    case KM_USER_DELETED:
        return KMServerEndedSession(pgUserDeleted);
    case KM_CONNECTION_LOST:
        return KMConnectionLost();
    case KM_CONNECTION_RESTORED:
        return KMConnectionRestored();
    case KM_ENABLE_RESTORE_TIMER:
        return KMEnableRestoreTimer(message.LParam);
    case KM_STATE_LOADED:
        LoadLayout();
        return 0;
    case KM_BIND_CHANGED:
        UpdateBindRecentMenu();
        UpdateActions();
        UpdateBoundDeviceText();
        return 0;
    case KM_SESSION_CHANGED:
        RefreshSessions();
        // RefreshSessions skips the command update when nothing is selected. This call passes the
        // null on, so the commands of a session that has just ended do not remain.
        UpdateSessionCommands(FEnvironment.SelectedSession());
        return 0;
    case KM_USER_ROLE_CHANGED:
        // First the frames for the new roles, since the commands and menus updated after it read
        // the state that goes with them.
        RebuildSessionArea();
        RebuildPresenceMenus();
        UpdateActions();
        UpdatePresenceView();
        return 0;
    case KM_USER_PRESENCE_CHANGED:
        // The Logged Out of a lost link comes with the link already marked
        // lost, and the re-log-on's own changes while reconnecting: neither
        // is what the user had.
        if (FEnvironment.IsConnected() && !FReconnecting)
            FConnectedPresence = FEnvironment.CurrentPresence();
        UpdateActions();
        UpdatePresenceView();
        return 0;
    case KM_ACTIVE_USER_MODE_CHANGED:
    {
        // Kind 1 shows the directory, kind 2 the group's members, and other values the buddy list,
        // so exactly one of the three is visible. The three conditions have to stay complementary.
        const int kind = FEnvironment.ActiveModeKind();
        FQVDirectoryView->setVisible(kind == 1);
        FACDGroupMembers->setVisible(kind == 2);
        FACDGroupMembersFrame->SetGroup(FEnvironment.SessionArea().ActiveModeGroup());
        FBuddyList->setVisible(kind != 1 && kind != 2);
        HighlightActiveFrame();
        RebuildPresenceMenus();
        UpdateActions();
        UpdatePresenceView();
        return 0;
    }
    case KM_USER_PREFERENCES_CHANGED:
        for (int i = 0; i < FFrames->GetCount(); ++i)
            FFrames->GetFrame(i)->UpdateFont();
        // Without the user role this frame is not in the list, so the loop above missed it. It
        // needs the new font too, because it can come back later.
        if (FFrames->IndexOf(FUserSessionsFrame) < 0)
            FUserSessionsFrame->UpdateFont();
        ApplyPreferences();
        return 0;
    case KM_BUDDY_STATE_CHANGED:
    case KM_ADDRESS_BOOK_CHANGED:
        // Both kinds of change delay the same upload, so a run of them is sent together.
        RestartRoamingSave();
        return 0;
    case KM_CHR_STATUS_CHANGED:
        UpdateCallRulesStatus();
        return 0;
    case KM_USER_PROFILES_CHANGED:
    case KM_BOUND_DEV_STATE_CHANGED:
        UpdateActions();
        return 0;
    case KM_VM_BOX_CHANGED:
        UpdateTrayIcon();
        UpdateActions();
        FTickers->UpdateVoiceMailTicker(FEnvironment.NewVoicemailCount());
        return 0;
    case KM_MISSED_CALLS_CHANGED:
        UpdateTrayIcon();
        FTickers->UpdateMissedCallsTicker(FEnvironment.MissedCallsCount());
        return 0;
    case KM_VM_NEW_VOICEMAIL:
        UpdateTrayIcon();
        return 0;
    case KM_LANGUAGE_CHANGED:
        // After each translation the hyperlink labels get their hover look
        // again.
        FLanguageTexts.Retranslate();
        FTickers->UpdateMissedCallsTicker(FEnvironment.MissedCallsCount());
        FTickers->UpdateVoiceMailTicker(FEnvironment.NewVoicemailCount());
        LocalizeHyperTexts(this, DictionaryHolder() != nullptr ? &DictionaryHolder()->Dictionary() : nullptr);
        UpdateCaption();
        for (int i = 0; i < FFrames->GetCount(); ++i)
            FFrames->GetFrame(i)->UpdateGroupCaption();
        FFrames->RefreshAll();
        RebuildPresenceMenus();
        UpdateSessionCommands(FEnvironment.SelectedSession());
        UpdateActions();
        UpdatePresenceView();
        // Last, because it copies captions and states from the commands, which the calls above may
        // still change.
        RebindMenuItems();
        return 0;
    case KM_AGENT_CALLBACK_CHANGED:
        for (int i = 0; i < FFrames->GetCount(); ++i)
            FFrames->GetFrame(i)->UpdateCallbackButton();
        return 0;
    case KM_ACROBAT_INSTALL_NOTIFY:
        // The launcher's result is in the low byte of the parameter; the rest is masked off before
        // the narrowing.
        UserManualLauncherDone(static_cast<uint8_t>(message.WParam & 0xFF));
        return 0;
    case DLLMSG_CLOSE_INSTANCE:
        // Takes the same way as the menu's Exit, so the window does not hide in the tray and the
        // chat question is still asked.
        Action(QStringLiteral("actFileExit"))->trigger();
        return 0;
    case WM_QUIT:
        FEnvironment.TerminateProgram();
        return 0;
    default:
        return 0;
    }
}

void TUserMainForm::UserManualLauncherDone(uint8_t result)
{
    // The end of what the actUserManual handler began: it disabled the command while the launcher
    // ran, and whatever the result, the command is usable again.
    Action(QStringLiteral("actUserManual"))->setEnabled(true);
    switch (result)
    {
    case 0:
    case 2:
        ShowError(tr("Cannot download Acrobat Reader installation package"));
        break;
    case 3:
        ShowError(tr("Cannot run Acrobat Reader installation package"));
        break;
    case 5:
        try
        {
            // With this result the manual can be opened. The call may throw, and the error is
            // shown here because this code runs inside a message handler.
            OpenUserManual(GetUserManualFileName());
        }
        catch (const std::exception& error)
        {
            ShowError(QString::fromUtf8(error.what()));
        }
        break;
    default: // 6: the user declined the installation
        break;
    }
}

// Fills the window once the logon sequence reports success. If the user turns out not to be logged
// in, WM_QUIT is posted, so this handler can return before the program ends.
LRESULT TUserMainForm::KMLogin()
{
    SetPage(pgLoggedIn);
    if (FEnvironment.IsLoggedIn())
    {
        UpdateCaption();
        // From here on SaveLayout may write. The stored layout is read next, before the
        // preferences and menus are brought up to date.
        GLayoutLoaded = true;
        LoadLayout();
        ApplyPreferences();
        RebuildPresenceMenus();
        UpdateBindRecentMenu();
        UpdateActions();
        FConnectionCheckTimer->start();
        // Kept as the presence to name if the link is lost before the next presence notification
        // arrives.
        FConnectedPresence = FEnvironment.CurrentPresence();
        FTickers->UpdateMissedCallsTicker(FEnvironment.MissedCallsCount());
        FTickers->UpdateVoiceMailTicker(FEnvironment.NewVoicemailCount());
    }
    else
        PostMessageA(Handle(), WM_QUIT, 0, 0);
    return 1;
}

LRESULT TUserMainForm::KMLogout()
{
    UpdateCaption();
    SetPage(pgLoggedOut);
    // Forgets the presence of an earlier loss, so a later restoration does not report one from
    // before this logout.
    FPresenceBeforeLoss = -1;
    FRestoreConnectionTimer->stop();
    FConnectionCheckTimer->stop();
    Deactivate();
    // FormClose saves before it calls Logout and sets this flag for the time of that call, so the
    // layout is not written a second time from a window already hidden.
    if (!FSavedForClose)
        SaveLayout();
    return 1;
}

// The page passed in tells the user why the server ended the session. The window is brought back
// even from the tray and flashes until it is in the foreground, since the user did not start this.
LRESULT TUserMainForm::KMServerEndedSession(TUserMainPage page)
{
    SetPage(page);
    RestoreAppAndShowForm(this);
    Deactivate();
    FlashWindowUntilForeground(this, 1);
    return 1;
}

LRESULT TUserMainForm::KMConnectionLost()
{
    // During the new logon KMConnectionRestored deals with a failure itself, so a loss reported
    // meanwhile must not start a second restoration.
    if (FReconnecting)
        return 0;
    FConnectionCheckTimer->stop();
    // A re-log-on that lost the link again keeps the presence of the
    // first loss.
    if (FPresenceBeforeLoss < 0)
        FPresenceBeforeLoss = FConnectedPresence;
    SetPage(pgRestoreConnection);
    // Saved at the time of the loss, because it is not known whether the link comes back before
    // the program is closed.
    SaveLayout();
    Deactivate();
    StartRestoreConnection();
    return 1;
}

void TUserMainForm::TellPresenceAfterRestore()
{
    // The old presence is copied and then reset at once, so the next loss starts afresh even when
    // no popup is shown below.
    const int before = FPresenceBeforeLoss;
    const int now = FEnvironment.CurrentPresence();
    FPresenceBeforeLoss = -1;
    FConnectedPresence = now;
    const QString nowText = PresenceText(now, true);
    // Without a text for the present value there is nothing useful to tell, so no popup appears.
    if (nowText.isEmpty())
        return;
    const QString beforeText = PresenceText(before, true);
    // The short sentence is used when the old presence is unknown, for example -1, or has not
    // changed. Otherwise both are named, first the old and then the new.
    const QString text =
        beforeText.isEmpty() || before == now
            ? tr("The connection with QV is back and you are logged in again. Your presence is %1.").arg(nowText)
            : tr("The connection with QV is back and you are logged in again. Your presence was %1 before the "
                 "connection was lost and is now %2.")
                  .arg(beforeText, nowText);
    FEnvironment.ShowInformationPopup(text);
}

LRESULT TUserMainForm::KMConnectionRestored()
{
    // While this is set, presence changes made by the new logon are not taken for the user's own,
    // and KMConnectionLost returns at once. Every way out of this method must clear it again, the
    // one by exception included.
    FReconnecting = true;
    QString popupKey;
    LRESULT result = 0;
    try
    {
        // Stops the attempts before the logon begins, so the timer cannot start another one while
        // it is under way.
        StopRestoreConnection();
        DebugPrint(QStringLiteral("connection"), 2,
                   FEnvironment.LoginName() + QStringLiteral(": ConnectionRestoredNotification"));
        popupKey = FEnvironment.ShowConnectionRestoredPopup(
            tr("QVOR connection with QV has been restored.\r\n\r\nPlease login."));
        FEnvironment.Beep();
        switch (FEnvironment.ReloginAfterRestore())
        {
        case STEP_CANCELLED:
            FPresenceBeforeLoss = -1;
            Action(QStringLiteral("actFileExit"))->trigger();
            break;
        case STEP_FAILED:
            // Cleared before the call, because KMConnectionLost does nothing while the flag is
            // set. The restoration then starts again, still with the presence of the first loss.
            FReconnecting = false;
            KMConnectionLost();
            break;
        default:
            // The layout is not read again: the window kept it while the link was down. The
            // connection check, stopped at the loss, resumes.
            SetPage(pgLoggedIn);
            FConnectionCheckTimer->start();
            UpdateActions();
            UpdateTrayIcon();
            result = 1;
            break;
        }
    }
    catch (...)
    {
        // The flag and the popup are taken back here, since the lines after the try block are
        // skipped when the exception goes on to the caller.
        FReconnecting = false;
        FEnvironment.ClosePopup(popupKey);
        throw;
    }
    FReconnecting = false;
    FEnvironment.ClosePopup(popupKey);
    // The restored popup is gone with the re-log-on; this one stays its
    // seconds and says what the user now has.
    if (result == 1)
        TellPresenceAfterRestore();
    return result;
}

LRESULT TUserMainForm::KMEnableRestoreTimer(LPARAM lparam)
{
    // A low byte other than 0 means that attempts may go on, and 0 means that the program is to
    // exit. The inner test drops a report that comes in after the restoration has ended, so it
    // does not start the timer again.
    if ((lparam & 0xFF) != 0)
    {
        if (!FRestorationFinished)
            FRestoreConnectionTimer->start();
    }
    else
        Action(QStringLiteral("actFileExit"))->trigger();
    return 0;
}

// ---- closing ----------------------------------------------------------------------

bool TUserMainForm::FormCloseQuery()
{
    // Without a tray to live on in, hiding would leave a logged-on program
    // nobody can see: closing closes then.
    if (!FExitRequested && FEnvironment.MinimizeToTray() && FTrayIcon->Handler().TrayAvailable())
    {
        // The program lives on in the tray.
        hide();
        // False makes closeEvent ignore the close, so the window is hidden but still exists.
        return false;
    }
    // The question about chats is asked while connected; without a link the window closes at once.
    if (!FEnvironment.IsConnected())
        return true;
    const int chats = FEnvironment.CountActiveChats();
    if (chats <= 0)
        return true;
    // One chat and several have separate sentences, so that each can be translated as a whole.
    // With 3 chats "%d" in the translated text is replaced by 3.
    const QString question = chats == 1
                                 ? tr("A chat session is still active. Do you want to close this "
                                      "session and continue exiting the "
                                      "program?")
                                 : tr("%d chat sessions are still active. Do you want to close "
                                      "these sessions and continue exiting "
                                      "the program?")
                                       .replace(QStringLiteral("%d"), QString::number(chats));
    // An answer other than Yes, such as closing the question, keeps the program running.
    return FEnvironment.AskConfirmation(question) == mrYes;
}

void TUserMainForm::FormClose()
{
    // A library call the program waits for meanwhile (the log-on again
    // after a restored link, which the PBX may hold a minute) holds the
    // client library that the save and the log-off need: it is cancelled
    // first, and they go at once.
    CancelLibraryCalls();
    SaveLayout();
    hide();
    // No attempt is armed again: the log-off stops the running one, whose
    // report then finds the restoration finished.
    const bool restoring = !FRestorationFinished;
    StopRestoreConnection();
    // Logout can lead to KMLogout while this call is still running. The flag tells it that the
    // layout has been saved already, and it is reset on both ways out.
    FSavedForClose = true;
    try
    {
        FEnvironment.Logout();
        FSavedForClose = false;
    }
    catch (...)
    {
        FSavedForClose = false;
        // The window was hidden before the log-off. As the program goes on after a failure, it
        // must be visible again, and the exception then passes to closeEvent, which shows the
        // error.
        show();
        if (restoring)
        {
            // The program stays: the attempts go on where they were.
            FRestorationFinished = false;
            FRestoreConnectionTimer->start();
        }
        throw;
    }
}

void TUserMainForm::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery())
    {
        // Covers both the window that went to the tray and the user who did not confirm; in either
        // case the program keeps running.
        event->ignore();
        return;
    }
    try
    {
        FormClose();
    }
    catch (const std::exception& error)
    {
        // Exceptions must not cross Qt's event handling: the error is shown
        // as the program's exception handling would, and the window stays.
        event->ignore();
        ShowError(QString::fromUtf8(error.what()));
        return;
    }
    event->accept();
    // Accepting the event closes this window; the program as a whole is ended by this call, after
    // the layout was saved and the user logged off.
    FEnvironment.TerminateProgram();
}

void TUserMainForm::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    QScreen* screen = this->screen();
    // A position set before the window is shown, such as a stored placement, is left as it is.
    if (screen == nullptr || !isVisible())
        return;
    // The frame's rectangle is used because move() sets the position of the frame and not of the
    // contents. Both sides of the comparison below are thus in the same coordinates.
    const QRect bounds = frameGeometry();
    const QPoint snapped = SnapToWorkArea(bounds, screen->availableGeometry());
    // Qt reports a move after it happened: the correction is a second move,
    // which snaps to the same place and ends there.
    if (snapped != bounds.topLeft())
        move(snapped);
}

// ---- the main-window step ----------------------------------------------------

TUserMainFormStep::TUserMainFormStep()
    : FEnvironment(std::make_unique<TUserMainProgramEnvironment>())
{
}

TUserMainFormStep::~TUserMainFormStep() = default;

void TUserMainFormStep::CreateMainWindowAndHelp()
{
    // The step owns the environment and the form keeps a reference to it, so the step must live
    // longer than the window it creates.
    IUserMainEnvironment* environment = FEnvironment.get();
    TUserMainForm* form = CreateAppFormGuarded<TUserMainForm>(QStringLiteral("UserMainForm"),
                                                              [environment](QWidget* parent)
                                                              {
                                                                  TUserMainFormOptions options;
                                                                  options.Environment = environment;
                                                                  // The tray backend and the timer starter are left
                                                                  // empty here, so the form creates its own backend
                                                                  // and uses its own thread for the first whole
                                                                  // second.
                                                                  return new TUserMainForm(
                                                                      std::move(options), parent);
                                                              });
    if (form == nullptr)
        return;
    // The window goes when the message loop ends, before the modules
    // finalise.
    QObject::connect(qApp, &QCoreApplication::aboutToQuit,
                     [window = QPointer<TUserMainForm>(form)] { delete window.data(); });
    new TdmHelp(form); // goes with the window
    // The logon sequence was started in the constructor, so the window appears while it may still
    // be running. This first show also triggers the layout work in showEvent.
    form->show();
}
