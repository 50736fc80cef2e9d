#include "EConvertError.h"

EConvertError::EConvertError(const QString& message) : std::runtime_error(message.toStdString()) {}
