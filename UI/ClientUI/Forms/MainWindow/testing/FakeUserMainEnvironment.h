#pragma once

// The main window's environment for tests, with the neighbouring services
// it reaches: sessions a test makes and selects, the phone stub, the bound
// state, the dial centre's answers, the address book's drop tests. Every
// call a window makes is recorded. Header only; user-interface thread.

#include "AddressBookItemsList.h"
#include "AppNotifications.h"
#include "ConnectionRestore.h"
#include "FakeSessionAreaEnvironment.h"
#include "ISessionsFrameList.h"
#include "INeighbourAddressBook.h"
#include "NeighbourServices.h"
#include "INeighbourPreferences.h"
#include "INeighbourVoicemail.h"
#include "MessageDialogs.h"
#include "UserMainEnvironment.h"

#include "qvplatform/win_messages.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

class TFakeMainSession final : public ISession
{
public:
    int SessionKind = 1;
    bool Connected = false;
    QString Name;
    int Encryption = 0;
    TSessionCmdSet Shown = 0;
    TSessionCmdSet Enabled = 0;
    bool Valid = true;
    bool Active = true;
    QString State;
    double Start = 0;
    TGroupId Group;
    QString EncryptionText;
    // The default command; -1: none.
    int Default = -1;
    bool NotesSupported = false;
    TCallNotesList Notes;

    TFakeMainSession(QString name, TSessionCmdSet commands)
        : Name(std::move(name)), Shown(commands), Enabled(commands)
    {
    }
    int Kind() const override { return SessionKind; }
    bool IsValid() const override { return Valid; }
    bool IsActive() const override { return Active; }
    bool IsConnected() const override { return Connected; }
    QString StateText() const override { return State; }
    QString DisplayName() const override { return Name; }
    QString Number() const override { return QStringLiteral("100"); }
    double StartTime() const override { return Start; }
    TGroupId GroupId() const override { return Group; }
    int EncryptionState() const override { return Encryption; }
    QString EncryptionInfo() const override { return EncryptionText; }
    TSessionCmdSet ShownCommands() const override { return Shown; }
    TSessionCmdSet EnabledCommands() const override { return Enabled; }
    bool DefaultCommand(TSessionCmd& command) const override
    {
        if (Default < 0)
            return false;
        command = static_cast<TSessionCmd>(Default);
        return true;
    }
    bool SupportsCallNotes() const override { return NotesSupported; }
    bool LoadCallNotes() override { return Notes.GetCount() > 0; }
    const TCallNotesList* CallNotes() const override { return &Notes; }
};

class TFakeMainSessionList final : public ISessionList
{
public:
    std::vector<std::unique_ptr<TFakeMainSession>> Sessions;
    // "command <name> <command>" of every command the list was asked to run.
    QStringList Executed;
    bool Refuse = false;
    TFakeMainSession* Add(const QString& name, TSessionCmdSet commands)
    {
        Sessions.push_back(std::make_unique<TFakeMainSession>(name, commands));
        return Sessions.back().get();
    }
    void Remove(const ISession* session)
    {
        Sessions.erase(std::remove_if(Sessions.begin(), Sessions.end(),
                                      [session](const auto& s) { return s.get() == session; }),
                       Sessions.end());
    }
    void Clear() override { Sessions.clear(); }
    int GetCount() const override { return static_cast<int>(Sessions.size()); }
    ISession* GetItem(int index) const override
    {
        return Sessions.at(static_cast<size_t>(index)).get();
    }
    bool Contains(const ISession* session) const override
    {
        return std::any_of(Sessions.begin(), Sessions.end(),
                           [session](const auto& s) { return s.get() == session; });
    }
    bool IsActiveCall(const ISession* session) const override
    {
        return Contains(session) && session->Kind() == 1;
    }
    int CountActive(unsigned) const override { return 0; }
    bool ExecuteCommand(ISession* session, TSessionCmd command) override
    {
        Executed << QStringLiteral("command %1 %2").arg(session->DisplayName()).arg(static_cast<int>(command));
        return !Refuse;
    }
    void HandleCommand(const CLNT_Command&) override {}
    void MarkCommandRejected(uint32_t) override {}
    void UpdateCallNotes(int32_t) override {}
};

class TFakeMainPhoneStub final : public IPhoneStub
{
public:
    bool Busy = false;
    unsigned Shown = 0;
    unsigned Enabled = 0;
    unsigned Checked = 0;
    QStringList Executed; // "function text"
    bool IsBusy() const override { return Busy; }
    void GetPhoneFunctions(unsigned& shown, unsigned& enabled, unsigned& checked) const override
    {
        shown = Shown;
        enabled = Enabled;
        checked = Checked;
    }
    bool ExecutePhoneFunction(int function, const QString& text) override
    {
        Executed << QStringLiteral("%1 %2").arg(function).arg(text).trimmed();
        return true;
    }
};

class TFakeMainBoundState final : public IBoundState
{
public:
    bool Bound = false;
    bool Active = false;
    QStringList Recent;
    QStringList Calls;
    void ResetBindHistory() override {}
    void Load() override {}
    void Save() override {}
    void HandleDeviceNotification(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    void HandleBindCallResult(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    void DropDeletedDevice() override {}
    bool IsBound() const override { return Bound; }
    bool IsBoundDeviceActive() const override { return Bound && Active; }
    bool IsBoundDeskPhoneInUse() const override { return false; }
    QString BoundDeviceDescription() const override { return QString(); }
    void ShowReminder(const QString&) override {}
    QStringList RecentlyBoundDevices() const override { return Recent; }
    void BindRecent(int index) override { Calls << QStringLiteral("bind recent %1").arg(index); }
    void CancelBind() override { Calls << QStringLiteral("cancel bind"); }
};

class TFakeMainCalls final : public TNeutralCallsServices
{
public:
    TFakeMainSessionList Sessions;
    TFakeMainBoundState Bound;
    TFakeMainPhoneStub Phone;
    bool Voice = true;
    bool IM = true;
    bool Chat = false;
    // The ending ChooseDisconnectCommand picks (-1: the neutral rule).
    int Ending = -1;
    // The transfer targets' texts by mode; null string: none.
    QString BlindTarget;
    bool HasBlindTarget = false;
    QString ActiveTarget;
    bool HasActiveTarget = false;
    bool AddToAddressBookAllowed = false;
    QStringList Calls; // what the window asked for
    QPoint LastPoint;
    QString LastAddress; // of the last dial or transfer dialog
    bool CallNow = false;
    bool CanCallNow() const override { return CallNow; }

    ISessionList& SessionList() override { return Sessions; }
    IBoundState& BoundState() override { return Bound; }
    IPhoneStub& CurrentPhoneStub() override { return Phone; }
    bool IsVoiceCallAllowed() const override { return Voice; }
    bool IsChatAllowed() const override { return Chat; }
    bool IsIMAllowed() const override { return IM; }
    void ShowDialDialog(int kind, const QPoint& point, const QString& address) override
    {
        Calls << QStringLiteral("dial %1").arg(kind);
        LastPoint = point;
        LastAddress = address;
    }
    void ShowBindWizard() override { Calls << QStringLiteral("bind wizard"); }
    void ShowParkingListView() override { Calls << QStringLiteral("parking list"); }
    void ShowDevicesView() override { Calls << QStringLiteral("devices"); }
    void ShowCallLogView() override { Calls << QStringLiteral("call log"); }
    void ShowAgentCallbackView() override { Calls << QStringLiteral("callback view"); }

    bool ChooseDisconnectCommand(const ISession* session, TSessionCmdSet commands,
                                 TSessionCmd& command) const override
    {
        if (Ending < 0)
            return ICallsServices::ChooseDisconnectCommand(session, commands, command);
        if (session == nullptr)
            return false;
        command = static_cast<TSessionCmd>(Ending);
        return true;
    }
    bool GetTransferTarget(const ISession* session, int mode, QString& text) const override
    {
        const bool has = session != nullptr && (mode == 0 ? HasBlindTarget : HasActiveTarget);
        text = has ? (mode == 0 ? BlindTarget : ActiveTarget) : QString();
        return has;
    }
    void ShowTransferDialog(ISession* session, const QPoint& point, const QString& address) override
    {
        Calls << QStringLiteral("transfer dialog ") + session->DisplayName();
        LastPoint = point;
        LastAddress = address;
    }
    void ShowSendToVoiceMailDialog(ISession* session, const QPoint& point, const QString&) override
    {
        Calls << QStringLiteral("voice mail dialog ") + session->DisplayName();
        LastPoint = point;
    }
    void TransferToSession(ISession* source, ISession* target) override
    {
        Calls << QStringLiteral("transfer %1 to %2")
                     .arg(source->DisplayName(), target->DisplayName());
    }
    void StartConference(const QStringList& addresses) override
    {
        Calls << QStringLiteral("conference ") + addresses.join(u',');
    }
    bool DropEntriesOnSessionArea(const TAddressBookItemsList& items, int kind, const QPoint&) override
    {
        Calls << QStringLiteral("drop %1 kind %2").arg(items.GetCount()).arg(kind);
        return true;
    }
    bool CallToAddress(const QString& address) override
    {
        Calls << QStringLiteral("call ") + address;
        return true;
    }
    bool DropConference(const TAddressBookItemsList& items, int kind) override
    {
        Calls << QStringLiteral("conference %1 kind %2").arg(items.GetCount()).arg(kind);
        return true;
    }
    bool DropIM(const TAddressBookItemsList& items) override
    {
        Calls << QStringLiteral("im %1").arg(items.GetCount());
        return true;
    }
    bool DropVoiceMail(const TAddressBookItemsList& items, const TGroupId& groupId) override
    {
        Calls << QStringLiteral("voice message %1 from %2")
                     .arg(items.GetCount())
                     .arg(IsNullGroupId(groupId) ? QStringLiteral("own box") : GroupIdToStr(groupId));
        return true;
    }
    bool CanAddToAddressBook(const ISession*) const override { return AddToAddressBookAllowed; }
};

class TFakeMainAddressBook final : public IAddressBookServices
{
public:
    bool Callable = false;
    bool Chattable = false;
    bool Messageable = false;
    bool VoiceMailable = false;
    QStringList Picked; // the conference lookup's answer; empty: cancelled
    QStringList Calls;
    void AfterSuccessLogin() override {}
    void SynchronousLoad() override {}
    void Save() override {}
    void Close() override {}
    void HandleAddressBookUpdate(const AddressBookUpdate&) override {}
    void HandleAddressBookListUpdate(const AddressBookListUpdate&) override {}
    void HandleSpeedDialUpdate(const SpeedDialUpdate&) override {}
    bool LockAddressBook() override { return true; }
    void UnlockAddressBook() override {}
    bool FindEntryByEntity(const TQVEntity&, const IAddressBookEntry*& entry) override
    {
        entry = nullptr;
        return false;
    }
    void HandleBuddyObserverUpdate(const BuddyObserverUpdate&) override {}
    void RoamingDataDownload() override {}
    bool RoamingDataUpload() override { return true; }
    void AddToAddressBook(const QString& name, const QString& number) override
    {
        Calls << QStringLiteral("add %1 %2").arg(name, number);
    }
    void ShowAddressBookView() override { Calls << QStringLiteral("address book"); }
    bool LookupConferenceParties(QStringList& addresses) override
    {
        addresses = Picked;
        return !Picked.isEmpty();
    }
    bool AcceptEntriesDropForCall(const std::vector<const IAddressBookEntry*>&) const override
    {
        return Callable;
    }
    bool AcceptEntriesDropForChat(const std::vector<const IAddressBookEntry*>&) const override
    {
        return Chattable;
    }
    bool AcceptEntriesDropForIM(const std::vector<const IAddressBookEntry*>&) const override
    {
        return Messageable;
    }
    bool AcceptEntriesDropForVoiceMail(const std::vector<const IAddressBookEntry*>&) const override
    {
        return VoiceMailable;
    }
};

class TFakeMainVoicemail final : public IVoicemailServices
{
public:
    QStringList Calls;
    bool CreateCenter() override { return true; }
    void CloseCenter() override {}
    void HandleNotification(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    void HandleInitResponse(const Vmclient_init_resp&) override {}
    int GetNewMessageCount() const override { return 0; }
    TMailIdDynArray GetNewMessageIds() const override { return {}; }
    void ShowVoiceMailView(bool selectNewest) override
    {
        Calls << QStringLiteral("view %1").arg(selectNewest);
    }
};

class TFakeMainPreferences final : public IPreferencesServices
{
public:
    QList<int> Pages;
    int Ticks = 0;
    int VoiceMailRemovals = 0;
    void PlaySoundFile(const QString&) override {}
    void SoundsTick() override { ++Ticks; }
    void ShowUserPreferences(int page) override { Pages << page; }
    // The voice-mail pattern is the only one without a key: a null stands
    // for it here.
    void RemoveSoundCondition(TUserSoundsConditionPtr pattern) override
    {
        if (!pattern)
            ++VoiceMailRemovals;
    }
};

class TFakeEnvironment final : public IUserMainEnvironment
{
public:
    bool LoggedIn = true;
    bool Connected = true;
    bool RealAttempts = false;
    QString Login = QStringLiteral("alice");
    bool MinimizeToTrayPreference = false;
    int ActiveChats = 0;
    int Answer = mrYes;
    TStepResult AfterLoginResult = STEP_DONE;
    TStepResult ReloginResult = STEP_DONE;
    std::function<void()> DuringRelogin;
    TDateTime Clock = 0;

    QStringList Log; // what the window did
    QStringList Questions;
    int Attempts = 0;
    int OpenPopups = 0;
    QStringList Seen; // popups and beeps, in order

    bool IsLoggedIn() const override { return LoggedIn; }
    bool IsConnected() const override { return Connected; }
    QString LoginName() const override { return Login; }
    void TestConnection() override { Log << QStringLiteral("test"); }
    void StartRestorationAttempt(HWND window, UINT message) override
    {
        EXPECT_EQ(message, KM_ENABLE_RESTORE_TIMER);
        ++Attempts;
        if (RealAttempts)
            TryToRestoreConnection(window, message);
    }
    void UnregisterReceiver() override { Log << QStringLiteral("unregister"); }
    TStepResult AfterSuccessLogin() override { return AfterLoginResult; }
    TStepResult ReloginAfterRestore() override
    {
        Log << QStringLiteral("relogin");
        if (DuringRelogin)
            DuringRelogin();
        return ReloginResult;
    }
    bool LogonAgainAndStart() override { return false; }
    void ChangeRole() override { Log << QStringLiteral("ChangeRole"); }
    void CheckUserActivity() override { ++ActivityChecks; }
    int ActivityChecks = 0;
    TAbstractStorage* Storage = nullptr;
    TAbstractStorage* UserStorage() override { return Storage; }
    void SaveState() override { Log << QStringLiteral("save"); }
    void Logout() override
    {
        Log << QStringLiteral("logout");
        if (DuringLogout)
            DuringLogout();
    }
    // What the client state's log-off sends meanwhile (KM_LOGOUT).
    std::function<void()> DuringLogout;
    QString OwnSystemName() const override { return QString(); }
    bool OwnEntityForeign() const override { return false; }
    void NotifySettingChange() override { Log << QStringLiteral("setting change"); }
    bool MinimizeToTray() const override { return MinimizeToTrayPreference; }
    bool StayOnTop() const override { return false; }
    int CountActiveChats() const override { return ActiveChats; }
    bool IsBound() const override { return FakeCalls.Bound.Bound; }
    bool IsBoundDeviceActive() const override { return FakeCalls.Bound.Active; }
    QString BoundDeviceDescription() const override { return QString(); }
    int Presence = 1;
    int CurrentPresence() const override { return Presence; }
    bool CallHandlingPresent() const override { return false; }
    bool CallHandlingActive() const override { return false; }
    int NewVoicemailCount() const override { return 0; }
    int MissedCallsCount() const override { return 0; }
    int ActiveModeKind() const override { return 0; }
    bool IsVoiceCallAllowed() const override { return FakeCalls.IsVoiceCallAllowed(); }
    bool IsIMAllowed() const override { return FakeCalls.IsIMAllowed(); }
    bool IsChatAllowed() const override { return FakeCalls.IsChatAllowed(); }
    bool AllLinesBusy() const override { return FakeCalls.Phone.Busy; }

    // ---- neighbouring services ----
    TFakeMainCalls FakeCalls;
    TFakeMainAddressBook FakeAddressBook;
    TFakeMainVoicemail FakeVoicemail;
    TFakeMainPreferences FakePreferences;
    ICallsServices& Calls() override { return FakeCalls; }
    IAddressBookServices& AddressBook() override { return FakeAddressBook; }
    IVoicemailServices& Voicemail() override { return FakeVoicemail; }
    IPreferencesServices& Preferences() override { return FakePreferences; }

    // ---- session frame list ----
    // The window's frames; the three below answer from them when
    // AnswerFromFrames is set, else from the fields.
    TFakeSessionAreaEnvironment FakeSessionArea{FakeCalls};
    ISessionsFrameList* Frames = nullptr;
    bool AnswerFromFrames = false;
    ISession* Selected = nullptr;
    QRect RowRect;
    QList<TSessionCmd> ExecutedCommands;
    ISessionAreaEnvironment& SessionArea() override { return FakeSessionArea; }
    void SetSessionFrames(ISessionsFrameList* frames) override { Frames = frames; }
    ISession* SelectedSession() const override
    {
        return AnswerFromFrames && Frames != nullptr ? Frames->GetSelectedSession() : Selected;
    }
    QRect SessionRowRect(const ISession* session) const override
    {
        return AnswerFromFrames && Frames != nullptr ? Frames->UserFrameRectOfSession(session) : RowRect;
    }
    void ExecuteSelectedCommand(TSessionCmd command) override
    {
        ExecutedCommands << command;
        if (AnswerFromFrames && Frames != nullptr)
            Frames->ExecuteSelectedCommand(command);
    }

    // ---- roles, modes, presence ----
    bool UserRoleActive = true;
    bool AgentRoleActive = false;
    bool RoleChoice = true;
    QString ModeCaptionText = QStringLiteral("User Mode");
    TClientPresenceSet Global = 0;
    TClientPresenceSet Allowed = 0;
    TPresenceBarPreferences BarPreferences;
    QStringList PresenceCalls;
    bool IsRoleActive(int role) const override
    {
        return role == 0 ? UserRoleActive : role == 1 && AgentRoleActive;
    }
    bool HasRoleChoice() const override { return RoleChoice; }
    QString ActiveModeCaption() const override { return ModeCaptionText; }
    TClientPresenceSet GlobalPresences() const override { return Global; }
    TClientPresenceSet AllowedPresences() const override { return Allowed; }
    void SetGlobalPresence(int presence) override
    {
        PresenceCalls << QStringLiteral("global %1").arg(presence);
    }
    void SetCurrentPresence(int presence) override
    {
        PresenceCalls << QStringLiteral("current %1").arg(presence);
    }
    TPresenceBarPreferences PresenceBarPreferences() const override { return BarPreferences; }

    // ---- program commands ----
    bool Translations = false;
    QString WebSiteAddress;
    bool NewInstanceResult = true;
    int NewInstanceError = 0;
    bool DictionaryActive() const override { return Translations; }
    void ShowLanguageDialog() override { Log << QStringLiteral("language"); }
    bool StartNewInstance(int& errorCode) override
    {
        Log << QStringLiteral("new instance");
        errorCode = NewInstanceError;
        return NewInstanceResult;
    }
    void ChangePassword() override { Log << QStringLiteral("change password"); }
    QString WebSite() const override { return WebSiteAddress; }
    void OpenDocument(const QString& address) override { Log << QStringLiteral("open ") + address; }
    void ShowHelpTopics() override { Log << QStringLiteral("help topics"); }
    int AskConfirmation(const QString& text) override
    {
        Questions << text;
        return Answer;
    }
    QString ShowConnectionRestoredPopup(const QString& text) override
    {
        ++OpenPopups;
        Seen << QStringLiteral("popup ") + text;
        return QStringLiteral("{7}");
    }
    void ClosePopup(const QString& key) override
    {
        if (key == QStringLiteral("{7}"))
        {
            --OpenPopups;
            Seen << QStringLiteral("close restored popup");
        }
    }
    void ShowInformationPopup(const QString& text) override { Seen << QStringLiteral("popup ") + text; }
    void Beep() override { Seen << QStringLiteral("beep"); }
    void TerminateProgram() override { Log << QStringLiteral("terminate"); }
    TDateTime Now() const override { return Clock; }
};
