#include "UserLocation.h"

#include "ClientConnect.h"
#include "MessageDialogs.h"

#include "IPC_ResultWrappers.h"
#include "IPC_UserProfiles.h"

#include <QCoreApplication>

namespace
{} // namespace

namespace ClientCore
{

bool TUserLocation::FindLocation(const TLocationId& id, TLocationInfo& location) const
{
    for (const TLocationInfo& entry : FLocations)
        if (SameId(entry.Id, id))
        {
            location = entry;
            return true;
        }
    return false;
}

QString TUserLocation::LocationName(const TLocationId& id) const
{
    TLocationInfo location;
    return FindLocation(id, location) ? location.Name : QString();
}

TLocationId TUserLocation::DefaultLocation() const
{
    if (FLocations.size() == 1)
        return FLocations.front().Id;
    for (const TLocationInfo& entry : FLocations)
        if (entry.IsDefault)
            return entry.Id;
    return GetNullId();
}

TLocationId TUserLocation::CurrentOrDefaultLocation() const
{
    TLocationInfo location;
    return FindLocation(FCurrent, location) ? FCurrent : DefaultLocation();
}

TStepResult TUserLocation::LoadLocations()
{
    TLocationListRequest request{};
    request.LastLocationID.dbID = -1;
    IPC_UI_UILib::t_TURMLocationList_res result{};
    const bool done = TClientConnection::Instance().GetAvailableLocations(request, result);
    const bool valid = done && (result.value.Reason == LLR_Success || result.value.Reason == LLR_NoMoreLocations);
    if (valid)
    {
        FLocations.clear();
        for (ESL_UINT32 index = 0; index < result.value.List.count; ++index)
        {
            const Location& entry = result.value.List.items[index];
            TLocationInfo location;
            location.Id.Lo = static_cast<uint32_t>(entry.LocationID.boxID);
            location.Id.Hi = entry.LocationID.dbID;
            location.Name = QString::fromUtf8(entry.LocationName != nullptr ? entry.LocationName : "");
            location.IsDefault = entry.IsDefault;
            FLocations.push_back(location);
        }
    }
    IPC_UI_UILib::t_TURMLocationList_res_Free(&result);
    return done ? (valid ? STEP_DONE : STEP_CANCELLED) : STEP_FAILED;
}

TStepResult TUserLocation::LoadLocationsWithMessages()
{
    const TStepResult result = LoadLocations();
    if (result != STEP_DONE)
    {
        ShowInformation(QCoreApplication::translate("UserLocation", "Unable to retrieve locations."));
        return result;
    }
    if (FLocations.isEmpty())
    {
        ShowInformation(QCoreApplication::translate(
            "UserLocation", "There are no available locations. Please contact your System Administrator."));
        return STEP_CANCELLED;
    }
    return STEP_DONE;
}

TStepResult TUserLocation::GetLocationForLogon(TLocationId& id)
{
    const TStepResult result = LoadLocationsWithMessages();
    if (result != STEP_DONE)
        return result;
    id = CurrentOrDefaultLocation();
    if (IsNullId(id))
        id = DefaultLocation();
    return STEP_DONE;
}

TStepResult TUserLocation::SetLocation(const TLocationId& id)
{
    TLocationInfo location;
    if (!FindLocation(id, location))
        return STEP_CANCELLED;
    int32_t reason = 0;
    if (!TClientConnection::Instance().SetUserLocation(id, reason))
        return STEP_FAILED;
    if (reason != LLR_Success)
        return STEP_CANCELLED;
    FCurrent = id;
    return STEP_DONE;
}

void TUserLocation::OnLocationNotification(const IPC_Client2UI::CLNT_UI_Notification&) {}

} // namespace ClientCore
