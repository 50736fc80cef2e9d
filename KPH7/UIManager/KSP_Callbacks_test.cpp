#include "KSP_Callbacks.h"

#include <gtest/gtest.h>

#include <string.h>

#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KSP_Callback_Recorder.h"

namespace
{

using KP::CallbackRecorder;

Ksp_St_NameAddr party(const char* name, const char* address)
{
    Ksp_St_NameAddr p;
    p._display_name = const_cast<char*>(name);
    p._address = const_cast<char*>(address);
    return p;
}

bool all_zero(const Ksp_cbParams& record)
{
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (size_t i = 0; i < sizeof record; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST(KspCallbacks, WithoutACallbackEveryEventLogsItsLineAndTheDefaultCallbacksLine)
{
    KP::DebugLevelScope level(KP::DG_Ksp);
    KP::DebugCapture capture;
    ASSERT_EQ(GetAppCallback(), &DefaultAppCallback);
    KSP_CB_Trying(2);
    EXPECT_TRUE(capture.Contains("[INFO] <== KSP_CB_Trying[2]"));
    EXPECT_TRUE(capture.Contains("[DIAG] <== DefaultAppCallback(type=KSP_CB_TRYING)"));
    // A null callback keeps the one in force.
    SetAppCallback(nullptr);
    EXPECT_EQ(GetAppCallback(), &DefaultAppCallback);
}

TEST(KspCallbacks, AClonedRecordKeepsItsTextsAndTheRaisersRecordOwnsNothing)
{
    CallbackRecorder recorder;
    Ksp_cbParams* seen = nullptr;
    recorder.on_callback = [&](Ksp_cbParams* params) { seen = params; };
    KSP_CB_NewCallArrived(3, party("Alice", "sip:201@pbx"), party("", "sip:202@pbx"));
    ASSERT_EQ(recorder.Records().size(), 1u);
    Ksp_cbParams* clone = recorder.Records()[0];
    EXPECT_NE(clone, seen);
    ASSERT_EQ(clone->Type, KSP_CB_NEWCALLARRIVED);
    const NewCallArrived_param& call = clone->checked_NewCallArrived();
    EXPECT_EQ(call.line, 3);
    EXPECT_STREQ(call.from_addr._display_name, "Alice");
    EXPECT_STREQ(call.from_addr._address, "sip:201@pbx");
    EXPECT_STREQ(call.to_addr._display_name, "");
    EXPECT_STREQ(call.to_addr._address, "sip:202@pbx");
}

TEST(KspCallbacks, CloneMovesTheRecordAndLeavesZeros)
{
    Ksp_cbParams record;
    MissedCall_param arm;
    arm.from = party("Bob", "sip:203@pbx");
    record.set_MissedCall(arm);
    char* address = record.MissedCall().from._address;
    Ksp_cbParams* clone = KSP_CloneKspParams(&record);
    ASSERT_NE(clone, nullptr);
    EXPECT_TRUE(all_zero(record));
    EXPECT_EQ(record.Type, KSP_CB_REGISTRATIONRESULT);
    EXPECT_EQ(clone->MissedCall().from._address, address);
    Ksp_cbParams_Free(&record);   // releases nothing
    Ksp_cbParams_Free_Clone(clone);
}

// Without a clone the raiser releases the texts itself; the sanitizer
// build reports any it left.
TEST(KspCallbacks, UnclonedTextsAreReleasedByTheRaiser)
{
    CallbackRecorder recorder;
    recorder.clone = false;
    std::string texts;
    recorder.on_callback = [&](Ksp_cbParams* params) {
        if (params->Type == KSP_CB_NEWCALLARRIVED)
            texts += params->NewCallArrived().from_addr._address;
        else if (params->Type == KSP_CB_MISSEDCALL)
            texts += params->MissedCall().from._display_name;
        else if (params->Type == KSP_CB_INTERNALSTATECHANGE)
            texts += params->InternalState().forward_address;
        else if (params->Type == KSP_CB_ENCRYPTIONRESULT)
            texts += params->EncryptionResult().key;
    };
    KSP_CB_NewCallArrived(1, party("A", "a@pbx"), party("B", "b@pbx"));
    KSP_CB_MissedCall(party("C", "c@pbx"));
    KSP_CB_IntState(false, false, 1, "d@pbx");
    KSP_CB_EncryptionResult(1, KSP_SCR_ENCRYPTION_ON, "E0");
    EXPECT_EQ(texts, "a@pbxCd@pbxE0");
    EXPECT_EQ(recorder.Threads().size(), 4u);
}

TEST(KspCallbacks, InternalStateReportsTheStoredForwardConditionAsItsType)
{
    const struct
    {
        int stored;
        Ksp_Ty_ForwardType reported;
    } cases[] = {{0, KSP_FT_OFF},           {1, KSP_FT_UNCONDITIONAL}, {2, KSP_FT_ON_NO_ANSWER},
                 {3, KSP_FT_ON_BUSY},       {7, KSP_FT_OFF},           {-1, KSP_FT_OFF}};
    for (const auto& c : cases)
    {
        CallbackRecorder recorder;
        KSP_CB_IntState(true, false, c.stored, nullptr);
        ASSERT_EQ(recorder.Records().size(), 1u);
        const InternalState_param& state = recorder.Records()[0]->checked_InternalState();
        EXPECT_EQ(state.forward_condition, c.reported) << c.stored;
        EXPECT_TRUE(state.dnd_status);
        EXPECT_FALSE(state.mute_status);
        EXPECT_EQ(state.forward_address, nullptr);
    }
}

TEST(KspCallbacks, EncryptionKeyReachesTheClientButNeverTheLog)
{
    KP::DebugLevelScope level(KP::DG_Ksp);
    KP::DebugCapture capture;
    CallbackRecorder recorder;
    KSP_CB_EncryptionResult(2, KSP_SCR_ENCRYPTION_ON, "0A1B2C3D4E5F60718293A4B5C6D7");
    KSP_CB_EncryptionResult(2, KSP_SCR_ENCRYPTION_OFF, nullptr);
    ASSERT_EQ(recorder.Records().size(), 2u);
    EXPECT_STREQ(recorder.Records()[0]->checked_EncryptionResult().key, "0A1B2C3D4E5F60718293A4B5C6D7");
    EXPECT_EQ(recorder.Records()[1]->checked_EncryptionResult().key, nullptr);
    EXPECT_TRUE(capture.Contains("<== KSP_CB_EncryptionResult[2]: KSP_SCR_ENCRYPTION_ON"));
    EXPECT_FALSE(capture.Contains("0A1B2C3D4E5F60718293A4B5C6D7"));
}

TEST(KspCallbacks, EachRaiserLogsItsLineAndFillsItsArm)
{
    KP::DebugLevelScope level(KP::DG_Ksp);
    KP::DebugCapture capture;
    CallbackRecorder recorder;
    KSP_CB_RegistrationResult(KSP_RR_TIMEOUT);
    KSP_CB_LineActivated(1);
    KSP_CB_Ringing(4);
    KSP_CB_MakeCallResult(2, KSP_SCR_DECLINED);
    KSP_CB_HoldResult(3, KSP_SCR_ON_HOLD);
    KSP_CB_Disconnect(255);
    KSP_CB_FarEndDisconnect(1);
    KSP_CB_DtmfReceived(2, '#');
    KSP_CB_TransferResult(KSP_SCR_TRANSFER_FAILURE);
    KSP_CB_FarEndEncryptionOff(3);
    KSP_CB_MissedCall(party("Carol", "sip:204@pbx"));
    KSP_CB_LineInConference(1, true);
    KSP_CB_AudioFail();
    KSP_CB_PagingStarted();
    KSP_CB_PagingStopped();
    KSP_CB_IMResult(KSP_SCR_OK);
    KSP_CB_NewIMArrived("hi", party("Dan", "sip:205@pbx"));
    const char* lines[] = {"<== KSP_CB_RegistrationResult: KSP_RR_TIMEOUT",
                           "<== KSP_CB_LineActivated[1]",
                           "<== KSP_CB_Ringing[4]",
                           "<== KSP_CB_MakeCallResult[2]: KSP_SCR_DECLINED",
                           "<== KSP_CB_HoldResult[3]: KSP_SCR_ON_HOLD",
                           "<== KSP_CB_Disconnect[255]",
                           "<== KSP_CB_FarEndDisconnect[1]",
                           "<== KSP_CB_DtmfReceived[2] #",
                           "<== KSP_CB_TransferResult: KSP_SCR_TRANSFER_FAILURE",
                           "<== KSP_CB_FarEndEncryptionOff[3]",
                           "<== KSP_CB_MissedCall: From Carol(sip:204@pbx)",
                           "<== KSP_CB_LineInConference[1]: Yes",
                           "<== KSP_CB_AudioFail !! ",
                           "<== KSP_CB_PagingStarted",
                           "<== KSP_CB_PagingStopped",
                           "<== KSP_CB_IMResult: KSP_SCR_OK",
                           "<== KSP_CB_NewIMArrived"};
    for (const char* line : lines)
        EXPECT_TRUE(capture.Contains(std::string("[INFO] ") + line)) << line;
    const std::vector<Ksp_cbType> expected = {
        KSP_CB_REGISTRATIONRESULT, KSP_CB_LINEACTIVATED,       KSP_CB_RINGING,        KSP_CB_MAKECALLRESULT,
        KSP_CB_HOLDRESULT,         KSP_CB_DISCONNECT,          KSP_CB_FARENDDISCONNECT, KSP_CB_DTMFRECEIVED,
        KSP_CB_TRANSFERRESULT,     KSP_CB_FARENDENCRYPTIONOFF, KSP_CB_MISSEDCALL,     KSP_CB_LINEINCONFERENCE,
        KSP_CB_AUDIOFAILURE,       KSP_CB_PAGINGSTARTED,       KSP_CB_PAGINGSTOPPED,  KSP_CB_IMRESULT,
        KSP_CB_NEWIMARRIVED};
    EXPECT_EQ(recorder.Types(), expected);
    const std::vector<Ksp_cbParams*> records = recorder.Records();
    EXPECT_EQ(records[0]->checked_RegistrationResult().result, KSP_RR_TIMEOUT);
    EXPECT_EQ(records[3]->checked_MakeCallResult().result, KSP_SCR_DECLINED);
    EXPECT_EQ(records[5]->checked_Disconnect().line, 255);
    EXPECT_EQ(records[7]->checked_DtmfReceived().dtmf, '#');
    EXPECT_TRUE(records[11]->checked_LineInConference().result);
    EXPECT_STREQ(records[16]->checked_NewIMArrived().body, "hi");
    EXPECT_STREQ(records[16]->checked_NewIMArrived().from._address, "sip:205@pbx");
}

} // namespace
