#pragma once

// The invalid-cast error of the models whose Assign takes only objects of
// its own kind: "Cannot assign a <source class> to a <receiver class>"
// ("nil" for a missing source).

#include <QString>

#include <stdexcept>

class EInvalidCast final : public std::runtime_error
{
public:
    explicit EInvalidCast(const QString& message) : std::runtime_error(message.toStdString()) {}
};

[[noreturn]] inline void RaiseInvalidCast(const char* sourceClass, const char* receiverClass)
{
    throw EInvalidCast(QStringLiteral("Cannot assign a %1 to a %2")
                           .arg(QString::fromLatin1(sourceClass), QString::fromLatin1(receiverClass)));
}
