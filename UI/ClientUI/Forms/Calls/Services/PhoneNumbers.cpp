/*
 * Strips blanks, parentheses, hyphens and dots and compares what is left, so "7-00" and "700" are
 * the same number.
 */
#include "PhoneNumbers.h"

QString NormalizePhoneNumber(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text)
        if (c != u' ' && c != u'(' && c != u')' && c != u'-' && c != u'.')
            result += c;
    return result;
}

bool SamePhoneNumber(const QString& a, const QString& b)
{
    return NormalizePhoneNumber(a) == NormalizePhoneNumber(b);
}
