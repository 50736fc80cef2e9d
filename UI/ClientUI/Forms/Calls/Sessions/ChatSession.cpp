/*
 * Moves one chat through its states from two sides: the user's commands arrive in ExecuteCommand,
 * the PBX's in OnClientCommand. Both use Connected to enter ssConnected and CloseChat to end the
 * chat at the PBX, which leads to ssIdle only if the PBX agrees. EndChat then tells the dial
 * centre, which knows the chat by the session's GUID. Failed requests show up as popups and leave
 * the state as it was.
 */
#include "ChatSession.h"

#include "DialCenterChat.h"
#include "SessionEnvironment.h"
#include "SessionList.h"
#include "SessionNotifyCommand.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "INeighbourPreferences.h"

#include "IPC_ClientTypes.h"

#include <QCoreApplication>

#include <cstring>

namespace
{
struct TChatSessionTexts
{
    Q_DECLARE_TR_FUNCTIONS(Sessions_Chat)
};

constexpr const char* ChatSessionModule = "Sessions_Chat";

constexpr TSessionCmdSet Bit(TSessionCmd command)
{
    return SessionCmdBit(command);
}

TLegId LegOf(const CLNT_Command& command)
{
    return MakeLegId(static_cast<uint16_t>(command.CCAddr.LegID.idx), static_cast<uint16_t>(command.CCAddr.LegID.hash));
}
} // namespace

TChatSession::TChatSession(uint8_t direction, int32_t chatLine, const TGroupId& groupId)
    : TSessionBase(direction, NewChatSessionAddr(chatLine), groupId, ssIdle)
{
    // The dial centre finds the chat window by this GUID, so it has to be set before any call goes
    // there.
    TGUID guid;
    NewSessionGuid(guid);
    SetSessionGuid(guid);
}

TChatSession::~TChatSession()
{
    // No exception may leave a destructor: a failed request is the popup's
    // business, an assertion here has nobody to report to.
    try
    {
        // A valid chat takes the same path as the user's Disc, with its popup on failure and its
        // notification on success. In ssIdle there is nothing to ask of the PBX and only the dial
        // centre is told; after a CLNT_DISC that led to ssIdle, this is the second EndChatSession
        // for the same GUID.
        if (IsValid())
            ExecuteCommand(Disc);
        else
            DialCenterChat().EndChatSession(GetSessionGuid(), GetStartTime(), false);
    }
    catch (const std::exception& error)
    {
        SessionEnvironment().Log(1, QStringLiteral("Chat on line %1 not ended cleanly: %2")
                                        .arg(ChatLine())
                                        .arg(QString::fromUtf8(error.what())));
    }
}

void TChatSession::SetLegId(TLegId leg)
{
    // The base owns the address; a chat session's is always a chat address.
    auto& address = const_cast<ISessionAddr&>(GetAddress());
    static_cast<ISessionAddrChat&>(address).SetLegId(leg);
}

void TChatSession::SetState(uint8_t state)
{
    ISessionEnvironment& environment = SessionEnvironment();
    if (state == ssConnected)
        environment.ClosePopup(PopupKey());
    if (state == ssRinging)
    {
        TNotifyCommands commands;
        commands.push_back(std::make_unique<TSessionAnswerNotifyCommand>(GetAddress()));
        commands.push_back(std::make_unique<TSessionRejectNotifyCommand>(GetAddress()));
        environment.ShowPopupTimed(PopupKey(), TChatSessionTexts::tr("Incoming chat invitation from %1").arg(GetDisplayName()),
                                   std::move(commands), PopupSoundNone, skChat, -1);
        IPreferencesServices& preferences = PreferencesServices();
        preferences.AddSoundCondition(preferences.NewOnChatRequestSoundCondition(GetSessionGuid()));
    }
    // The base gets the new state last, so GetState still returns the old one while popup and
    // sound are being set up.
    TSessionBase::SetState(state);
}

void TChatSession::Connected()
{
    // Read before SetState, because the new state can change the answer, while start time and
    // window both depend on the old one. The start time is set first too, so whatever reacts to
    // the new state already finds it.
    const bool wasActive = IsActive();
    if (!wasActive)
        SetStartTime(SessionEnvironment().Now());
    SetState(ssConnected);
    if (!wasActive)
        DialCenterChat().ShowChatWindow(GetSessionGuid());
}

bool TChatSession::ExecuteCommand(TSessionCmd command)
{
    ISessionEnvironment& environment = SessionEnvironment();
    bool result = false;
    switch (command)
    {
    case Reject:
    case Disc:
    {
        // CloseChat sets ssIdle on success, so this has to be read beforehand; it decides whether
        // the chat window is closed as well. If the PBX refuses, the dial centre is not told of an
        // end.
        const bool wasActive = IsActive();
        result = CloseChat();
        if (result)
            EndChat(wasActive);
        break;
    }
    case Answer:
        // Outside ssRinging the command just returns false: the PBX is not asked and no popup
        // appears.
        if (GetState() != ssRinging)
            break;
        // A failure leaves the state at ssRinging, so Answer and Reject stay enabled and the user
        // can try again.
        result = environment.ConnectChat(ChatLine());
        if (result)
            Connected();
        else
            environment.ShowPopupTimed(PopupKey(), TChatSessionTexts::tr("Unable to establish a connection"), {},
                                       PopupSoundFailure, skChat, 0);
        break;
    case Chat:
        result = IsActive();
        if (result)
            DialCenterChat().ShowChatWindow(GetSessionGuid());
        break;
    default: break;
    }
    // Also sent for Chat, which only shows the window and leaves the state alone.
    if (result)
        UI_Notification(KM_SESSION_CHANGED);
    return result;
}

void TChatSession::AssignCallInfo(const TLogAddr& info, const TQVEntity& entity)
{
    // Must come first: GetNumber below takes the URL from the call info stored here.
    TSessionBase::AssignCallInfo(info, entity);
    FSameNameIndex = 0;
    ISessionListSite* list = SessionEnvironment().SessionList();
    if (list == nullptr)
        return;
    // If the list holds two other chats with this URL, index 1 first and then index 0, the first
    // pass meets the 0 and raises this index to 1. Only the restart meets the 1 at the front and
    // raises it to 2. The loop ends because the index only rises and the other chats hold finitely
    // many.
    const QString url = GetNumber();
    // Each raise restarts the scan, so the index ends as the smallest one
    // no other chat with this URL holds.
    for (int i = 0; i < list->GetCount();)
    {
        const auto* other = dynamic_cast<const TChatSession*>(list->GetItem(i));
        if (other != nullptr && other != this && other->GetNumber() == url &&
            other->FSameNameIndex == FSameNameIndex)
        {
            ++FSameNameIndex;
            i = 0;
            continue;
        }
        ++i;
    }
}

QString TChatSession::GetStateText() const
{
    switch (GetState())
    {
    case ssDialing: return TChatSessionTexts::tr("Connecting...");
    case ssRinging: return TChatSessionTexts::tr("Chat invitation");
    default: return TSessionBase::GetStateText();
    }
}

QString TChatSession::GetDisplayName() const
{
    const QString name = LogAddrDisplay(GetCallInfo());
    if (FSameNameIndex == 0)
        return name;
    return TChatSessionTexts::tr("%1 [%2]").arg(name).arg(FSameNameIndex);
}

void TChatSession::GetCommandMasks(TSessionCmdSet& allowed, TSessionCmdSet& enabled) const
{
    // What a chat can offer does not depend on its state; enabled is what narrows it for the
    // current one.
    allowed = Bit(Reject) | Bit(Answer) | Bit(Disc) | Bit(Chat);
    if (CanTakeNotes())
        allowed |= Bit(TakeNotes);
    switch (GetState())
    {
    case ssIdle:
    case ssHolding:
    case ssOnHold:
    case ssHoldingOnHold:
    case ssReserved: enabled = 0; break;
    case ssWaiting:
    case ssWaitingFar:
    case ssDisconnected: enabled = Bit(Disc); break;
    // An outgoing chat not yet delivered is given up with Reject, from ssWaitingFar on with Disc.
    // ExecuteCommand treats the two alike.
    case ssDialing: enabled = Bit(Reject); break;
    case ssConnected: enabled = Bit(Disc) | Bit(Chat); break;
    case ssRinging: enabled = Bit(Reject) | Bit(Answer); break;
    default: RaiseAssertionFailed(ChatSessionModule, __LINE__);
    }
}

// Each default is a command that GetCommandMasks enables in the same state. On false, command is
// left untouched, so callers must check the result before using it.
bool TChatSession::GetDefaultCommand(TSessionCmd& command) const
{
    switch (GetState())
    {
    case ssConnected: command = Chat; return true;
    case ssRinging: command = Answer; return true;
    case ssDisconnected: command = Disc; return true;
    default: return false;
    }
}

void TChatSession::OnClientCommand(const CLNT_Command& command)
{
    ISessionEnvironment& environment = SessionEnvironment();
    const TLegId leg = LegOf(command);
    // Done for every command, whatever its kind and the state, so the address carries the leg the
    // PBX named last.
    SetLegId(leg);
    const CLNT_OpCode kind = command.Body.OpCode;
    switch (GetState())
    {
    case ssDialing:
        if (kind == CLNT_ALERT)
        {
            environment.Log(2, QStringLiteral("TChatSession.OnClientCommand CLNT_ALERT: LegId=%1.%2")
                                   .arg(LegIdFirstHalf(leg))
                                   .arg(LegIdSecondHalf(leg)));
            // The leg is the key to the setup data waiting in the list, so it can be fetched only
            // now that a command has brought it. Extracting takes it out of the list; if there is
            // none, the call info stays as it is.
            if (ISessionListSite* list = environment.SessionList())
                if (const std::unique_ptr<TChatSetup> setup = list->ExtractChatSetup(*NewLegSessionAddr(leg)))
                    AssignCallInfo(setup->CallInfo, setup->Entity);
            // Attached on delivery, so that when a later CLNT_CONNECT shows the window, text typed
            // there already has a route to the PBX.
            RegisterWithChatEngine();
            SetState(ssWaitingFar);
        }
        else if (kind == CLNT_CONNECT)
            Connected();
        else if (kind == CLNT_DISC)
        {
            // A key of its own keeps this popup apart from the one CloseChat may raise under
            // PopupKey right after.
            environment.ShowPopupTimed(NewNotificationKey(), TChatSessionTexts::tr("Unable to reach user %1").arg(GetDisplayName()),
                                       {}, PopupSoundFailure, skChat, 0);
            CloseChat();
        }
        break;
    case ssWaitingFar:
        if (kind == CLNT_DISC)
            CloseChat();
        else if (kind == CLNT_CONNECT)
            Connected();
        break;
    case ssConnected:
        // Here the PBX is not asked to close the chat yet. The session stays valid in
        // ssDisconnected until the user's Disc or a further CLNT_DISC runs CloseChat.
        if (kind == CLNT_DISC)
            SetState(ssDisconnected);
        else if (kind == CLNT_MESSAGE)
        {
            // The reference keeps the array type, so sizeof gives the buffer's size and strnlen
            // stops there if the text has no terminator. The cut to 400 comes after decoding: it
            // counts UTF-16 units and cannot split a UTF-8 sequence.
            const auto& text = command.Body.Message().Message;
            DialCenterChat().ChatTextArrived(
                GetSessionGuid(),
                QString::fromUtf8(text, static_cast<qsizetype>(strnlen(text, sizeof(text)))).left(400));
        }
        break;
    case ssRinging:
    case ssDisconnected:
        if (kind == CLNT_DISC)
            CloseChat();
        break;
    default: break;
    }
    // Placed after the switch, so the dial centre hears of the end in every state, even when
    // CloseChat failed. The window is left open.
    if (kind == CLNT_DISC)
        EndChat(false);
}

void TChatSession::RegisterWithChatEngine()
{
    const TGUID guid = GetSessionGuid();
    const int32_t chatLine = ChatLine();
    // The window may outlive the session: the sender looks the session up
    // by its GUID each time rather than holding on to it.
    DialCenterChat().AttachChatSession(guid, [guid, chatLine](const QString& text) {
        ISessionListSite* list = SessionEnvironment().SessionList();
        if (list == nullptr)
            return false;
        // The name is read from the session at the time of sending. Once the session has left the
        // list, nothing matches and the false below reports the text as not sent.
        for (int i = 0; i < list->GetCount(); ++i)
            if (const TSession* session = list->GetItem(i); SameGuid(session->GetSessionGuid(), guid))
                return DialCenterChat().SendChatText(session->GetDisplayName(), text, chatLine);
        return false;
    });
}

bool TChatSession::CloseChat()
{
    ISessionEnvironment& environment = SessionEnvironment();
    const bool result = environment.DisconnectChat(ChatLine());
    if (result)
        SetState(ssIdle);
    else
        environment.ShowPopupTimed(PopupKey(), TChatSessionTexts::tr("Unable to close session"), {}, PopupSoundFailure, skChat, 0);
    return result;
}

void TChatSession::EndChat(bool closeWindow)
{
    DialCenterChat().EndChatSession(GetSessionGuid(), GetStartTime(), closeWindow);
}
