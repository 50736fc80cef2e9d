/*
 * Picks names for voicemail sub-boxes and maps a message kind to a file extension, working on the
 * passed-in values alone with no shared state.
 */
#include "VM_Box_Tools.h"

#include <QUuid>

#include <algorithm>
#include <cstdint>

#include <sys/random.h>

namespace
{
uint32_t RandomBelow(uint32_t bound)
{
    if (bound == 0)
        return 0;
    uint32_t value = 0;
    // A failed or short read yields 0, which is still a valid start for the caller's search.
    if (getrandom(&value, sizeof(value), 0) != sizeof(value))
        return 0;
    return value % bound;
}

bool ContainsIgnoringCase(const QStringList& names, const QString& name)
{
    for (const QString& other : names)
        if (other.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}
} // namespace

QString KindExtension(int kind)
{
    return kind == 1 ? QStringLiteral(".tiff") : QStringLiteral(".wav");
}

QString NewElementNameAmong(const QStringList& taken, int subBoxCount)
{
    // With 40 sub-boxes this gives 40 / 16 + 1 = 3 digits, with 5 it gives the minimum of 2.
    const int width = std::max(2, subBoxCount / 16 + 1);
    uint32_t number = RandomBelow(static_cast<uint32_t>(std::max(subBoxCount, 0)));
    for (;;)
    {
        const QString name = QStringLiteral("%1").arg(number, width, 16, QLatin1Char('0')).toUpper();
        if (!taken.contains(name))
            return name;
        ++number;
    }
}

QString MakeUniqueBoxName(const QStringList& siblingNames, const QString& name)
{
    QString unique = name;
    while (ContainsIgnoringCase(siblingNames, unique))
    {
        unique += QLatin1Char('\'');
        // The GUID goes through the loop test again like every other candidate.
        if (unique.size() > 64)
            unique = QUuid::createUuid().toString().toUpper();
    }
    return unique;
}
