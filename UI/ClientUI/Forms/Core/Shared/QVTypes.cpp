/*
 * Converts, compares and prints the 64-bit ids, keeps small arrays of them, and makes, reads and
 * prints GUIDs. The functions for the single id kinds forward to the generic ones, so a change to
 * SameId, IsNullId, StrToId or IdToStr reaches all kinds that use them; device ids differ in
 * having 0/0 as their empty value. The only shared state is the atomic pointer to the GUID source,
 * through which NewGuid gets its values.
 */
#include "QVTypes.h"

#include <QUuid>

#include <atomic>
#include <cstring>
#include <limits>

// The high word goes through uint32_t first so that it is shifted as plain bits, without sign
// extension or the shift of a negative number. Example: Lo 0xFFFFFFFE with Hi -1 gives
// 0xFFFFFFFFFFFFFFFE, which is -2.
int64_t IdToInt64(const TInt64Id& id)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(id.Hi)) << 32) | id.Lo);
}

TInt64Id Int64ToId(int64_t value)
{
    const auto bits = static_cast<uint64_t>(value);
    return TInt64Id{static_cast<uint32_t>(bits & 0xFFFFFFFFu), static_cast<int32_t>(static_cast<uint32_t>(bits >> 32))};
}

bool IsNullId(const TInt64Id& id)
{
    return id.Lo == 0 && id.Hi == -1;
}

TInt64Id GetNullId()
{
    return TInt64Id{0, -1};
}

bool SameId(const TInt64Id& a, const TInt64Id& b)
{
    return a.Lo == b.Lo && a.Hi == b.Hi;
}

// The signed high words decide first; only when they are equal do the unsigned low words count.
// This gives the order of the joined 64-bit values without joining them.
int CompareIds(const TInt64Id& a, const TInt64Id& b)
{
    if (a.Hi != b.Hi)
        return a.Hi > b.Hi ? 1 : -1;
    if (a.Lo != b.Lo)
        return a.Lo > b.Lo ? 1 : -1;
    return 0;
}

namespace
{
// Decimal 64-bit number with optional blanks in front and a sign; the
// default for anything else, overflow included.
int64_t ParseInt64(const QString& text, int64_t fallback)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return fallback;
    int i = 0;
    bool negative = false;
    if (t[0] == u'-' || t[0] == u'+')
    {
        negative = t[0] == u'-';
        i = 1;
    }
    if (i >= t.size())
        return fallback;
    uint64_t magnitude = 0;
    // A negative number may reach 2^63, one more than a positive one.
    const uint64_t limit = negative ? uint64_t(1) << 63 : uint64_t(std::numeric_limits<int64_t>::max());
    for (; i < t.size(); ++i)
    {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return fallback;
        const uint64_t digit = c - u'0';
        // Tests before multiplying, so magnitude cannot wrap. For a positive number ending in
        // ...5807, 922337203685477580 passes with the last digit 7, but with 8 the right side
        // drops to ...579 and the text is refused.
        if (magnitude > (limit - digit) / 10)
            return fallback;
        magnitude = magnitude * 10 + digit;
    }
    // 2^63 does not fit a positive int64_t, so the smallest value is returned directly instead of
    // by negation.
    if (negative)
        return magnitude == (uint64_t(1) << 63) ? std::numeric_limits<int64_t>::min()
                                                 : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}
} // namespace

TInt64Id StrToId(const QString& text)
{
    // -1 serves both as the fallback and as the written form of no id, so bad text and "-1" take
    // the same path. "-4294967296" also ends as the null id, through Int64ToId, since its words
    // are 0 and -1.
    const int64_t value = ParseInt64(text, -1);
    if (value == -1)
        return GetNullId();
    return Int64ToId(value);
}

QString IdToStr(const TInt64Id& id)
{
    // The null id must be caught before the number is printed, or it would appear as -4294967296.
    // The ordinary value -1 also prints as "-1", and StrToId reads that text back as the null id.
    if (IsNullId(id))
        return QStringLiteral("-1");
    return QString::number(IdToInt64(id));
}

bool IsNullClientId(const TClientId& id) { return IsNullId(id); }
int CompareClientIds(const TClientId& a, const TClientId& b) { return CompareIds(a, b); }
TClientId StrToClientId(const QString& text) { return StrToId(text); }
QString ClientIdToStr(const TClientId& id) { return IdToStr(id); }

bool SameGroupId(const TGroupId& a, const TGroupId& b) { return SameId(a, b); }
bool IsNullGroupId(const TGroupId& id) { return IsNullId(id); }
TGroupId GetNullGroupId() { return GetNullId(); }
TGroupId StrToGroupId(const QString& text) { return StrToId(text); }
QString GroupIdToStr(const TGroupId& id) { return IdToStr(id); }

bool SameSpeedDialId(const TSpeedDialId& a, const TSpeedDialId& b) { return SameId(a, b); }
bool IsNullSpeedDialId(const TSpeedDialId& id) { return IsNullId(id); }
TSpeedDialId StrToSpeedDialId(const QString& text) { return StrToId(text); }
QString SpeedDialIdToStr(const TSpeedDialId& id) { return IdToStr(id); }

bool SameLocationId(const TLocationId& a, const TLocationId& b) { return SameId(a, b); }
bool IsNullLocationId(const TLocationId& id) { return IsNullId(id); }
TLocationId GetNullLocationId() { return GetNullId(); }

bool SameDeviceId(const TDeviceId& a, const TDeviceId& b) { return SameId(a, b); }
bool IsZeroId(const TDeviceId& id) { return id.Lo == 0 && id.Hi == 0; }
void ClearDeviceId(TDeviceId& id) { id = TDeviceId{0, 0}; }

bool SameValue64(const TInt64Id& a, const TInt64Id& b) { return SameId(a, b); }

int IndexOfId(const TGroupIdDynArray& array, const TGroupId& id)
{
    for (int i = 0; i < array.size(); ++i)
        if (SameGroupId(array[i], id))
            return i;
    return -1;
}

bool ContainsId(const TGroupIdDynArray& array, const TGroupId& id)
{
    return IndexOfId(array, id) >= 0;
}

void AppendId(TGroupIdDynArray& array, const TGroupId& id)
{
    array.append(id);
}

// The check runs against the growing destination, so repeats within the source are also added just
// once: merging 5, 5, 7 into an empty array gives 5, 7. Ids the destination already held twice
// stay twice. Each check is a linear search.
void MergeIds(TGroupIdDynArray& destination, const TGroupIdDynArray& source)
{
    for (const TGroupId& id : source)
        if (!ContainsId(destination, id))
            AppendId(destination, id);
}

bool RemoveId(TGroupIdDynArray& array, const TGroupId& id)
{
    const int i = IndexOfId(array, id);
    if (i < 0)
        return false;
    array.remove(i);
    return true;
}

bool SameSystemId(TSystemId a, TSystemId b) { return a == b; }
void GetNullSystemId(TSystemId& id) { id = -1; }

namespace
{
bool SystemGuid(TGUID& guid)
{
    const QUuid uuid = QUuid::createUuid();
    if (uuid.isNull())
        return false;
    guid.D1 = uuid.data1;
    guid.D2 = uuid.data2;
    guid.D3 = uuid.data3;
    std::memcpy(guid.D4, uuid.data4, sizeof guid.D4);
    return true;
}

// Atomic, so the source can be exchanged while another thread asks for a GUID; null is replaced on
// the way in, so NewGuid can call it unchecked.
std::atomic<TGuidSource> GGuidSource{&SystemGuid};
} // namespace

TGuidSource SetGuidSource(TGuidSource source)
{
    return GGuidSource.exchange(source != nullptr ? source : &SystemGuid);
}

bool NewGuid(TGUID& guid)
{
    if (GGuidSource.load()(guid))
        return true;
    // A failing source may have written some fields already, so the result is cleared here.
    GetNullGuid(guid);
    return false;
}

bool NewSessionGuid(TGUID& guid)
{
    return NewGuid(guid);
}

void GetNullGuid(TGUID& guid)
{
    guid = TGUID{};
}

bool SameGuid(const TGUID& a, const TGUID& b)
{
    return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && std::memcmp(a.D4, b.D4, sizeof a.D4) == 0;
}

bool IsNullGuid(const TGUID& guid)
{
    return SameGuid(guid, TGUID{});
}

QString GuidToStr(const TGUID& guid)
{
    QString text = QStringLiteral("{%1-%2-%3-")
                       .arg(guid.D1, 8, 16, QLatin1Char('0'))
                       .arg(guid.D2, 4, 16, QLatin1Char('0'))
                       .arg(guid.D3, 4, 16, QLatin1Char('0'));
    // The 8 bytes of D4 fill the last two groups, 2 bytes before the hyphen and 6 after it.
    for (int i = 0; i < 8; ++i)
    {
        if (i == 2)
            text += u'-';
        text += QStringLiteral("%1").arg(guid.D4[i], 2, 16, QLatin1Char('0'));
    }
    text += u'}';
    return text.toUpper();
}

// Digits are collected in a local array and guid is written only at the end, so it keeps its old
// value when the text is refused.
void StrToGuid(const QString& text, TGUID& guid)
{
    // {8-4-4-4-12}: braces at 0 and 37, hyphens at 9, 14, 19, 24.
    auto fail = [&text]() { throw EConvertError(QStringLiteral("'%1' is not a valid GUID value").arg(text)); };
    if (text.size() != 38 || text[0] != u'{' || text[37] != u'}')
        fail();
    uint8_t bytes[16];
    int n = 0;
    for (int i = 1; i < 37;)
    {
        if (i == 9 || i == 14 || i == 19 || i == 24)
        {
            if (text[i] != u'-')
                fail();
            ++i;
            continue;
        }
        auto nibble = [&](QChar c) -> int {
            const char16_t u = c.unicode();
            if (u >= u'0' && u <= u'9')
                return u - u'0';
            if (u >= u'a' && u <= u'f')
                return u - u'a' + 10;
            if (u >= u'A' && u <= u'F')
                return u - u'A' + 10;
            fail();
            return 0;
        };
        // The groups have even lengths (8, 4, 4, 4, 12), so a pair of digits does not straddle a
        // hyphen, and the 32 digits fill exactly 16 bytes.
        bytes[n++] = static_cast<uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1]));
        i += 2;
    }
    // The text has the highest byte first, so the numbers are built by shifting, independent of
    // the machine's byte order: 0E E9 20 9D becomes 0x0EE9209D. D4 is a plain byte sequence and is
    // copied as it stands.
    guid.D1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    guid.D2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.D3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(guid.D4, bytes + 8, 8);
}
