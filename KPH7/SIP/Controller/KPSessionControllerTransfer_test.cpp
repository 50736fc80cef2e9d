// The session controller's transfer road over recording line sessions:
// starting a transfer (hold, consult line), completing it blind, delayed
// blind or attended by the consult call's state, the hang-up that completes
// it, the answer to our REFER for transfers and parks, and the NOTIFY of a
// park.

#include "KPSessionController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ButtonEvent.h"
#include "ConsultEndTimerEvent.h"
#include "testing/ControllerTestRig.h"
#include "DelayedRequestProcessor.h"
#include "HookEvent.h"
#include "KPSipCallHandlers.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Event_Names.h"
#include "testing/SessionTestFakes.h"
#include "SipEvent.h"
#include "testing/SipTestFakes.h"
#include "sdf/sdf_callobject.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"
#include "toolkit/src/DecodedMessage.h"

namespace
{

typedef KPMediaHookController HC;
typedef KPSessionController SC;
typedef KPbaseSession S;
typedef std::vector<std::string> Lines;

// A received request on a fresh call object, with the key of its dialog.
class Received
{
public:
    // The tags are fixed, so two requests with the same call_id belong to the same dialog even
    // when their methods differ. extra is pasted in front of Content-Length and must therefore
    // consist of whole header lines, each ending in CRLF.
    explicit Received(const std::string& method, const std::string& call_id,
                      const std::string& extra = "")
    {
        DecodedMessage decoded(method + " sip:7001@10.0.0.2 SIP/2.0\r\n"
                               "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK" + call_id + "\r\n"
                               "From: <sip:100@10.0.0.1>;tag=far\r\n"
                               "To: <sip:7001@10.0.0.2>;tag=ours\r\n"
                               "Call-ID: " + call_id + "\r\n"
                               "CSeq: 3 " + method + "\r\nContact: <sip:100@10.0.0.1>\r\n" + extra +
                               "Content-Length: 0\r\n\r\n");
        EXPECT_EQ(decoded.result, Sdf_en_success);
        // The call object belongs to this instance from here on and is given back in the
        // destructor.
        call_ = decoded.Release();
    }
    ~Received() { sdf_ivk_uaFreeCallObject(&call_); }
    // A copy would free the same call object a second time.
    Received(const Received&) = delete;
    Received& operator=(const Received&) = delete;

    Sdf_st_callObject* get() const { return call_; }
    // Builds a new key record on each call, and the caller has to free it. Only the key is filled
    // in; message stays null.
    SipCallKey* Key() const
    {
        auto* record = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
        record->key = nullptr;
        record->message = nullptr;
        EXPECT_TRUE(sdf_ivk_uaGetCallObjectKeyFromCallObject(call_, &record->key, nullptr));
        return record;
    }

private:
    Sdf_st_callObject* call_ = nullptr;
};

// One line as the controller sees it, both as session and as receiver of SIP call events. Handlers
// with an empty body leave no journal entry, so the exact journal comparisons below say nothing
// about them.
class TransferSession final : public KPbaseSession, public KPSipCallHandlers
{
public:
    TransferSession(ESL_UINT8 line, Journal& journal) : KPbaseSession(line, 0), journal_(journal)
    {
        SetState(S_State_Idle);
    }
    ~TransferSession() override { FreeCallKey(key_); }

    void Reset() override
    {
        Note("Reset");
        m_active = 0;
        SetState(S_State_Idle);
    }
    void SetActive(int value) override
    {
        Note("SetActive " + std::to_string(value));
        m_active = value;
    }
    // A hook event may be missing here; it is then noted as "none".
    void ProcessHook(HookEvent* event) override
    {
        Note(std::string("Hook ") + (event ? KPButtonName(event->GetButton()) : "none"));
    }
    void ProcessButton(ButtonEvent* event) override
    {
        Note(std::string("Button ") + KPButtonName(event->GetButton()));
    }

    // There is no auxiliary call, and the main key is null until a test hands over a request with
    // Take.
    SipCallKey* GetCallKey(bool aux) const override { return aux ? nullptr : key_; }
    void ProcessIncomingInvite(Sdf_st_callObject*, KPMediaInfo*) override {}
    void ReplaceCall(Sdf_st_callObject*, KPMediaInfo*) override {}
    void ProcessReInvite(Sdf_st_callObject*, KPMediaInfo*) override {}
    void NotifyAckReceived(Sdf_st_callObject*, KPMediaInfo*) override {}
    void NotifyInviteAccepted(Sdf_st_callObject*, KPMediaInfo*) override {}
    void NotifyReInviteAccepted(Sdf_st_callObject*, KPMediaInfo*) override {}
    void NotifyFarEndRinging(Sdf_st_callObject*) override {}
    void NotifyCallTerminated(Sdf_st_callObject*) override {}
    void NotifyCancelReceived(Sdf_st_callObject*) override {}
    void NotifyCancelCompleted(Sdf_st_callObject*) override {}
    void NotifyCallFailed(int code, Sdf_st_callObject*) override
    {
        Note("NotifyCallFailed " + std::to_string(code));
    }
    void NotifyRetransmissionTimeout(Sdf_st_callObject*) override {}
    void ProcessRefer(Sdf_st_callObject*) override { Note("ProcessRefer"); }
    void NotifyRedirected(Sdf_st_callObject*) override { Note("NotifyRedirected"); }
    // The flag separates the two outcomes in the journal: 0 after a blind transfer, 1 after one
    // with an answered consult call.
    void NotifyReferAccepted(Sdf_st_callObject*, bool connected) override
    {
        Note(std::string("NotifyReferAccepted ") + (connected ? "1" : "0"));
    }
    void NotifyReferNotify(Sdf_st_callObject*) override
    {
        Note("NotifyReferNotify");
        if (ends_at_notify)
            *ends_at_notify = nullptr;
    }
    // A null id is written as "(null)", which the park test expects for a NOTIFY without a usable
    // id.
    void NotifyParked(Sdf_st_callObject*, const char* id) override
    {
        Note(std::string("NotifyParked ") + (id ? id : "(null)"));
    }
    void CancelCall(Sdf_st_callObject*) override { Note("CancelCall"); }
    // Receives the complete header line, not just an address, and sends nothing; the REFER's
    // answer has to be dispatched by the test.
    void CompleteTransfer(const char* refer_to) override
    {
        Note(std::string("CompleteTransfer ") + refer_to);
    }
    ESL_String BuildReferTo(const char* target) override
    {
        return ESL_String((std::string("Refer-To: sip:") + target + "@pbx").c_str());
    }
    // An empty result means that the far end's address is unknown. With the flag set, the header
    // names the dialog to replace, percent-encoded: "c%3Bto-tag%3D1%3Bfrom-tag%3D2" reads
    // "c;to-tag=1;from-tag=2". Without it, only the plain target is left, as the delayed blind
    // transfer needs.
    ESL_String BuildReferToWithReplaces(bool with) override
    {
        if (!far_end_known)
            return ESL_String();
        return ESL_String(with ? "Refer-To: sip:202@far?Replaces=c%3Bto-tag%3D1%3Bfrom-tag%3D2"
                               : "Refer-To: sip:202@far");
    }
    void RequestEncryptionChange(bool on) override
    {
        Note(std::string("RequestEncryptionChange ") + (on ? "on" : "off"));
    }

    // Gives the line the dialog of this request, so that a later SIP event on the same dialog can
    // be matched to it. The old key is freed first, as the session owns just one.
    void Take(const Received& call)
    {
        FreeCallKey(key_);
        key_ = call.Key();
    }
    bool far_end_known = true;
    // The line's call the NOTIFY ends, as the real session's does.
    Sdf_st_callObject** ends_at_notify = nullptr;

private:
    void Note(const std::string& what)
    {
        journal_.Add("L" + std::to_string(GetLine()) + " " + what);
    }
    Journal& journal_;
    SipCallKey* key_ = nullptr;
};

// Distinct addresses that stand for the main call objects of the lines.
Sdf_st_callObject* TransferCallOf(int line)
{
    static char calls[4];
    return reinterpret_cast<Sdf_st_callObject*>(&calls[line - 1]);
}

class TransferTest : public ::testing::Test, protected ControllerTestRig<TransferSession>
{
protected:
    TransferTest()
    {
        session_test::ClearLines();
        Build([this](KPbaseSession& session) {
            // Read at every lookup, not once at Build, so a test can change a line's call halfway
            // through a scenario.
            Sdf_st_callObject* own = line_calls[session.GetLine() - 1];
            return own ? own : TransferCallOf(session.GetLine());
        });
    }
    // Toolkit calls of the lines where a test needs real ones.
    Sdf_st_callObject* line_calls[4] = {nullptr, nullptr, nullptr, nullptr};
    // number is what has been dialled so far, null if nothing; the press that completes a blind
    // transfer takes its target from it.
    void Hook(int button, const char* number = nullptr)
    {
        HookEvent event(button, number, -1);
        controller->DispatchHwEvent(&event);
    }
    // Line 1 in a call on the handset, then the first transfer press: line 1
    // held for the transfer, line 2 the consult line in the given state.
    void StartTransfer(int consult_state)
    {
        hooks->SetHookFlags(HC::PR_HOOK);
        hooks->SetLineState(1, HC::ACTIVE);
        sessions[0]->SetState(S::S_State_In_Call);
        sessions[0]->SetActive(1);
        controller->SetState(SC::SM_State_In_Active_Session);
        // Drops the SetActive entry of the setup, so that the next check sees only what the button
        // caused.
        journal.Take();
        Hook(BN_TRANS);
        // The controller asks for the hold through the session's ordinary hold button. A failed
        // ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(journal.Take(), Lines{"L1 Button BN_HOLD"});
        ASSERT_EQ(hooks->GetTransferredLine(), 1);
        ASSERT_EQ(hooks->GetTransferConsultLine(), 2);
        // The hold was answered.
        hooks->ToggleHold(1);
        // The recording session does not react to BN_HOLD, so the state changes of an answered
        // hold and of the new consult call are played by hand.
        sessions[0]->SetState(S::S_State_On_Hold);
        sessions[0]->SetActive(0);
        sessions[1]->SetState(consult_state);
        sessions[1]->SetActive(1);
        journal.Take();
    }
    // failure 0 means the request was accepted; the tests pass 10 for a refusal.
    void Dispatch(int kind, const Received& call, int failure = 0)
    {
        SipEvent event(kind, call.get(), failure);
        controller->DispatchSipEvent(&event);
    }
};

TEST_F(TransferTest, TransferNeedsAConnectedCall)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    Hook(BN_TRANS);
    EXPECT_TRUE(capture.Contains("Transfer button ignored: Wrong state."));
    hooks->SetHookFlags(HC::PR_HOOK);
    hooks->SetLineState(1, HC::ACTIVE);
    sessions[0]->SetState(S::S_State_Trying);
    controller->SetState(SC::SM_State_In_Active_Session);
    Hook(BN_TRANS);
    EXPECT_TRUE(capture.Contains("Transfer button ignored: line is not in call state."));
    EXPECT_EQ(hooks->GetTransferConsultLine(), 0);
    EXPECT_EQ(journal.Take(), Lines{});
}

TEST_F(TransferTest, BlindTransferRefersToTheDialledNumber)
{
    StartTransfer(S::S_State_Dialing);
    {
        KP::DebugLevelScope level(KP::DG_SS);
        KP::DebugCapture capture;
        // A press without a number must leave the transfer pending, since the next press with 201
        // still has to complete it.
        Hook(BN_TRANS);
        EXPECT_TRUE(capture.Contains("Can not complete transfer: dnis is NULL."));
        EXPECT_EQ(journal.Take(), Lines{});
    }
    Hook(BN_TRANS, "201");
    EXPECT_EQ(journal.Take(), Lines{"L1 CompleteTransfer Refer-To: sip:201@pbx"});

    // The far end took it: the consult line goes, the held call ends.
    Received transferred("REFER", "blind-1");
    sessions[0]->Take(transferred);
    Dispatch(KP_Sip_Refer_Accepted, transferred);
    EXPECT_EQ(journal.Take(), (Lines{"L2 Reset", "L1 NotifyReferAccepted 0"}));
    EXPECT_EQ(hooks->GetLineState(1), HC::IDLE);
    EXPECT_EQ(hooks->GetLineState(2), HC::IDLE);
    EXPECT_EQ(hooks->GetTransferConsultLine(), 0);
}

TEST_F(TransferTest, AttendedTransferKeepsTheHeldLineUntilTheNotify)
{
    StartTransfer(S::S_State_In_Call);
    Hook(BN_TRANS);
    EXPECT_EQ(journal.Take(),
              (Lines{"L2 SetActive 0",
                     "L1 CompleteTransfer Refer-To: sip:202@far?Replaces=c%3Bto-tag%3D1%3Bfrom-tag%3D2"}));
    Received transferred("REFER", "attended-1");
    sessions[0]->Take(transferred);
    Dispatch(KP_Sip_Refer_Accepted, transferred);
    EXPECT_EQ(journal.Take(), Lines{"L1 NotifyReferAccepted 1"});
    EXPECT_EQ(hooks->GetLineState(1), HC::ON_HOLD);
    Dispatch(KP_Sip_Notify_On_Refer, transferred);
    EXPECT_EQ(journal.Take(), Lines{"L1 NotifyReferNotify"});
}

// The NOTIFY ends the transferred call; the target, whose new call
// replaced the consult call, should end that. One that does not within
// 4 s finds it hung up, as the line key does; one that did, or a line
// that holds another call by then, is left alone.
TEST_F(TransferTest, AConsultCallTheTargetLeavesUpIsHungUpAfterTheTransfer)
{
    EXPECT_EQ(ConsultEndTimerEvent::kIntervalMs, 4000);
    Received transferred("REFER", "attended-left");
    Received consult("INVITE", "consult-left");
    Received other("INVITE", "other-call");
    const struct
    {
        const char* name;
        int state;
        Sdf_st_callObject* line_call;
        bool hung_up;
    } cases[] = {{"ended by the target", S::S_State_Idle, nullptr, false},
                 {"another call", S::S_State_In_Call, other.get(), false},
                 {"left up", S::S_State_In_Call, consult.get(), true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so line states, transfer marks and the hold list are put
        // back before each run.
        session_test::ClearLines();
        hooks->ClearTransferStates();
        for (int line = 1; line <= 4; ++line)
        {
            hooks->SetLineState(line, HC::IDLE);
            hooks->DeleteLineFromHoldList(line);
        }
        line_calls[0] = transferred.get();
        line_calls[1] = consult.get();
        sessions[0]->ends_at_notify = &line_calls[0];
        StartTransfer(S::S_State_In_Call);
        Hook(BN_TRANS);
        sessions[0]->Take(transferred);
        Dispatch(KP_Sip_Refer_Accepted, transferred);
        Dispatch(KP_Sip_Notify_On_Refer, transferred);
        EXPECT_EQ(journal.Take().back(), "L1 NotifyReferNotify");
        ASSERT_FALSE(fakes.timer.IsEmpty());
        // Brings the due time 5 s forward, which makes the 4 s timer 1 s overdue. The timer thread
        // starts only afterwards, so the test need not wait out the interval.
        KP::Timer::ShiftDueTimes(KP::TimeValue{-5, 0});
        fakes.timer.StartTimerThreads(1, "Consult");
        // The timer fires on its own thread and only posts the event. Stopping the threads before
        // looking at the posted list keeps them from touching it meanwhile.
        EXPECT_TRUE(sip_test::WaitFor([&] { return fakes.manager.PostedCount() == 1; }));
        fakes.timer.StopTimerThreads();
        ASSERT_EQ(fakes.manager.posted.size(), 1u);
        auto* fired = dynamic_cast<ConsultEndTimerEvent*>(fakes.manager.posted[0]);
        ASSERT_NE(fired, nullptr);
        EXPECT_EQ(fired->GetCall(), consult.get());
        EXPECT_EQ(fired->GetSession(), sessions[1]);

        // The line changes between posting and handling, which is the gap the handler has to allow
        // for.
        sessions[1]->SetState(c.state);
        line_calls[1] = c.line_call;
        KP::ISipSessionController& face = *controller;
        face.DispatchSessionEvent(*fired);
        EXPECT_EQ(journal.Take(), c.hung_up ? Lines{"L2 Hook BN_CALL2"} : Lines{});
        if (c.hung_up)
        {
            EXPECT_EQ(hooks->GetLineState(2), HC::IDLE);
        }
        // The list holds bare pointers, so the event is released by hand. Emptying the list lets
        // the next case wait for a count of 1 again.
        fakes.manager.posted[0]->Release();
        fakes.manager.posted.clear();
        sessions[0]->ends_at_notify = nullptr;
    }
    // The call objects die at the end of this body, before the fixture does, so the lookup must
    // not keep pointing at them.
    line_calls[0] = line_calls[1] = nullptr;
}

// An unanswered consult call is treated by registrar kind: 1 and 2 cancel it and delay a blind
// REFER, while 0 refers at once with Replaces.
TEST_F(TransferTest, RingingConsultCallByRegistrarKind)
{
    for (int kind : {1, 2, 0})
    {
        SCOPED_TRACE(kind);
        session_test::ClearLines();
        hooks->ClearTransferStates();
        for (int line = 1; line <= 4; ++line)
        {
            hooks->SetLineState(line, HC::IDLE);
            hooks->DeleteLineFromHoldList(line);
        }
        // Kind 1 leaves a delayed request behind; without this, kind 2 would count two and kind 0
        // would not find the list empty.
        fakes.manager.delayed.clear();
        fakes.manager.registrar_kind = kind;
        StartTransfer(S::S_State_Trying);
        Hook(BN_TRANS);
        if (kind == 0)
        {
            // The system's own PBX takes a Replaces of an early dialog.
            EXPECT_EQ(journal.Take(),
                      (Lines{"L2 SetActive 0", "L1 CompleteTransfer Refer-To: sip:202@far?Replaces="
                                               "c%3Bto-tag%3D1%3Bfrom-tag%3D2"}));
            EXPECT_TRUE(fakes.manager.delayed.empty());
            continue;
        }
        // CANCEL first; the REFER waits for its completion.
        EXPECT_EQ(journal.Take(), (Lines{"L2 CancelCall", "L2 SetActive 0", "L1 Reset"}));
        ASSERT_EQ(fakes.manager.delayed.size(), 1u);
        auto* delayed = dynamic_cast<DelayedBlindTransfer*>(fakes.manager.delayed[0].get());
        ASSERT_NE(delayed, nullptr);
        // No Replaces here, as the cancelled consult call leaves no dialog to take over.
        EXPECT_STREQ(delayed->target.c_str(), "Refer-To: sip:202@far");
        // call is the consult call whose CANCEL must complete first; second_call is the held call
        // to be transferred. The request carries both, so the two lines can already be idle.
        EXPECT_EQ(delayed->call, TransferCallOf(2));
        EXPECT_EQ(delayed->second_call, TransferCallOf(1));
        EXPECT_EQ(hooks->GetLineState(1), HC::IDLE);
        EXPECT_EQ(hooks->GetLineState(2), HC::IDLE);
    }
}

TEST_F(TransferTest, RefusedReferGivesTheConsultCallBackOnTheSpeaker)
{
    StartTransfer(S::S_State_In_Call);
    Hook(BN_TRANS);
    journal.Take();
    // With the handset down, the consult call can only come back on the speaker, which is checked
    // below.
    hooks->SetHookFlags(0);
    Received transferred("REFER", "refused-1");
    sessions[0]->Take(transferred);
    Dispatch(KP_Sip_Refer_Accepted, transferred, 10);
    EXPECT_EQ(journal.Take(), (Lines{"L2 SetActive 1", "L2 NotifyCallFailed 10"}));
    EXPECT_TRUE(hooks->IsSpeakerOn());
    EXPECT_EQ(hooks->GetLineState(1), HC::ON_HOLD);
}

TEST_F(TransferTest, FarEndWithoutAddressFailsTheTransferWithoutAReferToSend)
{
    StartTransfer(S::S_State_In_Call);
    sessions[1]->far_end_known = false;
    Hook(BN_TRANS);
    EXPECT_EQ(journal.Take(), (Lines{"L2 SetActive 1", "L2 NotifyCallFailed 10"}));
}

TEST_F(TransferTest, HangingUpDuringTheConsultCallCompletesTheTransfer)
{
    StartTransfer(S::S_State_In_Call);
    // A line key leaves the consult call as it is.
    Hook(BN_CALL2);
    // Other entries from the line key are allowed; only completing the transfer is not.
    for (const std::string& entry : journal.Take())
        EXPECT_EQ(entry.find("CompleteTransfer"), std::string::npos) << entry;

    session_test::ClearLines();
    hooks->ClearTransferStates();
    for (int line = 1; line <= 4; ++line)
    {
        hooks->SetLineState(line, HC::IDLE);
        hooks->DeleteLineFromHoldList(line);
    }
    StartTransfer(S::S_State_In_Call);
    Hook(BN_HOOK);
    const Lines told = journal.Take();
    // Searched for rather than compared as a whole, since hanging up may tell the lines other
    // things too.
    EXPECT_NE(std::find(told.begin(), told.end(),
                        "L1 CompleteTransfer Refer-To: sip:202@far?Replaces=c%3Bto-tag%3D1%3Bfrom-"
                        "tag%3D2"),
              told.end());
    // The handset is down.
    EXPECT_FALSE(hooks->IsPrimaryHookOff());
}

TEST_F(TransferTest, ParkAnswersAndNotify)
{
    hooks->SetLineState(1, HC::ACTIVE);
    sessions[0]->SetState(S::S_State_In_Call);
    hooks->SetLineParked(1);
    Received parked("REFER", "park-1");
    sessions[0]->Take(parked);

    // Accepted: the NOTIFY completes it.
    Dispatch(KP_Sip_Refer_Accepted, parked);
    EXPECT_EQ(journal.Take(), Lines{});
    EXPECT_TRUE(hooks->IsLineParked(1));

    Received notify("NOTIFY", "park-1", "Parking-ID: 701\r\nEvent: refer\r\n");
    Dispatch(KP_Sip_Notify_On_Refer, notify);
    EXPECT_EQ(journal.Take(), (Lines{"L1 NotifyParked 701", "L1 NotifyReferNotify"}));

    // An id behind another extra header, one that is too long, and none at all. Each still reports
    // the park, with a null id, and then passes the NOTIFY on.
    const struct
    {
        const char* header;
    } unusable[] = {{"X-Other: 1\r\nParking-ID: 701\r\n"},
                    {"Parking-ID: 0123456789012345678901234567890123456789012345678901234567890123456789\r\n"},
                    {""}};
    for (const auto& c : unusable)
    {
        SCOPED_TRACE(c.header);
        Received without("NOTIFY", "park-1", std::string(c.header) + "Event: refer\r\n");
        Dispatch(KP_Sip_Notify_On_Refer, without);
        EXPECT_EQ(journal.Take(), (Lines{"L1 NotifyParked (null)", "L1 NotifyReferNotify"}));
    }

    // Refused: the park failed at once.
    fakes.ui.Clear();
    Dispatch(KP_Sip_Refer_Accepted, parked, 10);
    EXPECT_FALSE(hooks->IsLineParked(1));
    bool park_event = false;
    for (const std::string& dump : fakes.ui.Dumps())
        park_event = park_event || dump.find("ParkEvent: id=XX") != std::string::npos;
    EXPECT_TRUE(park_event);
}

} // namespace
