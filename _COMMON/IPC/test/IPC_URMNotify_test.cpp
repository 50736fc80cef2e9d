// User notifications: only class values select arms, the inner unions have
// no empty arm, and the device identifier is a fixed string of 255.

#include "IPC_URMNotify.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

#include <string.h>

using namespace ipc_checks;

TEST(IpcURMNotify, OnlyClassValuesSelectArms)
{
    TURM_NotifyBody unknown;
    unknown._Class = NTC_Unknown;
    EXPECT_EQ(ipc_encode(XDR_TURM_NotifyBody, unknown), units({0}));

    // 11 and 31 are sub-types of arms, not classes.
    for (ESL_INT32 value : {11, 31, 5})
    {
        TURM_NotifyBody body;
        body._Class = static_cast<TURM_NotifyTypeClass>(value);
        EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TURM_NotifyBody, body); }), "invalid_union")
            << value;
    }

    TURM_NotifyBody forced;
    forced._Class = NTC_UserForceLogout;
    forced.CG_ChallengerID() = TID{3, 4};
    EXPECT_EQ(ipc_encode(XDR_TURM_NotifyBody, forced), units({50, 3, 4}));
}

TEST(IpcURMNotify, InnerUnionsHaveNoEmptyArm)
{
    TURM_ChangeStateBody state;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TURM_ChangeStateBody, state); }), "invalid_union");
    TURM_SetupRequestBody setup;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TURM_SetupRequestBody, setup); }), "invalid_union");
    TURM_VoiceMailNotifyBody voicemail;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TURM_VoiceMailNotifyBody, voicemail); }),
              "invalid_union");
    TChangeAssignInfo assign;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TChangeAssignInfo, assign); }), "invalid_union");
    TChangeLocationInfo location;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TChangeLocationInfo, location); }), "invalid_union");
}

TEST(IpcURMNotify, LocationChangeCarriesTheIdentifierOfItsType)
{
    TChangeLocationInfo deleted;
    ipc_decode(XDR_TChangeLocationInfo, units({112, 1, 9}), deleted);
    EXPECT_EQ(deleted.DelLoc().dbID, 9);
    TChangeLocationInfo moved;
    ipc_decode(XDR_TChangeLocationInfo, units({111, 1, 8}), moved);
    EXPECT_EQ(moved.UserLoc().dbID, 8);
}

TEST(IpcURMNotify, DeviceIdentifierOf255CharactersIsCutTo254)
{
    TDeviceInfo info;
    memset(info.DeviceID, 'd', sizeof info.DeviceID);
    const Bytes wire = ipc_encode(XDR_TDeviceInfo, info);
    // Responce, DeviceNumb (2 units), then the identifier's length.
    EXPECT_EQ(unit_at(wire, 3), 254u);
}

TEST(IpcURMNotify, VoiceMailArmOwnsWhatItDecodes)
{
    // class 40, type 41, then Vmclient_urm_notify: id, clientType_, version, transact,
    // more, one field change (type 2, "ab"), no deleted ids, updates or new mails.
    TURM_NotifyInfo info;
    ipc_decode(XDR_TURM_NotifyInfo, units({1, 2, 3, 4, 5, 6, 77, 40,         41, 0, 1,
                                           1, 0, 2, 0, 1, 2, 2,  0x61620000, 0,  0, 0}),
               info);
    auto& notify = info.Body.VoiceMail().Body.VoiceMailChanged();
    ASSERT_EQ(notify.user_changes_.count, 1u);
    EXPECT_STREQ(notify.user_changes_.items[0].password_(), "ab");
    TURM_NotifyInfo_Free(&info);
    EXPECT_EQ(notify.user_changes_.items, nullptr);
}

TEST(IpcURMNotify, BitFlagsHaveTextsOnlyForSingleBits)
{
    EXPECT_STREQ(__E2S_TOP_ChangeFlag(TOPcfOperatorName), "TOPcfOperatorName");
    EXPECT_STREQ(__E2S_TOP_ChangeFlag(static_cast<TOP_ChangeFlag>(3)), "<Unknown:TOP_ChangeFlag>");
    EXPECT_STREQ(__E2S_DLC_EventType(DLC_OnACDlogout), "DLC_OnACDlogout");
    EXPECT_STREQ(__E2S_DLC_EventType(static_cast<DLC_EventType>(0)), "<Unknown:DLC_EventType>");
}
