#include "Idl_Error.h"

namespace qvidl
{

static std::string format_error(const Idl_Location& location, const std::string& text)
{
    return location.file + ":" + std::to_string(location.line) + ": error: " + text;
}

Idl_Error::Idl_Error(const Idl_Location& location, const std::string& text)
    : std::runtime_error(format_error(location, text)), location_(location), text_(text)
{
}

} // namespace qvidl
