#include "IPDomainUtils.h"

#include <QCoreApplication>
#include <QStringList>

namespace
{
struct TIPDomainTexts
{
    Q_DECLARE_TR_FUNCTIONS(IPDomainUtils)
};

// The text converted to a 32-bit address and back gives the text itself:
// four decimal numbers up to 255, without leading zeros.
bool IsDottedIPv4(const QString& text)
{
    const QStringList parts = text.split(QChar('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts)
    {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part)
            if (c < QChar('0') || c > QChar('9'))
                return false;
        const int value = part.toInt();
        if (value > 255 || QString::number(value) != part)
            return false;
    }
    return true;
}

bool IsAsciiLetter(QChar c)
{
    return (c >= QChar('A') && c <= QChar('Z')) || (c >= QChar('a') && c <= QChar('z'));
}

bool IsAsciiLetterOrDigit(QChar c)
{
    return IsAsciiLetter(c) || (c >= QChar('0') && c <= QChar('9'));
}

bool IsValidLabel(const QString& label, bool topLabel)
{
    if (topLabel ? !IsAsciiLetter(label.front()) : !IsAsciiLetterOrDigit(label.front()))
        return false;
    if (!IsAsciiLetterOrDigit(label.back()))
        return false;
    for (qsizetype i = 0; i + 1 < label.size(); ++i)
        if (!IsAsciiLetterOrDigit(label.at(i)) && label.at(i) != QChar('-'))
            return false;
    return true;
}
} // namespace

EIPDomainError::EIPDomainError(const QString& message)
    : std::runtime_error(message.toStdString()), FMessage(message)
{
}

void ValidateHost(const QString& text)
{
    if (text.isEmpty())
        throw EIPDomainError(TIPDomainTexts::tr("Domain name or IP address is empty"));
    if (text.startsWith(QChar('.')))
        throw EIPDomainError(TIPDomainTexts::tr("Domain name can not start from \".\""));
    if (IsDottedIPv4(text))
        return;
    QStringList labels = text.split(QChar('.'));
    // "host." names the root explicitly.
    if (labels.size() > 1 && labels.back().isEmpty())
        labels.removeLast();
    for (const QString& label : labels)
        if (label.isEmpty())
            throw EIPDomainError(TIPDomainTexts::tr("Domain name can not have 2 dots in the row"));
    for (qsizetype i = 0; i < labels.size(); ++i)
        if (!IsValidLabel(labels.at(i), i + 1 == labels.size()))
            throw EIPDomainError(TIPDomainTexts::tr("Invalid IP address or domain name"));
}
