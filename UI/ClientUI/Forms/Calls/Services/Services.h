#pragma once

// The services of the PBX for the logged-on user (operator, ACD and hunt
// groups, voice mail, the bind, park and page servers), in the order the
// PBX gave them: read after log-on and kept current by the PBX's services
// changes. Lookups by group id, extension and name; the extension of a
// service type (the park server's above all). User-interface thread only.

#include "ServiceInfoHolder.h"

#include <QString>

#include <memory>
#include <vector>

class ICallsPbx;
struct TClient_ServicesChanged;

class TServices final
{
public:
    // The list's requests go to the PBX through pbx (not owned).
    explicit TServices(ICallsPbx& pbx) : FPbx(pbx) {}

    int GetCount() const { return static_cast<int>(FItems.size()); }
    const TServiceInfoHolder* GetItem(int index) const { return FItems.at(static_cast<size_t>(index)).get(); }
    void Clear() { FItems.clear(); }

    // -1 / null when not listed.
    int IndexOfId(const TGroupId& id) const;
    const TServiceInfoHolder* FindById(const TGroupId& id) const;
    // The same phone number: blanks, parentheses, hyphens and dots do not count.
    const TServiceInfoHolder* FindByExtension(const QString& number) const;
    // Exact, case-sensitive.
    const TServiceInfoHolder* FindByName(const QString& name) const;

    // Each true when the list changed. Add of a listed id updates it;
    // Update of an unlisted one adds it.
    bool Add(const TServiceInfo& info);
    bool Delete(const TGroupId& id);
    bool Update(const TServiceInfo& info);

    // After log-on: the PBX's list, in its order. 0, or 2 when the request
    // failed (the list is then empty).
    int Load();
    // The PBX's changes, in order: KM_SERVICES_CHANGED when any changed
    // the list; then, in every case, the address book gets the changes.
    void OnServicesChanged(const TClient_ServicesChanged& changes);

    // "Unknown service" when not listed.
    QString GetServiceName(const TGroupId& id) const;
    // The extension of the first service of the type; empty when none.
    QString ExtensionOfType(int type) const;
    QString ParkServerExtension() const;
    // The park server's extension directly followed by the park id.
    QString ParkNumber(const QString& parkId) const;

private:
    ICallsPbx& FPbx;
    std::vector<std::unique_ptr<TServiceInfoHolder>> FItems;
};

// By service type; a type above 9 is a programming error (assertion
// failure), false.
bool ServiceTypeHasPresence(int type);
bool ServiceTypeInDirectory(int type);
bool ServiceTypeAllowsSendToVM(int type);
