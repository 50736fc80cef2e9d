#pragma once

// One service of the PBX's services list (an operator, ACD or hunt group,
// voice mail, the park server ...): the PBX's record, copied whole. The
// services list of the calls subsystem owns the holders; the client core
// reads them through FindServiceById. User-interface thread only.

#include "QVTypes.h"

#include "IPC_UserData.h"

#include <QString>

class TServiceInfoHolder final
{
public:
    explicit TServiceInfoHolder(const TServiceInfo& info) : FInfo(info) {}

    // Same id, type, name and extension (names compared exactly).
    bool Equals(const TServiceInfo& info) const;
    // Copies the record when it differs; true when it did.
    bool Update(const TServiceInfo& info);

    const TServiceInfo& Info() const { return FInfo; }
    TGroupId ServiceId() const;
    int ServiceType() const { return static_cast<int>(FInfo.ServiceType); }
    QString GetName() const;
    QString GetExtension() const;

private:
    TServiceInfo FInfo;
};
