#include "KPSession.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "ButtonEvent.h"
#include "IPC_SoftPhone_UI.h"
#include "KPConfigAccessors.h"
#include "KPMediaHookController.h"
#include "KPMediaInfo.h"
#include "KPSessionRtpLines.h"
#include "KP_Event_Names.h"
#include "KP_Debug_Capture.h"
#include "KP_Debug_Level.h"
#include "KP_Fake_Clock.h"
#include "KP_RTP_Monitor.h"
#include "testing/SessionTestFakes.h"
#include "testing/SipTestFakes.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"

namespace
{

using session_test::FakeMikey;
using session_test::FakeParts;
using session_test::ClearLines;
using session_test::RecordingAudio;
using HC = KPMediaHookController;

// Puts the one hook controller back to idle lines around each test.
class SessionTest : public ::testing::Test
{
protected:
    SessionTest()
    {
        {
            // The write accessor sits in a block of its own, so it is gone before the session is
            // built. The device id must be set by then: it becomes the front part of the identity
            // that the MIKEY fake is given.
            KP::sip_configWriteAccessor sip;
            sip->device_id = "KIPA0042";
        }
        ClearLines();
        session = std::make_unique<KPSession>(2);
        // A plain pointer to the fake that came with the session just built. It is fetched here,
        // before a test builds a second session, and must not be used after the session is gone.
        mikey = FakeParts::LastMikey();
        for (int i = 0; i < 4; ++i)
            parts.lines.sessions[i] = i == 1 ? session.get() : nullptr;
        // Drops what the construction itself may have recorded, since many tests compare the
        // complete list of events or audio calls.
        parts.ui.Clear();
        parts.audio.calls.clear();
        KP::RTP_Monitor::instance()->ClearRecords();
    }
    ~SessionTest() override
    {
        // The session goes while the fakes in parts still exist, because its end still calls them,
        // for example to delete its RTP session. The lines are cleared after that, so nothing the
        // session does at its end can leave a line changed.
        session.reset();
        ClearLines();
    }
    int Rtp() const { return session->GetRtpSession(); }
    // The unused int only tells this overload from the one above: Rtp() is the number of the RTP
    // session, Rtp(0) its endpoint name as the audio fake records it.
    std::string Rtp(int) const
    {
        return RecordingAudio::Name(KP::AP_Rtp, session->GetRtpSession());
    }
    // The mixer port that carries the same number as the line's RTP session. In a conference the
    // call's audio passes through it, while the device uses Mixer:4.
    std::string MixerOwn() const
    {
        return RecordingAudio::Name(KP::AP_Mixer, session->GetRtpSession());
    }

    // Declared before the session, so the fakes exist when the session is built and outlive it
    // when the members are destroyed.
    FakeParts parts;
    std::unique_ptr<KPSession> session;
    FakeMikey* mikey = nullptr;
};

// --- model ---------------------------------------------------------------

TEST_F(SessionTest, BuiltIdleWithRtpSessionAndIdentity)
{
    EXPECT_EQ(KPbaseSession::S_State_Idle, session->GetState());
    EXPECT_STREQ("S_State_Idle", session->GetStateName());
    EXPECT_EQ(2, session->GetLine());
    EXPECT_TRUE(session->IsDefaultSession());
    // The session has registered itself as the listener of exactly one RTP session;
    // DigitReceivedGoesToTheClient uses that entry to play the RTP side.
    ASSERT_EQ(1u, parts.rtp.listeners.size());
    EXPECT_NE(nullptr, dynamic_cast<KP::RTPCallListener*>(parts.rtp.listeners[0]));
    // The first RTP session has number 0, so 0 is a valid id here and cannot serve as a sign for
    // "none".
    EXPECT_EQ(0, Rtp());
    EXPECT_TRUE(session->IsRtpStopped());
    EXPECT_TRUE(session->IsEncryptRetryAllowed());
    EXPECT_STREQ("KIPA0042@10.0.0.2", mikey->own_nai().c_str());
    EXPECT_FALSE(session->IsActive());
    EXPECT_EQ(KSP_LS_IDLE, session->GetLineState());
}

TEST_F(SessionTest, ReserveOnlyFromIdle)
{
    session->Reserve();
    EXPECT_EQ(KPbaseSession::S_State_Idle_Reserved, session->GetState());
    session->SetState(KPbaseSession::S_State_In_Call);
    // Has to be ignored during a call. It must also leave the remembered previous state alone,
    // which the RestoreState below proves: had this call stored In_Call as the previous state, the
    // restore would give In_Call and not Idle_Reserved.
    session->Reserve();
    EXPECT_EQ(KPbaseSession::S_State_In_Call, session->GetState());
    EXPECT_EQ(KPbaseSession::S_State_Idle_Reserved,
              [&]
              {
                  session->RestoreState();
                  return session->GetState();
              }());
}

TEST_F(SessionTest, ResetPostsItsTwoEventsAlsoWhenIdle)
{
    // No call has taken place, yet both events are expected, in this order. A client may therefore
    // receive them for a line that was idle already.
    session->Reset();
    EXPECT_EQ((std::vector<int>{KP_Tel_Disconnected_Ev_Type, KP_Tel_Encrypt_Off_Ev_Type}),
              parts.ui.TelephonyTypes());
    EXPECT_EQ(1, mikey->resets);
    EXPECT_TRUE(parts.rtp.deleted.empty()); // the RTP session was not running
}

// The RTP session a line is made with takes datagrams on the line's port
// before any call (a call's end deletes it; a line never in a call keeps
// it): the line's end deletes it, so that none is left to call the line
// once it is gone.
TEST_F(SessionTest, ALineNeverInACallDeletesItsRtpSessionWhenGone)
{
    auto line = std::make_unique<KPSession>(3);
    // Read while the line exists, because the comparison comes after its destruction.
    const int id = line->GetRtpSession();
    line->Reset();
    EXPECT_TRUE(parts.rtp.deleted.empty()) << "kept between calls";
    line.reset();
    EXPECT_EQ(std::vector<int>{id}, parts.rtp.deleted);
}

TEST_F(SessionTest, ResetAfterACallClearsItAll)
{
    // Up to SetState the test fills in what a call can leave in a session: key, talk time,
    // encryption, end cause, kind, SDP, media and party. A new per-call field of the session
    // belongs here and in the checks below.
    HC::instance()->SetLineState(2, HC::ACTIVE);
    session->SetCallKey(static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey))));
    // Both pointers of the key are set by hand, so that Reset, which drops the key, does not meet
    // leftover memory contents.
    static_cast<SipCallKey*>(session->GetCallKey())->key = nullptr;
    static_cast<SipCallKey*>(session->GetCallKey())->message = nullptr;
    session->SetActive(1);
    session->StartTalkTime();
    session->StartTalkTime(); // once per call
    session->SetEncrypted(true);
    session->SetEndCause(1);
    session->SetCallKind(KPSession::CK_Paging);
    session->SetSdpOrigin("o=- 1 1 IN IP4 10.0.0.9");
    KPMediaInfo media;
    // Family, port and address in the order of a sockaddr_in, port and address in network byte
    // order: 0x0A000009 is 10.0.0.9.
    media.remote_address = {AF_INET, htons(4000), htonl(0x0A000009)};
    session->SetRemoteMedia(&media);
    // Starts the RTP stream. That is why the Reset below deletes the RTP session and writes a
    // monitor record, while the Reset of an idle line does neither.
    session->SetDestination(media);
    KPPartyAddress party;
    party.SetAddress("201");
    party.SetDisplayName("Bob");
    session->SetRemoteParty(party);
    session->SetState(KPbaseSession::S_State_Error);
    // SetActive(1) has posted its own event; without this the list at the end would hold more than
    // the two events of Reset.
    parts.ui.Clear();

    session->Reset();

    EXPECT_EQ(KPbaseSession::S_State_Idle, session->GetState());
    EXPECT_EQ(HC::IDLE, HC::instance()->GetLineState(2)); // CompleteLineReset from the error state
    EXPECT_EQ(nullptr, session->GetCallKey());
    EXPECT_FALSE(session->IsActive());
    EXPECT_FALSE(session->IsEncrypted());
    EXPECT_FALSE(session->IsPaging());
    EXPECT_EQ(0, session->GetEndCause());
    EXPECT_EQ(nullptr, session->GetSdpOrigin());
    EXPECT_EQ(nullptr, session->GetRemoteMedia());
    EXPECT_STREQ("", session->GetRemoteParty().GetAddress().c_str());
    EXPECT_STREQ("", session->GetRemoteParty().GetDisplayName().c_str());
    // Two calls of StartTalkTime count as one start, and Reset supplies the matching single stop.
    EXPECT_EQ(1, parts.manager.talk_starts);
    EXPECT_EQ(1, parts.manager.talk_stops);
    // The id can still be read after the reset, although the RTP session behind it was deleted.
    EXPECT_EQ(std::vector<int>{Rtp()}, parts.rtp.deleted);
    EXPECT_TRUE(session->IsRtpStopped());
    std::vector<KP::RtpInfo> records;
    KP::RTP_Monitor::instance()->GetRecords(records);
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(2u, records[0].line);
    EXPECT_EQ((std::vector<int>{KP_Tel_Disconnected_Ev_Type, KP_Tel_Encrypt_Off_Ev_Type}),
              parts.ui.TelephonyTypes());
}

// Only a real change counts: the second SetActive(1) posts nothing, and SetActive(0) on an
// inactive line leaves the audio alone. Leaving an active line takes down both directions of its
// media and clears the flags.
TEST_F(SessionTest, SetActivePostsOnceAndResetsMediaWhenLeft)
{
    session->SetActive(0); // inactive already: media untouched
    EXPECT_TRUE(parts.audio.calls.empty());
    session->SetActive(1);
    session->SetActive(1);
    EXPECT_EQ(std::vector<int>{KP_Tel_Line_Activated_Ev_Type}, parts.ui.TelephonyTypes());
    session->StartMedia();
    session->SetActive(0);
    EXPECT_FALSE(session->IsActive());
    EXPECT_EQ(0, session->GetMediaFlags());
    EXPECT_EQ("none", parts.audio.SourceOf(KP::AP_Rtp, Rtp()));
    EXPECT_EQ("none", parts.audio.SourceOf(KP::AP_Codec, 0));
}

// The session holds a key, not the call object itself. GetCallObject looks the key up in the
// manager on each request, so a key whose entry is gone gives null and not a stale pointer.
TEST_F(SessionTest, CallObjectOfADroppedKeyIsNull)
{
    EXPECT_EQ(nullptr, session->GetCallObject());
    auto* key = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
    key->key = nullptr;
    key->message = nullptr;
    session->SetCallKey(key);
    EXPECT_EQ(nullptr, session->GetCallObject());              // the table has no such entry
    auto* call = reinterpret_cast<Sdf_st_callObject*>(&parts); // never dereferenced
    parts.manager.calls[key] = call;
    EXPECT_EQ(call, session->GetCallObject());
    // The argument asks for the auxiliary call, which has a key of its own; with none set the
    // answer is null even though the main call is known.
    EXPECT_EQ(nullptr, session->GetCallObject(true));
}

TEST_F(SessionTest, CallDurationAtTheEndIsTheStoredOne)
{
    KP::FakeClock clock;
    // Puts the fake clock in place for this block, so the durations are exact and the test does
    // not have to wait.
    KP::FakeClock::Scope scope(clock);
    EXPECT_EQ(0, session->GetCallDuration()); // not started
    session->MarkCallStart();
    clock.Advance(30000);
    EXPECT_EQ(30000, session->GetCallDuration());
    session->SetState(KPbaseSession::S_State_Call_End);
    // MarkCallStart means something else in Call_End: it freezes the 30000 reached so far. The
    // next 60000 on the clock are not added, so the answer stays 30000 and does not become 90000.
    session->MarkCallStart(); // the start becomes the duration
    clock.Advance(60000);
    EXPECT_EQ(30000, session->GetCallDuration());
}

TEST_F(SessionTest, StateNamesAndDialCharacters)
{
    // The valid states run from 0 to 14. The neighbours 15 and -1 check both ends of the range,
    // where a missing test would read outside the name table.
    EXPECT_STREQ("S_State_Uninitialized", KPbaseSession::GetStateName(0));
    EXPECT_STREQ("S_State_Encrypt_Trans", KPbaseSession::GetStateName(14));
    EXPECT_STREQ("Unknown", KPbaseSession::GetStateName(15));
    EXPECT_STREQ("Unknown", KPbaseSession::GetStateName(-1));
    // The hook button stands for the buttons without a dial character; the result for it is 0, not
    // the character '0'.
    const std::pair<int, char> keys[] = {{BN_ONE, '1'},  {BN_NINE, '9'},  {BN_ZERO, '0'},
                                         {BN_STAR, '*'}, {BN_POUND, '#'}, {BN_HOOK, 0}};
    for (const auto& key : keys)
        EXPECT_EQ(key.second, KPbaseSession::KeyButtonToDialChar(key.first)) << key.first;
}

TEST_F(SessionTest, DigitReceivedGoesToTheClient)
{
    // Calls the listener as the RTP side would on a received digit. The 2 in the expected dump is
    // the line, the 7 the digit.
    parts.rtp.listeners[0]->DtmfNotification('7');
    EXPECT_EQ(std::vector<std::string>{"DtmfRcvEvent[2]:7"}, parts.ui.Dumps());
}

TEST_F(SessionTest, RetransmissionTimeoutEndsTheLine)
{
    HC* hooks = HC::instance();
    hooks->SetLineState(2, HC::ACTIVE);
    hooks->SetSpecialState(2, HC::SS_Transferred);
    hooks->SetLineState(3, HC::ACTIVE);
    hooks->SetSpecialState(3, HC::SS_TransferConsult);
    auto* call = reinterpret_cast<Sdf_st_callObject*>(&parts);
    session->NotifyRetransmissionTimeout(call);
    EXPECT_EQ("IIII", std::string(1, HC::LineStateName(hooks->GetLineState(1))[0]) +
                          HC::LineStateName(hooks->GetLineState(2))[0] +
                          HC::LineStateName(hooks->GetLineState(3))[0] +
                          HC::LineStateName(hooks->GetLineState(4))[0]);
    EXPECT_EQ(std::vector<int>{1}, parts.lines.controller_states); // SM_State_Idle
    EXPECT_EQ(std::vector<Sdf_st_callObject*>{call}, parts.manager.freed);
    EXPECT_EQ(KPbaseSession::S_State_Idle, session->GetState());
}

TEST_F(SessionTest, SecondCallRingTimerPostsItsEventToTheSessionManager)
{
    // This test needs a real timer thread, since the event is posted from the timer's expiry and
    // not from the call that starts it. A delay of 0 makes it due at once.
    parts.timer.StartTimerThreads(1, "Test");
    session->StartSecondCallRingTimer(0);
    EXPECT_TRUE(sip_test::WaitFor([&] { return parts.manager.PostedCount() == 1; }));
    // The thread is stopped before the posted list is read directly, so that nothing can be added
    // to it during the checks.
    parts.timer.StopTimerThreads();
    ASSERT_EQ(1u, parts.manager.posted.size());
    auto* event = dynamic_cast<SecondCallRingTimerEvent*>(parts.manager.posted[0]);
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(KP_Session_Event, event->GetType());
    EXPECT_EQ(session.get(), event->GetSession());
}

// --- media ---------------------------------------------------------------

TEST_F(SessionTest, MutedSendingFeedsTheMuteToneUntilUnmuted)
{
    // Mute comes first here. A later SetSending then connects the mute tone in place of the
    // microphone and notes the wish to send as MF_SendRequested; unmuting turns that into
    // MF_Sending and connects Codec:0.
    session->ToggleMute();
    EXPECT_TRUE(session->IsMuted());
    session->SetSending(0);
    EXPECT_EQ("Tone:4", parts.audio.SourceOf(KP::AP_Rtp, Rtp()));
    EXPECT_EQ(KPbaseSession::MF_Muted | KPbaseSession::MF_SendRequested, session->GetMediaFlags());
    session->ToggleMute();
    EXPECT_EQ("Codec:0", parts.audio.SourceOf(KP::AP_Rtp, Rtp()));
    EXPECT_EQ(KPbaseSession::MF_Sending, session->GetMediaFlags());
}

TEST_F(SessionTest, MutingWhileSendingReplacesTheMicrophone)
{
    // The same two steps in the other order must end in the same source and the same flags as in
    // the test above.
    session->SetSending(0);
    session->ToggleMute();
    EXPECT_EQ("Tone:4", parts.audio.SourceOf(KP::AP_Rtp, Rtp()));
    EXPECT_EQ(KPbaseSession::MF_Muted | KPbaseSession::MF_SendRequested, session->GetMediaFlags());
}

TEST_F(SessionTest, ConferenceRoutesThroughTheMixer)
{
    // Being in the conference is what changes the routes: the same StartTone and StartMedia calls
    // now connect to mixer ports and not straight between codec and RTP.
    HC::instance()->AddToConference(2);
    session->StartTone(3);
    EXPECT_EQ("Tone:3", parts.audio.SourceOf(KP::AP_Mixer, Rtp()));
    session->StartMedia();
    // Four connections make up the conference path: microphone to Mixer:4, the call's mixer port
    // to RTP, Mixer:4 to the loudspeaker side, and RTP to the call's mixer port. The last one
    // takes the place of the tone started before.
    EXPECT_EQ("Codec:0", parts.audio.SourceOf(KP::AP_Mixer, 4));
    EXPECT_EQ(MixerOwn(), parts.audio.SourceOf(KP::AP_Rtp, Rtp()));
    EXPECT_EQ("Mixer:4", parts.audio.SourceOf(KP::AP_Codec, 0));
    EXPECT_EQ(Rtp(0), parts.audio.SourceOf(KP::AP_Mixer, Rtp()));
    EXPECT_EQ(KPbaseSession::MF_Sending | KPbaseSession::MF_Receiving, session->GetMediaFlags());
    // Taking sending away frees the device's input to the mixer, and taking receiving away frees
    // the codec's source.
    session->ResetSending(2);
    EXPECT_EQ("none", parts.audio.SourceOf(KP::AP_Mixer, 4));
    session->ResetRecving(1);
    EXPECT_EQ("none", parts.audio.SourceOf(KP::AP_Codec, 0));
}

// The conference's local hold leaves the call's media in the mixer (the far
// ends keep hearing each other) and the retrieval puts the device back.
TEST_F(SessionTest, ConferenceHoldKeepsTheMixerAndRetrievalJoinsTheDeviceAgain)
{
    HC::instance()->AddToConference(2);
    session->SetState(KPbaseSession::S_State_In_Call);
    session->SetActive(1);
    session->StartMedia();
    parts.ui.Clear();
    session->SetConferenceHold();
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_Conference_Hold);
    EXPECT_FALSE(session->IsActive());
    // The hold time was stamped, so the seconds are no longer 0.
    EXPECT_NE(session->GetHoldTime().tv_sec, 0);
    EXPECT_EQ(parts.ui.TelephonyTypes(), std::vector<int>{KP_Tel_OnHold_Ev_Type});
    EXPECT_EQ(MixerOwn(), parts.audio.SourceOf(KP::AP_Rtp, Rtp()));
    EXPECT_EQ(Rtp(0), parts.audio.SourceOf(KP::AP_Mixer, Rtp()));
    EXPECT_EQ(session->GetLineState(), KSP_LS_HOLD);

    // What the controller does to the device's side while held.
    parts.audio.DiscSrc(KP::AP_Mixer, 4);
    parts.audio.DiscSrc(KP::AP_Codec, 0);
    // The line is active again before the hold button arrives, as a retrieval needs the device for
    // this line. The button then has to restore both directions between codec and Mixer:4 which
    // were cut above.
    session->SetActive(1);
    ButtonEvent hold(BN_HOLD, -1);
    session->ProcessButton(&hold);
    EXPECT_EQ(session->GetState(), KPbaseSession::S_State_In_Call);
    EXPECT_EQ("Mixer:4", parts.audio.SourceOf(KP::AP_Codec, 0));
    EXPECT_EQ("Codec:0", parts.audio.SourceOf(KP::AP_Mixer, 4));
}

TEST_F(SessionTest, SwapMixerVsAnalogRecreatesSendingReceivingAndTone)
{
    session->StartTone(5);
    session->SetSending(0);
    session->SetRecving(0);
    // The tone is started again after SetRecving, and the flags then show sending, receiving and
    // tone together, so the swap has all three to move.
    session->StartTone(5);
    EXPECT_EQ(KPbaseSession::MF_Sending | KPbaseSession::MF_Receiving | KPbaseSession::MF_Tone,
              session->GetMediaFlags());
    // Joining the conference does not move connections that exist already; SwapMixerVsAnalog does
    // that. Clearing the record in between leaves only the calls of the swap.
    HC::instance()->AddToConference(2);
    parts.audio.calls.clear();
    session->SwapMixerVsAnalog();
    const std::vector<std::string> expected{"DiscDst Codec:0",
                                            "Connect Tone:5 -> " +
                                                MixerOwn(), // the tone on the mixer
                                            "DiscDst " + Rtp(0),
                                            "Connect Codec:0 -> Mixer:4", // sending again
                                            "Connect " + MixerOwn() + " -> " + Rtp(0),
                                            "DiscSrc " + Rtp(0),
                                            "Connect Mixer:4 -> Codec:0", // receiving again
                                            "Connect " + Rtp(0) + " -> " + MixerOwn()};
    std::vector<std::string> connects;
    // Only the first two calls are tied to their place: the codec is freed, then the tone goes to
    // the mixer. The others have to occur, in whatever order.
    EXPECT_EQ(expected[0], parts.audio.calls[0]);
    EXPECT_EQ(expected[1], parts.audio.calls[1]);
    for (const std::string& call : expected)
        EXPECT_NE(parts.audio.calls.end(),
                  std::find(parts.audio.calls.begin(), parts.audio.calls.end(), call))
            << call;
    // The mask 0x06 keeps just the sending and receiving bits, so the tone flag has no part in
    // this check.
    EXPECT_EQ(KPbaseSession::MF_Sending | KPbaseSession::MF_Receiving,
              session->GetMediaFlags() & 0x06);
}

TEST_F(SessionTest, TestModesOnlyLog)
{
    // With the sending test on, SetSending neither connects audio nor sets a flag.
    session->SetSendingTest(true);
    session->SetSending(3);
    EXPECT_TRUE(parts.audio.calls.empty());
    EXPECT_EQ(0, session->GetMediaFlags());
    // The receiving test does connect: RTP goes into the mixer although the line is in no
    // conference.
    session->SetRecvingTest(true); // mode 8: through the mixer
    EXPECT_EQ(Rtp(0), parts.audio.SourceOf(KP::AP_Mixer, Rtp()));
}

TEST_F(SessionTest, RepeatedOrUndoneMediaOnlyWarns)
{
    // Undoing what was not started must not reach the audio layer, where a disconnect could cut a
    // connection made by someone else.
    session->ResetSending(0);
    session->ResetRecving(0);
    EXPECT_TRUE(parts.audio.calls.empty());
    session->SetRecving(0);
    // The number of calls after the first SetRecving is the reference, so the test does not depend
    // on how many calls one connection takes.
    const size_t calls = parts.audio.calls.size();
    session->SetRecving(0);
    EXPECT_EQ(calls, parts.audio.calls.size());
}

TEST_F(SessionTest, ResetMediaKeepsOnlyMute)
{
    session->ToggleMute();
    session->StartTone(2);
    session->SetRecving(0);
    // Requests that are only noted have to go as well. Of mute, tone, receiving and requests, the
    // mute flag alone is left after ResetMedia.
    session->SetMediaRequests();
    session->ResetMedia();
    EXPECT_EQ(KPbaseSession::MF_Muted, session->GetMediaFlags());
    EXPECT_EQ("none", parts.audio.SourceOf(KP::AP_Codec, 0));
}

// Unlike the Reset tests, this one checks that media can be taken down in both directions without
// a change of call state being involved.
TEST_F(SessionTest, StopTransmissionDisconnectsBothWays)
{
    session->StartMedia();
    session->StopTransmission();
    EXPECT_EQ(0, session->GetMediaFlags());
    EXPECT_EQ("none", parts.audio.SourceOf(KP::AP_Rtp, Rtp()));
    EXPECT_EQ("none", parts.audio.SourceOf(KP::AP_Codec, 0));
}

TEST_F(SessionTest, DtmfGoesWhileSendingOrMuted)
{
    session->SendDtmf('5', 0); // neither sending nor muted: ignored
    EXPECT_TRUE(parts.rtp.dtmf.empty());
    // While muted the session is not sending the microphone, but digits still have to go out; the
    // '5' is sent in this condition and the '#' while sending normally.
    session->ToggleMute();
    session->SendDtmf('5', 0);
    session->ToggleMute();
    session->SetSending(0);
    session->SendDtmf('#', 0);
    EXPECT_EQ((std::vector<std::pair<int, char>>{{Rtp(), '5'}, {Rtp(), '#'}}), parts.rtp.dtmf);
    // A key the RTP side refuses is logged; the dispatch thread goes on.
    KP::DebugCapture capture;
    // Sending is still on, so the '?' gets past the session's own check and is refused further
    // down. The exception must end inside SendDtmf.
    EXPECT_NO_THROW(session->SendDtmf('?', 0));
    EXPECT_TRUE(capture.Contains("[ERR] unknown dtmf '?'"));
}

// One row of the table below: the five inputs that GetLineState combines, and the line state
// expected from them.
struct LineStateCase
{
    int state;
    int end_cause;
    int call_kind;
    bool far_end_ringing;
    int special; // of line 2
    int expected;
};

TEST_F(SessionTest, LineStateTable)
{
    using S = KPbaseSession;
    // The call states give way to special state and call kind: In_Call alone is connected,
    // Encrypt_Trans with special 1 is a conference, Trans_To_Off_Hold with special 2 a transfer.
    // Holds are not overridden by special 1. In Call_End the cause decides, so 1 gives busy, 8
    // declined and 2, 3 and 12 network busy, while a paging call that has ended reads as
    // disconnected. A number outside the states, such as 42, gives idle.
    const LineStateCase cases[] = {
        {S::S_State_Uninitialized, 0, 0, false, 0, KSP_LS_IDLE},
        {S::S_State_Idle_Reserved, 0, 0, false, 0, KSP_LS_IDLE},
        {S::S_State_Error, 0, 0, false, 0, KSP_LS_ERROR},
        {S::S_State_Dialing, 0, 0, false, 0, KSP_LS_COLLECTING},
        {S::S_State_Trying, 0, 0, false, 0, KSP_LS_CALLING},
        {S::S_State_Trying, 0, 0, true, 0, KSP_LS_FARENDRINGING},
        {S::S_State_Ringing, 0, 0, false, 0, KSP_LS_RINGING},
        {S::S_State_In_Call, 0, 0, false, 0, KSP_LS_CONNECTED},
        {S::S_State_Encrypt_Trans, 0, 0, false, 1, KSP_LS_CONFERENCE},
        {S::S_State_Far_End_Hold, 0, 0, false, 5, KSP_LS_CONFERENCE},
        {S::S_State_On_Hold, 0, 0, false, 0, KSP_LS_HOLD},
        {S::S_State_Trans_To_Off_Hold, 0, 0, false, 2, KSP_LS_TRANSFER},
        {S::S_State_Conference_Hold, 0, 0, false, 1, KSP_LS_HOLD},
        {S::S_State_Call_End, 0, 0, false, 0, KSP_LS_DISCONNECTED},
        {S::S_State_Call_End, 1, 0, false, 0, KSP_LS_BUSY},
        {S::S_State_Call_End, 2, 0, false, 0, KSP_LS_NETWRK_BUSY},
        {S::S_State_Call_End, 3, 0, false, 0, KSP_LS_NETWRK_BUSY},
        {S::S_State_Call_End, 12, 0, false, 0, KSP_LS_NETWRK_BUSY},
        {S::S_State_Call_End, 8, 0, false, 0, KSP_LS_DECLINED},
        {S::S_State_Call_End, 4, 0, false, 0, KSP_LS_ERROR},
        {S::S_State_Call_End, 0, KPSession::CK_Paging, false, 0, KSP_LS_DISCONNECTED},
        {S::S_State_In_Call, 0, KPSession::CK_Paging, false, 0, KSP_LS_PAGE},
        {42, 0, 0, false, 0, KSP_LS_IDLE},
    };
    for (const LineStateCase& c : cases)
    {
        // One session goes through all rows, so each row sets all five inputs; otherwise a special
        // state of 1 would carry over into the next row and turn its result into a conference.
        session->SetState(c.state);
        session->SetEndCause(c.end_cause);
        session->SetCallKind(c.call_kind);
        session->SetFarEndRinging(c.far_end_ringing);
        HC::instance()->SetSpecialState(2, c.special);
        EXPECT_EQ(c.expected, session->GetLineState())
            << KPbaseSession::GetStateName(c.state) << " cause " << c.end_cause << " kind "
            << c.call_kind;
    }
}

// --- encryption ----------------------------------------------------------

struct EncryptedCase
{
    bool was_encrypted;
    bool requested;
    bool now_encrypted;
    bool by_far_end;
    int event; // -1: none
    bool mismatch;
};

TEST_F(SessionTest, NotifyEncryptedEventTable)
{
    // A request that ends plain gives Rejected and the mismatch flag. A loss of encryption gives
    // Far_Off or Off, depending on who caused it. Plain staying plain still posts Off for our
    // side, but nothing when the far end reports it.
    const EncryptedCase cases[] = {
        {false, true, false, false, KP_Tel_Encrypt_Rejected_Ev_Type, true},
        {false, true, true, false, KP_Tel_Encrypt_On_Ev_Type, false},
        {true, false, true, true, KP_Tel_Encrypt_On_Ev_Type, false},
        {true, false, false, true, KP_Tel_Encrypt_Far_Off_Ev_Type, false},
        {true, false, false, false, KP_Tel_Encrypt_Off_Ev_Type, false},
        {false, false, false, false, KP_Tel_Encrypt_Off_Ev_Type, false},
        {false, false, false, true, -1, false},
    };
    for (const EncryptedCase& c : cases)
    {
        // Clears the mismatch, the request and the error state that an earlier row left.
        session->Reset();
        session->SetEncrypted(c.was_encrypted);
        if (c.requested)
        {
            parts.manager.calls.clear();
            session->RequestEncryptionChange(true); // no call: error state, but requested
        }
        // Reset has posted its own two events by now; only those of NotifyEncrypted are to be
        // compared.
        parts.ui.Clear();
        session->NotifyEncrypted(c.now_encrypted, c.by_far_end);
        const std::vector<int> expected =
            c.event < 0 ? std::vector<int>{} : std::vector<int>{c.event};
        EXPECT_EQ(expected, parts.ui.TelephonyTypes())
            << c.was_encrypted << c.requested << c.now_encrypted << c.by_far_end;
        EXPECT_EQ(c.mismatch, session->IsEncryptMismatch());
        EXPECT_EQ(c.now_encrypted, session->IsEncrypted());
        // The notification uses up the request, whatever its outcome, so a later change by the far
        // end is not taken for an answer to it.
        EXPECT_FALSE(session->IsEncryptRequested());
    }
}

TEST_F(SessionTest, EncryptionChangeSendsItsReInvite)
{
    session->SetState(KPbaseSession::S_State_In_Call);
    // In_Call is not enough: without a call object there is nothing to send the re-INVITE on, and
    // the session goes to the error state.
    session->RequestEncryptionChange(true);
    EXPECT_EQ(KPbaseSession::S_State_Error, session->GetState()); // no call object
    auto* key = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
    key->key = nullptr;
    key->message = nullptr;
    session->SetCallKey(key);
    auto* call = reinterpret_cast<Sdf_st_callObject*>(&parts);
    parts.manager.calls[key] = call;
    // Two requests go to the manager, off as 5 and on as 4. Both leave the session in
    // Encrypt_Trans or with the request noted, since the answer is still to come.
    session->RequestEncryptionChange(false);
    EXPECT_EQ(KPbaseSession::S_State_Encrypt_Trans, session->GetState());
    EXPECT_FALSE(session->IsEncryptRequested());
    session->RequestEncryptionChange(true);
    EXPECT_TRUE(session->IsEncryptRequested());
    EXPECT_EQ((std::vector<std::pair<Sdf_st_callObject*, int>>{{call, 5}, {call, 4}}),
              parts.manager.requests);
    // Now the manager refuses to send. The change cannot be completed by an answer, so the session
    // must not stay in Encrypt_Trans.
    parts.manager.request_result = false;
    session->RequestEncryptionChange(true);
    EXPECT_EQ(KPbaseSession::S_State_Error, session->GetState());
}

TEST_F(SessionTest, DestinationWithoutKeysGoesPlainWithSequenceZero)
{
    KP::DebugCapture capture;
    KPMediaInfo media;
    media.remote_address = {AF_INET, htons(4002), htonl(0x0A000009)};
    // Encryption is asked for, but the MIKEY fake hands out no keys unless gives_keys is set.
    media.encrypted = 1;
    media.mikey = "RSPFFFF==";
    media.payload_type = 8;
    session->SetDestination(media);
    // SetDestination writes its decision back into the caller's media object. Code that uses the
    // object afterwards sees whether the stream is really encrypted.
    EXPECT_EQ(0, media.encrypted);
    ASSERT_EQ(1u, parts.rtp.destinations.size());
    const auto& d = parts.rtp.destinations[0];
    EXPECT_EQ(Rtp(), d.id);
    EXPECT_EQ(htons(4002), d.remote.sin_port);
    EXPECT_EQ(htonl(0x0A000009), d.remote.sin_addr.s_addr);
    EXPECT_EQ(8, d.payload);
    EXPECT_EQ(0, d.seq);
    EXPECT_FALSE(d.key);
    // The message reaches the decoder unchanged, so the missing keys are the decoder's answer and
    // not the result of a skipped decoding.
    EXPECT_EQ(std::vector<std::string>{"RSPFFFF=="}, mikey->decoded);
    EXPECT_FALSE(session->IsRtpStopped());
    EXPECT_STREQ("", session->GetSaltText().c_str());
    EXPECT_TRUE(capture.Contains("[WARN] SetDestination: no keys - encryption turned off"));
}

TEST_F(SessionTest, DestinationWithKeysIsSecureAndReplacedStreamIsRecorded)
{
    KPMediaInfo media;
    media.remote_address = {AF_INET, htons(4002), htonl(0x0A000009)};
    session->SetDestination(media); // plain first
    // From here the fake decoder yields keys, so the same session can go from a plain to a secure
    // stream.
    mikey->gives_keys = true;
    media.encrypted = 1;
    media.mikey = "RSP==";
    session->SetDestination(media);
    EXPECT_EQ(1, media.encrypted);
    ASSERT_EQ(2u, parts.rtp.destinations.size());
    EXPECT_TRUE(parts.rtp.destinations[1].key);
    EXPECT_TRUE(parts.rtp.destinations[1].salt);
    EXPECT_STREQ("0001ABCDEF1020304050607080FF", session->GetSaltText().c_str());
    std::vector<KP::RtpInfo> records;
    KP::RTP_Monitor::instance()->GetRecords(records);
    // One record for two destinations: the plain stream ended when it was replaced, the secure one
    // is still running.
    EXPECT_EQ(1u, records.size());
}

TEST_F(SessionTest, DestinationWithKeysOfOtherLengthsGoesPlain)
{
    KP::DebugCapture capture;
    mikey->gives_keys = true;
    KPMediaInfo media;
    media.remote_address = {AF_INET, htons(4002), htonl(0x0A000009)};
    media.mikey = "RSP==";
    // Each pair has one length wrong and the other right: a salt of 13 bytes beside a key of 16,
    // then keys of 15 and 32 beside a salt of 14. SRTP with AES-128 takes a 16-byte key and a
    // 14-byte salt.
    const std::pair<int, int> lengths[] = {{16, 13}, {15, 14}, {32, 14}};
    for (const auto& [tek, salt] : lengths)
    {
        mikey->tek_len = tek;
        mikey->salt_len = salt;
        // Has to be set again in each round, because the SetDestination of the round before has
        // cleared it.
        media.encrypted = 1;
        session->SetDestination(media);
        EXPECT_EQ(0, media.encrypted) << tek << " " << salt;
        EXPECT_FALSE(parts.rtp.destinations.back().key);
        EXPECT_FALSE(parts.rtp.destinations.back().salt);
    }
    EXPECT_TRUE(capture.Contains("[WARN] SetDestination: no keys - encryption turned off"));
}

TEST_F(SessionTest, MikeyMessagesDrawFreshRandomValues)
{
    ESL_String first = session->CreateMikeyRequest();
    // Read after the request was made, as this is the value the request was built with. With 0x1A
    // the expected text would be REQ0000001A==, eight hexadecimal digits with leading zeros.
    const ESL_UINT32 ssrc = session->GetMikeyRand32();
    EXPECT_EQ(0, strncmp(first.c_str(), "REQ", 3));
    ESL_String expected;
    expected.format("REQ%08X==", ssrc);
    EXPECT_STREQ(expected.c_str(), first.c_str());
    ESL_String response = session->CreateMikeyResponse();
    EXPECT_EQ(0, strncmp(response.c_str(), "RSP", 3));
}

} // namespace

namespace
{

// A line enters the snapshot when two things hold together: its RTP stream runs and it is the
// active line. The test adds them one at a time and takes a snapshot after each.
TEST_F(SessionTest, SnapshotTakesTheActiveLineWithARunningStream)
{
    KPSessionRtpLines lines;
    // The monitor outlives this test and keeps a pointer to the local object, so the pointer has
    // to be taken back before the function ends.
    KP::RTP_Monitor::instance()->SetLineSource(&lines);
    std::vector<KP::RtpInfo> out;
    KP::RTP_Monitor::instance()->Snapshot(out);
    EXPECT_TRUE(out.empty()); // idle: no stream
    KPMediaInfo media;
    media.remote_address = {AF_INET, htons(4002), htonl(0x0A000009)};
    session->SetDestination(media);
    KP::RTP_Monitor::instance()->Snapshot(out);
    EXPECT_TRUE(out.empty()); // a stream, but the line's audio is elsewhere
    session->SetActive(1);
    KP::RTP_Monitor::instance()->Snapshot(out);
    // Stands before the ASSERT, which returns from the test on failure and would otherwise leave
    // the monitor with a dangling line source.
    KP::RTP_Monitor::instance()->SetLineSource(nullptr);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ(2u, out[0].line);
    // The RTP fake derives the SSRC from the session number: number 0 gives 0x1000. This ties the
    // snapshot entry to the stream of this very line.
    EXPECT_EQ(0x1000u + static_cast<ESL_UINT32>(Rtp()), out[0].ssrc);
}

} // namespace
