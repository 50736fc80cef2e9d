#pragma once

// TUserLocation: the locations the PBX offers the user (each with its time
// zone), read page by page; the one proposed at log-on; the user's choice,
// sent to the PBX and remembered as "Location" of the default-mode
// preferences; and the PBX's notice that the current location was
// deleted, after which the user chooses anew or is logged out.
// User-interface thread only.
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
class TUserPreferences;

namespace ClientCore
{

struct TLocation
{
    TLocationId Id;
    QString TimeZoneId; // at most 40 characters
    bool IsDefault = false;
    QString Name; // at most 32 characters
};

// What the location asks of the user and of the session; tests install a
// scripted one.
class ILocationUserInterface
{
public:
    // An information box (with Cancel when asked); its modal result.
    virtual int Inform(const QString& text, bool withCancel) = 0;
    // The location dialog; a step result.
    virtual TStepResult ChooseLocation(TLocationId& location) = 0;
    virtual void Logout() = 0;

protected:
    ~ILocationUserInterface() = default;
};

class TUserLocation final
{
public:
    // The largest number of requests of one reading, and of restarts after
    // the PBX's list changed under it.
    static constexpr int MaxRequests = 100;
    static constexpr int MaxRestarts = 5;

    TUserLocation();

    // The preferences holding "UseDefaultOnLogon" and "Location" (not
    // owned; may be null) and the user interface (null: the program's).
    void SetPreferences(TUserPreferences* preferences) { FPreferences = preferences; }
    void SetUserInterface(ILocationUserInterface* ui) { FUI = ui; }

    int Count() const { return FLocations.size(); }
    const TLocation& GetLocation(int index) const { return FLocations.at(index); }
    bool FindLocation(const TLocationId& id, TLocation& location) const;
    // The null id when no location has exactly that name.
    TLocationId LocationIdByName(const QString& name) const;
    QString LocationName(const TLocationId& id) const;
    // "<Unknown location>" for an id not in the list.
    QString LocationDisplayName(const TLocationId& id) const;
    // The only location, else the first marked default, else the null id.
    TLocationId DefaultLocation() const;
    TLocationId CurrentOrDefaultLocation() const;
    const TLocationId& CurrentLocation() const { return FCurrent; }

    TStepResult LoadLocations();
    TStepResult LoadLocationsWithMessages();
    TStepResult GetLocationForLogon(TLocationId& id);
    TStepResult SetLocation(const TLocationId& id);
    // Kind 110 whose first field is 112: the current location was deleted.
    // Returns the outcome (0 also when nothing was asked).
    TStepResult OnLocationNotification(const IPC_Client2UI::CLNT_UI_Notification& notification);

private:
    ILocationUserInterface& UI() const;

    TUserPreferences* FPreferences = nullptr;
    ILocationUserInterface* FUI = nullptr;
    QVector<TLocation> FLocations;
    TLocationId FCurrent;
};

} // namespace ClientCore
