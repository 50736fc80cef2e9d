#pragma once

// Raised by the text conversions of the program and its controls ("'%s' is
// not a valid GUID value", "'%s' is not a valid integer value").

#include <QString>

#include <stdexcept>

class EConvertError final : public std::runtime_error
{
public:
    explicit EConvertError(const QString& message);
};
