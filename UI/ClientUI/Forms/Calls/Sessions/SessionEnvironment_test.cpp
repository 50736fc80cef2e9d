/*
 * Checks the answers the sessions get from their surroundings when few services are installed: the
 * voicemail permission, the number look-up and the program's own environment. A fake directory
 * replaces the real one for the voicemail test and counts its questions, so the test proves both
 * the answers and when the directory is consulted at all. The other tests rely on no calls service
 * or address book being installed.
 */
#include "SessionEnvironment.h"

#include "AssertionFailed.h"
#include "testing/CallsTestSupport.h"
#include "NeighbourServices.h"
#include "QVEntity.h"
#include "QVUserResourcesLocal.h"
#include "SessionAddress.h"

#include "IPC_NotifyTypes.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace
{
class TFakeDirectory final : public IEntityDirectoryInfo
{
public:
    bool OwnVoiceMail = false;
    // Counts the voicemail questions, to show which cases are decided without the directory.
    int Asked = 0;
    bool UserCanReceiveVoiceMail(const TClientId&) override
    {
        ++Asked;
        return OwnVoiceMail;
    }
    bool UserCanChat(const TClientId&) override { return false; }
    bool UserCanSendIM(const TClientId&) override { return false; }
    bool GetPresence(const TQVEntity&, bool, t_client_presence&) override { return false; }
};

class SessionEnvironmentTest : public TCallsTestBase
{
};
} // namespace

TEST_F(SessionEnvironmentTest, VoiceMailIsAllowedForAGroupAlwaysAndForTheUserAsTheDirectorySays)
{
    TFakeDirectory directory;
    IEntityDirectoryInfo* previous = SetEntityDirectoryInfo(&directory);
    TGroupId group;
    group.Lo = 1;
    group.Hi = 40;
    // Left at its default value, this stands for the user's own line rather than a group.
    const TGroupId user;
    IVoicemailServices& voicemail = VoicemailServices();
    struct TCase
    {
        int Mode;
        bool Group;
        bool Directory;
        bool Allowed;
    };
    // Columns are mode, group or user, directory answer, expected result. Groups pass in modes 0
    // to 2 even when the directory says no; the user passes in mode 1 regardless, and otherwise as
    // the directory says.
    const TCase cases[] = {{0, true, false, true},  {1, true, false, true},  {2, true, false, true},
                           {1, false, false, true}, {0, false, false, false}, {2, false, false, false},
                           {0, false, true, true},  {2, false, true, true}};
    for (const TCase& c : cases)
    {
        directory.OwnVoiceMail = c.Directory;
        EXPECT_EQ(voicemail.IsVoiceMailAllowed(c.Mode, c.Group ? group : user), c.Allowed)
            << c.Mode << " " << c.Group << " " << c.Directory;
    }
    // Only the user cases with modes 0 and 2 ask, each once with a no and once with a yes: 2 x 2 =
    // 4.
    EXPECT_EQ(directory.Asked, 4);
    EXPECT_THROW(voicemail.IsVoiceMailAllowed(3, group), EAssertionFailed);
    // The fake lives on this test's stack, so it must be uninstalled before the function returns.
    SetEntityDirectoryInfo(previous);
}

TEST_F(SessionEnvironmentTest, WithoutTheAddressBookANumberIsItsOwnName)
{
    EXPECT_EQ(AddressBookServices().ResolveNumberToName(QStringLiteral("555-1234")), QStringLiteral("555-1234"));
    EXPECT_EQ(AddressBookServices().ResolveNumberToName(QString()), QString());
}

TEST_F(SessionEnvironmentTest, TheProgramsSessionsHaveNoListAndAStubThatDoesNothingYet)
{
    ISessionEnvironment& environment = SessionEnvironment();
    EXPECT_EQ(environment.SessionList(), nullptr);
    // Both masks start non-zero so that the zeros below prove the stub wrote them.
    TSessionCmdSet allowed = 1;
    TSessionCmdSet enabled = 1;
    environment.CurrentPhoneStub().GetSessionCommandMasks(allowed, enabled);
    EXPECT_EQ(allowed, 0);
    EXPECT_EQ(enabled, 0);
    const TSessionAddrPtr leg = NewLegSessionAddr(MakeLegId(1, 1));
    EXPECT_FALSE(environment.CurrentPhoneStub().ExecuteSessionCommand(*leg, Answer));
    CallNotesArrayRecord notes{};
    EXPECT_FALSE(environment.CurrentPhoneStub().GetCallNotes(*leg, notes));
    EXPECT_FALSE(environment.CanAnswer()) << "no calls service installed";
    // Date-times count in days, so 1.0 / 86400 tolerates one second between the two clock
    // readings.
    EXPECT_NEAR(environment.Now(), QDateTimeToDateTime(QDateTime::currentDateTime()), 1.0 / 86400);
    EXPECT_THROW(TSessionTypeImageProvider(2), EAssertionFailed);
}
