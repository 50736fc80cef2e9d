#pragma once

// Checks of host names and addresses typed by the user: an IPv4 address in
// dotted form or a domain name whose labels are letters, digits and
// hyphens. Any thread.

#include <QString>

#include <stdexcept>

// A host that is neither; the message says why, in the user's language.
class EIPDomainError final : public std::runtime_error
{
public:
    explicit EIPDomainError(const QString& message);
    QString Message() const { return FMessage; }

private:
    QString FMessage;
};

// Raises EIPDomainError unless the text is an IPv4 address in dotted form
// or a valid domain name (a final "." is allowed).
void ValidateHost(const QString& text);
