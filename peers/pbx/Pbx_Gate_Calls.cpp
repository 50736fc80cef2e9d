// The calls of the simulated desk phones: a far party rings a phone
// (control channel), its bound user answers, holds, retrieves, ends,
// transfers, parks or merges the leg (BoundCommand), or dials from it
// (BoundDial: the phone rings first, then the far end, which answers by
// control command). Every change goes to the client as a user notification
// on the newest channel; a command on a leg the PBX does not know comes
// back as a command rejection with CAUSE_INVALID_ID.

#include "Pbx_Gate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "IPC_Client2UI.h"
#include "IPC_NotifyTypes.h"
#include "IPC_URMNotify.h"
#include "Peer_Journal.h"

namespace
{
const int SOURCE_USER = 1;

// The PBX's call flags: transferable, holdable; the PBX rings the user's
// own phone first.
const int FLAGS_CALL = 1 | 2;
const int FLAG_PBX_ORIGINATED = 64;

template <size_t N> void copy_text(char (&to)[N], const std::string& from)
{
    std::memset(to, 0, N);
    std::memcpy(to, from.data(), std::min(from.size(), N - 1));
}

template <size_t N> std::string field(const char (&from)[N])
{
    return std::string(from, strnlen(from, N));
}

std::string leg_text(const Pbx_Gate_Data::Leg& leg)
{
    return std::to_string(leg.idx) + "." + std::to_string(leg.hash);
}

std::string leg_text(const TID& id)
{
    return std::to_string(id.idx) + "." + std::to_string(id.hash);
}

std::string notification_hex(IPC_Client2UI::CLNT_UI_Notification& notification)
{
    return Pbx_Xdr_Hex<IPC_Client2UI::CLNT_UI_Notification, &IPC_Client2UI::XDR_CLNT_UI_Notification>(notification);
}

// A far party by its number; the phone's own side by its device id.
TUserAddr party(const std::string& number)
{
    TUserAddr address{};
    copy_text(address.LogAddr.Phn__, number);
    copy_text(address.LogAddr.Display__, number);
    address.DevAddr.Type = UD_SIP;
    return address;
}

IPC_Client2UI::CLNT_UI_Notification setup_request(const Pbx_Gate_Data::Leg& leg, TURM_NT_SetupRequest type)
{
    IPC_Client2UI::CLNT_UI_Notification notification{};
    notification.kind = static_cast<ClientEntityKind>(SOURCE_USER);
    notification.value = static_cast<ESL_INT32>(std::time(nullptr));
    notification.Body._Class = NTC_SetupRequest;
    TURM_SetupRequestNotify& request = notification.Body.Request();
    request.LegID = TID{leg.idx, leg.hash};
    request.CC_Addr.LegID = request.LegID;
    request.Body.Type = type;
    return notification;
}

// A call of no service group: the null id.
const DB_ID NO_SERVICE = {0, -1};
} // namespace

std::string Pbx_Gate::push_leg_state(const Pbx_Gate_Data::Leg& leg)
{
    IPC_Client2UI::CLNT_UI_Notification notification{};
    notification.kind = static_cast<ClientEntityKind>(SOURCE_USER);
    notification.Body._Class = NTC_ChangeState;
    notification.Body.NewState().LegID = TID{leg.idx, leg.hash};
    notification.Body.NewState().CC_Addr.LegID = TID{leg.idx, leg.hash};
    notification.Body.NewState().DeviceID = id(fixture_.devices[leg.device].id);
    notification.Body.NewState().Body.Type = NT_ChangeLegState;
    notification.Body.NewState().Body.NewLegState() = static_cast<TLegState>(leg.state);
    journal_->write("AT_CLIENT_GATE leg " + leg_text(leg) + " " + __E2S_TLegState(notification.Body.NewState().Body.NewLegState()));
    return push("Client2UI", "UINotification", notification_hex(notification));
}

std::string Pbx_Gate::call_command(size_t device, const std::vector<std::string>& words)
{
    const std::string& what = words[2];
    const std::string& name = fixture_.devices[device].name;
    if (what == "ring" && words.size() == 4)
    {
        // A far party calls the phone: the set-up, then the phone rings.
        Pbx_Gate_Data::Leg leg = with_data([&](Pbx_Gate_Data& d) {
            Pbx_Gate_Data::Leg made;
            made.idx = d.next_leg++;
            made.device = device;
            made.state = LS_TRM_ALERT;
            made.far = words[3];
            d.legs.push_back(made);
            return made;
        });
        journal_->write("AT_CLIENT_GATE phone " + name + " ring from " + leg.far + " leg " + leg_text(leg));
        auto notification = setup_request(leg, NT_RecvSetupRequest);
        TURM_DSN_SetupRequest& setup = notification.Body.Request().Body.RecvSetupInfo();
        setup.FullAddr.From = party(leg.far);
        setup.FullAddr.To = party(name);
        setup.Flags = FLAGS_CALL;
        setup.ServiceID = NO_SERVICE;
        setup.CallHandle.Data[0] = static_cast<ESL_UINT8>(leg.idx);
        setup.CallHandle.Data[15] = 0xC0;
        const std::string reply = push("Client2UI", "UINotification", notification_hex(notification));
        return reply == "ok" ? push_leg_state(leg) : reply;
    }
    if (what == "in-progress" && words.size() == 5)
    {
        // A call that was connected before the client logged on, for so
        // many seconds: the client learns of it by an update.
        char* end = nullptr;
        const long seconds = std::strtol(words[4].c_str(), &end, 10);
        if (words[4].empty() || *end != '\0' || seconds < 0 || seconds > 86400)
            return "error bad seconds " + words[4];
        Pbx_Gate_Data::Leg leg = with_data([&](Pbx_Gate_Data& d) {
            Pbx_Gate_Data::Leg made;
            made.idx = d.next_leg++;
            made.device = device;
            made.state = LS_ACTIVE;
            made.far = words[3];
            d.legs.push_back(made);
            return made;
        });
        journal_->write("AT_CLIENT_GATE phone " + name + " in progress with " + leg.far + " leg " + leg_text(leg));
        auto notification = setup_request(leg, NT_RecvUpdateRequest);
        TURM_DSN_SetupUpdate& update = notification.Body.Request().Body.RecvUpdateInfo();
        update.FullAddr.From = party(leg.far);
        update.FullAddr.To = party(name);
        update.Flags = FLAGS_CALL;
        update.ServiceID = NO_SERVICE;
        update.ConnectionTime = notification.value - static_cast<ESL_INT32>(seconds);
        const std::string reply = push("Client2UI", "UINotification", notification_hex(notification));
        return reply == "ok" ? push_leg_state(leg) : reply;
    }
    if (what == "far-answer" && words.size() == 3)
    {
        // The far end of the phone's outgoing call answers.
        bool found = false;
        Pbx_Gate_Data::Leg leg = with_data([&](Pbx_Gate_Data& d) {
            for (Pbx_Gate_Data::Leg& l : d.legs)
                if (l.device == device && l.outgoing && l.state == LS_ORG_ALERTED)
                {
                    l.state = LS_ACTIVE;
                    found = true;
                    return l;
                }
            return Pbx_Gate_Data::Leg();
        });
        if (!found)
            return "error no call of " + name + " rings a far end";
        journal_->write("AT_CLIENT_GATE phone " + name + " far end " + leg.far + " answers leg " + leg_text(leg));
        return push_leg_state(leg);
    }
    if (what == "forget-calls" && words.size() == 3)
    {
        // As after a restart of the PBX's call control: the phone's legs
        // are gone and the client is not told.
        const size_t forgotten = with_data([&](Pbx_Gate_Data& d) {
            const size_t before = d.legs.size();
            d.legs.erase(std::remove_if(d.legs.begin(), d.legs.end(),
                                        [&](const Pbx_Gate_Data::Leg& l) { return l.device == device; }),
                         d.legs.end());
            return before - d.legs.size();
        });
        journal_->write("AT_CLIENT_GATE phone " + name + " forgets " + std::to_string(forgotten) + " calls");
        return "ok";
    }
    return "error bad phone call command " + what;
}

void Pbx_Gate::bound_command(int user, const TCC_Command3rd& command)
{
    const TID id = command.Header.CCAddr.LegID;
    const int type = command.Body.MsgType;
    const std::string park_number = park_extension();
    std::string done;
    bool known = false;
    bool changed = false;
    bool parking = false;
    Pbx_Gate_Data::Leg leg;
    with_data([&](Pbx_Gate_Data& d) {
        auto found = std::find_if(d.legs.begin(), d.legs.end(), [&](const Pbx_Gate_Data::Leg& l) {
            return l.idx == id.idx && l.hash == id.hash && user >= 0 &&
                   d.phones[l.device].bound_user == user;
        });
        if (found == d.legs.end())
            return;
        known = true;
        Pbx_Gate_Data::Leg& l = *found;
        const Pbx_Gate_Data::Phone& phone = d.phones[l.device];
        switch (type)
        {
        case CC_CUI_CONNECT_REQ:
            if (l.state != LS_TRM_ALERT)
                done = "not ringing";
            else if (!phone.off_hook)
                done = "the phone is on hook";
            else
            {
                l.state = LS_ACTIVE;
                changed = true;
                done = "connected";
            }
            break;
        case CC_CUI_HOLD_REQ:
            if (l.state == LS_ACTIVE)
            {
                l.state = LS_HOLDING;
                changed = true;
                done = "held";
            }
            else
                done = "not active";
            break;
        case CC_CUI_RETR_REQ:
            if (l.state == LS_HOLDING)
            {
                l.state = LS_ACTIVE;
                changed = true;
                done = "retrieved";
            }
            else
                done = "not held";
            break;
        case CC_CUI_DISC_REQ:
            l.state = LS_NULL;
            changed = true;
            done = std::string("disconnected, cause ") + __E2S_TCC_Cause(command.Body.DiscReq().Cause);
            break;
        case CC_CUI_TRANSFER_REQ:
        {
            const TCC_TransferReq& transfer = command.Body.TransferReq();
            l.state = LS_NULL;
            changed = true;
            done = std::string("transferred ") + __E2S_TCC_TransferType(transfer.Type) + " to \"" +
                   field(transfer.To.Phn__) + "\"";
            if (transfer.Type == TT_TRANSFER_BLIND_USERVMAIL)
                done += " mailbox \"" + field(transfer.To.Url__) + "\"";
            parking = transfer.Type == TT_TRANSFER_BLIND && !park_number.empty() &&
                      field(transfer.To.Phn__) == park_number;
            break;
        }
        case CC_CUI_MERGE_REQ:
            // The leg joins the second one's call and leaves the phone.
            l.state = LS_NULL;
            changed = true;
            done = "merged with " + leg_text(command.Body.MergeReq().SecondLeg);
            break;
        default: done = "not a user command"; break;
        }
        leg = l;
        if (l.state == LS_NULL)
            d.legs.erase(found);
    });
    if (!known)
    {
        // The leg is gone or was never the user's.
        journal_->write("AT_CLIENT_GATE leg " + leg_text(id) + " rejected: invalid id");
        IPC_Client2UI::CLNT_CmdResponse response{};
        response.Handle = id;
        response.Cause = CAUSE_INVALID_ID;
        response.Body.CmdResponseType = CC_3RDPARTY_COMMAND_REJECT;
        response.Body.CommandReject().MsgType = command.Body.MsgType;
        push("Client2UI", "CmdResponse",
             Pbx_Xdr_Hex<IPC_Client2UI::CLNT_CmdResponse, &IPC_Client2UI::XDR_CLNT_CmdResponse>(response));
        return;
    }
    journal_->write("AT_CLIENT_GATE leg " + leg_text(leg) + " " + done);
    if (changed)
        push_leg_state(leg);
    if (parking)
        park_leg(user, leg);
}

void Pbx_Gate::bound_dial(int user, const t_bound_dial_info& info)
{
    const std::string device_name = field(info.DeviceID.device_id);
    const std::string number = field(info.AddrTo);
    bool bound = false;
    Pbx_Gate_Data::Leg leg = with_data([&](Pbx_Gate_Data& d) {
        Pbx_Gate_Data::Leg made;
        for (size_t i = 0; i < fixture_.devices.size(); ++i)
            if (fixture_.devices[i].name == device_name && user >= 0 && d.phones[i].bound_user == user)
            {
                bound = true;
                made.idx = d.next_leg++;
                made.device = i;
                made.state = LS_TRM_ALERT;
                made.far = number;
                made.outgoing = true;
                d.legs.push_back(made);
            }
        return made;
    });
    if (!bound)
    {
        journal_->write("AT_CLIENT_GATE dial from " + device_name + " refused: not the user's bound phone");
        return;
    }
    // The PBX rings the user's own phone first; its going off hook rings
    // the far end.
    journal_->write("AT_CLIENT_GATE phone " + device_name + " dials " + number + " leg " + leg_text(leg));
    auto notification = setup_request(leg, NT_PostSetupRequest);
    TURM_DSN_SetupRequest& setup = notification.Body.Request().Body.PostSetupInfo();
    setup.FullAddr.From = party(device_name);
    setup.FullAddr.To = party(number);
    setup.Flags = FLAGS_CALL | FLAG_PBX_ORIGINATED;
    setup.CallHandle = info.CallHandle;
    setup.ServiceID = info.OperatorID;
    if (push("Client2UI", "UINotification", notification_hex(notification)) == "ok")
        push_leg_state(leg);
    // The park server's number and a park id: the parked call is put
    // through to the phone at once.
    if (pickup_parked(user, leg.device, number))
    {
        leg.state = LS_ACTIVE;
        with_data([&](Pbx_Gate_Data& d) {
            for (Pbx_Gate_Data::Leg& l : d.legs)
                if (l.idx == leg.idx && l.hash == leg.hash)
                    l.state = LS_ACTIVE;
        });
        push_leg_state(leg);
    }
}

void Pbx_Gate::phone_off_hook(size_t device)
{
    std::vector<Pbx_Gate_Data::Leg> ringing_far;
    with_data([&](Pbx_Gate_Data& d) {
        for (Pbx_Gate_Data::Leg& l : d.legs)
            if (l.device == device && l.outgoing && l.state == LS_TRM_ALERT)
            {
                l.state = LS_ORG_ALERTED;
                ringing_far.push_back(l);
            }
    });
    for (const Pbx_Gate_Data::Leg& leg : ringing_far)
        push_leg_state(leg);
}
