/*
 * Checks a single voice session against fakes: which commands it offers, how leg states move it
 * between session states, and what each move sets off in popups, sounds, presence and times. A
 * test makes a session with Call(), drives it through SetLegState() or directly through
 * SetState(), then reads the session's getters and what the fake environment, stub and sound list
 * recorded. The fakes answer from plain fields that a session reads while it changes state, so a
 * test sets them before the change it wants to see. Their records add up over a test, and loops
 * therefore clear them between cases.
 */
#include "VoiceSession.h"

#include "SessionNotifyCommand.h"
#include "testing/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Forwards to SessionCmdBit(), so the masks in the tables are built from the same bits the session
// uses.
constexpr TSessionCmdSet VoiceCmdBit(TSessionCmd command)
{
    return SessionCmdBit(command);
}

// Adds nothing to the base fixture. GoogleTest builds a new fixture object for each test, so what
// one test leaves in Environment or Sounds does not reach the next.
class VoiceSessionTest : public TSessionTestBase
{
};
} // namespace

// ---- command masks ---------------------------------------------------------------------------

TEST_F(VoiceSessionTest, CommandMasksFollowStateFlagsDirectionAndTheStub)
{
    // One call and its surroundings. The defaults describe the plain case: answerable, voice mail
    // allowed, no group service and a stub that permits everything, so a row spells out just what
    // differs.
    struct TCase
    {
        const char* What;
        uint8_t State;
        // Bits as the rows use them: 1 transferable, 2 holdable, 4 with the voice mail, 8 to a
        // voice mailbox, 64 PBX-originated, 128 to the park server.
        uint32_t Flags;
        uint8_t Direction;
        TSessionCmdSet Enabled;
        int Allowed = -1; // -1: not looked at
        bool Conference = false;
        bool CanAnswer = true;
        bool VoiceMail = true;
        int ServiceType = -1; // the group's service; -1 none
        // The stub's two masks cut the session's own. Taking Hold out of StubAllowed removes it
        // from both results, while taking Disc out of StubEnabled leaves it allowed but not
        // enabled.
        TSessionCmdSet StubAllowed = 0xFFFF;
        TSessionCmdSet StubEnabled = 0xFFFF;
    };
    const TSessionCmdSet enc = VoiceCmdBit(Encryption);
    // Rows are best read against the connected incoming call, state 4 with flags 1 | 2. Its
    // allowed mask includes Answer, but its enabled mask does not, since the call no longer rings.
    // In state 7 Hold gives way to Retrieve and TransferToActive appears. Without flag 1, the held
    // call also loses both transfers, SendToUserVM and Park. A group service of type 3 takes
    // SendToVM away, while type 0 keeps it.
    const TCase cases[] = {
        {"held, transferable and holdable", 7, 1 | 2, sdOutgoing,
         TSessionCmdSet(enc | VoiceCmdBit(SendToVM) | VoiceCmdBit(Transfer) | VoiceCmdBit(TransferToActive) | VoiceCmdBit(SendToUserVM) |
                        VoiceCmdBit(Retrieve) | VoiceCmdBit(Disc) | VoiceCmdBit(Park))},
        {"connected, incoming", 4, 1 | 2, sdIncoming,
         TSessionCmdSet(enc | VoiceCmdBit(SendToVM) | VoiceCmdBit(Transfer) | VoiceCmdBit(SendToUserVM) | VoiceCmdBit(Hold) | VoiceCmdBit(Disc) | VoiceCmdBit(Park)),
         enc | VoiceCmdBit(Transfer) | VoiceCmdBit(SendToUserVM) | VoiceCmdBit(Hold) | VoiceCmdBit(SendToVM) | VoiceCmdBit(Answer) | VoiceCmdBit(Disc) | VoiceCmdBit(Park)},
        {"with the voice mail", 4, 4, sdOutgoing, TSessionCmdSet(enc | VoiceCmdBit(RetrieveFromVM)),
         enc | VoiceCmdBit(RetrieveFromVM) | VoiceCmdBit(Disc) | VoiceCmdBit(Park)},
        {"to a voice mailbox", 4, 1 | 2 | 8, sdOutgoing,
         TSessionCmdSet(enc | VoiceCmdBit(Transfer) | VoiceCmdBit(SendToUserVM) | VoiceCmdBit(Hold) | VoiceCmdBit(Disc))},
        {"to the park server", 4, 1 | 128, sdOutgoing,
         TSessionCmdSet(enc | VoiceCmdBit(SendToVM) | VoiceCmdBit(Transfer) | VoiceCmdBit(SendToUserVM) | VoiceCmdBit(Disc))},
        {"held by the far end", 8, 1 | 2, sdOutgoing, TSessionCmdSet(enc | VoiceCmdBit(Hold) | VoiceCmdBit(Disc))},
        {"held by both", 9, 1 | 2, sdOutgoing, TSessionCmdSet(enc | VoiceCmdBit(Retrieve) | VoiceCmdBit(Disc))},
        {"in a conference", 4, 1, sdOutgoing, TSessionCmdSet(enc | VoiceCmdBit(Disc)), -1, true},
        {"held, holdable only", 7, 2, sdOutgoing, TSessionCmdSet(enc | VoiceCmdBit(SendToVM) | VoiceCmdBit(Retrieve) | VoiceCmdBit(Disc))},
        {"ringing in", 5, 1 | 2, sdIncoming,
         TSessionCmdSet(VoiceCmdBit(SendToVM) | VoiceCmdBit(Transfer) | VoiceCmdBit(SendToUserVM) | VoiceCmdBit(Answer) | VoiceCmdBit(Disc))},
        {"ringing in, not answerable here", 5, 1 | 2, sdIncoming,
         TSessionCmdSet(VoiceCmdBit(SendToVM) | VoiceCmdBit(Transfer) | VoiceCmdBit(SendToUserVM) | VoiceCmdBit(Disc)),
         enc | VoiceCmdBit(Transfer) | VoiceCmdBit(SendToUserVM) | VoiceCmdBit(Hold) | VoiceCmdBit(SendToVM) | VoiceCmdBit(Disc) | VoiceCmdBit(Park), false, false},
        {"ringing, PBX-originated", 5, 1 | 2 | 64, sdIncoming, VoiceCmdBit(Disc)},
        {"ringing out", 5, 1 | 2, sdOutgoing, VoiceCmdBit(Disc)},
        {"waiting", 1, 1 | 2, sdOutgoing, VoiceCmdBit(Disc)},
        {"disconnected with the voice mail", 6, 4, sdOutgoing, VoiceCmdBit(Disc)},
        {"dialling", 2, 1 | 2, sdOutgoing, VoiceCmdBit(Disc)},
        {"idle", 0, 1 | 2, sdOutgoing, 0},
        {"never entered", 10, 1 | 2, sdOutgoing, 0},
        {"voice mail not allowed", 4, 1 | 2, sdOutgoing,
         TSessionCmdSet(enc | VoiceCmdBit(Transfer) | VoiceCmdBit(SendToUserVM) | VoiceCmdBit(Hold) | VoiceCmdBit(Disc) | VoiceCmdBit(Park)), -1, false, true,
         false},
        {"an ACD group's call", 4, 1 | 2, sdOutgoing,
         TSessionCmdSet(enc | VoiceCmdBit(Transfer) | VoiceCmdBit(SendToUserVM) | VoiceCmdBit(Hold) | VoiceCmdBit(Disc) | VoiceCmdBit(Park)), -1, false, true,
         true, 3},
        {"an operator group's call", 4, 1 | 2, sdOutgoing,
         TSessionCmdSet(enc | VoiceCmdBit(SendToVM) | VoiceCmdBit(Transfer) | VoiceCmdBit(SendToUserVM) | VoiceCmdBit(Hold) | VoiceCmdBit(Disc) | VoiceCmdBit(Park)),
         -1, false, true, true, 0},
        {"a stub without hold", 4, 1 | 2, sdOutgoing,
         TSessionCmdSet(enc | VoiceCmdBit(SendToVM) | VoiceCmdBit(Transfer) | VoiceCmdBit(SendToUserVM) | VoiceCmdBit(Disc) | VoiceCmdBit(Park)),
         enc | VoiceCmdBit(Transfer) | VoiceCmdBit(SendToUserVM) | VoiceCmdBit(SendToVM) | VoiceCmdBit(Disc) | VoiceCmdBit(Park), false, true, true, -1,
         TSessionCmdSet(0xFFFF & ~VoiceCmdBit(Hold))},
        {"a stub that cannot end now", 4, 1 | 2, sdOutgoing,
         TSessionCmdSet(enc | VoiceCmdBit(SendToVM) | VoiceCmdBit(Transfer) | VoiceCmdBit(SendToUserVM) | VoiceCmdBit(Hold) | VoiceCmdBit(Park)),
         enc | VoiceCmdBit(Transfer) | VoiceCmdBit(SendToUserVM) | VoiceCmdBit(Hold) | VoiceCmdBit(SendToVM) | VoiceCmdBit(Disc) | VoiceCmdBit(Park), false, true,
         true, -1, 0xFFFF, TSessionCmdSet(0xFFFF & ~VoiceCmdBit(Disc))},
        {"a stub that allows nothing", 4, 1 | 2, sdOutgoing, 0, 0, false, true, true, -1, 0},
    };
    for (const TCase& c : cases)
    {
        // The fakes are shared by all rows, so each setting is written again and the services are
        // emptied; otherwise a row would inherit the stub or group of the one before.
        Environment.Answerable = c.CanAnswer;
        Environment.VoiceMailAllowed = c.VoiceMail;
        Environment.Stub.Allowed = c.StubAllowed;
        Environment.Stub.Enabled = c.StubEnabled;
        Environment.Services.clear();
        TGroupId group;
        // Type 0 is a real service type, which is why -1 means none. The group finds its service
        // through Hi, which matches the service's id 40.
        if (c.ServiceType >= 0)
        {
            Environment.Services.push_back(MakeService(40, "Group", c.ServiceType, "400"));
            group.Lo = 1;
            group.Hi = 40;
        }
        auto session = Call(c.Direction, c.Flags, QStringLiteral("Bob"), QStringLiteral("200"), Guid(7), group);
        if (c.Conference)
            session->SetConferenceGuid(Guid(500));
        // Sets the state directly, which also reaches 2, 3 and 10, states that no leg state in the
        // mapping test below leads to.
        session->SetState(c.State);
        TSessionCmdSet allowed = 0;
        TSessionCmdSet enabled = 0;
        session->GetCommandMasks(allowed, enabled);
        EXPECT_EQ(enabled, c.Enabled) << c.What << std::hex << " enabled 0x" << enabled;
        // The last row expects an allowed mask of 0, so 0 has to be compared and cannot mean "not
        // looked at".
        if (c.Allowed >= 0)
        {
            EXPECT_EQ(allowed, c.Allowed) << c.What << std::hex << " allowed 0x" << allowed;
        }
        // Enabled never goes beyond allowed.
        EXPECT_EQ(enabled & ~allowed, 0) << c.What;
        // The row's getters have to give the same two masks as GetCommandMasks(), or the list
        // would show other commands than the session computes.
        EXPECT_EQ(session->ShownCommands(), allowed) << c.What;
        EXPECT_EQ(session->EnabledCommands(), enabled) << c.What;
    }
}

TEST_F(VoiceSessionTest, TheDefaultCommandOfEachStateCountsOnlyWhenEnabled)
{
    struct TCase
    {
        uint8_t State;
        uint8_t Direction;
        uint32_t Flags;
        bool Result;
        TSessionCmd Command;
    };
    // The result and the command are separate answers. A connected call without the holdable flag
    // still names Hold but returns false, and a PBX-originated ringing call does the same with
    // Answer.
    const TCase cases[] = {
        {4, sdOutgoing, 1 | 2, true, Hold},      {5, sdIncoming, 1 | 2, true, Answer},
        {6, sdOutgoing, 1 | 2, true, Disc},      {7, sdOutgoing, 1 | 2, true, Retrieve},
        {9, sdOutgoing, 1 | 2, true, Retrieve},  {4, sdOutgoing, 1, false, Hold},
        {5, sdIncoming, 64, false, Answer},
    };
    for (const TCase& c : cases)
    {
        auto session = Call(c.Direction, c.Flags);
        session->SetState(c.State);
        // FarEndDisc is no state's default in this table, so finding another value afterwards
        // proves that the session wrote the command.
        TSessionCmd command = FarEndDisc;
        EXPECT_EQ(session->GetDefaultCommand(command), c.Result) << int(c.State);
        EXPECT_EQ(command, c.Command) << int(c.State);
        TSessionCmd viaRow = FarEndDisc;
        EXPECT_EQ(session->DefaultCommand(viaRow), c.Result);
    }
    // These states have no default at all: the result is false and the caller's variable is left
    // as it was, unlike the disabled defaults above.
    for (uint8_t state : {0, 1, 2, 3, 8, 10})
    {
        auto session = Call(sdIncoming, 1 | 2);
        session->SetState(state);
        TSessionCmd command = FarEndDisc;
        EXPECT_FALSE(session->GetDefaultCommand(command)) << int(state);
        EXPECT_EQ(command, FarEndDisc) << int(state);
    }
    // State 5 has a default for incoming calls; an outgoing call that rings has nothing to answer.
    auto out = Call(sdOutgoing, 1 | 2);
    out->SetState(5);
    TSessionCmd command = FarEndDisc;
    EXPECT_FALSE(out->GetDefaultCommand(command));
}

// ---- leg states ------------------------------------------------------------------------------

TEST_F(VoiceSessionTest, LegStatesMapToSessionStatesAndUnknownOnesChangeNothing)
{
    struct TCase
    {
        int Leg;
        uint8_t State;
    };
    // Three leg states share ringing, state 5. The last five rows end in 1, the state a new
    // session starts in, so for an unknown leg state this means that nothing changed.
    const TCase cases[] = {{LS_NULL, 0},    {LS_TRM_PROCESSING, 5}, {LS_TRM_ALERT, 5},       {LS_ORG_ALERTED, 5},
                           {LS_ACTIVE, 4},  {LS_HOLDING, 7},        {LS_ON_HOLD, 8},         {LS_HOLDING_ON_HOLD, 9},
                           {LS_WAIT_DISC, 6}, {LS_IN_PROGRESS, 1},  {LS_ORG_INIT, 1},        {LS_ORG_PROCESS, 1},
                           {12, 1},         {-1, 1}};
    for (const TCase& c : cases)
    {
        auto session = Call(sdIncoming, 1 | 2);
        // Confirms the starting state; without it, a result of 1 would not show that an unknown
        // leg state left the session alone.
        ASSERT_EQ(session->GetState(), ssWaiting);
        EXPECT_NO_THROW(session->SetLegState(c.Leg));
        EXPECT_EQ(session->GetState(), c.State) << c.Leg;
    }
    // Five rows end in state 1 but four are logged, so one of those leg states is accepted without
    // a log entry.
    EXPECT_EQ(Environment.Logged.size(), 4);
    EXPECT_TRUE(Environment.Logged.value(0).startsWith(QStringLiteral("Unknown leg state 3 ")))
        << Environment.Logged.value(0).toStdString();
    // There is no guard on the old state.
    auto session = Call(sdIncoming, 1 | 2);
    // Goes from connected back to ringing, 4 to 5, and the session follows: the newest leg state
    // wins whatever came before.
    session->SetLegState(LS_ACTIVE);
    session->SetLegState(LS_TRM_ALERT);
    EXPECT_EQ(session->GetState(), ssRinging);
}

// ---- the incoming call -----------------------------------------------------------------------

TEST_F(VoiceSessionTest, ACallRingingOnADeskPhoneOnHookSaysHowToAnswerIt)
{
    // The hint to lift the handset needs both conditions: the call cannot be answered from here
    // and the phone is on hook. Answer is offered only in the row where the call is answerable.
    const struct
    {
        bool answerable;
        bool onHook;
        const char* text;
        QStringList commands;
    } cases[] = {
        {true, false, "Incoming call from Ann", {"Open", "Answer"}},
        {false, true, "Incoming call from Ann\r\n\r\nLift the handset to answer.", {"Open"}},
        // Not bound to an active phone: nothing to lift.
        {false, false, "Incoming call from Ann", {"Open"}},
    };
    for (const auto& c : cases)
    {
        Environment.Popups.clear();
        // Set before the leg state changes, because the popup's text and commands are made at the
        // moment the call starts to ring.
        Environment.Answerable = c.answerable;
        Environment.OnHook = c.onHook;
        auto call = Call(sdIncoming, 1 | 2, QStringLiteral("Ann"), QStringLiteral("201"), Guid(1));
        call->SetLegState(LS_TRM_ALERT);
        // Stops the test here when there is no popup, since the next lines index the first one.
        ASSERT_EQ(Environment.Popups.size(), 1u) << c.text;
        EXPECT_EQ(Environment.Popups[0].Text, QString::fromUtf8(c.text));
        EXPECT_EQ(Environment.Popups[0].Commands, c.commands) << c.text;
    }
}

TEST_F(VoiceSessionTest, AnIncomingCallRingsByWhoCallsAndShowsOnePopupWhenRingingTwice)
{
    // The user entity passed as the last argument makes this an internal caller. The second call
    // has none and rings as external.
    auto user = Call(sdIncoming, 1 | 2, QStringLiteral("Ann"), QStringLiteral("201"), Guid(1), TGroupId(), User(9));
    user->SetLegState(LS_TRM_ALERT);
    // Both leg states map to state 5, so the second is no new ringing and must add neither a sound
    // nor a popup.
    user->SetLegState(LS_TRM_PROCESSING); // 5 to 5
    auto outsider = Call(sdIncoming, 1 | 2, QStringLiteral("Bob"), QStringLiteral("+4930"), Guid(2));
    outsider->SetLegState(LS_TRM_ALERT);
    EXPECT_EQ(Sounds.Added, (QStringList{QStringLiteral("internal ") + GuidToStr(Guid(1)),
                                         QStringLiteral("external ") + GuidToStr(Guid(2))}));
    ASSERT_EQ(Environment.Popups.size(), 2u);
    const TFakeSessionEnvironment::TPopup& popup = Environment.Popups[0];
    EXPECT_EQ(popup.Key, GuidToStr(Guid(1)));
    EXPECT_EQ(popup.Text, QStringLiteral("Incoming call from Ann"));
    EXPECT_EQ(popup.Commands, (QStringList{QStringLiteral("Open"), QStringLiteral("Answer")}));
    // The popup itself is silent because the ringing was already started through Sounds.
    EXPECT_EQ(popup.Sound, PopupSoundNone);
    EXPECT_EQ(popup.Kind, skVoice);
    EXPECT_TRUE(popup.Title.isEmpty());
    // An outgoing call that rings shows nothing.
    auto out = Call(sdOutgoing, 1 | 2, QStringLiteral("Carol"), QStringLiteral("202"), Guid(3));
    // LS_ORG_ALERTED also leads to state 5, so it is the direction that keeps this call quiet;
    // both counts stay at two.
    out->SetLegState(LS_ORG_ALERTED);
    EXPECT_EQ(Environment.Popups.size(), 2u);
    EXPECT_EQ(Sounds.Added.size(), 2);
}

TEST_F(VoiceSessionTest, TheIncomingPopupNamesTheServiceAndOffersWhatCanBeDone)
{
    // Group Hi 40 finds this service and its name becomes the popup's title. Hi 41 matches no
    // service, so that popup is titled "Unknown service" instead of being left out.
    Environment.Services.push_back(MakeService(40, "Sales", 3, "400"));
    TGroupId sales;
    sales.Lo = 1;
    sales.Hi = 40;
    TGroupId unknown;
    unknown.Lo = 1;
    unknown.Hi = 41;
    auto salesCall = Call(sdIncoming, 0, QStringLiteral("Ann"), QStringLiteral("201"), Guid(1), sales);
    salesCall->SetState(5);
    auto unknownCall = Call(sdIncoming, 0, QStringLiteral("Ann"), QStringLiteral("201"), Guid(2), unknown);
    // Switched off for the second call alone, just before it rings; its popup then offers Open
    // without Answer.
    Environment.Answerable = false;
    unknownCall->SetState(5);
    // With this set, the ringing call brings up the main window itself, and its popup no longer
    // needs Open. The two earlier calls rang while it was off, so the window count ends at 1.
    Environment.RestoreOnIncoming = true;
    Environment.Answerable = true;
    auto restored = Call(sdIncoming, 0, QStringLiteral("Ann"), QStringLiteral("201"), Guid(3));
    restored->SetState(5);
    ASSERT_EQ(Environment.Popups.size(), 3u);
    EXPECT_EQ(Environment.Popups[0].Title, QStringLiteral("Sales"));
    EXPECT_EQ(Environment.Popups[1].Title, QStringLiteral("Unknown service"));
    EXPECT_EQ(Environment.Popups[1].Commands, QStringList{QStringLiteral("Open")});
    EXPECT_EQ(Environment.Popups[2].Commands, QStringList{QStringLiteral("Answer")});
    EXPECT_EQ(Environment.MainWindowShown, 1);
}

TEST_F(VoiceSessionTest, ThePopupsAnswerRunsOnTheSessionStillInTheList)
{
    auto session = Call(sdIncoming, 1 | 2, QStringLiteral("Ann"), QStringLiteral("201"), Guid(1));
    // The fake list holds a plain pointer; the test keeps the session alive through its own
    // variable.
    Environment.List.Sessions.push_back(session.get());
    session->SetState(5);
    // The popup brings two commands, Open and then Answer, so index 1 below is the one that
    // answers.
    ASSERT_EQ(Environment.Commands.size(), 2u);
    auto* answer = dynamic_cast<TSessionAnswerNotifyCommand*>(Environment.Commands[1].get());
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->Command(), Answer);
    // The command goes through the list to the session and on to the stub, and each leaves a
    // trace: the list records the caller's name, the stub the leg id.
    EXPECT_TRUE(answer->Execute());
    EXPECT_EQ(Environment.List.Executed, QStringList{QStringLiteral("Answer Ann")});
    EXPECT_EQ(Environment.Stub.Requests, QStringList{QStringLiteral("Answer %1").arg(MakeLegId(3, 4))});
    // A refused command keeps the popup open.
    Environment.Stub.Result = false;
    // Execute() returns whether the popup may close. The refused request still reached the stub,
    // so it counts among the requests below.
    EXPECT_FALSE(answer->Execute());
    // Gone from the list: nothing runs and the popup closes.
    Environment.List.Sessions.clear();
    // True although nothing ran, as there is no call left to keep the popup open for. The stub
    // stays at two requests, the accepted one and the refused one.
    EXPECT_TRUE(answer->Execute());
    EXPECT_EQ(Environment.Stub.Requests.size(), 2);
    TSessionRejectNotifyCommand reject(session->GetAddress());
    EXPECT_EQ(reject.Caption(), QStringLiteral("Reject"));
    EXPECT_EQ(reject.Command(), Reject);
}

// ---- PBX-originated calls --------------------------------------------------------------------

TEST_F(VoiceSessionTest, APbxOriginatedCallEndingBeforeItRangIsBusy)
{
    struct TCase
    {
        const char* What;
        uint8_t From;
        uint8_t To;
        bool Busy;
    };
    // What decides is whether the call was still waiting when it ended. From state 1, both idle
    // and disconnected mean busy; once it has rung or connected, the same ends are ordinary ones.
    const TCase cases[] = {{"waiting to idle", 1, 0, true},
                           {"waiting to disconnected", 1, 6, true},
                           {"ringing to idle", 5, 0, false},
                           {"connected to disconnected", 4, 6, false}};
    for (const TCase& c : cases)
    {
        Environment.Popups.clear();
        Environment.Presence.clear();
        auto session = Call(sdOutgoing, 1 | 2 | 64, QStringLiteral("Bob"), QStringLiteral("200"), Guid(1));
        // A new session is already in state 1, so those rows need no first step.
        if (c.From != 1)
            session->SetState(c.From);
        // Cleared again because reaching the starting state leaves records of its own: ringing
        // prompts for an answer and connecting is reported to presence. What remains afterwards
        // comes from the ending alone.
        Environment.Popups.clear();
        Environment.Presence.clear();
        session->SetState(c.To);
        if (c.Busy)
        {
            ASSERT_EQ(Environment.Popups.size(), 1u) << c.What;
            EXPECT_EQ(Environment.Popups[0].Text, QStringLiteral("Cannot place a call. The device is busy"));
            EXPECT_EQ(Environment.Popups[0].Sound, PopupSoundFailure);
            // The session's GUID is the key under which its own popup is closed, so the busy
            // notice must not share it.
            EXPECT_NE(Environment.Popups[0].Key, GuidToStr(Guid(1))) << "a key of its own";
            EXPECT_TRUE(Environment.Presence.isEmpty()) << c.What;
        }
        else
        {
            EXPECT_TRUE(Environment.Popups.empty()) << c.What;
            // An ordinary end is reported as 8, followed by the group; -1 appears here because the
            // call has none. A busy call never connected and reports nothing.
            EXPECT_EQ(Environment.Presence, QStringList{QStringLiteral("8 -1")}) << c.What;
        }
    }
}

TEST_F(VoiceSessionTest, APbxOriginatedCallThatRingsAsksToAnswerItOrStartsItsConference)
{
    auto single = Call(sdOutgoing, 64, QStringLiteral("Bob Smith"), QStringLiteral("200"), Guid(1));
    // For a PBX-originated call, ringing means that the user's own phone rings first. So an
    // outgoing call shows a prompt here, and no incoming ring is added to Sounds.
    single->SetState(5);
    ASSERT_EQ(Environment.Popups.size(), 1u);
    EXPECT_EQ(Environment.Popups[0].Text, QStringLiteral("Answer the incoming call to initiate the outgoing bob Smith"));
    EXPECT_EQ(Environment.Popups[0].Key, GuidToStr(Guid(1)));
    EXPECT_EQ(Environment.Popups[0].Sound, PopupSoundNone);
    EXPECT_TRUE(Sounds.Added.isEmpty());
    // Once the call connects, the prompt is out of date and is closed by its key, the session's
    // GUID.
    single->SetState(4);
    EXPECT_TRUE(Environment.Closed.contains(GuidToStr(Guid(1))));

    // Conference 900 waits for two sessions, 2 and 3. When session 2 rings, it takes on the
    // conference's GUID and leaves the waiting list, while session 3 goes on waiting.
    Environment.List.Waiting.Add(Guid(900), Guid(2));
    Environment.List.Waiting.Add(Guid(900), Guid(3));
    auto party = Call(sdOutgoing, 64, QStringLiteral("Carol"), QStringLiteral("202"), Guid(2));
    party->SetLegState(LS_TRM_ALERT);
    EXPECT_TRUE(party->IsInConferenceWith(Guid(900)));
    EXPECT_FALSE(Environment.List.Waiting.IsSessionWaiting(Guid(2)));
    EXPECT_TRUE(Environment.List.Waiting.IsSessionWaiting(Guid(3)));
    EXPECT_EQ(Environment.Conferences, QStringList{GuidToStr(Guid(900)) + QStringLiteral(" 1")});
    // The one popup is still the first call's; a conference party starts its conference instead of
    // prompting.
    EXPECT_EQ(Environment.Popups.size(), 1u) << "no answer prompt for a conference party";

    // Without a session list the prompt shows.
    Environment.HasList = false;
    auto lone = Call(sdOutgoing, 64, QStringLiteral("Dave"), QStringLiteral("203"), Guid(3));
    lone->SetState(5);
    EXPECT_EQ(Environment.Popups.size(), 2u);
}

// ---- presence and sounds ---------------------------------------------------------------------

TEST_F(VoiceSessionTest, PresenceHearsConnectsAndEndsButNothingOfVoiceMailCalls)
{
    auto call = Call(sdIncoming, 1 | 2, QStringLiteral("Bob"), QStringLiteral("200"), Guid(1), Group(5));
    // Connecting is reported as 5 and disconnecting as 8, both with the call's group. Going on to
    // idle adds no second 8.
    call->SetLegState(LS_ACTIVE);
    call->SetLegState(LS_WAIT_DISC);
    call->SetLegState(LS_NULL); // from disconnected: reported already
    EXPECT_EQ(Environment.Presence, (QStringList{QStringLiteral("5 ") + GroupIdToStr(Group(5)),
                                                 QStringLiteral("8 ") + GroupIdToStr(Group(5))}));
    Environment.Presence.clear();
    // Flag 4 marks a call with the voice mail. It takes the same path from connected to idle and
    // leaves no presence record.
    auto voiceMail = Call(sdIncoming, 4);
    voiceMail->SetLegState(LS_ACTIVE);
    voiceMail->SetLegState(LS_NULL);
    EXPECT_TRUE(Environment.Presence.isEmpty());
    EXPECT_FALSE(voiceMail->IsActiveCall());
    EXPECT_TRUE(call->IsIdleOrDisconnected());
}

TEST_F(VoiceSessionTest, GoingOnHoldStartsTheHoldSoundOnce)
{
    auto call = Call(sdOutgoing, 1 | 2);
    call->SetLegState(LS_ACTIVE);
    EXPECT_TRUE(Sounds.Added.isEmpty());
    // The sound belongs to entering hold from a call that was not held. States 7, 9 and 8 follow
    // one another here without leaving hold, so one sound is added.
    call->SetLegState(LS_HOLDING);
    call->SetLegState(LS_HOLDING_ON_HOLD);
    call->SetLegState(LS_ON_HOLD);
    EXPECT_EQ(Sounds.Added, QStringList{QStringLiteral("hold")});
    // Returning to connected arms the sound again, and a hold by the far end starts it just as the
    // user's own hold does.
    call->SetLegState(LS_ACTIVE);
    call->SetLegState(LS_ON_HOLD);
    EXPECT_EQ(Sounds.Added.size(), 2);
}

// ---- display names ---------------------------------------------------------------------------

TEST_F(VoiceSessionTest, TheDisplayNameComesFromThePbxOrTheAddressBook)
{
    Environment.Names[QStringLiteral("5551234")] = QStringLiteral("Ann Lee");
    struct TCase
    {
        const char* Display;
        const char* Number;
        uint32_t Flags;
        const char* Expected;
    };
    // The book is searched when the display text is empty or contains the number, punctuation
    // aside: "(555) 1234" matches "555.1234" and becomes "Ann Lee ((555) 1234)". "555-1234" with
    // number 200 does not match and stays as it is. With no name in the book, the number takes its
    // place, as in "abc (SIP:ABC)", but a display text equal to the number is not repeated. If
    // flags 4 and 8 are both set, the ending for 8 is used.
    const TCase cases[] = {
        {"555-1234", "5551234", 0, "Ann Lee (555-1234)"},
        {"555-1234", "5551234", 8, "Ann Lee (555-1234) voicemail"},
        {"555-1234", "5551234", 4, "Ann Lee (555-1234) (to voicemail)"},
        {"555-1234", "5551234", 4 | 8, "Ann Lee (555-1234) voicemail"},
        {"Bob", "200", 0, "Bob"},
        {"Bob", "", 0, "Bob"},
        {"", "5551234", 0, "Ann Lee"},
        {"", "555 1234", 0, "Ann Lee"},
        {"", "200", 0, "200"},
        {"", "", 0, ""},
        {"Desk 5551234", "5551234", 0, "Ann Lee (Desk 5551234)"},
        {"555-1234", "200", 0, "555-1234"},
        {"(555) 1234", "555.1234", 0, "Ann Lee ((555) 1234)"},
        {"200", "200", 0, "200"},
        {"SIP:ABC", "abc", 0, "abc (SIP:ABC)"},
    };
    for (const TCase& c : cases)
    {
        auto session = Call(sdIncoming, c.Flags, QString::fromUtf8(c.Display), QString::fromUtf8(c.Number));
        EXPECT_EQ(session->GetDisplayName(), QString::fromUtf8(c.Expected)) << c.Display << " / " << c.Number;
        EXPECT_EQ(session->DisplayName(), session->GetDisplayName());
    }
}

TEST_F(VoiceSessionTest, TheDisplayNameIsKeptUntilTheCallInformationChanges)
{
    auto session = Call(sdIncoming, 0, QStringLiteral("555-1234"), QStringLiteral("5551234"));
    // The first request works out the name and keeps it. The book has no entry yet, so the kept
    // name is the bare display text.
    EXPECT_EQ(session->GetDisplayName(), QStringLiteral("555-1234"));
    // A name added to the book later does not reach the kept text; new call information has to
    // drop it first.
    Environment.Names[QStringLiteral("5551234")] = QStringLiteral("Ann Lee");
    EXPECT_EQ(session->GetDisplayName(), QStringLiteral("555-1234"));
    session->AssignCallInfo(MakeLogAddr(QString(), QStringLiteral("5551234"), QStringLiteral("555-1234")), User(3));
    EXPECT_EQ(session->GetDisplayName(), QStringLiteral("Ann Lee (555-1234)"));
    EXPECT_TRUE(session->HasEntity());
    EXPECT_EQ(session->GetNumber(), QStringLiteral("5551234"));
}

// ---- times -----------------------------------------------------------------------------------

TEST_F(VoiceSessionTest, ACallInProgressHasLastedSinceItsStartAtOnce)
{
    // The two times are in seconds, the present and the start: 1000 - 940 = 60, so the session
    // counts as started 60 seconds before the local clock. A start of 0, as in the second session
    // below, means not started and leaves the start time and offset at 0.
    auto session = TVoiceSession::CreateWithTimes(sdIncoming, NewLegSessionAddr(MakeLegId(1, 1)), 1000, 940, 1 | 2,
                                                  TGroupId());
    EXPECT_EQ(session->GetState(), ssWaiting);
    // The clock counts days, so the difference is multiplied by 86400 to get seconds. The
    // tolerance absorbs the rounding of day fractions.
    EXPECT_NEAR((Environment.Clock - session->GetStartTime()) * 86400, 60.0, 1e-3);
    session->SetLegState(LS_ACTIVE);
    // Connecting must keep the start given at creation; setting it anew would throw away the 60
    // seconds already spent.
    EXPECT_NEAR((Environment.Clock - session->GetStartTime()) * 86400, 60.0, 1e-3);
    EXPECT_NEAR(session->GetElapsedOffset() * 86400, 60.0, 1e-3);

    auto fresh = TVoiceSession::CreateWithTimes(sdIncoming, NewLegSessionAddr(MakeLegId(1, 1)), 1000, 0, 0, TGroupId());
    EXPECT_EQ(fresh->GetStartTime(), 0);
    EXPECT_EQ(fresh->GetElapsedOffset(), 0);
}

TEST_F(VoiceSessionTest, TheStartTimeIsSetOnceWhenTheCallConnects)
{
    auto session = Call(sdOutgoing, 1 | 2);
    EXPECT_EQ(session->GetStartTime(), 0);
    // Held counts as active, so the LS_ACTIVE that follows is a return from hold and not a
    // connect, and the start time stays 0.
    session->SetLegState(LS_HOLDING); // on hold before it connected: no start
    EXPECT_EQ(session->GetStartTime(), 0);
    session->SetLegState(LS_ACTIVE); // active already
    EXPECT_EQ(session->GetStartTime(), 0);
    // Ringing takes the call out of the active states, so the next connect is a real one and sets
    // the start.
    session->SetLegState(LS_TRM_ALERT);
    const TDateTime connectedAt = Environment.Clock;
    session->Connected();
    EXPECT_EQ(session->GetStartTime(), connectedAt);
    session->SetLegState(LS_HOLDING);
    // The clock moves on 30 seconds during the hold, so a start time set anew on return would
    // differ from connectedAt.
    Environment.Clock += 30.0 / 86400;
    session->SetLegState(LS_ACTIVE);
    EXPECT_EQ(session->GetStartTime(), connectedAt);
}

// ---- the rest --------------------------------------------------------------------------------

TEST_F(VoiceSessionTest, CommandsAndTransfersGoToTheCurrentStub)
{
    auto session = Call(sdOutgoing, 1 | 2);
    // The leg id that Call() gives its sessions; the stub writes it after each request, which
    // shows that the right leg was addressed.
    const QString leg = QString::number(MakeLegId(3, 4));
    EXPECT_TRUE(session->ExecuteCommand(Hold));
    EXPECT_TRUE(session->BlindTransfer(QStringLiteral("300")));
    // The stub's refusal comes back as false, but the request was made and is recorded third.
    Environment.Stub.Result = false;
    EXPECT_FALSE(session->ExecuteCommand(Park));
    EXPECT_EQ(Environment.Stub.Requests, (QStringList{QStringLiteral("Hold ") + leg,
                                                      QStringLiteral("transfer 300 ") + leg,
                                                      QStringLiteral("Park ") + leg}));
}

TEST_F(VoiceSessionTest, AParkThePbxTookNamesItsPartyForTheParkNotice)
{
    auto session = Call(sdIncoming, 1 | 2, QStringLiteral("Dave Diver"), QStringLiteral("204"));
    // Refused: nothing parks, nothing to name.
    Environment.Stub.Result = false;
    EXPECT_FALSE(session->ExecuteCommand(Park));
    Environment.Stub.Result = true;
    // An accepted Hold names nobody. With the refused Park before it, this shows that the notice
    // needs both the Park command and the PBX's consent.
    EXPECT_TRUE(session->ExecuteCommand(Hold));
    EXPECT_TRUE(Environment.Parked.isEmpty());
    EXPECT_TRUE(session->ExecuteCommand(Park));
    EXPECT_EQ(Environment.Parked, QStringList{session->GetDisplayName()});
    EXPECT_EQ(Environment.Parked.front(), QStringLiteral("Dave Diver"));
}

TEST_F(VoiceSessionTest, UpdatingTheCallInformationReplacesGuidAndFlagsAndMayTurnItOutgoing)
{
    auto session = Call(sdIncoming, 0, QStringLiteral("Bob"), QStringLiteral("200"), Guid(1));
    EXPECT_FALSE(session->IsPbxOriginated());
    // Direction is the one thing this call keeps; GUID, flags and name are all replaced.
    session->UpdateCallInfo(MakeLogAddr(QString(), QStringLiteral("201"), QStringLiteral("Ann")), TQVEntity(), Guid(2),
                            64);
    EXPECT_EQ(session->GetDirection(), sdIncoming);
    EXPECT_TRUE(session->IsPbxOriginated());
    EXPECT_TRUE(SameGuid(session->GetSessionGuid(), Guid(2)));
    EXPECT_EQ(session->GetDisplayName(), QStringLiteral("Ann"));
    // The flags are replaced and not merged: 64 is gone and 4 alone remains. The name read just
    // before must be dropped too, or "Ann" would still show in place of the new party and its
    // voice mail ending.
    session->UpdateOutgoingCallInfo(MakeLogAddr(QString(), QStringLiteral("202"), QStringLiteral("Carol")),
                                    TQVEntity(), Guid(3), 4);
    EXPECT_EQ(session->GetDirection(), sdOutgoing);
    EXPECT_EQ(session->GetFlags(), 4u);
    EXPECT_EQ(session->GetDisplayName(), QStringLiteral("Carol (to voicemail)"));
}

TEST_F(VoiceSessionTest, AnActiveCallIsOneConnectedOrHeldAndNotWithTheVoiceMail)
{
    // Runs through all states from 0 to 10, so that ringing, 5, and disconnected, 6, are shown to
    // be inactive along with those before a connect.
    for (uint8_t state = 0; state <= 10; ++state)
    {
        auto call = Call(sdOutgoing, 0);
        auto voiceMail = Call(sdOutgoing, 4);
        call->SetState(state);
        voiceMail->SetState(state);
        const bool active = state == 4 || state == 7 || state == 8 || state == 9;
        EXPECT_EQ(call->IsActiveCall(), active) << int(state);
        EXPECT_FALSE(voiceMail->IsActiveCall()) << int(state);
    }
    // A session can be addressed by a line instead of a leg. It is valid and has a null GUID until
    // call information brings one.
    auto lineCall = TVoiceSession::Create(sdOutgoing, NewLineSessionAddr(2), 0, TGroupId());
    EXPECT_TRUE(lineCall->IsValid());
    EXPECT_TRUE(IsNullGuid(lineCall->GetSessionGuid()));
    EXPECT_EQ(lineCall->GetKind(), skVoice);
    // Leg id 0 stands for no leg, so a session addressed by it is not valid.
    EXPECT_FALSE(TVoiceSession::Create(sdOutgoing, NewLegSessionAddr(0), 0, TGroupId())->IsValid());
}
