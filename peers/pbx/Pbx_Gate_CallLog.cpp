// The users' call logs: the fixture's calls of a user go to their client
// once it asks (within the days and count of its request), further ones
// when the control channel pushes them, and a saved call note tells the
// saver's client that the call's notes changed.

#include "Pbx_Gate.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "IPC_Client2UI.h"
#include "IPC_NotifyTypes.h"
#include "Peer_Journal.h"

namespace
{
template <size_t N> void put_cdr_text(char (&to)[N], const std::string& from)
{
    std::memset(to, 0, N);
    std::memcpy(to, from.data(), std::min(from.size(), N - 1));
}

int now_seconds()
{
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The call's place in the log: its connection, else its end.
int cdr_time(const Pbx_Gate_Cdr& c)
{
    return c.connected ? c.connect : c.end;
}
} // namespace

std::string Pbx_Gate::push_cdrs(int user, const std::vector<const Pbx_Gate_Cdr*>& cdrs)
{
    const int now = now_seconds();
    std::vector<CdrRecord> records(cdrs.size());
    for (size_t i = 0; i < cdrs.size(); ++i)
    {
        const Pbx_Gate_Cdr& c = *cdrs[i];
        CdrRecord& r = records[i];
        r.id = c.id;
        r.connect_time = c.connected ? now + c.connect : 0;
        r.end_time = now + c.end;
        put_cdr_text(r.caller_address, c.caller);
        put_cdr_text(r.callee_address, c.callee);
        r.party = c.party >= 0 ? id(c.party) : DB_ID{0, -1};
        put_cdr_text(r.party_name_1, c.first);
        put_cdr_text(r.party_name_2, c.last);
        put_cdr_text(r.party_number, c.extension);
        r.direction = static_cast<CdrUserCallDirectionEnum>(c.direction);
        r.call_type = static_cast<CdrCallTypeEnum>(c.type);
        put_cdr_text(r.redirect_name, c.redirect);
        put_cdr_text(r.service_name, c.service);
        r.value = c.notable;
    }
    IPC_CDR2Qvor_Client::CdrRecords batch{};
    batch.id = id(fixture_.users[static_cast<size_t>(user)].id);
    batch.records.count = static_cast<ESL_UINT32>(records.size());
    batch.records.items = records.data();
    const std::string hex =
        Pbx_Xdr_Hex<IPC_CDR2Qvor_Client::CdrRecords, &IPC_CDR2Qvor_Client::XDR_CdrRecords>(batch);
    std::string names;
    for (const Pbx_Gate_Cdr* c : cdrs)
        names += " " + c->name;
    journal_->write("AT_CLIENT_GATE cdr to " + fixture_.users[static_cast<size_t>(user)].login + ":" + names);
    return push("CDR2Qvor_Client", "CdrRecords", hex, user);
}

void Pbx_Gate::start_call_log(int user, const StartNotificationRequest& request)
{
    if (user < 0)
        return;
    with_data([&](Pbx_Gate_Data& d) { d.call_log_users.insert(user); });
    const std::string& login = fixture_.users[static_cast<size_t>(user)].login;
    std::vector<const Pbx_Gate_Cdr*> cdrs;
    for (const Pbx_Gate_Cdr& c : fixture_.cdrs)
        if (c.user == login && !c.later && (!request.isDayCountActive || -cdr_time(c) <= request.dayCount * 86400))
            cdrs.push_back(&c);
    // The newest within the count.
    std::stable_sort(cdrs.begin(), cdrs.end(),
                     [](const Pbx_Gate_Cdr* a, const Pbx_Gate_Cdr* b) { return cdr_time(*a) > cdr_time(*b); });
    if (request.isSessionCountActive && request.sessionCount >= 0 &&
        cdrs.size() > static_cast<size_t>(request.sessionCount))
        cdrs.resize(static_cast<size_t>(request.sessionCount));
    if (!cdrs.empty())
        push_cdrs(user, cdrs);
}

void Pbx_Gate::stop_call_log(int user)
{
    with_data([&](Pbx_Gate_Data& d) { d.call_log_users.erase(user); });
}

void Pbx_Gate::call_note_saved(int user, int notable)
{
    if (user < 0)
        return;
    CallNotesChanged changed{};
    changed.notableCallId = notable;
    push("CDR2Qvor_Client", "CallNotesChanged", Pbx_Xdr_Hex<CallNotesChanged, &XDR_CallNotesChanged>(changed), user);
}

std::string Pbx_Gate::cdr_command(const std::vector<std::string>& words)
{
    if (words.size() < 3 || words[1] != "push")
        return "error usage: cdr push <name> ...";
    std::vector<const Pbx_Gate_Cdr*> cdrs;
    int user = -1;
    for (size_t i = 2; i < words.size(); ++i)
    {
        const auto found = std::find_if(fixture_.cdrs.begin(), fixture_.cdrs.end(),
                                        [&](const Pbx_Gate_Cdr& c) { return c.name == words[i]; });
        if (found == fixture_.cdrs.end())
            return "error no cdr " + words[i];
        const int owner = fixture_.user_index(found->user);
        if (user >= 0 && owner != user)
            return "error the calls belong to more than one user";
        user = owner;
        cdrs.push_back(&*found);
    }
    const bool on = with_data([&](Pbx_Gate_Data& d) { return d.call_log_users.count(user) > 0; });
    if (!on)
        return "error the call log of " + fixture_.users[static_cast<size_t>(user)].login + " is off";
    return push_cdrs(user, cdrs);
}
