#include "Call.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Line.h"
#include "testing/TspTestSupport.h"

namespace {

constexpr TID kLeg{7, 9};
constexpr DRV_REQUESTID kPending = 42;
const HTAPICALL kCallHtCall = reinterpret_cast<HTAPICALL>(0x100);

// What an action shows the fakes, with a pending request, the leg kLeg and
// no state reported yet (LINECALLSTATE_UNKNOWN).
struct Effect
{
    std::vector<LONG> completions;                     // results for kPending
    std::vector<std::pair<DWORD, DWORD>> callEvents;   // message, param1
    std::vector<std::pair<LinkRecord::Kind, DWORD>> link;
};

const std::map<DWORD, Effect>& Effects()
{
    static const std::map<DWORD, Effect> effects = {
        {0, {}},
        {CP_DIALTONE, {{0}, {}, {}}},
        {CP_DIALING, {{}, {{LINE_CALLSTATE, LINECALLSTATE_DIALING}, {LINE_CALLSTATE, LINECALLSTATE_PROCEEDING}}, {}}},
        {CP_RINGBACK, {{}, {{LINE_CALLSTATE, LINECALLSTATE_RINGBACK}}, {}}},
        {CP_CONNECT, {{}, {{LINE_CALLSTATE, LINECALLSTATE_CONNECTED}}, {}}},
        {CP_LINEACCEPT, {{}, {{LINE_CALLINFO, 0x308000}}, {}}},
        {CP_SETIDLE, {{}, {{LINE_CALLSTATE, LINECALLSTATE_IDLE}}, {}}},
        {CP_LINEDROP, {{}, {}, {{LinkRecord::Hangup, CAUSE_NORMAL_DISC}}}},
        {CP_PHONEDROP, {{}, {{LINE_CALLSTATE, LINECALLSTATE_IDLE}}, {}}},
        {CP_LINEHOLD, {{}, {}, {{LinkRecord::Command, CC_CUI_HOLD_REQ}}}},
        {CP_LINEUNHOLD, {{}, {}, {{LinkRecord::Command, CC_CUI_RETR_REQ}}}},
        {CP_CALLOFFERING,
         {{}, {{LINE_NEWCALL, 0}, {LINE_CALLSTATE, LINECALLSTATE_OFFERING}, {LINE_CALLINFO, 0x308000}}, {}}},
        {CP_ONHOLD, {{}, {{LINE_CALLSTATE, LINECALLSTATE_ONHOLD}}, {}}},
        {CP_LINEACCEPTED, {{0}, {{LINE_CALLSTATE, LINECALLSTATE_CONNECTED}}, {}}},
        {CP_CLOSECALL, {{}, {{LINE_CALLSTATE, LINECALLSTATE_IDLE}}, {}}},
        {CP_LINEANSWER, {{}, {{LINE_CALLINFO, 0x308000}}, {{LinkRecord::Command, CC_CUI_CONNECT_REQ}}}},
    };
    return effects;
}

const char* Name(const CallName* names, size_t count, DWORD id)
{
    for (size_t i = 0; i < count; ++i)
        if (names[i].id == id)
            return names[i].name;
    return "?";
}
const char* StateName(DWORD id) { return Name(kCallStates, 18, id); }
const char* EventName(DWORD id) { return Name(kCallEvents, 23, id); }

class CallTableTest : public ::testing::Test
{
protected:
    // A listed call in the state, with a pending request and a leg.
    CCall* CallIn(DWORD state, bool mustDelete = false)
    {
        CCall* call = line.createNewCall(kCallHtCall, CALLKIND_TAPI);
        call->SetInitState(state);
        call->LegID = kLeg;
        call->PendingRequest = kPending;
        call->MustDelete = mustDelete;
        link.Clear();
        tapi.Clear();
        return call;
    }

    void ExpectEffect(CCall* call, const Effect& effect, const std::string& where)
    {
        std::vector<LONG> completions;
        for (const TapiRecord& record : tapi.Completions())
        {
            EXPECT_EQ(record.request, kPending) << where;
            completions.push_back(record.result);
        }
        EXPECT_EQ(completions, effect.completions) << where;
        EXPECT_EQ(call->PendingRequest, effect.completions.empty() ? kPending : 0) << where;

        std::vector<std::pair<DWORD, DWORD>> events;
        for (const TapiRecord& record : tapi.Records())
        {
            if (record.kind != TapiRecord::CallEvent)
                continue;
            // LINE_NEWCALL carries the call and where TAPI writes its handle.
            if (record.message == LINE_NEWCALL)
            {
                EXPECT_EQ(record.param1, (DWORD_PTR)call) << where;
                events.emplace_back(record.message, 0);
            }
            else
            {
                EXPECT_EQ(record.htCall, call->m_htCall) << where;
                events.emplace_back(record.message, (DWORD)record.param1);
            }
        }
        EXPECT_EQ(events, effect.callEvents) << where;

        std::vector<std::pair<LinkRecord::Kind, DWORD>> sent;
        for (const LinkRecord& record : link.Records())
        {
            EXPECT_EQ(record.leg.idx, kLeg.idx) << where;
            EXPECT_EQ(record.leg.hash, kLeg.hash) << where;
            sent.emplace_back(record.kind, record.value);
        }
        EXPECT_EQ(sent, effect.link) << where;
    }

    FakeLink link;
    FakeTapi tapi;
    CLine line{link, tapi};
};

TEST(CallTable, PathsAreNumbered10001To10067InTableOrder)
{
    CStateMachine machine;
    for (const CallName& state : kCallStates)
        machine.AddState(state.name, state.id);
    for (const CallName& event : kCallEvents)
        machine.AddEvent(event.name, event.id);
    std::set<std::pair<DWORD, DWORD>> pairs;
    for (size_t i = 0; i < 67; ++i)
    {
        const CallPath& path = kCallPaths[i];
        EXPECT_EQ(machine.AddPath(path.from, path.event, path.to, path.action), 10001 + i);
        // One path per (state, event): the path under test is the first match.
        EXPECT_TRUE(pairs.emplace(path.from, path.event).second) << "path " << 10001 + i;
    }
}

TEST_F(CallTableTest, EveryPathReachesItsStateAndRunsItsAction)
{
    for (size_t i = 0; i < 67; ++i)
    {
        const CallPath& path = kCallPaths[i];
        const std::string where = "path " + std::to_string(10001 + i) + " " + StateName(path.from) + " + " +
                                  EventName(path.event);
        ASSERT_TRUE(Effects().count(path.action)) << where;
        CCall* call = CallIn(path.from);
        call->Lock();
        EXPECT_TRUE(call->FireEvent(path.event)) << where;
        EXPECT_EQ(call->CurrentState(), path.to) << where;
        call->Unlock();
        ExpectEffect(call, Effects().at(path.action), where);
    }
}

// The typical runs of a call, step by step, with the state and what TAPI
// and the PBX see written out here rather than read from the path table:
// a call placed through TAPI up to the far end's answer, then held and
// resumed; an incoming call accepted and then connected.
TEST_F(CallTableTest, TypicalRunsReachTheirStatesWithTheirReports)
{
    struct Step
    {
        DWORD event;
        DWORD state;
        std::vector<LONG> completions;
        std::vector<std::pair<DWORD, DWORD>> callEvents;
        std::vector<std::pair<LinkRecord::Kind, DWORD>> link;
    };
    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } runs[] = {
        {"placed, answered, held and resumed",
         {{CE_RequestLine, CS_GetingLine, {}, {}, {}},
          {CE_LineOffer, CS_LineOffered, {0}, {}, {}},
          {CE_LineActive, CS_LineSeized, {}, {}, {}},
          {CE_QVTRM_PROC, CS_Dialing, {}, {{LINE_CALLSTATE, LINECALLSTATE_DIALING},
                                            {LINE_CALLSTATE, LINECALLSTATE_PROCEEDING}}, {}},
          {CE_CalleeAlerted, CS_Proceeding, {}, {{LINE_CALLSTATE, LINECALLSTATE_RINGBACK}}, {}},
          {CE_LineActive, CS_Connected, {}, {{LINE_CALLSTATE, LINECALLSTATE_CONNECTED}}, {}},
          {CE_LineHold, CS_LineHold, {}, {}, {{LinkRecord::Command, CC_CUI_HOLD_REQ}}},
          {CE_QVHolding, CS_CallOnHold, {}, {{LINE_CALLSTATE, LINECALLSTATE_ONHOLD}}, {}},
          {CE_QVHolding, CS_CallOnHold, {}, {}, {}},
          {CE_LineUnhold, CS_LineUnhold, {}, {}, {{LinkRecord::Command, CC_CUI_RETR_REQ}}},
          {CE_LineActive, CS_Connected, {}, {{LINE_CALLSTATE, LINECALLSTATE_CONNECTED}}, {}},
          {CE_LineDrop, CS_LineDropped, {}, {}, {{LinkRecord::Hangup, CAUSE_NORMAL_DISC}}}}},
        {"incoming, accepted, connected",
         {{CE_LineOffer, CS_CallIncoming, {},
           {{LINE_NEWCALL, 0}, {LINE_CALLSTATE, LINECALLSTATE_OFFERING}, {LINE_CALLINFO, 0x308000}}, {}},
          {CE_LineAccept, CS_Accepted, {}, {{LINE_CALLINFO, 0x308000}}, {}},
          {CE_LineActive, CS_Connected, {0}, {{LINE_CALLSTATE, LINECALLSTATE_CONNECTED}}, {}}}},
    };
    for (const auto& run : runs)
    {
        CCall* call = CallIn(CS_Initialized);
        for (size_t i = 0; i < run.steps.size(); ++i)
        {
            const Step& step = run.steps[i];
            const std::string where = std::string(run.name) + ", step " + std::to_string(i + 1) + " " +
                                      EventName(step.event);
            link.Clear();
            tapi.Clear();
            call->Lock();
            EXPECT_TRUE(call->FireEvent(step.event)) << where;
            EXPECT_EQ(call->CurrentState(), step.state) << where;
            call->Unlock();
            std::vector<LONG> completions;
            for (const TapiRecord& record : tapi.Completions())
                completions.push_back(record.result);
            EXPECT_EQ(completions, step.completions) << where;
            std::vector<std::pair<DWORD, DWORD>> events;
            for (const TapiRecord& record : tapi.Records())
                if (record.kind == TapiRecord::CallEvent)
                    events.emplace_back(record.message, record.message == LINE_NEWCALL ? 0 : (DWORD)record.param1);
            EXPECT_EQ(events, step.callEvents) << where;
            std::vector<std::pair<LinkRecord::Kind, DWORD>> sent;
            for (const LinkRecord& record : link.Records())
                sent.emplace_back(record.kind, record.value);
            EXPECT_EQ(sent, step.link) << where;
        }
    }
}

TEST_F(CallTableTest, EveryOtherPairIsRefusedAndChangesNothing)
{
    LogCapture log;
    std::set<std::pair<DWORD, DWORD>> paths;
    for (const CallPath& path : kCallPaths)
        paths.emplace(path.from, path.event);
    size_t refused = 0;
    for (const CallName& state : kCallStates)
    {
        CCall* call = CallIn(state.id);
        for (const CallName& event : kCallEvents)
        {
            if (paths.count({state.id, event.id}))
                continue;
            const std::string where = std::string(state.name) + " + " + event.name;
            log.Clear();
            call->Lock();
            EXPECT_FALSE(call->FireEvent(event.id)) << where;
            EXPECT_EQ(call->CurrentState(), state.id) << where;
            call->Unlock();
            EXPECT_TRUE(log.Contains(std::string("Invalid Event[") + event.name + "] for Current State[" +
                                     state.name + "]"))
                << where;
            ExpectEffect(call, Effect{}, where);
            ++refused;
        }
    }
    EXPECT_EQ(refused, 18u * 23u - 67u);
}

TEST_F(CallTableTest, ClosedCallIsNotSetIdleButPostedForDeletion)
{
    struct Case
    {
        DWORD from, event;
        bool posted;
    };
    const Case cases[] = {
        {CS_Disconnecting, CE_LineDrop, false},   // CP_SETIDLE reports nothing
        {CS_Disconnected, CE_QVNull, false},      // CP_SETIDLE
        {CS_CallOnHold, CE_QVNull, true},         // CP_CLOSECALL
        {CS_Disconnecting, CE_QVNull, true},      // CP_CLOSECALL
    };
    for (const Case& c : cases)
    {
        CCall* call = CallIn(c.from, true);
        call->Lock();
        EXPECT_TRUE(call->FireEvent(c.event));
        call->Unlock();
        EXPECT_TRUE(tapi.Records().empty());
        const std::vector<LinkRecord> records = link.Records();
        ASSERT_EQ(records.size(), c.posted ? 1u : 0u);
        if (c.posted)
        {
            EXPECT_EQ(records[0].kind, LinkRecord::Post);
            EXPECT_EQ(records[0].value, HWMSG_CLOSECALL);
            EXPECT_EQ(records[0].lParam, (LPARAM)(intptr_t)call);
        }
    }
}

TEST_F(CallTableTest, SetCallStateReportsAChangeOnly)
{
    CCall* call = CallIn(CS_Connected);
    LogCapture log;
    call->Lock();
    call->SetCallState(LINECALLSTATE_CONNECTED, 0);
    call->SetCallState(LINECALLSTATE_CONNECTED, 5);
    call->Unlock();
    EXPECT_EQ(tapi.CallStates(), (std::vector<DWORD>{LINECALLSTATE_CONNECTED}));
    EXPECT_EQ(call->m_dwCallStateMode, 0u);
    EXPECT_TRUE(log.Contains("Error: *** CCall::SetCallState ***: m_dwCallState already is 0x100"));
}

TEST_F(CallTableTest, RefusedRequestIsLoggedWithItsOperation)
{
    CCall* call = CallIn(CS_Idle);
    LogCapture log;
    call->Lock();
    call->lineHold(5);
    call->Unlock();
    EXPECT_TRUE(log.Contains("*** Call StateMachine ERROR ***: Fn(CCall::lineHold): State Change FAILED: "
                             "Evt(CE_LineHold) -> CS_Idle"));
    EXPECT_EQ(call->PendingRequest, kPending);
}

TEST_F(CallTableTest, FeaturesOriginAndModeFollowTheReportedState)
{
    struct Case
    {
        DWORD state, features, mode;
    };
    const Case cases[] = {
        {LINECALLSTATE_OFFERING, 0x200081, 0},      {LINECALLSTATE_BUSY, 0x80, 0},
        {LINECALLSTATE_CONNECTED, 0x4000888, 0},    {LINECALLSTATE_ONHOLD, 0xA0000C2, 0},
        {LINECALLSTATE_DISCONNECTED, 0x80, 1},      {LINECALLSTATE_DIALING, 0, 0},
    };
    CCall* call = CallIn(CS_Connected);
    for (const Case& c : cases)
    {
        call->m_dwCallState = c.state;
        EXPECT_EQ(call->CallFeatures(), c.features) << std::hex << c.state;
        EXPECT_EQ(call->CallStateMode(), c.mode) << std::hex << c.state;
    }
    const std::pair<DWORD, DWORD> origins[] = {{CALLKIND_TAPI, LINECALLORIGIN_OUTBOUND},
                                               {CALLKIND_PHONE, LINECALLORIGIN_OUTBOUND},
                                               {CALLKIND_INCOMING, LINECALLORIGIN_INBOUND},
                                               {CALLKIND_VOICEMAIL, LINECALLORIGIN_UNKNOWN}};
    for (const auto& [kind, origin] : origins)
    {
        call->Kind = kind;
        EXPECT_EQ(call->CallOrigin(), origin) << kind;
    }
}

TEST(CallActionNames, UnknownActionIsNamedByNumber)
{
    EXPECT_STREQ(CallActionName(CP_LINEANSWER), "CP_LINEANSWER");
    EXPECT_STREQ(CallActionName(CP_NULL), "CP_NULL");
    EXPECT_STREQ(CallActionName(3020), "CP_UNKNOWN(3020)");
}

}  // namespace
