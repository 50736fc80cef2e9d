/*
 * Drives the three stubs through IPhoneStub and checks what comes out at either end. Requests to
 * the PBX end in a fake client interface that keeps dials, leg commands and note queries;
 * softphone operations end in a fake that writes them down as text. Notifications are built by
 * hand, given to a stub, and judged by the sessions in a real session list and by the change
 * messages counted. The fixture sets all this up anew for each test, and the site's public fields
 * let a test change the surroundings midway.
 */
#include "PhoneStub.h"

#include "SessionList.h"
#include "testing/SessionTestSupport.h"

#include "AssertionFailed.h"
#include "ClientConnect.h"
#include "testing/ClientInterfaceFake.h"

#include "IPC_Client2UI.h"
#include "IPC_NotifyTypes.h"
#include "IPC_URMNotify.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Records the softphone operations it is asked for: "dial 300", "reject 2".
class TFakeSoftPhoneCalls final : public ISoftPhoneCalls
{
public:
    // In the order of the calls, so a comparison with a whole list also proves that nothing else
    // was asked.
    QStringList Asked;
    bool Ringing = false;
    // Answers both conference questions at once, so the tests see them yes together or no
    // together.
    bool Conferenceable = true;
    bool Running = true;
    bool Dnd = false;
    bool Mute = false;

    int MaxLines() const override { return 4; }
    bool Dial(const QString& address) override { return Ask(QStringLiteral("dial ") + address); }
    bool Hook() override { return Ask(QStringLiteral("hook")); }
    bool SendDtmf(const QString& digit) override { return Ask(QStringLiteral("dtmf ") + digit); }
    bool ToggleDnd() override { return Ask(QStringLiteral("dnd")); }
    bool Conference() override { return Ask(QStringLiteral("conference")); }
    bool ToggleMute() override { return Ask(QStringLiteral("mute")); }
    bool CanConference() const override { return Conferenceable; }
    bool CanAddConferenceLine() const override { return Conferenceable; }
    // Fills in the flags even when Running is false, unlike the program's implementation. That way
    // a test can tell whether the stub honours the result or just reads the flags.
    bool GetState(bool& dnd, bool& mute) const override
    {
        dnd = Dnd;
        mute = Mute;
        return Running;
    }
    // One answer for all lines; tests switch it between commands.
    bool IsLineRinging(int) const override { return Ringing; }
    bool RejectCall(int line) override { return Ask(QStringLiteral("reject %1").arg(line)); }
    bool HangUp(int line) override { return Ask(QStringLiteral("hangup %1").arg(line)); }
    bool TakeLine(int line) override { return Ask(QStringLiteral("take %1").arg(line)); }
    bool ToggleHold(int line) override { return Ask(QStringLiteral("hold %1").arg(line)); }
    bool ToggleEncryption(int line) override { return Ask(QStringLiteral("encryption %1").arg(line)); }
    bool Transfer(int line, const QString& number) override
    {
        return Ask(QStringLiteral("transfer %1 %2").arg(line).arg(number));
    }

private:
    // Always succeeds, so a false result from a stub comes from the stub's own check and not from
    // the softphone.
    bool Ask(const QString& what)
    {
        Asked << what;
        return true;
    }
};

class TFakeStubSite final : public IPhoneStubSite
{
public:
    // Not owned; the fixture points it at its list in SetUp.
    TSessionList* List = nullptr;
    QString Device = QStringLiteral("1001");
    QString ParkExtension = QStringLiteral("700");
    QString OwnAddress = QStringLiteral("alice@pbx");
    bool Connected = true;
    TFakeSoftPhoneCalls Phone;

    TSessionList* Sessions() override { return List; }
    QString BoundDeviceId() override { return Device; }
    QString ParkServerExtension() override { return ParkExtension; }
    // Plain concatenation: extension 70 with id 3 gives 703.
    QString ParkNumber(const QString& parkId) override { return ParkExtension + parkId; }
    QString OwnCallAddress() override { return OwnAddress; }
    bool IsConnected() override { return Connected; }
    ISoftPhoneCalls& SoftPhone() override { return Phone; }
};

// Reads a fixed-size character field up to its terminator or its end, whichever comes first, so a
// completely filled field is not overrun.
QString Text(const char* field, size_t size)
{
    return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, size)));
}

class PhoneStubTest : public TSessionTestBase
{
protected:
    void SetUp() override
    {
        TSessionTestBase::SetUp();
        List = std::make_unique<TSessionList>();
        Site.List = List.get();
        Stubs = std::make_unique<TPhoneStubs>(Site);
        // The connection is a single instance shared by the whole process, so the fake is plugged
        // in for the length of one test.
        TClientConnection::Instance().SetInterfaceStub(&Pbx);
        Recorder = std::make_unique<TNotificationRecorder>();
    }
    // Undoes SetUp in reverse. The connection must let go of Pbx, which dies with the fixture
    // while the connection lives on, and the stubs go before the list because the site holds a
    // bare pointer to it.
    void TearDown() override
    {
        Recorder.reset();
        TClientConnection::Instance().SetInterfaceStub(nullptr);
        Stubs.reset();
        List.reset();
        TSessionTestBase::TearDown();
    }

    static TUserAddr Party(const char* number, const char* display, TDevices type = UD_SIP)
    {
        // Zeroed first and filled to one character less than each field, so number and display
        // name stay terminated.
        TUserAddr party{};
        std::strncpy(party.LogAddr.Phn__, number, sizeof(party.LogAddr.Phn__) - 1);
        std::strncpy(party.LogAddr.Display__, display, sizeof(party.LogAddr.Display__) - 1);
        party.DevAddr.Type = type;
        // The client part of the address is written only for a client address. Its id is not zero,
        // so the stub looks up an entity for it; a UD_SIP party gives none.
        if (type == UD_CLIENT_UI)
            party.DevAddr.ClientAddr().UrmId = DB_ID{42, 0};
        return party;
    }

    // A set-up (31, 32) on the leg; the voice session's address comes from
    // the call-control address's leg.
    static IPC_Client2UI::CLNT_UI_Notification Setup(TURM_NT_SetupRequest type, TID leg, TID ccLeg,
                                                     TDevices toType = UD_SIP)
    {
        IPC_Client2UI::CLNT_UI_Notification notification{};
        notification.kind = static_cast<ClientEntityKind>(1);
        notification.Body._Class = NTC_SetupRequest;
        TURM_SetupRequestNotify& request = notification.Body.Request();
        request.LegID = leg;
        request.CC_Addr.LegID = ccLeg;
        request.Body.Type = type;
        // The body is picked by type just as the stub does it, so that the stub reads the part
        // that was filled.
        TURM_DSN_SetupRequest& setup =
            type == NT_PostSetupRequest ? request.Body.PostSetupInfo() : request.Body.RecvSetupInfo();
        setup.FullAddr.From = Party("300", "Carol");
        setup.FullAddr.To = Party("1001", "Alice", toType);
        setup.Flags = 1 | 2;
        // One marked byte makes the handle recognisable in the session's GUID later.
        setup.CallHandle.Data[0] = 0x5A;
        return notification;
    }
    static IPC_Client2UI::CLNT_UI_Notification Update(TURM_NT_SetupRequest type, TID leg, int32_t serverTime,
                                                      int32_t connected)
    {
        IPC_Client2UI::CLNT_UI_Notification notification{};
        notification.kind = static_cast<ClientEntityKind>(1);
        // The server's time travels in the notification itself, the connection time in the
        // update's body.
        notification.value = serverTime;
        notification.Body._Class = NTC_SetupRequest;
        TURM_SetupRequestNotify& request = notification.Body.Request();
        request.LegID = leg;
        // Both leg fields are the same here, so a second update with this leg finds the session
        // the first one made.
        request.CC_Addr.LegID = leg;
        request.Body.Type = type;
        TURM_DSN_SetupUpdate& update =
            type == NT_PostUpdateRequest ? request.Body.PostUpdateInfo() : request.Body.RecvUpdateInfo();
        update.FullAddr.From = Party("300", "Carol");
        update.FullAddr.To = Party("1001", "Alice");
        update.Flags = 1 | 2;
        update.ConnectionTime = connected;
        return notification;
    }
    static IPC_Client2UI::CLNT_UI_Notification LegState(TID leg, TLegState state)
    {
        IPC_Client2UI::CLNT_UI_Notification notification{};
        notification.kind = static_cast<ClientEntityKind>(1);
        notification.Body._Class = NTC_ChangeState;
        notification.Body.NewState().LegID = leg;
        notification.Body.NewState().Body.Type = NT_ChangeLegState;
        notification.Body.NewState().Body.NewLegState() = state;
        return notification;
    }

    // Puts an incoming voice session on a softphone line. The line number also feeds the GUID, so
    // sessions on different lines differ in both.
    TSession* Voice(uint16_t line)
    {
        return List->AddVoiceSession(sdIncoming, NewLineSessionAddr(line), Guid(line), 1 | 2, TGroupId(),
                                     MakeLogAddr(QString(), QStringLiteral("300"), QStringLiteral("Carol")),
                                     TQVEntity());
    }

    TClientInterfaceFake Pbx;
    TFakeStubSite Site;
    std::unique_ptr<TSessionList> List;
    std::unique_ptr<TPhoneStubs> Stubs;
    std::unique_ptr<TNotificationRecorder> Recorder;
};

TEST_F(PhoneStubTest, TheTableGivesOneStubPerBindingKind)
{
    // Compares addresses, not behaviour: kinds 1 and 2 must give the very same object.
    EXPECT_EQ(&Stubs->ForKind(0), &Stubs->NotBound());
    EXPECT_EQ(&Stubs->ForKind(1), &Stubs->Bound());
    EXPECT_EQ(&Stubs->ForKind(2), &Stubs->Bound());
    EXPECT_EQ(&Stubs->ForKind(3), &Stubs->SoftPhone());
}

TEST_F(PhoneStubTest, NotBoundPlacesNoCallsButKeepsTheLegCommands)
{
    IPhoneStub& stub = Stubs->NotBound();
    EXPECT_FALSE(stub.IsBusy());
    EXPECT_FALSE(stub.MakeCall(QStringLiteral("300"), TGroupId(), 0));
    EXPECT_FALSE(stub.CanConference());
    EXPECT_FALSE(stub.CallServiceNumber(QStringLiteral("1"), TGroupId()));
    // Starting from 9 shows that the stub really writes all three; the single check of their union
    // below then needs each to be zero.
    unsigned available = 9, enabled = 9, state = 9;
    stub.GetPhoneFunctions(available, enabled, state);
    EXPECT_EQ(available | enabled | state, 0u);
    EXPECT_FALSE(stub.ExecutePhoneFunction(1, QStringLiteral("5")));
    TSessionCmdSet allowed = 0, on = 0;
    stub.GetSessionCommandMasks(allowed, on);
    EXPECT_EQ(allowed, 0x3FE7);
    EXPECT_EQ(on, 0x3FE7);
    EXPECT_TRUE(Pbx.BoundDials.empty());
    // An unbound stub still sends a hold for a leg, and exactly one command arrives.
    EXPECT_TRUE(stub.ExecuteSessionCommand(*NewLegSessionAddr(MakeLegId(3, 4)), Hold));
    EXPECT_EQ(Pbx.BoundCommands.size(), 1u);
}

// Places five calls and then looks at each request: two plain calls, a conference party, a
// callback and a parked call. The positions in BoundDials follow the order of the calls.
TEST_F(PhoneStubTest, BoundCallsGoAsDialRequestsOfTheDevice)
{
    IPhoneStub& stub = Stubs->Bound();
    TGroupId group;
    group.Lo = 12;
    group.Hi = 0;
    ASSERT_TRUE(stub.MakeCall(QStringLiteral("300"), group, 0));
    ASSERT_TRUE(stub.MakeCall(QStringLiteral("301"), group, 0));
    TGUID party;
    party.D1 = 99;
    ASSERT_TRUE(stub.MakeConferenceCall(QStringLiteral("302"), group, 1, party));
    ASSERT_TRUE(stub.MakeCall(QStringLiteral("303"), group, 2));
    // Changed after the stubs were built, which works because the extension is read at each call.
    Site.ParkExtension = QStringLiteral("70");
    ASSERT_TRUE(stub.CallServiceNumber(QStringLiteral("5"), group));
    ASSERT_EQ(Pbx.BoundDials.size(), 5u);

    const t_bound_dial_info& first = Pbx.BoundDials[0];
    const t_bound_dial_info& second = Pbx.BoundDials[1];
    EXPECT_EQ(Text(first.DeviceID.device_id, sizeof first.DeviceID.device_id), QStringLiteral("1001"));
    EXPECT_EQ(Text(first.AddrTo, sizeof first.AddrTo), QStringLiteral("300"));
    EXPECT_EQ(first.OperatorID.boxID, 12u);
    EXPECT_EQ(first.DialType, 1);
    EXPECT_EQ(first.force_session_control_info.Force, TCC_FSCT_USE_USER_PREF);
    const QVUID none{};
    // The handle must be filled in and must differ from the second call's.
    EXPECT_NE(std::memcmp(first.CallHandle.Data, none.Data, 16), 0);
    EXPECT_NE(std::memcmp(first.CallHandle.Data, second.CallHandle.Data, 16), 0) << "a fresh handle each call";

    // A conference party is the one dial here that forces the control type, and it carries the
    // caller's handle unchanged.
    const t_bound_dial_info& conference = Pbx.BoundDials[2];
    EXPECT_EQ(conference.force_session_control_info.Force, TCC_FSCT_FORCE);
    EXPECT_EQ(conference.force_session_control_info.ControlType(), sct_ByDevice);
    EXPECT_EQ(std::memcmp(conference.CallHandle.Data, &party, 16), 0);

    const t_bound_dial_info& callback = Pbx.BoundDials[3];
    EXPECT_EQ(callback.force_session_control_info.Force, TCC_FSCT_USE_USER_PREF);
    // MakeCall made a fresh handle for this call too, but a callback is sent without it.
    EXPECT_EQ(std::memcmp(callback.CallHandle.Data, none.Data, 16), 0);

    const t_bound_dial_info& parked = Pbx.BoundDials[4];
    EXPECT_EQ(parked.DialType, 2);
    // Extension 70 and park id 5 arrive joined as one number.
    EXPECT_EQ(Text(parked.AddrTo, sizeof parked.AddrTo), QStringLiteral("705"));
    EXPECT_EQ(std::memcmp(parked.CallHandle.Data, none.Data, 16), 0);

    // The first kind past the three known ones.
    EXPECT_THROW(stub.MakeCall(QStringLiteral("304"), group, 3), EAssertionFailed);
}

TEST_F(PhoneStubTest, SessionCommandsBecomeCommandsOnTheLeg)
{
    struct TCase
    {
        TSessionCmd Command;
        TCC_MsgType Type;
        int Detail; // disconnect cause or transfer type; -1 none
        const char* Number;
    };
    // Each row gives a command, the message it must become, the cause or transfer type, and the
    // number expected in a transfer. An empty number means the phone field stays empty, as for the
    // user's own voice mail.
    const TCase cases[] = {
        {Answer, CC_CUI_CONNECT_REQ, -1, ""},
        {Disc, CC_CUI_DISC_REQ, CAUSE_NORMAL_DISC, ""},
        {Hold, CC_CUI_HOLD_REQ, -1, ""},
        {Retrieve, CC_CUI_RETR_REQ, -1, ""},
        {Park, CC_CUI_TRANSFER_REQ, TT_TRANSFER_BLIND, "700"},
        {SendToVM, CC_CUI_TRANSFER_REQ, TT_TRANSFER_BLIND_VOICEMAIL, ""},
        {RetrieveFromVM, CC_CUI_TRANSFER_REQ, TT_TRANSFER_BLIND, "alice@pbx"},
    };
    // Uses the bound stub, although the commands are implemented in its base, to show that binding
    // keeps them.
    IPhoneStub& stub = Stubs->Bound();
    const TSessionAddrPtr leg = NewLegSessionAddr(MakeLegId(3, 4));
    for (const TCase& c : cases)
    {
        // Emptied for each row, so the count of one belongs to this command alone.
        Pbx.BoundCommands.clear();
        ASSERT_TRUE(stub.ExecuteSessionCommand(*leg, c.Command)) << c.Command;
        ASSERT_EQ(Pbx.BoundCommands.size(), 1u) << c.Command;
        const TCC_Command3rd& sent = Pbx.BoundCommands[0];
        EXPECT_EQ(sent.Header.CCAddr.LegID.idx, 3) << c.Command;
        EXPECT_EQ(sent.Header.CCAddr.LegID.hash, 4) << c.Command;
        EXPECT_EQ(sent.Body.MsgType, c.Type) << c.Command;
        // The body is read through the accessor that fits the message type, so cause and transfer
        // data are looked at only where they apply.
        if (c.Type == CC_CUI_DISC_REQ)
        {
            EXPECT_EQ(sent.Body.DiscReq().Cause, c.Detail);
        }
        if (c.Type == CC_CUI_TRANSFER_REQ)
        {
            EXPECT_EQ(sent.Body.TransferReq().Type, c.Detail) << c.Command;
            EXPECT_EQ(Text(sent.Body.TransferReq().To.Phn__, 32), QString::fromLatin1(c.Number)) << c.Command;
        }
    }
    // Cleared again so that an empty list below proves the refused addresses sent nothing.
    Pbx.BoundCommands.clear();
    EXPECT_FALSE(stub.ExecuteSessionCommand(*NewLineSessionAddr(2), Answer));
    EXPECT_FALSE(stub.ExecuteSessionCommand(*NewChatSessionAddr(2), Answer));
    EXPECT_TRUE(Pbx.BoundCommands.empty());
    // The leg is valid, so it is the command without a case that raises the assertion.
    EXPECT_THROW(stub.ExecuteSessionCommand(*leg, Chat), EAssertionFailed);
}

TEST_F(PhoneStubTest, TransfersMergesAndMailboxes)
{
    IPhoneStub& stub = Stubs->NotBound();
    const TSessionAddrPtr leg = NewLegSessionAddr(MakeLegId(3, 4));
    // Forty digits are more than the 32-character field holds: 31 arrive and the last place is
    // left for the terminator.
    ASSERT_TRUE(stub.BlindTransfer(*leg, QString(40, QLatin1Char('9'))));
    ASSERT_TRUE(stub.TransferToSession(*leg, *NewLegSessionAddr(MakeLegId(5, 6))));
    // This session is in no list; the stub needs just the leg of its address.
    auto session = TVoiceSession::CreateWithGuid(sdIncoming, NewLegSessionAddr(MakeLegId(3, 4)), Guid(1), 1,
                                                 TGroupId());
    ASSERT_TRUE(stub.TransferToVoiceMail(*session, QStringLiteral("801"), QStringLiteral("bob@pbx")));
    ASSERT_EQ(Pbx.BoundCommands.size(), 3u);

    const TCC_TransferReq& blind = Pbx.BoundCommands[0].Body.TransferReq();
    EXPECT_EQ(blind.Type, TT_TRANSFER_BLIND);
    EXPECT_EQ(Text(blind.To.Phn__, 32), QString(31, QLatin1Char('9'))) << "cut to the field";
    EXPECT_EQ(Pbx.BoundCommands[1].Body.MsgType, CC_CUI_MERGE_REQ);
    // The target of the merge must be the second leg, not the first.
    EXPECT_EQ(Pbx.BoundCommands[1].Body.MergeReq().SecondLeg.idx, 5);
    EXPECT_EQ(Pbx.BoundCommands[1].Body.MergeReq().SecondLeg.hash, 6);
    const TCC_TransferReq& mailbox = Pbx.BoundCommands[2].Body.TransferReq();
    EXPECT_EQ(mailbox.Type, TT_TRANSFER_BLIND_USERVMAIL);
    EXPECT_EQ(Text(mailbox.To.Phn__, 32), QStringLiteral("801"));
    EXPECT_EQ(Text(mailbox.To.Url__, 256), QStringLiteral("bob@pbx"));

    EXPECT_FALSE(stub.BlindTransfer(*NewLineSessionAddr(1), QStringLiteral("300")));
    EXPECT_FALSE(stub.TransferToSession(*leg, *NewLineSessionAddr(1)));
    // Still three: neither refused transfer, with a line as source or as target, reached the PBX.
    EXPECT_EQ(Pbx.BoundCommands.size(), 3u);
}

TEST_F(PhoneStubTest, ACallTheUserReceivesBecomesAVoiceSessionOfTheCallControlLeg)
{
    IPhoneStub& stub = Stubs->Bound();
    // The set-up arrives on leg (8, 1) but names (9, 2) for call control. The session must take
    // the second, which is why the leg states below use it.
    stub.HandleUserNotification(Setup(NT_RecvSetupRequest, TID{8, 1}, TID{9, 2}));
    ASSERT_EQ(List->GetCount(), 1);
    TSession* session = List->GetItem(0);
    EXPECT_EQ(session->GetKind(), skVoice);
    EXPECT_EQ(session->GetDirection(), sdIncoming);
    EXPECT_EQ(session->GetAddress().GetId(), static_cast<int32_t>(MakeLegId(9, 2)));
    EXPECT_EQ(session->GetNumber(), QStringLiteral("300"));
    // The marked first byte of the handle is the lowest byte of D1.
    EXPECT_EQ(session->GetSessionGuid().D1 & 0xFF, 0x5Au);
    EXPECT_EQ(Recorder->Count(KM_SESSION_CHANGED), 1);

    stub.HandleUserNotification(LegState(TID{9, 2}, LS_TRM_ALERT));
    EXPECT_EQ(session->GetState(), ssRinging);
    stub.HandleUserNotification(LegState(TID{9, 2}, LS_ACTIVE));
    EXPECT_EQ(session->GetState(), ssConnected);
    // One message for the new session and one for each of the two state changes.
    EXPECT_EQ(Recorder->Count(KM_SESSION_CHANGED), 3);
    // The same set-up again: the session is found and left as it is.
    stub.HandleUserNotification(Setup(NT_RecvSetupRequest, TID{9, 2}, TID{9, 2}));
    // The repeat names (9, 2) as its own leg, the address the session is stored under, so the
    // lookup finds it and no second session is added.
    EXPECT_EQ(List->GetCount(), 1);
    // The null state ends the leg, and its session leaves the list.
    stub.HandleUserNotification(LegState(TID{9, 2}, LS_NULL));
    EXPECT_EQ(List->GetCount(), 0);
}

TEST_F(PhoneStubTest, ASetUpToAClientAddressKeepsAChatSetUp)
{
    // The callee is a client address, so no session is made yet. The set-up is kept under the
    // request's own leg (8, 1), not the call-control leg as for a voice call.
    Stubs->NotBound().HandleUserNotification(Setup(NT_RecvSetupRequest, TID{8, 1}, TID{9, 2}, UD_CLIENT_UI));
    EXPECT_EQ(List->GetCount(), 0);
    ASSERT_EQ(List->ChatSetupCount(), 1);
    EXPECT_EQ(List->ChatSetup(0).Address->GetId(), static_cast<int32_t>(MakeLegId(8, 1)));
    // The kept call information is the caller's, as the far party of a received set-up.
    EXPECT_EQ(LogAddrNumber(List->ChatSetup(0).CallInfo), QStringLiteral("300"));
}

TEST_F(PhoneStubTest, AnUpdateForAKnownLegChangesNothingAndOtherwiseShowsTheCallInProgress)
{
    IPhoneStub& stub = Stubs->Bound();
    // The call was connected 90 seconds before the server's time.
    stub.HandleUserNotification(Update(NT_RecvUpdateRequest, TID{4, 4}, 1000000, 1000000 - 90));
    ASSERT_EQ(List->GetCount(), 1);
    auto* session = static_cast<TVoiceSession*>(List->GetItem(0));
    EXPECT_EQ(session->GetDirection(), sdIncoming);
    // The offset is a fraction of a day, so it is multiplied by the 86400 seconds of a day; 90
    // seconds are about 0.00104. The tolerance of one second allows for rounding.
    EXPECT_NEAR(session->GetElapsedOffset() * 86400.0, 90.0, 1.0);
    const int announced = Recorder->Count(KM_SESSION_CHANGED);

    // Posted this time, with another connection time: had it been taken, the direction would be
    // outgoing. Direction, count and messages all stay the same.
    stub.HandleUserNotification(Update(NT_PostUpdateRequest, TID{4, 4}, 1000000, 1000000 - 10));
    EXPECT_EQ(List->GetCount(), 1);
    EXPECT_EQ(session->GetDirection(), sdIncoming);
    EXPECT_EQ(Recorder->Count(KM_SESSION_CHANGED), announced);
}

TEST_F(PhoneStubTest, NotificationsThisClientDoesNotKnowAreLogged)
{
    IPC_Client2UI::CLNT_UI_Notification other{};
    // A class that is neither a state change nor a set-up request, so it ends in the log and adds
    // no session.
    other.Body._Class = NTC_ChangePresence;
    Stubs->Bound().HandleUserNotification(other);
    EXPECT_EQ(List->GetCount(), 0);
    ASSERT_FALSE(Environment.Logged.isEmpty());
    // Only the start is compared, as the class number follows it.
    EXPECT_TRUE(Environment.Logged.last().startsWith(QStringLiteral("Unknown UI_NS_User notification")));
}

TEST_F(PhoneStubTest, CallNotesAskWithTheCallsLeg)
{
    IPhoneStub& stub = Stubs->Bound();
    CallNotesArrayRecord notes{};
    EXPECT_TRUE(stub.SupportsCallNotes());
    EXPECT_TRUE(stub.GetCallNotes(*NewLegSessionAddr(MakeLegId(3, 4)), notes));
    // The chat's id is 12 and its leg (7, 8). The query must carry the leg, which shows that the
    // id is not mistaken for one.
    auto chat = NewChatSessionAddr(12);
    static_cast<ISessionAddrChat&>(*chat).SetLegId(MakeLegId(7, 8));
    EXPECT_TRUE(stub.GetCallNotes(*chat, notes));
    EXPECT_FALSE(stub.GetCallNotes(*NewLineSessionAddr(1), notes));
    EXPECT_FALSE(stub.GetCallNotes(*NewChatLineSessionAddr(1), notes));
    // Two of the four queries reached the PBX; the line and the chat-line address were turned away
    // first.
    ASSERT_EQ(Pbx.NotesCalls.size(), 2u);
    EXPECT_EQ(Pbx.NotesCalls[0].idx, 3);
    EXPECT_EQ(Pbx.NotesCalls[0].hash, 4);
    EXPECT_EQ(Pbx.NotesCalls[1].idx, 7);
    EXPECT_EQ(Pbx.NotesCalls[1].hash, 8);
    EXPECT_FALSE(Stubs->SoftPhone().SupportsCallNotes());
    EXPECT_FALSE(Stubs->SoftPhone().GetCallNotes(*NewLegSessionAddr(MakeLegId(3, 4)), notes));
}

TEST_F(PhoneStubTest, SoftphoneIsBusyWithAVoiceSessionOnEveryLine)
{
    IPhoneStub& stub = Stubs->SoftPhone();
    // Three sessions on the fake's four lines leave one free, so the change to busy falls exactly
    // on the fourth.
    for (uint16_t line = 1; line <= 3; ++line)
        ASSERT_NE(Voice(line), nullptr);
    EXPECT_FALSE(stub.IsBusy());
    ASSERT_NE(Voice(4), nullptr);
    EXPECT_TRUE(stub.IsBusy());
    TSessionCmdSet allowed = 0, enabled = 0;
    stub.GetSessionCommandMasks(allowed, enabled);
    EXPECT_EQ(allowed, 0x42E7);
    EXPECT_EQ(enabled, 0x42E7);
}

TEST_F(PhoneStubTest, SoftphoneFunctionsFollowTheCallsAndTheEngine)
{
    IPhoneStub& stub = Stubs->SoftPhone();
    unsigned available = 0, enabled = 0, state = 0;
    // No call and no conference: from 0x1E the DTMF bit 0x02 and the conference bit 0x08 go, which
    // leaves 0x14. Mute shows as 0x10 in the state.
    Site.Phone.Conferenceable = false;
    Site.Phone.Mute = true;
    stub.GetPhoneFunctions(available, enabled, state);
    EXPECT_EQ(available, 0x1Eu);
    EXPECT_EQ(enabled, 0x14u) << "no DTMF without an active call, no conference";
    EXPECT_EQ(state, 0x10u);

    TSession* call = Voice(1);
    // DTMF needs an active call, not just a session, so the new session is first brought to the
    // active state.
    List->SetLegStateByAddress(call->GetAddress(), LS_ACTIVE);
    ASSERT_TRUE(call->IsActive());
    Site.Phone.Conferenceable = true;
    // Mute is still set in the fake, so a state of zero proves that the stub drops the flags of a
    // stopped engine. The enabled functions are not affected by it.
    Site.Phone.Running = false;
    stub.GetPhoneFunctions(available, enabled, state);
    EXPECT_EQ(enabled, 0x1Eu);
    EXPECT_EQ(state, 0u) << "no state while the engine is stopped";

    EXPECT_TRUE(stub.ExecutePhoneFunction(1, QStringLiteral("5")));
    EXPECT_TRUE(stub.ExecutePhoneFunction(4, QString()));
    EXPECT_EQ(Site.Phone.Asked, (QStringList{QStringLiteral("dtmf 5"), QStringLiteral("mute")}));
}

TEST_F(PhoneStubTest, SoftphoneCommandsWorkItsLines)
{
    IPhoneStub& stub = Stubs->SoftPhone();
    const TSessionAddrPtr line = NewLineSessionAddr(2);
    // Ringing is set for Reject and cleared for Disc. As the stub treats both alike, the first
    // becomes a reject and the second a hang-up because of the line, not the command.
    Site.Phone.Ringing = true;
    EXPECT_TRUE(stub.ExecuteSessionCommand(*line, Reject));
    Site.Phone.Ringing = false;
    EXPECT_TRUE(stub.ExecuteSessionCommand(*line, Disc));
    EXPECT_TRUE(stub.ExecuteSessionCommand(*line, Answer));
    // Retrieve is recorded as a hold, since both use the softphone's one toggle.
    EXPECT_TRUE(stub.ExecuteSessionCommand(*line, Retrieve));
    EXPECT_TRUE(stub.ExecuteSessionCommand(*line, Park));
    EXPECT_TRUE(stub.ExecuteSessionCommand(*line, Encryption));
    EXPECT_TRUE(stub.BlindTransfer(*line, QStringLiteral("301")));
    EXPECT_EQ(Site.Phone.Asked,
              (QStringList{QStringLiteral("reject 2"), QStringLiteral("hangup 2"), QStringLiteral("take 2"),
                           QStringLiteral("hold 2"), QStringLiteral("transfer 2 700"), QStringLiteral("encryption 2"),
                           QStringLiteral("transfer 2 301")}));

    Site.Phone.Asked.clear();
    // With no park extension the command must fail before a transfer is asked for; the empty
    // record below confirms it.
    Site.ParkExtension.clear();
    EXPECT_FALSE(stub.ExecuteSessionCommand(*line, Park)) << "no park service";
    // A leg address is foreign to the softphone stub, and it must not hand the command on to the
    // PBX either.
    EXPECT_FALSE(stub.ExecuteSessionCommand(*NewLegSessionAddr(MakeLegId(3, 4)), Answer));
    EXPECT_TRUE(Site.Phone.Asked.isEmpty());
    EXPECT_TRUE(Pbx.BoundCommands.empty());
}

TEST_F(PhoneStubTest, SoftphoneDialsItselfOrAsksThePbxForConferenceParties)
{
    IPhoneStub& stub = Stubs->SoftPhone();
    EXPECT_TRUE(stub.MakeCall(QStringLiteral("300"), TGroupId(), 0));
    // While connected, a conference party goes to the PBX, so 301 is missing from the softphone's
    // record and is the single entry in BoundDials.
    EXPECT_TRUE(stub.MakeCall(QStringLiteral("301"), TGroupId(), 1));
    Site.Connected = false;
    // The same kind of call offline is dialled by the softphone itself.
    EXPECT_TRUE(stub.MakeCall(QStringLiteral("302"), TGroupId(), 1));
    Site.ParkExtension = QStringLiteral("70");
    Site.Connected = true;
    // A parked call is fetched by dialling: extension 70 and id 3 make 703, even though the client
    // is connected again.
    EXPECT_TRUE(stub.CallServiceNumber(QStringLiteral("3"), TGroupId()));
    EXPECT_EQ(Site.Phone.Asked,
              (QStringList{QStringLiteral("dial 300"), QStringLiteral("dial 302"), QStringLiteral("dial 703")}));
    ASSERT_EQ(Pbx.BoundDials.size(), 1u);
    EXPECT_EQ(Pbx.BoundDials[0].force_session_control_info.Force, TCC_FSCT_FORCE);
    EXPECT_FALSE(stub.CanConference());
    EXPECT_FALSE(stub.TransferToSession(*NewLineSessionAddr(1), *NewLineSessionAddr(2)));
}
} // namespace
