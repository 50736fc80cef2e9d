#pragma once

// What the main window asks of the rest of the program: the client
// connection, the client state, the preferences, the session list, the
// bound device, the call-rule state, popups and the clock. The program
// runs the window over TUserMainProgramEnvironment (the singletons);
// tests give it a fake, so the window is built, driven and grabbed
// without a PBX.
//
// User-interface thread only, except StartRestorationAttempt's thread.

#include "ClientPresenceCommon.h"
#include "QVUserGlobals.h"
#include "SessionAreaEnvironment.h"
#include "SessionCmd.h"
#include "Tools.h"

#include <QRect>
#include <QString>

#include <functional>
#include <memory>

class IAddressBookServices;
class ICallsServices;
class IPreferencesServices;
class ISession;

class ISessionsFrameList;
class IVoicemailServices;
class TAbstractStorage;

// What the presence bar shows ("PresenceToolbarPreferences").
struct TPresenceBarPreferences
{
    bool Show = false;
    int ActiveSet = 0;
    TClientPresenceSet ShownButtons = 0;
    // 0 pictures, 1 pictures and captions, 2 captions.
    int ButtonAppearance = 0;
};

class IUserMainEnvironment
{
public:
    virtual ~IUserMainEnvironment() = default;

    // ---- client connection ----
    virtual bool IsLoggedIn() const = 0;
    virtual bool IsConnected() const = 0;
    virtual QString LoginName() const = 0;
    // The link test of the connection check (the answer is not looked at).
    virtual void TestConnection() = 0;
    // One restoration attempt that reports to the window with the message.
    virtual void StartRestorationAttempt(HWND window, UINT message) = 0;

    // Withdraws the message receiver window from the client library (the
    // main window's destruction).
    virtual void UnregisterReceiver() = 0;

    // ---- client state ----
    virtual TStepResult AfterSuccessLogin() = 0;
    // The same sequence, done called with its result when it ended; the
    // window may show meanwhile (neutral: AfterSuccessLogin, then done).
    virtual void StartAfterSuccessLogin(std::function<void(TStepResult)> done) { done(AfterSuccessLogin()); }
    virtual TStepResult ReloginAfterRestore() = 0;
    virtual bool LogonAgainAndStart() = 0;
    // The change-role command: the profiles, the role dialog, the roles.
    virtual void ChangeRole() = 0;
    // The own presence's idle check (each second while connected).
    virtual void CheckUserActivity() = 0;
    // The per-user storage of the layout; null before the state is loaded.
    virtual TAbstractStorage* UserStorage() = 0;
    virtual void SaveState() = 0;
    // May raise; the window then shows itself again.
    virtual void Logout() = 0;

    // ---- caption ----
    // Empty when not known.
    virtual QString OwnSystemName() const = 0;
    // The own entity belongs to another system than the local one.
    virtual bool OwnEntityForeign() const = 0;

    // Tells every window of the program that a desktop setting changed.
    virtual void NotifySettingChange() = 0;

    // ---- preferences ----
    virtual bool MinimizeToTray() const = 0;
    virtual bool StayOnTop() const = 0;

    // ---- sessions, binding, presence, call rules, voicemail ----
    virtual int CountActiveChats() const = 0;
    virtual bool IsBound() const = 0;
    virtual bool IsBoundDeviceActive() const = 0;
    virtual QString BoundDeviceDescription() const = 0;
    // Client_Presence ordinal of the current mode's presence.
    virtual int CurrentPresence() const = 0;
    virtual bool CallHandlingPresent() const = 0;
    virtual bool CallHandlingActive() const = 0;
    virtual int NewVoicemailCount() const = 0;
    virtual int MissedCallsCount() const = 0;
    // 0 user mode, 1 operator group, 2 ACD group.
    virtual int ActiveModeKind() const = 0;
    // The profile's permissions and the current phone stub.
    virtual bool IsVoiceCallAllowed() const = 0;
    virtual bool IsIMAllowed() const = 0;
    virtual bool IsChatAllowed() const = 0;
    virtual bool AllLinesBusy() const = 0;

    // ---- neighbouring services: sessions, phone stub, binding, address
    // book, voicemail, preferences ----
    virtual ICallsServices& Calls() = 0;
    virtual IAddressBookServices& AddressBook() = 0;
    virtual IVoicemailServices& Voicemail() = 0;
    virtual IPreferencesServices& Preferences() = 0;

    // ---- the session frame list ----
    // What the session rows and frames ask of the program.
    virtual ISessionAreaEnvironment& SessionArea() = 0;
    // The window's session frames, which the three below answer from
    // (null: none, before the window has them and after).
    virtual void SetSessionFrames(ISessionsFrameList* frames) = 0;
    // Null when no session is selected.
    virtual ISession* SelectedSession() const = 0;
    // The session's row in the coordinates of UserSessionsFrame; empty when
    // it has none.
    virtual QRect SessionRowRect(const ISession* session) const = 0;
    // Runs the command on the selected session and refreshes the list.
    virtual void ExecuteSelectedCommand(TSessionCmd command) = 0;

    // ---- roles, modes and the own presence ----
    virtual bool IsRoleActive(int role) const = 0;
    virtual bool HasRoleChoice() const = 0;
    virtual QString ActiveModeCaption() const = 0;
    virtual TClientPresenceSet GlobalPresences() const = 0;
    virtual TClientPresenceSet AllowedPresences() const = 0;
    // User and agent presence together.
    virtual void SetGlobalPresence(int presence) = 0;
    // The user presence in the user mode, else the agent presence.
    virtual void SetCurrentPresence(int presence) = 0;
    virtual TPresenceBarPreferences PresenceBarPreferences() const = 0;

    // ---- program commands ----
    // At least one translation is installed.
    virtual bool DictionaryActive() const = 0;
    virtual void ShowLanguageDialog() = 0;
    // errorCode: the system error code on failure.
    virtual bool StartNewInstance(int& errorCode) = 0;
    virtual void ChangePassword() = 0;
    // The program settings' "WebSite"; empty when there is none.
    virtual QString WebSite() const = 0;
    // Opens an address through the desktop.
    virtual void OpenDocument(const QString& address) = 0;
    virtual void ShowHelpTopics() = 0;

    // ---- user interaction ----
    // mrYes, mrNo ...
    virtual int AskConfirmation(const QString& text) = 0;
    // The popup of a restored connection; its notification key.
    virtual QString ShowConnectionRestoredPopup(const QString& text) = 0;
    virtual void ClosePopup(const QString& key) = 0;
    // A silent popup with the program's icon that goes after its seconds.
    virtual void ShowInformationPopup(const QString& text) = 0;
    virtual void Beep() = 0;
    // Ends the message loop: the program ends.
    virtual void TerminateProgram() = 0;

    // ---- clock ----
    // Local date and time.
    virtual TDateTime Now() const = 0;
};

// Over the program's singletons; what the program does not have yet
// answers neutrally (no system name, no call rules).
class TUserMainProgramEnvironment final : public IUserMainEnvironment
{
public:
    bool IsLoggedIn() const override;
    bool IsConnected() const override;
    QString LoginName() const override;
    void TestConnection() override;
    void StartRestorationAttempt(HWND window, UINT message) override;
    void UnregisterReceiver() override;
    TStepResult AfterSuccessLogin() override;
    void StartAfterSuccessLogin(std::function<void(TStepResult)> done) override;
    TStepResult ReloginAfterRestore() override;
    bool LogonAgainAndStart() override;
    void ChangeRole() override;
    TAbstractStorage* UserStorage() override;
    void SaveState() override;
    void Logout() override;
    QString OwnSystemName() const override;
    bool OwnEntityForeign() const override;
    void NotifySettingChange() override;
    bool MinimizeToTray() const override;
    bool StayOnTop() const override;
    int CountActiveChats() const override;
    bool IsBound() const override;
    bool IsBoundDeviceActive() const override;
    QString BoundDeviceDescription() const override;
    int CurrentPresence() const override;
    bool CallHandlingPresent() const override;
    bool CallHandlingActive() const override;
    void CheckUserActivity() override;
    int NewVoicemailCount() const override;
    int MissedCallsCount() const override;
    int ActiveModeKind() const override;
    bool IsVoiceCallAllowed() const override;
    bool IsIMAllowed() const override;
    bool IsChatAllowed() const override;
    bool AllLinesBusy() const override;
    ICallsServices& Calls() override;
    IAddressBookServices& AddressBook() override;
    IVoicemailServices& Voicemail() override;
    IPreferencesServices& Preferences() override;
    ISessionAreaEnvironment& SessionArea() override;
    void SetSessionFrames(ISessionsFrameList* frames) override { FFrames = frames; }
    ISession* SelectedSession() const override;
    QRect SessionRowRect(const ISession* session) const override;
    void ExecuteSelectedCommand(TSessionCmd command) override;
    bool IsRoleActive(int role) const override;
    bool HasRoleChoice() const override;
    QString ActiveModeCaption() const override;
    TClientPresenceSet GlobalPresences() const override;
    TClientPresenceSet AllowedPresences() const override;
    void SetGlobalPresence(int presence) override;
    void SetCurrentPresence(int presence) override;
    TPresenceBarPreferences PresenceBarPreferences() const override;
    bool DictionaryActive() const override;
    void ShowLanguageDialog() override;
    bool StartNewInstance(int& errorCode) override;
    void ChangePassword() override;
    QString WebSite() const override;
    void OpenDocument(const QString& address) override;
    void ShowHelpTopics() override;
    int AskConfirmation(const QString& text) override;
    QString ShowConnectionRestoredPopup(const QString& text) override;
    void ShowInformationPopup(const QString& text) override;
    void ClosePopup(const QString& key) override;
    void Beep() override;
    void TerminateProgram() override;
    TDateTime Now() const override;

private:
    std::unique_ptr<ISessionAreaEnvironment> FSessionArea;
    ISessionsFrameList* FFrames = nullptr;
};
