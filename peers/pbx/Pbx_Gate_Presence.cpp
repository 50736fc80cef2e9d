// The presence of the colleagues the stand-in plays (users no client of
// theirs is logged on as): told to a client that asks for the others'
// presence, and to every client when the control channel changes it.

#include "Pbx_Gate.h"

#include "IPC_Client2UI.h"
#include "Peer_Journal.h"

namespace
{
// The most items one PresenceUpdate carries.
const size_t PRESENCE_ITEMS = 100;

std::optional<Client_Presence> presence_named(const std::string& text)
{
    for (int v = Client_LoggedOut; v <= Client_OnThePhone; ++v)
        if (text == std::to_string(v) || text == __E2S_Client_Presence(static_cast<Client_Presence>(v)))
            return static_cast<Client_Presence>(v);
    return std::nullopt;
}
} // namespace

std::string Pbx_Gate::push_presence(const std::vector<std::pair<int, Client_Presence>>& users, int to)
{
    std::string reply = "ok";
    for (size_t first = 0; first < users.size(); first += PRESENCE_ITEMS)
    {
        const size_t count = std::min(PRESENCE_ITEMS, users.size() - first);
        std::vector<t_presence_update_info> items(count);
        for (size_t i = 0; i < count; ++i)
        {
            t_presence_update_info& item = items[i];
            item.ClientId = id(fixture_.users[static_cast<size_t>(users[first + i].first)].id);
            item.Presence.UserPresence = users[first + i].second;
            item.Presence.AgentPresence = Client_LoggedOut;
            item.Presence.AgentServiceId = DB_ID{0, -1};
            item.CurrentSystem = static_cast<ESL_INT32>(fixture_.system);
        }
        t_presence_update_info_list list{};
        list.Info.count = static_cast<ESL_UINT32>(count);
        list.Info.items = items.data();
        const std::string pushed = push(
            "Client2UI", "PresenceUpdate",
            Pbx_Xdr_Hex<t_presence_update_info_list, &XDR_t_presence_update_info_list>(list), to);
        if (pushed != "ok")
            reply = pushed;
    }
    return reply;
}

void Pbx_Gate::others_presence(int user)
{
    if (user < 0)
        return;
    // Users logged on through a client of theirs are left out: their own
    // client tells the PBX what they are.
    std::vector<std::pair<int, Client_Presence>> played;
    const std::vector<Client_Presence> now = with_data([](Pbx_Gate_Data& d) { return d.presence; });
    for (size_t i = 0; i < now.size(); ++i)
        if (static_cast<int>(i) != user && now[i] != Client_LoggedOut && !has_channel(static_cast<int>(i)))
            played.emplace_back(static_cast<int>(i), now[i]);
    if (!played.empty())
        push_presence(played, user);
}

std::string Pbx_Gate::presence_command(const std::vector<std::string>& words)
{
    if (words.size() != 3)
        return "error presence <login> <Client_Presence>";
    const int user = find_user(words[1]);
    if (user < 0 || fixture_.users[static_cast<size_t>(user)].login != words[1])
        return "error no user " + words[1];
    const std::optional<Client_Presence> presence = presence_named(words[2]);
    if (!presence)
        return "error unknown Client_Presence " + words[2];
    with_data([&](Pbx_Gate_Data& d) { d.presence[static_cast<size_t>(user)] = *presence; });
    journal_->write("AT_CLIENT_GATE presence " + words[1] + " " + __E2S_Client_Presence(*presence));
    // Every other user whose client is logged on hears it.
    size_t told = 0;
    for (size_t i = 0; i < fixture_.users.size(); ++i)
        if (static_cast<int>(i) != user && has_channel(static_cast<int>(i)) &&
            push_presence({{user, *presence}}, static_cast<int>(i)) == "ok")
            ++told;
    return "ok " + std::to_string(told);
}
