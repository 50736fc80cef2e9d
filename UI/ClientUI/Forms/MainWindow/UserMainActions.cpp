// The main window's commands: what each action does, the one routine that
// decides which are enabled and visible, the session command popup with
// its transfer targets, the tool bar as drop target, the presence menus and
// bar, the bind-recent menu and the phone-function panel.

#include "UserMain.h"

#include "AssertionFailed.h"
#include "ClientPresenceCommon.h"
#include "DiveDavoda.h"
#include "AddressBookItemsList.h"
#include "DragObjectMimeData.h"
#include "MRUList.h"
#include "MessageDialogs.h"
#include "NeighbourServices.h"
#include "PresenceMenuStyle.h"
#include "PresenceToolbar.h"
#include "QVUserGraphicRes.h"
#include "UserMainEnvironment.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>

#include <cstring>

namespace
{
// The three ways to end a session. UpdateActions enables actKill by this set, and
// ChooseDisconnectCommand picks one command out of it, so the button's state, its hint and its
// effect rest on the same choice.
constexpr TSessionCmdSet KillCommands =
    SessionCmdBit(Reject) | SessionCmdBit(Disc) | SessionCmdBit(SendToVM);

// The hourglass from the repaint before the step until every way out.
class TBusyCursor final
{
public:
    // Paints at once with repaint() because the guarded step blocks the event loop; an update()
    // would merely queue a paint that comes after the step has ended.
    explicit TBusyCursor(QWidget* window)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        window->repaint();
    }
    // Qt keeps override cursors on a stack, so this pop undoes exactly the constructor's push,
    // also on an early return or an exception. A copy would pop twice, hence no copying.
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

QIcon PresenceIcon(int presence, int size)
{
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content; without the fill, the parts the presence picture leaves
    // free would show garbage.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    DrawPresenceImage(&painter, QRect(0, 0, size, size), presence, true);
    return QIcon(pixmap);
}

// The DTMF keys in panel order, with their captions and letters.
struct TDTMFKey
{
    // Serves as objectName and as the lookup key in FPhoneKeys, so UpdatePhoneFunctions finds the
    // button by this same text.
    const char* Name;
    // bDTMFClick takes the digit to dial from the caption with its & removed, so a caption must
    // come down to one of * # 0-9.
    const char* Caption;
    const char* Letters;
};
// The index in this table fixes the place on the panel, three keys to a row.
// BuildPhoneFunctionsPanel reads twelve entries by index, so the table and that loop must change
// together.
constexpr TDTMFKey DTMFKeys[] = {
    {"bDTMF1", "&1", ""},     {"bDTMF2", "&2", "abc"}, {"bDTMF3", "&3", "def"},
    {"bDTMF4", "&4", "ghi"},  {"bDTMF5", "&5", "jkl"}, {"bDTMF6", "&6", "mno"},
    {"bDTMF7", "&7", "pqrs"}, {"bDTMF8", "&8", "tuv"}, {"bDTMF9", "&9", "wxyz"},
    {"bDTMFStar", "*", ""},   {"bDTMF0", "&0", ""},    {"bDTMFSharp", "#", ""}};

// Phone functions 0 Hook, 1 DTMF, 2 DND, 3 Conference, 4 Mute: their
// action and key (none for DTMF; Hook has no key).
struct TPhoneFunctionControls
{
    // Empty when the function has no action. The loops test the first character before using the
    // name, so no lookup is made with an empty one.
    const char* Action;
    const char* Key;
};
// The index is the function number handed to ExecutePhoneFunction and also the bit number in the
// masks of GetPhoneFunctions; moving an entry would send the wrong function to the phone.
constexpr TPhoneFunctionControls PhoneFunctionControls[] = {
    {"actPhoneStubHook", ""},
    {"", ""},
    {"actPhoneStubDND", "bPhoneStubDND"},
    {"actPhoneStubConference", "bPhoneStubConference"},
    {"actPhoneStubMute", "bPhoneStubMute"}};

// Keeps a bottom line as wide as its panel.
class TBottomLineFollower final : public QObject
{
public:
    // The line must already have its parent, because the filter is installed on that panel. Being
    // the line's child, the follower is freed with it.
    explicit TBottomLineFollower(QWidget* line) : QObject(line), FLine(line)
    {
        line->parentWidget()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
        {
            // The top is the panel's height less the line's own: for a panel of 103 and a line of
            // 2 that is 101.
            const QWidget* panel = FLine->parentWidget();
            FLine->setGeometry(0, panel->height() - FLine->height(), panel->width(),
                               FLine->height());
        }
        // The resize is only watched; returning false lets the panel handle it as usual.
        return false;
    }

private:
    QWidget* FLine;
};

// Tool buttons accept the drag of this program's drag objects only.
class TToolButtonDropFilter final : public QObject
{
public:
    // The name is copied here, so the button must have its objectName before the filter is made.
    // The button owns the filter, which therefore needs no delete.
    TToolButtonDropFilter(TUserMainForm* form, QWidget* button)
        : QObject(button), FForm(form), FName(button->objectName())
    {
        button->setAcceptDrops(true);
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type())
        {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events. The
            // question is asked again at every move, as the session's state may change during the
            // drag.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (FForm->ToolButtonAcceptsDrag(FName, drag->mimeData()))
                drag->acceptProposedAction();
            else
                drag->ignore();
            // True ends the handling here, so the button's own drag code cannot overrule the
            // answer.
            return true;
        }
        case QEvent::Drop:
        {
            auto* drop = static_cast<QDropEvent*>(event);
            // The parent is the button given to the constructor. The drop position is relative to
            // it, while ToolButtonDrop expects screen coordinates.
            auto* widget = static_cast<QWidget*>(parent());
            if (FForm->ToolButtonDrop(FName, drop->mimeData(),
                                      widget->mapToGlobal(drop->position().toPoint())))
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        default:
            return false;
        }
    }

private:
    TUserMainForm* FForm;
    QString FName;
};
} // namespace

// ---- the actions' effects ---------------------------------------------------------

void TUserMainForm::ConnectActionEffects()
{
    // Binds a handler to the triggered signal of a named action. The actions must have been made
    // before this runs: Action gives null for an unknown name, and several lines below use its
    // result directly.
    const auto on = [this](const char* name, auto handler)
    { connect(Action(QString::fromLatin1(name)), &QAction::triggered, this, handler); };

    const struct
    {
        const char* Name;
        TSessionCmd Command;
    } sessionCommands[] = {{"actConnect", Answer},
                           {"actReject", Reject},
                           {"actDisconnect", Disc},
                           {"actSendToVM", SendToVM},
                           {"actRetrieveFromVM", RetrieveFromVM},
                           {"actEncryption", Encryption},
                           {"actHold", Hold},
                           {"actRetrieve", Retrieve},
                           {"actPark", Park},
                           {"actOpenChat", Chat}};
    for (const auto& c : sessionCommands)
    {
        const TSessionCmd command = c.Command;
        // Acts on the session selected at the moment of the click, not on one remembered when the
        // menu was built.
        on(c.Name, [this, command] { FEnvironment.ExecuteSelectedCommand(command); });
    }

    // The pictures of the menus' image list, by index.
    for (const auto& [name, index] :
         std::initializer_list<std::pair<const char*, int>>{{"actHold", 23},
                                                            {"actRetrieve", 24},
                                                            {"actTransfer", 25},
                                                            {"actDisconnect", 26},
                                                            {"actReject", 26},
                                                            {"actOpenChat", 27},
                                                            {"actConnect", 28},
                                                            {"actTakeSessionNotes", 29},
                                                            {"actAddToAddressBook", 22}})
        Action(QString::fromLatin1(name))->setProperty("ImageIndex", index);
    // A click flips the check mark by itself; UpdateActions sets it back to what the session's
    // EncryptionState says.
    Action(QStringLiteral("actEncryption"))->setCheckable(true);

    on("actTransfer", [this] { ShowTransfer(false); });
    on("actTransferCall",
       [this]
       {
           // The enabled state may date from an earlier selection, so it is worked out afresh
           // before it decides whether the dialog opens. The true passed to ShowTransfer places
           // the dialog below the tool button, not below the session's row.
           UpdateActions();
           if (Action(QStringLiteral("actTransfer"))->isEnabled())
               ShowTransfer(true);
       });
    on("actTransferTo",
       [this]
       {
           // Both pointers were remembered when the commands were last updated, and either session
           // may have ended since. They are looked up in the list before use, and a missing one
           // makes the click do nothing.
           ISessionList& list = FEnvironment.Calls().SessionList();
           if (FTransferSource != nullptr && FTransferToTarget != nullptr &&
               list.Contains(FTransferSource) && list.Contains(FTransferToTarget))
               FEnvironment.Calls().TransferToSession(FTransferSource, FTransferToTarget);
       });
    on("actSendToUserVM",
       [this]
       {
           if (FTransferSource == nullptr)
               return;
           FEnvironment.Calls().ShowSendToVoiceMailDialog(
               FTransferSource, SessionDialogPoint(QStringLiteral("tbVoiceCall"), false),
               QString());
       });
    // Kept as it is: no session class supports call notes, so the editor
    // never opens through this gate.
    on("actTakeSessionNotes",
       [this]
       {
           ISession* session = FEnvironment.SelectedSession();
           if (session == nullptr || !session->SupportsCallNotes() || !session->LoadCallNotes())
               return;
           const QRect row = FEnvironment.SessionRowRect(session);
           FEnvironment.Calls().ShowCallNotesEditor(
               FUserSessionsFrame->mapToGlobal(row.bottomLeft()), session,
               tr("Notes for the call"));
       });
    on("actAddToAddressBook",
       [this]
       {
           if (ISession* session = FEnvironment.SelectedSession())
               FEnvironment.AddressBook().AddToAddressBook(session->DisplayName(),
                                                           session->Number());
       });

    on("actConference",
       [this]
       {
           QStringList addresses;
           if (FEnvironment.AddressBook().LookupConferenceParties(addresses))
               FEnvironment.Calls().StartConference(addresses);
       });
    on("actVoiceCall",
       [this]
       {
           FEnvironment.Calls().ShowDialDialog(1, BelowToolButton(QStringLiteral("tbVoiceCall")),
                                               QString());
       });
    on("actIM",
       [this] {
           FEnvironment.Calls().ShowDialDialog(2, BelowToolButton(QStringLiteral("tbIM")),
                                               QString());
       });
    on("actChat",
       [this] {
           FEnvironment.Calls().ShowDialDialog(0, BelowToolButton(QStringLiteral("tbChat")),
                                               QString());
       });
    on("actKill",
       [this]
       {
           // ChooseDisconnectCommand replaces this with the ending it picks. That ending then runs
           // through its own action, and since Qt does not trigger a disabled action, its enabled
           // state still counts.
           TSessionCmd command = Disc;
           if (!FEnvironment.Calls().ChooseDisconnectCommand(FEnvironment.SelectedSession(),
                                                             KillCommands, command))
               return;
           const char* name = command == Reject     ? "actReject"
                              : command == SendToVM ? "actSendToVM"
                                                    : "actDisconnect";
           Action(QString::fromLatin1(name))->trigger();
       });
    on("actHoldRetrieve",
       [this]
       {
           // Hold is tried before retrieve, and at most one of them runs; a session that allows
           // neither is left as it is.
           ISession* session = FEnvironment.SelectedSession();
           ICallsServices& calls = FEnvironment.Calls();
           if (calls.IsSessionCommandEnabled(session, SessionCmdBit(Hold)))
               Action(QStringLiteral("actHold"))->trigger();
           else if (calls.IsSessionCommandEnabled(session, SessionCmdBit(Retrieve)))
               Action(QStringLiteral("actRetrieve"))->trigger();
       });

    on("actViewVoiceMail", [this] { FEnvironment.Voicemail().ShowVoiceMailView(false); });
    on("actViewAddressBook", [this] { FEnvironment.AddressBook().ShowAddressBookView(); });
    on("actViewParkingList", [this] { FEnvironment.Calls().ShowParkingListView(); });
    on("actViewLogFile", [this] { FEnvironment.Calls().ShowCallLogView(); });
    on("actViewUserDevices", [this] { FEnvironment.Calls().ShowDevicesView(); });

    on("actBind", [this] { FEnvironment.Calls().ShowBindWizard(); });
    on("actCancelBind",
       [this]
       {
           TBusyCursor busy(this);
           FEnvironment.Calls().BoundState().CancelBind();
       });
    on("actBindRecent",
       [this]
       {
           {
               // The inner block ends the hourglass as soon as the bind returns, before the menu
               // is rebuilt. The action's data holds the number of the recent device to bind.
               TBusyCursor busy(this);
               FEnvironment.Calls().BoundState().BindRecent(
                   Action(QStringLiteral("actBindRecent"))->data().toInt());
           }
           // Reads the recent devices again, so that the menu shows the list as the bind has left
           // it.
           UpdateBindRecentMenu();
       });

    on("actPresence",
       [this]
       {
           QAction* action = Action(QStringLiteral("actPresence"));
           // The button that set off the action carries the presence in its properties. Without a
           // button the action stands in as trigger, and its ImageIndex of -1, set below, makes
           // actPresenceExecute ignore the call.
           QObject* button = TakeActionComponent(action);
           actPresenceExecute(button != nullptr ? button : action);
           // The pressed button is the presence the model has.
           if (button != nullptr)
               UpdatePresenceView();
       });
    Action(QStringLiteral("actPresence"))->setProperty("ImageIndex", -1);

    on("actNewInstance",
       [this]
       {
           // Receives an errno value, which strerror turns into the text of the message.
           int error = 0;
           if (!FEnvironment.StartNewInstance(error))
               ShowErrorFmt(tr("Cannot start QVOR User: %1"),
                            QString::fromLocal8Bit(std::strerror(error)));
       });
    on("actUserPreferences", [this] { FEnvironment.Preferences().ShowUserPreferences(0); });
    on("actChangePassword", [this] { FEnvironment.ChangePassword(); });
    on("actLanguage", [this] { FEnvironment.ShowLanguageDialog(); });
    on("actHelpTopics", [this] { FEnvironment.ShowHelpTopics(); });
    on("actWebSite",
       [this]
       {
           const QString address = FEnvironment.WebSite();
           if (!address.isEmpty())
               FEnvironment.OpenDocument(address);
       });

    for (const char* name :
         {"actPhoneStubHook", "actPhoneStubDND", "actPhoneStubConference", "actPhoneStubMute"})
    {
        QAction* action = Action(QString::fromLatin1(name));
        // Qt flips the check mark on a click before the phone has done anything;
        // UpdatePhoneFunctions later sets it from the mask the phone stub reports.
        action->setCheckable(true);
        connect(action, &QAction::triggered, this,
                [this, action] { actPhoneStubActionExecute(action); });
    }
}

// Splits a hint at its first bar: "Hold|Puts the call on hold" gives the tool tip "Hold" and the
// status text "Puts the call on hold". Without a bar both get the whole text. The unsplit hint
// stays in the "Hint" property, from which UpdateActions copies it to actKill.
void TUserMainForm::SetActionHint(QAction* action, const QString& hint)
{
    const int bar = static_cast<int>(hint.indexOf(u'|'));
    action->setToolTip(bar < 0 ? hint : hint.left(bar));
    action->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
    action->setProperty("Hint", hint);
}

QPoint TUserMainForm::BelowToolButton(const QString& button) const
{
    QWidget* widget = FToolBar->findChild<QWidget*>(button);
    // A tool bar without this button yields the point (0, 0), so a dialog still gets a position.
    if (widget == nullptr)
        return QPoint();
    return widget->mapToGlobal(QPoint(0, widget->height() + 2));
}

// Prefers the place below the transfer source's row, and takes the tool button when the caller
// asks for it or the row is empty, as for a session with no row to show.
QPoint TUserMainForm::SessionDialogPoint(const QString& fallbackButton, bool fromToolButton) const
{
    const QRect row = FEnvironment.SessionRowRect(FTransferSource);
    if (row.isEmpty() || fromToolButton)
        return BelowToolButton(fallbackButton);
    // QRect::bottom() is the last line inside the row, so 1 leads just below it and 2 more leave
    // the same gap as under a tool button. A row with top 40 and height 20 has bottom 59 and gives
    // y = 62, relative to the user's session frame.
    return FUserSessionsFrame->mapToGlobal(QPoint(row.left(), row.bottom() + 1 + 2));
}

// Works on FTransferSource, which UpdateSessionCommands sets; with no source the call does
// nothing.
void TUserMainForm::ShowTransfer(bool fromToolButton)
{
    if (FTransferSource == nullptr)
        return;
    FEnvironment.Calls().ShowTransferDialog(
        FTransferSource, SessionDialogPoint(QStringLiteral("tbTransfer"), fromToolButton),
        QString());
}

// ---- UpdateActions ---------------------------------------------------------------

void TUserMainForm::UpdateActions()
{
    // The link state, the calls service and the selected session are read once here and used for
    // the whole pass. The method sets states, captions and FTransferToTarget and runs no command,
    // so it can be repeated whenever something may have changed.
    const bool connected = FEnvironment.IsConnected();
    ICallsServices& calls = FEnvironment.Calls();
    ISession* session = FEnvironment.SelectedSession();
    // Without a connection this is false whatever the session allows, so the session commands go
    // grey together when the link is lost.
    const auto enabledFor = [&](TSessionCmdSet commands)
    { return connected && calls.IsSessionCommandEnabled(session, commands); };
    const auto act = [this](const char* name) { return Action(QString::fromLatin1(name)); };
    const auto set = [&](const char* name, bool enabled) { act(name)->setEnabled(enabled); };

    set("actBind", connected);
    set("actBindRecent", connected);
    set("actCancelBind", connected && FEnvironment.IsBound());

    const bool voice = FEnvironment.IsVoiceCallAllowed();
    // Placing a call needs the link, an active bound device, a free line and the permission. IM
    // and chat further down need just the link and their own permission.
    const bool canCall =
        connected && FEnvironment.IsBoundDeviceActive() && !FEnvironment.AllLinesBusy() && voice;
    for (const char* name : {"actConference", "actVoiceCall"})
    {
        // Permission decides whether the command is shown, the passing conditions whether it is
        // enabled: with all lines busy it stays in place but grey, without permission it
        // disappears.
        act(name)->setVisible(voice);
        set(name, canCall);
    }
    set("actVideoCall", false);
    const bool im = FEnvironment.IsIMAllowed();
    act("actIM")->setVisible(im);
    set("actIM", connected && im);
    const bool chat = FEnvironment.IsChatAllowed();
    act("actChat")->setVisible(chat);
    set("actChat", connected && chat);

    set("actKill", enabledFor(KillCommands));
    set("actHoldRetrieve", enabledFor(SessionCmdBit(Hold) | SessionCmdBit(Retrieve)));
    const bool answer = enabledFor(SessionCmdBit(Answer));
    set("actConnect", answer);
    // Unlike the commands in the table below, answering is hidden as well as disabled when it does
    // not apply.
    act("actConnect")->setVisible(answer);
    const struct
    {
        const char* Name;
        TSessionCmd Command;
    } commandActions[] = {{"actDisconnect", Disc},
                          {"actReject", Reject},
                          {"actSendToVM", SendToVM},
                          {"actHold", Hold},
                          {"actRetrieve", Retrieve},
                          {"actTransfer", Transfer},
                          {"actOpenChat", Chat},
                          {"actPark", Park},
                          {"actSendToUserVM", SendToUserVM},
                          {"actRetrieveFromVM", RetrieveFromVM},
                          {"actTakeSessionNotes", TakeNotes}};
    // Sets the enabled state alone. What the popup shows of these commands is decided per session
    // in ShowSessionCommands.
    for (const auto& c : commandActions)
        set(c.Name, enabledFor(SessionCmdBit(c.Command)));

    QString targetText;
    // The target is asked for only when the command is enabled, because && stops at the first
    // false; targetText is therefore used below only after a successful call.
    const bool transferTo = enabledFor(SessionCmdBit(TransferToActive)) &&
                            calls.GetTransferTarget(session, 1, targetText);
    QAction* actTransferTo = act("actTransferTo");
    actTransferTo->setEnabled(transferTo);
    actTransferTo->setVisible(transferTo);
    if (transferTo)
    {
        actTransferTo->setText(tr("Transfer to") + QStringLiteral(" ") + targetText);
        // Stored in the same pass that writes the caption. The click handler uses this pointer,
        // after checking that the session is still listed.
        FTransferToTarget = calls.FindConnectedVoiceSession();
    }
    else
    {
        // Caption and target are cleared together, so no old name or pointer outlives the state it
        // belonged to.
        actTransferTo->setText(QString());
        FTransferToTarget = nullptr;
    }
    set("actTransferCall", act("actTransfer")->isEnabled());

    QAction* encryption = act("actEncryption");
    // True implies a session, which is what allows the next line to ask it for its enabled
    // commands without a null test of its own.
    const bool encryptionShown =
        connected && session != nullptr && SessionCmdIn(Encryption, session->ShownCommands());
    encryption->setEnabled(encryptionShown && SessionCmdIn(Encryption, session->EnabledCommands()));
    encryption->setVisible(encryptionShown);
    // State 1 is the one that counts as checked; every other state, and no session, clears the
    // mark.
    encryption->setChecked(session != nullptr && session->EncryptionState() == 1);

    act("actAddToAddressBook")
        ->setVisible(connected && session != nullptr && calls.CanAddToAddressBook(session));

    for (const char* name : {"actViewLogFile", "actViewVoiceMail", "actViewAddressBook",
                             "actViewUserDevices", "actViewParkingList", "actPresence",
                             "actUserPreferences", "actChangeRole", "actChangePassword"})
        set(name, connected);
    // While disconnected, the visibility stays as it last was and the action is merely disabled,
    // so the menu keeps its shape during a loss of the link.
    if (connected)
        act("actChangeRole")->setVisible(FEnvironment.HasRoleChoice());
    // The loop relies on PresencePopup being the first entry of FPresenceMenus; the others hang in
    // a parent menu, where their menuAction is the item to grey.
    for (QMenu* menu : FPresenceMenus)
        if (menu != FPresenceMenus.front()) // PresencePopup is no menu item
            menu->menuAction()->setEnabled(connected);
    set("actLanguage", FEnvironment.DictionaryActive());
    set("actWebSite", !FEnvironment.WebSite().isEmpty());

    // The disconnect button tells which ending it runs.
    TSessionCmd ending = Disc;
    // When no ending can be chosen, the button keeps the hint it had. Otherwise it takes the whole
    // "Hint" text of the action it would trigger, so that tool tip and status text both follow.
    if (session != nullptr && calls.ChooseDisconnectCommand(session, KillCommands, ending))
    {
        const char* source = ending == Reject     ? "actReject"
                             : ending == SendToVM ? "actSendToVM"
                                                  : "actDisconnect";
        SetActionHint(act("actKill"), act(source)->property("Hint").toString());
    }
    UpdatePhoneFunctions();
}

// ---- the session command popup ------------------------------------------------------

void TUserMainForm::ShowSessionCommands(ISession* session, const QPoint& screenPoint)
{
    // No session counts as no commands: every item in the table is then hidden and, with the
    // enabled set empty, no popup appears.
    const TSessionCmdSet shown = session != nullptr ? session->ShownCommands() : 0;
    const TSessionCmdSet enabled = session != nullptr ? session->EnabledCommands() : 0;
    const struct
    {
        const char* Name;
        TSessionCmd Command;
    } items[] = {{"actConnect", Answer},
                 {"actDisconnect", Disc},
                 {"actReject", Reject},
                 {"actSendToVM", SendToVM},
                 {"actHold", Hold},
                 {"actRetrieve", Retrieve},
                 {"actTransfer", Transfer},
                 {"actOpenChat", Chat},
                 {"actPark", Park},
                 {"actSendToUserVM", SendToUserVM},
                 {"actRetrieveFromVM", RetrieveFromVM},
                 {"actTakeSessionNotes", TakeNotes}};
    for (const auto& item : items)
    {
        QAction* action = Action(QString::fromLatin1(item.Name));
        action->setEnabled(SessionCmdIn(item.Command, enabled));
        const bool visible = SessionCmdIn(item.Command, shown);
        // Hides the item in this popup and leaves items bound to the same action in other menus
        // alone. "HiddenBySession" keeps the session's verdict apart from the action's own
        // visibility; an item shows when both agree.
        for (const auto& [menuItem, bound] : FMenuItems)
            if (bound == action && menuItem->parent() == FCommands)
            {
                menuItem->setProperty("HiddenBySession", !visible);
                menuItem->setVisible(visible && action->isVisible());
            }
    }
    // Ends in UpdateActions, which sets the enabled states again by the selected session and the
    // connection. The popup therefore depends on the session given here being the selected one.
    UpdateSessionCommands(session);
    // popup() returns at once, unlike exec(); the chosen command arrives later through its action,
    // when sessions may already have changed.
    if (enabled != 0)
        FCommands->popup(screenPoint);
}

// Prepares the transfer commands for one session: the source, the caption of actTransfer, the list
// of other possible targets and the item or submenu that offers them. UpdateActions comes last and
// completes the states for the selected session.
void TUserMainForm::UpdateSessionCommands(ISession* session)
{
    ICallsServices& calls = FEnvironment.Calls();
    // Either kind of transfer makes the session the source. It is a plain pointer kept after this
    // call, which is why the transfer handlers look it up in the session list first.
    FTransferSource = calls.IsSessionCommandEnabled(session, SessionCmdBit(Transfer) |
                                                                 SessionCmdBit(TransferToActive))
                          ? session
                          : nullptr;
    QString targetText;
    // An empty target text gives the plain "&Transfer"; "Anna" gives "Transfer to Anna". When
    // there is no session or no answer, the caption stays as it was.
    if (session != nullptr && calls.GetTransferTarget(session, 0, targetText))
        Action(QStringLiteral("actTransfer"))
            ->setText(targetText.isEmpty() ? tr("&Transfer")
                                           : tr("Transfer to") + QStringLiteral(" ") + targetText);

    FTransferTargets.clear();
    ISessionList& list = calls.SessionList();
    // Left out of the targets below, because actTransferTo already offers the connected voice
    // session as its own command.
    ISession* connectedVoice = calls.FindConnectedVoiceSession();
    for (int i = 0; i < list.GetCount(); ++i)
    {
        ISession* candidate = list.GetItem(i);
        // Keeps the other active calls, never the session itself. The position in FTransferTargets
        // becomes the number stored in the menu items, so the list must stay unchanged until the
        // next rebuild.
        if (candidate != nullptr && list.IsActiveCall(candidate) && candidate != session &&
            candidate != connectedVoice)
            FTransferTargets.push_back(candidate);
    }

    FTransferToSub->clear();
    QAction* item = FTransferToSubItem;
    // The same item is reused for each popup. Without dropping the earlier connection, handlers
    // would pile up and one click would run several of them.
    item->disconnect(this);
    // An item with a submenu opens it instead of acting, so the submenu is taken off first and
    // given back only if there are several targets.
    item->setMenu(static_cast<QMenu*>(nullptr));
    const bool transferEnabled = calls.IsSessionCommandEnabled(session, SessionCmdBit(Transfer));
    // The plain Transfer command is tested again because the source may have been set by
    // TransferToActive alone, which does not permit choosing another target.
    item->setVisible(FTransferSource != nullptr && !FTransferTargets.empty() && transferEnabled);
    // With a single target the item does the transfer itself and carries index 0. With several it
    // carries -1, which miTransferToSubClick refuses, and the entries of the submenu carry 0, 1, 2
    // and so on.
    if (FTransferTargets.size() == 1)
    {
        item->setData(0);
        item->setText(tr("Transfer to") + QStringLiteral(" ") +
                      FTransferTargets.front()->DisplayName());
        connect(item, &QAction::triggered, this, [this, item] { miTransferToSubClick(item); });
    }
    else
    {
        item->setData(-1);
        item->setText(tr("Transfer to"));
        for (size_t i = 0; i < FTransferTargets.size(); ++i)
        {
            QAction* sub = FTransferToSub->addAction(FTransferTargets[i]->DisplayName());
            sub->setData(static_cast<int>(i));
            connect(sub, &QAction::triggered, this, [this, sub] { miTransferToSubClick(sub); });
        }
        // With no targets the item has been hidden above and gets no empty submenu.
        if (!FTransferTargets.empty())
            item->setMenu(FTransferToSub);
    }
    UpdateActions();
}

// Carries out a transfer chosen from the popup. Sessions may end between the popup and the click,
// so source and target must still be in the session list; otherwise nothing happens.
void TUserMainForm::miTransferToSubClick(QAction* item)
{
    ISessionList& list = FEnvironment.Calls().SessionList();
    if (item == nullptr || FTransferSource == nullptr || !list.Contains(FTransferSource))
        return;
    bool ok = false;
    const int index = item->data().toInt(&ok);
    // Data 2 with three targets picks the third one. Data that is no number, the parent item's -1
    // and an index past the end are refused.
    if (!ok || index < 0 || index >= static_cast<int>(FTransferTargets.size()))
        return;
    ISession* target = FTransferTargets[static_cast<size_t>(index)];
    if (!list.Contains(target))
        return;
    FEnvironment.Calls().TransferToSession(FTransferSource, target);
}

// ---- the tool bar as drop target ------------------------------------------------------

void TUserMainForm::InstallToolbarDropTargets()
{
    // Buttons are looked up by objectName, and one the tool bar lacks is skipped. The name is also
    // what the filter later passes to the two ToolButton methods.
    for (const char* name :
         {"tbConference", "tbVideoCall", "tbVoiceCall", "tbIM", "tbChat", "tbKill", "tbHold",
          "tbTransfer", "tbVoicemail", "tbAddressBook", "tbPickup"})
        if (QWidget* button = FToolBar->findChild<QWidget*>(QString::fromLatin1(name)))
            new TToolButtonDropFilter(this, button);
}

// Answers for both kinds of drag: address-book entries are judged by the address-book rules, a
// session by its enabled commands. It changes nothing, so it can run at each drag move and again
// at the drop.
bool TUserMainForm::ToolButtonAcceptsDrag(const QString& button, const QMimeData* data) const
{
    const TAddressBookEntriesDragObject* entries = TDragObjectMimeData::EntriesObjectOf(data);
    const TSessionDragObject* dragged = TDragObjectMimeData::SessionObjectOf(data);
    ISession* session = dragged != nullptr ? dragged->GetSession() : nullptr;
    const ICallsServices& calls = FEnvironment.Calls();
    const IAddressBookServices& book = FEnvironment.AddressBook();
    const auto sessionWith = [&](TSessionCmdSet commands)
    { return session != nullptr && calls.IsSessionCommandEnabled(session, commands); };

    // Either kind of object may turn this true. The session tests below are joined with ||, so
    // they can add acceptance but not take away what the entries have earned.
    bool accept = false;
    if (entries != nullptr)
    {
        if (button == QLatin1String("tbConference") || button == QLatin1String("tbVoiceCall"))
            accept = book.AcceptEntriesDropForCall(entries->Items.LiveEntries());
        else if (button == QLatin1String("tbChat"))
            accept = book.AcceptEntriesDropForChat(entries->Items.LiveEntries());
        else if (button == QLatin1String("tbIM"))
            accept = book.AcceptEntriesDropForIM(entries->Items.LiveEntries());
        else if (button == QLatin1String("tbVoicemail"))
            accept = book.AcceptEntriesDropForVoiceMail(entries->Items.LiveEntries());
    }
    // Ending by drop asks for more than an enabled command: the session must also be of kind 1.
    // Voice call and transfer share one test, since a session dropped on either is transferred,
    // and tbPickup asks for Park because the drop parks it.
    if (button == QLatin1String("tbKill"))
        accept =
            accept || (session != nullptr && session->Kind() == 1 && sessionWith(KillCommands));
    else if (button == QLatin1String("tbVoicemail"))
        accept = accept || sessionWith(SessionCmdBit(SendToVM));
    else if (button == QLatin1String("tbVoiceCall") || button == QLatin1String("tbTransfer"))
        accept = accept || sessionWith(SessionCmdBit(Transfer));
    else if (button == QLatin1String("tbHold"))
        accept = accept || sessionWith(SessionCmdBit(Hold) | SessionCmdBit(Retrieve));
    else if (button == QLatin1String("tbPickup"))
        accept = accept || sessionWith(SessionCmdBit(Park));
    return accept;
}

// Takes the drop and starts what the button stands for. Entries are handed straight to the calls
// service, while a session goes through the same actions as a click.
bool TUserMainForm::ToolButtonDrop(const QString& button, const QMimeData* data,
                                   const QPoint& screenPoint)
{
    // Tested again, because the state may have changed since the last drag move.
    if (!ToolButtonAcceptsDrag(button, data))
        return false;
    ICallsServices& calls = FEnvironment.Calls();
    if (const TAddressBookEntriesDragObject* entries = TDragObjectMimeData::EntriesObjectOf(data))
    {
        if (button == QLatin1String("tbConference"))
            calls.DropConference(entries->Items, 2);
        else if (button == QLatin1String("tbVoiceCall"))
            calls.DropEntriesOnSessionArea(entries->Items, 2, screenPoint);
        else if (button == QLatin1String("tbChat"))
            calls.DropEntriesOnSessionArea(entries->Items, 1, screenPoint);
        else if (button == QLatin1String("tbIM"))
            calls.DropIM(entries->Items);
        else if (button == QLatin1String("tbVoicemail"))
            // No group: the recorder sends from the user's own box.
            calls.DropVoiceMail(entries->Items, GetNullGroupId());
        return true;
    }
    // The dragged session is the selected one: the actions act on it.
    UpdateSessionCommands(FEnvironment.SelectedSession());
    // The update just above is needed first: it sets FTransferSource, without which actTransfer
    // does nothing, and refreshes the enabled states, without which Qt might refuse the trigger.
    const char* action = nullptr;
    if (button == QLatin1String("tbVoiceCall") || button == QLatin1String("tbTransfer"))
        action = "actTransfer";
    else if (button == QLatin1String("tbKill"))
        action = "actKill";
    else if (button == QLatin1String("tbVoicemail"))
        action = "actSendToVM";
    else if (button == QLatin1String("tbHold"))
        action = "actHoldRetrieve";
    else if (button == QLatin1String("tbPickup"))
        action = "actPark";
    // A button with no session action reports the drop as not taken, and the filter then ignores
    // the event.
    if (action == nullptr)
        return false;
    Action(QString::fromLatin1(action))->trigger();
    // Means that the action was triggered; whether the command succeeded is not known here.
    return true;
}

// ---- presence menus and bar --------------------------------------------------------------

void TUserMainForm::RebuildPresenceMenus()
{
    QAction* actPresence = Action(QStringLiteral("actPresence"));
    const bool userRole = FEnvironment.IsRoleActive(0);
    const bool agentRole = FEnvironment.IsRoleActive(1);
    const TClientPresenceSet global = FEnvironment.GlobalPresences();
    // In these sets bit n stands for presence n. The mode's list offers what is both allowed and
    // known to the tool bar.
    const TClientPresenceSet offered = FEnvironment.AllowedPresences() & PresenceToolbarPresences();
    for (QMenu* menu : FPresenceMenus)
    {
        // The old items are deleted with their connections, so handlers do not add up over the
        // rebuilds.
        menu->clear();
        InstallPresenceMenuStyle(menu);
        const auto header = [menu](const QString& caption)
        {
            QAction* item = menu->addAction(caption);
            // A header is there to be read: disabled, it cannot be chosen.
            item->setEnabled(false);
            item->setProperty("ImageIndex", -1);
        };
        // The mode's presences are one exclusive group: the current one is
        // marked (MarkCurrentPresence), as a radio item of a Qt menu.
        auto* modeGroup = new QActionGroup(menu);
        modeGroup->setExclusive(true);
        const auto presenceItem = [this, menu, actPresence, modeGroup](int presence, int tag)
        {
            QAction* item =
                menu->addAction(ClientPresenceToStr(static_cast<Client_Presence>(presence)));
            item->setProperty("ImageIndex", presence);
            item->setProperty("Tag", tag);
            // Only the mode's items can be marked. The global ones stay outside the group, so a
            // presence listed in both sections is marked once.
            if (tag == 0)
            {
                item->setCheckable(true);
                modeGroup->addAction(item);
            }
            item->setIcon(PresenceIcon(presence, 16));
            item->setEnabled(actPresence->isEnabled());
            // The item is the context of this connection, which therefore ends when the next
            // rebuild deletes the item.
            connect(actPresence, &QAction::changed, item,
                    [item, actPresence] { item->setEnabled(actPresence->isEnabled()); });
            // The item itself is the trigger, and its two properties say what to do: ImageIndex 3
            // with Tag -1 sets the global presence to 3, with Tag 0 the mode's.
            connect(item, &QAction::triggered, this, [this, item] { actPresenceExecute(item); });
        };
        // Equal means that both roles are active or neither is. The menu then has two sections
        // under headers; with a single role the mode's presences stand alone, without any header.
        if (userRole == agentRole)
        {
            header(tr("Global"));
            for (int presence = 0; presence <= 10; ++presence)
                if ((global & (1u << presence)) != 0)
                    presenceItem(presence, -1);
            header(FEnvironment.ActiveModeCaption());
        }
        for (int presence = 0; presence <= 10; ++presence)
            if ((offered & (1u << presence)) != 0)
                presenceItem(presence, 0);
    }
    // The new items start unchecked, so the mark is set once they exist.
    MarkCurrentPresence();
    UpdatePresenceBar();
}

// Compares each markable item with the current presence. setChecked does not emit triggered, so
// marking an item does not set the presence again. If the current presence is not on offer, no
// item stays marked.
void TUserMainForm::MarkCurrentPresence()
{
    const int current = FEnvironment.CurrentPresence();
    for (QMenu* menu : FPresenceMenus)
        for (QAction* item : menu->actions())
            if (item->isCheckable() && item->property("Tag").toInt() == 0)
                item->setChecked(item->property("ImageIndex").toInt() == current);
}

// Reads the order from the trigger's properties, so menu items, bar buttons and the action itself
// can share this one handler.
void TUserMainForm::actPresenceExecute(QObject* trigger)
{
    if (trigger == nullptr)
        return;
    bool ok = false;
    const int presence = trigger->property("ImageIndex").toInt(&ok);
    // A missing or unreadable ImageIndex is refused like a number out of range; -1, used for
    // headers and for actPresence itself, ends here too.
    if (!ok || presence < 0 || presence > 10)
        return;
    // A trigger without a Tag reads as 0 and so sets the current mode's presence.
    if (trigger->property("Tag").toInt() == -1)
        FEnvironment.SetGlobalPresence(presence);
    else
        FEnvironment.SetCurrentPresence(presence);
}

// Rebuilds the bar from the allowed presences and the user's preferences. Painting of the notebook
// is held back meanwhile, so the half-built bar is not seen; an early return added here would
// leave it frozen.
void TUserMainForm::UpdatePresenceBar()
{
    FNotebook->setUpdatesEnabled(false);
    const TPresenceBarPreferences preferences = FEnvironment.PresenceBarPreferences();
    const TClientPresenceSet shown = FEnvironment.AllowedPresences() & preferences.ShownButtons;
    const int current = FEnvironment.CurrentPresence();
    // The range test comes before the shift because a negative shift is undefined; such a presence
    // leaves no button down. Presence 4 gives the set 16.
    const TClientPresenceSet down =
        current >= 0 && current <= 10 ? static_cast<TClientPresenceSet>(1u << current) : 0;
    BuildActionPresenceToolbar(FPresenceBar, shown, down, true, Action(QStringLiteral("actPresence")),
                               preferences.ButtonAppearance);
    // A bar without buttons is hidden even when the preference asks for it, so no empty strip
    // remains.
    FPresenceBar->setVisible(preferences.Show && !FPresenceBar->actions().isEmpty());
    // The bar has just been rebuilt, so the Tab order that starts at its buttons has to be laid
    // again.
    SetKeyboardOrder();
    SelectPresenceSet(preferences.ActiveSet);
    FNotebook->setUpdatesEnabled(true);
    update();
}

// ---- bind-recent menu ----------------------------------------------------------------------

void TUserMainForm::UpdateBindRecentMenu()
{
    FBindRecent->clear();
    FillMRUMenuWithAction(FEnvironment.Calls().BoundState().RecentlyBoundDevices(), FBindRecent,
                          Action(QStringLiteral("actBindRecent")), FRecentlyBoundItem2, true);
    // The menu's entry in its parent disappears while there are no recent devices, so no empty
    // submenu opens.
    FBindRecent->menuAction()->setVisible(!FBindRecent->actions().isEmpty());
}

// ---- the phone-function panel --------------------------------------------------------------

void TUserMainForm::BuildPhoneFunctionsPanel(QWidget* panel)
{
    FPhoneFunctionsPanel = panel;
    // Room for the keys plus the 2-pixel line at the bottom, which starts at 101.
    panel->setFixedHeight(103);
    QFont panelFont(QStringLiteral("MS Sans Serif"));
    panelFont.setPointSize(8);
    panelFont.setBold(true);
    panel->setFont(panelFont);
    QFont letters(QStringLiteral("Arial"));
    letters.setPixelSize(9);

    // Makes a key with the look shared by the digits and the functions and enters it in
    // FPhoneKeys. UpdatePhoneFunctions fetches the keys with at(), which throws for a name not
    // entered here.
    const auto key = [this, panel](const QString& name, const QString& caption, const QRect& bounds)
    {
        auto* button = new TDAzuzeButton(panel);
        button->setObjectName(name);
        button->setText(caption);
        button->setGeometry(bounds);
        button->SetButtonKind(bkRect);
        button->SetButton3DKind(dkNone);
        button->SetButtonDepth(0);
        button->SetButtonColor(Qt::white);
        button->SetTransparent(bttKeyColor);
        // The picture holds four states side by side, which is why the width of a function key
        // below is a quarter of its picture's.
        button->SetMainBitmapGlyphs(4);
        button->SetCaptionHAlign(haRight);
        // The keys can be reached with Tab, but a mouse click does not move the focus to them.
        button->setFocusPolicy(Qt::TabFocus);
        FPhoneKeys[name] = button;
        return button;
    };
    for (int i = 0; i < 12; ++i)
    {
        const TDTMFKey& k = DTMFKeys[i];
        // i % 3 is the column and i / 3 the row: i = 4, the key 5, lands in column 1 and row 1, at
        // x = 4 + 48 = 52 and y = 4 + 24 = 28.
        TDAzuzeButton* button = key(QString::fromLatin1(k.Name), QString::fromLatin1(k.Caption),
                                    QRect(4 + 48 * (i % 3), 4 + 24 * (i / 3), 44, 20));
        button->SetAltCaption(QString::fromLatin1(k.Letters));
        button->SetAltCaptionFont(letters);
        button->SetAltCaptionLeft(4);
        button->SetAltCaptionTop(2);
        // The pictures come from the graphic resources only while the
        // panel shows.
        button->OnGetMainBitmap = [this](TDAzuzeButton*, const QImage*& bitmap)
        { bitmap = FPhoneFunctionsPanel->isVisible() ? GetDTMFButtonImage() : nullptr; };
        connect(button, &QPushButton::clicked, this, [this, button] { bDTMFClick(button); });
    }
    const struct
    {
        const char* Name;
        const char* Action;
        int Top;
        bool Lamp;
    } functionKeys[] = {{"bPhoneStubConference", "actPhoneStubConference", 4, false},
                        {"bPhoneStubDND", "actPhoneStubDND", 36, true},
                        {"bPhoneStubMute", "actPhoneStubMute", 68, true}};
    for (const auto& f : functionKeys)
    {
        QAction* action = Action(QString::fromLatin1(f.Action));
        const QImage* picture = f.Lamp ? GetFunctionLampButtonImage() : GetFunctionButtonImage();
        // A picture 440 wide gives a key 110 wide. Without a usable picture the key gets 110 by
        // 28, so it stays usable.
        const QSize size = picture != nullptr && !picture->isNull()
                               ? QSize(picture->width() / 4, picture->height())
                               : QSize(110, 28);
        TDAzuzeButton* button =
            key(QString::fromLatin1(f.Name), action->text(), QRect(QPoint(148, f.Top), size));
        // Leaves room at the left for the function's picture, which bPhoneStubCmdButtonPaint draws
        // there.
        button->SetCaptionLeft(40);
        button->SetCaptionHAlign(haNone);
        button->SetCaptionVAlign(vaCenter);
        const bool lamp = f.Lamp;
        button->OnGetMainBitmap = [this, lamp](TDAzuzeButton*, const QImage*& bitmap)
        {
            bitmap = !FPhoneFunctionsPanel->isVisible() ? nullptr
                     : lamp                             ? GetFunctionLampButtonImage()
                                                        : GetFunctionButtonImage();
        };
        button->OnPaint = [this](TDAzuzeButton* sender, QPainter& canvas)
        { bPhoneStubCmdButtonPaint(sender, canvas); };
        // The key triggers the action, and the connection below carries the action's state and
        // caption back, so a menu item and the key for one function stay in step.
        connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });
        connect(action, &QAction::changed, button,
                [button, action]
                {
                    button->setEnabled(action->isEnabled());
                    button->setVisible(action->isVisible());
                    // The signal comes for any change of the action; the comparison spares the key
                    // a new caption when the text is the same.
                    if (button->text() != action->text())
                        button->setText(action->text());
                });
    }
    // Comes after the loops, when the properties and handlers of the keys have been set.
    for (const auto& [name, button] : FPhoneKeys)
        button->Loaded();
    auto* bevel1 = new QFrame(panel);
    bevel1->setObjectName(QStringLiteral("Bevel1"));
    bevel1->setFrameShape(QFrame::HLine);
    // The width of 400 is provisional; the follower fits the line to the panel at its next resize.
    bevel1->setGeometry(0, 101, 400, 2);
    new TBottomLineFollower(bevel1);
    // Hidden until UpdatePhoneFunctions learns that the phone offers a function.
    panel->hide();
}

// Brings panel, actions and keys in line with the bound phone. Its stub fills three masks in which
// bit n stands for function n: a shown mask of 20 (4 + 16) shows DND and Mute.
void TUserMainForm::UpdatePhoneFunctions()
{
    unsigned shown = 0;
    unsigned enabled = 0;
    unsigned checked = 0;
    FEnvironment.Calls().CurrentPhoneStub().GetPhoneFunctions(shown, enabled, checked);
    // isHidden() tells whether the panel itself was hidden. isVisible() would also be false while
    // the main window is not shown, and the panel would then count as newly shown at each call.
    const bool wasVisible = !FPhoneFunctionsPanel->isHidden();
    FPhoneFunctionsPanel->setVisible(shown != 0);
    // While the panel was hidden, the keys were given no picture. They need one UpdateButton when
    // it appears, and not at later calls.
    const bool justShown = !wasVisible && shown != 0;
    for (int function = 0; function <= 4; ++function)
    {
        const TPhoneFunctionControls& controls = PhoneFunctionControls[function];
        // Skips DTMF, which has no action of its own; its twelve keys are handled after the loop.
        if (*controls.Action == 0)
            continue;
        QAction* action = Action(QString::fromLatin1(controls.Action));
        const unsigned bit = 1u << function;
        action->setVisible((shown & bit) != 0);
        action->setEnabled((enabled & bit) != 0);
        // Does not emit triggered, so reflecting the phone's state sends no command back to it.
        action->setChecked((checked & bit) != 0);
        if (*controls.Key == 0)
            continue;
        TDAzuzeButton* key = FPhoneKeys.at(QString::fromLatin1(controls.Key));
        if (justShown)
            key->UpdateButton();
        key->SetAltDown(action->isChecked());
        // An active function shows in the panel's bold font. An inactive one keeps its key's font
        // with bold switched off, so switching back and forth changes the weight alone.
        QFont font = action->isChecked() ? FPhoneFunctionsPanel->font() : key->font();
        if (!action->isChecked())
            font.setBold(false);
        key->setFont(font);
    }
    // Bit 1 is the DTMF function; the twelve keys follow it together.
    const bool dtmf = (enabled & (1u << 1)) != 0;
    for (const TDTMFKey& k : DTMFKeys)
    {
        TDAzuzeButton* key = FPhoneKeys.at(QString::fromLatin1(k.Name));
        if (justShown)
            key->UpdateButton();
        key->setEnabled(dtmf);
    }
}

// Sends the pressed digit as function 1, taken from the caption: "&5" gives "5".
void TUserMainForm::bDTMFClick(TDAzuzeButton* key)
{
    QString digit = key->text();
    digit.remove(u'&');
    // The length test is needed beside contains(), which would also accept an empty text and a run
    // such as "12".
    QV_ASSERT(digit.size() == 1 && QStringLiteral("*#0123456789").contains(digit), "UserMain");
    FEnvironment.Calls().CurrentPhoneStub().ExecutePhoneFunction(1, digit);
}

// Finds the function number by the action's objectName, so that name must match the table. The new
// check state is not passed on; the phone gets the function number with an empty argument.
void TUserMainForm::actPhoneStubActionExecute(QAction* action)
{
    int function = -1;
    for (int i = 0; i <= 4; ++i)
        if (*PhoneFunctionControls[i].Action != 0 &&
            action->objectName() == QLatin1String(PhoneFunctionControls[i].Action))
            function = i;
    QV_ASSERT(function >= 0, "UserMain");
    FEnvironment.Calls().CurrentPhoneStub().ExecutePhoneFunction(function, QString());
}

// Draws the function's picture at the left of its key, in the variant for the AltDown state that
// UpdatePhoneFunctions sets.
void TUserMainForm::bPhoneStubCmdButtonPaint(TDAzuzeButton* key, QPainter& canvas)
{
    int function = -1;
    for (int i = 0; i <= 4; ++i)
        if (key->objectName() == QLatin1String(PhoneFunctionControls[i].Key) &&
            *PhoneFunctionControls[i].Key != 0)
            function = i;
    if (function < 0)
        return;
    // A square with one pixel free above and below: a key 28 high gets a picture of 26 by 26,
    // which ends before the caption at 40.
    const int side = key->height() - 2;
    DrawResourceBitmap(&canvas, GetPhoneFunctionImage(function, key->AltDown()),
                       QRect(0, 1, side, side));
}
