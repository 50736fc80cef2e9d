// Group, park and location notifications: empty arms, the member-status
// arm, the bound of 200 member ids and the location texts.

#include "IPC_GroupParkNotify.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ipc_checks;

TEST(IpcGroupNotify, BodyWireFormsByType)
{
    // Adding a group is a known type without data, so the body is its discriminant alone.
    TURM_GroupNotifyInfoBody add_group;
    add_group.Type = URM_AddNewGroup;
    EXPECT_EQ(ipc_encode(XDR_TURM_GroupNotifyInfoBody, add_group), units({6}));

    TURM_GroupNotifyInfoBody status;
    status.Type = URM_ChangeMemberStatus;
    // After type 4 come the two units of the user id, 1 and 7, and the flag as a full unit.
    status.SChange().UserID = DB_ID{1, 7};
    status.SChange().LoggedIn = true;
    EXPECT_EQ(ipc_encode(XDR_TURM_GroupNotifyInfoBody, status), units({4, 1, 7, 1}));

    TURM_GroupNotifyInfoBody bad;
    // Unlike type 6, which is known and empty, type 8 is unknown and raises.
    bad.Type = static_cast<TURM_GroupNotifyInfoType>(8);
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TURM_GroupNotifyInfoBody, bad); }), "invalid_union");
}

TEST(IpcGroupNotify, AtMost200MemberIdsTravel)
{
    // 201 ids exist, so both counts used below are backed by real memory.
    std::vector<DB_ID> ids(201);
    TURM_GroupNotifyInfoBody body;
    body.Type = URM_AddNewGroupMembers;
    body.AddNew().items = ids.data();
    body.AddNew().count = 200;
    // The type and the count take one unit each and every id takes two: 402 units, or 1608 bytes.
    EXPECT_EQ(ipc_encode(XDR_TURM_GroupNotifyInfoBody, body).size(), (2u + 200u * 2u) * 4u);
    body.AddNew().count = 201;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TURM_GroupNotifyInfoBody, body); }), "invalid_size");
    // The arm only borrowed the vector's memory; clearing it leaves no pointer into it behind.
    body.AddNew() = {};

    // Decoded members belong to the record until it is freed.
    TURM_GroupNotify notify;
    // After two leading units come type 2 for the Update arm, count 2 and the ids {0, 1} and {0,
    // 2}.
    ipc_decode(XDR_TURM_GroupNotify, units({0, 3, 2, 2, 0, 1, 0, 2}), notify);
    ASSERT_EQ(notify.Body.Update().count, 2u);
    EXPECT_EQ(notify.Body.Update().items[1].dbID, 2);
    TURM_GroupNotify_Free(&notify);
    EXPECT_EQ(notify.Body.Update().items, nullptr);
}

TEST(IpcParkNotify, DeleteCarriesNothingAndUnknownTypesFail)
{
    // Deleting needs no data, so nothing follows the type.
    TURM_ParkNotifyInfoBody removed;
    removed.Type = URM_DeleteParkedCall;
    EXPECT_EQ(ipc_encode(XDR_TURM_ParkNotifyInfoBody, removed), units({3}));

    EXPECT_EQ(xdr_error(
                  [&]
                  {
                      TURM_ParkNotifyInfoBody in;
                      ipc_decode(XDR_TURM_ParkNotifyInfoBody, units({9}), in);
                  }),
              "invalid_union");

    TURM_ParkNotifyInfoBody added;
    added.Type = URM_AddParkedCall;
    added.Add() = {}; // arms start as zero bytes; a fresh value has the null operator id
    strcpy(added.Add().ChannelName, "700");
    added.Add().StartTime = 12;
    // type; three fixed texts ("700" then two empty); time; operator id
    EXPECT_EQ(ipc_encode(XDR_TURM_ParkNotifyInfoBody, added),
              units({1, 3, 0x37303000, 0, 0, 12, 0, 0xFFFFFFFF}));
}

TEST(IpcLocation, TimeZoneIsCutAndLongNamesFail)
{
    Location location;
    // No NUL is left in the array, so the length stops at 39 and the text is cut without an error.
    memset(location.TimeZoneId, 'z', sizeof location.TimeZoneId);
    const Bytes wire = ipc_encode(XDR_Location, location);
    EXPECT_EQ(unit_at(wire, 2), 39u);

    // The record keeps only a pointer to the name, so the strings must outlive the encodes. This
    // name is not cut like the time zone: 32 characters pass and 33 raise.
    std::string name_32(32, 'n'), name_33(33, 'n');
    location.LocationName = name_32.data();
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_Location, location); }), "none");
    location.LocationName = name_33.data();
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_Location, location); }), "invalid_size");
}

TEST(IpcGroupNotify, EnumTextsNameUnknownValues)
{
    // The text functions never raise here: type 8, which the body's routine refuses, yields a
    // placeholder that can be logged.
    EXPECT_STREQ(__E2S_TURM_GroupNotifyInfoType(URM_DeleteGroup), "URM_DeleteGroup");
    EXPECT_STREQ(__E2S_TURM_GroupNotifyInfoType(static_cast<TURM_GroupNotifyInfoType>(8)),
                 "<Unknown:TURM_GroupNotifyInfoType>");
    EXPECT_STREQ(__E2S_TURM_ParkNotifyInfoType(static_cast<TURM_ParkNotifyInfoType>(4)),
                 "<Unknown:TURM_ParkNotifyInfoType>");
}
