#include "UserProfiles.h"

#include "AppNotifications.h"
#include "ClientConnect.h"
#include "AssertionFailed.h"
#include "QVUserGlobals.h"

#include "IPC_ClientLists.h"
#include "IPC_UserProfiles.h"

namespace
{
TUserProfileRecord RecordOf(const UserProfile& profile)
{
    TUserProfileRecord record;
    record.Id.Lo = static_cast<uint32_t>(profile.Profile_ID.boxID);
    record.Id.Hi = profile.Profile_ID.dbID;
    record.Name = QString::fromUtf8(profile.info.Profile_Name != nullptr ? profile.info.Profile_Name : "");
    record.QvorUser = profile.info.QVOR_User;
    record.RegistersDevices = profile.info.Registers_Devices;
    record.DisableChat = profile.info.Disable_Chat;
    return record;
}
} // namespace

int TUserProfiles::IndexOf(const TInt64Id& id) const
{
    for (int index = 0; index < FProfiles.size(); ++index)
        if (SameId(FProfiles[index].Id, id))
            return index;
    return -1;
}

bool TUserProfiles::Find(const TInt64Id& id, TUserProfileRecord& profile) const
{
    const int index = IndexOf(id);
    if (index < 0)
        return false;
    profile = FProfiles[index];
    return true;
}

bool TUserProfiles::AddOrUpdate(const UserProfile& profile)
{
    const TUserProfileRecord record = RecordOf(profile);
    const int index = IndexOf(record.Id);
    if (index < 0)
    {
        FProfiles.push_back(record);
        return true;
    }
    TUserProfileRecord& existing = FProfiles[index];
    const bool changed = existing.Name != record.Name || existing.QvorUser != record.QvorUser ||
                         existing.RegistersDevices != record.RegistersDevices ||
                         existing.DisableChat != record.DisableChat;
    existing = record;
    return changed;
}

bool TUserProfiles::Remove(const TInt64Id& id)
{
    const int index = IndexOf(id);
    if (index < 0)
        return false;
    FProfiles.removeAt(index);
    return true;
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
