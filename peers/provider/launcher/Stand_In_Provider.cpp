#include "Stand_In_Provider.h"

namespace
{
const int START_TIMEOUT_MS = 10000;

std::vector<std::string> Command_Line(const Stand_In_Provider::Options& options,
                                      const std::vector<std::string>& arguments)
{
    std::vector<std::string> args = {options.program};
    if (!options.journal.empty())
    {
        args.push_back("--journal");
        args.push_back(options.journal);
    }
    args.insert(args.end(), arguments.begin(), arguments.end());
    return args;
}
} // namespace

Stand_In_Provider::Stand_In_Provider(const Options& options,
                                     const std::vector<std::string>& arguments)
    : options_(options), process_("the stand-in provider", Command_Line(options, arguments))
{
    back_port_ = process_.await_ready("QVOR_Back_Adapter", START_TIMEOUT_MS);
}

Stand_In_Provider::~Stand_In_Provider() = default;

int Stand_In_Provider::stop()
{
    return process_.stop();
}

std::string Stand_In_Provider::command(const std::string& line, int timeout_ms)
{
    return process_.command(line, timeout_ms);
}

std::vector<std::string> Stand_In_Provider::journal() const
{
    return Read_Journal(options_.journal);
}
