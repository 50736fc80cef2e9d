/*
 * Runs the session list with real voice sessions and checks what it holds, what it announces and
 * which commands and transfer targets it yields. The fixture gives each test a new list and a
 * watcher that stands in for the notification output, so a test can count KM_SESSION_CHANGED
 * messages or look at the list from inside one. Where calls are set up beforehand, the counter
 * goes back to zero just before the measured step. Pointers returned by AddCall belong to the list
 * and dangle once it destroys the session.
 */
#include "SessionList.h"

#include "testing/SessionTestSupport.h"

#include "AssertionFailed.h"
#include "NotificationCenter.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Looks at the list while KM_SESSION_CHANGED is being announced.
class TAnnouncementWatcher final : public IUINotificationOutput
{
public:
    int Announcements = 0;
    // Runs inside the send, so it sees the list in the middle of the call that announces. While it
    // is empty, announcements are just counted.
    std::function<void()> OnAnnounce;

    // Installs itself and remembers the output it replaced, which the destructor puts back. Nested
    // watchers therefore have to go in the reverse order of their creation.
    TAnnouncementWatcher() : FPrevious(SetUINotificationOutput(this)) {}
    ~TAnnouncementWatcher() { SetUINotificationOutput(FPrevious); }
    // A copy would put the previous output back when destroyed, while the original still expects
    // to receive messages.
    TAnnouncementWatcher(const TAnnouncementWatcher&) = delete;
    TAnnouncementWatcher& operator=(const TAnnouncementWatcher&) = delete;

    void DebugPrint(const QString&, int, const QString&) override {}
    void SendToTopLevelWindows(uint32_t id, WPARAM, LPARAM) override
    {
        if (id != KM_SESSION_CHANGED)
            return;
        ++Announcements;
        if (OnAnnounce)
            OnAnnounce();
    }

private:
    // Not owned; it has to outlive the watcher, which reinstalls it.
    IUINotificationOutput* FPrevious;
};

class SessionListTest : public TSessionTestBase
{
protected:
    // A call on its own leg, waiting (state 1).
    TVoiceSession* AddCall(uint16_t leg, const QString& name, uint8_t direction = sdOutgoing, TGUID guid = Guid(7))
    {
        // Flags 1 | 2 make the call transferable and holdable, which the Hold and transfer tests
        // depend on. The GUID is the same for every call unless a test passes its own.
        return List->AddVoiceSession(direction, NewLegSessionAddr(MakeLegId(leg, 1)), guid, 1 | 2, TGroupId(),
                                     MakeLogAddr(QString(), QStringLiteral("200"), name), TQVEntity());
    }

    void SetUp() override
    {
        TSessionTestBase::SetUp();
        List = std::make_unique<TSessionList>();
        Watcher = std::make_unique<TAnnouncementWatcher>();
    }
    void TearDown() override
    {
        // Reverse of SetUp: the previous output is back before the list goes, so nothing sent
        // during its destruction reaches a watcher.
        Watcher.reset();
        List.reset();
        TSessionTestBase::TearDown();
    }

    std::unique_ptr<TSessionList> List;
    std::unique_ptr<TAnnouncementWatcher> Watcher;
};

constexpr TSessionCmdSet ListCmdBit(TSessionCmd command)
{
    return SessionCmdBit(command);
}
} // namespace

TEST_F(SessionListTest, EndedSessionsAreAliveButNoLongerListedWhileTheChangeIsAnnounced)
{
    TVoiceSession* first = AddCall(1, QStringLiteral("Ann"));
    TVoiceSession* second = AddCall(2, QStringLiteral("Bob"));
    AddCall(3, QStringLiteral("Cid"));
    ASSERT_EQ(List->GetCount(), 3);
    // The state change alone leaves both calls in the list. PurgeAndNotify takes them out,
    // announces, and destroys them after that, which is why the callback may still use the two
    // pointers.
    first->SetState(ssIdle);
    second->SetState(ssIdle);
    QStringList seen;
    Watcher->OnAnnounce = [&] {
        // Under ASan a destroyed session would be reported here.
        seen << first->GetDisplayName() << second->GetDisplayName() << QString::number(List->GetCount());
        EXPECT_FALSE(List->Contains(first));
        EXPECT_FALSE(List->Contains(second));
    };
    Watcher->Announcements = 0;
    List->PurgeAndNotify();
    EXPECT_EQ(Watcher->Announcements, 1);
    // The "1" is the count seen during the announcement: three calls less the two ended ones.
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("1")}));
    ASSERT_EQ(List->GetCount(), 1);
    EXPECT_EQ(List->GetItem(0)->GetDisplayName(), QStringLiteral("Cid"));
    // One call is left, so index 1 is the first past the end. An index out of range gives null.
    EXPECT_EQ(List->GetItem(1), nullptr);
    EXPECT_EQ(List->GetItem(-1), nullptr);
}

TEST_F(SessionListTest, AddingAnIdleSessionAnnouncesAndDestroysItAtOnce)
{
    auto session = Call(sdOutgoing, 1);
    session->SetState(ssIdle);
    // Add takes ownership, and an idle session is already gone when it returns, so no pointer to
    // it may be kept.
    List->Add(std::move(session));
    EXPECT_EQ(Watcher->Announcements, 1);
    EXPECT_EQ(List->GetCount(), 0);
}

TEST_F(SessionListTest, ALostConnectionEndsEverySessionWithOneAnnouncement)
{
    AddCall(1, QStringLiteral("Ann"));
    AddCall(2, QStringLiteral("Bob"))->SetState(ssConnected);
    Watcher->Announcements = 0;
    List->OnConnectionLost();
    EXPECT_EQ(List->GetCount(), 0);
    EXPECT_EQ(Watcher->Announcements, 1);

    // The list hears of it through the notification centre as well.
    AddCall(3, QStringLiteral("Cid"));
    Watcher->Announcements = 0;
    // The list has dealt with the message by the time Post returns; the checks follow without an
    // event loop.
    TSingleton::Create<TNotificationCenter>().Post(KM_CONNECTION_LOST, 0, nullptr);
    EXPECT_EQ(List->GetCount(), 0);
    EXPECT_EQ(Watcher->Announcements, 1);
}

TEST_F(SessionListTest, ClearEndsAndDestroysEverySessionWithoutAnnouncement)
{
    AddCall(1, QStringLiteral("Ann"))->SetState(ssConnected);
    AddCall(2, QStringLiteral("Bob"));
    Watcher->Announcements = 0;
    // Unlike OnConnectionLost, this tells nobody that the sessions went.
    List->Clear();
    EXPECT_EQ(List->GetCount(), 0);
    EXPECT_EQ(Watcher->Announcements, 0);
}

TEST_F(SessionListTest, FindersCountsAndTheLegCommands)
{
    TVoiceSession* ann = AddCall(1, QStringLiteral("Ann"), sdOutgoing, Guid(11));
    TVoiceSession* bob = AddCall(2, QStringLiteral("Bob"), sdOutgoing, Guid(12));
    // One waiting and one connected call make the two counts differ below: two of the voice kind,
    // one active.
    bob->SetState(ssConnected);

    EXPECT_EQ(List->FindByGuid(Guid(12)), bob);
    EXPECT_EQ(List->FindByGuid(Guid(99)), nullptr);
    EXPECT_EQ(List->FindByAddress(*NewLegSessionAddr(MakeLegId(1, 1))), ann);
    // Both parts of the leg id have to match; leg 1 with a second part of 2 is another address.
    EXPECT_EQ(List->FindByAddress(*NewLegSessionAddr(MakeLegId(1, 2))), nullptr);
    EXPECT_EQ(List->FindByNotableCallId(-1), nullptr);
    EXPECT_EQ(List->IndexOf(bob), 1);
    EXPECT_EQ(List->ValidSession(bob), bob);
    EXPECT_EQ(List->CountKind(SessionKindBit(skVoice)), 2);
    EXPECT_EQ(List->CountKind(SessionKindBit(skChat)), 0);
    EXPECT_EQ(List->CountActive(SessionKindBit(skVoice)), 1);
    EXPECT_EQ(List->CountActive(SessionKindBit(skChat)), 0);
    EXPECT_TRUE(List->IsActiveCall(bob));
    EXPECT_FALSE(List->IsActiveCall(ann));
    EXPECT_EQ(static_cast<ISessionList&>(*List).FindByGuid(Guid(12)), bob);

    // A leg state for an unknown leg changes nothing and announces nothing.
    Watcher->Announcements = 0;
    List->SetLegStateByAddress(*NewLegSessionAddr(MakeLegId(9, 9)), LS_ACTIVE);
    EXPECT_EQ(Watcher->Announcements, 0);
    // An active leg takes the waiting call to connected, with one announcement.
    List->SetLegStateByAddress(*NewLegSessionAddr(MakeLegId(1, 1)), LS_ACTIVE);
    EXPECT_EQ(Watcher->Announcements, 1);
    EXPECT_EQ(ann->GetState(), ssConnected);

    // A refused command on a leg ends its session; an unknown leg only announces.
    List->MarkCommandRejected(MakeLegId(1, 1));
    EXPECT_EQ(List->GetCount(), 1);
    // The counter runs on from here: 1 from the leg state, 2 after the refused command, 3 after
    // dropping an unknown leg.
    EXPECT_EQ(Watcher->Announcements, 2);
    List->DropLeg(MakeLegId(7, 7));
    EXPECT_EQ(List->GetCount(), 1);
    EXPECT_EQ(Watcher->Announcements, 3);
}

TEST_F(SessionListTest, CommandsRunThroughTheListAndANilSessionIsAnAssertion)
{
    TVoiceSession* bob = AddCall(2, QStringLiteral("Bob"));
    bob->SetState(ssConnected);
    Environment.Stub.Requests.clear();
    Watcher->Announcements = 0;
    EXPECT_TRUE(static_cast<ISessionList&>(*List).ExecuteCommand(bob, Hold));
    // The recorded request shows that the command went through the session to the phone stub, with
    // the id of the session's address.
    EXPECT_EQ(Environment.Stub.Requests, QStringList{QStringLiteral("Hold ") + QString::number(bob->GetAddress().GetId())});
    EXPECT_EQ(Watcher->Announcements, 1);
    EXPECT_THROW(static_cast<ISessionList&>(*List).ExecuteCommand(nullptr, Hold), EAssertionFailed);
    // A session that the list does not hold gives false, whereas null throws.
    auto stranger = Call(sdOutgoing, 1);
    EXPECT_FALSE(static_cast<ISessionList&>(*List).ExecuteCommand(stranger.get(), Hold));
}

TEST_F(SessionListTest, TheEndingCommandFollowsTheState)
{
    struct TCase
    {
        const char* What;
        uint8_t State;
        uint8_t Direction;
        bool VoiceMail;
        bool Expected;
        TSessionCmd Command;
    };
    // SendToVM is enabled for the connected and held calls too, as voice mail is allowed there.
    // Disc being chosen for them shows that the state decides, and not just the enabled commands.
    const TCase cases[] = {
        {"ringing in, voice mail allowed", ssRinging, sdIncoming, true, true, SendToVM},
        {"ringing in, Disc alone left", ssRinging, sdIncoming, false, true, Disc},
        {"connected", ssConnected, sdOutgoing, true, true, Disc},
        {"held", ssHolding, sdOutgoing, true, true, Disc},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.What);
        Environment.VoiceMailAllowed = c.VoiceMail;
        TVoiceSession* session = AddCall(5, QStringLiteral("Eve"), c.Direction);
        session->SetState(c.State);
        // Answer is not among the candidates, so a result left unwritten would fail the
        // comparison.
        TSessionCmd command = Answer;
        EXPECT_EQ(ChooseDisconnectCommand(session, ListCmdBit(Reject) | ListCmdBit(Disc) | ListCmdBit(SendToVM), command), c.Expected);
        if (c.Expected)
        {
            EXPECT_EQ(command, c.Command);
        }
        List->Clear();
    }
    // Candidates nothing of which is enabled.
    TVoiceSession* session = AddCall(5, QStringLiteral("Eve"));
    session->SetState(ssConnected);
    TSessionCmd command = Answer;
    // Voice sessions have no Reject in their command masks, so this candidate set leaves nothing
    // to choose.
    EXPECT_FALSE(ChooseDisconnectCommand(session, ListCmdBit(Reject), command));
    EXPECT_THROW(ChooseDisconnectCommand(nullptr, ListCmdBit(Disc), command), EAssertionFailed);
}

TEST_F(SessionListTest, TransferTargetsBlindAndToTheConnectedCall)
{
    TVoiceSession* held = AddCall(1, QStringLiteral("Ann"));
    held->SetState(ssHolding);
    // Not empty at first, so that the check below proves a refusal clears it.
    QString target = QStringLiteral("x");
    // No connected call yet.
    EXPECT_FALSE(GetTransferTarget(*List, held, 1, target));
    EXPECT_TRUE(target.isEmpty());
    TVoiceSession* connected = AddCall(2, QStringLiteral("Bob"));
    connected->SetState(ssConnected);
    EXPECT_EQ(FindConnectedVoiceSession(*List), connected);
    // Mode 1 transfers to the connected call and returns its name, mode 0 is blind and returns an
    // empty target, and 2 is refused.
    EXPECT_TRUE(GetTransferTarget(*List, held, 1, target));
    EXPECT_EQ(target, QStringLiteral("Bob"));
    // The connected call cannot be transferred to itself.
    EXPECT_FALSE(GetTransferTarget(*List, connected, 1, target));
    EXPECT_TRUE(GetTransferTarget(*List, held, 0, target));
    EXPECT_TRUE(target.isEmpty());
    EXPECT_FALSE(GetTransferTarget(*List, held, 2, target));
    int mode = 5;
    EXPECT_TRUE(GetBlindTransferMode(*List, held, mode, target));
    EXPECT_EQ(mode, 0);
    // Transfer not enabled by the stub.
    Environment.Stub.Enabled = 0xFFFF & ~(ListCmdBit(Transfer) | ListCmdBit(TransferToActive));
    EXPECT_FALSE(GetTransferTarget(*List, held, 0, target));
}

TEST_F(SessionListTest, TheOldestChatSetUpGoesAtTheLimitAndExtractionTakesTheFirstMatch)
{
    // Adds one more than the limit. Entry i has leg i + 1 and the display text i, so the entry
    // pushed out is "0" on leg 1, and "1" moves to the front.
    for (int i = 0; i <= TSessionList::MaxChatSetups; ++i)
        List->AddChatSetup(NewLegSessionAddr(MakeLegId(static_cast<uint16_t>(i + 1), 1)),
                           MakeLogAddr(QString(), QString(), QString::number(i)), TQVEntity());
    ASSERT_EQ(List->ChatSetupCount(), TSessionList::MaxChatSetups);
    EXPECT_EQ(LogAddrDisplay(List->ChatSetup(0).CallInfo), QStringLiteral("1"));
    EXPECT_EQ(List->ExtractChatSetup(*NewLegSessionAddr(MakeLegId(1, 1))), nullptr);
    // Leg 3 belongs to entry 2. Extraction hands over ownership and shortens the list by one.
    std::unique_ptr<TChatSetup> found = List->ExtractChatSetup(*NewLegSessionAddr(MakeLegId(3, 1)));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(LogAddrDisplay(found->CallInfo), QStringLiteral("2"));
    EXPECT_EQ(List->ChatSetupCount(), TSessionList::MaxChatSetups - 1);
}

TEST_F(SessionListTest, TheKindPickedIsTheHighest)
{
    TSessionKind kind = skChat;
    // An empty set has no kind to pick.
    EXPECT_FALSE(PickKind(0, kind));
    EXPECT_TRUE(PickKind(skAll, kind));
    EXPECT_EQ(kind, skVoice);
    EXPECT_TRUE(PickKind(SessionKindBit(skChat), kind));
    EXPECT_EQ(kind, skChat);
}
