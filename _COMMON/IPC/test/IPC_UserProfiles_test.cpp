// Location pages, authentication data and user profiles: bounds, the one
// fixed user right, negative shorts and masked passwords.

#include "IPC_UserProfiles.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace ipc_checks;

TEST(IpcUserProfiles, LocationPageHoldsAtMost16)
{
    TURMLocationList empty;
    EXPECT_EQ(ipc_encode(XDR_TURMLocationList, empty), units({0, 0}));

    std::vector<Location> locations(17);
    TURMLocationList page;
    page.List.items = locations.data();
    page.List.count = 16;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TURMLocationList, page); }), "none");
    page.List.count = 17;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TURMLocationList, page); }), "invalid_size");
}

TEST(IpcUserProfiles, AuthenticationExtensionAbove8FailsAndPasswordIsMasked)
{
    std::string extension_9(9, '1');
    Authentication_Info info;
    info.Extension = extension_9.data();
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_Authentication_Info, info); }), "invalid_size");

    info.Extension = const_cast<char*>("201");
    strcpy(info.Password, "s3cret");
    Line_Printer printer;
    print_Authentication_Info(&printer, "auth", &info);
    EXPECT_FALSE(printer.contains("s3cret"));
    EXPECT_TRUE(printer.has_line("Extension=201"));
}

TEST(IpcUserProfiles, ProfileCarriesOneRightAndNegativeShortsRoundTrip)
{
    UserProfileInfo info;
    info.UserRights[0].RightId = 5;
    info.UserRights[0]._UserRightType = urYes;
    info.MinPwdLength = -1;
    const Bytes wire = ipc_encode(XDR_UserProfileInfo, info);
    ASSERT_EQ(wire.size(), 20u * 4u);
    EXPECT_EQ(unit_at(wire, 9), 0u);  // VM_Default_Password, null
    EXPECT_EQ(unit_at(wire, 10), 5u); // the right
    EXPECT_EQ(unit_at(wire, 11), 1u);
    EXPECT_EQ(unit_at(wire, 12), 0xFFFFFFFFu); // MinPwdLength

    UserProfileInfo back;
    ipc_decode(XDR_UserProfileInfo, wire, back);
    EXPECT_EQ(back.MinPwdLength, -1);
    EXPECT_EQ(back.UserRights[0].RightId, 5);
    UserProfileInfo_Free(&back);
}

TEST(IpcUserProfiles, PrintersMaskEveryDefaultPassword)
{
    UserProfile profile;
    profile.info.Profile_Name = const_cast<char*>("Staff");
    profile.info.Default_Password = const_cast<char*>("first-pw");
    profile.info.VM_Default_Password = const_cast<char*>("vm-pw");
    Line_Printer printer;
    print_UserProfile(&printer, "profile", &profile);
    EXPECT_FALSE(printer.contains("first-pw"));
    EXPECT_FALSE(printer.contains("vm-pw"));
    EXPECT_TRUE(printer.has_line("Profile_Name=Staff"));

    DBN_UserProfile stored;
    stored.Default_Password = const_cast<char*>("first-pw");
    Line_Printer stored_printer;
    print_DBN_UserProfile(&stored_printer, "stored", &stored);
    EXPECT_FALSE(stored_printer.contains("first-pw"));
}

TEST(IpcUserProfiles, EnumTexts)
{
    EXPECT_STREQ(__E2S_UserRightType(static_cast<UserRightType>(2)), "<Unknown:UserRightType>");
    EXPECT_STREQ(__E2S_SIPnotificationResult(SNR_202_AuthNotGarateed), "SNR_202_AuthNotGarateed");
    EXPECT_STREQ(__E2S_XNS_ResponseCouse(XNS_Sbs_OnSourceDelete), "XNS_Sbs_OnSourceDelete");
    EXPECT_STREQ(__E2S_TURM_LocationReason(LLR_InvalidUser), "LLR_InvalidUser");
}
