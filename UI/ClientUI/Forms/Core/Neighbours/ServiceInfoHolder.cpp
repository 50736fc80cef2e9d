/*
 * Compares, replaces and reads the PBX record that a holder keeps by value. Update copies only
 * what Equals finds different, so its result tells a caller whether anything changed.
 */
#include "ServiceInfoHolder.h"

#include <cstring>

namespace
{
// A zero-terminated field of the record; a full field has no terminator.
template <size_t N> QString ServiceInfoHolderFieldText(const char (&field)[N])
{
    // The length search stops at N, so a full field is read whole and nothing behind it is
    // touched.
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, N)));
}

template <size_t N> bool SameField(const char (&a)[N], const char (&b)[N])
{
    // Bytes after the terminator do not count, so leftovers behind "Park" make no difference.
    return strncmp(a, b, N) == 0;
}
} // namespace

bool TServiceInfoHolder::Equals(const TServiceInfo& info) const
{
    return FInfo.ServiceID.boxID == info.ServiceID.boxID && FInfo.ServiceID.dbID == info.ServiceID.dbID &&
           SameField(FInfo.ServiceName, info.ServiceName) && SameField(FInfo.Extension, info.Extension) &&
           FInfo.ServiceType == info.ServiceType;
}

bool TServiceInfoHolder::Update(const TServiceInfo& info)
{
    if (Equals(info))
        return false;
    FInfo = info;
    return true;
}

TGroupId TServiceInfoHolder::ServiceId() const
{
    TGroupId id;
    // The box number is the low half and the database number the high half.
    id.Lo = FInfo.ServiceID.boxID;
    id.Hi = FInfo.ServiceID.dbID;
    return id;
}

QString TServiceInfoHolder::GetName() const
{
    return ServiceInfoHolderFieldText(FInfo.ServiceName);
}

QString TServiceInfoHolder::GetExtension() const
{
    return ServiceInfoHolderFieldText(FInfo.Extension);
}
