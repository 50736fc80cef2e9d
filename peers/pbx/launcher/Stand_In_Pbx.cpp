#include "Stand_In_Pbx.h"

#include <sstream>
#include <stdexcept>

Stand_In_Pbx::Stand_In_Pbx(const Options& options, const std::vector<std::string>& arguments)
    : options_(options),
      process_("the stand-in PBX",
               Stand_In_Command_Line(options.program,
                                     {"--fixture", options.fixture, "--base-port", "0"},
                                     options.journal, arguments))
{
    for (;;)
    {
        const std::string line = process_.read_line(STAND_IN_START_TIMEOUT_MS);
        if (line == "ready")
            break;
        std::istringstream words(line);
        std::string listening, name;
        int type = -1;
        unsigned port = 0;
        if (!(words >> listening >> type >> name >> port) || listening != "listening" || type < 0 ||
            type >= AT_TOTAL || port == 0 || port > 65535)
            throw std::runtime_error("unexpected line from the stand-in PBX: " + line);
        ports_[static_cast<t_app_type>(type)] = static_cast<unsigned short>(port);
    }
}

Stand_In_Pbx::~Stand_In_Pbx() = default;

int Stand_In_Pbx::stop()
{
    return process_.stop();
}

void Stand_In_Pbx::kill_hard()
{
    process_.kill_hard();
}

unsigned short Stand_In_Pbx::port(t_app_type app) const
{
    const auto found = ports_.find(app);
    return found == ports_.end() ? 0 : found->second;
}

std::string Stand_In_Pbx::command(const std::string& line, int timeout_ms)
{
    return process_.command(line, timeout_ms);
}

std::vector<std::string> Stand_In_Pbx::journal() const
{
    return Read_Journal(options_.journal);
}
