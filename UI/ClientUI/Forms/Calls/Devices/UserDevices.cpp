/*
 * Keeps the user's devices and, for each, four relation lists of other users plus a flag for the
 * user's own relation. Three notice handlers change this state under one lock and, when something
 * changed, send KM_DEIVCES_CHANGED after releasing it. An assignment notice brings a device in,
 * and ending the last own relation takes it out. State reports and other users' relations apply to
 * devices already held, so they have no effect when they come before the assignment.
 */
#include "UserDevices.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"

#include "IPC_URMNotify.h"

#include <algorithm>

namespace
{
// Box goes to Lo and database number to Hi; devices and users are both converted here, so their
// ids compare the same way.
TDeviceId UserDevicesIdOf(const DB_ID& id)
{
    TDeviceId result;
    result.Lo = id.boxID;
    result.Hi = id.dbID;
    return result;
}

// Runs a handler's change under the lock, then announces it without.
template <class F> void ChangeThenAnnounce(std::recursive_mutex& lock, F change)
{
    // The result outlives the guard's block, so the notification goes out with this guard released
    // and a receiver on another thread can lock the model to read it.
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        changed = change();
    }
    if (changed)
        UI_Notification(KM_DEIVCES_CHANGED);
}
} // namespace

// ---- TDeviceUserList ----------------------------------------------------------------------

bool TDeviceUserList::Add(const TQVEntity& entity)
{
    // Refusing a duplicate keeps each user once in a list, and the false result keeps a repeated
    // notice from being announced.
    if (Contains(entity))
        return false;
    FUsers.push_back(entity);
    return true;
}

bool TDeviceUserList::Remove(const TQVEntity& entity)
{
    const int index = IndexOfEntity(FUsers, entity);
    if (index < 0)
        return false;
    FUsers.removeAt(index);
    return true;
}

void TDeviceUserList::Assign(const TDeviceUserList& other)
{
    // The own-relation flag is held apart from the users, so both have to be copied.
    FUsers = other.FUsers;
    FOwnRelation = other.FOwnRelation;
}

void TDeviceUserList::SortByName()
{
    // Names are compared without regard to case in the locale's order; the stable sort leaves
    // users with equal names in their previous order.
    std::stable_sort(FUsers.begin(), FUsers.end(), [](const TQVEntity& a, const TQVEntity& b) {
        return QString::localeAwareCompare(EntityDisplayName(a).toLower(), EntityDisplayName(b).toLower()) < 0;
    });
}

// ---- TDevice --------------------------------------------------------------------------------

TDeviceUserList& TDevice::GetRelationList(int relation)
{
    // Start and end events share a list: 3 and -3 both give FRelations[2]. Zero and sizes above 4
    // raise the assertion instead of indexing outside the array.
    const int index = std::abs(relation);
    if (index < 1 || index > 4)
        RaiseAssertionFailed("UserDevices", __LINE__);
    return FRelations[index - 1];
}

const TDeviceUserList& TDevice::GetRelationList(int relation) const
{
    // The other overload changes nothing itself, and its result is returned as const, so casting
    // constness away here is harmless.
    return const_cast<TDevice*>(this)->GetRelationList(relation);
}

bool TDevice::HasOwnRelation() const
{
    return IsAssigned() || IsBound() || IsLoggedIn() || IsACDLoggedIn();
}

// ---- TUserDevices ---------------------------------------------------------------------------

TUserDevices::TUserDevices(std::function<bool(const TQVEntity&)> isOwn)
    : FIsOwn(isOwn ? std::move(isOwn) : std::function<bool(const TQVEntity&)>(&IsOwnEntity))
{
}

TDevice* TUserDevices::FindDevice(const TDeviceId& id) const
{
    // The model keeps ownership. The pointer ends with the device, which AssignChanged may erase,
    // so callers hold the lock while they use it.
    for (const auto& device : FDevices)
        if (SameDeviceId(device->Id(), id))
            return device.get();
    return nullptr;
}

void TUserDevices::OnDeviceStateChange(const TURM_ChangeDevState& change)
{
    ChangeThenAnnounce(FLock, [&] { return DeviceStateChanged(change); });
}

void TUserDevices::OnAssignChange(const TChangeAssignInfo& change)
{
    ChangeThenAnnounce(FLock, [&] { return AssignChanged(change); });
}

void TUserDevices::OnDeviceListChange(const TDeviceListChange& change)
{
    ChangeThenAnnounce(FLock, [&] { return DeviceListChanged(change); });
}

bool TUserDevices::DeviceStateChanged(const TURM_ChangeDevState& change)
{
    TDevice* device = FindDevice(UserDevicesIdOf(change.DeviceID));
    if (device == nullptr)
        return false;
    const bool active = change.Active;
    // Stays true when the state was unknown. A device already active that reports active again
    // gives false, and the views are not told.
    bool changed = true; // the first report after an unknown state
    if (device->State() == TDevice::StateActive)
        changed = !active;
    else if (device->State() == TDevice::StateInactive)
        changed = active;
    device->SetState(active ? TDevice::StateActive : TDevice::StateInactive);
    return changed;
}

bool TUserDevices::AssignChanged(const TChangeAssignInfo& change)
{
    switch (change.Type)
    {
    case NT_AddNewAssignedDevice:
    {
        const TAssignedDeviceInfo& info = change.AddNew();
        const TDeviceId id = UserDevicesIdOf(info.DeviceNumb);
        bool changed = false;
        TDevice* device = FindDevice(id);
        if (device == nullptr)
        {
            FDevices.push_back(std::make_unique<TDevice>(id));
            device = FDevices.back().get();
            // The name is a fixed buffer that may be full without a terminator, so its length is
            // limited to the buffer size. It is set when the device is created and not on later
            // notices.
            device->SetName(QString::fromUtf8(info.DeviceName,
                                              static_cast<qsizetype>(qstrnlen(info.DeviceName, sizeof(info.DeviceName)))));
            changed = true;
        }
        const int relation = static_cast<int>(info.Event);
        // Checked first because GetRelationList raises the assertion for values outside 1 to 4.
        if (relation != 0 && std::abs(relation) <= 4)
        {
            TDeviceUserList& list = device->GetRelationList(relation);
            changed = !list.OwnRelation();
            list.SetOwnRelation(true);
            device->SetState(info.IsActive ? TDevice::StateActive : TDevice::StateInactive);
        }
        return changed;
    }
    case NT_DeleteAssignedDevice:
    {
        const TUnassignDeviceInfo& info = change.Delete();
        const TDeviceId id = UserDevicesIdOf(info.DeviceNumb);
        const int relation = static_cast<int>(info.Event);
        // Searched here rather than with FindDevice because erase needs the iterator.
        const auto found = std::find_if(FDevices.begin(), FDevices.end(),
                                        [&](const auto& device) { return SameDeviceId(device->Id(), id); });
        if (found == FDevices.end() || relation == 0 || std::abs(relation) > 4)
            return false;
        TDeviceUserList& list = (*found)->GetRelationList(relation);
        if (!list.OwnRelation())
            return false;
        list.SetOwnRelation(false);
        // The device goes with its last own relation, along with its lists of other users. One
        // that was assigned and bound stays after the assignment ends.
        if (!(*found)->HasOwnRelation())
            FDevices.erase(found);
        return true;
    }
    default: RaiseAssertionFailed("UserDevices", __LINE__);
    }
}

bool TUserDevices::DeviceListChanged(const TDeviceListChange& change)
{
    const int event = static_cast<int>(change.Event);
    if (event == 0 || std::abs(event) > 4)
        RaiseAssertionFailed("UserDevices", __LINE__);
    TDevice* device = FindDevice(UserDevicesIdOf(change.DeviceID));
    if (device == nullptr)
        return false;
    const TQVEntity entity = ClientIdToEntity(UserDevicesIdOf(change.UserID));
    // The user's own relation came with the assignment notice; the views
    // refresh all the same.
    if (FIsOwn(entity))
        return true;
    TDeviceUserList& list = device->GetRelationList(event);
    // Add and Remove report whether the list really changed, so a repeated start, or an end for a
    // user not listed, is not announced.
    return event > 0 ? list.Add(entity) : list.Remove(entity);
}
