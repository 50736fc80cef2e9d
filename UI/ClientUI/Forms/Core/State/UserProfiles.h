#pragma once

// TUserProfiles: per profile id, the few flags the client needs about other
// users (voice mail allowed, chat and instant messages disabled) and the
// profile name; loaded block by block after log-on and kept current by the
// PBX's profile updates. Owned by the client state; user-interface thread
// only.

#include "QVTypes.h"

#include <QString>
#include <map>

struct UserProfile;
struct UserProfileUpdate;

struct TUserProfileBufferedInfo
{
    TInt64Id Id;
    QString Name;
    bool VoiceMailAllowed = false; // VM_Enable
    bool DisableChat = false;
    bool DisableIM = false;
};

class TUserProfiles final
{
public:
    void Clear() { FProfiles.clear(); }
    int Count() const { return static_cast<int>(FProfiles.size()); }
    bool Find(const TInt64Id& id, TUserProfileBufferedInfo& profile) const;
    // True when the record was new or its name or a kept flag differed
    // (the profile's other fields are not kept).
    bool AddOrUpdate(const UserProfile& profile);
    bool Remove(const TInt64Id& id);
    // utAdd and utUpdate add or update, utDelete removes; true when changed.
    // Another type is an assertion failure and changes nothing.
    bool ApplyUpdate(const UserProfileUpdate& update);
    // KM_USER_PROFILES_CHANGED when the update changed something.
    void OnProfileUpdate(const UserProfileUpdate& update);
    // Clears, then requests blocks (at most 100 profiles each) from the
    // number received so far until a request fails or a block is empty.
    void AfterSuccessLogin();

private:
    std::map<int64_t, TUserProfileBufferedInfo> FProfiles; // by profile id
};
