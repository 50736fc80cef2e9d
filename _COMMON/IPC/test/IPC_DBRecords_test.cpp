// Database records: list heads, null strings, contact kinds and the masked
// user password.

#include "IPC_DBRecords.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

using namespace ipc_checks;

TEST(IpcDBRecords, ListHeadsAndNullStrings)
{
    // The end flag is coded ahead of the list, so the last block can be empty and still be
    // recognised: 1 for the flag, 0 for no entries.
    DBN_DeviceProfileList last;
    last.EndOfList = true;
    EXPECT_EQ(ipc_encode(XDR_DBN_DeviceProfileList, last), units({1, 0}));

    PlanRoute route;
    route._RouteType = rtSipServer;
    route.VoiceGroupNum = -2;
    // The voice group -2 travels in two's complement as 0xFFFFFFFE, and the unset string becomes a
    // zero length.
    EXPECT_EQ(ipc_encode(XDR_PlanRoute, route), units({3, 0xFFFFFFFE, 0}));

    DB_IDList none;
    EXPECT_EQ(ipc_encode(XDR_DB_IDList, none), units({0}));
}

TEST(IpcDBRecords, UserBeginsWithItsAccountAndHidesThePassword)
{
    DBN_User user;
    user.AccountPrID = DB_ID{2, 9};
    strcpy(user.Login, "jdoe");
    strcpy(user.Password, "pa55word");
    const Bytes wire = ipc_encode(XDR_DBN_User, user);
    // These two units fix the account id at the front of the record, so moving the field would
    // break the wire layout.
    EXPECT_EQ(unit_at(wire, 0), 2u);
    EXPECT_EQ(unit_at(wire, 1), 9u);

    Line_Printer printer;
    print_DBN_User(&printer, "user", &user);
    // The whole output is searched, so the password may not turn up under another field either.
    EXPECT_FALSE(printer.contains("pa55word"));
    EXPECT_TRUE(printer.has_line("Login=jdoe"));
}

TEST(IpcDBRecords, ContactTypeTexts)
{
    EXPECT_STREQ(__E2S_DBN_ContactType(CONTYPE_TOTAL), "CONTYPE_TOTAL");
    EXPECT_STREQ(__E2S_DBN_ContactType(static_cast<DBN_ContactType>(5)), "<Unknown:DBN_ContactType>");
}
