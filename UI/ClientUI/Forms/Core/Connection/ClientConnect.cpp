/*
 * Carries the client's session with the server: creating the library connection, logging on and
 * off, and sending the user's requests. Open and DoLogin run their library calls through
 * WaitForLibraryCall, whose wait can be abandoned while the call still runs, so Open, Close and
 * Done check for such calls before destroying the connection. Connection exports go through
 * ConnectionLibrary(), which can be replaced, while typed requests go through FStub and fail when
 * it is null. A successful log-on fills the session id, which Logout needs, and the own client id,
 * which many requests send along.
 */
#include "ClientConnect.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "ChangePassword.h"
#include "ClientLibrary.h"
#include "ConnectionPrompts.h"
#include "DllException.h"
#include "LibraryCallWaiter.h"
#include "QVEntity.h"
#include "SecretStore.h"

#include "QVUILibU.h"
#include "UI_Client_Interface.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace
{
const char* const ClientConnectLogChannel = "connection";

// Copies the text as UTF-8, cut to width bytes without splitting a
// character; the field has room for width bytes and the terminating zero.
void CopyText(char* field, int width, const QString& text)
{
    // The width counts UTF-8 bytes, not characters. With width 4, "abcé" has 5 bytes: length
    // starts at 4, byte 4 is the second half of é, so length steps back to 3 and "abc" is stored.
    const QByteArray bytes = text.toUtf8();
    int length = std::min<int>(bytes.size(), width);
    // Step back over continuation bytes of a cut character.
    if (length < bytes.size())
        while (length > 0 && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80)
            --length;
    std::memcpy(field, bytes.constData(), static_cast<size_t>(length));
    field[length] = '\0';
}

// The limit follows the field's declared size, less one byte for the terminating zero: a char[33]
// takes up to 32 bytes. It accepts real arrays only, so a buffer known by pointer, as in
// SaveCallNotes, goes to CopyText directly.
template <size_t N>
void CopyField(char (&field)[N], const QString& text)
{
    CopyText(field, static_cast<int>(N) - 1, text);
}

// Looks at no more than size bytes, so a field filled to its last byte without a terminating zero
// is still read within its bounds.
QString FieldText(const char* field, size_t size)
{
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, size)));
}

// Lo pairs with boxID and Hi with dbID. ClientConnectFromDbId is the exact inverse, so the two
// must change together or ids would come back with their halves swapped.
DB_ID ClientConnectToDbId(const TInt64Id& id)
{
    DB_ID result;
    result.boxID = id.Lo;
    result.dbID = id.Hi;
    return result;
}

TInt64Id ClientConnectFromDbId(const DB_ID& id)
{
    TInt64Id result;
    result.Lo = id.boxID;
    result.Hi = id.dbID;
    return result;
}

QVUID ToQvuid(const TGUID& guid)
{
    QVUID result;
    // The bytes are copied raw, so a difference in size stops the build instead of copying too
    // much or too little.
    static_assert(sizeof(result.Data) == sizeof(TGUID));
    std::memcpy(result.Data, &guid, sizeof(result.Data));
    return result;
}

// The library's own exports.
class TLibraryExports final : public IConnectionLibrary
{
public:
    bool Create(const QString& serverAddress, bool& mayRetry) override
    {
        // Preset to true, so the caller may retry unless the library clears the flag.
        bool compatible = true;
        const bool created = CLC_Create(serverAddress.toUtf8().constData(), &compatible);
        mayRetry = compatible;
        return created;
    }
    void Destroy() override { CLC_Destroy(); }
    bool Login(const QString& loginName, const QString& password, bool force, bool relogin,
               TLoginResult& result) override
    {
        // Zeroed, so the fields read below are defined even when the call fails without filling
        // them.
        t_login_result record{};
        // A named copy rather than a temporary, so that its bytes can be wiped once the call has
        // returned.
        QByteArray passwordBytes = password.toUtf8();
        const bool done = CLC_Login(loginName.toUtf8().constData(), passwordBytes.constData(), force,
                                    relogin ? MLT_Relogin : MLT_Ordinal, &record);
        WipeSecret(passwordBytes);
        // Packs the two-part client id into one number, idx in the low 16 bits and hash in the
        // high 16: idx 0x0012 and hash 0x0003 give 0x00030012. Logout below splits it in the same
        // way, so both must keep this order.
        result.SessionId = static_cast<uint32_t>(record.ClientId.idx) | (static_cast<uint32_t>(record.ClientId.hash) << 16);
        result.ClientId = ClientConnectFromDbId(record.UrmId);
        result.ResultCode = record.LoginResult;
        // The log-on record of this library carries no softphone flag.
        result.SoftphonePermission = false;
        return done;
    }
    bool Logout(uint32_t sessionId) override
    {
        TID tid{};
        tid.idx = static_cast<ESL_UINT16>(sessionId & 0xFFFFu);
        tid.hash = static_cast<ESL_UINT16>(sessionId >> 16);
        return CLC_Logout(tid);
    }
    bool Test() override { return CLC_Test(); }
    bool RestoreConnection(bool& retry) override
    {
        bool compatible = true;
        const bool restored = CLC_RestoreConnection(&compatible);
        retry = compatible;
        return restored;
    }
    bool GetLocalAddress(uint32_t& address) override { return CLC_GetLocalAddress(&address); }
    bool GetApplicationAddress(int kind, uint32_t& address) override
    {
        return CLC_GetApplicationAddress(static_cast<t_app_type>(kind), &address);
    }
    bool DeliverIMSMessage(IPC_IMS_Node::ims_msg_wrapper& message) override { return CLC_Deliver_IMS_Msg(&message); }
    bool SendIMSAck(IPC_IMS_Node::ims_msg_ack& ack) override { return CLC_Send_IMS_Ack(&ack); }
    bool GetAddressBook(int index, IPC_Client::address_book_block& block) override
    {
        return CLC_GetAddressBook(&block, index);
    }
    bool GetSpeedDial(int index, IPC_Client::speed_dial_block& block) override
    {
        return CLC_GetSpeedDial(&block, index);
    }
    bool GetUserProfiles(int start, IPC_Client::user_profiles_block& block) override
    {
        return CLC_GetUserProfiles(&block, start);
    }
    bool ForcedUpdateAdminUI(bool& updated) override
    {
        // Set beforehand, so the caller reads false if the export returns without writing it.
        updated = false;
        return CLC_ForcedUpdateAdminUI(&updated);
    }
    QString LoginResultName(int32_t code) override
    {
        return QString::fromUtf8(__E2S_Login_Result(static_cast<Login_Result>(code)));
    }
    bool IsDCXMode() override
    {
        int32_t value = 0;
        return ClientLibrary().CMN_Is_DCX_Mode(&value);
    }
    void Sleep(int milliseconds) override { QThread::msleep(static_cast<unsigned long>(milliseconds)); }
    uint32_t GetTickCount() override
    {
        // Keeps only the low 32 bits of the millisecond count, so the value wraps. Two readings
        // must be subtracted as unsigned numbers, as GetServerTime does, and not compared.
        return static_cast<uint32_t>(QDateTime::currentMSecsSinceEpoch());
    }
};

TLibraryExports DefaultLibrary;
// Null means that DefaultLibrary is in use. The pointer is borrowed and is not deleted here.
IConnectionLibrary* InstalledLibrary = nullptr;

// 0 or -1 by the server's error code of a DBError result wrapper.
bool NoDbError(const IPC_UI_UILib::t_DBError_res& result)
{
    // The alive test matters because a zeroed wrapper also holds the value 0, which would
    // otherwise pass for success.
    return result.alive && static_cast<int32_t>(result.value) == 0;
}

void CopyIds(const BuddyList& list, TBuddyArray& ids)
{
    // The list replaces what ids held before; it is not appended to it.
    ids.clear();
    for (ESL_UINT32 i = 0; i < list.Buddies.count; ++i)
        ids.append(ClientConnectFromDbId(list.Buddies.items[i]));
}

// Buddy and observer changes send the same pair (own id, other id) to one
// of four members of the client interface.
using TBuddyChange = void (UI_To_UILib::*)(IPC_UI_UILib::t_DBError_res*, const Buddy*);
// The member pointer alone picks the request. A null stub, a reply that is not alive and a nonzero
// error value all come back as the same false.
bool ChangeBuddy(UI_To_UILib* stub, TBuddyChange member, const TClientId& own, const TClientId& other)
{
    if (!stub)
        return false;
    Buddy buddy{};
    buddy._User_ID = ClientConnectToDbId(own);
    buddy._Buddy = ClientConnectToDbId(other);
    IPC_UI_UILib::t_DBError_res result{};
    (stub->*member)(&result, &buddy);
    return NoDbError(result);
}

// Buddy and observer lists come back in the same wrapper.
using TBuddyListRead = void (UI_To_UILib::*)(IPC_UI_UILib::t_BuddyList_res*);
bool ReadBuddyList(UI_To_UILib* stub, TBuddyListRead member, TBuddyArray& ids)
{
    if (!stub)
        return false;
    IPC_UI_UILib::t_BuddyList_res result{};
    (stub->*member)(&result);
    // The ids are copied before the wrapper is freed, because the list's items are reached through
    // it. Without a live reply the caller's array keeps its earlier content.
    if (result.alive)
        CopyIds(result.value, ids);
    IPC_UI_UILib::t_BuddyList_res_Free(&result);
    return result.alive;
}
} // namespace

// A replacement takes effect from the next lookup. Open and DoLogin look the library up once and
// keep that reference for their calls, including one that outlives its wait.
IConnectionLibrary& ConnectionLibrary()
{
    return InstalledLibrary ? *InstalledLibrary : DefaultLibrary;
}

// Passing null brings back the library's own exports. The previous pointer is returned so that the
// caller can put it back later. Ownership stays outside, and the object must outlive calls still
// running on it, abandoned ones included.
IConnectionLibrary* SetConnectionLibrary(IConnectionLibrary* library)
{
    IConnectionLibrary* previous = InstalledLibrary;
    InstalledLibrary = library;
    return previous;
}

// ---- connection life ----------------------------------------------------------------

void TClientConnection::Log(const QString& text) const
{
    ClientLibrary().CMN_ClientDebugPrint(ClientConnectLogChannel, 2, (LogPrefix() + text).toUtf8().constData());
}

bool TClientConnection::Open(const QString& serverAddress)
{
    // Close comes first because it ends the old session and also clears the names and flags;
    // values set before it would be lost.
    Close();
    // A connection whose abandoned creation or log-on still runs can only
    // be replaced once that call has ended (it holds the library's lock).
    if (AbandonedLibraryCallsPending())
    {
        // Close leaves the library connection alone while a call is pending, so it is destroyed
        // here, after the wait and before a new one is created.
        JoinAbandonedLibraryCalls();
        ConnectionLibrary().Destroy();
    }
    FLoginName = QStringLiteral("Not connected");
    FAbandoned = false;
    IConnectionLibrary& library = ConnectionLibrary();
    struct TCreation
    {
        bool Created = false;
        bool MayRetry = true;
    };
    // Shared ownership keeps the record alive for the running call after an abandoned wait. Locals
    // captured by reference would leave that call writing to a stack frame that is gone.
    auto creation = std::make_shared<TCreation>();
    // In DCX mode a failing creation is tried up to 120 times with a second between tries, which
    // makes at most 119 seconds of pauses plus the calls themselves. Otherwise there is a single
    // try.
    const int attempts = library.IsDCXMode() ? 120 : 1;
    // The attempts run where the waiter runs them (another thread while the
    // log-on dialog stays responsive); only the shared record is written.
    const bool returned = WaitForLibraryCall(
        [creation, &library, serverAddress, attempts] {
            for (int attempt = 1; attempt <= attempts; ++attempt)
            {
                creation->MayRetry = true;
                creation->Created = library.Create(serverAddress, creation->MayRetry);
                // Stops on success, when the library rules out a retry, or at the last try, so no
                // pause follows the final failure.
                if (creation->Created || !creation->MayRetry || attempt == attempts)
                    break;
                library.Sleep(1000);
            }
        },
        nullptr);
    FServerAddress = serverAddress;
    if (!returned)
    {
        // Abandoned: whatever the creation leaves goes at the next Open or
        // at the end.
        FAbandoned = true;
        // There is no verdict yet, so a retry stays allowed. The shared record is not read here,
        // since the call may still be writing to it.
        FMayRetry = true;
        FCreated = false;
        return false;
    }
    FMayRetry = creation->MayRetry;
    FCreated = creation->Created;
    return FCreated;
}

void TClientConnection::Close()
{
    // While an abandoned call runs, destroying would wait for it: the
    // connection goes at the next Open or at the end instead.
    if (FCreated && !AbandonedLibraryCallsPending())
    {
        // Log out before Destroy: the library connection is still needed for it, and so is
        // FSessionId, which is reset further down.
        if (FLoggedIn)
            Logout();
        ConnectionLibrary().Destroy();
    }
    // The resets also run when the destruction was put off, so this object already counts as
    // closed while the abandoned call is still running.
    FCreated = false;
    FMayRetry = false;
    FSessionId = 0xFFFFFFFFu;
    FOwnClientId = GetNullId();
    FLoggedIn = false;
    FConnectionLost = false;
    FServerAddress.clear();
    FLoginName.clear();
    FPassword.Clear();
}

void TClientConnection::Done()
{
    // The library connection goes with the singleton, also when Close had
    // nothing to close: finalisation relies on it before UDLL_Fini.
    const bool created = FCreated && !AbandonedLibraryCallsPending();
    // Close resets FCreated, which is why its value was taken before this call.
    Close();
    JoinAbandonedLibraryCalls();
    // When created was true, Close has already destroyed the connection. Otherwise it did not, for
    // instance because an abandoned call was pending, so the destruction follows here, after the
    // join.
    if (!created)
        ConnectionLibrary().Destroy();
    TThreadSafeSingleton::Done();
}

// Makes one log-on attempt and, if it ends with code 6 and the user agrees, a second one with
// force set. Codes up to 0 are accepted, those above 0 refused. It returns true only if the user
// stays logged on, so resultCode can be -2 with a false return when a required password change was
// not made.
bool TClientConnection::DoLogin(const QString& loginName, const QString& password, bool relogin,
                                int32_t& resultCode)
{
    IConnectionLibrary& library = ConnectionLibrary();
    // Cleared at the start, so that afterwards the three flags describe this log-on only and tell
    // a declined, an abandoned and a failed one apart.
    FTakeOverDeclined = false;
    FAbandoned = false;
    FCallFailed = false;
    IConnectionLibrary::TLoginResult result;
    auto attempt = [&](bool force) {
        // What the call's thread writes; it outlives an abandoned wait.
        struct TCall
        {
            QString Password;
            IConnectionLibrary::TLoginResult Result;
            bool Done = false;
            // Covers the case where the call's own wipe was not reached.
            ~TCall() { WipeSecret(Password); }
        };
        auto call = std::make_shared<TCall>();
        call->Password = password;
        const bool returned = WaitForLibraryCall(
            [call, &library, loginName, force, relogin] {
                // This may run on another thread, so it works on the shared record and captured
                // copies only and leaves this object's fields alone.
                call->Done = library.Login(loginName, call->Password, force, relogin, call->Result);
                WipeSecret(call->Password);
            },
            // A log-on the user gave up on that the PBX accepted after all
            // is logged out at once, so no session is left behind there.
            [call, &library] {
                // Codes up to 0 include the expired-password ones, for which a session exists too.
                // The test must stay in line with the one for accepted below.
                if (call->Done && call->Result.ResultCode <= 0)
                    library.Logout(call->Result.SessionId);
            });
        if (!returned)
        {
            FAbandoned = true;
            // The call may still be writing its record, so a default result is used in its place.
            result = IConnectionLibrary::TLoginResult();
            Log(QStringLiteral("do_login abandoned"));
            return false;
        }
        result = call->Result;
        const bool done = call->Done;
        FCallFailed = !done;
        // A failed call has no usable code, so 1 is put in. Being above 0, it cannot pass for an
        // accepted log-on, and FCallFailed keeps it distinct from a refusal by the server.
        if (!done)
            result.ResultCode = 1;
        Log(QStringLiteral("do_login(%1) %2 = %3")
                .arg(done ? 1 : 0)
                .arg(result.ResultCode)
                .arg(library.LoginResultName(result.ResultCode)));
        return done;
    };

    bool done = attempt(false);
    // Only code 6 leads to the question. The forced attempt ends the user's other session, so it
    // needs consent first.
    if (done && result.ResultCode == 6 && !FAbandoned)
    {
        const int answer = ConnectionPrompt::Show(
            QCoreApplication::translate("ClientConnect",
                                        "You are currently logged in using another instance of the QVOR.\r\n\r\n"
                                        "Would you like to log out of that instance and log in using this QVOR?"),
            ConnectionPrompt::Confirmation, ConnectionPrompt::Yes | ConnectionPrompt::No);
        // An answer other than Yes counts as declining, and the first attempt's result stays in
        // place.
        if (answer == ConnectionPrompt::mrYes)
            done = attempt(true);
        else
            FTakeOverDeclined = true;
    }
    // After a declined take-over this is still 6; FTakeOverDeclined tells the caller that the user
    // has already been asked.
    resultCode = result.ResultCode;

    const bool accepted = done && !FTakeOverDeclined && result.ResultCode <= 0;
    if (accepted)
    {
        // The session fields are set before the password step, because a change request made from
        // there sends FOwnClientId, and ReplacePassword stores a password only while logged on.
        FSessionId = result.SessionId;
        FOwnClientId = result.ClientId;
        FLoggedIn = true;
        FLoginName = loginName;
        FPassword.Assign(password);
        FSoftphonePermission = result.SoftphonePermission;
        if (PasswordExpiryHandling(result.ResultCode))
        {
            // The one line of a normal run's terminal (level 1 is printed
            // by default) that says the user is on.
            const QString text = LogPrefix() + QStringLiteral("logged on to %1").arg(FServerAddress);
            ClientLibrary().CMN_ClientDebugPrint(ClientConnectLogChannel, 1, text.toUtf8().constData());
            return true;
        }
        // Reached only when a required password change was not made. The session has already been
        // accepted, so it has to be ended again at the server.
        Logout();
    }
    // Refused, failed, abandoned and undone log-ons all end here, so name and password are not
    // kept after a failure.
    FLoginName.clear();
    FPassword.Clear();
    return false;
}

// Returns whether the log-on may stand. With -2 that depends on the password change succeeding;
// with -1 the change is only offered and its outcome ignored; other codes, such as 0, pass without
// a prompt.
bool TClientConnection::PasswordExpiryHandling(int32_t code)
{
    // A flow installed in FPasswordChangeFlow takes the place of the standard one, for the
    // required and the optional change alike.
    auto changePassword = [this] { return FPasswordChangeFlow ? FPasswordChangeFlow() : ChangePasswordFlow(); };
    if (code == -2)
    {
        ConnectionPrompt::Show(QCoreApplication::translate(
                                   "ClientConnect", "You must change your password. You cannot login until you change it."),
                               ConnectionPrompt::Information, ConnectionPrompt::OK);
        return changePassword();
    }
    if (code == -1)
    {
        const int answer = ConnectionPrompt::Show(
            QCoreApplication::translate("ClientConnect", "Your password has expired. Do you want to change it now?"),
            ConnectionPrompt::Confirmation, ConnectionPrompt::Yes | ConnectionPrompt::No);
        if (answer == ConnectionPrompt::mrYes)
            changePassword();
        return true;
    }
    return true;
}

bool TClientConnection::Login(const QString& loginName, const QString& password, int32_t& resultCode)
{
    return DoLogin(loginName, password, false, resultCode);
}

// Runs the same steps as Login but with the relogin mode, and only for a user who is already
// logged on. The result code is dropped, so the caller learns no more than success or failure.
bool TClientConnection::Relogin(const QString& loginName, const QString& password)
{
    if (!IsLoggedIn())
        return false;
    int32_t code = 1;
    return DoLogin(loginName, password, true, code);
}

void TClientConnection::Logout()
{
    // Cleared before the library call and the hook, so code reached from either no longer sees a
    // logged-on user. The library's answer is ignored, because on this side the session is over in
    // any case.
    FLoggedIn = false;
    ConnectionLibrary().Logout(FSessionId);
    if (FLogoutHook)
        FLogoutHook();
}

TQVEntity TClientConnection::GetOwnEntity() const
{
    TQVEntity entity;
    entity.Kind = QVE_CLIENT;
    entity.Id = FOwnClientId;
    return entity;
}

void TClientConnection::SetConnectionLost()
{
    if (!IsConnected())
        return;
    // The flag changes before the notification goes out, so a handler that asks for it sees the
    // new state. SetConnectionRestored keeps the same order.
    FConnectionLost = true;
    UI_Notification(KM_CONNECTION_LOST);
}

void TClientConnection::SetConnectionRestored()
{
    FConnectionLost = false;
    UI_Notification(KM_CONNECTION_RESTORED);
}

// The result counts days, with the time of day as the fraction. Seconds 86400 with milliseconds
// and round trip both 0 give 25569 + 1 = 25570, which is 1970-01-02. A result of 0 means that the
// time could not be read.
double TClientConnection::GetServerTime()
{
    IConnectionLibrary& library = ConnectionLibrary();
    int32_t seconds = 0;
    int32_t milliseconds = 0;
    const uint32_t started = library.GetTickCount();
    if (!GetServerTimeInfo(seconds, milliseconds))
        return 0;
    // Unsigned difference: correct across the 49.7-day wrap of the count.
    const uint32_t roundTrip = library.GetTickCount() - started;
    const double msPerDay = 86400000.0;
    const double unixEpoch = 25569.0; // 1970-01-01 in days since 1899-12-30
    // The seconds are taken as unsigned, so a value above 2147483647 goes on counting forward
    // instead of turning negative.
    return unixEpoch + static_cast<uint32_t>(seconds) / 86400.0 +
           (static_cast<double>(milliseconds) - roundTrip / 2.0) / msPerDay;
}

// ---- requests through the client interface object ------------------------------------

bool TClientConnection::SubscribeToUserNotification(bool& flag)
{
    // Zeroed, so without a stub the flag becomes false and the method returns false on the same
    // path as a reply that is not alive.
    IPC_UI_UILib::t_bool_res result{};
    if (FStub)
        FStub->SubscribeToUserNotification(&result);
    flag = result.value;
    Log(QStringLiteral("SubscribeToUserNotification(%1)").arg(result.alive ? 1 : 0));
    return result.alive;
}

bool TClientConnection::Dial(const QString& address, const TGroupId& activeGroupId, int32_t& callId)
{
    if (!FStub)
        return false;
    t_dial_info info{};
    CopyField(info.AddrTo, address);
    info.ServiceID = ClientConnectToDbId(activeGroupId);
    IPC_UI_UILib::t_long_res result{};
    FStub->Dial(&result, &info);
    // In the wrapped replies alive decides the return value and value holds the answer. callId is
    // written either way, so it counts only when the method returns true.
    callId = result.value;
    return result.alive;
}

bool TClientConnection::Disconnect(int32_t callId)
{
    return FStub && FStub->Disconnect(callId);
}

bool TClientConnection::Connect(int32_t callId)
{
    return FStub && FStub->Connect(callId);
}

bool TClientConnection::Message(int32_t callId, const QString& text)
{
    if (!FStub)
        return false;
    t_message_info info{};
    info.Line = callId;
    // A text too long for the record's field is cut at a whole character, and the return value
    // does not tell the caller about it.
    CopyField(info.Message, text);
    return FStub->Message(&info);
}

bool TClientConnection::Bind(const t_bind_req& request, t_bind_result& bindResult)
{
    if (!FStub)
        return false;
    IPC_UI_UILib::t_bind_res result{};
    FStub->Bind(&result, &request);
    bindResult = result.value;
    return result.alive;
}

bool TClientConnection::Unbind()
{
    return FStub && FStub->Unbind();
}

// The four bound-dial wrappers further down all end here; they choose the kinds, the number and
// the guid, and this method builds the record from them.
bool TClientConnection::BoundDialRequest(const TGroupId& activeGroupId, const QString& deviceId,
                                         const QString& number, const TGUID& callGuid, int64_t partyKind,
                                         int dialKind)
{
    if (!FStub)
        return false;
    // The record's union constructor stays inside the library (not
    // exported); its default is all zero bytes (discriminant 0), so zeroed
    // storage is the default-constructed record.
    alignas(t_bound_dial_info) unsigned char storage[sizeof(t_bound_dial_info)] = {};
    t_bound_dial_info& info = *reinterpret_cast<t_bound_dial_info*>(storage);
    CopyField(info.DeviceID.device_id, deviceId);
    CopyField(info.AddrTo, number);
    info.CallHandle = ToQvuid(callGuid);
    info.OperatorID = ClientConnectToDbId(activeGroupId);
    // The casts of dialKind here and partyKind below check nothing, so callers must pass numbers
    // that are values of the two enumerations.
    info.DialType = static_cast<TCC_3rdPartyInfoType>(dialKind);
    // Forced session control carries its type (by the device); the user's
    // own preference carries none on the wire.
    info.force_session_control_info.Force = static_cast<TCC_ForceSessionControlType>(partyKind);
    // ControlType() belongs to the forced case, so it is touched only once Force holds
    // TCC_FSCT_FORCE.
    if (info.force_session_control_info.Force == TCC_FSCT_FORCE)
        info.force_session_control_info.ControlType() = sct_ByDevice;
    return FStub->BoundDial(&info);
}

bool TClientConnection::BoundCommand(const TCC_Command3rd& command)
{
    return FStub && FStub->BoundCommand(&command);
}

bool TClientConnection::GetContactList(t_user_contact_list& list)
{
    return FStub && FStub->GetContactList(&list);
}

bool TClientConnection::SwitchToMode(const t_switch_to_mode& mode, bool& flag)
{
    // Calling this before a log-on is a programming error and throws, whereas a missing stub is an
    // ordinary failure and returns false.
    if (!IsLoggedIn())
        throw std::logic_error("Call TClientConnection.Login before TClientConnection.SwitchToMode");
    if (!FStub)
        return false;
    // The caller's record is const, so the counts are limited on a copy. Ids beyond
    // MaxSwitchToModeIds are left out without notice; shorter lists go out unchanged.
    t_switch_to_mode cut = mode;
    cut.GroupOn.count = std::min<ESL_UINT32>(cut.GroupOn.count, MaxSwitchToModeIds);
    cut.GroupOff.count = std::min<ESL_UINT32>(cut.GroupOff.count, MaxSwitchToModeIds);
    IPC_UI_UILib::t_bool_res result{};
    FStub->SwitchToMode(&result, &cut);
    flag = result.value;
    return result.alive;
}

bool TClientConnection::GetUserProfile(t_user_profiles& profiles)
{
    return FStub && FStub->GetUserProfiles(&profiles);
}

bool TClientConnection::GetLoggedInServices(t_logged_in_services& services)
{
    if (!FStub || !FStub->GetLoggedInServices(&services))
        return false;
    // The length comes from the reply, so it is limited to the array before it bounds the loop. A
    // negative length becomes 0.
    const int length = std::clamp<int>(services.len, 0, static_cast<int>(std::size(services.list)));
    // Compacts the list in place, keeping in order the entries whose login_sources has bit 0 set.
    // For the values 1, 2 and 3 the first and third entries stay and len becomes 2. Since kept
    // cannot pass i, no unread entry is overwritten, but entries from len onwards are leftovers.
    int kept = 0;
    for (int i = 0; i < length; ++i)
        if (services.list[i].login_sources & 1u)
            services.list[kept++] = services.list[i];
    services.len = kept;
    return true;
}

bool TClientConnection::UserAddressResolution(const QString& address, TClientId& clientId)
{
    if (!FStub)
        return false;
    IPC_UI_UILib::t_DB_ID_res result{};
    FStub->UserAddressResolution(&result, address.toUtf8().constData());
    // Without a live reply clientId keeps the value the caller gave it.
    if (result.alive)
        clientId = ClientConnectFromDbId(result.value);
    return result.alive;
}

bool TClientConnection::SubmitVMUpdate(const Vmclient_user_update& update,
                                       IPC_UI_UILib::t_UpdateMBoxResult_res& result)
{
    if (!FStub)
        return false;
    // The wrapper belongs to the caller: it is filled here and not freed. The other requests that
    // take a result wrapper as a parameter work the same way.
    FStub->SubmitVMUpdate(&result, &update);
    return result.alive;
}

bool TClientConnection::InitVMInfoTransmission(const TInt64Id& id)
{
    const DB_ID value = ClientConnectToDbId(id);
    return FStub && FStub->InitVMInfoTransmission(&value);
}

bool TClientConnection::GetVMFilePath(const Vmclient_init_req& request, IPC_UI_UILib::t_path_res& result)
{
    if (!FStub)
        return false;
    FStub->GetVMFilePath(&result, &request);
    return result.alive;
}

bool TClientConnection::GetUserCallHandlingRuleList(IPC_UI_UILib::t_CallHandlingRuleList_res& result)
{
    if (!FStub)
        return false;
    FStub->GetUserCallHandlingRuleList(&result);
    return result.alive;
}

bool TClientConnection::AddCallHandlingRule(const CallHandlingRuleInfo& rule, TInt64Id& newRuleId)
{
    if (!FStub)
        return false;
    // Copied so that the owner can be set to the logged-on user, whatever id the caller's rule
    // carries. This relies on FOwnClientId from the log-on.
    CallHandlingRuleInfo own = rule;
    own.QVU_User_ID = ClientConnectToDbId(FOwnClientId);
    IPC_UI_UILib::t_DB_Add_Result_res result{};
    FStub->AddCallHandlingRule(&result, &own);
    // ID() is meaningful only for dbadd_OK, so the type is tested before it is read. On other
    // outcomes newRuleId stays unchanged.
    if (!result.alive || result.value.Type != dbadd_OK)
        return false;
    newRuleId = ClientConnectFromDbId(result.value.ID());
    return true;
}

bool TClientConnection::SetCallHandlingRule(const CallHandlingRule& rule, int32_t& errorCode)
{
    if (!FStub)
        return false;
    CallHandlingRule own = rule;
    own.QVU_User_ID = ClientConnectToDbId(FOwnClientId);
    IPC_UI_UILib::t_long_res result{};
    FStub->SetCallHandlingRule(&result, &own);
    // The code is handed over even when the reply is not alive, so callers must look at the return
    // value first.
    errorCode = result.value;
    return result.alive;
}

bool TClientConnection::DeleteCallHandlingRule(const TInt64Id& ruleId, int32_t& errorCode)
{
    if (!FStub)
        return false;
    UserAndCallHandlingRule rule{};
    rule.QVU_User_ID = ClientConnectToDbId(FOwnClientId);
    rule.Rule_ID = ClientConnectToDbId(ruleId);
    IPC_UI_UILib::t_long_res result{};
    FStub->DeleteCallHandlingRule(&result, &rule);
    errorCode = result.value;
    return result.alive;
}

// Returns true once the server has answered, even if it refused the new password; only resultCode
// 0 means that it was changed. On a false return neither output has been written.
bool TClientConnection::ChangePassword(const QString& oldPassword, const QString& newPassword,
                                       int32_t& resultCode, int32_t& parameter)
{
    if (!FStub)
        return false;
    PwdChange change{};
    change._userID = ClientConnectToDbId(FOwnClientId);
    CopyField(change._oldPassword, oldPassword);
    CopyField(change._newPassword, newPassword);
    change._type = pt_AlphaNumeric;
    IPC_UI_UILib::t_change_pwd_res result{};
    FStub->ChangePassword(&result, &change);
    // The request holds both passwords: wipe them.
    std::memset(change._oldPassword, 0, sizeof(change._oldPassword));
    // Both wipes stand before the alive test, so a request that fails clears the record as well.
    std::memset(change._newPassword, 0, sizeof(change._newPassword));
    if (!result.alive)
        return false;
    resultCode = result.value.Type;
    // Each of these refusals has its own detail in the reply, so the accessor has to match Type.
    // Characters pass through unsigned char so that a byte above 127 stays positive: 0xE9 gives
    // 233 and not -23.
    switch (result.value.Type)
    {
    case pcr_NonDigitInDigitsOnlyPassword: parameter = static_cast<unsigned char>(result.value.NonDigit()); break;
    case pcr_RepeatingDigitsInPassword: parameter = static_cast<unsigned char>(result.value.DuplicatedDigit()); break;
    case pcr_TooLong: parameter = result.value.MaxLength(); break;
    case pcr_TooShort: parameter = result.value.MinLength(); break;
    case pcr_InvalidNewPassword: parameter = static_cast<unsigned char>(result.value.InvalidSymbol()); break;
    default: parameter = 0; break;
    }
    // Only a password the server has taken replaces the stored one; after a refusal the old one
    // remains.
    if (resultCode == 0)
        FPassword.Assign(newPassword);
    return true;
}

void TClientConnection::ReplacePassword(QStringView password)
{
    // Ignored without a log-on, so no password is stored for a session that does not exist.
    if (IsLoggedIn())
        FPassword.Assign(password);
}

bool TClientConnection::ChangeUserPresence(Client_Presence presence)
{
    return FStub && FStub->ChangeUserPresence(presence);
}

bool TClientConnection::ChangeAgentPresence(Client_Presence presence, const TGroupId& activeGroupId)
{
    if (!FStub)
        return false;
    t_agent_presence_change change{};
    change.presence = presence;
    change.service_id = ClientConnectToDbId(activeGroupId);
    return FStub->ChangeAgentPresence(&change);
}

bool TClientConnection::GetOthersPresence()
{
    return FStub && FStub->GetOthersPresence();
}

bool TClientConnection::WantParkingListNotification(bool on)
{
    if (!FStub)
        return false;
    IPC_UI_UILib::t_bool_res result{};
    FStub->WantParkingListNotification(&result, on);
    // Folds both outcomes into one, so a false result does not tell a failed request from an
    // answer of false.
    return result.alive && result.value;
}

bool TClientConnection::AddBuddy(const TClientId& buddyId)
{
    return ChangeBuddy(FStub, &UI_To_UILib::AddBuddy, FOwnClientId, buddyId);
}

bool TClientConnection::DeleteBuddy(const TClientId& buddyId)
{
    return ChangeBuddy(FStub, &UI_To_UILib::DeleteBuddy, FOwnClientId, buddyId);
}

bool TClientConnection::GetBuddyList(TBuddyArray& buddies)
{
    return ReadBuddyList(FStub, &UI_To_UILib::GetBuddyList, buddies);
}

bool TClientConnection::GetAvailableLocations(const TLocationListRequest& request,
                                              IPC_UI_UILib::t_TURMLocationList_res& result)
{
    if (!FStub)
        return false;
    FStub->GetAvailableLocations(&result, &request);
    return result.alive;
}

bool TClientConnection::SetUserLocation(const TLocationId& locationId, int32_t& reason)
{
    if (!FStub)
        return false;
    const DB_ID location = ClientConnectToDbId(locationId);
    IPC_UI_UILib::t_TURM_LocationReason_res result{};
    FStub->SetUserLocation(&result, &location);
    reason = result.value;
    return result.alive;
}

bool TClientConnection::AddObserver(const TClientId& observerId)
{
    return ChangeBuddy(FStub, &UI_To_UILib::AddObserver, FOwnClientId, observerId);
}

bool TClientConnection::DeleteObserver(const TClientId& observerId)
{
    return ChangeBuddy(FStub, &UI_To_UILib::DeleteObserver, FOwnClientId, observerId);
}

bool TClientConnection::GetObserverList(TBuddyArray& observers)
{
    return ReadBuddyList(FStub, &UI_To_UILib::GetObserverList, observers);
}

bool TClientConnection::GetUserPreferences(UserPreferences& preferences)
{
    return FStub && FStub->GetUserPreferences(&preferences);
}

bool TClientConnection::SetUserPreferences(const UserPreferences& preferences, bool& flag)
{
    if (!FStub)
        return false;
    IPC_UI_UILib::t_bool_res result{};
    FStub->SetUserPreferences(&result, &preferences);
    flag = result.value;
    return result.alive;
}

bool TClientConnection::GetServicesList(IPC_UI_UILib::t_ServicesList_res& result)
{
    if (!FStub)
        return false;
    FStub->GetServicesList(&result);
    return result.alive;
}

bool TClientConnection::ReadyForClientNotification()
{
    return FStub && FStub->ReadyForClientNotification();
}

bool TClientConnection::GetRoamingData(IPC_UI_UILib::t_UserAndRoaming_res& result)
{
    if (!FStub)
        return false;
    FStub->GetRoamingData(&result);
    return result.alive;
}

bool TClientConnection::SetRoamingData(UserAndRoaming& data, int32_t& status)
{
    if (!FStub)
        return false;
    // The own id is written into the caller's record and not into a copy, so data comes back
    // changed.
    data.User_ID = ClientConnectToDbId(FOwnClientId);
    IPC_UI_UILib::t_DBError_res result{};
    FStub->SetRoamingData(&result, &data);
    status = result.value;
    return result.alive;
}

bool TClientConnection::TakeAgentCallback(const TGroupId& groupId, t_om_base_record& record)
{
    if (!FStub)
        return false;
    const DB_ID group = ClientConnectToDbId(groupId);
    IPC_UI_UILib::t_om_base_record_res result{};
    FStub->TakeAgentCallback(&result, &group);
    // Copied even from a reply that is not alive, so record counts only together with a true
    // return.
    record = result.value;
    return result.alive;
}

bool TClientConnection::SendAgentCallbackResult(const t_om_base_record& record)
{
    return FStub && FStub->SendAgentCallbackResult(&record);
}

bool TClientConnection::SendActiveGroupIds(const TGroupIdDynArray& groupIds)
{
    // Checked ahead of the stub, so a list that is too long is reported even when there is nothing
    // to send it through.
    QV_ASSERT(groupIds.size() <= MaxActiveGroupIdsPerRequest, "ClientConnect");
    if (!FStub)
        return false;
    QVector<DB_ID> ids;
    for (const TGroupId& id : groupIds)
        ids.append(ClientConnectToDbId(id));
    t_agent_om_state_req request{};
    request.user_id = ClientConnectToDbId(FOwnClientId);
    request.group_ids.count = static_cast<ESL_UINT32>(ids.size());
    // The request only points into ids, which therefore has to live until the call has returned.
    // An empty list is still sent, as count 0 with a null pointer.
    request.group_ids.items = ids.isEmpty() ? nullptr : ids.data();
    return FStub->SetAgentOMState(&request);
}

bool TClientConnection::RequestCallLog(const StartNotificationRequest& request)
{
    if (!FStub)
        return false;
    // As with the call handling rules, a copy takes the logged-on user's id in place of the one in
    // the caller's request.
    StartNotificationRequest own = request;
    own.clientId = ClientConnectToDbId(FOwnClientId);
    return FStub->StartCdrNotification(&own);
}

bool TClientConnection::ResetCallLog()
{
    const DB_ID id = ClientConnectToDbId(FOwnClientId);
    return FStub && FStub->StopCdrNotification(&id);
}

bool TClientConnection::GetCallNotes(int32_t notableCallId, IPC_UI_UILib::t_CallNotesArrayRecord_res& result)
{
    if (!FStub)
        return false;
    FStub->GetCallNotes(&result, notableCallId);
    return result.alive;
}

bool TClientConnection::GetCallNotesForCall(const TID& call, IPC_UI_UILib::t_CallNotesArrayRecord_res& result)
{
    if (!FStub)
        return false;
    FStub->GetCallNotesForCall(&result, &call);
    return result.alive;
}

bool TClientConnection::SaveCallNotes(int32_t notableCallId, const QString& text, const QString& name)
{
    if (!FStub)
        return false;
    // The record holds just a pointer to the note, so the text needs a buffer that lasts through
    // the call. The extra byte takes the terminating zero when the text fills the whole width.
    QByteArray note(CallNoteWidth + 1, '\0');
    CopyText(note.data(), CallNoteWidth, text);
    CallNoteRecord record{};
    record.notableCallId = notableCallId;
    CopyField(record.name, name);
    record.note = note.data();
    return FStub->SaveCallNote(&record);
}

// GetServerTime reads the tick count before and after this call, so work added here would count as
// part of its round trip.
bool TClientConnection::GetServerTimeInfo(int32_t& seconds, int32_t& milliseconds)
{
    if (!FStub)
        return false;
    IPC_UI_UILib::t_client_time_res result{};
    FStub->GetServerTimeInfo(&result);
    seconds = result.value.seconds;
    milliseconds = result.value.milliseconds;
    return result.alive;
}

bool TClientConnection::GetSoftphoneConfigValue(uint32_t& value)
{
    if (!FStub)
        return false;
    IPC_UI_UILib::t_u_long_res result{};
    // The number comes from the interface's page-server request; GetPageServerAddress below takes
    // the same number as an address.
    FStub->GetPageServerAddress(&result);
    value = result.value;
    return result.alive;
}

bool TClientConnection::GetPageServerAddress(uint32_t& address)
{
    uint32_t value = 0;
    // A value of 0 counts as no address and gives false, and address is then left as it was.
    if (!GetSoftphoneConfigValue(value) || value == 0)
        return false;
    address = value;
    return true;
}

bool TClientConnection::GetQVGroupsList(t_QVGroups_list& list)
{
    if (!FStub)
        return false;
    IPC_UI_UILib::t_QVGroups_list_res result{};
    FStub->GetQVGroupsList(&result);
    list = result.value;
    return result.alive;
}

// The request parameter serves as output here: three of its fields are overwritten from the reply,
// also when the return is false. The user sent is the logged-on one.
bool TClientConnection::BindByCall(TBindByCallRequest& request)
{
    if (!FStub)
        return false;
    CgUserInfo user{};
    user.id = ClientConnectToDbId(FOwnClientId);
    IPC_UI_UILib::t_bindIdResult_res result{};
    FStub->BindCgUser(&result, &user);
    request.ResultCode = static_cast<int32_t>(result.value.result);
    request.TimeAllowed = result.value.value;
    request.Number = FieldText(result.value.text, sizeof(result.value.text));
    return result.alive;
}

bool TClientConnection::CancelBindByCall(const QString& text)
{
    if (!FStub)
        return false;
    CgCancelInfo info{};
    CopyField(info.text, text);
    return FStub->CancelCgUser(&info);
}

// ---- bound-call wrappers ----------------------------------------------------------------

bool TClientConnection::BoundDialCall(const TGroupId& activeGroupId, const QString& deviceId, const QString& number,
                                      const TGUID& sessionGuid)
{
    // Passes the same two kinds, 0 and 1, as BoundDialCallback; the two methods differ only in
    // whose guid the caller hands over.
    return BoundDialRequest(activeGroupId, deviceId, number, sessionGuid, 0, 1);
}

bool TClientConnection::BoundDialConferenceParty(const TGroupId& activeGroupId, const QString& deviceId,
                                                 const QString& number, const TGUID& partyGuid)
{
    // A partyKind of 1 instead of 0 is the one difference from BoundDialCall; it ends up in the
    // record's Force.
    return BoundDialRequest(activeGroupId, deviceId, number, partyGuid, 1, 1);
}

bool TClientConnection::BoundDialCallback(const TGroupId& activeGroupId, const QString& deviceId,
                                          const QString& number, const TGUID& callbackGuid)
{
    return BoundDialRequest(activeGroupId, deviceId, number, callbackGuid, 0, 1);
}

bool TClientConnection::BoundRetrieveParked(const TGroupId& activeGroupId, const QString& deviceId,
                                            const QString& parkServerNumber, const QString& parkId)
{
    TGUID none;
    // The number dialled is the server's number with the park id appended: "500" and "12" give
    // "50012". No call guid is taken from the caller, so a default-constructed one goes along.
    return BoundDialRequest(activeGroupId, deviceId, parkServerNumber + parkId, none, 0, 2);
}

namespace
{
TCC_Command3rd LegCommand(const TID& leg, TCC_MsgType messageType)
{
    // Starts from a zeroed command and sets the message type. Parts of the body such as DiscReq()
    // or MergeReq() go with one type each, so callers fill them only after this has returned.
    TCC_Command3rd command{};
    command.Header.CCAddr.LegID = leg;
    command.Body.MsgType = messageType;
    return command;
}

// The number goes into the TLogAddr's Phn__, the address into its Url__,
// each cut to what the field holds with its terminating zero.
bool SendTransfer(UI_To_UILib* stub, const TID& leg, TCC_TransferType type, const QString& number,
                  const QString& address)
{
    // Tested here, so the transfer wrappers can pass FStub on without a check of their own.
    if (stub == nullptr)
        return false;
    TCC_Command3rd command = LegCommand(leg, CC_CUI_TRANSFER_REQ);
    TCC_TransferReq transfer{};
    transfer.Type = type;
    // left() counts UTF-16 units while CopyField counts UTF-8 bytes, so a number with non-ASCII
    // characters can pass the first limit and still be shortened by the second.
    CopyField(transfer.To.Phn__, number.left(32));
    CopyField(transfer.To.Url__, address.left(256));
    command.Body.TransferReq() = transfer;
    return stub->BoundCommand(&command);
}
} // namespace

bool TClientConnection::BoundCommand(const TID& leg, int messageType)
{
    // Accepts just the three commands that are sent without filling the body. Disconnect, merge
    // and transfer have methods of their own that fill it; other types raise an assertion here,
    // even when there is no stub.
    switch (messageType)
    {
    case CC_CUI_CONNECT_REQ:
    case CC_CUI_HOLD_REQ:
    case CC_CUI_RETR_REQ: break;
    default: RaiseAssertionFailed("ClientConnect", __LINE__);
    }
    if (!FStub)
        return false;
    const TCC_Command3rd command = LegCommand(leg, static_cast<TCC_MsgType>(messageType));
    return FStub->BoundCommand(&command);
}

bool TClientConnection::BoundDisconnect(const TID& leg, int cause)
{
    if (!FStub)
        return false;
    TCC_Command3rd command = LegCommand(leg, CC_CUI_DISC_REQ);
    // The cause is cast without a check, so it must already be a TCC_Cause value.
    command.Body.DiscReq().Cause = static_cast<TCC_Cause>(cause);
    return FStub->BoundCommand(&command);
}

bool TClientConnection::BoundMerge(const TID& leg, const TID& secondLeg)
{
    if (!FStub)
        return false;
    TCC_Command3rd command = LegCommand(leg, CC_CUI_MERGE_REQ);
    // The first leg travels in the command's header, the second in the body.
    command.Body.MergeReq().SecondLeg = secondLeg;
    return FStub->BoundCommand(&command);
}

bool TClientConnection::BoundTransfer(const TID& leg, const QString& number)
{
    return SendTransfer(FStub, leg, TT_TRANSFER_BLIND, number, QString());
}

bool TClientConnection::BoundPark(const TID& leg, const QString& parkServerExtension)
{
    // Parking is nothing more than a blind transfer to the park server's extension, so a change to
    // BoundTransfer changes parking too.
    return BoundTransfer(leg, parkServerExtension);
}

bool TClientConnection::BoundSendToVM(const TID& leg)
{
    // No number or address is given: the transfer type alone says where the call goes.
    return SendTransfer(FStub, leg, TT_TRANSFER_BLIND_VOICEMAIL, QString(), QString());
}

bool TClientConnection::BoundSendToUserVM(const TID& leg, const QString& mailboxNumber,
                                          const QString& mailboxAddress)
{
    // The one transfer that passes both a number and an address; BoundTransfer passes the number
    // alone.
    return SendTransfer(FStub, leg, TT_TRANSFER_BLIND_USERVMAIL, mailboxNumber, mailboxAddress);
}

// ---- requests through library exports -----------------------------------------------------

bool TClientConnection::GetLocalAddress(uint32_t& address)
{
    // This and the forwards after it use ConnectionLibrary() and not FStub, so they do not depend
    // on a stub, and an installed replacement receives them.
    return ConnectionLibrary().GetLocalAddress(address);
}

bool TClientConnection::GetApplicationAddress(int kind, uint32_t& address)
{
    return ConnectionLibrary().GetApplicationAddress(kind, address);
}

bool TClientConnection::Test()
{
    return ConnectionLibrary().Test();
}

bool TClientConnection::RestoreConnection(bool& retry)
{
    return ConnectionLibrary().RestoreConnection(retry);
}

bool TClientConnection::DeliverIMSMessage(IPC_IMS_Node::ims_msg_wrapper& message)
{
    return ConnectionLibrary().DeliverIMSMessage(message);
}

bool TClientConnection::SendIMSAck(IPC_IMS_Node::ims_msg_ack& ack)
{
    return ConnectionLibrary().SendIMSAck(ack);
}

bool TClientConnection::GetAddressBook(int index, IPC_Client::address_book_block& block)
{
    return ConnectionLibrary().GetAddressBook(index, block);
}

bool TClientConnection::GetSpeedDial(int index, IPC_Client::speed_dial_block& block)
{
    return ConnectionLibrary().GetSpeedDial(index, block);
}

bool TClientConnection::GetUserProfiles(int start, IPC_Client::user_profiles_block& block)
{
    return ConnectionLibrary().GetUserProfiles(start, block);
}

bool TClientConnection::ForcedUpdateAdminUI()
{
    bool updated = false;
    // True needs both a successful call and a reported update, so false does not say which of the
    // two was missing.
    return ConnectionLibrary().ForcedUpdateAdminUI(updated) && updated;
}

namespace
{
// Runs one voice-file export; its error arrives as DllException (raised by
// the program's exception callback inside the library's error path).
template <class Call> bool CatchDllException(Call call, QString& errorText)
{
    // Only DllException is turned into false with a text; other exceptions pass on to the caller.
    // On success errorText is left untouched.
    try
    {
        call();
        return true;
    }
    catch (const DllException& e)
    {
        errorText = QString::fromUtf8(e.what());
        return false;
    }
}
} // namespace

bool TClientConnection::RecvWav(const QString& remote, const QString& local, void* context,
                                TTransferProgress callback, QString& errorText)
{
    // The lambda runs before CatchDllException returns, so it can capture by reference, and the
    // UTF-8 temporaries last until the export has returned. The wave calls go to ClientLibrary()
    // directly, so a replacement set with SetConnectionLibrary does not see them.
    return CatchDllException(
        [&] { ClientLibrary().WAV_RecvWav(remote.toUtf8().constData(), local.toUtf8().constData(), callback, context); },
        errorText);
}

bool TClientConnection::SendWav(const QString& local, const QString& remote, void* context,
                                TTransferProgress callback, QString& errorText)
{
    // The source comes first in both directions: the local file here, the remote one in RecvWav.
    // Swapped paths would still compile, since both are plain strings.
    return CatchDllException(
        [&] { ClientLibrary().WAV_SendWav(local.toUtf8().constData(), remote.toUtf8().constData(), callback, context); },
        errorText);
}

bool TClientConnection::ConvertWav(const QString& source, const QString& destination, void* context,
                                   TTransferProgress callback, QString& errorText)
{
    return CatchDllException(
        [&] {
            ClientLibrary().WAV_ConvertWav(source.toUtf8().constData(), destination.toUtf8().constData(), callback,
                                           context);
        },
        errorText);
}

bool TClientConnection::ConvertWavToMLaw(const QString& source, const QString& destination, void* context,
                                         TTransferProgress callback, QString& errorText)
{
    return CatchDllException(
        [&] {
            ClientLibrary().WAV_ConvertWavToMLaw(source.toUtf8().constData(), destination.toUtf8().constData(),
                                                 callback, context);
        },
        errorText);
}

bool TClientConnection::GetWavDurationMs(const QString& file, int32_t& milliseconds, QString& errorText)
{
    // The assignment happens only if the export returns normally, so after a failure milliseconds
    // keeps the caller's value.
    return CatchDllException([&] { milliseconds = ClientLibrary().WAV_GetDurationMs(file.toUtf8().constData()); },
                             errorText);
}
