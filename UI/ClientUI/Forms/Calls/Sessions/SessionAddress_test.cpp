/*
 * Checks session addresses, the conference GUID helpers and the list of sessions waiting for a
 * conference. Addresses come from the New... functions, the kind factory or plain construction,
 * and chat legs are reached by a cast to ISessionAddrChat. Sessions and conferences are GUIDs
 * built from small numbers, so a row can be followed by its numbers. The GUID source is the one
 * thing changed beyond a test's own locals, and the test that replaces it puts it back.
 */
#include "SessionAddress.h"

#include "AssertionFailed.h"

#include <gtest/gtest.h>

namespace
{
// Sets D1 alone and leaves the rest to TGUID's default, so GUIDs made from different numbers
// differ in that field.
TGUID Guid(uint32_t n)
{
    TGUID guid;
    guid.D1 = n;
    return guid;
}

// The static cast relies on NewChatSessionAddr giving a chat; used on an address of another class
// it would be undefined behaviour.
TSessionAddrPtr ChatWithLeg(int32_t chatLine, TLegId leg)
{
    TSessionAddrPtr chat = NewChatSessionAddr(chatLine);
    static_cast<ISessionAddrChat&>(*chat).SetLegId(leg);
    return chat;
}
} // namespace

TEST(SessionAddress, ALegIsValidUnlessItsFirstHalfIs65535OrItsSecondHalfIs0)
{
    struct TCase
    {
        uint16_t First;
        uint16_t Second;
        bool Valid;
    };
    // 65534 is the last valid first half, and 0.1 shows that a first half of 0 is allowed. 65535.1
    // fails by its first half alone and 1.0 by its second alone.
    const TCase cases[] = {{1, 1, true},      {0, 1, true},     {65534, 65535, true}, {65535, 1, false},
                           {1, 0, false},     {65535, 0, false}, {0, 0, false}};
    for (const TCase& c : cases)
        EXPECT_EQ(NewLegSessionAddr(MakeLegId(c.First, c.Second))->IsValid(), c.Valid) << c.First << "." << c.Second;
    // A leg fresh from the factory has id 0, that is 0.0, and its second half of 0 makes it
    // invalid.
    EXPECT_FALSE(ISessionAddr::CreateAddr(sakLeg)->IsValid());
    EXPECT_EQ(LegIdToStr(MakeLegId(12, 345)), QStringLiteral("12.345"));
    // The first half sits in the low 16 bits and the second in the high 16: 1 + 2 * 65536 =
    // 0x00020001.
    EXPECT_EQ(MakeLegId(1, 2), 0x00020001u);
}

TEST(SessionAddress, LinesAndChatLinesAreValidAbove0AndAChatByItsChatLineAlone)
{
    for (int32_t id : {-1, 0, 1, 4})
    {
        EXPECT_EQ(NewLineSessionAddr(id)->IsValid(), id > 0);
        EXPECT_EQ(NewChatLineSessionAddr(id)->IsValid(), id > 0);
        // Leg 65535.0 breaks both leg rules, so a chat that is valid with ids 1 and 4 shows that
        // the leg plays no part.
        EXPECT_EQ(ChatWithLeg(id, MakeLegId(65535, 0))->IsValid(), id > 0);
    }
}

TEST(SessionAddress, KindsAndTheFactory)
{
    // The factory takes kinds 0 to 3; 4 and -1, the nearest values outside, must raise the
    // assertion.
    for (int kind = 0; kind <= 3; ++kind)
    {
        TSessionAddrPtr address = ISessionAddr::CreateAddr(kind);
        ASSERT_NE(address, nullptr);
        EXPECT_EQ(address->GetKind(), kind);
        EXPECT_EQ(address->GetId(), 0);
    }
    EXPECT_THROW(ISessionAddr::CreateAddr(4), EAssertionFailed);
    EXPECT_THROW(ISessionAddr::CreateAddr(-1), EAssertionFailed);
    EXPECT_EQ(NewLegSessionAddr(1)->GetKind(), sakLeg);
    EXPECT_EQ(NewLineSessionAddr(1)->GetKind(), sakLine);
    EXPECT_EQ(NewChatLineSessionAddr(1)->GetKind(), sakChatLine);
    EXPECT_EQ(NewChatSessionAddr(1)->GetKind(), sakChat);
    // A chat made from its chat line has leg 0 until SetLegId is called. The temporary address
    // lives to the end of the full expression, long enough for GetLegId.
    EXPECT_EQ(static_cast<ISessionAddrChat&>(*NewChatSessionAddr(9)).GetLegId(), 0u);
}

// The receiver's kind decides the match, so the order of the operands matters: a chat accepts its
// own leg, but that leg does not accept the chat. Two chats match only when chat line and leg both
// agree.
TEST(SessionAddress, SameMatchesAsymmetrically)
{
    // The halves differ so that 8.7, used below, is another leg and not the same number.
    const TLegId leg = MakeLegId(7, 8);
    const TSessionAddrPtr chat = ChatWithLeg(5, leg);
    struct TCase
    {
        const char* What;
        TSessionAddrPtr A;
        TSessionAddrPtr B;
        bool Same;
    };
    // Each row gets its own two addresses, so a match has to come from kinds and values, not from
    // comparing an object with itself.
    TCase cases[] = {
        {"chat ~ its chat line", CloneSessionAddr(*chat), NewChatLineSessionAddr(5), true},
        {"chat ~ its leg", CloneSessionAddr(*chat), NewLegSessionAddr(leg), true},
        {"leg !~ chat of that leg", NewLegSessionAddr(leg), CloneSessionAddr(*chat), false},
        {"chat line ~ chat of that line", NewChatLineSessionAddr(5), CloneSessionAddr(*chat), true},
        {"chat line !~ other chat line", NewChatLineSessionAddr(5), NewChatLineSessionAddr(6), false},
        {"chat ~ same chat", CloneSessionAddr(*chat), ChatWithLeg(5, leg), true},
        {"chat !~ chat of another leg", CloneSessionAddr(*chat), ChatWithLeg(5, MakeLegId(7, 9)), false},
        {"chat !~ line", CloneSessionAddr(*chat), NewLineSessionAddr(5), false},
        {"chat !~ other leg", CloneSessionAddr(*chat), NewLegSessionAddr(MakeLegId(8, 7)), false},
        {"leg ~ same leg", NewLegSessionAddr(leg), NewLegSessionAddr(leg), true},
        {"leg !~ line of that number", NewLegSessionAddr(5), NewLineSessionAddr(5), false},
        {"line ~ same line", NewLineSessionAddr(2), NewLineSessionAddr(2), true},
        {"line !~ chat line", NewLineSessionAddr(2), NewChatLineSessionAddr(2), false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(c.A->IsSame(*c.B), c.Same) << c.What;
}

TEST(SessionAddress, AssignCopiesWithinAClassAndRefusesAcrossClassesNamingBoth)
{
    const TSessionAddrPtr chat = ChatWithLeg(5, MakeLegId(1, 2));
    const TSessionAddrPtr copy = CloneSessionAddr(*chat);
    EXPECT_EQ(copy->GetId(), 5);
    EXPECT_EQ(static_cast<ISessionAddrChat&>(*copy).GetLegId(), MakeLegId(1, 2));
    EXPECT_EQ(CloneSessionAddr(*NewLineSessionAddr(3))->GetId(), 3);

    TSessionAddrLeg leg;
    try
    {
        leg.Assign(*NewLineSessionAddr(3));
        // Reached only if Assign returns normally; without it a missing exception would pass
        // unnoticed.
        FAIL() << "no exception";
    }
    catch (const EInvalidCast& error)
    {
        // The text names the source class first and the target second.
        EXPECT_STREQ(error.what(), "Cannot assign a TSessionAddrLine to a TSessionAddrLeg");
    }
    // A chat is no chat line, though it derives from the chat-line interface.
    TSessionAddrChatLine chatLine;
    EXPECT_THROW(chatLine.Assign(*chat), EInvalidCast);
    TSessionAddrChat other;
    // The opposite direction is refused too, although both classes hold a chat line number.
    EXPECT_THROW(other.Assign(*NewChatLineSessionAddr(5)), EInvalidCast);
    // The refused assignment left the id at 0 and did not take over the line's 3.
    EXPECT_EQ(leg.GetId(), 0);
}

TEST(ConferenceIds, NullNewAndSame)
{
    // Starts from a GUID that is not null, so that the reset can be seen.
    TGUID guid = Guid(3);
    NullConferenceId(guid);
    EXPECT_TRUE(IsNullConferenceId(guid));
    TGUID a;
    ASSERT_TRUE(NewConferenceId(a));
    EXPECT_FALSE(IsNullConferenceId(a));
    TGUID b;
    ASSERT_TRUE(NewConferenceId(b));
    EXPECT_FALSE(SameConferenceId(a, b));
    EXPECT_TRUE(SameConferenceId(a, a));

    // SetGuidSource returns the source it replaces, which is kept for the end of the test. The new
    // one reports failure on every call.
    const TGuidSource previous = SetGuidSource([](TGUID&) { return false; });
    // Set to 9 beforehand, so the null id below proves that a failed NewConferenceId clears its
    // output.
    TGUID failed = Guid(9);
    EXPECT_FALSE(NewConferenceId(failed));
    EXPECT_TRUE(IsNullConferenceId(failed));
    // The replaced source would otherwise stay in force for later tests. The EXPECT checks above
    // carry on after a failure, so this line is still reached then.
    SetGuidSource(previous);
}

TEST(ConferenceWaitingList, ASessionWaitsForOneConferenceOnly)
{
    TConferenceWaitingList list;
    list.Add(Guid(100), Guid(1));
    list.Add(Guid(100), Guid(2));
    // Repeating a pair adds nothing, so conference 100 ends with two sessions, 1 and 2.
    list.Add(Guid(100), Guid(2));
    list.Add(Guid(200), Guid(1)); // already waiting for 100
    // Conference 200 gets no entry at all, because its only session was refused.
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(list.GetItem(0).Sessions().size(), 2u);
    TGUID conference;
    ASSERT_TRUE(list.FindConference(Guid(1), conference));
    EXPECT_TRUE(SameGuid(conference, Guid(100)));
    EXPECT_FALSE(list.IsSessionWaiting(Guid(3)));
    EXPECT_FALSE(list.FindConference(Guid(3), conference));
}

TEST(ConferenceWaitingList, RemovingTheLastSessionOfAConferenceRemovesIt)
{
    TConferenceWaitingList list;
    list.Add(Guid(100), Guid(1));
    list.Add(Guid(200), Guid(2));
    list.Add(Guid(200), Guid(3));
    // Session 1 was alone in conference 100, so that entry goes and conference 200 moves to index
    // 0.
    list.RemoveSession(Guid(1));
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_TRUE(SameGuid(list.GetItem(0).Conference(), Guid(200)));
    list.RemoveSession(Guid(2));
    ASSERT_EQ(list.GetCount(), 1);
    // Session 3 has moved up from index 1 to 0 after session 2 left.
    EXPECT_EQ(list.GetItem(0).IndexOfSession(Guid(3)), 0);
    list.RemoveSession(Guid(9)); // not waiting: nothing
    list.RemoveSession(Guid(3));
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(ConferenceWaitingList, AFullListDropsItsOldestBeforeLookingUpTheConference)
{
    struct TCase
    {
        const char* What;
        uint32_t Conference; // 1000 + n: the n-th (0 the oldest); 2000 a new one
        int ExpectedCount;
        uint32_t ExpectedFirst;
        uint32_t ExpectedLast;
        size_t ExpectedLastSessions;
    };
    // Sixteen entries, 1000 to 1015, fill the list, so the next Add first drops 1000. Naming 1000
    // then finds nothing and appends it again, after 1015, with one session. Naming 1005 finds it
    // among the 15 left, so the count stays 15 and 1015 stays last. 2000 is appended as the
    // sixteenth.
    const TCase cases[] = {
        {"the oldest starts anew", 1000, 16, 1001, 1000, 1},
        {"another listed one", 1005, 15, 1001, 1015, 1},
        {"a new one", 2000, 16, 1001, 2000, 1},
    };
    for (const TCase& c : cases)
    {
        TConferenceWaitingList list;
        // Conference 1000 + n gets session n + 1, so session 1 belongs to the oldest conference,
        // the one dropped later.
        for (uint32_t n = 0; n < 16; ++n)
            list.Add(Guid(1000 + n), Guid(n + 1));
        ASSERT_EQ(list.GetCount(), 16);
        // Session 99 is not among sessions 1 to 16, so it is not turned away as already waiting.
        list.Add(Guid(c.Conference), Guid(99));
        ASSERT_EQ(list.GetCount(), c.ExpectedCount) << c.What;
        EXPECT_TRUE(SameGuid(list.GetItem(0).Conference(), Guid(c.ExpectedFirst))) << c.What;
        const TConferenceWaitingSessionData& last = list.GetItem(list.GetCount() - 1);
        EXPECT_TRUE(SameGuid(last.Conference(), Guid(c.ExpectedLast))) << c.What;
        EXPECT_EQ(last.Sessions().size(), c.ExpectedLastSessions) << c.What;
        // The dropped conference's sessions wait no more.
        EXPECT_FALSE(list.IsSessionWaiting(Guid(1))) << c.What;
        EXPECT_TRUE(list.IsSessionWaiting(Guid(99))) << c.What;
    }
    // "Another listed one": the session joins conference 1005.
    TConferenceWaitingList list;
    for (uint32_t n = 0; n < 16; ++n)
        list.Add(Guid(1000 + n), Guid(n + 1));
    list.Add(Guid(1005), Guid(99));
    TGUID conference;
    ASSERT_TRUE(list.FindConference(Guid(99), conference));
    EXPECT_TRUE(SameGuid(conference, Guid(1005)));
}

TEST(ConferenceWaitingSessionData, AddsOnceAndRemovesInPlace)
{
    TConferenceWaitingSessionData data(Guid(1));
    EXPECT_TRUE(data.IsEmpty());
    data.AddSession(Guid(10));
    data.AddSession(Guid(11));
    // The second 10 is ignored, which leaves 10, 11, 12.
    data.AddSession(Guid(10));
    data.AddSession(Guid(12));
    ASSERT_EQ(data.Sessions().size(), 3u);
    data.RemoveSession(Guid(99));
    // The rest close up in their order: 11 moves from index 1 to 0 and 12 from 2 to 1.
    data.RemoveSession(Guid(10));
    EXPECT_EQ(data.IndexOfSession(Guid(11)), 0);
    EXPECT_EQ(data.IndexOfSession(Guid(12)), 1);
    EXPECT_EQ(data.IndexOfSession(Guid(10)), -1);
    EXPECT_TRUE(data.HasSession(Guid(12)));
}
