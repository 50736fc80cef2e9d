// Speed-dial lists: the bound of 5020 entries and a null address.

#include "IPC_SpeedDial.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ipc_checks;

TEST(IpcSpeedDial, ListHoldsAtMost5020Entries)
{
    std::vector<SpeedDial> entries(5021);
    SpeedDialList list;
    list.List.items = entries.data();
    list.List.count = 5020;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_SpeedDialList, list); }), "none");
    list.List.count = 5021;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_SpeedDialList, list); }), "invalid_size");
}

TEST(IpcSpeedDial, NullAddressTravelsAsEmptyString)
{
    SpeedDial entry;
    entry.No = 3;
    entry.Name = const_cast<char*>("Desk");
    const Bytes wire = ipc_encode(XDR_SpeedDial, entry);
    // No, "Desk" (length and one unit), empty phone, empty address, id
    EXPECT_EQ(wire, (units({3, 4, 0x4465736B, 0, 0, 0, 0xFFFFFFFF})));

    SpeedDialUpdate update;
    Bytes update_wire = units({utUpdate});
    update_wire.insert(update_wire.end(), wire.begin(), wire.end());
    ipc_decode(XDR_SpeedDialUpdate, update_wire, update);
    ASSERT_NE(update._entry.SIP_Address, nullptr);
    EXPECT_STREQ(update._entry.SIP_Address, "");
    EXPECT_STREQ(update._entry.Name, "Desk");
    EXPECT_EQ(update._UpdateType, utUpdate);
    SpeedDialUpdate_Free(&update);
    EXPECT_EQ(update._entry.SIP_Address, nullptr);
}
