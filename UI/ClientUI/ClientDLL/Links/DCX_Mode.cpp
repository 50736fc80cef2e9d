#include "DCX_Mode.h"

#include <cctype>
#include <fstream>
#include <iterator>

#include "QVUILibU.h"

namespace
{

// The value after "dcx" and the character that follows it: leading blanks
// and a sign allowed, reading stops at the first non-digit; wraps as the
// 32-bit number it is stored in.
ESL_INT32 Number(const std::string& text)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        negative = text[at++] == '-';
    ESL_UINT32 value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = value * 10u + static_cast<ESL_UINT32>(text[at] - '0');
    return static_cast<ESL_INT32>(negative ? 0u - value : value);
}

} // namespace

namespace DCX_Mode
{
bool parse(const std::vector<std::string>& arguments, ESL_INT32* value)
{
    for (const std::string& argument : arguments)
    {
        if (argument.size() >= 3 && std::tolower(static_cast<unsigned char>(argument[0])) == 'd' &&
            std::tolower(static_cast<unsigned char>(argument[1])) == 'c' &&
            std::tolower(static_cast<unsigned char>(argument[2])) == 'x')
        {
            *value = argument.size() > 4 ? Number(argument.substr(4)) : 0;
            return true;
        }
    }
    *value = 0;
    return false;
}

std::vector<std::string> process_arguments()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t at = 0;
    while (at < all.size())
    {
        size_t end = all.find('\0', at);
        if (end == std::string::npos)
            end = all.size();
        arguments.emplace_back(all, at, end - at);
        at = end + 1;
    }
    if (!arguments.empty())
        arguments.erase(arguments.begin());
    return arguments;
}
} // namespace DCX_Mode

DCX_Mode_State::DCX_Mode_State(Arguments arguments) : arguments_(arguments) {}

bool DCX_Mode_State::is_mode(ESL_INT32* value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!parsed_)
    {
        active_ = DCX_Mode::parse(arguments_(), &value_);
        parsed_ = true;
    }
    if (value != nullptr)
        *value = value_;
    return active_;
}

void DCX_Mode_State::enforce(ESL_INT32 value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    parsed_ = true;
    active_ = true;
    value_ = value;
}

namespace
{
DCX_Mode_State& Process_Mode()
{
    static DCX_Mode_State state(&DCX_Mode::process_arguments);
    return state;
}
} // namespace

bool CMN_Is_DCX_Mode(ESL_INT32* value)
{
    return Process_Mode().is_mode(value);
}

void CMN_Enforce_DCX_Mode(ESL_INT32 value)
{
    Process_Mode().enforce(value);
}
