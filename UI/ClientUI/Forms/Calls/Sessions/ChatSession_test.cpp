/*
 * Runs chat sessions from invitation or dialling to their end and checks the requests, popups and
 * engine calls that come out. Outside the mask and address tests, client commands and user
 * commands go into a real session list, which finds the chat by its line. The effects are then
 * read from the fake environment and from the recording chat engine. A chat pointer is unusable
 * once the chat has left the list, so a test that still needs the key copies it beforehand.
 */
#include "ChatSession.h"

#include "DialCenterChat.h"
#include "SessionList.h"
#include "SessionNotifyCommand.h"
#include "testing/SessionTestSupport.h"

#include "AssertionFailed.h"

#include "IPC_ClientTypes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Records what the sessions ask of the chat engine: "attach <GUID>",
// "show <GUID>", "text <GUID> <text>", "end <GUID> keep|close",
// "send <name> <line> <text>".
class TRecordingDialCenterChat final : public IDialCenterChat
{
public:
    QStringList Calls;
    std::map<QString, TChatSender> Senders;

    // Installs itself on construction and puts the previous engine back on destruction, so
    // sessions reach this recorder through DialCenterChat() as long as it lives.
    TRecordingDialCenterChat() : FPrevious(SetDialCenterChat(this)) {}
    ~TRecordingDialCenterChat() { SetDialCenterChat(FPrevious); }
    TRecordingDialCenterChat(const TRecordingDialCenterChat&) = delete;
    TRecordingDialCenterChat& operator=(const TRecordingDialCenterChat&) = delete;

    void AttachChatSession(const TGUID& guid, TChatSender sender) override
    {
        Calls << QStringLiteral("attach ") + GuidToStr(guid);
        // The sender is kept after its session has ended, so that a test can call it late and see
        // it refused.
        Senders[GuidToStr(guid)] = std::move(sender);
    }
    void ShowChatWindow(const TGUID& guid) override { Calls << QStringLiteral("show ") + GuidToStr(guid); }
    void ChatTextArrived(const TGUID& guid, const QString& text) override
    {
        // Both values go in with one arg call, so a place marker such as %2 inside the text is not
        // replaced.
        Calls << QStringLiteral("text %1 %2").arg(GuidToStr(guid), text);
    }
    void EndChatSession(const TGUID& guid, TDateTime, bool closeWindow) override
    {
        Calls << QStringLiteral("end %1 %2").arg(GuidToStr(guid), closeWindow ? QStringLiteral("close") : QStringLiteral("keep"));
    }
    bool SendChatText(const QString& name, const QString& text, int32_t chatLine) override
    {
        Calls << QStringLiteral("send %1 %2 %3").arg(name).arg(chatLine).arg(text);
        // Sending succeeds here, so a sender that returns false was refused by the session and not
        // by this engine.
        return true;
    }

private:
    IDialCenterChat* FPrevious;
};

// The default leg is 5.6, which the tests expect back as MakeLegId(5, 6); a test that must tell
// legs apart passes its own.
CLNT_Command Command(CLNT_OpCode kind, int32_t line, uint16_t legFirst = 5, uint16_t legSecond = 6)
{
    CLNT_Command command{};
    command.Line = line;
    command.CCAddr.LegID.idx = legFirst;
    command.CCAddr.LegID.hash = legSecond;
    command.Body.OpCode = kind;
    return command;
}

// An invitation from the user with the URL and name, a client address
// with its user id.
CLNT_Command InviteCommand(int32_t line, const QString& url, const QString& name, uint32_t userId = 0)
{
    CLNT_Command command = Command(CLNT_SETUP, line);
    TUserAddr& from = command.Body.ring_info().From;
    from.LogAddr = MakeLogAddr(url, QString(), name);
    // The type selects which part of the device address is read, so it must agree with the
    // ClientAddr filled in next.
    from.DevAddr.Type = UD_CLIENT_UI;
    from.DevAddr.ClientAddr().UrmId = DB_ID{userId, 0};
    return command;
}

CLNT_Command MessageCommand(int32_t line, const char* text)
{
    CLNT_Command command = Command(CLNT_MESSAGE, line);
    command.Body.Message().Line = line;
    // Copies at most one byte less than the buffer holds. strncpy writes no terminator when the
    // text is too long, so the zero left in the last byte by the initialisation ends the string.
    std::strncpy(command.Body.Message().Message, text, sizeof(command.Body.Message().Message) - 1);
    return command;
}

constexpr TSessionCmdSet Bit(TSessionCmd command)
{
    return SessionCmdBit(command);
}

// The pointers from Invite and ChatOn belong to the list; ending the chat or resetting the list
// leaves them dangling.
class ChatSessionTest : public TSessionTestBase
{
protected:
    void SetUp() override
    {
        TSessionTestBase::SetUp();
        List = std::make_unique<TSessionList>();
        // The environment refers to the list without owning it, so a test that replaces the list
        // must set this again.
        Environment.Site = List.get();
    }
    void TearDown() override
    {
        // Destroying the list ends its open chats, which still call the environment and the
        // engine, so it comes before the base is torn down.
        List.reset();
        Environment.Site = nullptr;
        TSessionTestBase::TearDown();
    }

    // The chat of the line, null when none.
    TChatSession* ChatOn(int32_t line)
    {
        // A chat-line address matches a chat by its line alone, so the leg need not be known. A
        // null result passes through the cast as null.
        return dynamic_cast<TChatSession*>(List->FindByAddress(*NewChatLineSessionAddr(line)));
    }
    TChatSession* Invite(int32_t line, const QString& url = QStringLiteral("alice@pbx"),
                         const QString& name = QStringLiteral("Alice"))
    {
        List->OnClientCommand(InviteCommand(line, url, name, 17));
        return ChatOn(line);
    }
    QString Key(const TSession& session) const { return GuidToStr(session.GetSessionGuid()); }

    // Declared before List, so it is installed before a session exists and outlives the list,
    // whose sessions report their end to it.
    TRecordingDialCenterChat Engine;
    std::unique_ptr<TSessionList> List;
};
} // namespace

// Takes one session through the states of a table. The allowed mask is the same in every row; the
// enabled mask and the default command depend on the state.
TEST_F(ChatSessionTest, TheMasksFollowTheState)
{
    struct TCase
    {
        uint8_t State;
        TSessionCmdSet Enabled;
        bool HasDefault;
        // Compared only when HasDefault is true; Reject in the other rows is a filler.
        TSessionCmd Default;
    };
    const TCase cases[] = {
        {ssIdle, 0, false, Reject},
        {ssWaiting, Bit(Disc), false, Reject},
        {ssDialing, Bit(Reject), false, Reject},
        {ssWaitingFar, Bit(Disc), false, Reject},
        {ssConnected, Bit(Disc) | Bit(Chat), true, Chat},
        {ssRinging, Bit(Reject) | Bit(Answer), true, Answer},
        {ssDisconnected, Bit(Disc), true, Disc},
        {ssHolding, 0, false, Reject},
        {ssOnHold, 0, false, Reject},
        {ssHoldingOnHold, 0, false, Reject},
        {ssReserved, 0, false, Reject},
    };
    TChatSession session(sdIncoming, 3, TGroupId());
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.State));
        session.SetState(c.State);
        TSessionCmdSet allowed = 0;
        // Starts with all bits set, so a row that expects 0 fails unless the call really writes
        // the mask.
        TSessionCmdSet enabled = 0xFFFF;
        session.GetCommandMasks(allowed, enabled);
        EXPECT_EQ(allowed, 0x17);
        EXPECT_EQ(enabled, c.Enabled);
        // Encryption is no row's default, so a default that was never written shows up as a
        // mismatch.
        TSessionCmd command = Encryption;
        EXPECT_EQ(session.GetDefaultCommand(command), c.HasDefault);
        if (c.HasDefault)
        {
            EXPECT_EQ(command, c.Default);
        }
    }
    // 11 is in no row of the table. The assertion must come before the enabled mask is written, so
    // 0x55 is still there afterwards.
    session.SetState(11);
    TSessionCmdSet allowed = 0;
    TSessionCmdSet enabled = 0x55;
    EXPECT_THROW(session.GetCommandMasks(allowed, enabled), EAssertionFailed);
    EXPECT_EQ(enabled, 0x55);
    session.SetState(ssIdle);
}

TEST_F(ChatSessionTest, ChatsWithOneUrlAreNumberedAndAFreedIndexIsTakenAgain)
{
    TChatSession* first = Invite(1);
    TChatSession* second = Invite(2);
    TChatSession* third = Invite(3);
    Invite(4, QStringLiteral("bob@pbx"), QStringLiteral("Bob"));
    ASSERT_EQ(List->GetCount(), 4);
    EXPECT_EQ(first->GetDisplayName(), QStringLiteral("Alice"));
    EXPECT_EQ(second->GetDisplayName(), QStringLiteral("Alice [1]"));
    EXPECT_EQ(third->GetDisplayName(), QStringLiteral("Alice [2]"));
    EXPECT_EQ(ChatOn(4)->GetDisplayName(), QStringLiteral("Bob"));
    EXPECT_EQ(first->GetNumber(), QStringLiteral("alice@pbx"));

    // [1] ends: the next one takes 1, not 0, which the first still holds.
    List->ExecuteCommand(*second, Reject);
    EXPECT_EQ(Invite(5)->GetDisplayName(), QStringLiteral("Alice [1]"));
    // The first ends: 0 is free again.
    List->ExecuteCommand(*first, Reject);
    EXPECT_EQ(Invite(6)->GetDisplayName(), QStringLiteral("Alice"));
    // The URL decides, exactly: another spelling is another partner.
    EXPECT_EQ(Invite(7, QStringLiteral("Alice@pbx"))->GetDisplayName(), QStringLiteral("Alice"));
}

// Follows an incoming chat from ringing to connected. The popup is checked before the answer,
// because answering closes it under the session's key.
TEST_F(ChatSessionTest, TheInvitationStaysUntilAnsweredAndAnswerConnects)
{
    TChatSession* chat = Invite(9);
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->GetState(), ssRinging);
    EXPECT_EQ(chat->GetDirection(), sdIncoming);
    EXPECT_EQ(chat->GetStateText(), QStringLiteral("Chat invitation"));
    EXPECT_TRUE(SameEntity(chat->GetEntity(), User(17)));
    // The leg comes from the command that carried the invitation, so this address can be matched
    // by leg as well as by line.
    EXPECT_EQ(static_cast<const ISessionAddrChat&>(chat->GetAddress()).GetLegId(), MakeLegId(5, 6));
    ASSERT_EQ(Environment.Popups.size(), 1u);
    const TFakeSessionEnvironment::TPopup& popup = Environment.Popups[0];
    EXPECT_EQ(popup.Text, QStringLiteral("Incoming chat invitation from Alice"));
    EXPECT_EQ(popup.Key, Key(*chat));
    EXPECT_EQ(popup.Commands, (QStringList{QStringLiteral("Answer"), QStringLiteral("Reject")}));
    EXPECT_EQ(popup.TimeOut, -1);
    EXPECT_EQ(popup.Sound, PopupSoundNone);
    EXPECT_EQ(popup.Kind, skChat);
    EXPECT_EQ(Sounds.Added, QStringList{QStringLiteral("chat ") + Key(*chat)});
    EXPECT_EQ(Engine.Calls, QStringList{QStringLiteral("attach ") + Key(*chat)});
    EXPECT_TRUE(Environment.Closed.isEmpty());
    // A second set-up on the line changes nothing.
    List->OnClientCommand(InviteCommand(9, QStringLiteral("eve@pbx"), QStringLiteral("Eve")));
    EXPECT_EQ(List->GetCount(), 1);
    EXPECT_EQ(chat->GetDisplayName(), QStringLiteral("Alice"));

    // The popup's Answer.
    ASSERT_EQ(Environment.Commands.size(), 2u);
    // The popup's commands are stored in the order of its buttons: 0 is Answer, 1 is Reject.
    EXPECT_TRUE(Environment.Commands[0]->Execute());
    EXPECT_EQ(Environment.ChatRequests, QStringList{QStringLiteral("connect 9")});
    EXPECT_EQ(chat->GetState(), ssConnected);
    EXPECT_TRUE(Environment.Closed.contains(Key(*chat)));
    EXPECT_EQ(Engine.Calls.last(), QStringLiteral("show ") + Key(*chat));
    // The start time comes from the environment's clock, so it can be compared exactly.
    EXPECT_EQ(chat->GetStartTime(), Environment.Clock);
    EXPECT_EQ(List->CountActive(SessionKindBit(skChat)), 1);
    // Answer again: not invited any more.
    EXPECT_FALSE(List->ExecuteCommand(*chat, Answer));
    EXPECT_TRUE(List->ExecuteCommand(*chat, Chat));
    EXPECT_EQ(Engine.Calls.last(), QStringLiteral("show ") + Key(*chat));
}

// Reject on a ringing chat asks the PBX to disconnect and removes the session. The window is kept
// because the chat was never active.
TEST_F(ChatSessionTest, RejectingTheInvitationEndsTheChat)
{
    TChatSession* chat = Invite(9);
    const QString key = Key(*chat);
    TSessionCmd command = Answer;
    // The command starts as Answer, which is not in the offered set, so the call must write it. Of
    // the three offered, only Reject is enabled while ringing.
    EXPECT_TRUE(ChooseDisconnectCommand(chat, Bit(Reject) | Bit(Disc) | Bit(SendToVM), command));
    EXPECT_EQ(command, Reject);
    ASSERT_EQ(Environment.Commands.size(), 2u);
    EXPECT_TRUE(Environment.Commands[1]->Execute());
    EXPECT_EQ(Environment.ChatRequests, QStringList{QStringLiteral("disconnect 9")});
    EXPECT_EQ(List->GetCount(), 0);
    EXPECT_TRUE(Environment.Closed.contains(key));
    EXPECT_EQ(Engine.Calls.last(), QStringLiteral("end ") + key + QStringLiteral(" keep"));
    // The popup of a chat that has gone does nothing.
    EXPECT_TRUE(Environment.Commands[0]->Execute());
    EXPECT_EQ(Environment.ChatRequests.size(), 1);
}

// When the far end leaves a connected chat, the session stays in the list as disconnected and goes
// only when the user ends it.
TEST_F(ChatSessionTest, TheFarEndLeavingKeepsTheWindowAndDiscThenEndsTheChat)
{
    TChatSession* chat = Invite(9);
    List->ExecuteCommand(*chat, Answer);
    const QString key = Key(*chat);
    List->OnClientCommand(MessageCommand(9, "hello"));
    EXPECT_EQ(Engine.Calls.last(), QStringLiteral("text ") + key + QStringLiteral(" hello"));

    List->OnClientCommand(Command(CLNT_DISC, 9));
    EXPECT_EQ(chat->GetState(), ssDisconnected);
    EXPECT_EQ(List->GetCount(), 1);
    EXPECT_EQ(Engine.Calls.last(), QStringLiteral("end ") + key + QStringLiteral(" keep"));
    EXPECT_EQ(List->CountActive(SessionKindBit(skChat)), 0);
    TSessionCmd command = Answer;
    EXPECT_TRUE(ChooseDisconnectCommand(chat, Bit(Reject) | Bit(Disc) | Bit(SendToVM), command));
    EXPECT_EQ(command, Disc);

    // Cleared so that the exact comparisons below cover only what Disc causes.
    Engine.Calls.clear();
    Environment.ChatRequests.clear();
    EXPECT_TRUE(List->ExecuteCommand(*chat, Disc));
    // The PBX is asked to disconnect the line even though the far end has already left.
    EXPECT_EQ(Environment.ChatRequests, QStringList{QStringLiteral("disconnect 9")});
    EXPECT_EQ(List->GetCount(), 0);
    // Once from the command, once as the destroyed session's farewell: the
    // window stays both times, the chat was no longer active.
    EXPECT_EQ(Engine.Calls, (QStringList{QStringLiteral("end ") + key + QStringLiteral(" keep"),
                                         QStringLiteral("end ") + key + QStringLiteral(" keep")}));
}

// Until the alert arrives, an outgoing chat knows its partner by URL alone, so the URL serves as
// its display name.
TEST_F(ChatSessionTest, AnOutgoingChatIsRequestedDeliveredAndConnected)
{
    // The fake environment gives this line to the chat dialled next, which is why ChatOn(12) finds
    // it.
    Environment.NextChatLine = 12;
    ASSERT_TRUE(List->StartChat(QStringLiteral("bob@pbx"), Group(3)));
    EXPECT_EQ(Environment.ChatRequests, QStringList{QStringLiteral("dial bob@pbx ") + GroupIdToStr(Group(3))});
    TChatSession* chat = ChatOn(12);
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->GetState(), ssDialing);
    EXPECT_EQ(chat->GetDirection(), sdOutgoing);
    EXPECT_EQ(chat->GetStateText(), QStringLiteral("Connecting..."));
    EXPECT_EQ(chat->GetDisplayName(), QStringLiteral("bob@pbx"));
    EXPECT_TRUE(SameGroupId(chat->GetGroupId(), Group(3)));
    EXPECT_TRUE(Environment.Popups.empty());

    // The PBX announced the chat's party on the leg first.
    List->AddChatSetup(NewLegSessionAddr(MakeLegId(5, 6)), MakeLogAddr(QStringLiteral("bob@pbx"), QStringLiteral("201"), QStringLiteral("Bob")),
                       User(4));
    // The command carries leg 5.6, the same as the set-up, so the waiting name and user pass to
    // the chat and the set-up is used up: bob@pbx becomes Bob and the count falls to 0.
    List->OnClientCommand(Command(CLNT_ALERT, 12));
    EXPECT_EQ(chat->GetState(), ssWaitingFar);
    EXPECT_EQ(chat->GetDisplayName(), QStringLiteral("Bob"));
    EXPECT_TRUE(SameEntity(chat->GetEntity(), User(4)));
    EXPECT_EQ(List->ChatSetupCount(), 0);
    EXPECT_TRUE(Environment.Logged.contains(QStringLiteral("TChatSession.OnClientCommand CLNT_ALERT: LegId=5.6")));
    // The exact comparison also shows that the alert caused neither a second attach nor a show.
    EXPECT_EQ(Engine.Calls, QStringList{QStringLiteral("attach ") + Key(*chat)});

    List->OnClientCommand(Command(CLNT_CONNECT, 12));
    EXPECT_EQ(chat->GetState(), ssConnected);
    EXPECT_EQ(Engine.Calls.last(), QStringLiteral("show ") + Key(*chat));
    // What the window sends goes out under the session's name on its line.
    EXPECT_TRUE(Engine.Senders[Key(*chat)](QStringLiteral("hi Bob")));
    EXPECT_EQ(Engine.Calls.last(), QStringLiteral("send Bob 12 hi Bob"));

    // The user ends it while active: the window closes.
    const QString key = Key(*chat);
    EXPECT_TRUE(List->ExecuteCommand(*chat, Disc));
    // Searched for among all the calls, because the destroyed session may add an end call of its
    // own after this one.
    EXPECT_TRUE(Engine.Calls.contains(QStringLiteral("end ") + key + QStringLiteral(" close")));
    EXPECT_EQ(List->GetCount(), 0);
    // The window of the gone session sends nothing.
    EXPECT_FALSE(Engine.Senders.begin()->second(QStringLiteral("late")));
}

// ChatResult decides whether the fake environment accepts a request. A refused dial leaves no
// session behind; a refused answer or reject leaves the chat ringing, so it can be tried again.
TEST_F(ChatSessionTest, RefusedRequestsAreReportedAndChangeNothing)
{
    Environment.ChatResult = false;
    EXPECT_FALSE(List->StartChat(QStringLiteral("bob@pbx"), TGroupId()));
    EXPECT_EQ(List->GetCount(), 0);

    Environment.ChatResult = true;
    TChatSession* chat = Invite(9);
    Environment.ChatResult = false;
    // Drops the invitation's own popup, so that only the two failures are compared.
    Environment.Popups.clear();
    EXPECT_FALSE(List->ExecuteCommand(*chat, Answer));
    EXPECT_EQ(chat->GetState(), ssRinging);
    EXPECT_FALSE(List->ExecuteCommand(*chat, Reject));
    EXPECT_EQ(chat->GetState(), ssRinging);
    EXPECT_EQ(Environment.Texts(), (QStringList{QStringLiteral("Unable to establish a connection"),
                                                QStringLiteral("Unable to close session")}));
    for (const auto& popup : Environment.Popups)
    {
        EXPECT_EQ(popup.Sound, PopupSoundFailure);
        EXPECT_EQ(popup.Key, Key(*chat));
        EXPECT_EQ(popup.TimeOut, 0);
    }
    // Requests are accepted again before TearDown destroys the list with the chat still in it.
    Environment.ChatResult = true;
}

// A disconnect while still dialling removes the session at once, unlike one in a connected chat,
// and raises a failure popup. No set-up has supplied a name, so the popup shows the URL.
TEST_F(ChatSessionTest, AFarPartyThatCannotBeReachedIsReported)
{
    Environment.NextChatLine = 12;
    ASSERT_TRUE(List->StartChat(QStringLiteral("bob@pbx"), TGroupId()));
    List->OnClientCommand(Command(CLNT_DISC, 12));
    EXPECT_EQ(Environment.Texts(), QStringList{QStringLiteral("Unable to reach user bob@pbx")});
    EXPECT_EQ(Environment.Popups[0].Sound, PopupSoundFailure);
    EXPECT_EQ(Environment.ChatRequests.last(), QStringLiteral("disconnect 12"));
    EXPECT_EQ(List->GetCount(), 0);
}

TEST_F(ChatSessionTest, CommandsForUnknownLinesAreLoggedAndIgnored)
{
    Invite(9);
    List->OnClientCommand(Command(CLNT_CONNECT, 33, 1, 2));
    EXPECT_EQ(List->GetCount(), 1);
    EXPECT_EQ(ChatOn(9)->GetState(), ssRinging);
    EXPECT_TRUE(Environment.Logged.last().contains(QStringLiteral("line 33")));
    EXPECT_TRUE(Environment.Logged.last().contains(QStringLiteral("1.2")));
}

// Compares two ways in which a list loses its chats: its destruction asks the PBX to disconnect
// them, a lost connection only drops them.
TEST_F(ChatSessionTest, AChatStillOpenIsEndedAtThePbxWhenDestroyed)
{
    Invite(9);
    List->ExecuteCommand(*ChatOn(9), Answer);
    Environment.ChatRequests.clear();
    List.reset();
    EXPECT_EQ(Environment.ChatRequests, QStringList{QStringLiteral("disconnect 9")});
    // The window closes because the chat was connected when it was destroyed.
    EXPECT_TRUE(Engine.Calls.last().endsWith(QStringLiteral(" close")));
    // A lost link ends chats without asking the PBX.
    List = std::make_unique<TSessionList>();
    Environment.Site = List.get();
    Invite(10);
    Environment.ChatRequests.clear();
    List->OnConnectionLost();
    EXPECT_EQ(List->GetCount(), 0);
    EXPECT_TRUE(Environment.ChatRequests.isEmpty());
}

// The address type decides where the user is read from. Identifier 0 gives the null entity, and so
// does the internal type.
TEST_F(ChatSessionTest, TheUserOfAnInvitationComesFromItsDeviceAddress)
{
    TUserAddr address{};
    address.DevAddr.Type = UD_CALL_INFO;
    address.DevAddr.CallInfo().UserID = DB_ID{8, 0};
    EXPECT_TRUE(SameEntity(EntityFromUserAddr(address), User(8)));
    address.DevAddr.CallInfo().UserID = DB_ID{0, 0};
    EXPECT_TRUE(IsNullEntity(EntityFromUserAddr(address)));
    address.DevAddr.Type = UD_CLIENT_UI;
    // With the type changed, the same address must yield user 9 from its client part; the
    // call-info identifier set earlier no longer counts.
    address.DevAddr.ClientAddr().UrmId = DB_ID{9, 0};
    EXPECT_TRUE(SameEntity(EntityFromUserAddr(address), User(9)));
    TUserAddr internal{};
    internal.DevAddr.Type = UD_INTERNAL;
    EXPECT_TRUE(IsNullEntity(EntityFromUserAddr(internal)));
}
