// Call-back records and the password change: the rule arms of the answer,
// cut and refused passwords, masking and the bound of 128 groups.

#include "IPC_OutboundPassword.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

#include <vector>

using namespace ipc_checks;

TEST(IpcPasswordChange, AnswerArmsByResult)
{
    // The result is the union's discriminant and goes first, as a signed number: -5 is followed by
    // the minimum length, -10 by the character widened to a full unit, and 0 by nothing.
    PwdChangeResp too_short;
    too_short.Type = pcr_TooShort;
    too_short.MinLength() = 4;
    EXPECT_EQ(ipc_encode(XDR_PwdChangeResp, too_short), units({static_cast<ESL_UINT32>(-5), 4}));

    PwdChangeResp non_digit;
    non_digit.Type = pcr_NonDigitInDigitsOnlyPassword;
    non_digit.NonDigit() = 'x';
    EXPECT_EQ(ipc_encode(XDR_PwdChangeResp, non_digit), units({static_cast<ESL_UINT32>(-10), 'x'}));

    PwdChangeResp ok;
    ok.Type = pcr_OK;
    EXPECT_EQ(ipc_encode(XDR_PwdChangeResp, ok), units({0}));

    // These are the numbers on either side of the range from -10 to 0. The extra zero unit
    // supplies data for an arm, so the failure cannot come from input that ends early.
    for (ESL_INT32 bad : {-11, 1})
        EXPECT_EQ(xdr_error(
                      [&]
                      {
                          PwdChangeResp in;
                          ipc_decode(XDR_PwdChangeResp, units({static_cast<ESL_UINT32>(bad), 0}), in);
                      }),
                  "invalid_union")
            << bad;
}

TEST(IpcPasswordChange, NewPasswordIsCutTo47AndA48LengthIsRefused)
{
    PwdChange change;
    // The array is filled to its last byte and has no terminating zero, so the encoder itself has
    // to stop at 47 characters.
    memset(change._newPassword, 'n', sizeof change._newPassword);
    const Bytes wire = ipc_encode(XDR_PwdChange, change);
    EXPECT_EQ(unit_at(wire, 2), 0u);  // old password, empty
    EXPECT_EQ(unit_at(wire, 3), 47u); // new password

    // The message is complete apart from the bad length: two leading units, an empty old password,
    // length 48, then 48 bytes, which need no padding, and the type. Only the length can therefore
    // be refused.
    Bytes received = units({0, 1, 0, 48});
    received.resize(received.size() + 48, 'n');
    const Bytes type = units({1});
    received.insert(received.end(), type.begin(), type.end());
    EXPECT_EQ(xdr_error(
                  [&]
                  {
                      PwdChange in;
                      ipc_decode(XDR_PwdChange, received, in);
                  }),
              "invalid_size");
}

TEST(IpcPasswordChange, PrinterMasksBothPasswords)
{
    PwdChange change;
    strcpy(change._oldPassword, "old-secret");
    strcpy(change._newPassword, "new-secret");
    change._type = pt_AlphaNumeric;
    Line_Printer printer;
    print_PwdChange(&printer, "change", &change);
    // The search covers the whole output, so a password would be found under any field name. The
    // type stays readable.
    EXPECT_FALSE(printer.contains("old-secret"));
    EXPECT_FALSE(printer.contains("new-secret"));
    EXPECT_TRUE(printer.has_line("_type=pt_AlphaNumeric(1)"));
}

TEST(IpcOutbound, AgentStateTakesAtMost128Groups)
{
    t_agent_om_state_req none;
    // With no groups the last unit is the count 0, and no elements follow it.
    EXPECT_EQ(ipc_encode(XDR_t_agent_om_state_req, none), units({0, 0xFFFFFFFF, 0}));

    // The vector really holds 129 elements, so both counts describe valid memory and only the
    // bound decides. The request borrows the buffer and is not freed.
    std::vector<DB_ID> groups(129);
    t_agent_om_state_req request;
    request.group_ids.items = groups.data();
    request.group_ids.count = 128;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_t_agent_om_state_req, request); }), "none");
    request.group_ids.count = 129;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_t_agent_om_state_req, request); }), "invalid_size");
}

TEST(IpcOutbound, EnumTexts)
{
    // Results of a password change run from 0 downwards, so 1 is already outside that enum.
    EXPECT_STREQ(__E2S_e_om_result(OM_RES_Timeout), "OM_RES_Timeout");
    EXPECT_STREQ(__E2S_e_om_result(static_cast<e_om_result>(11)), "<Unknown:e_om_result>");
    EXPECT_STREQ(__E2S_PwdType(static_cast<PwdType>(2)), "<Unknown:PwdType>");
    EXPECT_STREQ(__E2S_PwdChangeResult(pcr_NonDigitInDigitsOnlyPassword), "pcr_NonDigitInDigitsOnlyPassword");
    EXPECT_STREQ(__E2S_PwdChangeResult(static_cast<PwdChangeResult>(1)), "<Unknown:PwdChangeResult>");
}
