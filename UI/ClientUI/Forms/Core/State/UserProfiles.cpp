#include "UserProfiles.h"

#include "AppNotifications.h"
#include "ClientConnect.h"
#include "AssertionFailed.h"
#include "QVUserGlobals.h"

#include "IPC_ClientLists.h"
#include "IPC_UserProfiles.h"

namespace
{
TUserProfileBufferedInfo RecordOf(const UserProfile& profile)
{
    TUserProfileBufferedInfo record;
    record.Id.Lo = static_cast<uint32_t>(profile.Profile_ID.boxID);
    record.Id.Hi = profile.Profile_ID.dbID;
    record.Name = QString::fromUtf8(profile.info.Profile_Name != nullptr ? profile.info.Profile_Name : "");
    record.VoiceMailAllowed = profile.info.VM_Enable;
    record.DisableChat = profile.info.Disable_Chat;
    record.DisableIM = profile.info.Disable_IM;
    return record;
}
} // namespace

bool TUserProfiles::Find(const TInt64Id& id, TUserProfileBufferedInfo& profile) const
{
    const auto found = FProfiles.find(IdToInt64(id));
    if (found == FProfiles.end())
        return false;
    profile = found->second;
    return true;
}

bool TUserProfiles::AddOrUpdate(const UserProfile& profile)
{
    const TUserProfileBufferedInfo record = RecordOf(profile);
    const auto [at, added] = FProfiles.try_emplace(IdToInt64(record.Id), record);
    if (added)
        return true;
    TUserProfileBufferedInfo& existing = at->second;
    const bool changed = existing.Name != record.Name || existing.VoiceMailAllowed != record.VoiceMailAllowed ||
                         existing.DisableChat != record.DisableChat || existing.DisableIM != record.DisableIM;
    existing = record;
    return changed;
}

bool TUserProfiles::Remove(const TInt64Id& id)
{
    return FProfiles.erase(IdToInt64(id)) > 0;
}

bool TUserProfiles::ApplyUpdate(const UserProfileUpdate& update)
{
    switch (update._UpdateType)
    {
    case utAdd:
    case utUpdate:
        return AddOrUpdate(update._entry);
    case utDelete:
        return Remove(RecordOf(update._entry).Id);
    default:
        throw EAssertionFailed("UserProfiles", __LINE__);
    }
}

void TUserProfiles::OnProfileUpdate(const UserProfileUpdate& update)
{
    if (ApplyUpdate(update))
        UI_Notification(KM_USER_PROFILES_CHANGED);
}

void TUserProfiles::AfterSuccessLogin()
{
    Clear();
    int received = 0;
    for (;;)
    {
        IPC_Client::user_profiles_block block{};
        const bool done = TClientConnection::Instance().GetUserProfiles(received, block);
        const ESL_UINT32 count = done ? block.entries.count : 0;
        for (ESL_UINT32 index = 0; index < count; ++index)
            AddOrUpdate(block.entries.items[index]);
        IPC_Client::user_profiles_block_Free(&block);
        if (count == 0)
            break;
        received += static_cast<int>(count);
    }
}
