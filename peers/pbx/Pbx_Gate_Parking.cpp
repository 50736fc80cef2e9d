// Calls parked on the park server: a bound phone's call transferred to the
// park server's number waits on the lowest free position (the parker hears
// the park result with the number to dial back), the control channel adds,
// changes and removes parked calls, and a bound dial of the park server's
// number followed by a park id connects that call to the dialling phone.
// Every change goes to the users whose clients asked for the parking list.

#include "Pbx_Gate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "IPC_Client2UI.h"
#include "IPC_GroupParkNotify.h"
#include "IPC_URMNotify.h"
#include "Peer_Journal.h"

namespace
{
const int PARKING_SOURCE_USER = 1;
const int PARK_SERVER_TYPE = 7; // stParkServer
const int PARK_POSITIONS = 100;

template <size_t N> void parking_copy_text(char (&to)[N], const std::string& from)
{
    std::memset(to, 0, N);
    std::memcpy(to, from.data(), std::min(from.size(), N - 1));
}

// Park ids are written with two digits, as the client shows them.
std::string park_id(int position)
{
    return (position < 10 ? "0" : "") + std::to_string(position);
}

bool parse_position(const std::string& text, int* out)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value >= PARK_POSITIONS)
        return false;
    *out = static_cast<int>(value);
    return true;
}

std::vector<Pbx_Gate_Data::Parked>::iterator find_parked(Pbx_Gate_Data& d, int position)
{
    return std::find_if(d.parked.begin(), d.parked.end(),
                        [position](const Pbx_Gate_Data::Parked& p) { return p.position == position; });
}

void insert_parked(Pbx_Gate_Data& d, const Pbx_Gate_Data::Parked& call)
{
    const auto place = std::find_if(d.parked.begin(), d.parked.end(),
                                    [&](const Pbx_Gate_Data::Parked& p) { return p.position > call.position; });
    d.parked.insert(place, call);
}

int lowest_free_position(const Pbx_Gate_Data& d)
{
    for (int position = 0; position < PARK_POSITIONS; ++position)
        if (std::none_of(d.parked.begin(), d.parked.end(),
                         [position](const Pbx_Gate_Data::Parked& p) { return p.position == position; }))
            return position;
    return -1;
}
} // namespace

std::string Pbx_Gate::park_extension()
{
    return with_data([](Pbx_Gate_Data& d) {
        for (const Pbx_Gate_Service& service : d.services)
            if (service.type == PARK_SERVER_TYPE)
                return service.extension;
        return std::string();
    });
}

void Pbx_Gate::push_parked(const Pbx_Gate_Data::Parked& call, int type, int user)
{
    IPC_Client2UI::CLNT_UI_Park_Notification notification{};
    notification.Channel.idx = static_cast<ESL_UINT16>(call.position);
    notification.Channel.hash = 1;
    notification.Body.Type = static_cast<TURM_ParkNotifyInfoType>(type);
    if (type == URM_AddParkedCall || type == URM_UpdateParkedCall)
    {
        TURM_UpdateParkList& update = type == URM_AddParkedCall ? notification.Body.Add() : notification.Body.Update();
        parking_copy_text(update.ChannelName, park_id(call.position));
        parking_copy_text(update.CallerID, call.caller);
        parking_copy_text(update.ParkedBy, call.parked_by);
        update.StartTime = call.start;
        update.OperatorID = call.service >= 0 ? id(call.service) : DB_ID{0, -1};
    }
    const std::string hex =
        Pbx_Xdr_Hex<IPC_Client2UI::CLNT_UI_Park_Notification, &IPC_Client2UI::XDR_CLNT_UI_Park_Notification>(
            notification);
    std::vector<int> users;
    if (user >= 0)
        users.push_back(user);
    else
        users = with_data([](Pbx_Gate_Data& d) { return std::vector<int>(d.parking_watchers.begin(), d.parking_watchers.end()); });
    for (const int to : users)
        push("Client2UI", "ParkNotification", hex, to);
}

void Pbx_Gate::want_parking_list(int user, bool on)
{
    if (user < 0)
        return;
    const std::vector<Pbx_Gate_Data::Parked> parked = with_data([&](Pbx_Gate_Data& d) {
        if (!on)
        {
            d.parking_watchers.erase(user);
            return std::vector<Pbx_Gate_Data::Parked>();
        }
        d.parking_watchers.insert(user);
        return d.parked;
    });
    // A client that starts listening hears every call already parked.
    for (const Pbx_Gate_Data::Parked& call : parked)
        push_parked(call, URM_AddParkedCall, user);
}

bool Pbx_Gate::park_leg(int user, const Pbx_Gate_Data::Leg& leg)
{
    const std::string extension = park_extension();
    Pbx_Gate_Data::Parked call;
    call.caller = leg.far;
    call.parked_by = user >= 0 ? fixture_.users[static_cast<size_t>(user)].extension : std::string();
    call.start = static_cast<int>(std::time(nullptr));
    call.device = leg.device;
    call.position = with_data([&](Pbx_Gate_Data& d) {
        const int position = lowest_free_position(d);
        if (position >= 0)
        {
            call.position = position;
            insert_parked(d, call);
        }
        return position;
    });
    if (call.position < 0)
    {
        journal_->write("AT_CLIENT_GATE park of " + leg.far + " refused: no free position");
        return false;
    }
    journal_->write("AT_CLIENT_GATE parked " + leg.far + " at " + park_id(call.position));
    // The parker hears where the call waits and what to dial for it.
    IPC_Client2UI::CLNT_UI_Notification notification{};
    notification.kind = static_cast<ClientEntityKind>(PARKING_SOURCE_USER);
    notification.value = static_cast<ESL_INT32>(std::time(nullptr));
    notification.Body._Class = NTC_CallParkResult;
    TCallParkResult& result = notification.Body.ParkInfo();
    parking_copy_text(result.ChannelName, park_id(call.position));
    parking_copy_text(result.Info.LogAddr.Phn__, extension + park_id(call.position));
    parking_copy_text(result.Info.LogAddr.Display__, extension + park_id(call.position));
    push("Client2UI", "UINotification",
         Pbx_Xdr_Hex<IPC_Client2UI::CLNT_UI_Notification, &IPC_Client2UI::XDR_CLNT_UI_Notification>(notification),
         user);
    push_parked(call, URM_AddParkedCall);
    return true;
}

bool Pbx_Gate::pickup_parked(int user, size_t device, const std::string& number)
{
    const std::string extension = park_extension();
    int position = -1;
    if (extension.empty() || number.size() <= extension.size() || number.compare(0, extension.size(), extension) != 0 ||
        !parse_position(number.substr(extension.size()), &position))
        return false;
    std::optional<Pbx_Gate_Data::Parked> taken = with_data([&](Pbx_Gate_Data& d) {
        std::optional<Pbx_Gate_Data::Parked> found;
        const auto at = find_parked(d, position);
        if (at != d.parked.end())
        {
            found = *at;
            d.parked.erase(at);
        }
        return found;
    });
    if (!taken)
    {
        journal_->write("AT_CLIENT_GATE pickup of " + park_id(position) + " refused: nothing parked there");
        return false;
    }
    journal_->write("AT_CLIENT_GATE phone " + fixture_.devices[device].name + " picks up " + taken->caller +
                    " from " + park_id(position) + (user >= 0 ? "" : " (no user)"));
    push_parked(*taken, URM_DeleteParkedCall);
    return true;
}

std::string Pbx_Gate::park_command(const std::vector<std::string>& words)
{
    // park add <position> <caller> <parked-by> [<service id>]
    // park update <position> <caller> <parked-by>
    // park delete <position>
    int position = -1;
    if (words.size() < 3 || !parse_position(words[2], &position))
        return "error park add|update|delete <position 0..99> ...";
    const std::string& what = words[1];
    if ((what == "add" && (words.size() == 5 || words.size() == 6)) || (what == "update" && words.size() == 5))
    {
        Pbx_Gate_Data::Parked call;
        call.position = position;
        call.caller = words[3];
        call.parked_by = words[4];
        call.start = static_cast<int>(std::time(nullptr));
        if (words.size() == 6)
        {
            char* end = nullptr;
            const long service = std::strtol(words[5].c_str(), &end, 10);
            if (words[5].empty() || *end != '\0' || service < 0 || service > 1000000)
                return "error bad service id " + words[5];
            call.service = static_cast<int>(service);
        }
        const bool known = with_data([&](Pbx_Gate_Data& d) {
            const auto at = find_parked(d, position);
            if (what == "add")
            {
                if (at != d.parked.end())
                    return true;
                insert_parked(d, call);
                return false;
            }
            if (at == d.parked.end())
                return false;
            call.service = at->service;
            call.start = at->start;
            *at = call;
            return true;
        });
        if (what == "add" && known)
            return "error position " + park_id(position) + " is taken";
        if (what == "update" && !known)
            return "error nothing parked at " + park_id(position);
        journal_->write("AT_CLIENT_GATE park " + what + " " + park_id(position) + " " + call.caller);
        push_parked(call, what == "add" ? URM_AddParkedCall : URM_UpdateParkedCall);
        return "ok";
    }
    if (what == "delete" && words.size() == 3)
    {
        // A removal of a free position is told all the same: the client
        // must cope with it.
        with_data([&](Pbx_Gate_Data& d) {
            const auto at = find_parked(d, position);
            if (at != d.parked.end())
                d.parked.erase(at);
        });
        journal_->write("AT_CLIENT_GATE park delete " + park_id(position));
        Pbx_Gate_Data::Parked call;
        call.position = position;
        push_parked(call, URM_DeleteParkedCall);
        return "ok";
    }
    return "error park add|update|delete <position 0..99> ...";
}
