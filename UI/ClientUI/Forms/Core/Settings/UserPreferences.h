#pragma once

// The user's preferences: TUserPreferences, the container of the fourteen
// sections below, each stored under a top key of its own in the user's
// settings storage, with the version of the stored layout in the value
// "Version" at the top of the user's settings. The client state owns one
// for the run (loaded after log-on, saved at log-off); the preferences
// dialog fills a temporary one and then the client state's; everything
// else reads the sections through the accessors.
//
// A section's values are plain members: every section's constructor sets
// the defaults (SetDefaults), Load clamps what it reads as noted, and a
// missing value keeps its default. Only the softphone, address-book and
// voicemail sections can be assigned and compared; the others, and the
// container itself, raise EAssertionFailed as the base does.
//
// User-interface thread only; no lock.

#include "AbstractPreferences.h"
#include "AddressBookPreferences.h"
#include "ClientPresenceCommon.h"
#include "UserModeContainer.h"
#include "UserSounds.h"
#include "VMPreferences.h"

#include <QString>

#include <functional>

// "UserPresence": automatic presence after idle time.
class TPresenceViewPreferences final : public TAbstractPreferences
{
public:
    TPresenceViewPreferences();
    void SetDefaults() override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    bool BeRightBackTimeoutActive{};
    int BeRightBackTimeout{}; // idle minutes, 1..10000
    bool NotAvailableTimeoutActive{};
    int NotAvailableTimeout{}; // further idle minutes, 1..10000
    int UserWrapUpTime{};      // seconds of Busy after a personal call, 0..10000
};

// "DefaultUserMode": the roles and location offered at log-on.
class TDefaultUserModePreferences final : public TAbstractPreferences
{
public:
    // The role container of the current user mode, which the defaults start
    // from; without one they start from a container that allows nothing.
    using TUserModeSource = std::function<TUserModeContainer()>;

    TDefaultUserModePreferences();
    void SetUserModeSource(TUserModeSource source);

    // The current user mode's roles with the user role chosen, no location,
    // "UseDefaultOnLogon" off.
    void SetDefaults() override;
    // A role read as chosen is chosen only when allowed; a fixed one stays.
    void Load(TAbstractStorage& storage) override;
    // Per role whether it is active.
    void Save(TAbstractStorage& storage) override;

    bool UseDefaultOnLogon{};
    TUserModeContainer UserMode;
    QString Location;

private:
    TUserModeSource FUserModeSource;
};

// "SessionAppearance": the session list's items.
class TSessionAppearancePreferences final : public TAbstractPreferences
{
public:
    TSessionAppearancePreferences();
    void SetDefaults() override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    bool ShowCtrlButtons{};
    bool ShowSessionTypeImage{};
};

// "Appearance": fonts and the colour scheme.
class TGeneralAppearancePreferences final : public TAbstractPreferences
{
public:
    TGeneralAppearancePreferences();
    void SetDefaults() override;
    // "ColorScheme" is the scheme's name, read ignoring case; an unknown
    // name keeps the current scheme.
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    bool UseWindowsFont{};
    QString FontName;
    int FontSize{};    // points
    int ColorScheme{}; // COLOR_SCHEME_QVOR_DEFAULT or COLOR_SCHEME_WINDOWS
};

// "LogPreferences": the call log's limits. At least one limit always holds:
// with both off after reading, the age limit is on with 7 days.
class TLogPreferences final : public TAbstractPreferences
{
public:
    TLogPreferences();
    void SetDefaults() override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    bool Active{};
    bool TimeActive{};
    int TimeValue{}; // days, at least 1
    bool CountActive{};
    int CountValue{}; // records, at least 1
};

// One record each for instant messages ("IMPreferences") and chats
// ("ChatPreferences").
struct TIMChatRecord
{
    bool ShowDate = true;
    bool ShowTime = true;
    bool PopupNotify = false;
    bool BringToFront = false;
    bool SaveSessions = true;

    bool operator==(const TIMChatRecord&) const = default;
};

enum TSendTextKey : int
{
    stkEnterSends = 0,     // Ctrl+Enter gives a new line
    stkCtrlEnterSends = 1, // Enter gives a new line
};

enum TDockIMs : int
{
    dimNotAlways = 0, // stored "N"
    dimAlways = 1,    // stored "A": always dock instant-message windows
};

// "IMPreferences", "ChatPreferences" and the shared "IMChatPreferences".
class TIMChatPreferences final : public TAbstractPreferences
{
public:
    TIMChatPreferences();
    void SetDefaults() override;
    // Another "HowToSendText" than 0 or 1, or "HowToDockIMs" than "A" or "N",
    // keeps the current value.
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    TIMChatRecord IM;
    TIMChatRecord Chat;
    bool LongDateFmt{};
    QString SaveSessionsTo;         // folder of the history files
    int DeleteSessionsAfterNDays{}; // 0..10000
    TSendTextKey HowToSendText{};
    TDockIMs HowToDockIMs{};
};

// "GeneralPreferences": the main window.
class TGeneralPreferences final : public TAbstractPreferences
{
public:
    TGeneralPreferences();
    void SetDefaults() override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    bool MinimizeToTray{}; // closing the main window hides it in the tray
    bool StayOnTop{};
};

enum TPresenceButtonAppearance : int
{
    pbaPicture = 0,
    pbaPictureAndText = 1,
    pbaText = 2,
};

// "PresenceToolbarPreferences". In memory the set of shown buttons; stored
// as the set of hidden ones ("Buttons": PresenceToolbarPresences minus the
// shown set, in the presence-set text form).
class TPresenceToolbarPreferences final : public TAbstractPreferences
{
public:
    TPresenceToolbarPreferences();
    // Every member of PresenceToolbarPresences shown.
    void SetDefaults() override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    bool Show{};
    int ActiveSet{}; // index of the presence picture set
    TClientPresenceSet ShownButtons{};
    int ButtonAppearance{}; // a TPresenceButtonAppearance
};

// "AgentOperatorPreferences".
class TAgentOperatorPreferences final : public TAbstractPreferences
{
public:
    TAgentOperatorPreferences();
    void SetDefaults() override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    // Active on a call as an ACD agent or operator makes the user Busy.
    bool UserIsNAWhenBusyAsAgentOperator{};
    int ACDWrapUpTime{}; // seconds of Wrap Up after an ACD call, 0..10000
    // User presences that make the agent presence Not Available.
    TClientPresenceSet NotAvailableOnUserPresences{};
};

// "SoundsPreferences": one subsection per sound kind ("IM", "ChatMessage",
// "Chat", "IncomingCall", "IncomingIntCall", "CallOnHold", "Failure",
// "VoiceMail") with "Active", "Name" and "Repeat".
class TSoundsPreferences final : public TAbstractPreferences
{
public:
    TSoundsPreferences();
    // The external incoming call sound on; the others as they are.
    void SetDefaults() override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    TUserSounds Sounds;
};

// The subsection of a sound kind; a kind outside 0..7 raises
// EAssertionFailed.
QString SoundSectionName(int kind);

// "CallsPreferences".
class TCallsPreferences final : public TAbstractPreferences
{
public:
    TCallsPreferences();
    void SetDefaults() override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    bool RestoreApplicationOnIncomingCall{};
};

enum TSoftphoneCodec : int
{
    scG711u = 0,
    scG711A = 1,
    scG729A = 2,
    scG729AB = 3,
};

// "G711u", "G711A", "G729A", "G729AB"; another value raises
// EAssertionFailed.
QString CodecToStr(TSoftphoneCodec codec);

// "Softphone". Unlike the other sections, Load does not reset to the
// defaults first: a value missing from the storage keeps what the object
// held. "PreferredCodec" is compared exactly; an unknown text keeps the
// current codec.
class TSoftphonePreferences final : public TAbstractPreferences
{
public:
    TSoftphonePreferences();
    // Another class raises EAssertionFailed.
    void Assign(const TAbstractPreferences& other) override;
    // False for another class.
    bool IsEqual(const TAbstractPreferences& other) const override;
    void SetDefaults() override;
    void Load(TAbstractStorage& storage) override;
    void Save(TAbstractStorage& storage) override;

    TSoftphoneCodec PreferredCodec{};
    bool AEC{}; // acoustic echo cancelling
};

class TUserPreferences final : public TAbstractPreferencesContainter
{
public:
    // Creates the sections in their load and save order and sets the
    // defaults.
    TUserPreferences();

    // Load from and Save to the user's settings storage; saving cannot fail
    // (the storage drops what it cannot write), so the result is true.
    void LoadSettings(TAbstractStorage& storage);
    bool SaveSettings(TAbstractStorage& storage);

    // Where the default-mode section takes the current user mode from.
    void SetUserModeSource(TDefaultUserModePreferences::TUserModeSource source);

    TPresenceViewPreferences& PresenceView() const { return *FPresenceView; }
    TDefaultUserModePreferences& DefaultUserMode() const { return *FDefaultUserMode; }
    TSessionAppearancePreferences& SessionAppearance() const { return *FSessionAppearance; }
    TGeneralAppearancePreferences& GeneralAppearance() const { return *FGeneralAppearance; }
    TLogPreferences& Log() const { return *FLog; }
    TIMChatPreferences& IMChat() const { return *FIMChat; }
    TGeneralPreferences& General() const { return *FGeneral; }
    TPresenceToolbarPreferences& PresenceToolbar() const { return *FPresenceToolbar; }
    TAgentOperatorPreferences& AgentOperator() const { return *FAgentOperator; }
    TAddressBookPreferences& AddressBook() const { return *FAddressBook; }
    TVMPreferences& VoiceMail() const { return *FVoiceMail; }
    TSoundsPreferences& Sounds() const { return *FSounds; }
    TCallsPreferences& Calls() const { return *FCalls; }
    TSoftphonePreferences& Softphone() const { return *FSoftphone; }

    int CurrentVersion() const override { return 3; }
    // "Version" at the top of the user's settings, 0 when missing.
    int StoredVersion(TAbstractStorage& storage) override;
    void StoreVersion(TAbstractStorage& storage) override;
    // Version 0: the chat and instant-message tones become sounds; below 2:
    // the call log's column layout gets its named form; below 3: the chat
    // window's placement is copied for the instant-message window. The old
    // values stay unless said otherwise; the version is written only by
    // Save, so until then these run at every load.
    void Upgrade(TAbstractStorage& storage) override;

private:
    template <class T> T* Add();

    // Owned by the container's list.
    TPresenceViewPreferences* FPresenceView = nullptr;
    TDefaultUserModePreferences* FDefaultUserMode = nullptr;
    TSessionAppearancePreferences* FSessionAppearance = nullptr;
    TGeneralAppearancePreferences* FGeneralAppearance = nullptr;
    TLogPreferences* FLog = nullptr;
    TIMChatPreferences* FIMChat = nullptr;
    TGeneralPreferences* FGeneral = nullptr;
    TPresenceToolbarPreferences* FPresenceToolbar = nullptr;
    TAgentOperatorPreferences* FAgentOperator = nullptr;
    TAddressBookPreferences* FAddressBook = nullptr;
    TVMPreferences* FVoiceMail = nullptr;
    TSoundsPreferences* FSounds = nullptr;
    TCallsPreferences* FCalls = nullptr;
    TSoftphonePreferences* FSoftphone = nullptr;
};
