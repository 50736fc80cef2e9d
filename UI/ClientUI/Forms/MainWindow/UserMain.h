#pragma once

// TUserMainForm: the program's one main window, made after a successful
// log-on. It runs the client state's after-log-on sequence, shows the
// working surface on page 0 of its page control and the information pages
// (logged out, logged out by the server, account disabled, connection
// lost), reacts to the application notifications its platform window
// receives, drives the connection check and the restoration loop, keeps
// the tray icon and the status line current, and decides what closing
// means: hide to the tray, or log off and end the program.
//
// The window reaches the rest of the program only through an
// IUserMainEnvironment, so tests build it with a fake; every component
// carries its name as objectName. User-interface thread only; the
// restoration thread and the whole-second starter reach it only by
// posting to its window and by starting its timer.

#include "DrawTools.h"
#include "LanguageTexts.h"
#include "QtWindowHost.h"
#include "ProgramStartup.h"
#include "QVUserGlobals.h"
#include "SessionListFrame.h"
#include "Tools.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class IUserMainEnvironment;
class TFocusFrame;
class ISession;
class ITrayIconBackend;
class QAction;
class QMimeData;
class QPainter;
class TDAzuzeButton;
class QLabel;
class QMenu;
class QStackedWidget;
class QTimer;
class QToolBar;
class TAllSessionsAppearance;
class TACDGroupMembersFrame;
class TBuddyListFrame;
class TQVDirectoryViewFrame;
class TUserMainStatusLine;
class TUserMainTickers;
class TMediaPlayer;
class TUserMainTrayIcon;

// The pages of Notebook.
enum TUserMainPage : int
{
    pgLoggedIn = 0,
    pgLoggedOut = 1,
    pgForcedLogout = 2,
    pgUserDeleted = 3,
    pgRestoreConnection = 4,
    pgImages = 5
};

// The interval OneSecondRefreshTimer re-arms with at this millisecond of
// the second: 1000 minus it, or 2000 minus it past 750, so ticks stay near
// whole seconds and never come sooner than 250 ms.
int OneSecondRefreshInterval(int millisecondOfSecond);

// Set by the first log-on of the process; the layout is never saved
// before.
bool LayoutLoaded();
void SetLayoutLoaded(bool loaded);

struct TUserMainFormOptions
{
    // Required; must outlive the form.
    IUserMainEnvironment* Environment = nullptr;
    // The tray; null: the system tray.
    std::unique_ptr<ITrayIconBackend> TrayBackend;
    // Starts OneSecondRefreshTimer at the next whole second; empty: a
    // TStartTimerInWholeSecondThread on the system clock.
    std::function<void(QTimer* timer)> StartAtWholeSecond;
};

class TUserMainForm final : public QMainWindow, private ISessionsFrameOwner
{
    // Its texts are translated in its own context.
    Q_OBJECT

public:
    // Builds the window and runs its creation (the after-log-on sequence
    // among it); the window is the program's main window from then on.
    explicit TUserMainForm(TUserMainFormOptions options, QWidget* parent = nullptr);
    ~TUserMainForm() override;

    TUserMainForm(const TUserMainForm&) = delete;
    TUserMainForm& operator=(const TUserMainForm&) = delete;

    // The platform window the notifications reach.
    HWND Handle() const { return FHost->Handle(); }
    int CurrentPage() const;
    void SetPage(TUserMainPage page);

    bool ExitRequested() const { return FExitRequested; }
    bool RestorationFinished() const { return FRestorationFinished; }
    TDateTime RestorationStart() const { return FRestorationStart; }
    bool Reconnecting() const { return FReconnecting; }

    // The action of this name (null when there is none).
    QAction* Action(const QString& name) const;
    TUserMainTrayIcon& TrayIcon() const { return *FTrayIcon; }
    TUserMainStatusLine& StatusLine() const { return *FStatusLine; }
    TUserMainTickers& Tickers() const { return *FTickers; }

    // ---- named operations ----
    void UpdateCaption();
    void LoadLayout();
    void SaveLayout();
    void ApplyPreferences();
    void RefreshSessions();
    void UpdateActions();
    void UpdatePresenceView();
    void UpdateBoundDeviceText();
    void UpdateCallRulesStatus();
    void UpdateTrayIcon();
    void RebuildPresenceMenus();
    // The current presence checked in every presence menu.
    void MarkCurrentPresence();
    void UpdatePresenceBar();
    // Tab from the presence bar's buttons through the panes to the status
    // line's links, each marked by the focus frame while it has the focus.
    void SetKeyboardOrder();
    QWidget* FocusFrameTarget() const;
    void UpdateBindRecentMenu();
    void UpdatePhoneFunctions();

    // ---- the session command popup ----
    // The session frame's right click: the commands of the session, then
    // the popup at the screen point when any is enabled.
    void ShowSessionCommands(ISession* session, const QPoint& screenPoint) override;
    void UpdateSessionCommands(ISession* session) override;
    void miTransferToSubClick(QAction* item);
    ISession* TransferSource() const { return FTransferSource; }
    ISession* TransferToTarget() const { return FTransferToTarget; }
    const std::vector<ISession*>& TransferTargets() const { return FTransferTargets; }

    // ---- presence ----
    // The presence is the trigger's "ImageIndex"; "Tag" -1 sets the global
    // presence, anything else the current mode's. Values outside 0 to 10
    // are ignored.
    void actPresenceExecute(QObject* trigger);

    // ---- the tool bar as drop target ----
    bool ToolButtonAcceptsDrag(const QString& button, const QMimeData* data) const;
    // Whether the drop was taken; the point is in screen coordinates.
    bool ToolButtonDrop(const QString& button, const QMimeData* data, const QPoint& screenPoint);

    // ---- phone keys ----
    void bDTMFClick(TDAzuzeButton* key);
    void actPhoneStubActionExecute(QAction* action);
    void bPhoneStubCmdButtonPaint(TDAzuzeButton* key, QPainter& canvas);

    // ---- the session area ----
    // The user's own session frame.
    TSessionsFrame* UserSessionsFrame() const { return FUserSessionsFrame; }
    // Every frame of the session area, in display order.
    TSessionsFrameList& SessionFrames() const { return *FFrames; }
    // The user's frame while the user role is active, then one frame per
    // group of the operator/agent role in the order of the group list; the
    // stored heights, limited to the area, once the window is laid out.
    void RebuildSessionArea();
    // The active look for the frame of the active mode's group.
    void HighlightActiveFrame();
    // The session area's height changes by the pixels: with the last frame
    // at its minimum, the frames above it give or take the change.
    void FormCanResize(int heightChange);
    // The buddy pane and the session area stay inside the window.
    void FormResize();
    // The splitter may make the session area this wide.
    bool SessionBuddySplitterCanResize(int newSize) const;
    void SessionHolderPanelResize();

    void StartRestoreConnection();
    void StopRestoreConnection();
    void StopRoamingSave();
    void RestartRoamingSave();
    void Deactivate();
    // The window became the active one: the repeating new-voice-mail sound
    // has been heard.
    void FormActivate();

    // ---- timer handlers ----
    void OneSecondRefreshTimerTimer();
    void ConnectionCheckTimerTimer();
    void RestoreConnectionTimerTimer();
    void RoamingDataSaveTimerTimer();

    // ---- links of the information pages ----
    void ImmediateExitTextClick();
    void ImmediateLogoutTextClick();

    // The form's message procedure (after the window behaviour's).
    LRESULT WindowProcedure(TMessage& message);

protected:
    // FormCloseQuery, then FormClose.
    void closeEvent(QCloseEvent* event) override;
    // Snaps the window to the work-area edges.
    void moveEvent(QMoveEvent* event) override;
    // The first show gives the session area its width.
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // The session area's resizing.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Becoming the active window runs FormActivate.
    void changeEvent(QEvent* event) override;

private:
    // ---- what the session frame asks of the window ----
    void ExecuteSessionAction(const QString& name) override;
    void FocusDirectoryGrid() override;
    void SessionSelectionChanged() override;

    void BuildActions();
    // The effects of the actions that act on sessions, the neighbouring
    // subsystems' windows and the program.
    void ConnectActionEffects();
    void BuildMenus();
    void BuildPhoneFunctionsPanel(QWidget* panel);
    void InstallToolbarDropTargets();
    // The screen point 2 pixels below the tool button.
    QPoint BelowToolButton(const QString& button) const;
    // Where the transfer and send-to-voice-mail dialogs open: below the
    // source's row, else below the fallback tool button.
    QPoint SessionDialogPoint(const QString& fallbackButton, bool fromToolButton) const;
    void ShowTransfer(bool fromToolButton);
    void SetActionHint(QAction* action, const QString& hint);
    QWidget* BuildLoggedInPage();
    // The session area's width: the panel's once the window has been
    // shown, else the one to give it.
    int SessionAreaWidth() const;
    void ApplySessionAreaWidth();
    // The page's texts, looked up again after a change of language.
    using TText = std::function<QString()>;
    QWidget* BuildInformationPage(const QString& name, TText header, TText body, const QString& linkName,
                                  TText linkCaption, bool boldBody);
    QWidget* BuildLoggedOutPage();
    QWidget* BuildRestoreConnectionPage();
    QWidget* BuildImagesPage();
    void BuildTimers();
    void FormCreate();
    // The after-log-on sequence's end: the program ends when it was
    // cancelled, else the one-second timer starts.
    void AfterLogonSequenceEnded(TStepResult result);
    void FormDestroy();

    // What each session frame's header asks of the window.
    TSessionsFrameCallbacks FrameCallbacks();
    // A new frame of the session area for the group.
    TSessionsFrame* CreateSessionsFrame(const TGroupId& groupId);
    // The stored heights read, cleaned and limited to the area, given to
    // the frames, and saved again.
    void ApplySessionHeights();
    void SaveSessionHeights();
    void MaximizeFrame(TSessionsFrame& frame);
    void ArrangeSessionArea();

    QAction* AddAction(const QString& name, const QString& category, const QString& caption,
                       const QString& hint);
    // A menu item bound to the action: it follows the action's caption and
    // state and executes it.
    QAction* AddMenuItem(QMenu* menu, QAction* action, const QString& name = QString());
    void RebindMenuItems();

    bool FormCloseQuery();
    void FormClose();

    LRESULT KMLogin();
    LRESULT KMLogout();
    LRESULT KMServerEndedSession(TUserMainPage page);
    LRESULT KMConnectionLost();
    LRESULT KMConnectionRestored();
    LRESULT KMEnableRestoreTimer(LPARAM lparam);
    // After a re-log-on: a popup with the presence now and, when it is
    // another, the one before the loss.
    void TellPresenceAfterRestore();
    // The user-manual launcher's result (KM_ACROBAT_INSTALL_NOTIFY).
    void UserManualLauncherDone(uint8_t result);

    IUserMainEnvironment& FEnvironment;
    std::function<void(QTimer* timer)> FStartAtWholeSecond;
    // The platform window the notifications reach. Not the generic window
    // behaviour: KM_CLOSE, broadcast by every log-out, must not close the
    // main window, which then shows its logged-out pages.
    std::unique_ptr<TQtWindowHost> FHost;

    bool FExitRequested = false;
    // Set while the close logs off after saving: the log-off's own save
    // would write the same state again.
    bool FSavedForClose = false;
    bool FRestorationFinished = true;
    TDateTime FRestorationStart = 0;
    bool FReconnecting = false;
    // The presence while the link was last up (-1: none yet), and the one
    // noted at the first loss of a restoration (-1: none running), so that
    // the re-log-on can tell the user what became of it.
    int FConnectedPresence = -1;
    int FPresenceBeforeLoss = -1;

    QObject* FMainActionList = nullptr;
    std::map<QString, QAction*> FActions;
    // Menu item -> its action, for re-binding after a language change.
    std::vector<std::pair<QAction*, QAction*>> FMenuItems;
    // The captions, hints and titles set as the window is built.
    TLanguageTexts FLanguageTexts;
    QMenu* FTrayPopup = nullptr;
    QMenu* FCommands = nullptr;
    QAction* FTransferToSubItem = nullptr;
    QMenu* FTransferToSub = nullptr; // its targets when there are several
    QMenu* FBindRecent = nullptr;
    QAction* FRecentlyBoundItem2 = nullptr;
    std::vector<QMenu*> FPresenceMenus; // PresencePopup, miPresence, miTrayPresence
    QWidget* FPhoneFunctionsPanel = nullptr;
    std::map<QString, TDAzuzeButton*> FPhoneKeys;

    // The form state of the session commands.
    ISession* FTransferSource = nullptr;
    ISession* FTransferToTarget = nullptr;
    std::vector<ISession*> FTransferTargets;

    QStackedWidget* FNotebook = nullptr;
    QToolBar* FToolBar = nullptr;
    QToolBar* FPresenceBar = nullptr;
    TFocusFrame* FFocusFrame = nullptr;
    QWidget* FSessionHolderPanel = nullptr;
    int FSessionAreaWidth = 0; // to give the panel when it is laid out
    bool FSessionAreaShown = false; // the window has been shown once
    TSessionsFrame* FUserSessionsFrame = nullptr;
    // The frames and the rows they share; the frames refer to it.
    std::unique_ptr<TSessionsFrameList> FFrames;
    // Over all of SessionHolderPanel: the user's frame at the top, then the
    // chain of the group frames' panels (rebuilt with the frames).
    TSessionLayoutPanel* FSessionRootPanel = nullptr;
    TSessionLayoutPanel* FSessionChain = nullptr;
    // The heights wait for the window's first layout.
    bool FSessionHeightsPending = false;
    // The last width the splitter was allowed to give the session area.
    int FAcceptedSessionWidth = 0;
    QWidget* FBuddyPanel = nullptr;
    QWidget* FQVDirectoryView = nullptr;
    QWidget* FACDGroupMembers = nullptr;
    TQVDirectoryViewFrame* FQVDirectoryViewFrame = nullptr;
    TACDGroupMembersFrame* FACDGroupMembersFrame = nullptr;
    QWidget* FBuddyList = nullptr;
    TBuddyListFrame* FBuddyListFrame = nullptr;
    QWidget* FMainLoggedOutPanel = nullptr;
    QWidget* FMainRestoreConnectionPanel = nullptr;
    QLabel* FElapsedTimeText = nullptr;
    QLabel* FVMTickerImage = nullptr;
    std::unique_ptr<TUserMainStatusLine> FStatusLine;
    std::unique_ptr<TUserMainTickers> FTickers;
    TMediaPlayer* FMediaPlayer = nullptr;
    TUserMainTrayIcon* FTrayIcon = nullptr; // a child; freed first in FormDestroy

    QTimer* FOneSecondRefreshTimer = nullptr;
    QTimer* FConnectionCheckTimer = nullptr;
    QTimer* FRestoreConnectionTimer = nullptr;
    QTimer* FRoamingDataSaveTimer = nullptr;

    // Buffered painting of the six panels and the phone keys, and the two
    // picture panels.
    std::vector<std::unique_ptr<TBufferedPaintState>> FBufferedPaints;
    TPicturePanelWithBufferedPaintState FRestorePanelPaint;
    TPicturePanelState FLoggedOutPanelPaint;
};

// The main-window step of the main routine: makes the main window (named
// "UserMainForm") over the program's singletons and shows it.
class TUserMainFormStep final : public IMainWindowStep
{
public:
    TUserMainFormStep();
    ~TUserMainFormStep() override;
    void CreateMainWindowAndHelp() override;

private:
    std::unique_ptr<IUserMainEnvironment> FEnvironment;
};
