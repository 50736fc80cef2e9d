#include "Stand_In_Provider.h"

Stand_In_Provider::Stand_In_Provider(const Options& options,
                                     const std::vector<std::string>& arguments)
    : options_(options),
      process_("the stand-in provider",
               Stand_In_Command_Line(options.program, {}, options.journal, arguments))
{
    back_port_ = process_.await_ready("QVOR_Back_Adapter", STAND_IN_START_TIMEOUT_MS);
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
