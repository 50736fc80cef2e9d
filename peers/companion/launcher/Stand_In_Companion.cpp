#include "Stand_In_Companion.h"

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
    port_ = process_.await_ready("DCX_Interface", START_TIMEOUT_MS);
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
