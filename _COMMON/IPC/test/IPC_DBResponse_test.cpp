// Database responses and the emergency notification: the order of the
// response units, the empty arm of an unknown emergency and the gaps of
// the database error.

#include "IPC_DBResponse.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

using namespace ipc_checks;

TEST(IpcDBResponse, ResponseIsRequestSourceTypeAndReason)
{
    DBResponse response;
    response.RequestID.tid.idx = 3;
    response.RequestID.tid.hash = 0x1234;
    response.RequestID.src = DTS_Client;
    response.Type = utDelete;
    response.Reason = DeleteIsReferenced;
    EXPECT_EQ(ipc_encode(XDR_DBResponse, response),
              units({3, 0x1234, 2, 2, static_cast<ESL_UINT32>(-19)}));
}

TEST(IpcEmergencyNotify, UnknownIsOneUnitAndACallCarriesItsData)
{
    TURM_EmergencyNotifyInfoBody unknown;
    EXPECT_EQ(ipc_encode(XDR_TURM_EmergencyNotifyInfoBody, unknown), units({0}));

    TURM_EmergencyNotifyInfoBody call;
    call.Type = URM_EmergencyCall;
    call.Call() = {}; // arms start as zero bytes; a fresh value has the null location id
    call.Call().StartTime = 1000;
    call.Call().CallSuccess = false;
    call.Call().FailureCause = CAUSE_DEVICE_BUSY;
    // type; time; location id; four empty texts; success; cause
    EXPECT_EQ(ipc_encode(XDR_TURM_EmergencyNotifyInfoBody, call),
              units({1, 1000, 0, 0xFFFFFFFF, 0, 0, 0, 0, 0, 20}));

    EXPECT_EQ(xdr_error(
                  [&]
                  {
                      TURM_EmergencyNotifyInfo in;
                      ipc_decode(XDR_TURM_EmergencyNotifyInfo, units({0, 0, 0, 0, 0, 0, 2}), in);
                  }),
              "invalid_union");
}

TEST(IpcEmergencyNotify, DeviceIdIsCutTo31Characters)
{
    TURM_EmergencyNotifyData data;
    memset(data.DeviceID, 'd', sizeof data.DeviceID);
    EXPECT_EQ(unit_at(ipc_encode(XDR_TURM_EmergencyNotifyData, data), 3), 31u);
}

TEST(IpcDBResponse, ErrorAndTypeTexts)
{
    struct Row
    {
        ESL_INT32 value;
        const char* text;
    };
    const Row rows[] = {{-72, "MoreThanLimits"}, {-23, "<Unknown:DBError>"}, {1, "<Unknown:DBError>"}};
    for (const Row& row : rows)
        EXPECT_STREQ(__E2S_DBError(static_cast<DBError>(row.value)), row.text);
    EXPECT_STREQ(__E2S_TURM_EmergencyNotifyInfoType(URM_EmergencyCall), "URM_EmergencyCall");
    EXPECT_STREQ(__E2S_TURM_EmergencyNotifyInfoType(static_cast<TURM_EmergencyNotifyInfoType>(2)),
                 "<Unknown:TURM_EmergencyNotifyInfoType>");
}
