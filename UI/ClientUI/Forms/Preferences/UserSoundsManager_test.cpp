#include "UserSoundsManager.h"

#include "ClientState.h"
#include "NeighbourServices.h"
#include "PreferencesServices.h"
#include "QtTestApplication.h"
#include "UserPreferences.h"
#include "UserSoundsConditions.h"
#include "WindowKey.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>
#include <vector>

namespace
{
// What was played, at which second of the test's clock.
struct TPlay
{
    QString File;
    int Second = 0;
    bool operator==(const TPlay&) const = default;
};

class TRecordingPlayer final : public IPreferencesServices
{
public:
    explicit TRecordingPlayer(const int& second) : FSecond(second) {}
    void PlaySoundFile(const QString& fileName) override { Plays.push_back({fileName, FSecond}); }
    void SoundsTick() override {}
    void ShowUserPreferences(int) override {}

    std::vector<TPlay> Plays;

private:
    const int& FSecond;
};

class TSoundsSession final : public ISession
{
public:
    TGUID Guid{};
    bool Active = false;
    bool Ended = false;
    bool OnHold = false;

    int Kind() const override { return 1; }
    bool IsValid() const override { return true; }
    bool IsActive() const override { return Active; }
    bool IsConnected() const override { return Active; }
    QString StateText() const override { return QString(); }
    QString DisplayName() const override { return QString(); }
    QString Number() const override { return QString(); }
    double StartTime() const override { return 0; }
    TGroupId GroupId() const override { return TGroupId{}; }
    int EncryptionState() const override { return 0; }
    QString EncryptionInfo() const override { return QString(); }
    TSessionCmdSet ShownCommands() const override { return 0; }
    TSessionCmdSet EnabledCommands() const override { return 0; }
    bool DefaultCommand(TSessionCmd&) const override { return false; }
    bool IsOnHold() const override { return OnHold; }
    bool IsIdleOrDisconnected() const override { return Ended; }
};

class TSessions final : public ISessionList
{
public:
    std::vector<std::unique_ptr<TSoundsSession>> Items;

    TSoundsSession& Add(uint8_t guidByte)
    {
        Items.push_back(std::make_unique<TSoundsSession>());
        Items.back()->Guid.D4[7] = guidByte;
        return *Items.back();
    }
    void Clear() override { Items.clear(); }
    int GetCount() const override { return static_cast<int>(Items.size()); }
    ISession* GetItem(int index) const override { return Items.at(static_cast<size_t>(index)).get(); }
    bool Contains(const ISession*) const override { return false; }
    bool IsActiveCall(const ISession*) const override { return false; }
    int CountActive(unsigned) const override { return 0; }
    bool ExecuteCommand(ISession*, TSessionCmd) override { return false; }
    void HandleCommand(const CLNT_Command&) override {}
    void MarkCommandRejected(uint32_t) override {}
    void UpdateCallNotes(int32_t) override {}
    ISession* FindByGuid(const TGUID& guid) const override
    {
        for (const auto& session : Items)
            if (SameGuid(session->Guid, guid))
                return session.get();
        return nullptr;
    }
};

class TCalls final : public TNeutralCallsServices
{
public:
    TSessions Sessions;
    ISessionList& SessionList() override { return Sessions; }
};

class TVoicemail final : public IVoicemailServices
{
public:
    int NewMessages = 1;
    bool CreateCenter() override { return true; }
    void CloseCenter() override {}
    void HandleNotification(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    void HandleInitResponse(const Vmclient_init_resp&) override {}
    int GetNewMessageCount() const override { return NewMessages; }
    TMailIdDynArray GetNewMessageIds() const override { return {}; }
    void ShowVoiceMailView(bool) override {}
};

TGUID Guid(uint8_t byte)
{
    TGUID guid{};
    guid.D4[7] = byte;
    return guid;
}

class UserSoundsManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        EnsureTestApplication();
        SingletonRegistryInitialize();
        FPreviousPreferences = SetPreferencesServices(&Player);
        FPreviousCalls = SetCallsServices(&Calls);
        FPreviousVoicemail = SetVoicemailServices(&Voicemail);
        SetUserSoundsClock([this] { return FStart.addSecs(Second); });
    }
    void TearDown() override
    {
        SetUserSoundsClock({});
        SingletonRegistryFinalize();
        SetVoicemailServices(FPreviousVoicemail);
        SetCallsServices(FPreviousCalls);
        SetPreferencesServices(FPreviousPreferences);
    }

    // The user's sound of a kind.
    static void SetSound(int kind, bool active, const QString& file, int repeat)
    {
        TUserSound& sound = TClientState::Instance().UserPreferences().Sounds().Sounds.GetItem(kind);
        sound.Active = active;
        sound.FileName = file;
        sound.RepeatSeconds = repeat;
    }

    static TUserSoundsManager& Manager() { return TUserSoundsManager::Instance(); }

    // The main window's ticks up to the second.
    void TickUntil(int second)
    {
        while (Second < second)
        {
            ++Second;
            Manager().Tick();
        }
    }

    std::vector<int> PlayedSeconds() const
    {
        std::vector<int> seconds;
        for (const TPlay& play : Player.Plays)
            seconds.push_back(play.Second);
        return seconds;
    }

    int Second = 0;
    TRecordingPlayer Player{Second};
    TCalls Calls;
    TVoicemail Voicemail;

private:
    const QDateTime FStart = QDateTime(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC);
    IPreferencesServices* FPreviousPreferences = nullptr;
    ICallsServices* FPreviousCalls = nullptr;
    IVoicemailServices* FPreviousVoicemail = nullptr;
};
} // namespace

TEST_F(UserSoundsManagerTest, AnInactiveSoundNeverPlaysAndIsDropped)
{
    SetSound(uskVoiceMail, false, QStringLiteral("/s/vm.wav"), 5);
    Manager().Add(std::make_unique<TUserSoundsCondition_VoiceMail>());
    TickUntil(20);
    EXPECT_TRUE(Player.Plays.empty());
    EXPECT_EQ(Manager().Count(), 0);
}

TEST_F(UserSoundsManagerTest, ASoundWithoutRepeatPlaysOnceAndIsNotKept)
{
    SetSound(uskVoiceMail, true, QStringLiteral("/s/vm.wav"), 0);
    Manager().Add(std::make_unique<TUserSoundsCondition_VoiceMail>());
    EXPECT_EQ(Player.Plays, (std::vector<TPlay>{{QStringLiteral("/s/vm.wav"), 0}}));
    EXPECT_EQ(Manager().Count(), 0);
    TickUntil(10);
    EXPECT_EQ(Player.Plays.size(), 1u);
}

TEST_F(UserSoundsManagerTest, AnExternalCallRepeatsUntilItIsAnsweredThenTheNextTickRemovesIt)
{
    SetSound(uskIncomingCall, true, QStringLiteral("/s/ring.wav"), 3);
    TSoundsSession& call = Calls.Sessions.Add(1);
    Manager().Add(std::make_unique<TUserSoundsCondition_OnExternalIncomingCall>(Guid(1)));
    TickUntil(10);
    EXPECT_EQ(PlayedSeconds(), (std::vector<int>{0, 3, 6, 9}));
    call.Active = true;
    TickUntil(11);
    EXPECT_EQ(Manager().Count(), 0);
    TickUntil(20);
    EXPECT_EQ(PlayedSeconds(), (std::vector<int>{0, 3, 6, 9}));
}

TEST_F(UserSoundsManagerTest, ARingingCallEndsWhenItsSessionGoesOrIsDisconnected)
{
    SetSound(uskIncomingIntCall, true, QString(), 1);
    TSoundsSession& ended = Calls.Sessions.Add(1);
    Manager().Add(std::make_unique<TUserSoundsCondition_OnInternalIncomingCall>(Guid(1)));
    Manager().Add(std::make_unique<TUserSoundsCondition_OnInternalIncomingCall>(Guid(2))); // no such session
    EXPECT_EQ(Manager().Count(), 2);
    TickUntil(1);
    EXPECT_EQ(Manager().Count(), 1) << "the unknown session's sound stops at the first tick";
    ended.Ended = true;
    TickUntil(2);
    EXPECT_EQ(Manager().Count(), 0);
    EXPECT_EQ(PlayedSeconds(), (std::vector<int>{0, 0, 1}));
}

TEST_F(UserSoundsManagerTest, ASecondIncomingCallConditionOfTheSessionReplacesTheFirstAndPlays)
{
    SetSound(uskIncomingCall, true, QStringLiteral("/s/ring.wav"), 3);
    Calls.Sessions.Add(1);
    Manager().Add(std::make_unique<TUserSoundsCondition_OnExternalIncomingCall>(Guid(1)));
    TickUntil(2);
    Manager().Add(std::make_unique<TUserSoundsCondition_OnExternalIncomingCall>(Guid(1)));
    EXPECT_EQ(Manager().Count(), 1);
    TickUntil(6);
    EXPECT_EQ(PlayedSeconds(), (std::vector<int>{0, 2, 5})) << "the repeats count from the newcomer";
}

TEST_F(UserSoundsManagerTest, ASecondOnHoldConditionIsDroppedWithoutPlaying)
{
    SetSound(uskCallOnHold, true, QStringLiteral("/s/hold.wav"), 5);
    Calls.Sessions.Add(1).OnHold = true;
    Manager().Add(std::make_unique<TUserSoundsCondition_OnHold>());
    TickUntil(2);
    Manager().Add(std::make_unique<TUserSoundsCondition_OnHold>());
    EXPECT_EQ(Manager().Count(), 1);
    TickUntil(5);
    EXPECT_EQ(PlayedSeconds(), (std::vector<int>{0, 5}));
    Calls.Sessions.Items[0]->OnHold = false;
    TickUntil(6);
    EXPECT_EQ(Manager().Count(), 0);
}

TEST_F(UserSoundsManagerTest, TwoSendersAreTwoConditionsAndActivatingOneWindowFinishesOnlyItsOwn)
{
    SetSound(uskIM, true, QStringLiteral("/s/im.wav"), 1);
    Manager().Add(std::make_unique<TUserSoundsCondition_OnIM>(QStringLiteral("bob")));
    Manager().Add(std::make_unique<TUserSoundsCondition_OnIM>(QStringLiteral("carol")));
    EXPECT_EQ(Manager().Count(), 2);

    QWidget bobsWindow;
    SetWindowKey(&bobsWindow, QStringLiteral("bob"));
    bobsWindow.show();
    QApplication::setActiveWindow(&bobsWindow);
    ASSERT_EQ(ActiveWindowKey(), QStringLiteral("bob"));
    TickUntil(1);
    EXPECT_EQ(Manager().Count(), 1);
    // Carol's goes on; a chat message from bob is another event.
    Manager().Remove(std::make_unique<TUserSoundsCondition_OnIM>(QStringLiteral("bob")));
    EXPECT_EQ(Manager().Count(), 1);
    Manager().Remove(std::make_unique<TUserSoundsCondition_OnIM>(QStringLiteral("carol")));
    EXPECT_EQ(Manager().Count(), 0);
    EXPECT_EQ(PlayedSeconds(), (std::vector<int>{0, 0, 1}));
}

TEST_F(UserSoundsManagerTest, RemovingTheVoiceMailConditionStopsItsRepeats)
{
    SetSound(uskVoiceMail, true, QStringLiteral("/s/vm.wav"), 5);
    Manager().Add(std::make_unique<TUserSoundsCondition_VoiceMail>());
    TickUntil(12);
    EXPECT_EQ(PlayedSeconds(), (std::vector<int>{0, 5, 10}));
    Manager().Remove(std::make_unique<TUserSoundsCondition_VoiceMail>());
    EXPECT_EQ(Manager().Count(), 0);
    TickUntil(30);
    EXPECT_EQ(Player.Plays.size(), 3u);
}

TEST_F(UserSoundsManagerTest, TheVoiceMailSoundStopsWhenNoNewMessagesAreLeft)
{
    SetSound(uskVoiceMail, true, QString(), 2);
    Manager().Add(std::make_unique<TUserSoundsCondition_VoiceMail>());
    TickUntil(2);
    Voicemail.NewMessages = 0;
    TickUntil(3);
    EXPECT_EQ(Manager().Count(), 0);
    EXPECT_EQ(PlayedSeconds(), (std::vector<int>{0, 2}));
}

TEST_F(UserSoundsManagerTest, AFailureSoundEndsOnceItsPopupIsNoLongerShown)
{
    SetSound(uskFailure, true, QStringLiteral("/s/fail.wav"), 1);
    // No popup of that id is shown: the condition ends at the first tick.
    Manager().Add(std::make_unique<TUserSoundsCondition_Failure>(QStringLiteral("{no-such-popup}")));
    EXPECT_EQ(Manager().Count(), 1);
    TickUntil(3);
    EXPECT_EQ(Manager().Count(), 0);
    EXPECT_EQ(PlayedSeconds(), (std::vector<int>{0}));
}

TEST_F(UserSoundsManagerTest, SameConditionNeedsTheSameClassKeyAndSound)
{
    SetSound(uskIM, true, QString(), 1);
    SetSound(uskChatMessage, true, QString(), 1);
    SetSound(uskIncomingCall, true, QString(), 1);
    SetSound(uskIncomingIntCall, true, QString(), 1);
    struct TCase
    {
        const char* Name;
        std::unique_ptr<IUserSoundsCondition> A, B;
        bool Same;
    };
    std::vector<TCase> cases;
    cases.push_back({"IM, same sender", std::make_unique<TUserSoundsCondition_OnIM>(QStringLiteral("bob")),
                     std::make_unique<TUserSoundsCondition_OnIM>(QStringLiteral("bob")), true});
    cases.push_back({"IM, other sender", std::make_unique<TUserSoundsCondition_OnIM>(QStringLiteral("bob")),
                     std::make_unique<TUserSoundsCondition_OnIM>(QStringLiteral("eve")), false});
    cases.push_back({"IM and chat of a sender", std::make_unique<TUserSoundsCondition_OnIM>(QStringLiteral("bob")),
                     std::make_unique<TUserSoundsCondition_OnChat>(QStringLiteral("bob")), false});
    cases.push_back({"external and internal call of a session",
                     std::make_unique<TUserSoundsCondition_OnExternalIncomingCall>(Guid(1)),
                     std::make_unique<TUserSoundsCondition_OnInternalIncomingCall>(Guid(1)), false});
    cases.push_back({"calls of two sessions", std::make_unique<TUserSoundsCondition_OnExternalIncomingCall>(Guid(1)),
                     std::make_unique<TUserSoundsCondition_OnExternalIncomingCall>(Guid(2)), false});
    cases.push_back({"failures of a popup", std::make_unique<TUserSoundsCondition_Failure>(QStringLiteral("p")),
                     std::make_unique<TUserSoundsCondition_Notification>(QStringLiteral("p")), true});
    for (const TCase& c : cases)
    {
        EXPECT_EQ(c.A->SameCondition(*c.B), c.Same) << c.Name;
        EXPECT_EQ(c.B->SameCondition(*c.A), c.Same) << c.Name;
    }
}

TEST_F(UserSoundsManagerTest, TheServicesMakeTheConditionsOfTheirKinds)
{
    TPreferencesServices services;
    struct TCase
    {
        TUserSoundsConditionPtr Condition;
        int Kind;
    };
    TCase cases[] = {
        {services.NewOnHoldSoundCondition(), uskCallOnHold},
        {services.NewOnInternalIncomingCallSoundCondition(Guid(1)), uskIncomingIntCall},
        {services.NewOnExternalIncomingCallSoundCondition(Guid(1)), uskIncomingCall},
        {services.NewOnChatRequestSoundCondition(Guid(1)), uskChat},
        {services.NewOnChatSoundCondition(QStringLiteral("bob")), uskChatMessage},
        {services.NewOnIMSoundCondition(QStringLiteral("bob")), uskIM},
        {services.NewVoiceMailSoundCondition(), uskVoiceMail},
        {services.NewFailureSoundCondition(QStringLiteral("p")), uskFailure},
    };
    for (const TCase& c : cases)
    {
        ASSERT_NE(c.Condition, nullptr);
        EXPECT_EQ(c.Condition->GetSound().Kind(), c.Kind);
    }
    SetSound(uskVoiceMail, true, QStringLiteral("/s/vm.wav"), 5);
    services.AddSoundCondition(services.NewVoiceMailSoundCondition());
    EXPECT_EQ(Manager().Count(), 1);
    services.RemoveSoundCondition(services.NewVoiceMailSoundCondition());
    EXPECT_EQ(Manager().Count(), 0);
}
