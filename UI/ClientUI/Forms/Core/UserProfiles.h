#pragma once

// TUserProfiles: the PBX's user profiles (name and the desktop-client,
// device-registration and chat flags), loaded block by block after log-on
// and kept current by the PBX's profile updates.
//
// Incomplete: only the log-on load and the updates of the receiver window
// are here; the lookups come with the windows that use them. User-interface
// thread only.

#include "QVTypes.h"

#include <QString>
#include <QVector>

struct UserProfile;
struct UserProfileUpdate;

struct TUserProfileRecord
{
    TInt64Id Id;
    QString Name;
    bool QvorUser = false;
    bool RegistersDevices = false;
    bool DisableChat = false;
};

class TUserProfiles final
{
public:
    void Clear() { FProfiles.clear(); }
    int Count() const { return FProfiles.size(); }
    bool Find(const TInt64Id& id, TUserProfileRecord& profile) const;
    // True when the record was new or its name or a flag differed.
    bool AddOrUpdate(const UserProfile& profile);
    bool Remove(const TInt64Id& id);
    // utAdd and utUpdate add or update, utDelete removes; true when changed.
    bool ApplyUpdate(const UserProfileUpdate& update);
    // KM_USER_PROFILES_CHANGED when the update changed something.
    void OnProfileUpdate(const UserProfileUpdate& update);
    // Clears, then requests blocks from the number received so far until a
    // request fails or a block is empty.
    void AfterSuccessLogin();

private:
    int IndexOf(const TInt64Id& id) const;

    QVector<TUserProfileRecord> FProfiles;
};
