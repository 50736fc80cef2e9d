#include <gtest/gtest.h>

#include "KPSession.h"
#include "SessionTestFakes.h"

namespace
{

TEST(SessionParties, RemotePartyIsShownWithItsEscapesDecoded)
{
    session_test::FakeParts parts;
    KPSession session(3);
    KPPartyAddress party;
    party.SetDisplayName("%22Bob%20Smith%22");
    party.SetAddress("bob%40example.com");
    session.SetRemoteParty(party);

    const KPPartyAddress shown = session.GetRemoteParty();
    EXPECT_STREQ(shown.GetDisplayName().c_str(), "\"Bob Smith\"");
    EXPECT_STREQ(shown.GetAddress().c_str(), "bob@example.com");
}

} // namespace
