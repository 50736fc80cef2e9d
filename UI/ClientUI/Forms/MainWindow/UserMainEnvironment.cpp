#include "UserMainEnvironment.h"

#include "AppNotifications.h"
#include "ChangePassword.h"
#include "DictionaryHolder.h"
#include "HelpModule.h"
#include "LoginProcedure.h"
#include "SettingsContainer.h"
#include "ClientConnect.h"
#include "ClientState.h"
#include "ConnectionRestore.h"
#include "MessageDialogs.h"
#include "MessageReciever.h"
#include "NeighbourServices.h"
#include "QVUserGraphicRes.h"
#include "ISessionsFrameList.h"
#include "QVUserResourcesLocal.h"
#include "SessionAreaEnvironment.h"
#include "UserCHRState.h"
#include "UserMode.h"
#include "UserPreferences.h"
#include "UserNotification.h"
#include "UserPresence.h"

#include "qvplatform/win_registry.h"

#include <QApplication>
#include <QDateTime>
#include <QInputDialog>
#include <QDesktopServices>
#include <QUrl>

namespace
{
TClientConnection& Connection()
{
    return TClientConnection::Instance();
}
} // namespace

bool TUserMainProgramEnvironment::IsLoggedIn() const
{
    return Connection().IsLoggedIn();
}

bool TUserMainProgramEnvironment::IsConnected() const
{
    return Connection().IsConnected();
}

QString TUserMainProgramEnvironment::LoginName() const
{
    return Connection().LoginName();
}

void TUserMainProgramEnvironment::TestConnection()
{
    Connection().Test();
}

void TUserMainProgramEnvironment::StartRestorationAttempt(HWND window, UINT message)
{
    TryToRestoreConnection(window, message);
}

void TUserMainProgramEnvironment::UnregisterReceiver()
{
    if (TDLLMessageReceiver* receiver = MessageReceiver())
        receiver->UnregisterReceiver();
}

TStepResult TUserMainProgramEnvironment::AfterSuccessLogin()
{
    return TClientState::Instance().AfterSuccessLogin();
}

void TUserMainProgramEnvironment::StartAfterSuccessLogin(std::function<void(TStepResult)> done)
{
    TClientState::Instance().StartAfterSuccessLogin(std::move(done));
}

TStepResult TUserMainProgramEnvironment::ReloginAfterRestore()
{
    return TClientState::Instance().ReloginAfterRestore();
}

bool TUserMainProgramEnvironment::LogonAgainAndStart()
{
    return TClientState::Instance().LogonAgainAndStart();
}

void TUserMainProgramEnvironment::ChangeRole()
{
    TClientState::Instance().UserMode().ChangeRole();
}

TAbstractStorage* TUserMainProgramEnvironment::UserStorage()
{
    TClientState& state = TClientState::Instance();
    return state.Loaded() ? &state.UserStorage() : nullptr;
}

void TUserMainProgramEnvironment::SaveState()
{
    TClientState::Instance().Save();
}

void TUserMainProgramEnvironment::Logout()
{
    // A restoration attempt still running holds the client library until
    // its time-outs end: it is stopped first, so the log-off goes at once.
    StopRestorationThreads();
    TClientState::Instance().Logout();
}

QString TUserMainProgramEnvironment::OwnSystemName() const
{
    return QString();
}

bool TUserMainProgramEnvironment::OwnEntityForeign() const
{
    return false;
}

void TUserMainProgramEnvironment::NotifySettingChange()
{
    UI_Notification(WM_SETTINGCHANGE, 0, 0);
}

bool TUserMainProgramEnvironment::MinimizeToTray() const
{
    return TClientState::Instance().UserPreferences().General().MinimizeToTray;
}

bool TUserMainProgramEnvironment::StayOnTop() const
{
    return TClientState::Instance().UserPreferences().General().StayOnTop;
}

int TUserMainProgramEnvironment::CountActiveChats() const
{
    return CallsServices().SessionList().CountActive(1u);
}

bool TUserMainProgramEnvironment::IsBound() const
{
    return CallsServices().BoundState().IsBound();
}

bool TUserMainProgramEnvironment::IsBoundDeviceActive() const
{
    return CallsServices().BoundState().IsBoundDeviceActive();
}

QString TUserMainProgramEnvironment::BoundDeviceDescription() const
{
    return CallsServices().BoundState().BoundDeviceDescription();
}

int TUserMainProgramEnvironment::CurrentPresence() const
{
    return TClientState::Instance().UserPresence().GetUserPresence();
}

bool TUserMainProgramEnvironment::CallHandlingPresent() const
{
    return TClientState::Instance().CallHandlingRulesState().CallHandlingPresent();
}

bool TUserMainProgramEnvironment::CallHandlingActive() const
{
    return TClientState::Instance().CallHandlingRulesState().CallHandlingActive();
}

void TUserMainProgramEnvironment::CheckUserActivity()
{
    TClientState::Instance().UserPresence().CheckUserActivity();
}

int TUserMainProgramEnvironment::NewVoicemailCount() const
{
    return VoicemailServices().GetNewMessageCount();
}

int TUserMainProgramEnvironment::MissedCallsCount() const
{
    return CallsServices().MissedCallCount();
}

int TUserMainProgramEnvironment::ActiveModeKind() const
{
    const TUserMode& mode = TClientState::Instance().UserMode();
    return mode.IsOperatorMode() ? 1 : mode.IsAgentMode() ? 2 : 0;
}

bool TUserMainProgramEnvironment::IsVoiceCallAllowed() const
{
    return CallsServices().IsVoiceCallAllowed();
}

bool TUserMainProgramEnvironment::IsIMAllowed() const
{
    return CallsServices().IsIMAllowed();
}

bool TUserMainProgramEnvironment::IsChatAllowed() const
{
    return CallsServices().IsChatAllowed();
}

bool TUserMainProgramEnvironment::AllLinesBusy() const
{
    return CallsServices().CurrentPhoneStub().AllLinesBusy();
}

ICallsServices& TUserMainProgramEnvironment::Calls()
{
    return CallsServices();
}

IAddressBookServices& TUserMainProgramEnvironment::AddressBook()
{
    return AddressBookServices();
}

IVoicemailServices& TUserMainProgramEnvironment::Voicemail()
{
    return VoicemailServices();
}

IPreferencesServices& TUserMainProgramEnvironment::Preferences()
{
    return PreferencesServices();
}

ISessionAreaEnvironment& TUserMainProgramEnvironment::SessionArea()
{
    if (!FSessionArea)
        FSessionArea = std::make_unique<TSessionAreaProgramEnvironment>();
    return *FSessionArea;
}

ISession* TUserMainProgramEnvironment::SelectedSession() const
{
    return FFrames != nullptr ? FFrames->GetSelectedSession() : nullptr;
}

QRect TUserMainProgramEnvironment::SessionRowRect(const ISession* session) const
{
    return FFrames != nullptr ? FFrames->UserFrameRectOfSession(session) : QRect();
}

void TUserMainProgramEnvironment::ExecuteSelectedCommand(TSessionCmd command)
{
    if (FFrames != nullptr)
        FFrames->ExecuteSelectedCommand(command);
}

bool TUserMainProgramEnvironment::IsRoleActive(int role) const
{
    return TClientState::Instance().UserMode().IsRoleActive(role);
}

bool TUserMainProgramEnvironment::HasRoleChoice() const
{
    return TClientState::Instance().UserMode().HasRoleChoice();
}

QString TUserMainProgramEnvironment::ActiveModeCaption() const
{
    const TUserMode& mode = TClientState::Instance().UserMode();
    return mode.ModeCaption(mode.ActiveModeGroup());
}

TClientPresenceSet TUserMainProgramEnvironment::GlobalPresences() const
{
    return TClientState::Instance().UserPresence().GlobalPresences();
}

TClientPresenceSet TUserMainProgramEnvironment::AllowedPresences() const
{
    return TClientState::Instance().UserPresence().AllowedPresences();
}

void TUserMainProgramEnvironment::SetGlobalPresence(int presence)
{
    TClientState::Instance().UserPresence().SetGlobalPresence(static_cast<Client_Presence>(presence));
}

void TUserMainProgramEnvironment::SetCurrentPresence(int presence)
{
    TClientState::Instance().UserPresence().SetCurrentPresence(static_cast<Client_Presence>(presence));
}

TPresenceBarPreferences TUserMainProgramEnvironment::PresenceBarPreferences() const
{
    const TPresenceToolbarPreferences& stored = TClientState::Instance().UserPreferences().PresenceToolbar();
    TPresenceBarPreferences preferences;
    preferences.Show = stored.Show;
    preferences.ActiveSet = stored.ActiveSet;
    preferences.ShownButtons = stored.ShownButtons;
    preferences.ButtonAppearance = stored.ButtonAppearance;
    return preferences;
}

bool TUserMainProgramEnvironment::DictionaryActive() const
{
    TDictionaryHolder* holder = DictionaryHolder();
    return holder != nullptr && holder->Dictionary().IsOpen() && holder->Dictionary().LanguageCount() > 0;
}

void TUserMainProgramEnvironment::ShowLanguageDialog()
{
    TDictionaryHolder* holder = DictionaryHolder();
    if (holder == nullptr)
        return;
    QVector<TLanguageItem> items;
    int selected = 0;
    if (!BuildLanguageList(items, selected, holder->Dictionary(), true) || items.isEmpty())
        return;
    QStringList texts;
    for (const TLanguageItem& item : items)
        texts << item.Text;
    bool chosen = false;
    const QString text = QInputDialog::getItem(QApplication::activeWindow(), QObject::tr("Language"),
                                               QObject::tr("Language"), texts, std::max(0, selected), false,
                                               &chosen);
    if (!chosen)
        return;
    const int index = static_cast<int>(texts.indexOf(text));
    if (index >= 0 && items[index].Language != holder->Dictionary().CurrentLanguage())
        holder->ChangeLanguage(items[index].Language);
}

bool TUserMainProgramEnvironment::StartNewInstance(int& errorCode)
{
    return ::StartNewInstance(errorCode);
}

void TUserMainProgramEnvironment::ChangePassword()
{
    ChangePasswordFlow();
}

QString TUserMainProgramEnvironment::WebSite() const
{
    TRegistryStorage storage(HKEY_CURRENT_USER, GetProgramSettingsRegistryKey());
    return storage.ReadString(QStringLiteral("WebSite"), QString()).trimmed();
}

void TUserMainProgramEnvironment::OpenDocument(const QString& address)
{
    QDesktopServices::openUrl(QUrl::fromUserInput(address));
}

void TUserMainProgramEnvironment::ShowHelpTopics()
{
    ShowHelpFile();
}

int TUserMainProgramEnvironment::AskConfirmation(const QString& text)
{
    return ::AskConfirmation(text);
}

QString TUserMainProgramEnvironment::ShowConnectionRestoredPopup(const QString& text)
{
    TNotifyCommands commands;
    commands.push_back(std::make_unique<TOpenQVORNotifyCommand>());
    return ShowPopupNotification(text, NewNotificationKey(), std::move(commands), PopupSoundNone, -1,
                                 std::make_unique<TQVORRefGraphicImageProvider>(GetMainIcon()));
}

void TUserMainProgramEnvironment::ShowInformationPopup(const QString& text)
{
    ShowPopupText(text, QString(), PopupSoundNone, 0, std::make_unique<TQVORRefGraphicImageProvider>(GetMainIcon()));
}

void TUserMainProgramEnvironment::ClosePopup(const QString& key)
{
    ClosePopupNotification(key);
}

void TUserMainProgramEnvironment::Beep()
{
    QApplication::beep();
}

void TUserMainProgramEnvironment::TerminateProgram()
{
    TerminateApplication();
}

TDateTime TUserMainProgramEnvironment::Now() const
{
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}
