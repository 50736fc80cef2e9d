// The simulated desk phones of the client gate and the services changes:
// what the control channel makes them do, and what the client hears of it
// (user and device notifications, services notices), pushed on the newest
// notification channel.

#include "Pbx_Gate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "IPC_Client2UI.h"
#include "IPC_ClientLists.h"
#include "IPC_NotifyTypes.h"
#include "IPC_URMNotify.h"
#include "Peer_Journal.h"

namespace
{
// Notification sources.
const int PHONES_SOURCE_USER = 1;
const int SOURCE_DEVICE = 2;

template <size_t N> void phones_copy_text(char (&to)[N], const std::string& from)
{
    std::memset(to, 0, N);
    std::memcpy(to, from.data(), std::min(from.size(), N - 1));
}

bool parse_number(const std::string& text, int* out)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < -1000000 || value > 1000000)
        return false;
    *out = static_cast<int>(value);
    return true;
}

std::string phones_notification_hex(IPC_Client2UI::CLNT_UI_Notification& notification)
{
    return Pbx_Xdr_Hex<IPC_Client2UI::CLNT_UI_Notification, &IPC_Client2UI::XDR_CLNT_UI_Notification>(notification);
}

IPC_Client2UI::CLNT_UI_Notification notification_of(int source, TURM_NotifyTypeClass type)
{
    IPC_Client2UI::CLNT_UI_Notification notification{};
    notification.kind = static_cast<ClientEntityKind>(source);
    notification.Body._Class = type;
    return notification;
}
} // namespace

std::string Pbx_Gate::phone_command(const std::vector<std::string>& words)
{
    if (words.size() < 3)
        return "error phone <device> <what>";
    const auto& devices = fixture_.devices;
    size_t index = devices.size();
    for (size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name == words[1])
            index = i;
    if (index == devices.size())
        return "error no device " + words[1];
    const Pbx_Gate_Device& device = devices[index];
    const std::string& what = words[2];
    const DB_ID device_id = id(device.id);

    // The phone's live state; whether a user is bound to it.
    bool bound = false;
    auto phone = [&](auto change) {
        with_data([&](Pbx_Gate_Data& d) {
            change(d.phones[index]);
            bound = d.phones[index].bound_user >= 0;
        });
    };

    if ((what == "active" || what == "out-of-service") && words.size() == 3)
    {
        const bool active = what == "active";
        phone([&](Pbx_Gate_Data::Phone& p) { p.active = active; });
        journal_->write("AT_CLIENT_GATE phone " + device.name + " " + what);
        // The owner's devices model hears it as a user notification; the
        // bound client, as a notice of its device.
        auto user = notification_of(PHONES_SOURCE_USER, NTC_ChangeDevState);
        user.Body.DevState().DeviceID = device_id;
        user.Body.DevState().Active = active;
        std::string reply = push("Client2UI", "UINotification", phones_notification_hex(user));
        if (bound && reply == "ok")
        {
            auto notice = notification_of(SOURCE_DEVICE, NTC_ChangeDevState);
            notice.Body.DevState().DeviceID = device_id;
            notice.Body.DevState().Active = active;
            reply = push("Client2UI", "UINotification", phones_notification_hex(notice));
        }
        return reply;
    }
    if ((what == "off-hook" || what == "on-hook") && words.size() == 3)
    {
        const bool off = what == "off-hook";
        phone([&](Pbx_Gate_Data::Phone& p) { p.off_hook = off; });
        journal_->write("AT_CLIENT_GATE phone " + device.name + " " + what);
        if (!bound)
            return "ok";
        auto notice = notification_of(SOURCE_DEVICE, NTC_ChangeState);
        notice.Body.NewState().DeviceID = device_id;
        notice.Body.NewState().Body.Type = NT_ChangeState;
        notice.Body.NewState().Body.NewDeviceState() = off ? DS_CONNECTED : DS_IDLE;
        const std::string reply = push("Client2UI", "UINotification", phones_notification_hex(notice));
        if (off && reply == "ok")
            phone_off_hook(index);
        return reply;
    }
    if (what == "bind-result" && words.size() == 4)
    {
        int code = -1;
        if (words[3] != "normal" && (!parse_number(words[3], &code) || code < 0 || code > Bind_DifferentLocation))
            return "error bad bind result " + words[3];
        phone([&](Pbx_Gate_Data::Phone& p) { p.forced_result = code; });
        return "ok";
    }
    if (what == "call" && words.size() == 4)
    {
        // The phone calls a number BindCgUser handed out: it is bound to
        // that user, who hears the phone's id in a bind-call result.
        const int user = with_data([&](Pbx_Gate_Data& d) {
            const auto found = d.bind_numbers.find(words[3]);
            if (found == d.bind_numbers.end())
                return -1;
            const int asking = found->second;
            d.bind_numbers.erase(found);
            return asking;
        });
        journal_->write("AT_CLIENT_GATE phone " + device.name + " call " + words[3] +
                        (user < 0 ? " (no bind-by-call number)" : ""));
        if (user < 0)
            return "error no bind-by-call number " + words[3];
        auto result = notification_of(PHONES_SOURCE_USER, NTC_BindCallResult);
        result.Body.BindInfo().Responce = BRN_Success;
        result.Body.BindInfo().DeviceNumb = device_id;
        phones_copy_text(result.Body.BindInfo().DeviceID, device.name);
        return push("Client2UI", "UINotification", phones_notification_hex(result));
    }
    if ((what == "assign" || what == "unassign") && words.size() == 4)
    {
        // The logged-on user's own relation (1 assigned .. 4 ACD logged in).
        int relation = 0;
        if (!parse_number(words[3], &relation) || relation < 1 || relation > 4)
            return "error bad relation " + words[3];
        if (what == "assign")
            return push("Client2UI", "UINotification", assignment_hex(index, relation));
        auto change = notification_of(PHONES_SOURCE_USER, NTC_ChangeAssign);
        change.Body.ChangeAssign().Type = NT_DeleteAssignedDevice;
        change.Body.ChangeAssign().Delete().DeviceNumb = device_id;
        change.Body.ChangeAssign().Delete().Event = static_cast<DLC_EventType>(-relation);
        return push("Client2UI", "UINotification", phones_notification_hex(change));
    }
    if (what == "user" && words.size() == 5)
    {
        // Another user's relation starts (1..4) or ends (-1..-4).
        const int user = fixture_.user_index(words[3]);
        int event = 0;
        if (user < 0)
            return "error no user " + words[3];
        if (!parse_number(words[4], &event) || event == 0 || event < -4 || event > 4)
            return "error bad event " + words[4];
        auto change = notification_of(PHONES_SOURCE_USER, NTC_DeviceListChange);
        change.Body.DeviceListChange().Event = static_cast<DLC_EventType>(event);
        change.Body.DeviceListChange().DeviceID = device_id;
        change.Body.DeviceListChange().UserID = id(fixture_.users[static_cast<size_t>(user)].id);
        return push("Client2UI", "UINotification", phones_notification_hex(change));
    }
    if (what == "ring" || what == "in-progress" || what == "far-answer" || what == "forget-calls")
        return call_command(index, words);
    return "error unknown phone command " + what;
}

std::string Pbx_Gate::assignment_hex(size_t index, int relation)
{
    const Pbx_Gate_Device& device = fixture_.devices[index];
    auto change = notification_of(PHONES_SOURCE_USER, NTC_ChangeAssign);
    change.Body.ChangeAssign().Type = NT_AddNewAssignedDevice;
    TAssignedDeviceInfo& info = change.Body.ChangeAssign().AddNew();
    info.DeviceNumb = id(device.id);
    info.Event = static_cast<DLC_EventType>(relation);
    info.IsActive = with_data([&](Pbx_Gate_Data& d) { return d.phones[index].active; });
    phones_copy_text(info.DeviceName, device.name);
    return phones_notification_hex(change);
}

void Pbx_Gate::tell_assigned_devices(int user)
{
    if (user < 0)
        return;
    const std::string& login = fixture_.users[static_cast<size_t>(user)].login;
    for (size_t index = 0; index < fixture_.devices.size(); ++index)
        if (fixture_.devices[index].user == login)
            push("Client2UI", "UINotification", assignment_hex(index, DLC_OnAssign), user);
}

std::string Pbx_Gate::service_command(const std::vector<std::string>& words)
{
    // service add <name> <id> <type> <extension> | change <name> <extension> | delete <name>
    if (words.size() < 3)
        return "error service add|change|delete <name> ...";
    const std::string& what = words[1];
    const std::string& name = words[2];
    Pbx_Gate_Service service;
    TServiceChangeType type = SCT_ServiceAdded;
    std::string error;
    with_data([&](Pbx_Gate_Data& d) {
        auto found = std::find_if(d.services.begin(), d.services.end(),
                                  [&](const Pbx_Gate_Service& s) { return s.name == name; });
        if (what == "add" && words.size() == 6)
        {
            service.name = name;
            service.extension = words[5];
            if (!parse_number(words[3], &service.id) || !parse_number(words[4], &service.type) || service.type < 0 ||
                service.type > stHuntGroup)
                error = "error bad service";
            else if (found != d.services.end())
                *found = service; // an add of a listed service changes it
            else
                d.services.push_back(service);
            type = SCT_ServiceAdded;
        }
        else if (what == "change" && words.size() == 4 && found != d.services.end())
        {
            found->extension = words[3];
            service = *found;
            type = SCT_ServiceChanged;
        }
        else if (what == "delete" && words.size() == 3 && found != d.services.end())
        {
            service = *found;
            d.services.erase(found);
            type = SCT_ServiceDeleted;
        }
        else
            error = "error bad service command or unknown service " + name;
    });
    if (!error.empty())
        return error;
    journal_->write("AT_CLIENT_GATE service " + what + " " + name);
    TClient_ServiceChanged change{};
    change.Type = type;
    TServiceInfo info{};
    info.ServiceID = id(service.id);
    phones_copy_text(info.ServiceName, service.name);
    info.ServiceType = static_cast<SystemServiceType>(service.type);
    phones_copy_text(info.Extension, service.extension);
    if (type == SCT_ServiceDeleted)
        change.ServiceID() = info.ServiceID;
    else if (type == SCT_ServiceAdded)
        change.NewServiceInfo() = info;
    else
        change.ServiceChangeInfo() = info;
    TClient_NotifyInfo notice{};
    notice.Body._Class = CNTC_ServicesChanged;
    notice.Body.ServicesChangeInfo().Services.count = 1;
    notice.Body.ServicesChangeInfo().Services.items = &change;
    const std::string hex = Pbx_Xdr_Hex<TClient_NotifyInfo, &XDR_TClient_NotifyInfo>(notice);
    // The record does not own the one change.
    notice.Body.ServicesChangeInfo().Services.items = nullptr;
    notice.Body.ServicesChangeInfo().Services.count = 0;
    return push("Client2UI", "ClientNotify", hex);
}

std::string Pbx_Gate::callback_available_command(const std::vector<std::string>& words)
{
    int service = 0;
    int count = 0;
    if (words.size() != 3 || !parse_number(words[1], &service) || service < 0 || !parse_number(words[2], &count) ||
        count < 0)
        return "error callback-available <service id> <count>";
    journal_->write("AT_CLIENT_GATE callback-available " + words[1] + " " + words[2]);
    auto notification = notification_of(PHONES_SOURCE_USER, NTC_OM_Availability);
    notification.Body.OM_Availability().group_id = id(service);
    notification.Body.OM_Availability().records_available = count;
    return push("Client2UI", "UINotification", phones_notification_hex(notification));
}
