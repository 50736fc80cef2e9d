// Buddy lists changed elsewhere (the user's list set from the control
// channel, each change told to the user's client as made by another
// client), the roaming data loaded from and written to files, and failed
// directory and speed-dial block requests.

#include "Pbx_Gate.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "IPC_Client2UI.h"
#include "Peer_Journal.h"

namespace
{
int login_index(const Pbx_Gate_Fixture& fixture, const std::string& login)
{
    for (size_t i = 0; i < fixture.users.size(); ++i)
        if (fixture.users[i].login == login)
            return static_cast<int>(i);
    return -1;
}
} // namespace

UserBuddiesObserversInfo Pbx_Gate::buddies_observers(int user)
{
    UserBuddiesObserversInfo info{};
    if (user < 0)
        return info;
    std::lock_guard<std::mutex> guard(lock_);
    const auto fill = [](const std::set<std::pair<unsigned, int>>& ids, DB_ID* items, ESL_UINT32* count) {
        ESL_UINT32 n = 0;
        for (const auto& id : ids)
        {
            if (n == 32)
                break;
            items[n].boxID = id.first;
            items[n].dbID = id.second;
            ++n;
        }
        *count = n;
    };
    fill(data_.buddies[static_cast<size_t>(user)], info.Buddies, &info.nBuddies);
    fill(data_.observers[static_cast<size_t>(user)], info.Observers, &info.nObservers);
    return info;
}

std::string Pbx_Gate::buddies_command(const std::vector<std::string>& words)
{
    if (words.size() < 2)
        return "error buddies <login> [<login> ...]";
    const int user = login_index(fixture_, words[1]);
    if (user < 0)
        return "error no user " + words[1];
    std::set<std::pair<unsigned, int>> wanted;
    for (size_t i = 2; i < words.size(); ++i)
    {
        const int buddy = login_index(fixture_, words[i]);
        if (buddy < 0 || buddy == user)
            return "error bad buddy " + words[i];
        const DB_ID buddy_id = id(fixture_.users[static_cast<size_t>(buddy)].id);
        wanted.insert({buddy_id.boxID, buddy_id.dbID});
    }
    if (wanted.size() > 32)
        return "error more than 32 buddies";
    const std::set<std::pair<unsigned, int>> before = with_data([&](Pbx_Gate_Data& d) {
        std::set<std::pair<unsigned, int>> old = d.buddies[static_cast<size_t>(user)];
        d.buddies[static_cast<size_t>(user)] = wanted;
        return old;
    });
    journal_->write("AT_CLIENT_GATE buddies " + words[1] + " " + std::to_string(wanted.size()) + " buddies");
    std::string reply = "ok";
    const auto tell = [&](const std::pair<unsigned, int>& buddy, t_buddy_observer_update_type change) {
        BuddyObserverUpdate update{};
        update._Buddy = DB_ID{buddy.first, buddy.second};
        update._User_ID = id(fixture_.users[static_cast<size_t>(user)].id);
        update.change_ = change;
        update.buddyOrObserver_ = bo_Buddy;
        update.origin_ = co_External;
        const std::string pushed =
            push("Client2UI", "BuddyObserverUpdate", Pbx_Xdr_Hex<BuddyObserverUpdate, &XDR_BuddyObserverUpdate>(update),
                 user);
        if (pushed != "ok" && reply == "ok")
            reply = pushed;
    };
    for (const auto& buddy : before)
        if (wanted.count(buddy) == 0)
            tell(buddy, bout_Delete);
    for (const auto& buddy : wanted)
        if (before.count(buddy) == 0)
            tell(buddy, bout_Add);
    return reply;
}

std::string Pbx_Gate::roaming_command(const std::vector<std::string>& words)
{
    if (words.size() != 4 || (words[2] != "load" && words[2] != "dump"))
        return "error roaming <login> load|dump <file>";
    const int user = login_index(fixture_, words[1]);
    if (user < 0)
        return "error no user " + words[1];
    const std::string& path = words[3];
    if (words[2] == "load")
    {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return "error cannot read " + path;
        const Pbx_Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        with_data([&](Pbx_Gate_Data& d) { d.roaming[static_cast<size_t>(user)] = bytes; });
        journal_->write("AT_CLIENT_GATE roaming " + words[1] + " load " + std::to_string(bytes.size()) + " bytes");
        return "loaded " + std::to_string(bytes.size());
    }
    const Pbx_Bytes bytes = with_data([&](Pbx_Gate_Data& d) { return d.roaming[static_cast<size_t>(user)]; });
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        return "error cannot write " + path;
    return "dumped " + std::to_string(bytes.size());
}

std::string Pbx_Gate::blocks_command(const std::vector<std::string>& words)
{
    if (words.size() != 3 || words[1] != "fail" || (words[2] != "address-book" && words[2] != "speed-dial"))
        return "error blocks fail address-book|speed-dial";
    std::lock_guard<std::mutex> guard(lock_);
    (words[2] == "address-book" ? fail_address_block_ : fail_speed_dial_block_) = true;
    return "ok";
}

bool Pbx_Gate::take_block_failure(bool speed_dial)
{
    std::lock_guard<std::mutex> guard(lock_);
    bool& flag = speed_dial ? fail_speed_dial_block_ : fail_address_block_;
    const bool fail = flag;
    flag = false;
    return fail;
}
