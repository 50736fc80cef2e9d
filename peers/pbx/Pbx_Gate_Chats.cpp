// Chats and instant messages between the users logged on to the client
// gate: what one user's client asks is told to the other user's client on
// that user's own notification channel, and journaled as its pushes.

#include "Pbx_Gate.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "IPC_Client2UI.h"
#include "Pbx_Application.h"
#include "Peer_Journal.h"

namespace
{
template <size_t N> void chats_copy_text(char (&to)[N], const std::string& from)
{
    std::memset(to, 0, N);
    std::memcpy(to, from.data(), std::min(from.size(), N - 1));
}

template <size_t N> std::string text_of(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// The user as the other party sees them: SIP address, extension, name and
// the user's client address.
TUserAddr address_of(const Pbx_Gate& gate, int user)
{
    const Pbx_Gate_User& u = gate.fixture().users[static_cast<size_t>(user)];
    TUserAddr address{};
    chats_copy_text(address.LogAddr.Url__, u.sip);
    chats_copy_text(address.LogAddr.Phn__, u.extension);
    chats_copy_text(address.LogAddr.Display__, u.first + " " + u.last);
    address.DevAddr.Type = UD_CLIENT_UI;
    address.DevAddr.ClientAddr().UrmId = gate.id(u.id);
    return address;
}

CLNT_Command command_of(int line, CLNT_OpCode code)
{
    CLNT_Command command{};
    command.Line = line;
    command.CCAddr.LegID.idx = static_cast<ESL_UINT16>(line);
    command.CCAddr.LegID.hash = 1;
    command.Body.OpCode = code;
    return command;
}
} // namespace

bool Pbx_Gate::has_channel(int user)
{
    return application_ != nullptr && application_->with_channel([](Pbx_Notify_Channel*) {}, user);
}

int Pbx_Gate::find_user(const std::string& address) const
{
    const auto& users = fixture_.users;
    for (size_t i = 0; i < users.size(); ++i)
    {
        const Pbx_Gate_User& u = users[i];
        if (!address.empty() && (address == u.login || address == u.extension || address == u.sip ||
                                 address == u.first + " " + u.last))
            return static_cast<int>(i);
    }
    return -1;
}

void Pbx_Gate::chat_dial(int user, const std::string& to, int line)
{
    if (user < 0)
        return;
    const int callee = find_user(to);
    // Any other address (or a user without a notification channel) is no
    // chat of the stand-in: the dial only takes its line, as before.
    if (callee < 0 || callee == user || !has_channel(callee))
        return;
    const int callee_line = with_data([&](Pbx_Gate_Data& d) {
        const int l = d.next_line++;
        d.calls[l] = fixture_.users[static_cast<size_t>(user)].login;
        d.chats.push_back({user, callee, line, l, false, false, {}});
        return l;
    });
    journal_->write("AT_CLIENT_GATE chat " + std::to_string(line) + " from " +
                    fixture_.users[static_cast<size_t>(user)].login + " to " +
                    fixture_.users[static_cast<size_t>(callee)].login + " line " + std::to_string(callee_line));
    CLNT_Command setup = command_of(callee_line, CLNT_SETUP);
    setup.Body.ring_info().From = address_of(*this, user);
    push("Client2UI", "Command", Pbx_Xdr_Hex<CLNT_Command, &XDR_CLNT_Command>(setup), callee);
    CLNT_Command alert = command_of(line, CLNT_ALERT);
    push("Client2UI", "Command", Pbx_Xdr_Hex<CLNT_Command, &XDR_CLNT_Command>(alert), user);
}

namespace
{
// The chat of the user's line and the other side (user, line); false when
// the line belongs to no running chat.
bool other_side(Pbx_Gate_Data& d, int user, int line, int* other, int* other_line, size_t* index)
{
    for (size_t i = 0; i < d.chats.size(); ++i)
    {
        const Pbx_Gate_Data::Chat& c = d.chats[i];
        if (c.ended)
            continue;
        if (c.caller == user && c.caller_line == line)
        {
            *other = c.callee;
            *other_line = c.callee_line;
        }
        else if (c.callee == user && c.callee_line == line)
        {
            *other = c.caller;
            *other_line = c.caller_line;
        }
        else
            continue;
        *index = i;
        return true;
    }
    return false;
}
} // namespace

void Pbx_Gate::chat_connect(int user, int line)
{
    int other = -1, other_line = 0;
    size_t index = 0;
    std::vector<std::string> waiting;
    if (!with_data([&](Pbx_Gate_Data& d) {
            if (!other_side(d, user, line, &other, &other_line, &index))
                return false;
            d.chats[index].connected = true;
            waiting.swap(d.chats[index].waiting_texts);
            return true;
        }))
        return;
    // A colleague the stand-in plays has no channel: only the user hears.
    for (const auto& [to, to_line] : {std::pair{other, other_line}, std::pair{user, line}})
    {
        CLNT_Command connect = command_of(to_line, CLNT_CONNECT);
        push("Client2UI", "Command", Pbx_Xdr_Hex<CLNT_Command, &XDR_CLNT_Command>(connect), to);
    }
    for (const std::string& text : waiting)
        push_chat_text(user, line, text);
}

void Pbx_Gate::push_chat_text(int user, int line, const std::string& text)
{
    CLNT_Command message = command_of(line, CLNT_MESSAGE);
    message.Body.Message().Line = line;
    chats_copy_text(message.Body.Message().Message, text);
    push("Client2UI", "Command", Pbx_Xdr_Hex<CLNT_Command, &XDR_CLNT_Command>(message), user);
}

std::string Pbx_Gate::chat_command(const std::vector<std::string>& words)
{
    if (words.size() < 4)
        return "error chat <from> <to> <text>";
    const int from = find_user(words[1]), to = find_user(words[2]);
    if (from < 0 || fixture_.users[static_cast<size_t>(from)].login != words[1])
        return "error no user " + words[1];
    if (to < 0 || to == from || fixture_.users[static_cast<size_t>(to)].login != words[2])
        return "error no user " + words[2];
    if (!has_channel(to))
        return "error no notification channel of " + words[2];
    std::string text = words[3];
    for (size_t i = 4; i < words.size(); ++i)
        text += " " + words[i];
    // The running chat of the two, or a new one that waits for the user.
    int line = 0;
    bool connected = false, started = false;
    with_data([&](Pbx_Gate_Data& d) {
        for (Pbx_Gate_Data::Chat& c : d.chats)
            if (!c.ended && c.caller == from && c.callee == to)
            {
                line = c.callee_line;
                connected = c.connected;
                if (!connected)
                    c.waiting_texts.push_back(text);
                return;
            }
        const int caller_line = d.next_line++;
        line = d.next_line++;
        d.calls[line] = fixture_.users[static_cast<size_t>(from)].login;
        Pbx_Gate_Data::Chat chat{from, to, caller_line, line, false, false, {text}};
        d.chats.push_back(chat);
        started = true;
    });
    if (started)
    {
        journal_->write("AT_CLIENT_GATE chat from " + words[1] + " to " + words[2] + " line " + std::to_string(line));
        CLNT_Command setup = command_of(line, CLNT_SETUP);
        setup.Body.ring_info().From = address_of(*this, from);
        return push("Client2UI", "Command", Pbx_Xdr_Hex<CLNT_Command, &XDR_CLNT_Command>(setup), to);
    }
    if (!connected)
        return "ok";
    push_chat_text(to, line, text);
    return "ok";
}

void Pbx_Gate::chat_message(int user, const t_message_info& message)
{
    int other = -1, other_line = 0;
    size_t index = 0;
    if (!with_data([&](Pbx_Gate_Data& d) { return other_side(d, user, message.Line, &other, &other_line, &index); }))
        return;
    CLNT_Command text = command_of(other_line, CLNT_MESSAGE);
    text.Body.Message().Line = other_line;
    std::memcpy(text.Body.Message().Message, message.Message, sizeof(message.Message));
    push("Client2UI", "Command", Pbx_Xdr_Hex<CLNT_Command, &XDR_CLNT_Command>(text), other);
}

void Pbx_Gate::chat_disconnect(int user, int line)
{
    int other = -1, other_line = 0;
    size_t index = 0;
    const bool found = with_data([&](Pbx_Gate_Data& d) {
        if (!other_side(d, user, line, &other, &other_line, &index))
            return false;
        d.chats[index].ended = true;
        d.calls.erase(other_line);
        return true;
    });
    if (!found)
        return;
    CLNT_Command disc = command_of(other_line, CLNT_DISC);
    push("Client2UI", "Command", Pbx_Xdr_Hex<CLNT_Command, &XDR_CLNT_Command>(disc), other);
}

void Pbx_Gate::ims_deliver(int user, const IPC_IMS_Node::ims_msg_wrapper& message)
{
    if (user < 0)
        return;
    const std::string to = text_of(message.full_addr.To.LogAddr.Phn__);
    const int addressee = find_user(to);
    const int forced = with_data([](Pbx_Gate_Data& d) { return d.ims_answer; });
    // Only a message between two users who have notification channels is
    // routed; anything else only journals, unless an answer is forced.
    if (forced == 0 && (addressee < 0 || addressee == user || !has_channel(addressee) || !has_channel(user)))
        return;
    if (forced != 0)
    {
        // The PBX answers for the addressee: the acknowledgement comes from
        // the address the message was sent to.
        IPC_IMS_Node::ims_msg_ack ack{};
        ack.msg_id = message.msg_id;
        ack.req_id = message.req_id;
        ack.ack_type = static_cast<IPC_IMS_Node::Delivery_ACK_Type>(forced);
        ack.full_addr.From = addressee >= 0 ? address_of(*this, addressee) : message.full_addr.To;
        if (addressee < 0)
            chats_copy_text(ack.full_addr.From.LogAddr.Display__, to);
        ack.full_addr.To = address_of(*this, user);
        ack.sender_stack = STACK_IMS_SERVER;
        push("IMS_Node", "SendAck",
             Pbx_Xdr_Hex<IPC_IMS_Node::ims_msg_ack, &IPC_IMS_Node::XDR_ims_msg_ack>(ack), user);
        return;
    }
    IPC_IMS_Node::ims_msg_wrapper delivered{};
    delivered.msg_id = message.msg_id;
    delivered.req_id = with_data([](Pbx_Gate_Data& d) { return d.next_ims_request++; });
    delivered.body = message.body;
    delivered.timestamp = static_cast<ESL_INT32>(time(nullptr));
    delivered.full_addr.From = address_of(*this, user);
    delivered.full_addr.To = address_of(*this, addressee);
    delivered.sender_stack = STACK_IMS_SERVER;
    push("IMS_Node", "DeliverMsg",
         Pbx_Xdr_Hex<IPC_IMS_Node::ims_msg_wrapper, &IPC_IMS_Node::XDR_ims_msg_wrapper>(delivered), addressee);
}

void Pbx_Gate::ims_ack(int user, const IPC_IMS_Node::ims_msg_ack& ack)
{
    // The addressee's acknowledgement goes back to the sender it names.
    const int sender = find_user(text_of(ack.full_addr.To.LogAddr.Phn__));
    if (user < 0 || sender < 0)
        return;
    push("IMS_Node", "SendAck", Pbx_Xdr_Hex<IPC_IMS_Node::ims_msg_ack, &IPC_IMS_Node::XDR_ims_msg_ack>(ack), sender);
}

std::string Pbx_Gate::ims_command(const std::vector<std::string>& words)
{
    if (words.size() != 2)
        return "error ims-ack deliver|saved|not-found|no-permission|error";
    const std::string& kind = words[1];
    int answer = -1;
    if (kind == "deliver")
        answer = 0;
    else if (kind == "saved")
        answer = IPC_IMS_Node::IMS_SAVED;
    else if (kind == "not-found")
        answer = IPC_IMS_Node::IMS_RECEPIENT_NOT_FOUND;
    else if (kind == "no-permission")
        answer = IPC_IMS_Node::IMS_NO_PERMISSION;
    else if (kind == "error")
        answer = IPC_IMS_Node::IMS_ERROR;
    if (answer < 0)
        return "error unknown acknowledgement " + kind;
    with_data([&](Pbx_Gate_Data& d) { d.ims_answer = answer; });
    return "ok";
}
