#include "Pbx_Control.h"

#include <chrono>
#include <optional>
#include <set>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "Pbx_Application.h"
#include "Pbx_Files.h"
#include "Pbx_Fixture.h"
#include "Pbx_Gate.h"
#include "Pbx_State.h"
#include "Pbx_Update.h"

namespace
{
// How long "drop" waits for the dropped sockets to be closed.
const unsigned DROP_WAIT_MS = 5000;

std::optional<Login_Result> parse_login_result(const std::string& text)
{
    for (int v = Login_ForceChangePassword; v <= Login_NonHomeQVNode; ++v)
        if (text == std::to_string(v) || text == __E2S_Login_Result(static_cast<Login_Result>(v)))
            return static_cast<Login_Result>(v);
    return std::nullopt;
}
// A TURM_LocationReason by name (LLR_Failed) or number.
std::optional<TURM_LocationReason> parse_location_reason(const std::string& text)
{
    for (int v = LLR_Success; v <= LLR_InvalidUser; ++v)
        if (text == std::to_string(v) || text == __E2S_TURM_LocationReason(static_cast<TURM_LocationReason>(v)))
            return static_cast<TURM_LocationReason>(v);
    return std::nullopt;
}

// 1..1000.
bool parse_count(const std::string& text, int* count)
{
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *count = std::stoi(text);
    return *count >= 1 && *count <= 1000;
}
} // namespace

Pbx_Control::Pbx_Control(Pbx_State* state, const std::map<t_app_type, Pbx_Application*>& applications,
                         Pbx_Gate* gate)
    : state_(state), applications_(applications), gate_(gate)
{
}

std::string Pbx_Control::gate_command(const std::vector<std::string>& words, const std::string& line)
{
    const std::string& command = words[0];
    if (gate_ == nullptr)
        return "error the fixture has no client gate";
    if (command == "login-result" && words.size() == 2)
    {
        if (words[1] == "check")
        {
            gate_->force_login_result(std::nullopt);
            return "ok";
        }
        const auto result = parse_login_result(words[1]);
        if (!result)
            return "error unknown Login_Result " + words[1];
        gate_->force_login_result(result);
        return "ok";
    }
    if (command == "stall" && words.size() == 2)
    {
        gate_->stall(words[1]);
        return "ok";
    }
    if (command == "release" && words.size() == 1)
    {
        gate_->release();
        return "ok";
    }
    if (command == "rules" && words.size() == 2 && words[1] == "fail")
    {
        gate_->fail_next_rule_request();
        return "ok";
    }
    if (command == "preferences" && words.size() == 2 && words[1] == "fail")
    {
        gate_->fail_next_preferences_request();
        return "ok";
    }
    if (command == "callback-take" && words.size() == 2)
    {
        if (words[1] == "normal")
            gate_->set_callback_take(Pbx_Gate::Callback_Take::normal);
        else if (words[1] == "empty")
            gate_->set_callback_take(Pbx_Gate::Callback_Take::empty);
        else if (words[1] == "fail")
            gate_->set_callback_take(Pbx_Gate::Callback_Take::fail);
        else
            return "error unknown callback-take " + words[1];
        return "ok";
    }
    if (command == "park")
        return gate_->park_command(words);
    if (command == "presence")
        return gate_->presence_command(words);
    if (command == "chat")
        return gate_->chat_command(words);
    if (command == "vm")
        return gate_->vm_command(words);
    if (command == "buddies")
        return gate_->buddies_command(words);
    if (command == "roaming")
        return gate_->roaming_command(words);
    if (command == "blocks")
        return gate_->blocks_command(words);
    if (command == "cdr")
        return gate_->cdr_command(words);
    if (command == "locations" && (words.size() == 3 || words.size() == 4) && words[1] == "reason")
    {
        const auto reason = parse_location_reason(words[2]);
        int count = 1;
        if (words.size() == 4 && !parse_count(words[3], &count))
            return "error bad count " + words[3];
        if (!reason)
            return "error unknown TURM_LocationReason " + words[2];
        gate_->queue_location_reason(*reason, count);
        return "ok";
    }
    if (command == "location-set" && words.size() >= 2)
    {
        if (words[1] == "accept" && words.size() == 2)
        {
            gate_->force_location_answer(std::nullopt);
            return "ok";
        }
        const auto reason = words.size() == 3 && words[1] == "refuse" ? parse_location_reason(words[2]) : std::nullopt;
        if (!reason)
            return "error unknown location-set " + words[1];
        gate_->force_location_answer(reason);
        return "ok";
    }
    if (command == "phone")
        return gate_->phone_command(words);
    if (command == "service")
        return gate_->service_command(words);
    if (command == "directory")
        return gate_->directory_command(words);
    if (command == "speed-dial")
        return gate_->speed_dial_command(words);
    if (command == "callback-available")
        return gate_->callback_available_command(words);
    if (command == "push" && (words.size() == 3 || words.size() == 4))
        return gate_->push(words[1], words[2], words.size() == 4 ? words[3] : std::string());
    if (command == "push-to" && (words.size() == 4 || words.size() == 5))
    {
        const int user = gate_->find_user(words[1]);
        if (user < 0)
            return "error no user " + words[1];
        return gate_->push(words[2], words[3], words.size() == 5 ? words[4] : std::string(), user);
    }
    if (command == "ims-ack")
        return gate_->ims_command(words);
    if (command == "flood-empty" && words.size() == 2)
    {
        char* end = nullptr;
        const long ms = std::strtol(words[1].c_str(), &end, 10);
        if (words[1].empty() || *end != '\0' || ms < 1 || ms > 600000)
            return "error bad duration " + words[1];
        return gate_->flood_empty(static_cast<int>(ms));
    }
    return "error unknown command " + line;
}

std::string Pbx_Control::files_command(const std::vector<std::string>& words, const std::string& line)
{
    if (files_ == nullptr)
        return "error no file areas";
    const std::string sub = words.size() >= 2 ? words[1] : std::string();
    if (sub == "block" && words.size() == 3)
    {
        char* end = nullptr;
        const unsigned long size = std::strtoul(words[2].c_str(), &end, 10);
        if (*end != '\0' || size == 0 || size > Pbx_Files::max_block_size)
            return "error bad block size " + words[2];
        files_->set_block_size(size);
        return "ok";
    }
    if (sub == "fail" && words.size() == 3)
    {
        if (words[2] == "none")
            files_->clear_failing();
        else
            files_->set_failing(words[2]);
        return "ok";
    }
    if (sub == "empty-blocks" && words.size() == 3 && (words[2] == "on" || words[2] == "off"))
    {
        files_->set_empty_blocks(words[2] == "on");
        return "ok";
    }
    if (sub == "length" && words.size() == 3)
    {
        if (words[2] == "real")
        {
            files_->set_announced_length(std::nullopt);
            return "ok";
        }
        char* end = nullptr;
        const unsigned long length = std::strtoul(words[2].c_str(), &end, 10);
        if (words[2].empty() || *end != '\0' || length > 0x7FFFFFFFul)
            return "error bad length " + words[2];
        files_->set_announced_length(static_cast<ESL_INT32>(length));
        return "ok";
    }
    if (sub == "stall" && words.size() == 3)
    {
        files_->stall(words[2]);
        return "ok";
    }
    if (sub == "release" && words.size() == 2)
    {
        files_->release();
        return "ok";
    }
    return "error unknown command " + line;
}

std::string Pbx_Control::update_command(const std::vector<std::string>& words, const std::string& line)
{
    if (update_ == nullptr)
        return "error no update service";
    const std::string sub = words.size() >= 2 ? words[1] : std::string();
    if (sub == "accept" && words.size() >= 3)
    {
        std::set<std::string> accepted;
        if (!(words.size() == 3 && words[2] == "none"))
            accepted.insert(words.begin() + 2, words.end());
        update_->set_accepted(accepted);
        return "ok";
    }
    if (sub == "read-fail" && words.size() == 3 && (words[2] == "on" || words[2] == "off"))
    {
        update_->set_read_fails(words[2] == "on");
        return "ok";
    }
    return "error unknown command " + line;
}

Pbx_Application* Pbx_Control::listener(t_app_type app) const
{
    const auto found = applications_.find(app);
    return found == applications_.end() ? nullptr : found->second;
}

std::string Pbx_Control::handle(const std::string& line, bool* quit)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    if (words.empty())
        return "error empty command";
    const std::string& command = words[0];

    if (command == "quit" && words.size() == 1)
    {
        *quit = true;
        return "bye";
    }
    if ((command == "register" || command == "unregister") && words.size() == 2)
    {
        const auto app = Pbx_Parse_App_Type(words[1]);
        if (!app)
            return "error unknown application " + words[1];
        state_->set_registered(*app, command == "register");
        return "ok";
    }
    if (command == "connections" && words.size() == 2)
    {
        const auto app = Pbx_Parse_App_Type(words[1]);
        Pbx_Application* a = app ? listener(*app) : nullptr;
        if (a == nullptr)
            return "error no listener for " + words[1];
        return "connections " + std::to_string(a->open_connections());
    }
    if ((command == "drop" || command == "down" || command == "up") && words.size() == 2)
    {
        const auto app = Pbx_Parse_App_Type(words[1]);
        Pbx_Application* a = app ? listener(*app) : nullptr;
        if (a == nullptr)
            return "error no listener for " + words[1];
        if (command == "up")
        {
            a->set_refusing(false);
            return "ok";
        }
        // A dead application refuses first, so that no client gets back in
        // between.
        if (command == "down")
            a->set_refusing(true);
        // Answered once the sockets are closed, so that the peer's next
        // request finds them closed.
        size_t left = 0;
        const size_t dropped = a->drop(DROP_WAIT_MS, &left);
        if (left != 0)
            return "error still open " + std::to_string(left);
        return (command == "down" ? "down " : "dropped ") + std::to_string(dropped);
    }
    if (command == "files")
        return files_command(words, line);
    if (command == "update")
        return update_command(words, line);
    // The update service's members stall without a gate; release frees
    // both sides.
    if (command == "stall" && words.size() == 2 && words[1].rfind("UI_Update.", 0) == 0)
    {
        if (update_ == nullptr)
            return "error no update service";
        update_->stall(words[1]);
        return "ok";
    }
    if (command == "release" && words.size() == 1 && update_ != nullptr)
    {
        update_->release();
        if (gate_ == nullptr)
            return "ok";
    }
    if (command == "login-result" || command == "stall" || command == "release" || command == "push" ||
        command == "push-to" || command == "ims-ack" || command == "park" || command == "presence" ||
        command == "chat" ||
        command == "flood-empty" || command == "callback-take" || command == "phone" || command == "service" ||
        command == "directory" || command == "speed-dial" || command == "cdr" ||
        command == "callback-available" || command == "locations" || command == "location-set" || command == "rules" || command == "preferences" ||
        command == "buddies" || command == "roaming" || command == "blocks" || command == "vm")
        return gate_command(words, line);
    if (command == "wait-closed" && words.size() == 3)
    {
        char* end = nullptr;
        const unsigned long timeout = std::strtoul(words[2].c_str(), &end, 10);
        if (*end != '\0' || timeout > 600000)
            return "error bad time-out " + words[2];
        std::vector<Pbx_Application*> targets;
        if (words[1] == "all")
            for (const auto& entry : applications_)
                targets.push_back(entry.second);
        else
        {
            const auto app = Pbx_Parse_App_Type(words[1]);
            Pbx_Application* a = app ? listener(*app) : nullptr;
            if (a == nullptr)
                return "error no listener for " + words[1];
            targets.push_back(a);
        }
        // One budget for all: each waits only for what is left of it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
        size_t open = 0;
        for (Pbx_Application* a : targets)
        {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (!a->wait_closed(left.count() > 0 ? static_cast<unsigned>(left.count()) : 0))
                open += a->open_connections();
        }
        return open == 0 ? "closed" : "open " + std::to_string(open);
    }
    return "error unknown command " + line;
}
