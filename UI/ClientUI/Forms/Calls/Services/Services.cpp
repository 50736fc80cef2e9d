/*
 * Keeps the services in a vector of owned holders, filled by Load and then patched by
 * OnServicesChanged. Add, Update and Delete find their entry through IndexOfId, so an id is listed
 * once and an updated entry keeps its place. The lookups scan in list order and hand out pointers
 * the list still owns; Clear, Load and the Delete of that entry end their life. The service type
 * tests at the end use no list state.
 */
#include "Services.h"

#include "AppNotifications.h"
#include "AssertionFailed.h"
#include "CallsPbx.h"
#include "INeighbourAddressBook.h"
#include "PhoneNumbers.h"

#include "IPC_ClientLists.h"
#include "IPC_UserData.h"

#include <QCoreApplication>

namespace
{
struct TServicesTexts
{
    Q_DECLARE_TR_FUNCTIONS(Services)
};

// Add and OnServicesChanged both convert through here, so IndexOfId compares ids of one form:
// boxID in Lo, dbID in Hi.
TGroupId ServicesIdOf(const DB_ID& id)
{
    TGroupId result;
    result.Lo = id.boxID;
    result.Hi = id.dbID;
    return result;
}

// The type tests' table: a type above 9 is a caller's mistake.
bool TypeIn(int type, std::initializer_list<int> types)
{
    // Checked before the search, so a type out of range, negative ones included, is reported
    // instead of passing for one that is merely not in the set.
    if (type < 0 || type > stHuntGroup)
        RaiseAssertionFailed("Services", __LINE__);
    for (int t : types)
        if (t == type)
            return true;
    return false;
}
} // namespace

int TServices::IndexOfId(const TGroupId& id) const
{
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameGroupId(FItems[i]->ServiceId(), id))
            return static_cast<int>(i);
    return -1;
}

const TServiceInfoHolder* TServices::FindById(const TGroupId& id) const
{
    const int index = IndexOfId(id);
    return index >= 0 ? FItems[static_cast<size_t>(index)].get() : nullptr;
}

const TServiceInfoHolder* TServices::FindByExtension(const QString& number) const
{
    for (const auto& item : FItems)
        if (SamePhoneNumber(item->GetExtension(), number))
            return item.get();
    return nullptr;
}

const TServiceInfoHolder* TServices::FindByName(const QString& name) const
{
    for (const auto& item : FItems)
        if (item->GetName() == name)
            return item.get();
    return nullptr;
}

bool TServices::Add(const TServiceInfo& info)
{
    const int index = IndexOfId(ServicesIdOf(info.ServiceID));
    // The holder is updated in place, so pointers handed out earlier stay good; it reports itself
    // whether anything changed.
    if (index >= 0)
        return FItems[static_cast<size_t>(index)]->Update(info);
    FItems.push_back(std::make_unique<TServiceInfoHolder>(info));
    return true;
}

bool TServices::Delete(const TGroupId& id)
{
    const int index = IndexOfId(id);
    if (index < 0)
        return false;
    FItems.erase(FItems.begin() + index);
    return true;
}

bool TServices::Update(const TServiceInfo& info)
{
    // Add updates a listed id and appends an unknown one.
    return Add(info);
}

int TServices::Load()
{
    // Cleared before the request, so a failure leaves no stale services behind.
    Clear();
    // The record has to be freed on each way out: failed request, exception while adding, and
    // success.
    ServicesList list{};
    if (!FPbx.GetServicesList(list))
    {
        ServicesList_Free(&list);
        return 2;
    }
    try
    {
        for (ESL_UINT32 i = 0; i < list.Services.count; ++i)
            Add(list.Services.items[i]);
    }
    catch (...)
    {
        ServicesList_Free(&list);
        throw;
    }
    ServicesList_Free(&list);
    return 0;
}

void TServices::OnServicesChanged(const TClient_ServicesChanged& changes)
{
    bool changed = false;
    for (ESL_UINT32 i = 0; i < changes.Services.count; ++i)
    {
        const TClient_ServiceChanged& change = changes.Services.items[i];
        switch (change.Type)
        {
        // The call stands to the left of ||, so it runs even when changed is already true. The
        // other way round, every change after the first effective one would be skipped.
        case SCT_ServiceAdded: changed = Add(change.NewServiceInfo()) || changed; break;
        case SCT_ServiceDeleted: changed = Delete(ServicesIdOf(change.ServiceID())) || changed; break;
        case SCT_ServiceChanged: changed = Update(change.ServiceChangeInfo()) || changed; break;
        default: RaiseAssertionFailed("Services", __LINE__);
        }
    }
    // Sent once after the whole batch, however many of its changes took effect.
    if (changed)
        UI_Notification(KM_SERVICES_CHANGED);
    AddressBookServices().ApplyServiceChanges(changes);
}

QString TServices::GetServiceName(const TGroupId& id) const
{
    const TServiceInfoHolder* service = FindById(id);
    return service != nullptr ? service->GetName() : TServicesTexts::tr("Unknown service");
}

QString TServices::ExtensionOfType(int type) const
{
    for (const auto& item : FItems)
        if (item->ServiceType() == type)
            return item->GetExtension();
    return QString();
}

QString TServices::ParkServerExtension() const
{
    return ExtensionOfType(stParkServer);
}

QString TServices::ParkNumber(const QString& parkId) const
{
    // The extension is used as the PBX wrote it, not normalised: "7-00" and "12" give "7-0012".
    // Without a park server the bare park id is returned.
    return ParkServerExtension() + parkId;
}

bool ServiceTypeHasPresence(int type)
{
    return TypeIn(type, {stOperator, stACD, stHuntGroup});
}

bool ServiceTypeInDirectory(int type)
{
    return TypeIn(type, {stOperator, stACD, stHuntGroup});
}

bool ServiceTypeAllowsSendToVM(int type)
{
    return TypeIn(type, {stOperator, stHuntGroup});
}
