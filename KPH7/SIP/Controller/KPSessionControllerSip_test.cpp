// The session controller's SIP events over recording line sessions: the
// admission of a new INVITE in its order, Replaces, the routing of later
// events by kind, the end of a call with its conference cases and the
// state after each event; then the second-call ring and the faces the
// session manager and the engine see, over the line sessions themselves.

#include "KPSessionController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "testing/ControllerTestRig.h"
#include "ForwardTimerEvent.h"
#include "HookEvent.h"
#include "KPConfigAccessors.h"
#include "KPMediaInfo.h"
#include "KPSession.h"
#include "KPSipCallHandlers.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Event_Names.h"
#include "testing/SessionTestFakes.h"
#include "testing/SipTestFakes.h"
#include "SipEvent.h"
#include "TSipError.h"
#include "sdf/sdf_callobject.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"
#include "toolkit/src/DecodedMessage.h"

namespace
{

using session_test::SetEncryptionPolicy;

typedef KPMediaHookController HC;
typedef KPSessionController SC;
typedef KPbaseSession S;
typedef std::vector<std::string> Lines;

// A toolkit call object that received an INVITE (Call-ID, the far end's
// From tag, our To tag when given, extra header lines).
class SipInvite
{
public:
    // The Call-ID also ends the Via branch, so two messages with different Call-IDs count as two
    // transactions. Each header line in extra must bring its own CRLF, because Content-Length
    // follows it directly. With an SDP, the Content-Type line is added and the length is the
    // body's byte count; without one, the length is 0 and the message ends at the blank line.
    SipInvite(const std::string& call_id, const std::string& to_tag = "",
           const std::string& extra = "", const std::string& from_tag = "far1",
           const std::string& sdp = "")
    {
        const std::string text =
            "INVITE sip:7001@10.0.0.2 SIP/2.0\r\n"
            "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK" + call_id + "\r\n"
            "From: <sip:100@10.0.0.1>;tag=" + from_tag + "\r\n"
            "To: <sip:7001@10.0.0.2>" + (to_tag.empty() ? "" : ";tag=" + to_tag) + "\r\n"
            "Call-ID: " + call_id + "\r\n"
            "CSeq: 1 INVITE\r\nContact: <sip:100@10.0.0.1>\r\n" + extra +
            (sdp.empty() ? "" : "Content-Type: application/sdp\r\n") +
            "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
        // The decoder gives its call object up through Release, and from then on this class has to
        // free it. The result is checked with EXPECT because gtest's ASSERT macros return from the
        // function and cannot be used in a constructor.
        DecodedMessage received(text);
        EXPECT_EQ(received.result, Sdf_en_success);
        call_ = received.Release();
    }
    ~SipInvite() { sdf_ivk_uaFreeCallObject(&call_); }
    // Copying is ruled out because both copies would free the same call object in their
    // destructors.
    SipInvite(const SipInvite&) = delete;
    SipInvite& operator=(const SipInvite&) = delete;

    Sdf_st_callObject* get() const { return call_; }
    // A key record of the call (the caller's).
    SipCallKey* Key() const
    {
        // Both pointers are nulled before the toolkit fills in the key, so a failed lookup leaves
        // a record with null pointers rather than stray ones. The record must end in FreeCallKey,
        // called either by the session that takes it over or by the test itself.
        auto* record = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
        record->key = nullptr;
        record->message = nullptr;
        EXPECT_TRUE(sdf_ivk_uaGetCallObjectKeyFromCallObject(call_, &record->key, nullptr));
        return record;
    }

private:
    Sdf_st_callObject* call_ = nullptr;
};

// A line session that records what the controller hands it, with the call
// key of a call it was given.
class SipRecordingSession final : public KPbaseSession, public KPSipCallHandlers
{
public:
    SipRecordingSession(ESL_UINT8 line, Journal& journal) : KPbaseSession(line, 0), journal_(journal)
    {
        SetState(S_State_Idle);
    }
    ~SipRecordingSession() override { FreeCallKey(key_); }

    // Tests set the flag directly. Admission is refused when a paging session exists, even if that
    // session is not the one that would ring.
    bool IsPaging() override { return paging; }
    // Unlike the other overrides here, this one still runs the base's Reserve after noting the
    // call, so the reservation really takes place.
    void Reserve() override
    {
        Note("Reserve");
        KPbaseSession::Reserve();
    }
    // Replaces the base's Reset: only the audio flag and the state go back. The call key is kept,
    // and the line state in the hook controller is not touched, so a test that reuses the line
    // must set that itself.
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
    void SwapMixerVsAnalog() override { Note("SwapMixerVsAnalog"); }

    // No second call exists on these lines, so a lookup by the auxiliary key finds nothing and
    // events can match only the key given with Take.
    SipCallKey* GetCallKey(bool aux) const override { return aux ? nullptr : key_; }
    // The state changes only after Handled returns. When the session is set to fail, Handled
    // throws and the session does not reach Ringing.
    void ProcessIncomingInvite(Sdf_st_callObject*, KPMediaInfo* media) override
    {
        Handled("ProcessIncomingInvite", media);
        SetState(S_State_Ringing);
    }
    void ReplaceCall(Sdf_st_callObject*, KPMediaInfo* media) override
    {
        Handled("ReplaceCall", media);
    }
    void ProcessReInvite(Sdf_st_callObject*, KPMediaInfo* media) override
    {
        Handled("ProcessReInvite", media);
    }
    void NotifyAckReceived(Sdf_st_callObject*, KPMediaInfo* media) override
    {
        Handled("NotifyAckReceived", media);
    }
    void NotifyInviteAccepted(Sdf_st_callObject*, KPMediaInfo* media) override
    {
        Handled("NotifyInviteAccepted", media);
    }
    void NotifyReInviteAccepted(Sdf_st_callObject*, KPMediaInfo* media) override
    {
        Handled("NotifyReInviteAccepted", media);
    }
    void NotifyFarEndRinging(Sdf_st_callObject*) override { Handled("NotifyFarEndRinging"); }
    // As the line session does: the audio kept for the tone of a line that
    // holds it, otherwise the session is reset.
    void NotifyCallTerminated(Sdf_st_callObject*) override
    {
        Handled("NotifyCallTerminated");
        if (m_active == 1 && !(hooks && hooks->IsLineInConference(GetLine())))
            SetState(S_State_Call_End);
        else
        {
            m_active = 0;
            SetState(S_State_Idle);
        }
    }
    void NotifyCancelReceived(Sdf_st_callObject*) override { Handled("NotifyCancelReceived"); }
    void NotifyCancelCompleted(Sdf_st_callObject*) override { Handled("NotifyCancelCompleted"); }
    void NotifyCallFailed(int code, Sdf_st_callObject*) override
    {
        Handled("NotifyCallFailed " + std::to_string(code));
    }
    void NotifyRetransmissionTimeout(Sdf_st_callObject*) override
    {
        Handled("NotifyRetransmissionTimeout");
    }
    void ProcessRefer(Sdf_st_callObject*) override { Handled("ProcessRefer"); }
    void NotifyRedirected(Sdf_st_callObject*) override { Handled("NotifyRedirected"); }
    void NotifyReferAccepted(Sdf_st_callObject*, bool connected) override
    {
        Handled(std::string("NotifyReferAccepted ") + (connected ? "1" : "0"));
    }
    void NotifyReferNotify(Sdf_st_callObject*) override { Handled("NotifyReferNotify"); }
    // A null id is written as "(null)", since building a std::string from a null pointer is
    // undefined.
    void NotifyParked(Sdf_st_callObject*, const char* id) override
    {
        Handled(std::string("NotifyParked ") + (id ? id : "(null)"));
    }
    void CancelCall(Sdf_st_callObject*) override { Handled("CancelCall"); }
    void CompleteTransfer(const char* refer_to) override
    {
        Handled(std::string("CompleteTransfer ") + refer_to);
    }
    ESL_String BuildReferTo(const char* target) override
    {
        return ESL_String((std::string("Refer-To: sip:") + target).c_str());
    }
    ESL_String BuildReferToWithReplaces(bool with) override
    {
        return ESL_String(with ? "Refer-To: sip:far?Replaces=x" : "Refer-To: sip:far");
    }
    void RequestEncryptionChange(bool on) override
    {
        Handled(std::string("RequestEncryptionChange ") + (on ? "on" : "off"));
    }

    // The session's call is this one (its key taken over).
    void Take(const SipInvite& call)
    {
        FreeCallKey(key_);
        key_ = call.Key();
    }

    bool paging = false;
    // Makes every handler that goes through Handled throw after it has been noted. Reserve, Reset,
    // SetActive and SwapMixerVsAnalog are not affected.
    bool fail = false;
    // The lines' hook controller: a conference line is reset by the BYE.
    KPMediaHookController* hooks = nullptr;
    // The SDP origin the last handler saw in its media.
    bool saw_origin = false;

private:
    // The note is made before the throw, so a failing handler still shows in the journal.
    // saw_origin is overwritten on each call and becomes false when no media came along. The error
    // is thrown as a pointer, so only a catch of a pointer type matches it, and the object is then
    // the catcher's to delete.
    void Handled(const std::string& what, KPMediaInfo* media = nullptr)
    {
        saw_origin = media && media->sdp_origin;
        Note(what);
        if (fail)
            throw new TSipError("session.cpp", 9, "no transaction");
    }
    // All sessions write to one journal with their line number in front, as in "L2
    // ProcessReInvite", so a test can check the order of calls across lines as well as within one.
    void Note(const std::string& what)
    {
        journal_.Add("L" + std::to_string(GetLine()) + " " + what);
    }
    Journal& journal_;
    SipCallKey* key_ = nullptr;
};

class SipDispatchTest : public ::testing::Test, protected ControllerTestRig<SipRecordingSession>
{
protected:
    // The policy and the forwarding address are global settings that an earlier test may have
    // changed, so they are set before the controller is built. The hook controller is handed to
    // the sessions only after Build, when both exist.
    SipDispatchTest()
    {
        SetEncryptionPolicy(1);
        {
            // The accessor lives only in this block, so it is gone before Build runs and may read
            // the same configuration.
            KP::sip_configWriteAccessor sip;
            sip->fwd_address = "5555";
        }
        // The callback reads main_calls each time it is asked, so a test can give a line another
        // call after the controller is built. Lines count from 1 and the array from 0, hence the
        // minus one.
        Build([this](KPbaseSession& session) -> Sdf_st_callObject*
              { return main_calls[session.GetLine() - 1]; });
        for (auto* session : sessions)
            session->hooks = hooks.get();
    }
    ~SipDispatchTest() override { SetEncryptionPolicy(1); }

    // A code other than 0 selects the event that carries a code, and the media is then ignored.
    // Code 0 means no code, so it cannot be sent as one. The typed media pointer picks the other
    // constructor even when it is null. The event lives on the stack and is gone once the dispatch
    // returns.
    void Dispatch(int kind, const SipInvite& call, KPMediaInfo* media = nullptr, int code = 0)
    {
        if (code != 0)
        {
            SipEvent event(kind, call.get(), code);
            controller->DispatchSipEvent(&event);
            return;
        }
        SipEvent event(kind, call.get(), media);
        controller->DispatchSipEvent(&event);
    }
    static KPMediaInfo* Offer(bool encrypted, int frame_size = 20)
    {
        auto* media = new KPMediaInfo;
        media->remote_address.address = 0x0A000001;
        media->remote_address.port = 4000;
        media->encrypted = encrypted ? 1 : 0;
        media->frame_size = frame_size;
        return media;
    }
    // The responses sent, as "<method> <code>[ <target>]".
    Lines Responses()
    {
        Lines out;
        for (const auto& response : fakes.manager.responses)
            out.push_back(response.second);
        return out;
    }
    std::string LineStates()
    {
        std::string out;
        for (int line = 1; line <= 4; ++line)
            out += HC::LineStateName(hooks->GetLineState(line))[0];
        return out;
    }
    int Posted(int type)
    {
        const std::vector<int> types = fakes.ui.TelephonyTypes();
        return static_cast<int>(std::count(types.begin(), types.end(), type));
    }
    // The lines whose sessions got a Conf_Stopped, in order.
    std::vector<int> ConfStoppedLines()
    {
        std::vector<int> out;
        for (const std::string& dump : fakes.ui.Dumps())
            if (dump.find("KP_Tel_Conf_Stopped_Ev_Type") != std::string::npos)
                out.push_back(dump[dump.find("line=") + 5] - '0');
        return out;
    }
    // An inactive call is put on hold and on the hold list, but its session is still set to
    // In_Call; a test that needs On_Hold sets it afterwards. The controller's state changes only
    // for an active call. SetActive writes to the journal, so the journal is emptied last and the
    // test starts with a clean one.
    void InCall(int line, bool active = true)
    {
        hooks->SetLineState(line, active ? HC::ACTIVE : HC::ON_HOLD);
        if (!active)
            hooks->AddLineToHoldList(line);
        sessions[line - 1]->SetState(S::S_State_In_Call);
        sessions[line - 1]->SetActive(active ? 1 : 0);
        if (active)
            controller->SetState(SC::SM_State_In_Active_Session);
        journal.Take();
    }

    Sdf_st_callObject* main_calls[4] = {nullptr, nullptr, nullptr, nullptr};
};

// --- admission ---------------------------------------------------------------

TEST_F(SipDispatchTest, AdmissionRefusesInItsOrderElseRingsWith100And180)
{
    enum Busy
    {
        Nothing,
        ActiveLine,
        AllRinging
    };
    struct Case
    {
        const char* name;
        bool dnd;
        bool paging;
        int forward; // -1: forwarding off
        int policy;
        int offer;   // -1 no SDP, 0 plain, 1 encrypted
        int frame_size;
        Busy busy;
        Lines responses;
        bool rejected; // reported as a refused call
        bool missed;   // reported as a missed (forwarded) call
        const char* log;
    };
    // Some rows combine conditions to fix the order. Do-not-disturb with mode 1 answers 603, not
    // 302, so it is checked before forwarding. Mode 1 forwards at once, 2 on no answer, 3 on busy.
    // Policy 2 refuses a plain offer and policy 3 an encrypted one, while 1 takes both. A call
    // without SDP rings even under policy 2, as there is no offer to compare.
    const Case cases[] = {
        {"dnd", true, false, 1, 1, 0, 20, Nothing, {"INVITE 603"}, true, false, ""},
        {"paging", false, true, -1, 1, 0, 20, Nothing, {"INVITE 603"}, true, false, ""},
        {"forward always", false, false, 1, 1, 0, 20, Nothing, {"INVITE 302 5555"}, false, false,
         "Process unconditional call forward"},
        {"forward on busy, busy", false, false, 3, 1, 0, 20, ActiveLine, {"INVITE 302 5555"},
         false, true, ""},
        {"forward on busy, idle", false, false, 3, 1, 0, 20, Nothing,
         {"INVITE 100", "INVITE 180"}, false, false, ""},
        {"forward on no answer", false, false, 2, 1, 0, 20, Nothing,
         {"INVITE 100", "INVITE 180"}, false, false, "Process unconditional call forward"},
        {"forward off", false, false, 0, 1, 0, 20, Nothing, {"INVITE 100", "INVITE 180"}, false,
         false, ""},
        {"unknown forward mode", false, false, 7, 1, 0, 20, Nothing,
         {"INVITE 100", "INVITE 180"}, false, false, "Unknown forwarding condition 7"},
        // Refused before ringing: no rejected or missed call.
        {"policy 2, plain", false, false, -1, 2, 0, 20, Nothing, {"INVITE 488"}, false, false,
         "Incomming call does not match encryption policy"},
        {"policy 3, encrypted", false, false, -1, 3, 1, 20, Nothing, {"INVITE 488"}, false, false,
         "Incomming call does not match encryption policy"},
        {"frame size 30 rings", false, false, -1, 1, 1, 30, Nothing, {"INVITE 100", "INVITE 180"}, false,
         false, "Incoming call asks for 30 ms packets; sending 20 ms."},
        {"policy 2, encrypted", false, false, -1, 2, 1, 20, Nothing,
         {"INVITE 100", "INVITE 180"}, false, false, "Encryption policy: 2"},
        {"no SDP", false, false, -1, 2, -1, 20, Nothing, {"INVITE 100", "INVITE 180"}, false,
         false, ""},
        {"no free line", false, false, -1, 1, 0, 20, AllRinging, {"INVITE 486"}, false, false,
         ""},
    };
    for (const Case& c : cases)
    {
        // The same controller serves all rows, so the fake manager's lists, the lines, the
        // sessions and the controller's state are put back first. The row's own busy state must be
        // set after this, or the reset would undo it.
        SCOPED_TRACE(c.name);
        fakes.manager.responses.clear();
        fakes.manager.rejected.clear();
        fakes.manager.missed_calls.clear();
        for (int line = 1; line <= 4; ++line)
        {
            hooks->SetLineState(line, HC::IDLE);
            sessions[line - 1]->SetState(S::S_State_Idle);
            sessions[line - 1]->SetActive(0);
            sessions[line - 1]->paging = false;
        }
        controller->SetState(SC::SM_State_Idle);
        // ToggleFlags flips the flag rather than setting it, so it is called only when the current
        // value differs from what the row needs.
        if (controller->IsDndOn() != c.dnd)
            controller->ToggleFlags(SC::F_Dnd);
        if (controller->IsForwardOn() != (c.forward >= 0))
            controller->ToggleFlags(SC::F_Forward);
        // The -1 for "off" is turned into mode 0 before the cast, which would otherwise make it
        // 255. Mode 0 also has a row with the flag on, and it rings as with forwarding off.
        controller->SetForwardMode(static_cast<ESL_UINT8>(c.forward < 0 ? 0 : c.forward));
        sessions[3]->paging = c.paging;
        SetEncryptionPolicy(c.policy);
        if (c.busy == ActiveLine)
            InCall(4);
        // Only the lines' states change here and the sessions stay idle, so the 486 follows from
        // the line states.
        if (c.busy == AllRinging)
            for (int line = 1; line <= 4; ++line)
                hooks->SetLineState(line, HC::RINGING);
        journal.Take();

        KP::DebugLevelScope level(KP::DG_SS);
        KP::DebugCapture capture;
        // The index of the row makes the Call-ID unique, from "admission0" upwards, so no row is
        // taken for a repeat of an earlier call.
        SipInvite call("admission" + std::to_string(&c - cases));
        Dispatch(KP_Sip_Invite, call, c.offer < 0 ? nullptr : Offer(c.offer == 1, c.frame_size));

        EXPECT_EQ(Responses(), c.responses);
        EXPECT_EQ(fakes.manager.rejected.size(), c.rejected ? 1u : 0u);
        EXPECT_EQ(fakes.manager.missed_calls.size(), c.missed ? 1u : 0u);
        // For mode 2 the expected text speaks of an unconditional forward although the call rings
        // with 100 and 180. The log line alone is therefore no proof of a redirect; the responses
        // decide.
        if (*c.log)
        {
            EXPECT_TRUE(capture.Contains(c.log)) << c.log;
        }
        // In the table each refusal or redirect has exactly one response and each ringing call has
        // two, so the count tells them apart.
        const bool rings = c.responses.size() == 2;
        if (rings)
        {
            // The line is reserved before it gets the audio, and the session handles the INVITE
            // last. SetActive 1 appears because no line is in use in the ringing rows.
            EXPECT_EQ(journal.Take(),
                      (Lines{"L1 Reserve", "L1 SetActive 1", "L1 ProcessIncomingInvite"}));
            EXPECT_EQ(hooks->GetLineState(1), HC::RINGING);
        }
        else
        {
            EXPECT_EQ(journal.Take(), Lines{});
            EXPECT_EQ(hooks->GetLineState(1), c.busy == AllRinging ? HC::RINGING : HC::IDLE);
        }
    }
    if (controller->IsDndOn())
        controller->ToggleFlags(SC::F_Dnd);
}

// Forwarding always, on busy or on no answer with an empty address, or
// one that would end the Contact's line, sends no redirect: the call is
// admitted as without forwarding.
TEST_F(SipDispatchTest, AnUnusableForwardingAddressAdmitsTheCall)
{
    controller->ToggleFlags(SC::F_Forward);
    // Three addresses by three modes give nine runs. The second address would end its header line
    // and start another; the third holds a control character that breaks no line.
    for (const char* address : {"", "205\r\nX-Injected: 1", "205\x01"})
        for (int mode : {1, 2, 3})
        {
            SCOPED_TRACE(std::to_string(mode) + " " + address);
            {
                KP::sip_configWriteAccessor sip;
                sip->fwd_address = address;
            }
            controller->SetForwardMode(static_cast<ESL_UINT8>(mode));
            fakes.manager.responses.clear();
            KP::DebugLevelScope level(KP::DG_SS);
            KP::DebugCapture capture;
            SipInvite call("unusable-" + std::to_string(mode));
            Dispatch(KP_Sip_Invite, call, Offer(false));
            EXPECT_EQ(Responses(), (Lines{"INVITE 100", "INVITE 180"}));
            // Expected in all three modes, although mode 3 would not redirect on an idle phone.
            // The address is therefore judged before the busy condition.
            EXPECT_TRUE(capture.Contains("Forwarding address is empty or holds a control character"));
            // In mode 2 an unusable address must also stop the timer from being armed; otherwise a
            // redirect would be tried 10 s later with nowhere to send the caller.
            EXPECT_TRUE(fakes.timer.IsEmpty());
            sessions[0]->Reset();
            hooks->SetLineState(1, HC::IDLE);
            journal.Take();
        }
    controller->ToggleFlags(SC::F_Forward);
    KP::sip_configWriteAccessor sip;
    sip->fwd_address = "5555";
}

// On no answer: the admitted call starts a 10 s timer on the global timer,
// whose event comes back through the session manager's queue. Only a call
// that still rings on its line then is reported missed, answered 302 to
// the forwarding address and its line reset; an answered call, or a line
// that holds another call by then (the first was cancelled), is left alone.
TEST_F(SipDispatchTest, NoAnswerForwardingRedirectsOnlyTheCallStillRingingOnItsLine)
{
    EXPECT_EQ(ForwardTimerEvent::kIntervalMs, 10000);
    controller->ToggleFlags(SC::F_Forward);
    controller->SetForwardMode(2);
    SipInvite call("no-answer");
    main_calls[0] = call.get();
    Dispatch(KP_Sip_Invite, call, Offer(false));
    EXPECT_EQ(Responses(), (Lines{"INVITE 100", "INVITE 180"}));
    ASSERT_FALSE(fakes.timer.IsEmpty());
    // Brought forward, the timer posts its event to the session manager.
    KP::Timer::ShiftDueTimes(KP::TimeValue{-11, 0});
    fakes.timer.StartTimerThreads(1, "Fwd");
    EXPECT_TRUE(sip_test::WaitFor([&] { return fakes.manager.PostedCount() == 1; }));
    // The threads are stopped before the posted list is read, so no timer thread can add to it
    // meanwhile.
    fakes.timer.StopTimerThreads();
    ASSERT_EQ(fakes.manager.posted.size(), 1u);
    auto* fired = dynamic_cast<ForwardTimerEvent*>(fakes.manager.posted[0]);
    ASSERT_NE(fired, nullptr);
    EXPECT_EQ(fired->GetCall(), call.get());
    EXPECT_EQ(fired->GetSession(), sessions[0]);
    // Clears only the list of pointers. The event itself stays alive for the cases below and is
    // released by the test at the end.
    fakes.manager.posted.clear();
    journal.Take();

    SipInvite later("no-answer-later");
    // The forwarded case has to come last. The responses are cleared for each case but
    // missed_calls is not, so an earlier redirect would leave its entry behind and break the empty
    // lists expected by the other two.
    const struct
    {
        const char* name;
        int state;
        Sdf_st_callObject* line_call;
        bool forwarded;
    } cases[] = {{"answered", S::S_State_In_Call, call.get(), false},
                 {"another call rings", S::S_State_Ringing, later.get(), false},
                 {"still ringing", S::S_State_Ringing, call.get(), true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fakes.manager.responses.clear();
        sessions[0]->SetState(c.state);
        // The line's state is RINGING in all three cases, even the answered one, so the decision
        // has to come from the session's state and from which call the line holds.
        hooks->SetLineState(1, HC::RINGING);
        main_calls[0] = c.line_call;
        KP::DebugLevelScope level(KP::DG_SS);
        KP::DebugCapture capture;
        KP::ISipSessionController& face = *controller;
        face.DispatchSessionEvent(*fired);
        EXPECT_TRUE(capture.Contains("Processing No-Answer-Forward timer event"));
        EXPECT_EQ(Responses(), c.forwarded ? Lines{"INVITE 302 5555"} : Lines{});
        EXPECT_EQ(fakes.manager.missed_calls,
                  c.forwarded ? std::vector<Sdf_st_callObject*>{call.get()} : std::vector<Sdf_st_callObject*>{});
        // A redirected call resets its session and frees the line. In the other two cases nothing
        // may be noted, since a reset would cut off an answered call or the newer one.
        EXPECT_EQ(journal.Take(), c.forwarded ? Lines{"L1 Reset"} : Lines{});
        EXPECT_EQ(hooks->GetLineState(1), c.forwarded ? HC::IDLE : HC::RINGING);
    }
    fired->Release();
    // The call object is destroyed at the end of this test, before the fixture is, so the
    // controller must not be left with a pointer to it.
    main_calls[0] = nullptr;
    controller->ToggleFlags(SC::F_Forward);
}

// The conference encryption transaction: every conference line in a call
// changes its encryption, or none does. The sessions' answers come back
// line by line; a refusal reverts each line that changed, once, and the
// transaction ends when no line is pending any more. A line still dialling
// takes no part; a conference line past dialling but not in a call makes
// the start fail and leaves no transaction.
TEST_F(SipDispatchTest, ConferenceEncryptionChangesEveryLineOrNone)
{
    const struct
    {
        const char* name;
        int third_state;                         // line 3's session, in the conference too
        bool begins;
        std::vector<std::pair<int, bool>> answers; // (line, success) in order
        Lines told;                              // what the sessions were asked meanwhile
        bool active_after;
    } cases[] = {
        {"both accepted", S::S_State_Dialing, true, {{1, true}, {2, true}}, {}, false},
        {"one accepted", S::S_State_Dialing, true, {{1, true}}, {}, true},
        {"one refused", S::S_State_Dialing, true, {{1, true}, {2, false}},
         {"L1 RequestEncryptionChange off"}, false},
        {"one refused, then the revert answered", S::S_State_Dialing, true,
         {{1, true}, {2, false}, {1, true}}, {"L1 RequestEncryptionChange off"}, false},
        {"refused before the other answered", S::S_State_Dialing, true,
         {{2, false}, {1, true}, {1, true}}, {"L1 RequestEncryptionChange off"}, false},
        {"refused while another is pending", S::S_State_In_Call, true, {{3, true}, {1, false}},
         {"L3 RequestEncryptionChange off"}, true},
        // Line 3 is asked at the first refusal while line 2 is pending, and
        // line 2 once everything settled: each line once.
        {"three lines, one refused", S::S_State_In_Call, true, {{3, true}, {1, false}, {2, true}},
         {"L3 RequestEncryptionChange off", "L2 RequestEncryptionChange off"}, false},
        {"three lines, two refused", S::S_State_In_Call, true, {{3, true}, {1, false}, {2, false}},
         {"L3 RequestEncryptionChange off"}, false},
        {"a line neither in a call nor dialling", S::S_State_Trying, false, {{1, true}}, {}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int line = 1; line <= 3; ++line)
        {
            hooks->SetLineState(line, HC::ACTIVE);
            hooks->AddToConference(line);
            sessions[line - 1]->SetState(line == 3 ? c.third_state : S::S_State_In_Call);
        }
        journal.Take();
        KP::DebugLevelScope level(KP::DG_SS);
        KP::DebugCapture capture;
        // In the row that cannot begin, an answer is still delivered afterwards. It must be
        // ignored, as no transaction exists to take it.
        EXPECT_EQ(controller->BeginConfEncryptTrans(), c.begins);
        EXPECT_EQ(controller->IsConfEncryptTransActive(), c.begins);
        if (c.begins)
        {
            // State 1 means the line's answer is awaited and 0 that it takes no part, so a third
            // line that is still dialling reads 0 from the start.
            EXPECT_EQ(controller->GetConfEncryptState(3), c.third_state == S::S_State_In_Call ? 1 : 0);
        }
        else
        {
            EXPECT_TRUE(capture.Contains("BeginConfEncryptTrans: invalid state"));
        }
        for (const auto& [line, success] : c.answers)
            controller->NotifyConfEncryptTrans(line, success);
        // Starting the transaction sends no request to the sessions: "both accepted" expects an
        // empty journal. Only the requests to revert come from the controller, one for each line
        // that had changed.
        EXPECT_EQ(journal.Take(), c.told);
        EXPECT_EQ(controller->IsConfEncryptTransActive(), c.active_after);
        // The condition on active_after is part of the loop's test, so the states are checked only
        // in rows where the transaction is over; otherwise a line may still be pending.
        for (int line = 1; line <= 4 && !c.active_after; ++line)
        {
            EXPECT_EQ(controller->GetConfEncryptState(line), 0) << line;
        }
        // Two rows leave a transaction open, and it would carry over into the next row. Ending it
        // here also does no harm in rows where it already ended.
        controller->EndConfEncryptTrans();
        hooks->DissolveConference();
        for (int line = 1; line <= 3; ++line)
        {
            hooks->SetLineState(line, HC::IDLE);
            sessions[line - 1]->SetState(S::S_State_Idle);
        }
    }
}

TEST_F(SipDispatchTest, OnlyTheFirstCallOnAnIdlePhoneTakesTheAudio)
{
    SipInvite first("first"), second("second");
    Dispatch(KP_Sip_Invite, first, Offer(false));
    Dispatch(KP_Sip_Invite, second, Offer(false));
    EXPECT_EQ(journal.Take(), (Lines{"L1 Reserve", "L1 SetActive 1", "L1 ProcessIncomingInvite",
                                     "L2 Reserve", "L2 ProcessIncomingInvite"}));
    EXPECT_EQ(LineStates(), "RRII");
    // A ringing line is not in use: the phone stays idle without an idle event.
    EXPECT_EQ(controller->GetState(), SC::SM_State_Idle);
    EXPECT_EQ(Posted(KP_Tel_Idle_Ev_Type), 0);
}

TEST_F(SipDispatchTest, TheOfferReachesTheSessionWithTheOriginOfItsSdp)
{
    const std::string sdp = "v=0\r\no=caller 8101 8102 IN IP4 10.0.0.1\r\ns=-\r\n"
                            "c=IN IP4 10.0.0.1\r\nt=0 0\r\n"
                            "m=audio 4000 RTP/AVP 18\r\na=rtpmap:18 G729/8000\r\n";
    SipInvite call("offer", "", "", "far1", sdp);
    // The event is built here rather than by Dispatch because its media has to be looked at after
    // the dispatch. The origin comes from the SDP in the INVITE; it is attached only while the
    // session handles the call, and the pointer must be null again afterwards.
    SipEvent event(KP_Sip_Invite, call.get(), Offer(false));
    controller->DispatchSipEvent(&event);
    EXPECT_EQ(journal.Take(), (Lines{"L1 Reserve", "L1 SetActive 1", "L1 ProcessIncomingInvite"}));
    EXPECT_TRUE(sessions[0]->saw_origin);
    // The origin was the dispatch's to give back once the session was done.
    EXPECT_EQ(event.GetMedia()->sdp_origin, nullptr);
}

TEST_F(SipDispatchTest, ReplacesTakesOverACallOnlyWhenCallIdAndBothTagsMatch)
{
    // Line 3's call: Call-ID "old@10.0.0.1", our tag "ours3", the far end's "far1".
    SipInvite old("old@10.0.0.1", "ours3");
    sessions[2]->Take(old);
    main_calls[2] = old.get();
    InCall(3);
    struct Case
    {
        const char* replaces;
        bool replaced;
    };
    const Case cases[] = {
        {"old@10.0.0.1;to-tag=ours3;from-tag=far1", true},
        {"old%4010.0.0.1;from-tag=far1;to-tag=ours3", true}, // the Call-ID escaped
        {"old@10.0.0.1;to-tag=ours3;from-tag=other", false},
        {"old@10.0.0.1;to-tag=far1;from-tag=ours3", false}, // the tags swapped
        {"old@10.0.0.1;to-tag=ours3", false},               // a tag missing
        {"new@10.0.0.1;to-tag=ours3;from-tag=far1", false},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.replaces);
        fakes.manager.responses.clear();
        hooks->SetLineState(1, HC::IDLE);
        sessions[0]->SetState(S::S_State_Idle);
        journal.Take();
        SipInvite call("repl" + std::to_string(++n), "", std::string("Replaces: ") + c.replaces + "\r\n");
        Dispatch(KP_Sip_Invite, call);
        // The caller gets 100 and 180 whether the call replaces another or not; only the session
        // that handles it differs.
        EXPECT_EQ(Responses(), (Lines{"INVITE 100", "INVITE 180"}));
        if (c.replaced)
        {
            EXPECT_EQ(journal.Take(), Lines{"L3 ReplaceCall"});
            EXPECT_EQ(hooks->GetLineState(1), HC::IDLE);
        }
        else
        {
            EXPECT_EQ(journal.Take(), (Lines{"L1 Reserve", "L1 ProcessIncomingInvite"}));
            EXPECT_EQ(hooks->GetLineState(1), HC::RINGING);
        }
    }
}

// --- routing -----------------------------------------------------------------

TEST_F(SipDispatchTest, LaterEventsGoToTheSessionOfTheirCallByKind)
{
    SipInvite call("routed");
    sessions[1]->Take(call);
    InCall(2);
    const struct
    {
        int kind;
        const char* told; // "" nothing
    } cases[] = {
        {KP_Sip_ReInvt, "L2 ProcessReInvite"},
        {KP_Sip_Ringing, "L2 NotifyFarEndRinging"},
        {KP_Sip_Ok, "L2 NotifyInviteAccepted"},
        {KP_Sip_ReInvt_Ok, "L2 NotifyReInviteAccepted"},
        {KP_Sip_Ack, "L2 NotifyAckReceived"},
        {KP_Sip_Cancel, "L2 NotifyCancelReceived"},
        {KP_Sip_Cancel_Completed, "L2 NotifyCancelCompleted"},
        {KP_Sip_Call_Failed, "L2 NotifyCallFailed 4"},
        {KP_Sip_Refer, "L2 ProcessRefer"},
        // No transfer runs: the REFER was a blind one of this line.
        {KP_Sip_Refer_Accepted, "L2 NotifyReferAccepted 0"},
        {KP_Sip_Notify_On_Refer, "L2 NotifyReferNotify"},
        {KP_Sip_Redirected, "L2 NotifyRedirected"},
        {KP_Sip_ReInvt_Ack, ""},
        {KP_Sip_ReInvt_Failed, ""},
        {KP_Sip_Notify_On_Refer_Ok, ""},
        {18, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(KPSipEventKindName(c.kind));
        KP::DebugLevelScope level(KP::DG_SS);
        KP::DebugCapture capture;
        // Only a failed call and a redirect carry a code. The 4 comes back in the journal through
        // NotifyCallFailed, while NotifyRedirected takes no code, so the 2 is not checked.
        Dispatch(c.kind, call, nullptr,
                 c.kind == KP_Sip_Call_Failed ? 4 : c.kind == KP_Sip_Redirected ? 2 : 0);
        EXPECT_EQ(journal.Take(), *c.told ? Lines{c.told} : Lines{});
        const bool unsupported = c.kind == KP_Sip_ReInvt_Ack || c.kind == KP_Sip_ReInvt_Failed ||
                                 c.kind == KP_Sip_Notify_On_Refer_Ok || c.kind == 18;
        EXPECT_EQ(capture.Contains("[ERR] Unsupported SIP event."), unsupported);
        // Ties the table to the list of unsupported kinds: a row that tells no session anything
        // must be one that logs the error, and the other way round.
        EXPECT_EQ(!*c.told, unsupported);
    }
    // Only the cancel's completion went on to the delayed requests as well.
    EXPECT_EQ(fakes.manager.delayed_events, std::vector<int>{KP_Sip_Cancel_Completed});
    // The controller sends no response for these kinds when a session has the call, not even for
    // the NOTIFY on a REFER, which it does answer itself when no session is found.
    EXPECT_TRUE(fakes.manager.responses.empty());
}

TEST_F(SipDispatchTest, EventsOfUnknownCallsGoToTheDelayedRequests)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    SipInvite stray("stray");
    Dispatch(KP_Sip_Ok, stray);
    EXPECT_TRUE(capture.Contains("KPDispatchSipEvent Session not found by call id and call not "
                                 "found in delayed list."));
    Dispatch(KP_Sip_Bye, stray);
    // The BYE of a call that neither a session nor the delayed requests know still has to remove
    // the call, since no one else will.
    EXPECT_EQ(fakes.manager.removed, std::vector<Sdf_st_callObject*>{stray.get()});

    // A NOTIFY on a REFER is answered; the reference of an unknown call goes.
    sdf_ivk_uaIncRefCountCallObject(stray.get());
    Dispatch(KP_Sip_Notify_On_Refer, stray);
    EXPECT_EQ(Responses(), Lines{"NOTIFY 200"});
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(stray.get()), 1u);

    // One the delayed requests know keeps its reference, and no BYE removes it.
    fakes.manager.delayed_has_call = true;
    fakes.manager.removed.clear();
    Dispatch(KP_Sip_Bye, stray);
    Dispatch(KP_Sip_Notify_On_Refer, stray);
    EXPECT_TRUE(fakes.manager.removed.empty());
    EXPECT_EQ(sdf_ivk_uaGetRefCountCallObject(stray.get()), 1u);
    // Each of the five events is passed to the delayed requests, whether or not they know the
    // call.
    EXPECT_EQ(fakes.manager.delayed_events,
              (std::vector<int>{KP_Sip_Ok, KP_Sip_Bye, KP_Sip_Notify_On_Refer, KP_Sip_Bye,
                                KP_Sip_Notify_On_Refer}));
    EXPECT_EQ(journal.Take(), Lines{});
}

TEST_F(SipDispatchTest, AFailingSessionHandlerIsLoggedAndTheDispatchGoesOn)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    SipInvite call("failing");
    sessions[0]->fail = true;
    Dispatch(KP_Sip_Invite, call, Offer(false));
    EXPECT_TRUE(capture.Contains("Failed to process SIP event KP_Sip_Invite"));
    EXPECT_TRUE(capture.Contains("no transaction"));
    // The session got no key from the failed INVITE, so it is given one here; otherwise the next
    // two events would not find it.
    sessions[0]->Take(call);
    Dispatch(KP_Sip_Cancel, call);
    Dispatch(KP_Sip_Cancel_Completed, call);
    // The failing handlers appear because each is noted before it throws. The line was also
    // reserved and made active before the INVITE's handler failed.
    EXPECT_EQ(journal.Take(), (Lines{"L1 Reserve", "L1 SetActive 1", "L1 ProcessIncomingInvite",
                                     "L1 NotifyCancelReceived", "L1 NotifyCancelCompleted"}));
    // The step after the failed handler still ran.
    EXPECT_EQ(fakes.manager.delayed_events, std::vector<int>{KP_Sip_Cancel_Completed});
    sessions[0]->fail = false;
}

TEST_F(SipDispatchTest, NothingIsDispatchedBeforeTheControllerIsUp)
{
    // In this state even an INVITE gets no response and causes no telephony event, and the state
    // itself must not change.
    controller->SetState(SC::SM_Uninitialized);
    SipInvite call("early");
    Dispatch(KP_Sip_Invite, call);
    EXPECT_TRUE(fakes.manager.responses.empty());
    EXPECT_EQ(fakes.ui.Count(), 0u);
    EXPECT_EQ(controller->GetState(), SC::SM_Uninitialized);
}

// --- the end of a call -------------------------------------------------------

TEST_F(SipDispatchTest, ByeOfTheActiveCallLeavesItsToneAndThePhoneInUse)
{
    SipInvite call("active");
    sessions[0]->Take(call);
    InCall(1);
    Dispatch(KP_Sip_Bye, call);
    EXPECT_EQ(journal.Take(), Lines{"L1 NotifyCallTerminated"});
    EXPECT_EQ(LineStates(), "AIII");
    EXPECT_EQ(controller->GetState(), SC::SM_State_In_Active_Session);
    EXPECT_EQ(Posted(KP_Tel_Idle_Ev_Type), 0);
}

TEST_F(SipDispatchTest, ByeOfACallThatLostTheAudioFreesItsLineAndGoesIdle)
{
    SipInvite call("inactive");
    sessions[1]->Take(call);
    // Set up by hand because InCall would either make the session active or put the line on hold.
    // Here the line is ACTIVE but its session has no audio, so the BYE takes the session straight
    // to Idle and the line is freed.
    sessions[1]->SetState(S::S_State_In_Call);
    hooks->SetLineState(2, HC::ACTIVE);
    controller->SetState(SC::SM_State_In_Active_Session);
    journal.Take();
    Dispatch(KP_Sip_Bye, call);
    EXPECT_EQ(journal.Take(), Lines{"L2 NotifyCallTerminated"});
    EXPECT_EQ(LineStates(), "IIII");
    EXPECT_EQ(controller->GetState(), SC::SM_State_Idle);
    EXPECT_EQ(Posted(KP_Tel_Idle_Ev_Type), 1);
}

TEST_F(SipDispatchTest, ByeOfAHeldCallDropsItsLine)
{
    SipInvite call("held");
    sessions[2]->Take(call);
    InCall(3, false);
    // InCall leaves the session in In_Call, so the hold state is set afterwards. The BYE must take
    // the line off the hold list as well as make it idle, or the count of held lines would stay at
    // 1.
    sessions[2]->SetState(S::S_State_On_Hold);
    Dispatch(KP_Sip_Bye, call);
    EXPECT_EQ(LineStates(), "IIII");
    EXPECT_EQ(hooks->CountHeldLines(), 0);
    EXPECT_EQ(Posted(KP_Tel_Idle_Ev_Type), 1);
}

TEST_F(SipDispatchTest, ByeOfOneLineOfAHeldConferenceStopsItForBothLines)
{
    SipInvite call("conf1");
    sessions[0]->Take(call);
    for (int line : {1, 2})
    {
        InCall(line, false);
        hooks->AddToConference(line);
    }
    Dispatch(KP_Sip_Bye, call);
    EXPECT_EQ(ConfStoppedLines(), (std::vector<int>{1, 2}));
    EXPECT_EQ(hooks->GetLineState(1), HC::IDLE);
    EXPECT_FALSE(hooks->IsLineInConference(1));
}

TEST_F(SipDispatchTest, ByeOfOneOfThreeConferenceLinesKeepsTheOtherTwo)
{
    SipInvite call("conf3");
    sessions[2]->Take(call);
    for (int line : {1, 2, 3})
    {
        InCall(line);
        hooks->AddToConference(line);
    }
    hooks->SetHookFlags(HC::PR_HOOK);
    controller->SetState(SC::SM_State_In_Conference);
    controller->UpdateStateAfterSipEvent(); // the conference lines noted
    // Drops the events from the setup, so the Conf_Stopped lines found below come from the BYE
    // alone.
    fakes.ui.Clear();
    Dispatch(KP_Sip_Bye, call);
    EXPECT_EQ(ConfStoppedLines(), std::vector<int>{3});
    EXPECT_FALSE(hooks->IsLineInConference(3));
    EXPECT_EQ(hooks->GetInConfLinesCount(), 2);
    // All three sessions are active, so session 3 goes to Idle only because its line still counts
    // as a conference line when the session is told. Taking the line out earlier would send it to
    // Call_End.
    EXPECT_EQ(hooks->GetLineState(3), HC::IDLE);
    EXPECT_EQ(controller->GetState(), SC::SM_State_In_Conference);
}

TEST_F(SipDispatchTest, ByeOfOneOfTwoActiveConferenceLinesLeavesAPlainCall)
{
    SipInvite call("conf2");
    sessions[1]->Take(call);
    for (int line : {1, 2})
    {
        InCall(line);
        hooks->AddToConference(line);
    }
    hooks->SetHookFlags(HC::PR_HOOK);
    controller->SetState(SC::SM_State_In_Conference);
    controller->UpdateStateAfterSipEvent();
    fakes.ui.Clear();
    Dispatch(KP_Sip_Bye, call);
    EXPECT_EQ(hooks->GetInConfLinesCount(), 0);
    EXPECT_EQ(controller->GetState(), SC::SM_State_In_Active_Session);
    // Both lines were in the conference; the one left takes the device again.
    EXPECT_EQ(ConfStoppedLines(), (std::vector<int>{1, 2}));
    EXPECT_EQ(journal.Take(), (Lines{"L2 NotifyCallTerminated", "L1 SwapMixerVsAnalog"}));
    // The line that is left keeps its line; the one that ended is idle.
    EXPECT_EQ(hooks->GetActiveLine(), 1);
    EXPECT_EQ(LineStates(), "AIII");
    EXPECT_EQ(hooks->GetHookFlags(), HC::PR_HOOK);
}

TEST_F(SipDispatchTest, RetransmissionTimeoutEndsTheLineAfterTheTeardown)
{
    SipInvite call("timeout");
    sessions[3]->Take(call);
    InCall(4, false);
    Dispatch(KP_Sip_Timeout, call);
    EXPECT_EQ(journal.Take(), Lines{"L4 NotifyRetransmissionTimeout"});
    // The recording handler changes no session state on a timeout, so it is the controller that
    // frees the line, after the session has been told.
    EXPECT_EQ(hooks->GetLineState(4), HC::IDLE);
}

TEST_F(SipDispatchTest, NotifyOnReferLeavesAConferenceOfOneActiveLine)
{
    SipInvite call("refer");
    sessions[0]->Take(call);
    InCall(1);
    hooks->AddToConference(1);
    controller->SetState(SC::SM_State_In_Conference);
    controller->UpdateStateAfterSipEvent();
    Dispatch(KP_Sip_Notify_On_Refer, call);
    EXPECT_EQ(controller->GetState(), SC::SM_State_In_Active_Session);
    EXPECT_EQ(ConfStoppedLines(), std::vector<int>{1});
}

// --- the line sessions themselves --------------------------------------------

class SessionEventsTest : public ::testing::Test
{
protected:
    SessionEventsTest()
    {
        SC::Environment environment;
        environment.hooks = &hooks;
        environment.create_session = [](ESL_UINT8 line) { return std::make_unique<KPSession>(line); };
        controller = std::make_unique<SC>(environment);
        parts = fakes.Parts();
        parts.lines = controller.get();
        previous = KP::SetSessionParts(&parts);
        second = static_cast<KPSession*>(controller->GetSession(2));
    }
    ~SessionEventsTest() override
    {
        // The controller and its sessions go first, while the fake parts are still installed, so
        // anything they do on the way out meets the fakes. The previous parts must be back before
        // this fixture and its member are gone.
        controller.reset();
        KP::SetSessionParts(previous);
    }
    // The second-call ring's event as the timer posts it.
    void RingTimerFires(const SipCallKey* key)
    {
        SecondCallRingTimerEvent event(second, key);
        KP::ISipSessionController& face = *controller;
        face.DispatchSessionEvent(event);
    }
    // Counts one exact entry in the audio fake, so other tones and other calls on the codec do not
    // disturb the total.
    size_t PlayedOnce()
    {
        return static_cast<size_t>(std::count(fakes.audio.calls.begin(), fakes.audio.calls.end(),
                                              "PlayOnce Codec:0 tone 7"));
    }

    session_test::FakeParts fakes;
    KP::SessionParts parts{};
    const KP::SessionParts* previous = nullptr;
    HC hooks;
    std::unique_ptr<SC> controller;
    KPSession* second = nullptr;
};

TEST_F(SessionEventsTest, SecondCallRingSoundsAgainOnlyWhileItsOwnCallRings)
{
    KP::DebugLevelScope level(KP::DG_SS);
    KP::DebugCapture capture;
    SipInvite call("ring2"), later("ring2-later");
    // The session takes the key over, and the test does not free it. The key of the other call
    // further down is the test's own and is freed right after use.
    second->SetCallKey(call.Key());
    second->SetState(S::S_State_Ringing);

    second->PlaySecondCallRing();
    EXPECT_EQ(PlayedOnce(), 1u);
    RingTimerFires(second->GetCallKey());
    EXPECT_EQ(PlayedOnce(), 2u);

    // Another call on the line now: its ring is not the old call's.
    SipCallKey* other = later.Key();
    RingTimerFires(other);
    FreeCallKey(other);
    EXPECT_EQ(PlayedOnce(), 2u);
    EXPECT_TRUE(capture.Contains("Second call ring is ignored for session 2"));

    // Answered: no more ring.
    second->SetState(S::S_State_In_Call);
    RingTimerFires(second->GetCallKey());
    EXPECT_EQ(PlayedOnce(), 2u);
    // Each ring armed the next one on the global timer, 4 s ahead: brought
    // forward, both post their events.
    KP::Timer::ShiftDueTimes(KP::TimeValue{-5, 0});
    fakes.timer.StartTimerThreads(1, "Ring");
    // Two events, not four: the first ring and the accepted timer event each armed a timer, while
    // the two ignored events armed none. With 4 s to run, the shift of -5 s makes both overdue by
    // 1 s.
    EXPECT_TRUE(sip_test::WaitFor([&] { return fakes.manager.PostedCount() == 2; }));
    fakes.timer.StopTimerThreads();
    EXPECT_TRUE(fakes.timer.IsEmpty());
    // Clears the call from the session while the call objects still exist; they are destroyed at
    // the end of this test, before the controller.
    second->Reset();
}

TEST_F(SessionEventsTest, TheSessionManagerAndTheEngineSeeTheControllerThroughTheirFaces)
{
    KP::ISipSessionController& manager_face = *controller;
    EXPECT_TRUE(manager_face.IsIdle());
    EXPECT_FALSE(manager_face.IsDnd());
    controller->ToggleFlags(SC::F_Dnd);
    EXPECT_TRUE(manager_face.IsDnd());
    controller->ToggleFlags(SC::F_Dnd);

    KP::ISessionController& engine = controller->GetEngineController();
    KP::ISession* session = engine.GetSession(2);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetLineNumber(), 2);
    EXPECT_EQ(session->GetState(), S::S_State_Idle);
    EXPECT_EQ(session->GetCallObject(), nullptr);
    // Valid lines run from 1 to 4, so the numbers just outside return null instead of a session.
    EXPECT_EQ(engine.GetSession(0), nullptr);
    EXPECT_EQ(engine.GetSession(5), nullptr);
    // The boundary reads the session that the events carry.
    TelephonyEvent event(KP_Tel_Ringing_Ev_Type, static_cast<KPbaseSession*>(second), 0);
    // Both ways to the session must give the same interface pointer. The session carried by an
    // event has another static type, so the dynamic_cast finds the interface within the object.
    EXPECT_EQ(dynamic_cast<KP::ISession*>(event.GetSession()), session);

    second->SetState(S::S_State_Ringing);
    // The phone is idle only if both hold: no session is ringing or in a call, and the
    // controller's own state is idle. Each is broken in turn while the other stays idle.
    EXPECT_FALSE(manager_face.IsIdle());
    second->SetState(S::S_State_Idle);
    controller->SetState(SC::SM_State_In_Active_Session);
    EXPECT_FALSE(manager_face.IsIdle());
    controller->SetState(SC::SM_State_Idle);

    {
        KP::SessionControllerGuard guard(engine);
        EXPECT_EQ(engine.GetSession(1)->GetLineState(), controller->GetSession(1)->GetLineState());
    }
}

} // namespace
