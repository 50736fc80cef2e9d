/*
 * Translates between the session list's view of a call and the PBX's. A command takes its session
 * address to a leg id, splits that into a TID and sends one request through the client connection;
 * a false result means the address was of the wrong kind or the request was refused. Notifications
 * take the opposite path: their TID becomes a leg address, which finds the session to change or
 * decides that a new one is added. The bound stub inherits both paths and adds the placing of
 * calls from the site's device. The stubs keep nothing but the site reference, so device and park
 * extension are read afresh for each request.
 */
#include "PhoneStub.h"

#include "SessionEnvironment.h"
#include "SessionList.h"

#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "QVEntity.h"

#include "IPC_Client2UI.h"
#include "IPC_NotifyTypes.h"
#include "IPC_URMNotify.h"
#include "UI_Client_Interface.h"

#include <cstring>

namespace
{
const char* const PhoneStubModule = "PhoneStub_Bound";

// The phone functions' bits.
constexpr unsigned pfNone = 0;

// CAUSE_NORMAL_DISC: the user ended the call.
constexpr int NormalDisconnect = 7;

TClientConnection& Connection()
{
    return TClientConnection::Instance();
}

// The exact inverse of LegOfTid: the first half of the leg id is idx, the second half hash. The
// leg MakeLegId(3, 4) goes to the PBX as idx 3, hash 4.
TID TidOfLeg(TLegId leg)
{
    TID id{};
    id.idx = LegIdFirstHalf(leg);
    id.hash = LegIdSecondHalf(leg);
    return id;
}

TLegId LegOfTid(const TID& id)
{
    return MakeLegId(id.idx, id.hash);
}

// Copies the bytes as they lie, without reordering fields, so on a little-endian machine a handle
// whose first byte is 0x5A gives a D1 whose lowest byte is 0x5A. The static_assert stops the build
// if the two sizes ever differ, since the memcpy would then overrun or leave part of the GUID
// unset.
TGUID GuidOfQvuid(const QVUID& handle)
{
    TGUID guid;
    static_assert(sizeof(handle.Data) == sizeof(TGUID));
    std::memcpy(&guid, handle.Data, sizeof(guid));
    return guid;
}

// boxID becomes the low half and dbID the high half; an id of box 42, db 0 gives Lo 42, Hi 0.
// Swapping them would name another entity.
TGroupId GroupOfDbId(const DB_ID& id)
{
    TGroupId group;
    group.Lo = id.boxID;
    group.Hi = id.dbID;
    return group;
}

void PhoneStubLog(int level, const QString& text)
{
    SessionEnvironment().Log(level, text);
}

// The user entity a PBX address names: a client address by its user
// manager id, a call-information address by its user id; none when the id
// is zero or the address is of another type.
TQVEntity EntityOfUserAddr(const TUserAddr& address)
{
    DB_ID id{};
    switch (address.DevAddr.Type)
    {
    case UD_CLIENT_UI: id = address.DevAddr.ClientAddr().UrmId; break;
    case UD_CALL_INFO: id = address.DevAddr.CallInfo().UserID; break;
    default: return TQVEntity();
    }
    // Both halves must be zero for the id to count as absent; box 42 with db 0 is a valid id.
    if (id.boxID == 0 && id.dbID == 0)
        return TQVEntity();
    return ClientIdToEntity(GroupOfDbId(id));
}

// Works from the far party: the callee of a posted set-up, the caller of a received one. The
// session is looked up by the request's LegID, but a new voice session is stored under the leg of
// CC_Addr. The two can differ, and later leg states find the session by the latter.
void HandleSetup(TSessionList& list, const TURM_SetupRequestNotify& request)
{
    const int type = request.Body.Type;
    const TURM_DSN_SetupRequest& setup =
        type == NT_PostSetupRequest ? request.Body.PostSetupInfo() : request.Body.RecvSetupInfo();
    const uint8_t direction = type == NT_PostSetupRequest ? sdOutgoing : sdIncoming;
    const TUserAddr& far = type == NT_PostSetupRequest ? setup.FullAddr.To : setup.FullAddr.From;
    const TQVEntity entity = EntityOfUserAddr(far);
    const TSessionAddrPtr legAddress = NewLegSessionAddr(LegOfTid(request.LegID));
    TSession* session = list.FindByAddress(*legAddress);

    // The callee's address type decides this for both directions, even though the call information
    // kept is the far party's.
    if (setup.FullAddr.To.DevAddr.Type == UD_CLIENT_UI)
    {
        // A chat between users: the chat's own command follows.
        if (session != nullptr)
        {
            // A session of another kind on this leg is left alone, and no chat set-up is added for
            // it either.
            if (session->GetKind() == skChat)
                session->AssignCallInfo(far.LogAddr, entity);
            return;
        }
        // The set-up outlives this function, so it gets its own clone of the address that served
        // for the lookup.
        list.AddChatSetup(CloneSessionAddr(*legAddress), far.LogAddr, entity);
        return;
    }
    if (session != nullptr)
    {
        // An outgoing call's session may exist before its set-up arrives, so the set-up fills in
        // party, handle and flags. A received set-up for a known leg changes nothing, which makes
        // repeats harmless to the list.
        if (type == NT_PostSetupRequest)
            session->UpdateOutgoingCallInfo(far.LogAddr, entity, GuidOfQvuid(setup.CallHandle),
                                            static_cast<uint32_t>(setup.Flags));
        return;
    }
    list.AddVoiceSession(direction, NewLegSessionAddr(LegOfTid(request.CC_Addr.LegID)),
                         GuidOfQvuid(setup.CallHandle), static_cast<uint32_t>(setup.Flags),
                         GroupOfDbId(setup.ServiceID), far.LogAddr, entity);
}

// Adds a session for a call that was already running when this client heard of it. A known leg is
// skipped, so an update neither duplicates a session nor turns its direction. The server's time is
// passed along with the connection time so that the call's age comes from one clock: 1000000
// against 999910 means 90 seconds.
void HandleUpdate(TSessionList& list, const TURM_SetupRequestNotify& request, int32_t serverTime)
{
    const TSessionAddrPtr legAddress = NewLegSessionAddr(LegOfTid(request.LegID));
    if (list.FindByAddress(*legAddress) != nullptr)
        return;
    const bool outgoing = request.Body.Type == NT_PostUpdateRequest;
    const TURM_DSN_SetupUpdate& update = outgoing ? request.Body.PostUpdateInfo() : request.Body.RecvUpdateInfo();
    const TUserAddr& far = outgoing ? update.FullAddr.To : update.FullAddr.From;
    list.AddVoiceSessionInProgress(outgoing ? sdOutgoing : sdIncoming,
                                   NewLegSessionAddr(LegOfTid(request.CC_Addr.LegID)), serverTime,
                                   update.ConnectionTime, static_cast<uint32_t>(update.Flags),
                                   GroupOfDbId(update.ServiceID), far.LogAddr, EntityOfUserAddr(far));
}

// Gives the session on this leg its new far party after a transfer: To when the transfer was
// posted, From when it was received. A leg without a session is ignored, as there is nothing to
// relabel.
void HandleTransfer(TSessionList& list, const TURM_SetupRequestNotify& request)
{
    const TSessionAddrPtr legAddress = NewLegSessionAddr(LegOfTid(request.LegID));
    TSession* session = list.FindByAddress(*legAddress);
    if (session == nullptr)
        return;
    const bool posted = request.Body.Type == NT_PostTransferRequest;
    const TURM_DSN_SetupRequest& setup = posted ? request.Body.PostTransferInfo() : request.Body.RecvTransferInfo();
    const TUserAddr& party = posted ? setup.FullAddr.To : setup.FullAddr.From;
    session->UpdateCallInfo(party.LogAddr, EntityOfUserAddr(party), GuidOfQvuid(setup.CallHandle),
                            static_cast<uint32_t>(setup.Flags));
    // The session was changed directly and not through the list, so the list is asked to notify
    // afterwards.
    list.PurgeAndNotify();
}
} // namespace

// ---- address conversions ----------------------------------------------------------------

bool LegOfAddress(const ISessionAddr& address, TLegId& leg)
{
    // On a false result leg keeps its old value, so callers must test the result before using it.
    if (address.GetKind() != sakLeg)
        return false;
    leg = static_cast<TLegId>(address.GetId());
    return true;
}

bool CallOfAddress(const ISessionAddr& address, TLegId& call)
{
    switch (address.GetKind())
    {
    case sakLeg: call = static_cast<TLegId>(address.GetId()); return true;
    case sakChat: call = static_cast<const ISessionAddrChat&>(address).GetLegId(); return true;
    case sakLine:
    case sakChatLine: return false;
    // Raising throws EAssertionFailed, so control does not run off the end of the function. A new
    // address kind has to be given a case here.
    default: RaiseAssertionFailed(PhoneStubModule, __LINE__);
    }
}

bool LineOfAddress(const ISessionAddr& address, int& line)
{
    if (address.GetKind() != sakLine)
        return false;
    line = address.GetId();
    return true;
}

// ---- not bound (and the bound stub's inherited operations) -------------------------------

bool TNotBoundPhoneStub::MakeCall(const QString&, const TGroupId&, uint8_t)
{
    return false;
}

bool TNotBoundPhoneStub::MakeConferenceCall(const QString&, const TGroupId&, uint8_t, const TGUID&)
{
    return false;
}

void TNotBoundPhoneStub::GetPhoneFunctions(unsigned& available, unsigned& enabled, unsigned& state) const
{
    available = enabled = state = pfNone;
}

bool TNotBoundPhoneStub::ExecutePhoneFunction(int, const QString&)
{
    return false;
}

// Every command the PBX can carry out on a leg, even unbound: the legs it
// reports stay workable.
void TNotBoundPhoneStub::GetSessionCommandMasks(TSessionCmdSet& allowed, TSessionCmdSet& enabled)
{
    // Both sets get the same value: this stub does not narrow the commands by the state of a
    // session.
    allowed = enabled = 0x3FE7;
}

// The address is checked before the command. A line or chat address therefore gives false whatever
// the command, while a command without a case raises an assertion on a leg address.
bool TNotBoundPhoneStub::ExecuteSessionCommand(const ISessionAddr& address, TSessionCmd command)
{
    TLegId leg = 0;
    if (!LegOfAddress(address, leg))
        return false;
    const TID id = TidOfLeg(leg);
    switch (command)
    {
    case Answer: return Connection().BoundCommand(id, CC_CUI_CONNECT_REQ);
    case Disc: return Connection().BoundDisconnect(id, NormalDisconnect);
    case Hold: return Connection().BoundCommand(id, CC_CUI_HOLD_REQ);
    case Retrieve: return Connection().BoundCommand(id, CC_CUI_RETR_REQ);
    case Park: return Connection().BoundPark(id, FSite.ParkServerExtension());
    case SendToVM: return Connection().BoundSendToVM(id);
    // Back from the voice mail: a blind transfer to the user's own number.
    case RetrieveFromVM: return Connection().BoundTransfer(id, FSite.OwnCallAddress());
    default: RaiseAssertionFailed(PhoneStubModule, __LINE__);
    }
}

// Both addresses must be legs, or nothing is sent. The order matters: the session's own leg goes
// first and the target becomes the second leg of the merge request.
bool TNotBoundPhoneStub::TransferToSession(const ISessionAddr& address, const ISessionAddr& target)
{
    TLegId leg = 0;
    TLegId targetLeg = 0;
    if (!LegOfAddress(address, leg) || !LegOfAddress(target, targetLeg))
        return false;
    return Connection().BoundMerge(TidOfLeg(leg), TidOfLeg(targetLeg));
}

bool TNotBoundPhoneStub::BlindTransfer(const ISessionAddr& address, const QString& number)
{
    TLegId leg = 0;
    if (!LegOfAddress(address, leg))
        return false;
    return Connection().BoundTransfer(TidOfLeg(leg), number);
}

bool TNotBoundPhoneStub::TransferToVoiceMail(const TSession& session, const QString& number, const QString& address)
{
    TLegId leg = 0;
    if (!LegOfAddress(session.GetAddress(), leg))
        return false;
    return Connection().BoundSendToUserVM(TidOfLeg(leg), number, address);
}

bool TNotBoundPhoneStub::CallServiceNumber(const QString&, const TGroupId&)
{
    return false;
}

// Sorts a notification first by class, then by type. Without a session list it is dropped,
// unlogged, since there is nowhere to put the result.
void TNotBoundPhoneStub::HandleUserNotification(const IPC_Client2UI::CLNT_UI_Notification& notification)
{
    TSessionList* list = FSite.Sessions();
    if (list == nullptr)
        return;
    const int kind = notification.Body._Class;
    if (kind == NTC_ChangeState)
    {
        const TURM_ChangeState& change = notification.Body.NewState();
        // State changes of another type are passed over without a log line.
        if (change.Body.Type == NT_ChangeLegState)
            list->SetLegStateByAddress(*NewLegSessionAddr(LegOfTid(change.LegID)), change.Body.NewLegState());
        return;
    }
    if (kind != NTC_SetupRequest)
    {
        PhoneStubLog(1, QStringLiteral("Unknown UI_NS_User notification %1").arg(kind));
        return;
    }
    const TURM_SetupRequestNotify& request = notification.Body.Request();
    // Posted and received variants share a handler, which reads the type again to pick the
    // matching body and the far party. The notification's value is used for updates alone, as the
    // server's time.
    switch (request.Body.Type)
    {
    case NT_PostSetupRequest:
    case NT_RecvSetupRequest: HandleSetup(*list, request); return;
    case NT_PostTransferRequest:
    case NT_RecvTransferRequest: HandleTransfer(*list, request); return;
    case NT_FromTransferRequest: return;
    case NT_PostUpdateRequest:
    case NT_RecvUpdateRequest: HandleUpdate(*list, request, notification.value); return;
    default: PhoneStubLog(1, QStringLiteral("Unknown notification type %1").arg(static_cast<int>(request.Body.Type))); return;
    }
}

// Notes are written only on success; after a false result the caller's record is as it was.
bool TNotBoundPhoneStub::GetCallNotes(const ISessionAddr& address, CallNotesArrayRecord& notes)
{
    TLegId call = 0;
    if (!SupportsCallNotes() || !CallOfAddress(address, call))
        return false;
    IPC_UI_UILib::t_CallNotesArrayRecord_res result{};
    if (!Connection().GetCallNotesForCall(TidOfLeg(call), result))
        return false;
    // The record's storage goes to the caller.
    notes = result.value;
    return true;
}

// ---- bound -------------------------------------------------------------------------------

bool TBoundPhoneStub::MakeCall(const QString& address, const TGroupId& groupId, uint8_t kind)
{
    TGUID handle;
    NewGuid(handle);
    return MakeConferenceCall(address, groupId, kind, handle);
}

// The kind selects the request: 0 a plain call, 1 a conference party, 2 a callback. Kinds 0 and 1
// carry the caller's handle. Any other kind raises an assertion before anything is sent.
bool TBoundPhoneStub::MakeConferenceCall(const QString& address, const TGroupId& groupId, uint8_t kind,
                                         const TGUID& callHandle)
{
    const QString device = Site().BoundDeviceId();
    switch (kind)
    {
    case 0: return Connection().BoundDialCall(groupId, device, address, callHandle);
    case 1: return Connection().BoundDialConferenceParty(groupId, device, address, callHandle);
    case 2: return Connection().BoundDialCallback(groupId, device, address, TGUID());
    default: RaiseAssertionFailed(PhoneStubModule, __LINE__);
    }
}

bool TBoundPhoneStub::CallServiceNumber(const QString& parkId, const TGroupId& groupId)
{
    return Connection().BoundRetrieveParked(groupId, Site().BoundDeviceId(), Site().ParkServerExtension(), parkId);
}

// ---- the table ---------------------------------------------------------------------------

TPhoneStubs::TPhoneStubs(IPhoneStubSite& site)
    : FNotBound(site), FBound(site), FSoftPhone(site), FTable{&FNotBound, &FBound, &FBound, &FSoftPhone}
{
}

IPhoneStub& TPhoneStubs::ForKind(int kind)
{
    // The bounds follow the table's four entries and must change with them.
    if (kind < 0 || kind > 3)
        return FNotBound;
    return *FTable[kind];
}
