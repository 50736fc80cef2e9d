/*
 * Checks the presence tables, the stored text form, the named sets and the sort order against
 * literal expectations. Expected sets are built from presence constants with a small helper, so a
 * wrong bit in one of the numeric sets shows up as a mismatch. The display texts are compared in
 * English, which holds as long as no translator is installed.
 */
#include "ClientPresenceCommon.h"

#include "AssertionFailed.h"

#include <gtest/gtest.h>

namespace
{
// Ors one bit per member, so order and repeats do not matter: Available and Not Available give 2 |
// 4 = 6.
constexpr TClientPresenceSet Set(std::initializer_list<Client_Presence> members)
{
    TClientPresenceSet set = 0;
    for (Client_Presence p : members)
        set |= PresenceBit(p);
    return set;
}

// Runs each case both ways, so the texts must be exactly what the writer produces: ordinal order,
// with keys containing blanks between percent signs.
TEST(ClientPresenceCommon, SetTextsWriteAndRead)
{
    struct Case
    {
        TClientPresenceSet set;
        const char* text;
    } cases[] = {
        {0, ""},
        {Set({Client_Avaliable, Client_NotAvaliable, Client_Busy}), "Available,%Not Available%,Busy"},
        {Set({Client_NotAvaliable, Client_AppearOffline}), "%Not Available%,%Appear Offline%"},
        {Set({Client_Avaliable}), "Available"},
        {CallRulePresences(),
         "%Logged Out%,Available,%Not Available%,Busy,%At Lunch%,%In a Meeting%,%Be Right Back%,"
         "%Appear Offline%,%On the Phone%"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(PresenceSetToText(c.set).toStdString(), c.text);
        EXPECT_EQ(TextToPresenceSet(QString::fromLatin1(c.text)), c.set) << c.text;
    }
}

// Texts the writer would not produce but the reader accepts, which is why they are checked in one
// direction only. Blanks around an item, an empty item and an unknown word leave the other items
// intact.
TEST(ClientPresenceCommon, ReadingIsLenient)
{
    struct Case
    {
        const char* text;
        TClientPresenceSet set;
    } cases[] = {
        {"Not Available", Set({Client_Avaliable})}, // two items, only one a key
        {"available", Set({Client_Avaliable})},
        {"BUSY , %wrap up%", Set({Client_Busy, Client_WrapUp})},
        {"Busy,Sleeping,,Active", Set({Client_Busy, Client_Active})},
        {"%Not Available", Set({Client_NotAvaliable})}, // unterminated quote runs to the end
        {"%Busy%%%", 0},                                // "Busy%" is no key
        {"\tActive\r\n", Set({Client_Active})},
    };
    // The streamed text names the failing case, since all cases share this line.
    for (const Case& c : cases)
        EXPECT_EQ(TextToPresenceSet(QString::fromLatin1(c.text)), c.set) << c.text;
}

TEST(ClientPresenceCommon, NamedSetsHaveTheirMembers)
{
    EXPECT_EQ(GlobalPresences(), Set({Client_Avaliable, Client_NotAvaliable}));
    EXPECT_EQ(OperatorModePresences(), Set({Client_Avaliable, Client_NotAvaliable, Client_OnThePhone}));
    EXPECT_EQ(AgentModePresences(), Set({Client_Avaliable, Client_NotAvaliable, Client_WrapUp, Client_Active}));
    EXPECT_EQ(NotAvailableOnPresences(), Set({Client_NotAvaliable, Client_Busy, Client_AtLunch, Client_InAMeeting,
                                              Client_BeRightBack, Client_AppearOffline}));
    // 510 is bits 1 to 8, Available up to Wrap Up.
    EXPECT_EQ(PresenceToolbarPresences(), 510);
    EXPECT_EQ(AlertPresences(), PresenceToolbarPresences() | PresenceBit(Client_OnThePhone));
    EXPECT_EQ(UserModePresences(), 1278);
}

TEST(ClientPresenceCommon, TextsAndKeys)
{
    EXPECT_EQ(ClientPresenceToDisplayStr(Client_LoggedOut), "Offline");
    EXPECT_EQ(ClientPresenceToDisplayStr(Client_AppearOffline), "Offline");
    EXPECT_EQ(ClientPresenceToDisplayStr(Client_Avaliable), "Available");
    EXPECT_EQ(ClientPresenceToStr(Client_InAMeeting), "In a Meeting");
    EXPECT_EQ(ClientPresenceToKey(Client_OnThePhone), "On the Phone");
    EXPECT_EQ(GetPresenceNotAllowedText(), "Not allowed to view presence");
    // The fallback differs from the presence the text resembles, so a wrong match cannot pass for
    // the fallback. Letter case here and the trailing blank below both prevent a match.
    EXPECT_EQ(KeyToClientPresence("available", Client_Busy), Client_Busy);
    EXPECT_EQ(KeyToClientPresence("Available", Client_Busy), Client_Avaliable);
    EXPECT_EQ(KeyToClientPresence("Wrap Up ", Client_Busy), Client_Busy);
}

TEST(ClientPresenceCommon, OrderAndNormalisation)
{
    // The ranks behind these three lines are 10 and 10, 1 and 5, then 9 and 2.
    EXPECT_EQ(CompareClientPresence(Client_AppearOffline, Client_LoggedOut), 0);
    EXPECT_EQ(CompareClientPresence(Client_Avaliable, Client_Busy), -1);
    EXPECT_EQ(CompareClientPresence(Client_NotAvaliable, Client_Active), 1);
    EXPECT_EQ(ClientPresenceSortRank(Client_OnThePhone), 3);
    EXPECT_EQ(NormalizeClientPresence(Client_LoggedOut), Client_AppearOffline);
    EXPECT_EQ(NormalizeClientPresence(Client_WrapUp), Client_WrapUp);
}

TEST(ClientPresenceCommon, OutOfRangeIsAnAssertionFailure)
{
    // 11 and -1 are the nearest values outside the range on either side.
    EXPECT_THROW(ClientPresenceToStr(static_cast<Client_Presence>(11)), EAssertionFailed);
    EXPECT_THROW(ClientPresenceSortRank(static_cast<Client_Presence>(-1)), EAssertionFailed);
    // EXPECT_THROW checks only the type, so the exception is caught here to look at its module and
    // text.
    try
    {
        ClientPresenceToStr(static_cast<Client_Presence>(42));
    }
    catch (const EAssertionFailed& e)
    {
        EXPECT_EQ(e.Module(), "ClientPresenceCommon");
        // rfind with position 0 tests for a prefix. The line number after it is left out, so
        // moving the assertion does not break the test.
        EXPECT_EQ(std::string(e.what()).rfind("Assertion failure (ClientPresenceCommon, line ", 0), 0u);
    }
    // The key lookup answers a bad value with an empty text instead of raising.
    EXPECT_EQ(ClientPresenceToKey(static_cast<Client_Presence>(12)), "");
}
} // namespace
