#include "Pbx_Fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "qvplatform/win_socket.h"

namespace
{

std::string trim(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

// Everything from an unquoted '#' or ';' on is a comment.
std::string strip_comment(const std::string& s)
{
    const size_t at = s.find_first_of("#;");
    return at == std::string::npos ? s : s.substr(0, at);
}

bool parse_int(const std::string& text, int* out)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || value < -0x7FFFFFFFL || value > 0x7FFFFFFFL)
        return false;
    *out = static_cast<int>(value);
    return true;
}

bool parse_bool(const std::string& text, bool* out)
{
    if (text == "yes" || text == "true" || text == "1")
        *out = true;
    else if (text == "no" || text == "false" || text == "0")
        *out = false;
    else
        return false;
    return true;
}

} // namespace

const Pbx_Application_Fixture* Pbx_Fixture::find(t_app_type app) const
{
    for (const Pbx_Application_Fixture& a : applications)
        if (a.app == app)
            return &a;
    return nullptr;
}

std::optional<t_app_type> Pbx_Parse_App_Type(const std::string& text)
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

bool Pbx_Parse_Fixture(const std::string& text, const std::string& base_dir, Pbx_Fixture* out,
                       std::string* error)
{
    Pbx_Fixture fixture;
    fixture.applications.push_back(Pbx_Application_Fixture());
    enum class Section { none, system, application, update } section = Section::none;
    Pbx_Application_Fixture* current = nullptr;

    std::istringstream lines(text);
    std::string raw;
    int number = 0;
    auto fail = [&](const std::string& why) {
        *error = "fixture line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, raw))
    {
        ++number;
        const std::string line = trim(strip_comment(raw));
        if (line.empty())
            continue;
        if (line.front() == '[')
        {
            if (line.back() != ']')
                return fail("section header without ']'");
            const std::string name = trim(line.substr(1, line.size() - 2));
            if (name == "system")
                section = Section::system;
            else if (name == "update")
                section = Section::update;
            else if (name.rfind("application ", 0) == 0)
            {
                const std::optional<t_app_type> app = Pbx_Parse_App_Type(trim(name.substr(12)));
                if (!app)
                    return fail("unknown application type in [" + name + "]");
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
            else
                return fail("unknown section [" + name + "]");
            continue;
        }
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            return fail("expected 'key = value'");
        const std::string key = trim(line.substr(0, equals));
        const std::string value = trim(line.substr(equals + 1));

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
                fixture.address = QvInetAddr(value.c_str());
                ok = fixture.address != INADDR_NONE_HOST;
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
                std::istringstream versions(value);
                std::string version;
                while (std::getline(versions, version, ','))
                    if (!trim(version).empty())
                        fixture.accepted_versions.insert(trim(version));
                ok = true;
            }
            else if (key.rfind("file ", 0) == 0 && !trim(key.substr(5)).empty() && !value.empty())
            {
                const std::string path = value.front() == '/' ? value : base_dir + "/" + value;
                fixture.files[trim(key.substr(5))] = path;
                ok = true;
            }
            break;
        }
        if (!ok)
            return fail("bad setting '" + key + "'");
    }
    *out = fixture;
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
    std::ostringstream text;
    text << in.rdbuf();
    const size_t slash = path.find_last_of('/');
    const std::string base_dir = slash == std::string::npos ? "." : path.substr(0, slash);
    return Pbx_Parse_Fixture(text.str(), base_dir, out, error);
}
