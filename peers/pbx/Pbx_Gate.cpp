#include "Pbx_Gate.h"

#include "IPC_UserData.h"
#include "Pbx_Xdr.h"

#include <chrono>

#include "ESL_Exception.h"
#include "Pbx_Application.h"
#include "Pbx_Connection.h"
#include "Peer_Journal.h"
#include "Pbx_Notify_Channel.h"
#include "Pbx_Push.h"
#include "TCP_Socket.h"

namespace
{
// How long AttachNotifyChannel waits for its cookie connection to finish
// its last reply and hand the socket over.
const auto HAND_OVER_WAIT = std::chrono::seconds(5);
// How often a stalled call looks whether its connection is being stopped.
const auto GATE_STALL_POLL = std::chrono::milliseconds(20);
} // namespace

Pbx_Gate::Pbx_Gate(const Pbx_Gate_Fixture& fixture, Peer_Journal* journal) : fixture_(fixture), journal_(journal)
{
    const size_t n = fixture_.users.size();
    data_.passwords.reserve(n);
    for (const Pbx_Gate_User& u : fixture_.users)
        data_.passwords.push_back(u.password);
    data_.presence.reserve(n);
    for (const Pbx_Gate_User& u : fixture_.users)
        data_.presence.push_back(static_cast<Client_Presence>(u.presence));
    data_.buddies.resize(n);
    data_.observers.resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        for (const std::string& buddy : fixture_.users[i].buddies)
        {
            const DB_ID buddy_id = id(fixture_.user(buddy)->id);
            data_.buddies[i].insert({buddy_id.boxID, buddy_id.dbID});
        }
        for (const std::string& observer : fixture_.users[i].observers)
        {
            const DB_ID observer_id = id(fixture_.user(observer)->id);
            data_.observers[i].insert({observer_id.boxID, observer_id.dbID});
        }
    }
    data_.preferences.resize(n);
    data_.roaming.resize(n);
    data_.logged_in.resize(n);
    for (const Pbx_Gate_Device& d : fixture_.devices)
    {
        Pbx_Gate_Data::Phone phone;
        phone.active = d.active;
        phone.off_hook = d.off_hook;
        data_.phones.push_back(phone);
    }
    data_.services = fixture_.services;
    data_.directory.reserve(n);
    for (size_t i = 0; i < n; ++i)
        data_.directory.push_back({fixture_.users[i], static_cast<int>(i)});
    data_.speed_dials = fixture_.speed_dials;
    // The fixture's rules, stored as a client would have added them.
    for (const Pbx_Gate_Rule& r : fixture_.rules)
    {
        std::string name = r.name, text = r.text, address = r.address;
        CallHandlingRule rule;
        rule.QVU_User_ID = id(fixture_.user(r.user)->id);
        rule.Number = static_cast<ESL_INT16>(r.number);
        rule.Rule_Name = name.data();
        rule.Enabled = r.enabled;
        rule.Text_Rule = text.data();
        rule.Command = static_cast<CallHandlingRuleCommand>(r.command);
        rule.Address = address.data();
        if (r.addressee < 0)
        {
            rule.Addressee.boxID = 0;
            rule.Addressee.dbID = -1;
        }
        else
            rule.Addressee = id(r.addressee);
        const int rule_id = data_.next_rule_id++;
        rule.Rule_ID = id(rule_id);
        data_.rules.push_back(Pbx_Gate_Data::Rule{fixture_.user_index(r.user), rule_id,
                                                  Pbx_Xdr_Encode(&rule, &XDR_Proc<CallHandlingRule, XDR_CallHandlingRule>)});
    }
    for (size_t i = 0; i < n; ++i)
        for (const std::string& name : fixture_.users[i].logged_in)
        {
            const Pbx_Gate_Service* s = fixture_.service(name);
            data_.logged_in[i].push_back({s->type, s->id});
        }
}

Pbx_Gate::~Pbx_Gate() = default;

DB_ID Pbx_Gate::id(int value) const
{
    DB_ID id;
    id.boxID = fixture_.system;
    id.dbID = value;
    return id;
}

Login_Result Pbx_Gate::check_login(const std::string& login, const std::string& password, int* user)
{
    std::lock_guard<std::mutex> guard(lock_);
    *user = fixture_.user_index(login);
    if (forced_login_)
        return *forced_login_;
    // One answer for an unknown name and a wrong password, so that the
    // answer does not tell which names exist.
    if (*user < 0 || data_.passwords[*user] != password)
        return Login_InvalidUserPassword;
    return Login_Ok;
}

void Pbx_Gate::force_login_result(std::optional<Login_Result> result)
{
    std::lock_guard<std::mutex> guard(lock_);
    forced_login_ = result;
}

void Pbx_Gate::fail_next_rule_request()
{
    std::lock_guard<std::mutex> guard(lock_);
    fail_rule_request_ = true;
}

bool Pbx_Gate::take_rule_failure()
{
    std::lock_guard<std::mutex> guard(lock_);
    const bool fail = fail_rule_request_;
    fail_rule_request_ = false;
    return fail;
}

void Pbx_Gate::fail_next_preferences_request()
{
    std::lock_guard<std::mutex> guard(lock_);
    fail_preferences_request_ = true;
}

bool Pbx_Gate::take_preferences_failure()
{
    std::lock_guard<std::mutex> guard(lock_);
    const bool fail = fail_preferences_request_;
    fail_preferences_request_ = false;
    return fail;
}

void Pbx_Gate::set_callback_take(Callback_Take take)
{
    std::lock_guard<std::mutex> guard(lock_);
    callback_take_ = take;
}

Pbx_Gate::Callback_Take Pbx_Gate::callback_take()
{
    std::lock_guard<std::mutex> guard(lock_);
    return callback_take_;
}

void Pbx_Gate::queue_location_reason(TURM_LocationReason reason, int count)
{
    std::lock_guard<std::mutex> guard(lock_);
    location_reasons_.insert(location_reasons_.end(), static_cast<size_t>(count), reason);
}

std::optional<TURM_LocationReason> Pbx_Gate::next_location_reason()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (location_reasons_.empty())
        return std::nullopt;
    const TURM_LocationReason reason = location_reasons_.front();
    location_reasons_.pop_front();
    return reason;
}

void Pbx_Gate::force_location_answer(std::optional<TURM_LocationReason> reason)
{
    std::lock_guard<std::mutex> guard(lock_);
    location_answer_ = reason;
}

std::optional<TURM_LocationReason> Pbx_Gate::forced_location_answer()
{
    std::lock_guard<std::mutex> guard(lock_);
    return location_answer_;
}

Pbx_Gate::Cookie_Key Pbx_Gate::key(const t_tcp_cookie& c)
{
    return Cookie_Key{c.peer_ip_, c.peer_port_, c.local_ip_, c.local_port_};
}

t_tcp_cookie Pbx_Gate::expect_channel(Pbx_Connection* connection)
{
    t_tcp_cookie cookie;
    cookie.peer_ip_ = connection->peer_address();
    cookie.peer_port_ = connection->peer_port();
    cookie.local_ip_ = connection->local_address();
    cookie.local_port_ = connection->local_port();
    const Cookie_Key k = key(cookie);
    {
        std::lock_guard<std::mutex> guard(lock_);
        expected_.insert(k);
    }
    connection->hand_over_after_reply([this, k](std::unique_ptr<TCP_Socket> socket) {
        std::lock_guard<std::mutex> guard(lock_);
        pending_[k] = std::move(socket);
        handed_over_.notify_all();
    });
    return cookie;
}

bool Pbx_Gate::attach(const t_tcp_cookie& cookie, int user)
{
    const Cookie_Key k = key(cookie);
    std::unique_ptr<TCP_Socket> socket;
    {
        std::unique_lock<std::mutex> guard(lock_);
        if (expected_.count(k) == 0)
            return false;
        if (!handed_over_.wait_for(guard, HAND_OVER_WAIT, [&] { return pending_.count(k) != 0; }))
            return false;
        socket = std::move(pending_[k]);
        pending_.erase(k);
        expected_.erase(k);
    }
    if (application_ == nullptr)
        return false;
    auto channel = std::make_unique<Pbx_Notify_Channel>(std::move(socket), application_->finished_event());
    channel->set_user(user);
    application_->adopt_channel(std::move(channel));
    return true;
}

void Pbx_Gate::stall(const std::string& member)
{
    std::lock_guard<std::mutex> guard(stall_lock_);
    stalled_.insert(member);
}

void Pbx_Gate::release()
{
    std::lock_guard<std::mutex> guard(stall_lock_);
    stalled_.clear();
    ++release_count_;
    released_.notify_all();
}

void Pbx_Gate::stall_point(const std::string& member)
{
    std::unique_lock<std::mutex> guard(stall_lock_);
    if (stalled_.count(member) == 0 && stalled_.count("all") == 0)
        return;
    journal_->write("AT_CLIENT_GATE stall " + member);
    Pbx_Connection* connection = Pbx_Connection::current();
    const unsigned seen = release_count_;
    while (release_count_ == seen && !(connection && connection->is_stopping()))
        released_.wait_for(guard, GATE_STALL_POLL);
}

std::string Pbx_Gate::push(const std::string& interface_name, const std::string& member, const std::string& argument,
                           int user)
{
    Pbx_Bytes bytes;
    if (!argument.empty() && argument[0] == '@')
    {
        const auto found = fixture_.records.find(argument.substr(1));
        if (found == fixture_.records.end())
            return "error no record " + argument.substr(1);
        bytes = found->second;
    }
    else if (!Pbx_Unhex(argument, &bytes))
        return "error the argument is neither hex nor @record";
    if (application_ == nullptr)
        return "error no notification channel";

    std::string reply;
    const bool had_channel = application_->with_channel([&](Pbx_Notify_Channel* channel) {
        std::string text, error;
        try
        {
            bool decoded = true;
            const bool open = channel->call([&](XRPC_Connection* connection) {
                decoded = Pbx_Push(interface_name, member, bytes, connection, &text, &error);
            });
            if (!open)
                reply = "error no notification channel";
            else if (!decoded)
                reply = "error " + error;
            else
            {
                journal_->write("AT_CLIENT_GATE push " + interface_name + "." + member +
                                (user >= 0 ? " to " + fixture_.users[static_cast<size_t>(user)].login : "") +
                                (text.empty() ? "" : " " + text));
                reply = "ok";
            }
        }
        catch (const ESL_Exception& e)
        {
            reply = std::string("error the push failed: ") + e.what();
        }
    }, user);
    return had_channel ? reply : "error no notification channel";
}

std::string Pbx_Gate::flood_empty(int ms)
{
    if (application_ == nullptr)
        return "error no notification channel";
    long long sent = -1;
    const bool had_channel =
        application_->with_channel([&](Pbx_Notify_Channel* channel) { sent = channel->flood_empty_fragments(ms); });
    if (!had_channel || sent < 0)
        return "error no notification channel";
    journal_->write("AT_CLIENT_GATE flood-empty " + std::to_string(sent) + " bytes");
    return "flooded " + std::to_string(sent);
}
