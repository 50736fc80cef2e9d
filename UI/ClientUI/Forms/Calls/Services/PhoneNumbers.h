#pragma once

// Phone numbers compared as the user means them: "(030) 12-34.5" is the
// number 030123 45. Plain functions, any thread.

#include <QString>

// The text without its single-byte blanks, "(", ")", "-" and "."; every
// other character stays in its place.
QString NormalizePhoneNumber(const QString& text);
// The normalised texts are equal (case-sensitive).
bool SamePhoneNumber(const QString& a, const QString& b);
