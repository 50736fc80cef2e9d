/*
 * Tests the behaviour of TSessionBase through voice sessions, as the base class is abstract.
 * Sessions come from the fixture's Call or from TVoiceSession::Create. The fixture's Environment
 * takes the place of the real one: it records popups shown and keys closed, and its Stub serves
 * call notes by leg id. A test therefore acts on the session and then reads the effect from the
 * session or from Environment.
 */
#include "SessionBase.h"

#include "AssertionFailed.h"
#include "testing/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Adds nothing to the shared base; it gives these tests a suite name of their own.
class SessionBaseTest : public TSessionTestBase
{
};
} // namespace

TEST_F(SessionBaseTest, StatesGiveTheirTextsAndTheStateQueries)
{
    struct TCase
    {
        uint8_t State;
        const char* Text;
        bool Active;
        bool OnHold;
        bool IdleOrDisconnected;
    };
    // States 1 and 3 share a text. State 8 has none although it is active and on hold, while state
    // 10 has none and answers false to every query.
    const TCase cases[] = {
        {0, "Idle", false, false, true},       {1, "Waiting", false, false, false},
        {2, "Dialing", false, false, false},   {3, "Waiting", false, false, false},
        {4, "Connected", true, false, false},  {5, "Ringing", false, false, false},
        {6, "Disconnected", false, false, true}, {7, "On Hold", true, true, false},
        {8, "", true, true, false},            {9, "On Hold", true, true, false},
        {10, "", false, false, false},
    };
    for (const TCase& c : cases)
    {
        // A new session for each row, so no result depends on the state before it.
        auto session = Call(sdOutgoing, 0);
        session->SetState(c.State);
        EXPECT_EQ(session->GetStateText(), QString::fromUtf8(c.Text)) << int(c.State);
        EXPECT_EQ(session->StateText(), session->GetStateText());
        EXPECT_EQ(session->IsActive(), c.Active) << int(c.State);
        EXPECT_EQ(session->IsOnHold(), c.OnHold) << int(c.State);
        EXPECT_EQ(session->IsConnected(), c.State == 4) << int(c.State);
        EXPECT_EQ(session->IsIdleOrDisconnected(), c.IdleOrDisconnected) << int(c.State);
    }
    auto session = Call(sdOutgoing, 0);
    // Storing 11 goes through without complaint; the failure comes only when the text is asked
    // for.
    session->SetState(11);
    EXPECT_THROW(session->GetStateText(), EAssertionFailed);
}

TEST_F(SessionBaseTest, CommandNamesAreTheCompanionApplicationsWords)
{
    // The position in the array is the command's number, so the order must follow TSessionCmd: 0
    // is Reject, 14 is Encryption.
    const char* names[] = {"Reject", "Answer",   "Disc",         "FarEndDisc",   "Chat",
                           "Hold",   "Retrieve", "Transfer",     "TransferToActive", "Park",
                           "SendToVM", "SendToUserVM", "RetrieveFromVM", "TakeNotes", "Encryption"};
    for (int id = 0; id <= 14; ++id)
        EXPECT_EQ(SessionCmdName(static_cast<TSessionCmd>(id)), QString::fromUtf8(names[id]));
    // 15 is the first number past the last command.
    EXPECT_THROW(SessionCmdName(static_cast<TSessionCmd>(15)), EAssertionFailed);
}

TEST_F(SessionBaseTest, EncryptionChangesReportAndOnlySwitchingOffWithTheNoticeShowsIt)
{
    struct TStep
    {
        bool On;
        const char* Info;
        bool Notify;
        bool Changed;
        bool Notice;
    };
    // The steps run on one session and each starts from the result of the one before, so their
    // order matters. The last but one switches encryption on again, so that the final step has
    // something to switch off.
    const TStep steps[] = {
        {false, "", true, false, false},   // nothing to change: silent
        {true, "SRTP", true, true, false}, // on: no notice
        {true, "SRTP", true, false, false},
        {true, "srtp", false, true, false}, // the text alone, compared exactly
        {false, "", false, true, false},    // off without the notice
        {true, "SRTP", false, true, false},
        {false, "", true, true, true},
    };
    // Name and GUID are given here because the popup checked at the end must carry both, the name
    // in its text and the GUID as its key.
    auto session = Call(sdOutgoing, 0, QStringLiteral("Bob"), QStringLiteral("200"), Guid(5));
    for (const TStep& s : steps)
    {
        // Popups pile up over the steps, so each step is judged by the difference: 1 for the last,
        // 0 for the others.
        const size_t before = Environment.Popups.size();
        EXPECT_EQ(session->SetEncryption(s.On, QString::fromUtf8(s.Info), s.Notify), s.Changed) << s.Info;
        EXPECT_EQ(Environment.Popups.size() - before, s.Notice ? 1u : 0u) << s.Info;
        EXPECT_EQ(session->IsEncrypted(), s.On);
        EXPECT_EQ(session->EncryptionState(), s.On ? 1 : 0);
        EXPECT_EQ(session->GetEncryptionInfo(), QString::fromUtf8(s.Info));
    }
    ASSERT_EQ(Environment.Popups.size(), 1u);
    EXPECT_EQ(Environment.Popups[0].Text, QStringLiteral("Bob\r\n\r\nEncryption turned off by far end"));
    EXPECT_EQ(Environment.Popups[0].Key, GuidToStr(Guid(5)));
    EXPECT_EQ(Environment.Popups[0].Sound, PopupSoundNone);
    EXPECT_EQ(Environment.Popups[0].Kind, skVoice);
}

TEST_F(SessionBaseTest, TheSessionsPopupsCloseWhenItGoesIdleOrDisconnected)
{
    for (uint8_t state : {0, 6})
    {
        Environment.Closed.clear();
        auto session = Call(sdOutgoing, 0, QStringLiteral("Bob"), QStringLiteral("200"), Guid(5));
        session->SetState(4);
        session->SetEncryption(true, QStringLiteral("SRTP"), true);
        // Switching off with the notice puts up a popup under the session's key, so there is one
        // to close.
        session->SetEncryption(false, QString(), true);
        // Drops what was recorded during the preparation, so that only the closings of the two
        // state changes below count.
        Environment.Closed.clear();
        // State 7 is a hold and not an end, so the popup has to stay.
        session->SetState(7);
        EXPECT_TRUE(Environment.Closed.isEmpty());
        session->SetState(state);
        // Exactly one closing, under the session's own GUID.
        EXPECT_EQ(Environment.Closed, QStringList{GuidToStr(Guid(5))}) << int(state);
    }
}

TEST_F(SessionBaseTest, ConferenceMembership)
{
    auto session = Call(sdOutgoing, 0);
    // A TGUID as constructed is the null one, which must match neither a session without a
    // conference nor, further down, one in conference 9.
    TGUID none;
    EXPECT_FALSE(session->IsInConference());
    EXPECT_FALSE(session->IsInConferenceWith(none));
    session->SetConferenceGuid(Guid(9));
    EXPECT_TRUE(session->IsInConference());
    EXPECT_TRUE(session->IsInConferenceWith(Guid(9)));
    EXPECT_FALSE(session->IsInConferenceWith(Guid(8)));
    EXPECT_FALSE(session->IsInConferenceWith(none));
    session->ClearConferenceGuid();
    EXPECT_FALSE(session->IsInConference());
    EXPECT_FALSE(session->IsInConferenceWith(Guid(9)));
}

TEST_F(SessionBaseTest, CallNotesLoadThroughTheStubUntilBoundToACall)
{
    // Leg 7 has notes of call 77 with two texts.
    Environment.Stub.Notes[7] = {77, {"first", "second"}};
    // No load is called here: the constructor has already fetched the notes for leg 7.
    auto noted = TVoiceSession::Create(sdIncoming, NewLegSessionAddr(7), 0, TGroupId());
    ASSERT_NE(noted->GetCallNotes(), nullptr);
    EXPECT_EQ(noted->GetCallNotes()->NotableCallId, 77);
    ASSERT_EQ(noted->GetCallNotes()->GetCount(), 2);
    EXPECT_EQ(noted->GetCallNotes()->GetItem(0).SecondText, QStringLiteral("first"));
    // The author alone: the row adds the time itself.
    EXPECT_EQ(noted->GetCallNotes()->GetItem(0).FirstText, QStringLiteral("Ann"));
    // 13 hours and 5 minutes are 46800 + 300 = 47100 seconds, converted by the same environment
    // function that the load uses.
    EXPECT_EQ(noted->GetCallNotes()->GetItem(0).Time, Environment.TimeTToDateTime(3600 * 13 + 60 * 5));
    EXPECT_EQ(noted->GetCallNotes()->GetItem(0).NotableCallId, 77);
    EXPECT_EQ(noted->CallNotes(), noted->GetCallNotes());
    // Taken after construction, so the comparison below shows whether the next load reaches the
    // stub.
    const int requests = Environment.Stub.NotesRequests;
    EXPECT_TRUE(noted->LoadCallNotes());
    EXPECT_EQ(Environment.Stub.NotesRequests, requests) << "bound: not asked again";
    // Having notes loaded does not make the session one that can take them.
    EXPECT_FALSE(noted->SupportsCallNotes());

    // The stub has no entry for leg 8, so the request fails and no list is created.
    auto bare = TVoiceSession::Create(sdIncoming, NewLegSessionAddr(8), 0, TGroupId());
    EXPECT_EQ(bare->GetCallNotes(), nullptr);
    EXPECT_FALSE(bare->LoadCallNotes());
    // A record of no call leaves the list unbound; asked again later.
    Environment.Stub.Notes[8] = {-1, {}};
    // The request now succeeds, which creates the list, but call id -1 leaves it unbound and the
    // result is still false.
    EXPECT_FALSE(bare->LoadCallNotes());
    ASSERT_NE(bare->GetCallNotes(), nullptr);
    EXPECT_FALSE(bare->GetCallNotes()->IsBound());
    Environment.Stub.Notes[8] = {88, {"late"}};
    // The unbound list did not block another request, and the load now binds it to call 88.
    EXPECT_TRUE(bare->LoadCallNotes());
    // The joined text has author and time on one line and the note on the next.
    EXPECT_EQ(bare->GetCallNotes()->GetText(), QStringLiteral("Ann, 13:05\r\nlate"));
}

TEST_F(SessionBaseTest, CallInformationIsCutToItsFields)
{
    // Each of the 100 characters takes two bytes in UTF-8, so the text needs 200 bytes.
    const QString longName = QString(100, QChar(u'é'));
    const TLogAddr info = MakeLogAddr(QString(300, QChar(u'u')), QStringLiteral("1234567890123456789012345678901234"),
                                      longName);
    // 300 one-byte characters are cut to 255, and the 34 digits below to 31, in each case leaving
    // one byte of the field for the terminator.
    EXPECT_EQ(LogAddrUrl(info).size(), 255);
    EXPECT_EQ(LogAddrNumber(info), QStringLiteral("1234567890123456789012345678901"));
    // 79 bytes hold 39 two-byte characters; no half character stays.
    EXPECT_EQ(LogAddrDisplay(info), QString(39, QChar(u'é')));
}
