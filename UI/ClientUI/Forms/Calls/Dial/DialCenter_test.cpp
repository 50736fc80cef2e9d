/*
 * Checks what the dial centre permits and how it compares phone numbers, with fakes in place of
 * the connection library, directory information, calls services and client interface. The fixture
 * installs these replacements in SetUp and puts the previous ones back in TearDown, so a test
 * steers the answers by changing fields of Directory and Calls. Tests that need a session call
 * LogOn first. Permissions, availability and number comparison are asked through free functions,
 * voicemail through the TDialCenter singleton.
 */
#include "DialCenter.h"

#include "testing/CallsTestSupport.h"
#include "SessionBase.h"

#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "testing/ClientInterfaceFake.h"
#include "testing/ClientLibraryTestSupport.h"
#include "testing/ConnectionLibraryFake.h"
#include "AddressBook.h"
#include "INeighbourVoicemail.h"
#include "NeighbourServices.h"
#include "QVEntity.h"

#include <gtest/gtest.h>

namespace
{
// The directory information's answer for one user; everyone else may do
// nothing.
class TProfileDirectory final : public IEntityDirectoryInfo
{
public:
    // Has to match the user that LogOn logs on: the chat test gets permission with 1234 and loses
    // it once this is 99.
    TClientId User = Int64ToId(1234);
    bool Chat = true;
    bool IM = true;
    bool UserCanReceiveVoiceMail(const TClientId&) override { return false; }
    bool UserCanChat(const TClientId& id) override { return Chat && SameId(id, User); }
    bool UserCanSendIM(const TClientId& id) override { return IM && SameId(id, User); }
    bool GetPresence(const TQVEntity&, bool, t_client_presence&) override { return false; }
};

class TBusyPhoneStub final : public IPhoneStub
{
public:
    bool Busy = false;
    bool IsBusy() const override { return Busy; }
};

class TStubCalls final : public TNeutralCallsServices
{
public:
    TBusyPhoneStub Stub;
    // Hands out the member itself, so a change to Stub.Busy counts from the next question on
    // without installing the services again.
    IPhoneStub& CurrentPhoneStub() override { return Stub; }
};

class DialCenterTest : public TCallsTestBase
{
protected:
    void SetUp() override
    {
        TCallsTestBase::SetUp();
        FPreviousLibrary = SetConnectionLibrary(&Library);
        FPreviousDirectory = SetEntityDirectoryInfo(&Directory);
        FPreviousCalls = SetCallsServices(&Calls);
        TClientConnection::Instance().SetInterfaceStub(&Interface);
    }
    void TearDown() override
    {
        // The connection is a singleton that outlives the test, so it is closed while the fakes it
        // was opened with are still installed. The pointers then go back in the reverse order of
        // SetUp.
        TClientConnection::Instance().Close();
        TClientConnection::Instance().SetInterfaceStub(nullptr);
        SetCallsServices(FPreviousCalls);
        SetEntityDirectoryInfo(FPreviousDirectory);
        SetConnectionLibrary(FPreviousLibrary);
        TCallsTestBase::TearDown();
    }
    static void LogOn()
    {
        TClientConnection& connection = TClientConnection::Instance();
        int32_t code = -1;
        // A failed ASSERT leaves only this helper; the calling test runs on without a session.
        ASSERT_TRUE(connection.Open(QStringLiteral("pbx")));
        ASSERT_TRUE(connection.Login(QStringLiteral("anna"), QStringLiteral("pw"), code));
        ASSERT_TRUE(connection.IsConnected());
    }

    TFakeClientLibrary ClientLibrary;
    // Built from ClientLibrary and therefore declared after it: members are constructed in this
    // order and destroyed in reverse, which ends the scope before the library goes.
    TFakeClientLibraryScope ClientLibraryScope{ClientLibrary};
    TClientInterfaceFake Interface;
    TFakeConnectionLibrary Library;
    TProfileDirectory Directory;
    TStubCalls Calls;

private:
    IConnectionLibrary* FPreviousLibrary = nullptr;
    IEntityDirectoryInfo* FPreviousDirectory = nullptr;
    ICallsServices* FPreviousCalls = nullptr;
};
} // namespace

TEST_F(DialCenterTest, AProfileWithoutChatForbidsChatsButNeverVoiceCalls)
{
    LogOn();
    struct TCase
    {
        bool Chat;
        bool IM;
    };
    // Chat and IM are separate switches, and each permission must follow its own: with Chat false
    // and IM true, skChat is forbidden while instant messages stay allowed. Voice is allowed in
    // all four combinations.
    for (const TCase c : {TCase{true, true}, TCase{false, true}, TCase{true, false}, TCase{false, false}})
    {
        // A failure then names its case, for example "0 1" for chat off and IM on.
        SCOPED_TRACE(std::to_string(c.Chat) + " " + std::to_string(c.IM));
        Directory.Chat = c.Chat;
        Directory.IM = c.IM;
        EXPECT_EQ(IsChatAllowed(), c.Chat);
        EXPECT_EQ(IsKindAllowed(skChat), c.Chat);
        EXPECT_EQ(IsIMAllowed(), c.IM);
        EXPECT_TRUE(IsVoiceCallAllowed());
        EXPECT_TRUE(IsKindAllowed(skVoice));
    }
    // The question is about the logged-on user, not about someone else.
    Directory.Chat = true;
    Directory.User = Int64ToId(99);
    EXPECT_FALSE(IsChatAllowed());
    // A kind the function does not know is a caller's mistake and raises an assertion failure
    // instead of answering false.
    EXPECT_THROW(IsKindAllowed(2), EAssertionFailed);
    // Without directory information nothing but calls is allowed.
    SetEntityDirectoryInfo(nullptr);
    EXPECT_FALSE(IsChatAllowed());
    EXPECT_FALSE(IsIMAllowed());
    EXPECT_TRUE(IsVoiceCallAllowed());
    SetEntityDirectoryInfo(&Directory);
}

TEST_F(DialCenterTest, ACallCanBePlacedOnlyConnectedAndWithALineFree)
{
    EXPECT_FALSE(CanCallNow()) << "not logged on";
    LogOn();
    EXPECT_TRUE(CanCallNow());
    Calls.Stub.Busy = true;
    EXPECT_FALSE(CanCallNow());
    // The phone is made idle before the link is dropped, so the next refusal can come only from
    // the lost connection.
    Calls.Stub.Busy = false;
    TClientConnection::Instance().SetConnectionLost();
    EXPECT_FALSE(CanCallNow()) << "the link is lost, the phone idle";
    // Restoring the link is enough; no second login is needed before calls are possible again.
    TClientConnection::Instance().SetConnectionRestored();
    EXPECT_TRUE(CanCallNow());
}

TEST_F(DialCenterTest, PhoneNumbersAreComparedWithoutTheirPunctuation)
{
    struct TCase
    {
        const char16_t* Text;
        const char16_t* Normal;
    };
    // The first case loses its brackets, blank, hyphen and dots and leaves 030123456. A plus sign
    // and letters are part of the number and stay.
    const TCase cases[] = {
        {u"(030) 12-34.56", u"030123456"},
        {u"+49 30 1234", u"+49301234"},
        {u"0800-FLOWERS", u"0800FLOWERS"},
        {u"ext.\u00a07\u00e4", u"ext\u00a07\u00e4"}, // only the single-byte blank goes
        {u"", u""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(NormalizePhoneNumber(QString::fromUtf16(c.Text)), QString::fromUtf16(c.Normal));
    // Both spellings reduce to 0301234.
    EXPECT_TRUE(SamePhoneNumber(QStringLiteral("030 1234"), QStringLiteral("030-1234")));
    EXPECT_TRUE(SamePhoneNumber(QStringLiteral("(030) 1234"), QStringLiteral("030.12.34")));
    // Letters are compared with their case, so 0800abc and 0800ABC differ.
    EXPECT_FALSE(SamePhoneNumber(QStringLiteral("0800 abc"), QStringLiteral("0800 ABC")));
    // The whole number has to match; a common beginning is not enough.
    EXPECT_FALSE(SamePhoneNumber(QStringLiteral("1234"), QStringLiteral("12345")));
}

namespace
{
// A voicemail centre that can send from the user's own box or not.
class TDialCenterVoicemail final : public IVoicemailServices
{
public:
    bool CreateCenter() override { return true; }
    void CloseCenter() override {}
    void HandleNotification(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    void HandleInitResponse(const Vmclient_init_resp&) override {}
    int GetNewMessageCount() const override { return 0; }
    TMailIdDynArray GetNewMessageIds() const override { return {}; }
    void ShowVoiceMailView(bool) override {}
    bool CanSendVoiceMailTo(const TGroupId& groupId) const override { return CanSend && IsNullGroupId(groupId); }
    bool ComposeVoiceMessageTo(const TQVEntityDynArray& recipients, const TGroupId&) override
    {
        Composed.push_back(recipients);
        return true;
    }

    std::vector<TQVEntityDynArray> Composed;

    // Off at first, so the test's opening question is refused on account of the box alone.
    bool CanSend = false;
};

} // namespace

TEST_F(DialCenterTest, VoiceMailGoesToEntitiesOnlyWhenTheBoxCanSendAndOneCanReceive)
{
    TDialCenterVoicemail voicemail;
    // The services are a local object, so the previous ones must be back before it goes out of
    // scope. Failed EXPECTs let the test run on to the last line, which does that.
    IVoicemailServices* previous = SetVoicemailServices(&voicemail);
    LogOn();
    TDialCenter& center = TDialCenter::Instance();
    // A group is used because the fixture's directory refuses voicemail for every single user.
    const TQVEntityDynArray groups{{QVE_GROUP, Int64ToId(4)}};
    EXPECT_FALSE(center.CanSendVoiceMailToEntities(GetNullGroupId(), groups)) << "the box cannot send";
    voicemail.CanSend = true;
    EXPECT_TRUE(center.CanSendVoiceMailToEntities(GetNullGroupId(), groups));
    EXPECT_FALSE(center.CanSendVoiceMailToEntities(Int64ToId(4), groups)) << "not from that box";
    EXPECT_FALSE(center.CanSendVoiceMailToEntities(GetNullGroupId(), {})) << "nobody to receive it";
    // The box can send and the list is not empty, yet a speed-dial entry alone does not count as a
    // recipient.
    EXPECT_FALSE(center.CanSendVoiceMailToEntities(GetNullGroupId(), {{QVE_SPEED_DIAL, Int64ToId(1)}}));
    EXPECT_FALSE(center.CanSendVoiceMailToItem(GetNullGroupId(), nullptr));
    SetVoicemailServices(previous);
}

