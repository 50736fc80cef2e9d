/*
 * Keeps the PBX's locations in FLocations and answers lookups, log-on proposals and changes of
 * location from that copy. LoadLocations fills it, so a load has to come before SetLocation, which
 * refuses an id the copy does not hold. STEP_FAILED means the PBX could not be asked, while
 * STEP_CANCELLED means it refused or had nothing usable. OnLocationNotification depends on that
 * difference: a refused choice may be tried again, a lost connection ends the attempt, and a final
 * STEP_CANCELLED logs the user out.
 */
#include "UserLocation.h"

#include "ClientConnect.h"
#include "ClientState.h"
#include "MessageDialogs.h"
#include "UserModeOnLogonForm.h"
#include "UserPreferences.h"
#include "UserRoleGroupList.h"

#include "IPC_NotifyTypes.h"
#include "IPC_ResultWrappers.h"
#include "IPC_URMNotify.h"
#include "IPC_UserProfiles.h"

#include <QCoreApplication>

namespace
{
struct TUserLocationTexts
{
    Q_DECLARE_TR_FUNCTIONS(UserLocation)
};

class TProgramLocationUI final : public ClientCore::ILocationUserInterface
{
public:
    int Inform(const QString& text, bool withCancel) override { return ShowInformation(text, withCancel); }
    TStepResult ChooseLocation(TLocationId& location) override
    {
        return TUserModeOnLogonForm::ShowLocationDialog(location);
    }
    void Logout() override { TClientState::Instance().Logout(); }
};

TProgramLocationUI ProgramUI;

// The box number is narrowed to the 32-bit Lo and the database number goes to Hi, so DB_ID{1, 507}
// becomes Lo 1, Hi 507.
TLocationId IdOf(const DB_ID& id)
{
    TLocationId result;
    result.Lo = static_cast<uint32_t>(id.boxID);
    result.Hi = id.dbID;
    return result;
}

ClientCore::TLocation LocationOf(const Location& entry)
{
    ClientCore::TLocation location;
    location.Id = IdOf(entry.LocationID);
    // The time zone is a fixed array that may be filled to its end without a terminator, so the
    // length search stops at the array's size.
    location.TimeZoneId = QString::fromUtf8(entry.TimeZoneId, static_cast<int>(qstrnlen(entry.TimeZoneId, sizeof(entry.TimeZoneId))));
    location.IsDefault = entry.IsDefault;
    // A null name becomes an empty one. fromUtf8 copies the bytes, so the location stays valid
    // after the page it came from is freed.
    location.Name = QString::fromUtf8(entry.LocationName != nullptr ? entry.LocationName : "");
    return location;
}
} // namespace

namespace ClientCore
{

// No location is set yet: the all-zero id (not the null id of the list).
TUserLocation::TUserLocation() : FCurrent{0, 0} {}

ILocationUserInterface& TUserLocation::UI() const
{
    return FUI != nullptr ? *FUI : ProgramUI;
}

// The output is written only on a match; after false it still holds what the caller put there.
bool TUserLocation::FindLocation(const TLocationId& id, TLocation& location) const
{
    for (const TLocation& entry : FLocations)
        if (SameId(entry.Id, id))
        {
            location = entry;
            return true;
        }
    return false;
}

// The comparison respects case, and when two locations share a name the first in PBX order wins.
TLocationId TUserLocation::LocationIdByName(const QString& name) const
{
    for (const TLocation& entry : FLocations)
        if (entry.Name == name)
            return entry.Id;
    return GetNullLocationId();
}

QString TUserLocation::LocationName(const TLocationId& id) const
{
    TLocation location;
    return FindLocation(id, location) ? location.Name : QString();
}

QString TUserLocation::LocationDisplayName(const TLocationId& id) const
{
    TLocation location;
    return FindLocation(id, location) ? location.Name : TUserLocationTexts::tr("<Unknown location>");
}

TLocationId TUserLocation::DefaultLocation() const
{
    if (FLocations.size() == 1)
        return FLocations.front().Id;
    for (const TLocation& entry : FLocations)
        if (entry.IsDefault)
            return entry.Id;
    return GetNullLocationId();
}

TLocationId TUserLocation::CurrentOrDefaultLocation() const
{
    TLocation location;
    // The current id counts only while the list still holds it. After a reload that no longer has
    // it, or before a location was ever set, the default is proposed instead.
    return FindLocation(FCurrent, location) ? FCurrent : DefaultLocation();
}

// Each turn of the outer loop is one complete reading, each turn of the inner loop one request.
// Forty locations in pages of 16 take three requests, from index 0, 16 and 32, the last answered
// with 8 items and LLR_NoMoreLocations. The request count starts again with each reading, while
// the restart count runs through the whole call.
TStepResult TUserLocation::LoadLocations()
{
    int restarts = 0;
    for (;;)
    {
        // A (re)start from the first page.
        FLocations.clear();
        int requests = 0;
        TLocationListRequest request{};
        request.FromIndex = 0;
        request.LastLocationID = DbIdOfId(GetNullLocationId());
        bool restart = false;
        while (!restart)
        {
            IPC_UI_UILib::t_TURMLocationList_res result{};
            if (!TClientConnection::Instance().GetAvailableLocations(request, result))
            {
                IPC_UI_UILib::t_TURMLocationList_res_Free(&result);
                return STEP_FAILED;
            }
            // The count is tested after the answer has arrived, so the 101st request is still sent
            // and its page is dropped unread.
            if (++requests > MaxRequests)
            {
                IPC_UI_UILib::t_TURMLocationList_res_Free(&result);
                return STEP_CANCELLED;
            }
            const TURMLocationList& page = result.value;
            TStepResult outcome = STEP_DONE;
            bool finished = false;
            switch (page.Reason)
            {
            case LLR_InconsistentList:
            case LLR_InvalidLocation:
                // The PBX's list changed while it was read.
                FLocations.clear();
                // With MaxRestarts at 5, five restarts go ahead and the sixth such answer gives up
                // with an empty list.
                if (++restarts > MaxRestarts)
                {
                    outcome = STEP_CANCELLED;
                    finished = true;
                }
                else
                    restart = true;
                break;
            case LLR_Failed:
            case LLR_InvalidUser:
                FLocations.clear();
                outcome = STEP_CANCELLED;
                finished = true;
                break;
            case LLR_Success:
                // A page without items names no last location to go on
                // from: what is held is the list.
                if (page.List.count == 0)
                {
                    finished = true;
                    break;
                }
                for (ESL_UINT32 i = 0; i < page.List.count; ++i)
                    FLocations.push_back(LocationOf(page.List.items[i]));
                // The next request carries both the number held and the last id, for example 16
                // and the id of the sixteenth location. The id has to be copied here, before the
                // page is freed below.
                request.FromIndex = static_cast<ESL_INT32>(FLocations.size());
                request.LastLocationID = page.List.items[page.List.count - 1].LocationID;
                break;
            case LLR_NoMoreLocations:
                for (ESL_UINT32 i = 0; i < page.List.count; ++i)
                    FLocations.push_back(LocationOf(page.List.items[i]));
                finished = true;
                break;
            default:
                // Unknown reason: the same request again.
                break;
            }
            // Each break above leaves only the switch, so every reason passes through this free.
            // Nothing may refer to the page after it.
            IPC_UI_UILib::t_TURMLocationList_res_Free(&result);
            if (finished)
                return outcome;
        }
    }
}

// An empty list is turned into STEP_CANCELLED, so after STEP_DONE callers can count on at least
// one location.
TStepResult TUserLocation::LoadLocationsWithMessages()
{
    const TStepResult result = LoadLocations();
    if (result != STEP_DONE)
    {
        UI().Inform(TUserLocationTexts::tr("Unable to retrieve locations."), false);
        return result;
    }
    if (FLocations.isEmpty())
    {
        UI().Inform(TUserLocationTexts::tr("There are no available locations. Please contact your System Administrator."), false);
        return STEP_CANCELLED;
    }
    return STEP_DONE;
}

TStepResult TUserLocation::GetLocationForLogon(TLocationId& id)
{
    const TStepResult result = LoadLocationsWithMessages();
    if (result != STEP_DONE)
        return result;
    if (FPreferences != nullptr && FPreferences->DefaultUserMode().UseDefaultOnLogon)
        id = LocationIdByName(FPreferences->DefaultUserMode().Location);
    else
        id = CurrentOrDefaultLocation();
    // This matters for a stored name that is no longer in the list. The id can still be null with
    // STEP_DONE when there are several locations and none is marked as default.
    if (IsNullId(id))
        id = DefaultLocation();
    return STEP_DONE;
}

TStepResult TUserLocation::SetLocation(const TLocationId& id)
{
    TLocation location;
    if (!FindLocation(id, location))
        return STEP_CANCELLED;
    int32_t reason = 0;
    if (!TClientConnection::Instance().SetUserLocation(id, reason))
        return STEP_FAILED;
    if (reason != LLR_Success)
        return STEP_CANCELLED;
    // The current id and the stored name change only after the PBX has accepted, so a refusal
    // leaves both as they were. The name is stored rather than the id because GetLocationForLogon
    // looks it up by name.
    FCurrent = id;
    if (FPreferences != nullptr)
        FPreferences->DefaultUserMode().Location = location.Name;
    return STEP_DONE;
}

TStepResult TUserLocation::OnLocationNotification(const IPC_Client2UI::CLNT_UI_Notification& notification)
{
    // The class is tested first, because the body may be read as a change of location only when it
    // is one.
    if (notification.Body._Class != NTC_ChangeLocation || notification.Body.ChangeLocation().Type != NT_LocationDeleted)
        return STEP_DONE;
    // The text keeps its printf-style field; QString::arg knows only %1.
    QString text =
        TUserLocationTexts::tr("Your current location %s has been deleted by Administrator. Please select your location again.");
    const qsizetype field = text.indexOf(QLatin1String("%s"));
    if (field >= 0)
        text.replace(field, 2, LocationName(CurrentOrDefaultLocation()));
    if (UI().Inform(text, true) != mrOk)
        return STEP_DONE;
    TStepResult result = STEP_DONE;
    for (;;)
    {
        // The list is read again for each try, so the dialog does not offer what an earlier try
        // already found outdated.
        result = LoadLocationsWithMessages();
        if (result != STEP_DONE)
            break;
        TLocationId location = CurrentOrDefaultLocation();
        result = UI().ChooseLocation(location);
        if (result != STEP_DONE)
            break;
        result = SetLocation(location);
        if (result != STEP_CANCELLED)
            break;
        if (UI().Inform(TUserLocationTexts::tr("Failed to send location information. Please try again."), true) != mrOk)
        {
            // The refusal is turned into STEP_FAILED so that declining the retry does not trigger
            // the log-out below.
            result = STEP_FAILED;
            break;
        }
    }
    // STEP_CANCELLED gets here from a failed or empty reading or from the dialog, never from
    // SetLocation, whose refusal loops or becomes STEP_FAILED above.
    if (result == STEP_CANCELLED)
        UI().Logout();
    return result;
}

} // namespace ClientCore
