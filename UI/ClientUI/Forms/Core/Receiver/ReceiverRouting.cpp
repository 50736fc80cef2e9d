/*
 * Turns each message of the receiver window into a typed record, writes a log line for many of
 * them and calls the one object that deals with it. HandleDLLMessage answers a companion request
 * first, then drops everything while the client state is closing, and only then switches on the
 * message id. Records are borrowed through LParam for the length of the call, so a target that
 * needs the data later must copy it. The helpers ahead of it only build log text.
 * InstallReceiverRouting connects the one shared handler to the window.
 */
#include "ReceiverRouting.h"

#include "ClientConnect.h"
#include "ClientState.h"
#include "DCXResident.h"
#include "NeighbourServices.h"
#include "QVGroups.h"
#include "QVUserGlobals.h"
#include "UserMode.h"
#include "UserProfiles.h"

#include "IPC_CallControl.h"
#include "IPC_ClientLists.h"
#include "IPC_ClientTypes.h"
#include "IPC_DBResponse.h"
#include "IPC_GroupParkNotify.h"
#include "IPC_NotifyTypes.h"
#include "IPC_URMNotify.h"
#include "IPC_UserData.h"
#include "IPC_UserProfiles.h"
#include "QVUILibU.h"

namespace
{
void ReceiverRoutingLog(const QString& text)
{
    DebugPrint(QStringLiteral("message_receiver"), 2, text);
}

// Null becomes an empty string, so a missing enum name leaves a gap in the log line and nothing
// worse.
QString ReceiverRoutingText(const char* text)
{
    return QString::fromUtf8(text != nullptr ? text : "");
}

// For fixed-size char arrays, which have no terminator when the text fills them. In an array of 8,
// "abc" gives 3 characters and a full one gives 8; reading never goes past width.
QString Fixed(const char* text, size_t width)
{
    return QString::fromUtf8(text, static_cast<int>(qstrnlen(text, width)));
}

// An unchecked cast: LParam must be a non-null pointer to exactly this type. The pairing of
// message id and type exists only in the switch below, so a new case has to name the right one.
template <class T>
const T& Record(const TMessage& message)
{
    return *reinterpret_cast<const T*>(message.LParam);
}

// boxID goes into the low part and dbID into the high part; swapping them would still print a
// number, but of another id.
QString IdText(const DB_ID& id)
{
    TInt64Id value;
    value.Lo = static_cast<uint32_t>(id.boxID);
    value.Hi = id.dbID;
    return IdToStr(value);
}

// All four texts go into one arg call, which fills the placeholders in a single pass. With chained
// calls, a "%2" inside a URL or display name would be taken for a placeholder.
QString PartyLine(const char* label, const TUserAddr& party)
{
    return QStringLiteral("%1: Url=%2, Phn=%3, Display=%4")
        .arg(QString::fromUtf8(label), Fixed(party.LogAddr.Url__, sizeof(party.LogAddr.Url__)),
             Fixed(party.LogAddr.Phn__, sizeof(party.LogAddr.Phn__)),
             Fixed(party.LogAddr.Display__, sizeof(party.LogAddr.Display__)));
}

void LogUINotification(const IPC_Client2UI::CLNT_UI_Notification& notification)
{
    ReceiverRoutingLog(UINotificationLogText(notification));
    // Kind and class are tested before Body.Request() is used, because the body holds a set-up
    // request only for this combination.
    if (notification.kind != 1 || notification.Body._Class != NTC_SetupRequest)
        return;
    const TURM_SetupRequestNotify& request = notification.Body.Request();
    const char* prefix = nullptr;
    if (request.Body.Type == NT_PostSetupRequest)
        prefix = "PostSetupRequest";
    else if (request.Body.Type == NT_RecvSetupRequest)
        prefix = "RecvSetupRequest";
    // Other request types end here, after the summary line. Past this point the type is one of the
    // two above, so the choice below needs no third branch.
    if (prefix == nullptr)
        return;
    const TURM_DSN_SetupRequest& info =
        request.Body.Type == NT_PostSetupRequest ? request.Body.PostSetupInfo() : request.Body.RecvSetupInfo();
    ReceiverRoutingLog(QStringLiteral("%1 LegId=%2.%3").arg(QString::fromUtf8(prefix)).arg(request.LegID.idx).arg(request.LegID.hash));
    // The temporary string lives until the end of the statement, and PartyLine copies the label
    // into a QString, so the pointer stays valid long enough.
    ReceiverRoutingLog(PartyLine((std::string(prefix) + " From").c_str(), info.FullAddr.From));
    ReceiverRoutingLog(PartyLine((std::string(prefix) + " To").c_str(), info.FullAddr.To));
}

// Describes the From side only; messages and acknowledgements share it.
QString ImsParty(const TFullAddr& address)
{
    return QStringLiteral("URL=%1 PHN=%2 DISPLAY=%3")
        .arg(Fixed(address.From.LogAddr.Url__, sizeof(address.From.LogAddr.Url__)),
             Fixed(address.From.LogAddr.Phn__, sizeof(address.From.LogAddr.Phn__)),
             Fixed(address.From.LogAddr.Display__, sizeof(address.From.LogAddr.Display__)));
}
} // namespace

QString UINotificationLogText(const IPC_Client2UI::CLNT_UI_Notification& notification)
{
    // The tests run from the outside in, so NewState() is read only for a body of that class.
    if (notification.kind == 1 && notification.Body._Class == NTC_ChangeState &&
        notification.Body.NewState().Body.Type == NT_ChangeLegState)
    {
        const TURM_ChangeState& state = notification.Body.NewState();
        // Leg idx 12 with hash 7 starts the line with "12.7: ". The name after it is that of the
        // change type, not the previous leg state; the new state follows the dashes.
        return QStringLiteral("%1.%2: %3 -- %4")
            .arg(state.LegID.idx)
            .arg(state.LegID.hash)
            .arg(ReceiverRoutingText(__E2S_TURM_NT_ChangeState(state.Body.Type)), ReceiverRoutingText(__E2S_TLegState(state.Body.NewLegState())));
    }
    return ReceiverRoutingText(__E2S_TURM_NotifyTypeClass(notification.Body._Class));
}

// Where a case logs, it does so before it calls the target, so the line is written even if the
// target raises. Nothing is caught here: exceptions go on to the receiver, which still has the
// record to free.
void TReceiverRouting::HandleDLLMessage(const TMessage& message)
{
    // Answered in every state, closing included: the library's serving
    // thread waits for it.
    if (message.Msg == DLLMSG_DCX_REQUEST)
    {
        // LParam, the request block, goes first here, the reverse of the usual WParam and LParam
        // order.
        DispatchDCXRequest(message.LParam, message.WParam);
        return;
    }
    TClientState& state = TClientState::Instance();
    // Asked anew for each message, since closing can begin between two of them. The records
    // dropped here are still freed by the receiver.
    if (state.Closing())
        return;
    switch (message.Msg)
    {
    case DLLMSG_CLNT_COMMAND:
    {
        const auto& command = Record<CLNT_Command>(message);
        ReceiverRoutingLog(ReceiverRoutingText(__E2S_CLNT_OpCode(command.Body.OpCode)) + QStringLiteral("\r\n  Line: ") + QString::number(command.Line));
        state.ClntCommand(command);
        return;
    }
    case DLLMSG_CLNT_UI_NOTIFICATION:
    {
        const auto& notification = Record<IPC_Client2UI::CLNT_UI_Notification>(message);
        LogUINotification(notification);
        state.UINotification(notification);
        return;
    }
    case DLLMSG_ENTITY_DELETED:
        // LParam is the value itself here, not an address, so Record must not be used on it.
        state.EntityDeleted(static_cast<int>(message.LParam));
        return;
    case DLLMSG_CLNT_CMD_RESPONSE:
    {
        const auto& response = Record<IPC_Client2UI::CLNT_CmdResponse>(message);
        ReceiverRoutingLog(QStringLiteral("CmdResponse %1: %2")
                .arg(ReceiverRoutingText(__E2S_TCC_CmdResponseType(response.Body.CmdResponseType)), ReceiverRoutingText(__E2S_TCC_Cause(response.Cause))));
        state.CmdResponse(response);
        return;
    }
    case DLLMSG_ADDRESS_BOOK_UPDATE:
        state.AddressBookUpdate(Record<AddressBookUpdate>(message));
        return;
    case DLLMSG_VM_INIT_RESPONSE:
        state.VMInitResponse(Record<Vmclient_init_resp>(message));
        return;
    case DLLMSG_PRESENCE_UPDATE:
        state.PresenceUpdate(Record<t_presence_update_info_list>(message));
        return;
    case DLLMSG_PARK_NOTIFICATION:
    {
        const auto& park = Record<IPC_Client2UI::CLNT_UI_Park_Notification>(message);
        // The channel is logged as one number with hash above the low 16 bits: idx 5 and hash 2
        // give 131077.
        ReceiverRoutingLog(QStringLiteral("%1: Channel %2")
                .arg(ReceiverRoutingText(__E2S_TURM_ParkNotifyInfoType(park.Body.Type)))
                .arg(static_cast<int>(park.Channel.idx | (park.Channel.hash << 16))));
        state.ParkNotification(park);
        return;
    }
    case DLLMSG_ACD_GROUP_NOTIFICATION:
    {
        const auto& group = Record<IPC_Client2UI::CLNT_UI_ACDGroup_Notification>(message);
        ReceiverRoutingLog(QStringLiteral("%1: Group %2").arg(ReceiverRoutingText(__E2S_TURM_GroupNotifyInfoType(group.Body.Type)), IdText(group.GroupID)));
        // Goes to the user mode object, which the client state owns access to, and not to a method
        // of the state itself.
        state.UserMode().OnGroupNotification(group);
        return;
    }
    case DLLMSG_BUDDY_OBSERVER_UPDATE:
    {
        const auto& update = Record<BuddyObserverUpdate>(message);
        ReceiverRoutingLog(QStringLiteral("BuddyObserver update %1 (Client: %2, Buddy: %3)")
                .arg(ReceiverRoutingText(__E2S_t_buddy_observer_update_type(update.change_)), IdText(update._User_ID), IdText(update._Buddy)));
        state.BuddyObserverUpdate(update);
        return;
    }
    case DLLMSG_EMERGENCY_NOTIFY:
    {
        const auto& emergency = Record<TURM_EmergencyNotifyInfoBody>(message);
        ReceiverRoutingLog(ReceiverRoutingText(__E2S_TURM_EmergencyNotifyInfoType(emergency.Type)));
        state.EmergencyNotify(emergency);
        return;
    }
    case DLLMSG_IMS_MESSAGE:
    {
        const auto& im = Record<IPC_IMS_Node::ims_msg_wrapper>(message);
        ReceiverRoutingLog(QStringLiteral("IM from %1, STACK=%2").arg(ImsParty(im.full_addr), ReceiverRoutingText(__E2S_TStackType(im.sender_stack))));
        // Instant messages and their acknowledgements bypass the client state, but the closing
        // check above still applies to them.
        CallsServices().HandleIMSMessage(im);
        return;
    }
    case DLLMSG_IMS_ACK:
    {
        const auto& ack = Record<IPC_IMS_Node::ims_msg_ack>(message);
        ReceiverRoutingLog(QStringLiteral("IM msg_id=%1 req_id=%2 from %3, STACK=%4")
                .arg(static_cast<int>(ack.msg_id))
                .arg(static_cast<int>(ack.req_id))
                .arg(ImsParty(ack.full_addr), ReceiverRoutingText(__E2S_TStackType(ack.sender_stack))));
        CallsServices().HandleIMSAck(ack);
        return;
    }
    case DLLMSG_CDR_RECORDS:
    {
        const auto& records = Record<IPC_CDR2Qvor_Client::CdrRecords>(message);
        // The cast fixes which arg overload is chosen, whatever integer type the count has.
        ReceiverRoutingLog(QStringLiteral("Call log. Count = %1").arg(static_cast<int>(records.records.count)));
        state.CallLogRecords(records);
        return;
    }
    case DLLMSG_CLIENT_NOTIFY:
        ReceiverRoutingLog(QStringLiteral("Client notification from DM"));
        state.ClientNotify(Record<TClient_NotifyInfo>(message));
        return;
    case DLLMSG_SPEED_DIAL_UPDATE:
        state.SpeedDialUpdate(Record<SpeedDialUpdate>(message));
        return;
    case DLLMSG_QV_GROUPS_UPDATE:
    {
        const auto& list = Record<t_QVGroups_list>(message);
        ReceiverRoutingLog(QStringLiteral("QV Groups update: %1 systems").arg(static_cast<int>(list.items.count)));
        // The model gets the whole list in one call; the log line gives only the number of
        // systems.
        state.QVGroups().ApplyList(list);
        return;
    }
    case DLLMSG_USER_PROFILE_UPDATE:
    {
        const auto& update = Record<UserProfileUpdate>(message);
        ReceiverRoutingLog(QStringLiteral("User profiles update: %1").arg(ReceiverRoutingText(__E2S_UpdateType(update._UpdateType))));
        state.UserProfiles().OnProfileUpdate(update);
        return;
    }
    case DLLMSG_FORCED_LOGOUT:
        ReceiverRoutingLog(QStringLiteral("Forced logout"));
        // Before the state is loaded, a forced logout leaves only its log line.
        if (state.Loaded())
            state.ForcedLogout();
        return;
    case DLLMSG_CALL_NOTES_CHANGED:
    {
        const auto& changed = Record<CallNotesChanged>(message);
        ReceiverRoutingLog(QStringLiteral("Call notes changed. NotableCallId = %1").arg(changed.notableCallId));
        // Passes the id by value, so nothing refers to the record after this call.
        state.CallNotesChanged(changed.notableCallId);
        return;
    }
    case DLLMSG_ADDRESS_BOOK_LIST_UPDATE:
        state.AddressBookListUpdate(Record<AddressBookListUpdate>(message));
        return;
    case DLLMSG_CONNECTION_LOST:
        // Neither connection message carries a record, so LParam is not read.
        TClientConnection::Instance().SetConnectionLost();
        return;
    case DLLMSG_CONNECTION_RESTORED:
        TClientConnection::Instance().SetConnectionRestored();
        return;
    // No log line is written for these, so a new message id leaves no trace here until it gets its
    // own case.
    default:
        // 0x83F1, 0x83F4 and anything unknown.
        return;
    }
}

namespace
{
// Lives as long as the program, because the receiver is given only its address. It has no data of
// its own, so one instance is enough.
TReceiverRouting GRouting;
}

void InstallReceiverRouting()
{
    // Without a receiver this does nothing and reports nothing, so the receiver must exist before
    // the call. Calling it twice just sets the same pointer again.
    if (TDLLMessageReceiver* receiver = MessageReceiver())
        receiver->SetHandler(&GRouting);
}
