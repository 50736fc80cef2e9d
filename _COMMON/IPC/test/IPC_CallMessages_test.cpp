// Call-control message bodies: empty arms, message types without an arm,
// the transfer-indication arms and the digit string's bound.

#include "IPC_CallMessages.h"

#include "IPC_Memory_Stream.h"
#include "IPC_Record_Checks.h"

#include <gtest/gtest.h>

using namespace ipc_checks;

namespace
{

// A TLogAddr with empty texts: three lengths.
constexpr size_t log_addr_units = 3;

} // namespace

TEST(IpcCallMessages, MessageBodyEmptyArmsCodeTheTypeAndOthersFail)
{
    // For these types the discriminant is the whole body, so the encoded result is exactly one
    // unit holding the enum value.
    for (TCC_MsgType empty : {SS_SETUP_IND, CC_ALERT_IND, CC_HOLD_REQ, CC_RELEASE_REQ, CC_SILENCE_IND,
                              CC_CUI_CONNECT_REQ, CC_CUI_RETR_REQ})
    {
        TCC_MsgBody body;
        body.MsgType = empty;
        EXPECT_EQ(ipc_encode(XDR_TCC_MsgBody, body), units({static_cast<ESL_UINT32>(empty)})) << empty;
    }
    // The refused values lie below, between and above the accepted ones; 134 is just past
    // SS_MEDIA_INFO_RSP, which is 133. A range check on the type would therefore not be enough.
    for (ESL_INT32 refused : {0, 11, 14, 41, 43, 85, 92, 5, 134})
    {
        TCC_MsgBody body;
        body.MsgType = static_cast<TCC_MsgType>(refused);
        EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TCC_MsgBody, body); }), "invalid_union") << refused;
        // Decoding is checked apart from encoding because here the bad type arrives from the
        // stream instead of from a caller's record.
        EXPECT_EQ(xdr_error(
                      [&]
                      {
                          TCC_MsgBody in;
                          ipc_decode(XDR_TCC_MsgBody, units({static_cast<ESL_UINT32>(refused)}), in);
                      }),
                  "invalid_union")
            << refused;
    }
}

TEST(IpcCallMessages, MessageCodesHeaderThenBody)
{
    TCC_Message message;
    message.Header.StackAddr.StackType = STACK_SIP;
    message.Body.MsgType = CC_DISC_IND;
    message.Body.DiscInd().Cause = CAUSE_DEVICE_BUSY;
    // Header: three TIDs of the leg, then the stack type and its TID.
    EXPECT_EQ(ipc_encode(XDR_TCC_Message, message), units({0, 0, 0, 0, 0, 0, 5, 0, 0, 82, 20}));

    TCC_Message media;
    media.Body.MsgType = SS_MEDIA_INFO_RSP;
    // Header 9, type 1, then TStackAddr 3, t_media_ext 44, MustConnect 1.
    EXPECT_EQ(ipc_encode(XDR_TCC_Message, media).size(), (9u + 1u + 3u + 44u + 1u) * 4u);
}

TEST(IpcCallMessages, TransferIndicationArms)
{
    TCC_TransferIndBody unknown;
    // Type 0 is a valid indication without an arm, so a default body encodes as one unit.
    EXPECT_EQ(ipc_encode(XDR_TCC_TransferIndBody, unknown), units({0}));

    TCC_TransferIndBody user_voicemail;
    // This type has an enum name but no arm in the union, so it fails although the forward to a
    // user's voicemail below succeeds.
    user_voicemail.Type = TT_TRANSFER_BLIND_USERVMAIL;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TCC_TransferIndBody, user_voicemail); }), "invalid_union");

    TCC_TransferIndBody forward;
    forward.Type = TT_FORWARD_DISC_USERVMAIL;
    strcpy(forward.Forward_VoiceMail().To.Phn__, "200");
    const Bytes bytes = ipc_encode(XDR_TCC_TransferIndBody, forward);
    // One unit for the type, three text lengths and one unit of characters make 5 units, or 20
    // bytes.
    EXPECT_EQ(bytes.size(), (1 + log_addr_units + 1) * 4); // "200" fills one unit
    EXPECT_EQ(unit_at(bytes, 0), 8u);
    EXPECT_EQ(unit_at(bytes, 2), 3u); // Phn__ length after the empty Url__

    TCC_TransferIndBody attended;
    attended.Type = TT_TRANSFER_ATTENDED;
    // The type is followed by six units, which fits two addresses with empty texts at three units
    // each.
    EXPECT_EQ(ipc_encode(XDR_TCC_TransferIndBody, attended).size(), (1u + 6u) * 4u);
}

TEST(IpcCallMessages, DigitsTravelCutTo22AndLength23IsRefused)
{
    TCC_DigitsInd digits;
    digits.Type = DIGT_INBOUND;
    // A completely full field is the edge case: one place is kept for the NUL, so 22 of the 23
    // characters are sent.
    memset(digits.Digits, '7', sizeof digits.Digits); // 23 characters, no NUL
    const Bytes bytes = ipc_encode(XDR_TCC_DigitsInd, digits);
    EXPECT_EQ(unit_at(bytes, 1), 22u);
    EXPECT_EQ(bytes.size(), (2u + 6u) * 4u); // 22 bytes padded to 24

    TCC_DigitsInd back;
    ipc_decode(XDR_TCC_DigitsInd, bytes, back);
    // Building a string from back.Digits relies on the decoder having ended the text with a NUL.
    EXPECT_EQ(std::string(back.Digits), std::string(22, '7'));

    // Type 1 and a length of 23, one more than the bound.
    Bytes too_long = units({1, 23});
    // 23 characters padded to whole units take 24 bytes, so the data is complete and only the
    // length can be the cause of the error.
    too_long.resize(too_long.size() + 24, '7');
    EXPECT_EQ(xdr_error(
                  [&]
                  {
                      TCC_DigitsInd in;
                      ipc_decode(XDR_TCC_DigitsInd, too_long, in);
                  }),
              "invalid_size");
}

TEST(IpcCallMessages, ContainerBodyCarriesDigitsOrDisconnectsOnly)
{
    TCC_CommandContainer container;
    container._Target = {9, 8};
    container._Body._Type = SS_DISC_IND;
    container._Body.SSDisc().Cause = CAUSE_SHUTDOWN;
    // The target comes first as 9, 8, then the body type 86 and the cause 11.
    EXPECT_EQ(ipc_encode(XDR_TCC_CommandContainer, container), units({9, 8, 86, 11}));
    // Only the discriminant changes here; the arm's old content stays in place and does not
    // matter, because the type is refused.
    container._Body._Type = CC_TEXT_IND;
    EXPECT_EQ(xdr_error([&] { ipc_encode(XDR_TCC_CommandContainer, container); }), "invalid_union");
}
