#pragma once

// Identifiers of the client program: the PBX's 64-bit ids of users, groups,
// speed-dial entries, locations and devices, 32-bit mail and system numbers,
// and GUIDs for conferences and chat sessions. Plain values and free
// functions; nothing is locked, any thread may call.

#include <QString>
#include <QVector>

#include <cstdint>
#include <stdexcept>

#include "EConvertError.h"

// A 64-bit identifier: low word unsigned, then high word signed; together
// one signed 64-bit value (high * 2^32 + low). The field order matches the
// PBX records that carry these ids.
struct TInt64Id
{
    uint32_t Lo = 0;
    int32_t Hi = -1;
};

using TClientId = TInt64Id;
using TGroupId = TInt64Id;
using TSpeedDialId = TInt64Id;
using TLocationId = TInt64Id;
// No device is 0/0 (not the null id of the other kinds).
using TDeviceId = TInt64Id;

// -1 = none.
using TMailId = int32_t;
using TSystemId = int32_t;

using TGroupIdDynArray = QVector<TGroupId>;
using TLocationIdDynArray = QVector<TLocationId>;
using TMailIdDynArray = QVector<TMailId>;

// The id as one signed 64-bit value, and back.
int64_t IdToInt64(const TInt64Id& id);
TInt64Id Int64ToId(int64_t value);

// Generic 64-bit operations. The null id is low 0 / high -1, the value
// -4294967296, and prints as "-1".
bool IsNullId(const TInt64Id& id);
TInt64Id GetNullId();
bool SameId(const TInt64Id& a, const TInt64Id& b);
// 1, 0 or -1 in the order of signed 64-bit values.
int CompareIds(const TInt64Id& a, const TInt64Id& b);
// Decimal text; anything that is no 64-bit number, and -1, gives the null id.
TInt64Id StrToId(const QString& text);
QString IdToStr(const TInt64Id& id);

// Client ids.
bool IsNullClientId(const TClientId& id);
int CompareClientIds(const TClientId& a, const TClientId& b);
TClientId StrToClientId(const QString& text);
QString ClientIdToStr(const TClientId& id);

// Group ids.
bool SameGroupId(const TGroupId& a, const TGroupId& b);
bool IsNullGroupId(const TGroupId& id);
TGroupId GetNullGroupId();
TGroupId StrToGroupId(const QString& text);
QString GroupIdToStr(const TGroupId& id);

// Speed-dial ids.
bool SameSpeedDialId(const TSpeedDialId& a, const TSpeedDialId& b);
bool IsNullSpeedDialId(const TSpeedDialId& id);
TSpeedDialId StrToSpeedDialId(const QString& text);
QString SpeedDialIdToStr(const TSpeedDialId& id);

// Location ids.
bool SameLocationId(const TLocationId& a, const TLocationId& b);
bool IsNullLocationId(const TLocationId& id);
TLocationId GetNullLocationId();

// Device ids: 0/0 is no device.
bool SameDeviceId(const TDeviceId& a, const TDeviceId& b);
bool IsZeroId(const TDeviceId& id);
void ClearDeviceId(TDeviceId& id);

// The 64-bit fields of a user's directory record.
bool SameValue64(const TInt64Id& a, const TInt64Id& b);

// Group-id arrays (equality is SameGroupId).
int IndexOfId(const TGroupIdDynArray& array, const TGroupId& id);
bool ContainsId(const TGroupIdDynArray& array, const TGroupId& id);
void AppendId(TGroupIdDynArray& array, const TGroupId& id);
// Appends each source element the destination does not hold yet.
void MergeIds(TGroupIdDynArray& destination, const TGroupIdDynArray& source);
// Removes the first equal element; False (and no change) when absent.
bool RemoveId(TGroupIdDynArray& array, const TGroupId& id);

// 32-bit system numbers.
bool SameSystemId(TSystemId a, TSystemId b);
void GetNullSystemId(TSystemId& id);

// The 16-byte GUID in the Windows layout; the null GUID is all zero.
struct TGUID
{
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};
};

// False, with the null GUID, when no GUID can be had.
bool NewGuid(TGUID& guid);
bool NewSessionGuid(TGUID& guid);
void GetNullGuid(TGUID& guid);
bool IsNullGuid(const TGUID& guid);
bool SameGuid(const TGUID& a, const TGUID& b);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
QString GuidToStr(const TGUID& guid);
// Reads the braced form (either letter case); raises EConvertError otherwise.
void StrToGuid(const QString& text, TGUID& guid);

// Where NewGuid takes its GUIDs from (tests make it fail). The source
// returns False on failure. Returns the previous source; null restores the
// system's.
using TGuidSource = bool (*)(TGUID& guid);
TGuidSource SetGuidSource(TGuidSource source);
