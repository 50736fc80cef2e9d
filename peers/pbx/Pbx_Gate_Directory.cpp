// The live directory and speed dials of the client gate: what the control
// channel adds, renames and removes, and what the client hears of it
// (AddressBookUpdate, AddressBookListUpdate, SpeedDialUpdate), pushed on the
// newest notification channel. The block lists answer from the same data, so
// the next listing agrees with what was pushed.

#include "Pbx_Gate.h"

#include <algorithm>
#include <cstdlib>

#include "IPC_Client2UI.h"
#include "IPC_SpeedDial.h"
#include "IPC_UserData.h"
#include "Peer_Journal.h"

namespace pbx_directory
{
using Directory = std::vector<Pbx_Gate_Data::Directory_User>;

// The interface description's bounds of the texts.
const size_t NAME_BOUND = 32;
const size_t SIP_BOUND = 256;

bool parse_int(const std::string& text, int* out)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 0 || value > 1000000)
        return false;
    *out = static_cast<int>(value);
    return true;
}

Directory::iterator find_login(Directory& directory, const std::string& login)
{
    return std::find_if(directory.begin(), directory.end(),
                        [&](const Pbx_Gate_Data::Directory_User& d) { return d.user.login == login; });
}

// A new id above every id the users (of the fixture and the directory) have.
int next_user_id(const Pbx_Gate_Fixture& fixture, const Directory& directory)
{
    int id = 0;
    for (const Pbx_Gate_User& u : fixture.users)
        id = std::max(id, u.id);
    for (const auto& d : directory)
        id = std::max(id, d.user.id);
    return id + 1;
}

std::string check_names(const std::string& first, const std::string& last)
{
    if (first.size() > NAME_BOUND || last.size() > NAME_BOUND)
        return "error a name is longer than 32 characters";
    return std::string();
}

// The user as the directory lists it (GetAddressBookBlock), without the
// profile; the texts point into the user, which outlives the record.
UserClientInfo user_info(const Pbx_Gate_Fixture& fixture, const Pbx_Gate_User& u)
{
    UserClientInfo info{};
    info.First_Name = const_cast<char*>(u.first.c_str());
    info.Last_Name = const_cast<char*>(u.last.c_str());
    info.SIPAddress = const_cast<char*>(u.sip.c_str());
    info.BusinessPhone = const_cast<char*>(u.extension.c_str());
    info.HomeSystem = static_cast<ESL_INT32>(fixture.system);
    info.PresencePolicy_.VisibleByAll_ = u.presence_visible;
    return info;
}

int profile_of(const Pbx_Gate_Fixture& fixture, const Pbx_Gate_User& u)
{
    for (const Pbx_Gate_Item& p : fixture.profiles)
        if (p.name == u.profile)
            return p.id;
    return -1;
}

// One change of a batch, applied to the working copy of the directory.
struct Change
{
    enum Kind
    {
        add,
        rename,
        remove
    } kind;
    Pbx_Gate_User user; // as it is afterwards (remove: as it was)
};

// Applies "add <login> <first> <last> <extension> <sip>", "rename <login>
// <first> <last>" or "remove <login>" from words[at] on; at moves past it.
// An error text, or empty.
std::string apply_one(const Pbx_Gate_Fixture& fixture, Directory& directory, const std::vector<std::string>& words,
                      size_t& at, std::vector<Change>& changes)
{
    const std::string& what = words[at];
    const size_t left = words.size() - at - 1;
    if (what == "add" && left >= 5)
    {
        Pbx_Gate_User u;
        u.login = words[at + 1];
        u.first = words[at + 2];
        u.last = words[at + 3];
        u.extension = words[at + 4];
        u.sip = words[at + 5];
        at += 6;
        if (find_login(directory, u.login) != directory.end())
            return "error the directory has " + u.login;
        std::string error = check_names(u.first, u.last);
        if (error.empty() && (u.extension.size() > NAME_BOUND || u.sip.size() > SIP_BOUND))
            error = "error the extension or SIP address is too long";
        if (!error.empty())
            return error;
        u.id = next_user_id(fixture, directory);
        directory.push_back({u, -1});
        changes.push_back({Change::add, u});
        return std::string();
    }
    if (what == "rename" && left >= 3)
    {
        const std::string& login = words[at + 1];
        const std::string& first = words[at + 2];
        const std::string& last = words[at + 3];
        at += 4;
        auto found = find_login(directory, login);
        if (found == directory.end())
            return "error the directory has no " + login;
        const std::string error = check_names(first, last);
        if (!error.empty())
            return error;
        found->user.first = first;
        found->user.last = last;
        changes.push_back({Change::rename, found->user});
        return std::string();
    }
    if (what == "remove" && left >= 1)
    {
        const std::string& login = words[at + 1];
        at += 2;
        auto found = find_login(directory, login);
        if (found == directory.end())
            return "error the directory has no " + login;
        changes.push_back({Change::remove, found->user});
        directory.erase(found);
        return std::string();
    }
    return "error directory add <login> <first> <last> <extension> <sip> | rename <login> <first> <last> | "
           "remove <login> | batch <change> ...";
}
} // namespace pbx_directory

std::string Pbx_Gate::directory_command(const std::vector<std::string>& words)
{
    using namespace pbx_directory;
    if (words.size() < 3)
        return "error directory add|rename|remove|batch ...";
    const bool batch = words[1] == "batch";
    std::vector<Change> changes;
    std::string error;
    // Every change is checked on a copy first: a bad one changes nothing.
    with_data([&](Pbx_Gate_Data& d) {
        Directory directory = d.directory;
        size_t at = batch ? 2 : 1;
        while (error.empty() && at < words.size())
        {
            error = apply_one(fixture_, directory, words, at, changes);
            if (!batch && error.empty() && at != words.size())
                error = "error too many words for one change";
        }
        if (error.empty())
            d.directory = std::move(directory);
    });
    if (!error.empty())
        return error;

    std::string ids;
    for (const Change& c : changes)
    {
        static const char* const names[] = {"add", "rename", "remove"};
        journal_->write("AT_CLIENT_GATE directory " + std::string(names[c.kind]) + " " + c.user.login + " id " +
                        std::to_string(c.user.id));
        if (c.kind == Change::add)
            ids += " " + std::to_string(c.user.id);
    }
    auto info_of = [this](const Pbx_Gate_User& u) {
        UserClientInfo info = user_info(fixture_, u);
        const int profile = profile_of(fixture_, u);
        if (profile >= 0)
            info.Profile_ID = id(profile);
        return info;
    };
    std::string reply;
    if (!batch)
    {
        const Change& c = changes.front();
        AddressBookUpdate update{};
        update._UpdateType = c.kind == Change::add ? utAdd : c.kind == Change::rename ? utUpdate : utDelete;
        update.User_ID = id(c.user.id);
        update._entry = info_of(c.user);
        reply = push("Client2UI", "AddressBookUpdate",
                     Pbx_Xdr_Hex<AddressBookUpdate, &XDR_AddressBookUpdate>(update));
    }
    else
    {
        std::vector<AddressBookEntry> added, changed;
        std::vector<DB_ID> removed;
        for (const Change& c : changes)
        {
            if (c.kind == Change::remove)
            {
                removed.push_back(id(c.user.id));
                continue;
            }
            AddressBookEntry entry{};
            entry.User_ID = id(c.user.id);
            entry.Info_ = info_of(c.user);
            (c.kind == Change::add ? added : changed).push_back(entry);
        }
        AddressBookListUpdate update{};
        update.add_.EndOfList = true;
        update.add_.List = IPC_Array<AddressBookEntry>{static_cast<ESL_UINT32>(added.size()), added.data()};
        update.upd_.EndOfList = true;
        update.upd_.List = IPC_Array<AddressBookEntry>{static_cast<ESL_UINT32>(changed.size()), changed.data()};
        update.del_.List = IPC_Array<DB_ID>{static_cast<ESL_UINT32>(removed.size()), removed.data()};
        reply = push("Client2UI", "AddressBookListUpdate",
                     Pbx_Xdr_Hex<AddressBookListUpdate, &XDR_AddressBookListUpdate>(update));
    }
    return reply == "ok" ? reply + ids : reply;
}

std::string Pbx_Gate::speed_dial_command(const std::vector<std::string>& words)
{
    using namespace pbx_directory;
    // speed-dial add <no> <name> <phone> [<sip>] | remove <no>
    int number = 0;
    const bool add = words.size() >= 2 && words[1] == "add" && (words.size() == 5 || words.size() == 6);
    const bool remove = words.size() == 3 && words[1] == "remove";
    if ((!add && !remove) || !parse_int(words[2], &number))
        return "error speed-dial add <no> <name> <phone> [<sip>] | remove <no>";
    if (add && (words[3].size() > NAME_BOUND || words[4].size() > NAME_BOUND ||
                (words.size() == 6 && words[5].size() > SIP_BOUND)))
        return "error a text is longer than the directory keeps";
    Pbx_Gate_Speed_Dial dial;
    UpdateType type = utAdd;
    std::string error;
    with_data([&](Pbx_Gate_Data& d) {
        auto found = std::find_if(d.speed_dials.begin(), d.speed_dials.end(),
                                  [&](const Pbx_Gate_Speed_Dial& s) { return s.number == number; });
        if (remove)
        {
            if (found == d.speed_dials.end())
            {
                error = "error no speed dial " + words[2];
                return;
            }
            dial = *found;
            d.speed_dials.erase(found);
            type = utDelete;
            return;
        }
        dial.number = number;
        dial.name = words[3];
        dial.phone = words[4];
        dial.sip = words.size() == 6 ? words[5] : std::string();
        if (found != d.speed_dials.end())
        {
            // An add of a listed number changes it.
            dial.id = found->id;
            *found = dial;
            type = utUpdate;
            return;
        }
        int next = 0;
        for (const Pbx_Gate_Speed_Dial& s : d.speed_dials)
            next = std::max(next, s.id);
        for (const Pbx_Gate_Speed_Dial& s : fixture_.speed_dials)
            next = std::max(next, s.id);
        dial.id = next + 1;
        d.speed_dials.push_back(dial);
    });
    if (!error.empty())
        return error;
    journal_->write("AT_CLIENT_GATE speed-dial " + words[1] + " " + words[2] + " id " + std::to_string(dial.id));
    SpeedDialUpdate update{};
    update._UpdateType = type;
    update._entry.No = dial.number;
    update._entry.Name = const_cast<char*>(dial.name.c_str());
    update._entry.Phone = const_cast<char*>(dial.phone.c_str());
    update._entry.SIP_Address = const_cast<char*>(dial.sip.c_str());
    update._entry.ID = id(dial.id);
    const std::string reply =
        push("Client2UI", "SpeedDialUpdate", Pbx_Xdr_Hex<SpeedDialUpdate, &XDR_SpeedDialUpdate>(update));
    return reply == "ok" && type == utAdd ? reply + " " + std::to_string(dial.id) : reply;
}
