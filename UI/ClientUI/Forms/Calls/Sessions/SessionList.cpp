/*
 * Holds the sessions of the program, applies incoming events and commands to them, and drops those
 * that have ended. Most changes follow one path: find the session, change it, then run
 * PurgeAndNotify, which unlists idle sessions, announces the change and destroys them last.
 * Because that step can destroy the very session just handled, a caller must check a kept pointer
 * with ValidSession before using it again. Chat set-ups wait in a separate store until the set-up
 * command for their leg collects them. The free functions at the end work out which commands and
 * transfers a session offers.
 */
#include "SessionList.h"

#include "ChatSession.h"
#include "VoiceSession.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "NotificationCenter.h"
#include "Singleton.h"

#include "IPC_CallControl.h"
#include "IPC_ClientTypes.h"

#include <algorithm>

namespace
{
const char* const SessionListModule = "Sessions";

void SessionListLog(int level, const QString& text)
{
    SessionEnvironment().Log(level, text);
}
} // namespace

TSessionList::TSessionList() : FWaiting(std::make_unique<TConferenceWaitingList>())
{
    // The handler is bound to this object, so the destructor has to remove the same one.
    TSingleton::Create<TNotificationCenter>().AddObserver(KM_CONNECTION_LOST,
                                                          NotificationHandler<&TSessionList::OnNotify>(this));
}

TSessionList::~TSessionList()
{
    // Unregistered first, so that a lost connection cannot reach a list that is half torn down.
    TSingleton::Create<TNotificationCenter>().RemoveObserver(KM_CONNECTION_LOST,
                                                             NotificationHandler<&TSessionList::OnNotify>(this));
    // From here on ConferenceWaitingList() has no object to refer to, so a session's destructor
    // must not ask for it.
    FWaiting.reset();
    FChatSetups.clear();
    // A session's destructor may still look itself up in the list.
    while (!FSessions.empty())
    {
        // Taken out of the vector before it is destroyed, so a look-up from its destructor walks
        // complete entries and simply does not find it. Sessions go newest first.
        std::unique_ptr<TSession> last = std::move(FSessions.back());
        FSessions.pop_back();
        last.reset();
    }
}

void TSessionList::OnNotify(uint32_t id, intptr_t, void*)
{
    if (id == KM_CONNECTION_LOST)
        OnConnectionLost();
}

TSession* TSessionList::GetItem(int index) const
{
    // The range is tested while the index is still signed; a negative one would turn into a huge
    // size_t.
    if (index < 0 || index >= GetCount())
        return nullptr;
    return FSessions[static_cast<size_t>(index)].get();
}

void TSessionList::Add(std::unique_ptr<TSession> session)
{
    FSessions.push_back(std::move(session));
    // The purge also covers the new session: one that is already idle is destroyed before Add
    // returns.
    PurgeAndNotify();
}

void TSessionList::PurgeAndNotify()
{
    // Keeps the ended sessions alive through the announcement. Being local, it is not disturbed if
    // a listener causes another purge, which gets a vector of its own.
    std::vector<std::unique_ptr<TSession>> ended;
    // Walks backwards so that an erase shifts only entries already visited. With states idle,
    // connected, idle, index 2 goes, then index 0, and the connected session remains.
    for (size_t i = FSessions.size(); i-- > 0;)
        if (FSessions[i]->GetState() == ssIdle)
        {
            ended.push_back(std::move(FSessions[i]));
            FSessions.erase(FSessions.begin() + static_cast<std::ptrdiff_t>(i));
        }
    // Listeners may still read the ended sessions while they handle this.
    UI_Notification(KM_SESSION_CHANGED);
    ended.clear();
}

void TSessionList::Clear()
{
    // Every state is set before any session is removed, so code run by a state change still finds
    // the others listed.
    for (size_t i = FSessions.size(); i-- > 0;)
        FSessions[i]->SetState(ssIdle);
    std::vector<std::unique_ptr<TSession>> ended;
    // The state is tested again here, so a session that is not idle after the first loop stays
    // listed.
    for (size_t i = FSessions.size(); i-- > 0;)
        if (FSessions[i]->GetState() == ssIdle)
        {
            ended.push_back(std::move(FSessions[i]));
            FSessions.erase(FSessions.begin() + static_cast<std::ptrdiff_t>(i));
        }
    ended.clear();
}

void TSessionList::ResetKinds(TSessionKindSet kinds)
{
    // Marks the sessions only; a single purge afterwards removes them with one announcement. That
    // purge also takes idle sessions of kinds not asked for.
    for (size_t i = FSessions.size(); i-- > 0;)
        if ((kinds & SessionKindBit(static_cast<TSessionKind>(FSessions[i]->GetKind()))) != 0)
            FSessions[i]->SetState(ssIdle);
    PurgeAndNotify();
}

int TSessionList::CountKind(TSessionKindSet kinds) const
{
    // A session counts when its kind's bit is in the set. Chat is bit 1 and voice bit 2, so a set
    // of 3 counts both.
    return static_cast<int>(std::count_if(FSessions.begin(), FSessions.end(), [kinds](const auto& session) {
        return (kinds & SessionKindBit(static_cast<TSessionKind>(session->GetKind()))) != 0;
    }));
}

int TSessionList::CountActive(unsigned kinds) const
{
    return static_cast<int>(std::count_if(FSessions.begin(), FSessions.end(), [kinds](const auto& session) {
        return session->IsActive() &&
               (kinds & SessionKindBit(static_cast<TSessionKind>(session->GetKind()))) != 0;
    }));
}

bool TSessionList::IsActiveCall(const ISession* session) const
{
    // The pointer is matched against the list before it is used, so a stale or null one gives
    // false.
    const TSession* own = ValidSession(session);
    if (own == nullptr || own->GetKind() != skVoice)
        return false;
    // The kind test above is what makes this downcast valid.
    return static_cast<const TVoiceSession*>(own)->IsActiveCall();
}

TVoiceSession* TSessionList::AddVoiceSession(uint8_t direction, TSessionAddrPtr address, const TGUID& sessionGuid,
                                             uint32_t flags, const TGroupId& groupId, const TLogAddr& info,
                                             const TQVEntity& entity)
{
    std::unique_ptr<TVoiceSession> session =
        TVoiceSession::CreateWithGuid(direction, std::move(address), sessionGuid, flags, groupId);
    // Filled in before Add, whose announcement may lead listeners to read the caller's details.
    session->AssignCallInfo(info, entity);
    // Kept because the move below empties the smart pointer. It may dangle after Add, so it is
    // first compared with the list and not followed.
    TVoiceSession* added = session.get();
    Add(std::move(session));
    // A session that was idle already is gone again.
    return ValidSession(added) != nullptr ? added : nullptr;
}

TVoiceSession* TSessionList::AddVoiceSessionInProgress(uint8_t direction, TSessionAddrPtr address,
                                                       int32_t serverTime, int32_t startTime, uint32_t flags,
                                                       const TGroupId& groupId, const TLogAddr& info,
                                                       const TQVEntity& entity)
{
    std::unique_ptr<TVoiceSession> session =
        TVoiceSession::CreateWithTimes(direction, std::move(address), serverTime, startTime, flags, groupId);
    session->AssignCallInfo(info, entity);
    TVoiceSession* added = session.get();
    Add(std::move(session));
    // Null here means the session was ended by the time the purge ran, not that creation failed.
    return ValidSession(added) != nullptr ? added : nullptr;
}

bool TSessionList::TransferToSession(TSession& session, TSession& target)
{
    // Both ends must be calls; a chat on either side is refused without asking the phone stub.
    if (session.GetKind() != skVoice || target.GetKind() != skVoice)
        return false;
    return SessionEnvironment().CurrentPhoneStub().TransferToSession(session.GetAddress(), target.GetAddress());
}

bool TSessionList::TransferToVoiceMail(TSession& session, const QString& number, const QString& address)
{
    return SessionEnvironment().CurrentPhoneStub().TransferToVoiceMail(session, number, address);
}

bool TSessionList::StartChat(const QString& address, const TGroupId& groupId)
{
    // The cut text is used for the dialling as well as for the session's details, so both agree:
    // of 300 characters, the first 255 are kept.
    const QString target = address.left(255);
    int32_t chatLine = 0;
    // Nothing is listed until the request is accepted, so a refusal leaves the list unchanged and
    // unannounced.
    if (!SessionEnvironment().DialChat(target, groupId, chatLine))
        return false;
    auto session = std::make_unique<TChatSession>(sdOutgoing, chatLine, groupId);
    session->AssignCallInfo(MakeLogAddr(target, QString(), target), NullEntity());
    // Set before Add, so the purge and the listeners see a session that is dialling.
    session->SetState(ssDialing);
    Add(std::move(session));
    return true;
}

void TSessionList::AddChatSetup(TSessionAddrPtr address, const TLogAddr& info, const TQVEntity& entity)
{
    // Makes room before adding: with 1024 held, the front one goes and the count is 1024 again.
    // This bounds set-ups whose chat never arrives.
    if (static_cast<int>(FChatSetups.size()) >= MaxChatSetups)
        FChatSetups.erase(FChatSetups.begin());
    auto setup = std::make_unique<TChatSetup>();
    setup->Address = std::move(address);
    setup->CallInfo = info;
    setup->Entity = entity;
    FChatSetups.push_back(std::move(setup));
}

std::unique_ptr<TChatSetup> TSessionList::ExtractChatSetup(const ISessionAddr& address)
{
    for (auto it = FChatSetups.begin(); it != FChatSetups.end(); ++it)
        if ((*it)->Address->IsSame(address))
        {
            // Moved out before the erase, which would otherwise destroy it; the iterator is not
            // used again after that.
            std::unique_ptr<TChatSetup> found = std::move(*it);
            FChatSetups.erase(it);
            SessionListLog(2, QStringLiteral("TSessionList.ExtractChatSetup_Free found: Url=%1, Phn=%2, Display=%3, DB_ID=%4")
                       .arg(LogAddrUrl(found->CallInfo), LogAddrNumber(found->CallInfo),
                            LogAddrDisplay(found->CallInfo), EntityIdToStr(found->Entity)));
            return found;
        }
    return nullptr;
}

TSession* TSessionList::FindByAddress(const ISessionAddr& address)
{
    for (const auto& session : FSessions)
        if (session->GetAddress().IsSame(address))
            return session.get();
    return nullptr;
}

TSession* TSessionList::FindByGuid(const TGUID& guid) const
{
    for (const auto& session : FSessions)
        if (SameGuid(session->GetSessionGuid(), guid))
            return session.get();
    return nullptr;
}

TSession* TSessionList::FindByNotableCallId(int32_t id) const
{
    // -1 means no id, so it must not match a session whose notes carry -1 too.
    if (id == -1)
        return nullptr;
    for (const auto& session : FSessions)
        if (const TCallNotesList* notes = session->GetCallNotes(); notes != nullptr && notes->NotableCallId == id)
            return session.get();
    return nullptr;
}

int TSessionList::IndexOf(const ISession* session) const
{
    // Compares addresses and does not look into the argument, which is why a pointer to a
    // destroyed session may be passed. Null gives -1, as the list holds no null entries.
    for (size_t i = 0; i < FSessions.size(); ++i)
        if (static_cast<const ISession*>(FSessions[i].get()) == session)
            return static_cast<int>(i);
    return -1;
}

TSession* TSessionList::ValidSession(const ISession* session) const
{
    const int index = IndexOf(session);
    return index < 0 ? nullptr : FSessions[static_cast<size_t>(index)].get();
}

bool TSessionList::ExecuteCommand(TSession& session, TSessionCmd command)
{
    // The result is saved first because the purge may destroy the session. The caller's reference
    // is unusable afterwards if the command ended it.
    const bool result = session.ExecuteCommand(command);
    PurgeAndNotify();
    return result;
}

bool TSessionList::ExecuteCommand(ISession* session, TSessionCmd command)
{
    QV_ASSERT(session != nullptr, SessionListModule);
    // Windows can hold a pointer longer than the session lives, so it is exchanged for the list's
    // own before anything is called on it.
    TSession* own = ValidSession(session);
    if (own == nullptr)
    {
        SessionListLog(1, QStringLiteral("Command %1 for a session no longer listed").arg(SessionCmdName(command)));
        return false;
    }
    return ExecuteCommand(*own, command);
}

void TSessionList::SetLegStateByAddress(const ISessionAddr& address, int legState)
{
    if (TSession* session = FindByAddress(address))
    {
        session->SetLegState(legState);
        PurgeAndNotify();
    }
}

void TSessionList::SetEncryptionByAddress(const ISessionAddr& address, bool on, const QString& information,
                                          bool notify)
{
    // Announces only when SetEncryption reports true; an unknown address or a false result leaves
    // listeners undisturbed.
    if (TSession* session = FindByAddress(address); session != nullptr && session->SetEncryption(on, information, notify))
        PurgeAndNotify();
}

void TSessionList::DropLeg(TLegId leg)
{
    const TSessionAddrPtr address = NewLegSessionAddr(leg);
    if (TSession* session = FindByAddress(*address))
        session->SetState(ssIdle);
    // Runs even when no session has this leg, so an announcement follows in either case.
    PurgeAndNotify();
}

void TSessionList::OnCallNotesChanged(int32_t notableCallId)
{
    // The session's notes are bound already: they are fetched again.
    if (TSession* session = FindByNotableCallId(notableCallId); session != nullptr && session->GetCallNotes()->Reload())
        PurgeAndNotify();
}

void TSessionList::OnClientCommand(const CLNT_Command& command)
{
    // May be a chat, a call or null; the branches below tell them apart.
    TSession* found = FindByAddress(*NewChatLineSessionAddr(command.Line));
    const TLegId leg = MakeLegId(static_cast<uint16_t>(command.CCAddr.LegID.idx),
                                 static_cast<uint16_t>(command.CCAddr.LegID.hash));
    if (command.Body.OpCode == CLNT_SETUP)
    {
        if (found == nullptr)
        {
            auto session = std::make_unique<TChatSession>(sdIncoming, command.Line, TGroupId());
            // The session was created from its line alone, so the leg from the command is added to
            // its address here.
            static_cast<ISessionAddrChat&>(const_cast<ISessionAddr&>(session->GetAddress())).SetLegId(leg);
            const TUserAddr& from = command.Body.ring_info().From;
            session->AssignCallInfo(from.LogAddr, EntityFromUserAddr(from));
            // A stored set-up for the same leg overrides the details taken from the ring
            // information, and is used up by this. It has to come before Add so that listeners see
            // the final names.
            if (const std::unique_ptr<TChatSetup> setup = ExtractChatSetup(*NewLegSessionAddr(leg)))
                session->AssignCallInfo(setup->CallInfo, setup->Entity);
            session->SetState(ssRinging);
            TChatSession* added = session.get();
            Add(std::move(session));
            // Add may already have destroyed the session, so it is registered only while still
            // listed.
            if (ValidSession(added) != nullptr)
                added->RegisterWithChatEngine();
        }
        else
            SessionListLog(1, QStringLiteral("Chat set-up for line %1 (leg %2) ignored: the line has a session")
                       .arg(command.Line)
                       .arg(LegIdToStr(leg)));
    }
    else if (auto* chat = dynamic_cast<TChatSession*>(found))
        chat->OnClientCommand(command);
    else
        // The PBX's data: a line we do not know, or one a call holds.
        SessionListLog(1, QStringLiteral("Chat command %1 for line %2 (leg %3) ignored: no chat on the line")
                   .arg(static_cast<int>(command.Body.OpCode))
                   .arg(command.Line)
                   .arg(LegIdToStr(leg)));
    // Reached by ignored commands too. A new invitation is therefore announced twice, once by Add
    // and once here.
    PurgeAndNotify();
}

void TSessionList::OnConnectionLost()
{
    ResetKinds(skAll);
}

// ---- the session-command functions ---------------------------------------------------------

bool IsSessionCommandEnabled(const ISession* session, TSessionCmdSet commands)
{
    QV_ASSERT(session != nullptr, SessionListModule);
    // One common bit is enough. With shown 6, enabled 3 and asked 2 the result is 2, so true;
    // asked 4 gives 0, so false.
    return (session->ShownCommands() & session->EnabledCommands() & commands) != 0;
}

bool ChooseDisconnectCommand(const ISession* session, TSessionCmdSet candidates, TSessionCmd& command)
{
    QV_ASSERT(session != nullptr, SessionListModule);
    const auto* own = dynamic_cast<const TSession*>(session);
    // A session of another class has no state to read, so connected or waiting stands in for it.
    const uint8_t state = own != nullptr ? own->GetState()
                                         : static_cast<uint8_t>(session->IsConnected() ? ssConnected : ssWaiting);
    if (state == ssReserved)
        return false;
    const TSessionCmdSet available = session->ShownCommands() & candidates & session->EnabledCommands();
    if (available == 0)
        return false;
    // Takes the lowest set bit as the first choice: for available 6 that is bit 1. The loop ends
    // because available is not 0.
    int lowest = 0;
    while ((available & (1u << lowest)) == 0)
        ++lowest;
    command = static_cast<TSessionCmd>(lowest);
    // With several commands left, the session's state decides instead of bit order. A ringing chat
    // takes Reject and a ringing call SendToVM; other states below ssReserved take Disc.
    if (available != (1u << lowest) && (command == Reject || command == Disc || command == SendToVM))
    {
        if (state == ssRinging)
            command = session->Kind() == skChat ? Reject : SendToVM;
        else if (state < ssReserved)
            command = Disc;
    }
    // The choice by state may not be among the available commands. The result is then false
    // although command has been written, so callers must go by the result.
    return SessionCmdIn(command, available);
}

TSession* FindConnectedVoiceSession(const TSessionList& list)
{
    for (int i = 0; i < list.GetCount(); ++i)
        if (TSession* session = list.GetItem(i); session->GetKind() == skVoice && session->GetState() == ssConnected)
            return session;
    return nullptr;
}

bool GetTransferTarget(const TSessionList& list, const ISession* session, int mode, QString& target)
{
    // Cleared first, so each refusal and the blind mode leave an empty target.
    target.clear();
    if (!IsSessionCommandEnabled(session, SessionCmdBit(Transfer) | SessionCmdBit(TransferToActive)))
        return false;
    switch (mode)
    {
    case 0: return true;
    case 1:
    {
        const auto* own = dynamic_cast<const TSession*>(session);
        TSession* connected = FindConnectedVoiceSession(list);
        // A call is joined to the connected one only from hold, so both a held and a connected
        // call must exist.
        if (connected == nullptr || own == nullptr || own->GetState() != ssHolding)
            return false;
        target = connected->GetDisplayName();
        return true;
    }
    default: return false;
    }
}

bool GetBlindTransferMode(const TSessionList& list, const ISession* session, int& mode, QString& target)
{
    // Mode is left untouched when a transfer is not possible.
    if (!GetTransferTarget(list, session, 0, target))
        return false;
    mode = 0;
    return true;
}

bool PickKind(TSessionKindSet kinds, TSessionKind& kind)
{
    // Voice is tested first, so a set with both kinds gives voice.
    if ((kinds & SessionKindBit(skVoice)) != 0)
        kind = skVoice;
    else if ((kinds & SessionKindBit(skChat)) != 0)
        kind = skChat;
    else
        return false;
    return true;
}

TQVEntity EntityFromUserAddr(const TUserAddr& address)
{
    const DB_ID* id = nullptr;
    // The type decides which part of the address may be read; other types leave the id null.
    if (address.DevAddr.Type == UD_CLIENT_UI)
        id = &address.DevAddr.ClientAddr().UrmId;
    else if (address.DevAddr.Type == UD_CALL_INFO)
        id = &address.DevAddr.CallInfo().UserID;
    // Both halves must be zero to count as no user: box 0 with id 5 still names one.
    if (id == nullptr || (id->boxID == 0 && id->dbID == 0))
        return NullEntity();
    TClientId client;
    // The box goes into the low half and the database id into the high half; swapping them would
    // name a different user.
    client.Lo = static_cast<uint32_t>(id->boxID);
    client.Hi = static_cast<int32_t>(id->dbID);
    return ClientIdToEntity(client);
}
