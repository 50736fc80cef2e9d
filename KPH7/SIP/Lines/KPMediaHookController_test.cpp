#include "KPMediaHookController.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HookEvent.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Event_Names.h"
#include "testing/SessionTestFakes.h"

namespace
{

using HC = KPMediaHookController;

// A line's session as the controller sees it: its state and encryption.
class LineSession final : public KPbaseSession
{
public:
    explicit LineSession(int line) : KPbaseSession(static_cast<ESL_UINT8>(line), 0)
    {
        // Starts in call, so that a line counts as still dialling only when a test says so.
        SetState(S_State_In_Call);
    }
    // Answers from a plain field, so a test can change the encryption of a line after the
    // controller exists.
    bool IsEncrypted() override { return encrypted; }
    bool encrypted = false;
};

class HookControllerTest : public ::testing::Test
{
protected:
    HookControllerTest()
    {
        for (int i = 0; i < 4; ++i)
        {
            sessions[i] = std::make_unique<LineSession>(i + 1);
            parts.lines.sessions[i] = sessions[i].get();
        }
        // Made after the sessions are in place. Its constructor already selects the ringer path,
        // so the recordings are emptied afterwards and each test starts from zero events and
        // driver calls.
        hooks = std::make_unique<HC>();
        parts.ui.Clear();
        parts.driver.calls.clear();
    }

    std::string States()
    {
        std::string s;
        for (int line = 1; line <= 4; ++line)
            s += HC::LineStateName(hooks->GetLineState(line))[0];
        return s;
    }
    std::string Specials()
    {
        std::string s;
        for (int line = 1; line <= 4; ++line)
            s += static_cast<char>('0' + hooks->GetSpecialState(line));
        return s;
    }
    std::vector<std::string> Keys()
    {
        std::vector<std::string> keys;
        // Keeps the dumps that begin with "KeyEvent", so lamp events (ButtonStateEvent) drop out
        // while the order of the keys is kept.
        for (const std::string& dump : parts.ui.Dumps())
            if (dump.rfind("KeyEvent", 0) == 0)
                keys.push_back(dump);
        return keys;
    }

    // Declared first and so destroyed last: parts.lines holds raw pointers to the sessions below,
    // and the controller goes before both.
    session_test::FakeParts parts;
    std::unique_ptr<LineSession> sessions[4];
    std::unique_ptr<HC> hooks;
};

// Line states by letter: I idle, A active, O on hold, R ringing.
int StateOf(char c)
{
    switch (c)
    {
    case 'A':
        return HC::ACTIVE;
    case 'O':
        return HC::ON_HOLD;
    case 'R':
        return HC::RINGING;
    // Takes 'I' and also any mistyped letter, which would silently set up an idle line.
    default:
        return HC::IDLE;
    }
}

// One press: the situation before it, the event, and what must hold afterwards. Rows fill the
// fields by position, so a new field needs a value at the same place in each row.
struct UpdateCase
{
    const char* name;
    ESL_UINT8 hooks;
    const char* states;   // four letters
    const char* specials; // four digits
    const char* dialing;  // lines whose session is still dialling ("1" ...)
    const char* encrypted;
    int button;
    const char* number;
    // For BN_HOOK, 0 reports the handset lifted and 1 reports it hung up; -1 reports neither and
    // simply toggles the flag.
    int argument;
    // With -1 the event is built from argument; any other value builds it with this associated
    // line instead, and argument is then not used.
    int assoc_line;
    // Expected.
    ESL_UINT8 hooks_after;
    const char* states_after;
    const char* specials_after;
    // Compared only when number is given; in rows with a null number either value passes.
    bool number_kept;
    // Counts lamp events and keys together: 3 in HookOffTakesIdleLine is two lamp events plus one
    // KeyEvent.
    size_t ui_events; // every event posted to the user-interface manager
    // The full dump text of the one KeyEvent expected; with "" a single posted key fails the case.
    const char* key;  // the KeyEvent posted, or ""
};

class UpdateControllerTable : public HookControllerTest,
                              public ::testing::WithParamInterface<UpdateCase>
{
};

// Short names that let a row combine flags: P | Spk is 0x03, handset and speaker both off hook.
constexpr ESL_UINT8 P = HC::PR_HOOK, Spk = HC::SPKR, H2 = HC::SEC_HOOK;

const UpdateCase kCases[] = {
    // BN_HOOK whose argument disagrees with the handset: ignored.
    {"HookOffWhileOffIsIgnored", P, "AIII", "0000", "", "", BN_HOOK, nullptr, 0, -1, P, "AIII",
     "0000", true, 0, ""},
    {"HookOnWhileOnIsIgnored", 0, "IIII", "0000", "", "", BN_HOOK, nullptr, 1, -1, 0, "IIII",
     "0000", true, 0, ""},
    // Lifting the handset takes the first idle line; argument 0 also asks
    // for the soft hook, -1 is never ignored.
    {"HookOffTakesIdleLine", 0, "IIII", "0000", "", "", BN_HOOK, nullptr, 0, -1, P, "AIII", "0000",
     true, 3, "KeyEvent: tkey=0, btn=BN_SOFT_HOOK"},
    {"HookToggleAnswersRinging", 0, "IIRI", "0000", "", "", BN_HOOK, nullptr, -1, -1, P, "IIAI",
     "0000", true, 2, ""},
    {"HookOffWithHeldLineTakesNone", 0, "IOII", "0000", "", "", BN_HOOK, nullptr, -1, -1, P, "IOII",
     "0000", true, 2, ""},
    {"HookOnReleasesActiveLine", P, "AIII", "0000", "", "", BN_HOOK, nullptr, 1, -1, 0, "IIII",
     "0000", true, 2, ""},
    // The associated ringing line wins over the first ringing one.
    {"SpeakerAnswersAssociatedLine", 0, "IRRI", "0000", "", "", BN_SPEAKER, nullptr, -1, 3, Spk,
     "IRAI", "0000", true, 2, ""},
    {"SpeakerOffReleasesConference", Spk, "AAII", "1100", "", "", BN_SPEAKER, nullptr, -1, -1, 0,
     "IIII", "0000", true, 2, ""},
    {"HeadsetOffTakesIdleLine", 0, "IIII", "0000", "", "", BN_HOOK2, nullptr, -1, -1, H2, "AIII",
     "0000", true, 2, ""},
    // BN_SEND without a number changes nothing and posts nothing.
    {"SendWithoutNumber", 0, "IIII", "0000", "", "", BN_SEND, nullptr, -1, -1, 0, "IIII", "0000",
     false, 0, ""},
    {"SendLiftsOnSpeaker", 0, "IIII", "0000", "", "", BN_SEND, "201", -1, -1, Spk, "AIII", "0000",
     true, 2, ""},
    {"RedialWhileOffHook", P, "IIII", "0000", "", "", BN_REDIAL, "201", -1, -1, P, "AIII", "0000",
     true, 2, ""},
    // Line keys.
    {"LineKeyAnswersRingingDiscardingNumber", 0, "IRII", "0000", "", "", BN_CALL2, "5", -1, -1, Spk,
     "IAII", "0000", false, 2, ""},
    {"LineKeySwitchesFromActiveLine", P, "AOII", "0000", "", "", BN_CALL2, nullptr, -1, -1, P,
     "IAII", "0000", false, 2, ""},
    {"LineKeyLeavesConference", P, "AOAI", "1010", "", "", BN_CALL2, nullptr, -1, -1, P, "IAII",
     "0000", false, 2, ""},
    {"OwnLineKeyHangsUp", P | Spk, "AIII", "0000", "", "", BN_CALL1, nullptr, -1, -1, P, "IIII",
     "0000", false, 2, ""},
    {"LineKeyOfDialingConferenceWithNumberTakesNone", P, "AAII", "1100", "2", "", BN_CALL2, "7", -1,
     -1, P, "AAII", "1100", true, 2, ""},
    // BN_CONF without an active line.
    {"ConfWithOneHeldAsksForConsult", 0, "IOII", "0000", "", "", BN_CONF, nullptr, -1, -1, Spk,
     "IOII", "0000", false, 3, "KeyEvent: tkey=269, btn=BN_NONE"},
    {"ConfJoinsTwoHeldPlain", 0, "OOII", "0000", "", "", BN_CONF, nullptr, -1, -1, Spk, "AAII",
     "1100", false, 2, ""},
    {"ConfIgnoredForMixedEncryption", 0, "OOII", "0000", "", "2", BN_CONF, nullptr, -1, -1, 0,
     "OOII", "0000", false, 0, ""},
    // BN_CONF with an active line.
    {"ConfAddsHeldToActive", P, "AOII", "0000", "", "", BN_CONF, nullptr, -1, -1, P, "AAII", "1100",
     false, 2, ""},
    {"ConfWhileDialingIgnored", P, "AOII", "0000", "1", "", BN_CONF, nullptr, -1, -1, P, "AOII",
     "0000", false, 0, ""},
    {"ConfOfEncryptedWithoutEncryptedPeerIgnored", P, "AOII", "0000", "", "1", BN_CONF, nullptr, -1,
     -1, P, "AOII", "0000", false, 0, ""},
    // Mixed held calls: the active line enters alone, none of the others.
    {"ConfNeverJoinsMixedEncryption", P, "AOOI", "0000", "", "2", BN_CONF, nullptr, -1, -1, P,
     "AOOI", "1000", false, 2, ""},
};

// Builds the row's situation, sends one press and compares everything the controller exposes.
// Ignored presses run through the same checks, with the after columns equal to the before ones.
TEST_P(UpdateControllerTable, AppliesThePress)
{
    const UpdateCase& c = GetParam();
    // Set before the lines, because SetLineState re-applies the audio path and should choose it
    // from the row's hooks.
    hooks->SetHookFlags(c.hooks);
    for (int line = 1; line <= 4; ++line)
    {
        hooks->SetLineState(line, StateOf(c.states[line - 1]));
        // The hold list is filled by hand here. Lines are added in ascending order, so the highest
        // held line counts as the most recent: "AOOI" gives the list 3, 2.
        if (hooks->GetLineState(line) == HC::ON_HOLD)
            hooks->AddLineToHoldList(line);
        hooks->SetSpecialState(line, c.specials[line - 1] - '0');
        const std::string mark(1, static_cast<char>('0' + line));
        if (std::string(c.dialing).find(mark) != std::string::npos)
            sessions[line - 1]->SetState(KPbaseSession::S_State_Dialing);
        sessions[line - 1]->encrypted = std::string(c.encrypted).find(mark) != std::string::npos;
    }
    // Discards whatever the setup posted, since ui_events must count the press alone.
    parts.ui.Clear();

    HookEvent event(c.button, c.number, c.argument);
    HookEvent assoc(c.button, c.number, HookEvent::AssocLine{c.assoc_line});
    // A reference, not a copy: UpdateController may discard the number, and the check below must
    // see that same event.
    HookEvent& press = c.assoc_line != -1 ? assoc : event;
    hooks->UpdateController(press);

    EXPECT_EQ(c.hooks_after, hooks->GetHookFlags());
    EXPECT_EQ(c.states_after, States());
    EXPECT_EQ(c.specials_after, Specials());
    if (c.number)
    {
        EXPECT_EQ(c.number_kept, press.GetNumber() != nullptr);
    }
    EXPECT_EQ(c.ui_events, parts.ui.Count()) << ::testing::PrintToString(parts.ui.Dumps());
    std::vector<std::string> keys = Keys();
    if (*c.key)
    {
        EXPECT_EQ(std::vector<std::string>{c.key}, keys);
    }
    else
    {
        EXPECT_TRUE(keys.empty());
    }
    // A line that became active leaves the hold list.
    for (ESL_UINT8 held : hooks->GetHoldList())
        EXPECT_EQ(HC::ON_HOLD, hooks->GetLineState(held));
}

// The row name becomes the last part of the test's name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Branches, UpdateControllerTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<UpdateCase>& info)
                         { return info.param.name; });

TEST_F(HookControllerTest, DisagreeingHookIsLoggedAndSendWithoutNumberLogsOnlyTheDump)
{
    KP::DebugLevelScope level(KP::DG_SIP);
    KP::DebugCapture capture;
    // The flag already says off hook, so argument 0 brings no change; toggling on it would hang up
    // instead.
    hooks->SetHookFlags(HC::PR_HOOK);
    HookEvent off(BN_HOOK, nullptr, 0);
    hooks->UpdateController(off);
    // The expected text stops after the argument, leaving the rest of the event's dump free to
    // change.
    EXPECT_TRUE(capture.Contains(
        "[INFO] Synchronizing hooks - ignore HookEvent: KP_Hook_Event(BN_HOOK NULL, 0"));
    // Without this the checks below would also search the lines of the first press.
    capture.Clear();
    HookEvent send(BN_SEND, nullptr, -1);
    hooks->UpdateController(send);
    EXPECT_TRUE(capture.Contains("Hook Info: BN_SEND. DNIS: NULL"));
    EXPECT_TRUE(capture.Contains("UpdateController: btn=BN_SEND active line=0"));
    EXPECT_FALSE(capture.Contains("IsGoingOnHook"));
}

// The state in these events is that of the hook, not of the lamp: "off" means the speaker is off
// hook, that is in use, and "on" means the headset is on hook. One press reports both buttons,
// which accounts for the two events found in most table rows.
TEST_F(HookControllerTest, HookPressesPostTheLampsOfSpeakerAndHeadset)
{
    HookEvent speaker(BN_SPEAKER, nullptr, -1);
    hooks->UpdateController(speaker);
    EXPECT_EQ((std::vector<std::string>{"ButtonStateEvent(BN_SPEAKER: off)",
                                        "ButtonStateEvent(BN_HOOK2: on)"}),
              parts.ui.Dumps());
}

// Walks one controller through successive flag settings, so each expectation depends on the path
// left by the step before.
TEST_F(HookControllerTest, AudioPathFollowsHooksAndActiveLine)
{
    EXPECT_EQ(HC::AP_Ringer, hooks->GetAudioPath());
    hooks->SetHookFlags(HC::SPKR);
    // SetLineState re-applies the path by itself; SetHookFlags does not, hence the UpdateAudioPath
    // calls after the later flag changes.
    hooks->SetLineState(1, HC::ACTIVE);
    EXPECT_EQ(HC::AP_Speaker, hooks->GetAudioPath());
    hooks->SetHookFlags(HC::SPKR | HC::SEC_HOOK);
    hooks->UpdateAudioPath(false);
    EXPECT_EQ(HC::AP_Handset, hooks->GetAudioPath()); // no separate headset device
    parts.driver.secondary = true;
    hooks->UpdateAudioPath(false);
    EXPECT_EQ(HC::AP_Headset, hooks->GetAudioPath());
    hooks->SetHookFlags(0);
    hooks->UpdateAudioPath(false);
    EXPECT_EQ(HC::AP_Headset, hooks->GetAudioPath()); // no flag: unchanged
    hooks->SetHookFlags(HC::SEC_HOOK);
    parts.driver.calls.clear();
    // The headset path is already selected, so an unforced update makes no driver call; the forced
    // one below repeats the selection, where 1 is AP_Headset.
    hooks->UpdateAudioPath(false);
    EXPECT_TRUE(parts.driver.calls.empty());
    hooks->UpdateAudioPath(true);
    EXPECT_EQ(std::vector<std::string>{"SelectCodec 1"},
              parts.driver.calls); // forced to the driver again
}

// Tries the four combinations of connected audio and paging; only connected without paging mutes
// the ringer.
TEST_F(HookControllerTest, RingerIsMutedOnlyWhileAudioIsConnectedAndNoPagePlays)
{
    struct
    {
        bool connected;
        bool paging;
        bool muted;
    } cases[] = {
        {false, false, false}, {true, false, true}, {true, true, false}, {false, true, false}};
    for (const auto& c : cases)
    {
        session_test::RecordingAudio audio;
        if (c.connected)
            audio.Connect(KP::AP_Rtp, 0, KP::AP_Codec, 0);
        audio.paging = c.paging;
        // Copies the current parts and replaces just the audio, so the driver calls still land in
        // the fixture's recording.
        KP::SessionParts swapped = KP::GetSessionParts();
        swapped.audio = &audio;
        const KP::SessionParts* before = KP::SetSessionParts(&swapped);
        // Leaves the ringer first, so that selecting it below is a real change of path in each
        // round.
        hooks->SetAudioPath(HC::AP_Speaker);
        parts.driver.calls.clear();
        hooks->SetAudioPath(HC::AP_Ringer);
        // Must happen before the round ends, because swapped and audio are locals of the loop body
        // and the global pointer would outlive them.
        KP::SetSessionParts(before);
        // The order matters: volume 0 is set on path 3 (AP_Ringer) before that path is selected,
        // so the ringer is silent from the start.
        const std::vector<std::string> muted{"CodecVol 3 0", "SelectCodec 3"};
        const std::vector<std::string> plain{"SelectCodec 3"};
        EXPECT_EQ(c.muted ? muted : plain, parts.driver.calls) << c.connected << c.paging;
        EXPECT_EQ(c.muted ? 1 : 0, audio.idle_checks);
    }
}

TEST_F(HookControllerTest, HoldListKeepsEachLineOnceMostRecentFirst)
{
    hooks->AddLineToHoldList(2);
    hooks->AddLineToHoldList(3);
    // Adding a listed line moves it to the front instead of listing it twice: the list goes 2,
    // then 3 2, then 2 3.
    hooks->AddLineToHoldList(2);
    EXPECT_EQ((std::list<ESL_UINT8>{2, 3}), hooks->GetHoldList());
    EXPECT_EQ(2, hooks->GetLastHeldLine());
    hooks->DeleteLineFromHoldList(4); // absent: nothing
    hooks->DeleteLineFromHoldList(2);
    EXPECT_EQ(3, hooks->GetLastHeldLine());
}

TEST_F(HookControllerTest, TwoLineConferenceDissolvesWhenOneLeaves)
{
    hooks->AddToConference(1);
    hooks->AddToConference(2);
    hooks->SetLineParked(2); // parked in the conference: 5
    EXPECT_EQ(HC::SS_ParkedInConference, hooks->GetSpecialState(2));
    hooks->RemoveFromConference(1);
    EXPECT_EQ(HC::SS_None, hooks->GetSpecialState(1));
    EXPECT_EQ(HC::SS_Parked, hooks->GetSpecialState(2));
    EXPECT_EQ(0, hooks->GetInConfLinesCount());
}

// A consult call needs an idle line. With none, the call must fail without side effects: the
// conference keeps its two lines and no key is posted.
TEST_F(HookControllerTest, ConsultCallRefusedWithAllLinesBusy)
{
    for (int line = 1; line <= 4; ++line)
        hooks->SetLineState(line, HC::ACTIVE);
    hooks->AddToConference(1);
    hooks->AddToConference(2);
    EXPECT_FALSE(hooks->ActivateConsultCall());
    EXPECT_EQ(2, hooks->GetInConfLinesCount());
    EXPECT_TRUE(Keys().empty());
}

TEST_F(HookControllerTest, ConsultCallOfAConferenceWithoutHeldLines)
{
    hooks->SetLineState(1, HC::ACTIVE);
    hooks->AddToConference(1);
    EXPECT_TRUE(hooks->ActivateConsultCall());
    EXPECT_EQ(HC::ACTIVE, hooks->GetLineState(2));
    EXPECT_TRUE(hooks->IsLineInConference(2));
    EXPECT_EQ(std::vector<std::string>{"KeyEvent: tkey=0, btn=BN_SOFT_HOOK"}, Keys());
}

TEST_F(HookControllerTest, MixedEncryptionIsNeverJoined)
{
    hooks->SetLineState(1, HC::ON_HOLD);
    hooks->SetLineState(2, HC::ON_HOLD);
    sessions[0]->encrypted = true;
    EXPECT_FALSE(hooks->AddAllEligibleToConf());
    EXPECT_EQ(0, hooks->GetInConfLinesCount());
}

TEST_F(HookControllerTest, EncryptedConferenceNeedsNoConsultCall)
{
    hooks->SetLineState(1, HC::ACTIVE);
    hooks->AddToConference(1);
    sessions[0]->encrypted = true;
    EXPECT_FALSE(hooks->AddAllEligibleToConf());
    EXPECT_EQ(HC::IDLE, hooks->GetLineState(2));
}

TEST_F(HookControllerTest, IncomingLineNeedsAnIdleDefaultSession)
{
    EXPECT_EQ(1, hooks->ReserveIncomingLine());
    EXPECT_EQ(HC::RINGING, hooks->GetLineState(1));
    for (int line = 2; line <= 4; ++line)
        hooks->SetLineState(line, HC::ACTIVE);
    EXPECT_EQ(0, hooks->ReserveIncomingLine());
    hooks->ClearRinging(1);
    parts.lines.sessions[0] = nullptr;
    EXPECT_EQ(0, hooks->ReserveIncomingLine());
    // A failed reservation must leave the line idle, or it would ring with no call behind it.
    EXPECT_EQ(HC::IDLE, hooks->GetLineState(1));
}

TEST_F(HookControllerTest, ToggleHoldOfHeldLineLiftsOnSpeakerAndClearsTransfer)
{
    hooks->SetLineState(2, HC::ACTIVE);
    // From active, the toggle holds the line and enters it in the hold list; the second toggle
    // below undoes both.
    hooks->ToggleHold(2);
    EXPECT_EQ(HC::ON_HOLD, hooks->GetLineState(2));
    EXPECT_EQ(2, hooks->GetLastHeldLine());
    hooks->SetSpecialState(2, HC::SS_Transferred);
    hooks->SetSpecialState(3, HC::SS_TransferConsult);
    parts.ui.Clear();
    hooks->ToggleHold(2);
    EXPECT_EQ(HC::ACTIVE, hooks->GetLineState(2));
    EXPECT_TRUE(hooks->GetHoldList().empty());
    EXPECT_TRUE(hooks->IsSpeakerOn());
    // No hook was off, so retrieving the line turns the speaker on to give it an audio path. A
    // single event is posted here, unlike the two of a speaker key press.
    EXPECT_EQ(std::vector<std::string>{"ButtonStateEvent(BN_SPEAKER: off)"}, parts.ui.Dumps());
    EXPECT_EQ("0000", Specials());
}

TEST_F(HookControllerTest, DropHeldLineSwitchesSpeakerOffWhenNoLineIsActive)
{
    hooks->SetHookFlags(HC::SPKR);
    hooks->SetLineState(3, HC::ON_HOLD);
    hooks->AddLineToHoldList(3);
    hooks->DropHeldLine(3);
    EXPECT_EQ(HC::IDLE, hooks->GetLineState(3));
    EXPECT_TRUE(hooks->AllHooksOn());
    EXPECT_EQ(std::vector<std::string>{"ButtonStateEvent(BN_SPEAKER: on)"}, parts.ui.Dumps());
}

TEST_F(HookControllerTest, CompleteLineResetKeepsTheHandset)
{
    hooks->SetHookFlags(HC::PR_HOOK | HC::SPKR);
    hooks->SetLineState(1, HC::ON_HOLD);
    hooks->AddLineToHoldList(1);
    hooks->SetSpecialState(1, HC::SS_Transferred);
    hooks->SetSpecialState(2, HC::SS_TransferConsult);
    hooks->CompleteLineReset(1);
    EXPECT_EQ(HC::PR_HOOK, hooks->GetHookFlags());
    EXPECT_EQ("IIII", States());
    EXPECT_EQ("0000", Specials());
    EXPECT_TRUE(hooks->GetHoldList().empty());
    EXPECT_TRUE(hooks->AllLinesIdle());
}

TEST_F(HookControllerTest, TransferConsultAndItsCancel)
{
    hooks->SetLineState(1, HC::ACTIVE);
    hooks->StartTransferConsult();
    EXPECT_EQ(1, hooks->GetTransferredLine());
    EXPECT_EQ(2, hooks->GetTransferConsultLine());
    EXPECT_EQ(2, hooks->GetPendingConsultLine());
    // Frees the consult line and removes the transfer marks, so a later transfer can start afresh.
    hooks->CancelTransferConsult();
    EXPECT_EQ(HC::IDLE, hooks->GetLineState(2));
    EXPECT_EQ(0, hooks->GetTransferredLine());
}

TEST_F(HookControllerTest, QueriesOfLinesAndButtons)
{
    EXPECT_EQ(BN_CALL3, HC::LineToButton(3));
    EXPECT_EQ(BN_NONE, HC::LineToButton(0));
    EXPECT_EQ(4, HC::ButtonToLine(BN_CALL4));
    EXPECT_EQ(0, HC::ButtonToLine(BN_HOLD));
    EXPECT_FALSE(hooks->IsLineActive(5));
    EXPECT_STREQ("UNKNOWN", HC::LineStateName(7));
    EXPECT_STREQ("No Special State", HC::SpecialStateName(9));
    hooks->SetLineState(2, HC::ACTIVE);
    hooks->SetLineState(4, HC::ACTIVE);
    KPLineSet set;
    hooks->GetActiveLineSet(set);
    EXPECT_EQ(2u, set.Count());
    EXPECT_TRUE(set.Contains(4));
    set.Add(4);
    set.Add(9);
    EXPECT_EQ(2u, set.Count());
}

} // namespace
