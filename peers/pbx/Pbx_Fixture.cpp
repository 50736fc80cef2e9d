#include "Pbx_Fixture.h"

#include <cstdlib>
#include <fstream>
#include <algorithm>
#include <string_view>

#include "IPC_ClientTypes.h"
#include "Pbx_Xdr.h"
#include "qvplatform/win_socket.h"

namespace
{

// The fixture is read through views of its text: a fixture of 50,000 users
// is a few hundred thousand lines, and a string made for every line, key and
// value would cost more than the rest of the stand-in's start.
// Plain loops: find_first_of and its kin call memchr once per character.
bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trim(std::string_view s)
{
    size_t first = 0, last = s.size();
    while (first < last && is_blank(s[first]))
        ++first;
    while (last > first && is_blank(s[last - 1]))
        --last;
    return s.substr(first, last - first);
}

// Everything from an unquoted '#' or ';' on is a comment.
std::string_view strip_comment(std::string_view s)
{
    for (size_t at = 0; at < s.size(); ++at)
        if (s[at] == '#' || s[at] == ';')
            return s.substr(0, at);
    return s;
}

bool parse_int(std::string_view text, int* out)
{
    if (text.empty())
        return false;
    const std::string copy(text);
    char* end = nullptr;
    const long value = std::strtol(copy.c_str(), &end, 10);
    if (*end != '\0' || value < -0x7FFFFFFFL || value > 0x7FFFFFFFL)
        return false;
    *out = static_cast<int>(value);
    return true;
}

// A Client_Presence by name (Client_Busy) or number.
bool parse_presence(std::string_view text, int* out)
{
    for (int v = Client_LoggedOut; v <= Client_OnThePhone; ++v)
        if (text == std::to_string(v) || text == __E2S_Client_Presence(static_cast<Client_Presence>(v)))
        {
            *out = v;
            return true;
        }
    return false;
}

bool parse_bool(std::string_view text, bool* out)
{
    if (text == "yes" || text == "true" || text == "1")
        *out = true;
    else if (text == "no" || text == "false" || text == "0")
        *out = false;
    else
        return false;
    return true;
}

// A setting of a gate data section; false for an unknown key or bad value.
template <class T> bool set_int(std::string_view value, T* out)
{
    int v = 0;
    if (!parse_int(value, &v))
        return false;
    *out = v;
    return true;
}

bool parse_address(std::string_view value, unsigned* out)
{
    *out = QvInetAddr(std::string(value).c_str());
    return *out != INADDR_NONE_HOST;
}

} // namespace

const Pbx_Gate_User* Pbx_Gate_Fixture::user(const std::string& login) const
{
    const int i = user_index(login);
    return i < 0 ? nullptr : &users[static_cast<size_t>(i)];
}

const Pbx_Gate_Service* Pbx_Gate_Fixture::service(const std::string& name) const
{
    for (const Pbx_Gate_Service& s : services)
        if (s.name == name)
            return &s;
    return nullptr;
}

int Pbx_Gate_Fixture::user_index(const std::string& login) const
{
    const auto found = user_by_login_.find(login);
    return found == user_by_login_.end() ? -1 : static_cast<int>(found->second);
}

bool Pbx_Gate_Fixture::add_user(const std::string& login)
{
    if (!user_by_login_.emplace(login, users.size()).second)
        return false;
    users.push_back(Pbx_Gate_User());
    users.back().login = login;
    return true;
}

void Pbx_Gate_Fixture::reserve_users(size_t count)
{
    users.reserve(count);
    user_by_login_.reserve(count);
}

const Pbx_Application_Fixture* Pbx_Fixture::find(t_app_type app) const
{
    for (const Pbx_Application_Fixture& a : applications)
        if (a.app == app)
            return &a;
    return nullptr;
}

std::optional<t_app_type> Pbx_Parse_App_Type(std::string_view text)
{
    int number = 0;
    if (parse_int(text, &number))
    {
        if (number < 0 || number >= AT_TOTAL)
            return std::nullopt;
        return static_cast<t_app_type>(number);
    }
    for (int i = 0; i < AT_TOTAL; ++i)
        if (text == __E2S_t_app_type(static_cast<t_app_type>(i)))
            return static_cast<t_app_type>(i);
    return std::nullopt;
}

namespace
{

// How many lines of the text begin with the header start given: an upper
// bound of the sections of a kind, for reserving room before the parse.
size_t count_headers(std::string_view text, std::string_view start)
{
    size_t count = 0;
    for (size_t at = text.find(start); at != std::string_view::npos; at = text.find(start, at + start.size()))
        count += at == 0 || text[at - 1] == '\n';
    return count;
}

} // namespace

bool Pbx_Parse_Fixture(const std::string& text, const std::string& base_dir, Pbx_Fixture* out,
                       std::string* error)
{
    Pbx_Fixture fixture;
    fixture.applications.push_back(Pbx_Application_Fixture());
    enum class Section
    {
        none,
        system,
        application,
        update,
        files,
        gate,
        user,
        device,
        group,
        service,
        location,
        speed_dial,
        profile,
        rule,
        cdr,
        mail,
        records
    } section = Section::none;
    Pbx_Application_Fixture* current = nullptr;
    Pbx_Gate_Fixture& gate = fixture.gate;

    const std::string_view all(text);
    gate.reserve_users(count_headers(all, "[user "));
    gate.speed_dials.reserve(count_headers(all, "[speed_dial "));
    int number = 0;
    auto fail = [&](const std::string& why) {
        *error = "fixture line " + std::to_string(number) + ": " + why;
        return false;
    };
    for (size_t next = 0; next < all.size();)
    {
        const size_t end = std::min(all.find('\n', next), all.size());
        const std::string_view raw = all.substr(next, end - next);
        next = end + 1;
        ++number;
        const std::string_view line = trim(strip_comment(raw));
        if (line.empty())
            continue;
        if (line.front() == '[')
        {
            if (line.back() != ']')
                return fail("section header without ']'");
            const std::string_view name = trim(line.substr(1, line.size() - 2));
            if (name == "system")
                section = Section::system;
            else if (name == "update")
                section = Section::update;
            else if (name == "files")
                section = Section::files;
            else if (name.rfind("application ", 0) == 0)
            {
                const std::optional<t_app_type> app = Pbx_Parse_App_Type(trim(name.substr(12)));
                if (!app)
                    return fail("unknown application type in [" + std::string(name) + "]");
                section = Section::application;
                current = nullptr;
                for (Pbx_Application_Fixture& a : fixture.applications)
                    if (a.app == *app)
                        current = &a;
                if (current == nullptr)
                {
                    fixture.applications.push_back(Pbx_Application_Fixture());
                    current = &fixture.applications.back();
                    current->app = *app;
                }
            }
            else if (name == "gate" || name == "records")
            {
                section = name == "gate" ? Section::gate : Section::records;
                gate.serve = true;
            }
            else
            {
                // [<kind> <name>]: one gate object each.
                const size_t space = name.find(' ');
                const std::string_view kind = name.substr(0, space);
                const std::string object(space == std::string_view::npos ? std::string_view() : trim(name.substr(space + 1)));
                static const std::map<std::string, Section, std::less<>> kinds = {
                    {"user", Section::user},         {"device", Section::device},
                    {"group", Section::group},       {"service", Section::service},
                    {"location", Section::location}, {"speed_dial", Section::speed_dial},
                    {"profile", Section::profile},   {"rule", Section::rule},
                    {"cdr", Section::cdr},           {"mail", Section::mail}};
                const auto found = kinds.find(kind);
                if (found == kinds.end())
                    return fail("unknown section [" + std::string(name) + "]");
                if (object.empty())
                    return fail("[" + std::string(kind) + "] needs a name");
                section = found->second;
                gate.serve = true;
                switch (section)
                {
                case Section::user:
                    if (!gate.add_user(object))
                        return fail("user " + object + " given twice");
                    break;
                case Section::device:
                    gate.devices.push_back(Pbx_Gate_Device());
                    gate.devices.back().name = object;
                    break;
                case Section::group:
                    gate.groups.push_back(Pbx_Gate_Item());
                    gate.groups.back().name = object;
                    break;
                case Section::service:
                    gate.services.push_back(Pbx_Gate_Service());
                    gate.services.back().name = object;
                    break;
                case Section::location:
                    gate.locations.push_back(Pbx_Gate_Location());
                    gate.locations.back().name = object;
                    break;
                case Section::rule:
                    gate.rules.push_back(Pbx_Gate_Rule());
                    gate.rules.back().name = object;
                    break;
                case Section::cdr:
                    gate.cdrs.push_back(Pbx_Gate_Cdr());
                    gate.cdrs.back().name = object;
                    break;
                case Section::mail:
                    gate.mails.push_back(Pbx_Gate_Mail());
                    gate.mails.back().name = object;
                    break;
                case Section::speed_dial:
                    gate.speed_dials.push_back(Pbx_Gate_Speed_Dial());
                    if (!parse_int(object, &gate.speed_dials.back().number))
                        return fail("[speed_dial] needs a number");
                    break;
                default:
                    gate.profiles.push_back(Pbx_Gate_Item());
                    gate.profiles.back().name = object;
                    break;
                }
            }
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return fail("expected 'key = value'");
        const std::string_view key = trim(line.substr(0, equals));
        // A rule's text holds '#' and ';' of its own: no comment after it.
        const std::string_view value = section == Section::rule && key == "text"
                                      ? trim(raw.substr(raw.find('=') + 1))
                                      : trim(line.substr(equals + 1));

        bool ok = false;
        switch (section)
        {
        case Section::none:
            return fail("setting outside a section");
        case Section::system:
            if (key == "status")
                ok = parse_int(value, &fixture.status);
            else if (key == "address")
            {
                ok = parse_address(value, &fixture.address);
            }
            break;
        case Section::application:
            if (key == "listen")
                ok = parse_bool(value, &current->listen);
            else if (key == "registered")
                ok = parse_bool(value, &current->registered);
            else if (key == "state")
                ok = parse_int(value, &current->state);
            break;
        case Section::update:
            if (key == "accept")
            {
                for (size_t from = 0; from <= value.size();)
                {
                    const size_t comma = std::min(value.find(',', from), value.size());
                    const std::string_view version = trim(value.substr(from, comma - from));
                    if (!version.empty())
                        fixture.accepted_versions.insert(std::string(version));
                    from = comma + 1;
                }
                ok = true;
            }
            else if (key.rfind("file ", 0) == 0 && !trim(key.substr(5)).empty() && !value.empty())
            {
                const std::string path = value.front() == '/' ? std::string(value) : base_dir + "/" + std::string(value);
                fixture.files[std::string(trim(key.substr(5)))] = path;
                ok = true;
            }
            break;
        case Section::files:
            if (key == "root" && !value.empty())
            {
                fixture.file_root = value.front() == '/' ? std::string(value) : base_dir + "/" + std::string(value);
                ok = true;
            }
            break;
        case Section::gate:
            if (key == "system")
                ok = set_int(value, &gate.system);
            else if (key == "page_server")
                ok = parse_address(value, &gate.page_server);
            break;
        case Section::records:
        {
            Pbx_Bytes bytes;
            ok = !key.empty() && Pbx_Unhex(std::string(value), &bytes);
            if (ok)
                gate.records[std::string(key)] = std::move(bytes);
            break;
        }
        case Section::user:
        {
            Pbx_Gate_User& u = gate.users.back();
            ok = true;
            if (key == "password")
                u.password = value;
            else if (key == "id")
                ok = parse_int(value, &u.id);
            else if (key == "first")
                u.first = value;
            else if (key == "last")
                u.last = value;
            else if (key == "extension")
                u.extension = value;
            else if (key == "sip")
                u.sip = value;
            else if (key == "profile")
                u.profile = value;
            else if (key == "voicemail")
                ok = parse_int(value, &u.voicemail);
            else if (key == "group")
                ok = parse_int(value, &u.group);
            else if (key == "operator_profile")
                u.operator_profile = value;
            else if (key == "operator_service")
                u.operator_services.emplace_back(value);
            else if (key == "admin_profile")
                u.admin_profile = value;
            else if (key == "logged_in")
                u.logged_in.emplace_back(value);
            else if (key == "buddy")
                u.buddies.emplace_back(value);
            else if (key == "observer")
                u.observers.emplace_back(value);
            else if (key == "presence_visible")
                ok = parse_bool(value, &u.presence_visible);
            else if (key == "presence")
                ok = parse_presence(value, &u.presence);
            else
                ok = false;
            break;
        }
        case Section::device:
            if (key == "id")
                ok = parse_int(value, &gate.devices.back().id);
            else if (key == "user")
            {
                gate.devices.back().user = value;
                ok = true;
            }
            else if (key == "active")
                ok = parse_bool(value, &gate.devices.back().active);
            else if (key == "hook")
            {
                ok = value == "on" || value == "off";
                gate.devices.back().off_hook = value == "off";
            }
            break;
        case Section::group:
            ok = key == "id" && parse_int(value, &gate.groups.back().id);
            break;
        case Section::profile:
            ok = key == "id" && parse_int(value, &gate.profiles.back().id);
            break;
        case Section::service:
            ok = true;
            if (key == "id")
                ok = parse_int(value, &gate.services.back().id);
            else if (key == "type")
                ok = parse_int(value, &gate.services.back().type);
            else if (key == "extension")
                gate.services.back().extension = value;
            else
                ok = false;
            break;
        case Section::location:
            ok = true;
            if (key == "id")
                ok = parse_int(value, &gate.locations.back().id);
            else if (key == "timezone")
                gate.locations.back().timezone = value;
            else if (key == "default")
                ok = parse_bool(value, &gate.locations.back().is_default);
            else
                ok = false;
            break;
        case Section::rule:
        {
            Pbx_Gate_Rule& r = gate.rules.back();
            ok = true;
            if (key == "user")
                r.user = value;
            else if (key == "number")
                ok = parse_int(value, &r.number) && r.number >= -32768 && r.number <= 32767;
            else if (key == "enabled")
                ok = parse_bool(value, &r.enabled);
            else if (key == "addressee")
                ok = parse_int(value, &r.addressee);
            else if (key == "address")
                r.address = value;
            else if (key == "command")
            {
                static const std::map<std::string, int, std::less<>> commands = {{"chrForward2User", 0},
                                                                    {"chrForward2Address", 1},
                                                                    {"chrForward2VM", 2},
                                                                    {"chrReject", 3}};
                const auto named = commands.find(value);
                ok = named != commands.end() ? (r.command = named->second, true)
                                             : parse_int(value, &r.command) && r.command >= 0 && r.command <= 3;
            }
            else if (key == "text")
                r.text = value;
            else
                ok = false;
            break;
        }
        case Section::cdr:
        {
            Pbx_Gate_Cdr& c = gate.cdrs.back();
            ok = true;
            if (key == "user")
                c.user = value;
            else if (key == "id")
                ok = parse_int(value, &c.id);
            else if (key == "connect")
                ok = c.connected = parse_int(value, &c.connect);
            else if (key == "end")
                ok = parse_int(value, &c.end);
            else if (key == "caller")
                c.caller = value;
            else if (key == "callee")
                c.callee = value;
            else if (key == "party")
                ok = parse_int(value, &c.party);
            else if (key == "first")
                c.first = value;
            else if (key == "last")
                c.last = value;
            else if (key == "extension")
                c.extension = value;
            else if (key == "direction")
            {
                c.direction = value == "outgoing" ? 1 : value == "incoming" ? 2 : 0;
                ok = c.direction != 0;
            }
            else if (key == "type")
            {
                c.type = value == "voice" ? 1 : value == "chat" ? 2 : -1;
                ok = c.type != -1;
            }
            else if (key == "redirect")
                c.redirect = value;
            else if (key == "service")
                c.service = value;
            else if (key == "notable")
                ok = parse_int(value, &c.notable);
            else if (key == "later")
                ok = parse_bool(value, &c.later);
            else
                ok = false;
            break;
        }
        case Section::mail:
        {
            Pbx_Gate_Mail& m = gate.mails.back();
            ok = true;
            if (key == "user" || key == "service")
                m.box = std::string(key) + " " + std::string(value);
            else if (key == "number")
                ok = parse_int(value, &m.number);
            else if (key == "type")
                ok = parse_int(value, &m.type) && m.type >= 0 && m.type <= 6 && m.type != 3;
            else if (key == "file")
                ok = !(m.file = value).empty() && value.size() < 32;
            else if (key == "size")
                ok = parse_int(value, &m.size);
            else if (key == "duration")
                ok = parse_int(value, &m.duration);
            else if (key == "time")
                ok = parse_int(value, &m.time);
            else if (key == "source")
                m.source = value;
            else if (key == "first")
                m.first = value;
            else if (key == "last")
                m.last = value;
            else if (key == "callback")
                ok = (m.callback = value).size() < 32;
            else
                ok = false;
            break;
        }
        case Section::speed_dial:
            ok = true;
            if (key == "id")
                ok = parse_int(value, &gate.speed_dials.back().id);
            else if (key == "name")
                gate.speed_dials.back().name = value;
            else if (key == "phone")
                gate.speed_dials.back().phone = value;
            else if (key == "sip")
                gate.speed_dials.back().sip = value;
            else
                ok = false;
            break;
        }
        if (!ok)
            return fail("bad setting '" + std::string(key) + "'");
    }
    for (const Pbx_Gate_Rule& r : gate.rules)
        if (!gate.user(r.user))
        {
            *error = "fixture: rule " + r.name + " belongs to unknown user " + r.user;
            return false;
        }
    for (const Pbx_Gate_Cdr& c : gate.cdrs)
        if (!gate.user(c.user))
        {
            *error = "fixture: cdr " + c.name + " belongs to unknown user " + c.user;
            return false;
        }
    for (const Pbx_Gate_Mail& m : gate.mails)
    {
        const bool user = m.box.rfind("user ", 0) == 0;
        const std::string owner = m.box.empty() ? "" : m.box.substr(m.box.find(' ') + 1);
        const Pbx_Gate_User* u = user ? gate.user(owner) : nullptr;
        if (m.box.empty() || (user && (u == nullptr || u->voicemail < 0)) || (!user && !gate.service(owner)))
        {
            *error = "fixture: mail " + m.name + " needs a user with a mailbox or a service";
            return false;
        }
    }
    for (const Pbx_Gate_Device& d : gate.devices)
        if (!d.user.empty() && !gate.user(d.user))
        {
            *error = "fixture: device " + d.name + " belongs to unknown user " + d.user;
            return false;
        }
    for (const Pbx_Gate_User& u : gate.users)
    {
        std::vector<std::string> named = u.operator_services;
        named.insert(named.end(), u.logged_in.begin(), u.logged_in.end());
        for (const std::string& name : named)
            if (!gate.service(name))
            {
                *error = "fixture: user " + u.login + " names unknown service " + name;
                return false;
            }
        for (const std::string& buddy : u.buddies)
            if (!gate.user(buddy) || buddy == u.login)
            {
                *error = "fixture: user " + u.login + " names unknown buddy " + buddy;
                return false;
            }
        if (u.buddies.size() > 32)
        {
            *error = "fixture: user " + u.login + " has more than 32 buddies";
            return false;
        }
        for (const std::string& observer : u.observers)
            if (!gate.user(observer) || observer == u.login)
            {
                *error = "fixture: user " + u.login + " names unknown observer " + observer;
                return false;
            }
        if (u.observers.size() > 32)
        {
            *error = "fixture: user " + u.login + " has more than 32 observers";
            return false;
        }
        if (!u.operator_services.empty() && u.operator_profile.empty())
        {
            *error = "fixture: user " + u.login + " has operator services but no operator_profile";
            return false;
        }
    }
    *out = std::move(fixture);
    return true;
}

bool Pbx_Load_Fixture(const std::string& path, Pbx_Fixture* out, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        *error = "cannot read fixture " + path;
        return false;
    }
    // Read whole in one go, straight into the text parsed.
    std::string text;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0)
    {
        text.resize(static_cast<size_t>(size));
        in.read(text.data(), size);
        text.resize(static_cast<size_t>(in.gcount()));
    }
    if (in.bad())
    {
        *error = "cannot read fixture " + path;
        return false;
    }
    const size_t slash = path.find_last_of('/');
    const std::string base_dir = slash == std::string::npos ? "." : path.substr(0, slash);
    return Pbx_Parse_Fixture(text, base_dir, out, error);
}
