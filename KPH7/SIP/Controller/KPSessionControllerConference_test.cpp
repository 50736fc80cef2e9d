// The session controller's local conference over recording line sessions:
// the conference key joining calls (or opening a line for a third party),
// the local hold of the whole conference and its retrieval, hooks and line
// keys that leave it, and the keys given to the conference's lines.

#include "KPSessionController.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ButtonEvent.h"
#include "testing/ControllerTestRig.h"
#include "HookEvent.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Event_Names.h"
#include "testing/SessionTestFakes.h"

namespace
{

// Drives the session controller with hand-made button and hook events while recording sessions
// take the place of the real ones, then compares what the sessions were told, which lines are
// joined or active, the audio calls and the telephony events posted. The sessions write to one
// shared journal, so the order across lines is checked as well as the content. The fixture first
// brings the hook controller, the sessions and the controller state into a matching arrangement,
// clears the recordings, and then dispatches the press. Rows of a table run against the same
// controller, so each row depends on state being put back or set anew in between.
typedef KPMediaHookController HC;
typedef KPSessionController SC;
typedef KPbaseSession S;
typedef std::vector<std::string> Lines;

// A line's session that records what the controller hands it; a conference
// key on an idle line starts dialling as the real session does.
class ConferenceSession final : public KPbaseSession
{
public:
    ConferenceSession(ESL_UINT8 line, Journal& journal) : KPbaseSession(line, 0), journal_(journal)
    {
        SetState(S_State_Idle);
    }
    bool IsEncrypted() override { return encrypted; }
    // Clears the active flag along with the state, so that later presses see a free line and not
    // an idle session that still claims the audio.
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
    void ProcessHook(HookEvent* event) override
    {
        // A hook event may be null here and is journalled as "none"; ProcessButton below has no
        // such guard and needs a real event.
        Note(std::string("Hook ") + (event ? KPButtonName(event->GetButton()) : "none"));
    }
    void ProcessButton(ButtonEvent* event) override
    {
        Note(std::string("Button ") + KPButtonName(event->GetButton()));
        if (event->GetButton() == BN_CONF && GetState() == S_State_Idle)
            SetState(S_State_Dialing);
    }
    // Changes the session only. The hook controller's line state is left alone, so a test that
    // expects ON_HOLD there checks the controller's own work.
    void SetConferenceHold() override
    {
        Note("SetConferenceHold");
        m_active = 0;
        SetState(S_State_Conference_Hold);
    }
    void SwapMixerVsAnalog() override { Note("SwapMixerVsAnalog"); }

    // Set directly by the tests and returned by IsEncrypted, which gives a mixed or fully
    // encrypted conference without any media behind it.
    bool encrypted = false;

private:
    void Note(const std::string& what)
    {
        journal_.Add("L" + std::to_string(GetLine()) + " " + what);
    }
    // Held by reference and shared by the sessions, so the journal has to outlive them.
    Journal& journal_;
};

class ConferenceRoutingTest : public ::testing::Test,
                              protected ControllerTestRig<ConferenceSession>
{
protected:
    ConferenceRoutingTest()
    {
        session_test::SetEncryptionPolicy(1);
        // The call lookup answers null for every session: the routing is tested without a toolkit
        // call object.
        Build([](KPbaseSession&) -> Sdf_st_callObject* { return nullptr; });
    }

    void Press(int button)
    {
        ButtonEvent event(button, -1);
        controller->DispatchHwEvent(&event);
    }
    // The number matters only to the row that dials a third party; the other hook presses leave it
    // null.
    void Hook(int button, const char* number = nullptr)
    {
        HookEvent event(button, number, -1);
        controller->DispatchHwEvent(&event);
    }
    // A call on the line in the given session state: ACTIVE (talking or in
    // the conference) or held.
    void Line(int line, int state, bool active)
    {
        // Two records describe a line, the hook controller's line state and the session's own
        // state. Both are set here, because a line that is held in one and talking in the other
        // would be an arrangement the tests do not mean.
        hooks->SetLineState(line, active ? HC::ACTIVE : HC::ON_HOLD);
        if (!active)
            hooks->AddLineToHoldList(line);
        sessions[line - 1]->SetState(state);
        // The fake journals this call, so Reset() has to run after the arrangement and before the
        // press that is being checked.
        sessions[line - 1]->SetActive(active ? 1 : 0);
    }
    // The lines, ACTIVE and joined, on the handset.
    void Conference(const std::vector<int>& lines, int last_state = S::S_State_In_Call)
    {
        hooks->SetHookFlags(HC::PR_HOOK);
        for (int line : lines)
        {
            Line(line, line == lines.back() ? last_state : S::S_State_In_Call, true);
            hooks->AddToConference(line);
        }
        // Set by hand, because the joining above went to the hook controller directly and the
        // controller has not seen a conference key.
        controller->SetState(SC::SM_State_In_Conference);
        Reset();
    }
    // Leaves fakes.manager.requests alone, so the hold test's check that no request was made
    // covers the arrangement too.
    void Reset()
    {
        journal.Take();
        fakes.ui.Clear();
        fakes.audio.calls.clear();
    }
    std::vector<int> Started() { return fakes.ui.TelephonyLines(KP_Tel_Conf_Started_Ev_Type); }
    std::vector<int> Stopped() { return fakes.ui.TelephonyLines(KP_Tel_Conf_Stopped_Ev_Type); }
    size_t IdleEvents() { return fakes.ui.TelephonyLines(KP_Tel_Idle_Ev_Type).size(); }
    std::string ActiveLines()
    {
        std::string out;
        for (int line = 1; line <= 4; ++line)
            if (hooks->IsLineActive(line))
                out += std::to_string(line);
        return out;
    }
    std::string ConferenceLines()
    {
        std::string out;
        for (int line = 1; line <= 4; ++line)
            if (hooks->IsLineInConference(line))
                out += std::to_string(line);
        return out;
    }
};

TEST_F(ConferenceRoutingTest, ConferenceKeyJoinsCallsOrOpensALineForAThirdParty)
{
    const struct
    {
        const char* name;
        // Each arrangement sets the controller state itself, because the clean-up after a row
        // restores the lines and hooks but not that state.
        std::function<void()> arrange;
        int state_after;
        const char* conference; // the joined lines
        Lines told;
        std::vector<int> started;
    } cases[] = {
        {"a call and a held call",
         [this]
         {
             hooks->SetHookFlags(HC::PR_HOOK);
             Line(1, S::S_State_On_Hold, false);
             Line(2, S::S_State_In_Call, true);
             controller->SetState(SC::SM_State_In_Active_Session);
         },
         SC::SM_State_In_Conference, "12",
         {"L1 SetActive 1", "L1 Button BN_CONF", "L2 SetActive 1", "L2 Button BN_CONF"}, {1, 2}},
        {"two held calls on an idle phone",
         [this]
         {
             // No hook flag is set, so both calls are held with the phone on hook, and the key
             // must still form the conference.
             Line(1, S::S_State_On_Hold, false);
             Line(2, S::S_State_On_Hold, false);
             controller->SetState(SC::SM_State_Idle);
         },
         SC::SM_State_In_Conference, "12",
         {"L1 SetActive 1", "L1 Button BN_CONF", "L2 SetActive 1", "L2 Button BN_CONF"}, {1, 2}},
        // The new line dials the third party: it starts the conference once
        // connected, not now.
        {"one call",
         [this]
         {
             hooks->SetHookFlags(HC::PR_HOOK);
             Line(1, S::S_State_In_Call, true);
             controller->SetState(SC::SM_State_In_Active_Session);
         },
         SC::SM_State_In_Conference, "12",
         {"L1 SetActive 1", "L1 Button BN_CONF", "L2 SetActive 1", "L2 Button BN_CONF"}, {1}},
        {"calls of mixed encryption",
         [this]
         {
             Line(1, S::S_State_On_Hold, false);
             Line(2, S::S_State_On_Hold, false);
             sessions[1]->encrypted = true;
             controller->SetState(SC::SM_State_Idle);
         },
         SC::SM_State_Idle, "", {}, {}},
        {"nothing to join", [this] { controller->SetState(SC::SM_State_Idle); },
         SC::SM_State_Idle, "", {}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.arrange();
        Reset();
        Press(BN_CONF);
        EXPECT_EQ(controller->GetState(), c.state_after);
        EXPECT_EQ(ConferenceLines(), c.conference);
        EXPECT_EQ(journal.Take(), c.told);
        EXPECT_EQ(Started(), c.started);
        // Without this clean-up a line joined in one row would still show up in the next row's
        // ConferenceLines().
        for (ConferenceSession* session : sessions)
        {
            session->SetState(S::S_State_Idle);
            session->encrypted = false;
        }
        hooks->SetHookFlags(0);
        for (int line = 1; line <= 4; ++line)
        {
            hooks->SetSpecialState(line, HC::SS_None);
            hooks->DeleteLineFromHoldList(line);
            hooks->SetLineState(line, HC::IDLE);
        }
    }
}

// The conference's hold is local: every call goes to the conference hold
// without a re-INVITE, the device leaves the mixer and the phone is idle;
// the hold key brings the whole conference back.
TEST_F(ConferenceRoutingTest, HoldKeyHoldsTheWholeConferenceLocallyAndRetrievesIt)
{
    Conference({1, 2});
    Press(BN_HOLD);
    EXPECT_EQ(journal.Take(), (Lines{"L1 SetConferenceHold", "L2 SetConferenceHold"}));
    EXPECT_EQ(hooks->GetLineState(1), HC::ON_HOLD);
    EXPECT_EQ(hooks->GetLineState(2), HC::ON_HOLD);
    // The vector comparison fixes the order too: the mixer source is disconnected before the codec
    // source.
    EXPECT_EQ(fakes.audio.calls, (Lines{"DiscSrc Mixer:4", "DiscSrc Codec:0"}));
    EXPECT_EQ(controller->GetState(), SC::SM_State_Idle);
    EXPECT_EQ(IdleEvents(), 1u);
    EXPECT_TRUE(fakes.manager.requests.empty());

    // The same key now arrives with the controller idle. Both lines must become active again, each
    // told SetActive 1 before it gets the key.
    Press(BN_HOLD);
    EXPECT_EQ(ActiveLines(), "12");
    EXPECT_EQ(controller->GetState(), SC::SM_State_In_Conference);
    EXPECT_EQ(journal.Take(), (Lines{"L1 SetActive 1", "L1 Button BN_HOLD", "L2 SetActive 1",
                                     "L2 Button BN_HOLD"}));
}

TEST_F(ConferenceRoutingTest, HoldKeyWaitsForALineStillDialling)
{
    Conference({1, 2, 3}, S::S_State_Dialing);
    Press(BN_HOLD);
    EXPECT_TRUE(journal.Take().empty());
    EXPECT_EQ(ActiveLines(), "123");
    EXPECT_EQ(controller->GetState(), SC::SM_State_In_Conference);
}

TEST_F(ConferenceRoutingTest, HooksAndLineKeysLeaveTheConference)
{
    const struct
    {
        const char* name;
        std::vector<int> lines;
        int last_state;
        int button;
        const char* number;
        int state_after;
        Lines told;
        // When one of two lines leaves, the conference is over and both are listed; when one of
        // three leaves, only that line is.
        std::vector<int> stopped;
        Lines audio;
        size_t idle_events;
    } cases[] = {
        {"handset down", {1, 2}, S::S_State_In_Call, BN_HOOK, nullptr, SC::SM_State_Idle,
         {"L1 Hook BN_HOOK", "L2 Hook BN_HOOK"}, {1, 2}, {"DiscSrc Codec:0", "DiscDst Codec:0"}, 1},
        {"one of two lines leaves", {1, 2}, S::S_State_In_Call, BN_CALL2, nullptr,
         SC::SM_State_In_Active_Session, {"L1 SwapMixerVsAnalog", "L2 SetActive 0", "L2 Hook BN_CALL2"},
         {1, 2}, {"DiscDst Mixer:4"}, 0},
        {"one of three lines leaves", {1, 2, 3}, S::S_State_In_Call, BN_CALL3, nullptr,
         SC::SM_State_In_Conference, {"L3 SetActive 0", "L3 Hook BN_CALL3"}, {3}, {}, 0},
        {"the third party is dialled", {1, 2, 3}, S::S_State_Dialing, BN_SEND, "203",
         SC::SM_State_In_Conference, {"L3 Hook BN_SEND"}, {}, {}, 0},
        {"the speaker joins the handset", {1, 2}, S::S_State_In_Call, BN_SPEAKER, nullptr,
         SC::SM_State_In_Conference, {}, {}, {}, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Conference(c.lines, c.last_state);
        // Both scopes must exist before the press. In the speaker row the sessions, the audio and
        // the events record nothing, so the log line is the proof that the press was seen and
        // ignored.
        KP::DebugLevelScope level(KP::DG_SS);
        KP::DebugCapture capture;
        Hook(c.button, c.number);
        EXPECT_EQ(controller->GetState(), c.state_after);
        EXPECT_EQ(journal.Take(), c.told);
        EXPECT_EQ(Stopped(), c.stopped);
        EXPECT_EQ(fakes.audio.calls, c.audio);
        EXPECT_EQ(IdleEvents(), c.idle_events);
        if (c.button == BN_SPEAKER)
        {
            EXPECT_TRUE(capture.Contains("Media source changed for conference. Ignoring Hook event."));
        }
        for (ConferenceSession* session : sessions)
            session->SetState(S::S_State_Idle);
        // The hook flags need no clean-up here, since Conference() sets them again at the start of
        // the next row.
        for (int line = 1; line <= 4; ++line)
        {
            hooks->SetSpecialState(line, HC::SS_None);
            hooks->DeleteLineFromHoldList(line);
            hooks->SetLineState(line, HC::IDLE);
        }
    }
}

TEST_F(ConferenceRoutingTest, ConferenceKeyInAConferenceAddsAHeldCall)
{
    Conference({1, 2});
    Line(3, S::S_State_On_Hold, false);
    // Discards the "L3 SetActive 0" that arranging the held line has just journalled.
    Reset();
    Press(BN_CONF);
    EXPECT_EQ(ConferenceLines(), "123");
    EXPECT_EQ(ActiveLines(), "123");
    EXPECT_EQ(journal.Take(), (Lines{"L3 SetActive 1", "L3 Button BN_CONF"}));
    EXPECT_EQ(Started(), std::vector<int>{3});
    EXPECT_EQ(controller->GetState(), SC::SM_State_In_Conference);
}

// Keys go to every line of the conference; encryption starts the
// conference's transaction first and is refused while a line is not
// connected or not in a call.
TEST_F(ConferenceRoutingTest, KeysReachEveryConferenceLineAndEncryptionChangesThemTogether)
{
    const struct
    {
        const char* name;
        int button;
        // Dialling and trying are refused differently: a dialling line is named in the log as not
        // connected, while a trying line keeps the encryption transaction from starting.
        int last_state;
        bool encrypted;
        // Only turning encryption on is expected to open a transaction; the "plain again" row
        // reaches both lines without one.
        bool transaction;
        Lines told;
        // An empty text means that the row makes no check of the log.
        const char* log;
    } cases[] = {
        {"a dial key", BN_ONE, S::S_State_In_Call, false, false,
         {"L1 Button BN_ONE", "L2 Button BN_ONE"}, ""},
        {"encrypt", BN_ENCRYPT, S::S_State_In_Call, false, true,
         {"L1 Button BN_ENCRYPT", "L2 Button BN_ENCRYPT"}, ""},
        {"encrypt while a line dials", BN_ENCRYPT, S::S_State_Dialing, false, false, {},
         "BN_ENCRYPT ignored. Line 2 not connected."},
        {"encrypt while a line rings out", BN_ENCRYPT, S::S_State_Trying, false, false, {},
         "BN_ENCRYPT ignored. Cannot encrypt conference."},
        {"plain again", BN_ENCRYPT, S::S_State_In_Call, true, false,
         {"L1 Button BN_ENCRYPT", "L2 Button BN_ENCRYPT"}, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Conference({1, 2}, c.last_state);
        for (ConferenceSession* session : sessions)
            session->encrypted = c.encrypted;
        KP::DebugLevelScope level(KP::DG_SS);
        KP::DebugCapture capture;
        Press(c.button);
        EXPECT_EQ(journal.Take(), c.told);
        EXPECT_EQ(controller->IsConfEncryptTransActive(), c.transaction);
        if (*c.log)
        {
            EXPECT_TRUE(capture.Contains(c.log));
        }
        // The recording sessions never answer the encryption change, so the transaction of the
        // "encrypt" row would otherwise still be open in the rows after it.
        controller->EndConfEncryptTrans();
    }
}

} // namespace
