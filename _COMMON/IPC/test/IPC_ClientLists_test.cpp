// Client lists and notifications: fixed lists travel whole, counted lists
// keep their bounds, and the notification body's empty arm.

#include "IPC_ClientLists.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ipc_checks;

TEST(IpcClientLists, ContactListAlwaysCarriesEightEntries)
{
    t_user_contact_list list;
    list.succeeded = true;
    // len tells the reader how many entries count, but it does not change the encoded size.
    list.len = 2;
    // The result is 26 units, or 104 bytes, whatever len says.
    const Bytes wire = ipc_encode(XDR_t_user_contact_list, list);
    // succeeded, len, then 8 x (ContactID: 2 units, Display: empty fixed string: 1 unit)
    EXPECT_EQ(wire.size(), (2u + 8u * 3u) * 4u);
    // Entry 7 starts at unit 2 + 7 * 3 = 23, and its second unit is the dbID, which is -1 for a
    // null id.
    EXPECT_EQ(unit_at(wire, 2 + 7 * 3 + 1), 0xFFFFFFFFu); // the last entry's null id
}

TEST(IpcClientLists, SwitchToModeTakesAtMost16Groups)
{
    // There are 17 real groups, so the refused count still points at valid memory and only the
    // bound of 16 can fail.
    std::vector<t_switch_to_mode_group> groups(17);
    t_switch_to_mode request;
    // The request borrows the vector's storage, so it must not be passed to a free routine that
    // would release items.
    request.GroupOn.items = groups.data();
    request.GroupOn.count = 16;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_t_switch_to_mode, request); }), "none");
    request.GroupOn.count = 17;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_t_switch_to_mode, request); }), "invalid_size");
}

TEST(IpcClientLists, BlocksTakeAtMost100Entries)
{
    std::vector<SpeedDial> entries(101);
    IPC_Client::speed_dial_block block;
    block.entries.items = entries.data();
    block.entries.count = 100;
    EXPECT_EQ(xdr_error([&] { ipc_encode(IPC_Client::XDR_speed_dial_block, block); }), "none");
    block.entries.count = 101;
    EXPECT_EQ(xdr_error([&] { ipc_encode(IPC_Client::XDR_speed_dial_block, block); }),
              "invalid_size");

    IPC_Client::address_book_block in;
    // The input holds the count and no entries, so invalid_size shows that the bound is checked
    // before entries are read.
    Bytes too_many = units({101});
    EXPECT_EQ(xdr_error([&] { ipc_decode(IPC_Client::XDR_address_book_block, too_many, in); }),
              "invalid_size");
    // Freeing after a failed decode must work too, so the decoder may not leave the block with a
    // count or pointer that the free routine cannot handle.
    IPC_Client::address_book_block_Free(&in);
}

TEST(IpcClientLists, NotifyBodyUnknownClassIsOneUnitAndClassFiveFails)
{
    TClient_NotifyBody unknown;
    unknown._Class = CNTC_Unknown;
    EXPECT_EQ(ipc_encode(XDR_TClient_NotifyBody, unknown), units({0}));

    TClient_NotifyBody bad;
    // The classes have gaps: 5 is refused although both 0 and 20 are accepted.
    bad._Class = static_cast<TClient_NotifyTypeClass>(5);
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TClient_NotifyBody, bad); }), "invalid_union");

    TClient_NotifyBody status;
    status._Class = CNTC_CHStatusChanged;
    status.CHStatusInfo().CallHandlingActive = true;
    // 20 is the class, and the flag set above travels as a full unit with value 1, after a unit
    // that is still zero.
    EXPECT_EQ(ipc_encode(XDR_TClient_NotifyBody, status), units({20, 0, 1}));
}
