#include "Stand_In_Companion.h"

#include <sstream>
#include <stdexcept>

namespace
{
const int START_TIMEOUT_MS = 10000;

std::vector<std::string> Command_Line(const Stand_In_Companion::Options& options,
                                      const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = {options.program, "--port", "0"};
    if (!options.journal.empty())
    {
        args.push_back("--journal");
        args.push_back(options.journal);
    }
    args.insert(args.end(), arguments.begin(), arguments.end());
    return args;
}
} // namespace

Stand_In_Companion::Stand_In_Companion(const Options& options,
                                       const std::vector<std::string>& arguments)
    : options_(options), process_("the stand-in companion", Command_Line(options, arguments))
{
    for (;;)
    {
        const std::string line = process_.read_line(START_TIMEOUT_MS);
        if (line == "ready")
            break;
        std::istringstream words(line);
        std::string listening, name;
        unsigned port = 0;
        if (!(words >> listening >> name >> port) || listening != "listening" ||
            name != "DCX_Interface" || port == 0 || port > 65535)
            throw std::runtime_error("unexpected line from the stand-in companion: " + line);
        port_ = static_cast<unsigned short>(port);
    }
}

Stand_In_Companion::~Stand_In_Companion() = default;

int Stand_In_Companion::stop()
{
    return process_.stop();
}

std::string Stand_In_Companion::command(const std::string& line, int timeout_ms)
{
    return process_.command(line, timeout_ms);
}

std::vector<std::string> Stand_In_Companion::journal() const
{
    return Read_Journal(options_.journal);
}
