#include "Stand_In_Companion.h"

Stand_In_Companion::Stand_In_Companion(const Options& options,
                                       const std::vector<std::string>& arguments)
    : options_(options),
      process_("the stand-in companion",
               Stand_In_Command_Line(options.program, {"--port", "0"}, options.journal, arguments))
{
    port_ = process_.await_ready("DCX_Interface", STAND_IN_START_TIMEOUT_MS);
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
