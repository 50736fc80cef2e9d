// Per-user data: the fixed buddy arrays, empty address-book updates, the
// bound of 32 buddies and the buddy change texts.

#include "IPC_UserData.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ipc_checks;

TEST(IpcUserData, BuddyArraysAlwaysTravelWhole)
{
    UserBuddiesObserversInfo info;
    info.nBuddies = 1;
    info.Buddies[0] = DB_ID{0, 4};
    const Bytes wire = ipc_encode(XDR_UserBuddiesObserversInfo, info);
    ASSERT_EQ(wire.size(), (64u * 2u + 2u) * 4u);
    EXPECT_EQ(unit_at(wire, 1), 4u);
    EXPECT_EQ(unit_at(wire, 3), 0xFFFFFFFFu); // an unused buddy is the null id
    EXPECT_EQ(unit_at(wire, 128), 1u);
    EXPECT_EQ(unit_at(wire, 129), 0u);
}

TEST(IpcUserData, EmptyAddressBookUpdateIsFiveUnits)
{
    AddressBookListUpdate update;
    EXPECT_EQ(ipc_encode(XDR_AddressBookListUpdate, update), units({0, 0, 0, 0, 0}));
}

TEST(IpcUserData, BuddyListHoldsAtMost32)
{
    std::vector<DB_ID> buddies(33);
    BuddyList list;
    list.Buddies.items = buddies.data();
    list.Buddies.count = 32;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_BuddyList, list); }), "none");
    list.Buddies.count = 33;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_BuddyList, list); }), "invalid_size");
}

TEST(IpcUserData, RoamingBlockComesBeforeTheUser)
{
    unsigned char block[5] = {1, 2, 3, 4, 5};
    UserAndRoaming roaming;
    roaming.data.length = 5;
    roaming.data.data = block;
    roaming.User_ID = DB_ID{0, 8};
    EXPECT_EQ(ipc_encode(XDR_UserAndRoaming, roaming), units({5, 0x01020304, 0x05000000, 0, 8}));
}

TEST(IpcUserData, BuddyChangeTexts)
{
    EXPECT_STREQ(__E2S_t_buddy_observer_update_type(bout_Delete), "bout_Delete");
    EXPECT_STREQ(__E2S_t_buddy_observer_update_type(static_cast<t_buddy_observer_update_type>(2)),
                 "<Unknown:t_buddy_observer_update_type>");
    EXPECT_STREQ(__E2S_BuddyOrObserverChangeOrigin(co_External), "co_External");
}
