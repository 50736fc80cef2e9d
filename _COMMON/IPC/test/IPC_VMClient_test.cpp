// Voicemail client and voice-service records: the bounds of the box state
// and of the access code, the field-change union, the enum gaps and the
// masked access codes.

#include "IPC_VMClient.h"
#include "IPC_VoiceService.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

using namespace ipc_checks;

namespace
{

// The wire form of a string of n bytes 'x': length, bytes, zero pad.
Bytes string_units(size_t n)
{
    Bytes out = units({static_cast<ESL_UINT32>(n)});
    out.insert(out.end(), n, 'x');
    out.insert(out.end(), (4 - n % 4) % 4, 0);
    return out;
}

} // namespace

TEST(IpcVMClient, InitResponseHoldsAtMostOneUser)
{
    // user_id_, clientType_, version_id_, transact_id_, more_, ok_, then the user_ count.
    Vmclient_init_resp resp;
    EXPECT_EQ(xdr_error(
                  [&] {
                      ipc_decode(XDR_Vmclient_init_resp, units({0, 1, 0, 1, 2, 3, 1, 2}), resp);
                  }),
              "invalid_size");
    Vmclient_init_resp_Free(&resp);

    Vmclient_init_resp empty;
    ipc_decode(XDR_Vmclient_init_resp, units({0, 1, 0, 1, 2, 3, 1, 0, 0}), empty);
    EXPECT_EQ(empty.user_.count, 0u);
    EXPECT_EQ(empty.user_.items, nullptr);
    EXPECT_EQ(empty.ok_, UMRT_ok);
}

TEST(IpcVMClient, FieldChangeTypeTenFailsBothWays)
{
    Vmclient_user_field_change change;
    change.type_ = static_cast<Vmclient_user_field_type>(10);
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_Vmclient_user_field_change, change); }),
              "invalid_union");
    EXPECT_EQ(xdr_error(
                  [&]
                  {
                      Vmclient_user_field_change in;
                      ipc_decode(XDR_Vmclient_user_field_change, units({10, 0}), in);
                  }),
              "invalid_union");
}

TEST(IpcVMClient, AccessCodeOf48BytesPassesAnd49Fail)
{
    for (size_t n : {size_t(48), size_t(49)})
    {
        std::string code(n, 'x');
        Vmclient_user_field_change change;
        change.type_ = VMFT_password_;
        change.password_() = code.data();
        const std::string expected = n == 48 ? "none" : "invalid_size";
        EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_Vmclient_user_field_change, change); }), expected)
            << n;

        Bytes wire = units({VMFT_password_});
        Bytes text = string_units(n);
        wire.insert(wire.end(), text.begin(), text.end());
        Vmclient_user_field_change in;
        EXPECT_EQ(xdr_error([&] { ipc_decode(XDR_Vmclient_user_field_change, wire, in); }),
                  expected)
            << n;
        Vmclient_user_field_change_Free(&in);
        EXPECT_EQ(in.password_(), nullptr);
    }
}

TEST(IpcVMClient, EnumTextsKnowOnlyTheNamedValues)
{
    EXPECT_STREQ(__E2S_VoiceMailType(VM_PrivateSaved), "VM_PrivateSaved");
    EXPECT_STREQ(__E2S_VoiceMailType(static_cast<VoiceMailType>(3)), "<Unknown:VoiceMailType>");
    EXPECT_STREQ(__E2S_UpdateMBoxResultType(static_cast<UpdateMBoxResultType>(0)),
                 "<Unknown:UpdateMBoxResultType>");
    EXPECT_STREQ(__E2S_SourceType(ST_InernalUser), "ST_InernalUser");
    EXPECT_STREQ(__E2S_SourceType(static_cast<SourceType>(7)), "<Unknown:SourceType>");
    EXPECT_STREQ(__E2S_FNT_type(static_cast<FNT_type>(0)), "<Unknown:FNT_type>");
}

TEST(IpcVMClient, PrintersMaskEveryAccessCode)
{
    char code[] = "4711";

    Vmclient_user user;
    user.password_ = code;
    Line_Printer user_printer;
    print_Vmclient_user(&user_printer, "user", &user);

    Vmclient_user_field_change change;
    change.type_ = VMFT_password_;
    change.password_() = code;
    Line_Printer change_printer;
    print_Vmclient_user_field_change(&change_printer, "change", &change);

    VMUser vm_user;
    strcpy(vm_user.password_, code);
    Line_Printer vm_printer;
    print_VMUser(&vm_printer, "user", &vm_user);

    LimitsChange limits;
    strcpy(limits.password_, code);
    Line_Printer limits_printer;
    print_LimitsChange(&limits_printer, "limits", &limits);

    for (const Line_Printer* p : {&user_printer, &change_printer, &vm_printer, &limits_printer})
    {
        EXPECT_FALSE(p->contains(code)) << p->out;
        std::string masked = "password_="; // piece by piece: see IPC_ClientTypes_test
        masked += IPC_SECRET_MASK;
        EXPECT_TRUE(p->has_line(masked)) << p->out;
    }
}

TEST(IpcVoiceService, ExtensionOf32CharactersIsCutTo31AndLength32Fails)
{
    VMUser user;
    memset(user.extension_, 'e', sizeof user.extension_);
    const Bytes wire = ipc_encode(XDR_VMUser, user);
    // thisIsGroup_, id_ (2 units), reqId_, mailBoxId_, userInGroupId_ (2 units), then extension_.
    EXPECT_EQ(unit_at(wire, 7), 31u);

    Bytes received = units({0, 0, 0, 0, 0, 0, 0});
    Bytes text = string_units(32);
    received.insert(received.end(), text.begin(), text.end());
    VMUser in;
    EXPECT_EQ(xdr_error([&] { ipc_decode(XDR_VMUser, received, in); }), "invalid_size");
    VMUser_Free(&in);
}
