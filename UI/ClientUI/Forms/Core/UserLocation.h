#pragma once

// TUserLocation: the locations the PBX offers the user and the one chosen.
//
// Incomplete: the list is fetched as one page and the stored preference
// for the default location is not read yet; the location notification
// changes nothing yet. User-interface thread only.
//
// The PBX's interface description has a record of the same name (the
// user's location on the wire), so this class lives in a namespace.

#include "QVTypes.h"
#include "QVUserGlobals.h"

#include <QString>
#include <QVector>

namespace IPC_Client2UI
{
struct CLNT_UI_Notification;
}

namespace ClientCore
{

struct TLocationInfo
{
    TLocationId Id;
    QString Name;
    bool IsDefault = false;
};

class TUserLocation final
{
public:
    int Count() const { return FLocations.size(); }
    const TLocationInfo& GetLocation(int index) const { return FLocations.at(index); }
    bool FindLocation(const TLocationId& id, TLocationInfo& location) const;
    QString LocationName(const TLocationId& id) const;
    TLocationId DefaultLocation() const;
    TLocationId CurrentOrDefaultLocation() const;

    TStepResult LoadLocations();
    TStepResult LoadLocationsWithMessages();
    TStepResult GetLocationForLogon(TLocationId& id);
    TStepResult SetLocation(const TLocationId& id);
    void OnLocationNotification(const IPC_Client2UI::CLNT_UI_Notification& notification);

private:
    QVector<TLocationInfo> FLocations;
    TLocationId FCurrent;
};

} // namespace ClientCore
