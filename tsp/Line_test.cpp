#include "Line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Call.h"
#include "testing/TspTestSupport.h"

namespace {

const HTAPILINE kHtLine = reinterpret_cast<HTAPILINE>(0x51);
const HTAPICALL kHtCall = reinterpret_cast<HTAPICALL>(0x500);

bool IsZero(const QVUID& handle)
{
    static const QVUID zero{};
    return std::memcmp(handle.Data, zero.Data, sizeof zero.Data) == 0;
}

class LineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        line.SetLineInfo(3, kHtLine);
        ASSERT_TRUE(line.Initialize());
        link.Clear();
    }

    // A call placed through TAPI, bound to its leg and connected.
    HDRVCALL ConnectedOutgoingCall(TID leg)
    {
        EXPECT_EQ(line.MakeCall(5, kHtCall, u"200", 0, nullptr), 0);
        HDRVCALL hdCall = line.FindCallByHtCall(kHtCall);
        const QVUID handle = static_cast<CCall*>((void*)hdCall)->CallHandle;
        Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, SetupNotification(NT_RecvSetupRequest, leg, handle, 0));
        for (TLegState state : {LS_ORG_ALERTED, LS_ACTIVE, LS_TRM_PROCESSING, LS_TRM_ALERT, LS_ACTIVE})
            Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, state));
        EXPECT_EQ(State(hdCall), (DWORD)CS_Connected);
        link.Clear();
        tapi.Clear();
        return hdCall;
    }

    DWORD State(HDRVCALL hdCall)
    {
        CCall* call = line.LockCallByHandle(hdCall);
        if (!call)
            return 0;
        const DWORD state = call->CurrentState();
        call->Unlock();
        return state;
    }

    FakeLink link;
    FakeTapi tapi;
    CLine line{link, tapi};
};

TEST_F(LineTest, OutgoingCallDialsTheDigitsAndFollowsTheLegStates)
{
    EXPECT_EQ(line.MakeCall(5, kHtCall, u"+1 (555) 123", 0, nullptr), 0);
    HDRVCALL hdCall = line.FindCallByHtCall(kHtCall);
    ASSERT_NE(hdCall, nullptr);
    CCall* call = static_cast<CCall*>((void*)hdCall);

    const std::vector<LinkRecord> sent = link.Records();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, LinkRecord::Dial);
    EXPECT_EQ(sent[0].address, "1555123");
    EXPECT_FALSE(IsZero(sent[0].callHandle));
    EXPECT_EQ(std::memcmp(sent[0].callHandle.Data, call->CallHandle.Data, 16), 0);
    EXPECT_EQ(sent[0].callHandle.Data[7] >> 4, 4);   // a version 4 GUID
    EXPECT_EQ(link.operatorLow, 0u);
    EXPECT_EQ(link.operatorHigh, 0xFFFFFFFFu);
    EXPECT_EQ(link.device, "");
    EXPECT_EQ(State(hdCall), (DWORD)CS_GetingLine);
    EXPECT_TRUE(tapi.Completions().empty());

    // The PBX names the call's leg in its setup notification.
    const TID leg{12, 34};
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, SetupNotification(NT_RecvSetupRequest, leg, call->CallHandle, 0));
    EXPECT_EQ(line.CallCount(), 1u);
    EXPECT_EQ(call->LegID.idx, 12);

    struct Step
    {
        TLegState leg;
        DWORD state;
    };
    const Step steps[] = {
        {LS_ORG_ALERTED, CS_LineOffered}, {LS_ACTIVE, CS_LineSeized}, {LS_TRM_PROCESSING, CS_Dialing},
        {LS_TRM_ALERT, CS_Proceeding},    {LS_ACTIVE, CS_Connected},  {LS_WAIT_DISC, CS_Disconnecting},
        {LS_NULL, CS_Disconnected},
    };
    for (const Step& step : steps)
    {
        Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, step.leg));
        EXPECT_EQ(State(hdCall), step.state) << step.leg;
    }
    EXPECT_EQ(tapi.CallStates(), (std::vector<DWORD>{LINECALLSTATE_DIALING, LINECALLSTATE_PROCEEDING,
                                                     LINECALLSTATE_RINGBACK, LINECALLSTATE_CONNECTED,
                                                     LINECALLSTATE_IDLE}));
    const std::vector<TapiRecord> completions = tapi.Completions();
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].request, 5);
    EXPECT_EQ(completions[0].result, 0);
}

TEST_F(LineTest, SecondOfferOfAPlacedCallCompletesNothingMore)
{
    EXPECT_EQ(line.MakeCall(5, kHtCall, u"200", 0, nullptr), 0);
    CCall* call = static_cast<CCall*>((void*)line.FindCallByHtCall(kHtCall));
    const TID leg{12, 34};
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, SetupNotification(NT_RecvSetupRequest, leg, call->CallHandle, 0));
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, LS_ORG_ALERTED));
    LogCapture log;
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, LS_ORG_ALERTED));
    EXPECT_EQ(tapi.Completions().size(), 1u);
    EXPECT_TRUE(log.Contains("TSP Error(CCall::OnCallStateChange - CP_DIALTONE): Null TAPI Request ID"));
    EXPECT_EQ(call->CurrentState(), (DWORD)CS_LineOffered);
}

TEST_F(LineTest, TransferNotificationTakesTheNewPartyOfTheCall)
{
    const TID leg{1, 2};
    HDRVCALL hdCall = ConnectedOutgoingCall(leg);
    auto* notification = SetupNotification(NT_PostTransferRequest, leg, QVUID{}, URM_NTF_Transferable);
    snprintf(notification->Body.Request().Body.PostTransferInfo().FullAddr.To.LogAddr.Phn__, 32, "%s", "777");
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, notification);
    EXPECT_EQ(State(hdCall), (DWORD)CS_InTransfer);
    CCall* call = line.LockCallByHandle(hdCall);
    ASSERT_NE(call, nullptr);
    // An outbound call's far party is its To party.
    EXPECT_STREQ(call->FullAddr.To.LogAddr.Phn__, "777");
    EXPECT_EQ(call->Flags, (DWORD)URM_NTF_Transferable);
    call->Unlock();
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, LS_TRM_PROCESSING));
    EXPECT_EQ(State(hdCall), (DWORD)CS_Transfered);
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, LS_ACTIVE));
    EXPECT_EQ(State(hdCall), (DWORD)CS_Connected);
}

TEST_F(LineTest, IncomingCallIsOfferedAndAnswerSendsTheConnectRequest)
{
    line.SetStatusMessages(LINEDEVSTATE_RINGING, 0);
    const TID leg{3, 4};
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, SetupNotification(NT_RecvSetupRequest, leg, QVUID{{9}}, 0));
    ASSERT_EQ(line.CallCount(), 1u);
    EXPECT_TRUE(tapi.Records().empty());   // not offered before the phone rings

    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, LS_ORG_ALERTED));
    std::vector<TapiRecord> records = tapi.Records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].message, LINE_NEWCALL);
    EXPECT_EQ(records[0].htLine, kHtLine);
    HDRVCALL hdCall = (HDRVCALL)records[0].param1;
    EXPECT_EQ(records[1].kind, TapiRecord::DeviceEvent);
    EXPECT_EQ(records[1].message, LINE_LINEDEVSTATE);
    EXPECT_EQ(records[1].param1, LINEDEVSTATE_RINGING);
    EXPECT_EQ(records[2].message, LINE_CALLSTATE);
    EXPECT_EQ(records[2].param1, LINECALLSTATE_OFFERING);
    EXPECT_EQ(records[2].htCall, reinterpret_cast<HTAPICALL>(0x7000));   // the handle TAPI wrote back
    EXPECT_EQ(records[3].message, LINE_CALLINFO);
    CCall* call = line.LockCallByHandle(hdCall);
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->CallOrigin(), LINECALLORIGIN_INBOUND);
    EXPECT_STREQ(call->FullAddr.From.LogAddr.Phn__, "201");
    call->Unlock();

    tapi.Clear();
    EXPECT_EQ(line.Answer(8, hdCall), 0);
    const std::vector<LinkRecord> sent = link.Records();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, LinkRecord::Command);
    EXPECT_EQ(sent[0].value, (DWORD)CC_CUI_CONNECT_REQ);
    EXPECT_EQ(sent[0].leg.idx, 3);
    records = tapi.Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, LINE_CALLINFO);
    EXPECT_EQ(State(hdCall), (DWORD)CS_CallIncoming);

    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, LS_ACTIVE));
    EXPECT_EQ(tapi.CallStates(), (std::vector<DWORD>{LINECALLSTATE_CONNECTED}));
    EXPECT_TRUE(tapi.Completions().empty());   // the entry point completed the answer
}

TEST_F(LineTest, AcceptedCallConnectsWithoutASecondCompletion)
{
    const TID leg{3, 4};
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, SetupNotification(NT_RecvSetupRequest, leg, QVUID{{9}}, 0));
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, LS_ORG_ALERTED));
    HDRVCALL hdCall = (HDRVCALL)tapi.Records()[0].param1;
    tapi.Clear();
    EXPECT_EQ(line.Accept(8, hdCall), 0);
    EXPECT_EQ(State(hdCall), (DWORD)CS_Accepted);
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, LS_ACTIVE));
    EXPECT_EQ(State(hdCall), (DWORD)CS_Connected);
    EXPECT_EQ(tapi.CallStates(), (std::vector<DWORD>{LINECALLSTATE_CONNECTED}));
    EXPECT_TRUE(tapi.Completions().empty());
}

TEST_F(LineTest, RejectedHoldAndUnholdReturnToTheStateBefore)
{
    const TID leg{1, 2};
    HDRVCALL hdCall = ConnectedOutgoingCall(leg);

    line.lineHold(20, hdCall);
    EXPECT_EQ(State(hdCall), (DWORD)CS_LineHold);
    Deliver(KM_XRPC_CLNT_CMD_RESPONSE, CommandReject(leg, CAUSE_WRONG_STATE));
    EXPECT_EQ(State(hdCall), (DWORD)CS_Connected);

    line.lineHold(21, hdCall);
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, LS_HOLDING));
    EXPECT_EQ(State(hdCall), (DWORD)CS_CallOnHold);
    line.lineUnhold(22, hdCall);
    EXPECT_EQ(State(hdCall), (DWORD)CS_LineUnhold);
    Deliver(KM_XRPC_CLNT_CMD_RESPONSE, CommandReject(leg, CAUSE_UNSUPPORTED_MSG));
    EXPECT_EQ(State(hdCall), (DWORD)CS_CallOnHold);

    std::vector<DWORD> commands;
    for (const LinkRecord& record : link.Records())
        commands.push_back(record.value);
    EXPECT_EQ(commands, (std::vector<DWORD>{CC_CUI_HOLD_REQ, CC_CUI_HOLD_REQ, CC_CUI_RETR_REQ}));
    EXPECT_EQ(tapi.CallStates(), (std::vector<DWORD>{LINECALLSTATE_ONHOLD}));
    // Hold and unhold are completed by their entry points only.
    EXPECT_TRUE(tapi.Completions().empty());
}

TEST_F(LineTest, BlindTransferSendsTheDigitsAndCompletes)
{
    struct Case
    {
        const char16_t* destination;
        bool sendWorks;
        std::vector<LinkRecord::Kind> sent;
        LONG result;
        std::vector<DWORD> states;
    };
    const Case cases[] = {
        {u"(22) 33", true, {LinkRecord::Transfer}, 0, {}},
        {u"reception", true, {}, 0, {LINECALLSTATE_DIALTONE}},
        {u"44", false, {LinkRecord::Transfer}, LINEERR_OPERATIONFAILED, {}},
    };
    const TID leg{1, 2};
    HDRVCALL hdCall = ConnectedOutgoingCall(leg);
    DRV_REQUESTID request = 30;
    for (const Case& c : cases)
    {
        link.commandResult = c.sendWorks;
        EXPECT_EQ(line.lineBlindTransfer(request, hdCall, c.destination, 0), 0);
        std::vector<LinkRecord::Kind> sent;
        for (const LinkRecord& record : link.Records())
            sent.push_back(record.kind);
        EXPECT_EQ(sent, c.sent);
        if (!c.sent.empty())
        {
            EXPECT_EQ(link.Records()[0].leg.idx, 1);
            EXPECT_EQ(link.Records()[0].address, c.sendWorks ? "2233" : "44");
        }
        const std::vector<TapiRecord> completions = tapi.Completions();
        ASSERT_EQ(completions.size(), 1u);
        EXPECT_EQ(completions[0].request, request);
        EXPECT_EQ(completions[0].result, c.result);
        EXPECT_EQ(tapi.CallStates(), c.states);
        link.Clear();
        tapi.Clear();
        ++request;
    }
    EXPECT_EQ(line.lineRedirect(40, hdCall, u"55", 0), 0);
    ASSERT_EQ(link.Records().size(), 1u);
    EXPECT_EQ(link.Records()[0].address, "55");
    EXPECT_EQ(line.lineBlindTransfer(41, (HDRVCALL)0x1234, u"55", 0), LINEERR_INVALCALLHANDLE);
}

TEST_F(LineTest, CallClosedWhileItsNotificationIsPendingIsDeletedOnce)
{
    const TID leg{1, 2};
    HDRVCALL hdCall = ConnectedOutgoingCall(leg);
    line.lineCloseCall(hdCall);
    // Kept: TAPI may not close a connected call, and the PBX still has it.
    EXPECT_EQ(line.CallCount(), 1u);
    EXPECT_EQ(State(hdCall), (DWORD)CS_Connected);
    EXPECT_TRUE(link.Records().empty());

    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, LS_WAIT_DISC));
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, LS_NULL));
    const std::vector<LinkRecord> posts = link.Records();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].kind, LinkRecord::Post);
    EXPECT_EQ(posts[0].value, HWMSG_CLOSECALL);
    EXPECT_EQ(line.CallCount(), 1u);
    EXPECT_TRUE(tapi.CallStates().empty());   // closed: no IDLE for TAPI

    LogCapture log;
    Deliver(HWMSG_CLOSECALL, (void*)posts[0].lParam);
    EXPECT_EQ(line.CallCount(), 0u);
    EXPECT_TRUE(log.Contains("CCall::~CCall"));
    EXPECT_FALSE(log.Contains("Call object not found"));
    // A second close of the same call finds nothing and deletes nothing.
    Deliver(HWMSG_CLOSECALL, (void*)posts[0].lParam);
    EXPECT_TRUE(log.Contains("CLine::lineCloseCall: Call object not found"));
    // A late notification for the leg finds no call.
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, LS_NULL));
    EXPECT_TRUE(log.Contains("Error: CLine::QVClientNotify Can't locate Call Object by Leg ID"));
}

TEST_F(LineTest, ClosingADroppedCallSendsTheDisconnectAndWaitsForThePbx)
{
    // A call placed through TAPI that the PBX has not answered yet.
    EXPECT_EQ(line.MakeCall(5, kHtCall, u"200", 0, nullptr), 0);
    HDRVCALL hdCall = line.FindCallByHtCall(kHtCall);
    link.Clear();
    line.lineCloseCall(hdCall);
    EXPECT_EQ(State(hdCall), (DWORD)CS_LineDropped);
    ASSERT_EQ(link.Records().size(), 1u);
    EXPECT_EQ(link.Records()[0].kind, LinkRecord::Hangup);
    EXPECT_EQ(link.Records()[0].value, (DWORD)CAUSE_NORMAL_DISC);
    EXPECT_EQ(line.CallCount(), 1u);
}

TEST_F(LineTest, ClosingAFinishedCallDeletesItAtOnce)
{
    const TID leg{1, 2};
    HDRVCALL hdCall = ConnectedOutgoingCall(leg);
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, LS_NULL));
    EXPECT_EQ(State(hdCall), (DWORD)CS_Disconnected);
    line.lineCloseCall(hdCall);
    EXPECT_EQ(line.CallCount(), 0u);
}

TEST_F(LineTest, NotificationsWithoutTheirCallCreateNothing)
{
    LogCapture log;
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(TID{5, 5}, LS_ACTIVE));
    EXPECT_TRUE(log.Contains("Error: CLine::QVClientNotify Can't locate Call Object by Leg ID"));
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, SetupNotification(NT_PostTransferRequest, TID{5, 5}, QVUID{}, 0));
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, SetupNotification(NT_PostSetupRequest, TID{5, 6}, QVUID{}, 0, UD_CLIENT_UI));
    Deliver(KM_XRPC_CLNT_CMD_RESPONSE, CommandReject(TID{5, 5}, CAUSE_WRONG_STATE));
    Deliver(KM_XRPC_CLNT_CMD_RESPONSE, SetupReject(TID{5, 5}, QVUID{{1}}, CAUSE_WRONG_STATE));
    EXPECT_TRUE(log.Contains("Can't locate the call object (CC_3RDPARTY_COMMAND_REJECT)!"));
    EXPECT_TRUE(log.Contains("Can't locate the call object (CC_3RDPARTY_SETUP_REJECT)!"));
    EXPECT_EQ(line.CallCount(), 0u);
    EXPECT_TRUE(tapi.Records().empty());
    EXPECT_TRUE(link.Records().empty());
}

TEST_F(LineTest, SetupNotificationsCreateCallsOfTheirKind)
{
    struct Case
    {
        TURM_NT_SetupRequest type;
        DWORD flags;
        DWORD kind, state;
        std::vector<DWORD> messages;
    };
    const Case cases[] = {
        {NT_PostSetupRequest, 0, CALLKIND_PHONE, CS_Dialing, {LINE_NEWCALL, LINE_CALLSTATE, LINE_CALLINFO}},
        {NT_RecvSetupRequest, URM_NTF_VoiceMail, CALLKIND_VOICEMAIL, CS_CallIncoming, {}},
        {NT_RecvSetupRequest, URM_NTF_3rdPartyOrig, CALLKIND_TAPI, CS_LineOffered, {}},
        {NT_RecvSetupRequest, 0, CALLKIND_INCOMING, CS_Initialized, {}},
    };
    ESL_UINT16 index = 100;
    for (const Case& c : cases)
    {
        tapi.Clear();
        const TID leg{index++, 1};
        Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, SetupNotification(c.type, leg, QVUID{{(unsigned char)index}}, c.flags));
        // A second setup for the same leg creates nothing more.
        Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, SetupNotification(c.type, leg, QVUID{{(unsigned char)index}}, c.flags));
        EXPECT_EQ(line.CallCount(), (size_t)(index - 100));
        std::vector<DWORD> messages;
        for (const TapiRecord& record : tapi.Records())
            if (record.kind == TapiRecord::CallEvent)
                messages.push_back(record.message);
        EXPECT_EQ(messages, c.messages) << c.kind;
        // The newest call is the last one listed: find it by its leg.
        Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(leg, LS_ON_HOLD));   // ignored in every state
        bool found = false;
        for (const TapiRecord& record : tapi.Records())
            if (record.message == LINE_NEWCALL)
            {
                CCall* call = line.LockCallByHandle((HDRVCALL)record.param1);
                ASSERT_NE(call, nullptr);
                EXPECT_EQ(call->Kind, c.kind);
                EXPECT_EQ(call->CurrentState(), c.state);
                call->Unlock();
                found = true;
            }
        EXPECT_EQ(found, !c.messages.empty());
    }
}

TEST_F(LineTest, SetupRejectCompletesTheDialWithTheCauseResult)
{
    struct Case
    {
        TCC_Cause cause;
        LONG result;
    };
    const Case cases[] = {
        {CAUSE_NO_INT_RESOURCES, LINEERR_RESOURCEUNAVAIL},
        {CAUSE_WRONG_STATE, LINEERR_INUSE},
        {CAUSE_USER_NOT_FOUND, LINEERR_INVALADDRESS},
        {CAUSE_TIMEOUT_EXPIRED, LINEERR_OPERATIONFAILED},
    };
    DRV_REQUESTID request = 60;
    for (const Case& c : cases)
    {
        const HTAPICALL htCall = reinterpret_cast<HTAPICALL>(0x600 + request);
        EXPECT_EQ(line.MakeCall(request, htCall, u"300", 0, nullptr), 0);
        CCall* call = static_cast<CCall*>((void*)line.FindCallByHtCall(htCall));
        tapi.Clear();
        Deliver(KM_XRPC_CLNT_CMD_RESPONSE, SetupReject(TID{8, 8}, call->CallHandle, c.cause));
        Deliver(KM_XRPC_CLNT_CMD_RESPONSE, SetupReject(TID{8, 8}, call->CallHandle, c.cause));   // completed already
        const std::vector<TapiRecord> completions = tapi.Completions();
        ASSERT_EQ(completions.size(), 1u) << c.cause;
        EXPECT_EQ(completions[0].request, request);
        EXPECT_EQ(completions[0].result, c.result);
        EXPECT_EQ(call->LegID.idx, 8);
        line.lineCloseCall((HDRVCALL)call);
        ++request;
    }
}

TEST_F(LineTest, MakeCallEdgeCases)
{
    // No digit: DIALTONE, and the request is done.
    EXPECT_EQ(line.MakeCall(70, kHtCall, u"operator", 0, nullptr), 0);
    EXPECT_TRUE(link.Records().empty());
    std::vector<TapiRecord> records = tapi.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, LINE_CALLSTATE);
    EXPECT_EQ(records[0].param1, LINECALLSTATE_DIALTONE);
    EXPECT_EQ(records[0].param2, LINEDIALTONEMODE_INTERNAL);
    EXPECT_EQ(records[1].kind, TapiRecord::Completion);
    EXPECT_EQ(records[1].request, 70);
    EXPECT_EQ(records[1].result, 0);
    EXPECT_EQ(line.CallCount(), 1u);

    // A media mode other than voice or data modem.
    LINECALLPARAMS params{};
    params.dwTotalSize = sizeof params;
    params.dwMediaMode = 0x8;
    EXPECT_EQ(line.MakeCall(71, reinterpret_cast<HTAPICALL>(0x501), u"200", 0, &params), LINEERR_INVALMEDIAMODE);
    EXPECT_EQ(line.CallCount(), 1u);

    // The dial request cannot reach the client: the call goes, the entry
    // point completes with the result.
    tapi.Clear();
    link.commandResult = false;
    EXPECT_EQ(line.MakeCall(72, reinterpret_cast<HTAPICALL>(0x502), u"200", 0, nullptr), LINEERR_OPERATIONFAILED);
    EXPECT_EQ(line.CallCount(), 1u);
    EXPECT_EQ(line.FindCallByHtCall(reinterpret_cast<HTAPICALL>(0x502)), nullptr);
    EXPECT_TRUE(tapi.Records().empty());
}

TEST_F(LineTest, SwapHoldNeedsAHeldAndAConnectedCall)
{
    const TID leg{1, 2};
    HDRVCALL active = ConnectedOutgoingCall(leg);
    // Nothing while the second call is not on hold.
    line.lineSwapHold(80, active, active);
    EXPECT_TRUE(link.Records().empty());

    const TID heldLeg{3, 4};
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, SetupNotification(NT_RecvSetupRequest, heldLeg, QVUID{{9}}, 0));
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(heldLeg, LS_ORG_ALERTED));
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(heldLeg, LS_ACTIVE));
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, LegStateNotification(heldLeg, LS_HOLDING));
    HDRVCALL held = nullptr;
    for (const TapiRecord& record : tapi.Records())
        if (record.message == LINE_NEWCALL)
            held = (HDRVCALL)record.param1;
    ASSERT_EQ(State(held), (DWORD)CS_CallOnHold);

    line.lineSwapHold(81, active, held);
    EXPECT_EQ(State(active), (DWORD)CS_LineHold);
    EXPECT_EQ(State(held), (DWORD)CS_LineUnhold);
    std::vector<std::pair<ESL_UINT16, DWORD>> commands;
    for (const LinkRecord& record : link.Records())
        commands.emplace_back(record.leg.idx, record.value);
    EXPECT_EQ(commands, (std::vector<std::pair<ESL_UINT16, DWORD>>{{1, CC_CUI_HOLD_REQ}, {3, CC_CUI_RETR_REQ}}));
}

TEST_F(LineTest, DeviceNotificationsOnlyLog)
{
    LogCapture log;
    auto* notification = LegStateNotification(TID{1, 1}, LS_ACTIVE);
    notification->kind = (ClientEntityKind)2;
    notification->Body.NewState().Body.Type = NT_ChangeState;
    notification->Body.NewState().Body.NewDeviceState() = (TDeviceState)3;
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, notification);
    EXPECT_TRUE(log.Contains("SetBoundPhoneState Old=0, New=3"));

    auto* unknown = LegStateNotification(TID{1, 1}, LS_ACTIVE);
    unknown->kind = (ClientEntityKind)7;
    Deliver(KM_XRPC_CLNT_UI_NOTIFICATION, unknown);
    EXPECT_TRUE(log.Contains("Error: Unknown Source 0x7 for KM_XRPC_CLNT_UI_NOTIFICATION"));

    Deliver(0x8400, nullptr);
    EXPECT_TRUE(log.Contains("TSP(UNPROC): Unknown yet: Msg=0x8400"));
    log.Clear();
    Deliver(0, nullptr);   // the receiver's own start-up message
    EXPECT_FALSE(log.Contains("QVClientMessageProc"));
    EXPECT_EQ(line.CallCount(), 0u);
}

TEST_F(LineTest, LineDevEventNeedsTheRoutineAndALine)
{
    EXPECT_TRUE(line.LineDevEvent(kHtLine, LINEDEVSTATE_INSERVICE, 0, 0));
    EXPECT_FALSE(line.LineDevEvent(nullptr, LINEDEVSTATE_INSERVICE, 0, 0));
    tapi.hasDeviceRoutine = false;
    EXPECT_FALSE(line.LineDevEvent(kHtLine, LINEDEVSTATE_INSERVICE, 0, 0));
}

TEST_F(LineTest, UninitializeDeletesTheCallsAndHidesThemFromRequests)
{
    const TID leg{1, 2};
    HDRVCALL hdCall = ConnectedOutgoingCall(leg);
    EXPECT_TRUE(line.Uninitialize());
    EXPECT_EQ(line.CallCount(), 0u);
    EXPECT_FALSE(line.IsConnected());
    EXPECT_EQ(line.LockCallByHandle(hdCall), nullptr);
    ASSERT_EQ(link.Records().size(), 1u);
    EXPECT_EQ(link.Records()[0].kind, LinkRecord::Disconnect);
    EXPECT_EQ(line.Answer(1, hdCall), LINEERR_INVALCALLHANDLE);
}

TEST(LineConnect, FailedConnectLeavesTheLineUnconnected)
{
    FakeLink link;
    FakeTapi tapi;
    link.connectResult = false;
    CLine line(link, tapi);
    LogCapture log;
    EXPECT_FALSE(line.Initialize());
    EXPECT_TRUE(log.Contains("Connect to QV FAILED"));
    link.connectResult = true;
    EXPECT_TRUE(line.Initialize());
    EXPECT_TRUE(line.Initialize());   // connected: no second connect
    EXPECT_EQ(link.Records().size(), 2u);
    EXPECT_EQ(CLine::theLine(), &line);
}

}  // namespace
