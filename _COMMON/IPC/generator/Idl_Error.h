#pragma once

// The one error of the generator: a wrong description, reported as
// "file:line: error: text" so that editors and CI logs point at the line.

#include "Idl_Model.h"

#include <stdexcept>
#include <string>

namespace qvidl
{

class Idl_Error final : public std::runtime_error
{
public:
    Idl_Error(const Idl_Location& location, const std::string& text);

    const Idl_Location& location() const { return location_; }
    const std::string& text() const { return text_; }

private:
    Idl_Location location_;
    std::string text_;
};

} // namespace qvidl
