#pragma once

// The internal softphone: TSoftPhone starts the softphone engine when the
// user binds to it and stops it when that binding ends, keeps one
// softphone per user session through a named lock (another client process
// of the user that holds it makes the start fail with the one-instance
// text), writes the engine's configuration file before every start, hands
// the user's preferences to the running engine and turns the engine's
// callbacks, which arrive on engine threads, into work on the window
// thread: SoftPhoneCallback copies the record and posts it to the receiver
// window, whose handler dispatches it and frees the copy.
//
// Window thread, but for SoftPhoneCallback. The bound state takes the
// singleton's lock around Start and the Stop after a failed bind.

#include "Singleton.h"

#include "QVTypes.h"
#include "UI_To_SoftPhone.h"

#include <QString>

#include <cstdint>
#include <memory>

class TSessionList;
class TSoftphonePreferences;

// The engine's last reported state: do-not-disturb, mute and forwarding.
struct TSoftPhoneState
{
    bool DND = false;
    bool Mute = false;
    Ksp_Ty_ForwardType ForwardCondition = KSP_FT_OFF;
    QString ForwardAddress;
};

// What the controller needs around it: the connection's log-on data and
// addresses, the folder of the configuration file, the user's current
// preferences, the bound state, the sessions and the popups. The default
// is the program's own; tests give their own.
class ISoftPhoneEnvironment
{
public:
    virtual QString LoginName() = 0;
    // The log-on password, kept in memory only.
    virtual QString Password() = 0;
    // The PBX's address as the connection was opened with it.
    virtual QString ServerAddress() = 0;
    // Host byte order; false when there is none.
    virtual bool GetLocalAddress(uint32_t& address) = 0;
    virtual bool GetApplicationAddress(int kind, uint32_t& address) = 0;
    virtual bool GetPageServerAddress(uint32_t& address) = 0;
    // With a trailing "/".
    virtual QString ConfigFolder() = 0;
    virtual const TSoftphonePreferences& CurrentPreferences() = 0;
    // The bound state's kind (bkSoftphone is 3).
    virtual int BindingKind() = 0;
    // The connection is up and its log-on allowed the G.729 codecs (the
    // log-on result's softphone permission).
    virtual bool G729Allowed() = 0;
    virtual void SetDeviceActive(bool active) = 0;
    // Binds to the softphone again (which stops and starts the engine).
    virtual void Rebind() = 0;
    // Every voice session is set idle and removed.
    virtual void EndVoiceSessions() = 0;
    // A popup with the softphone's picture; time-out 0 the default, -1
    // until closed.
    virtual void ShowPopup(const QString& key, const QString& text, int sound, int timeOut) = 0;
    virtual void ClosePopup(const QString& key) = 0;
    // The user's sessions; null when there are none (no calls service).
    virtual TSessionList* Sessions() = 0;
    // The id of the PBX's service of that exact name; false when none.
    virtual bool FindServiceByName(const QString& name, TGroupId& id) = 0;
    // The bound device's state (DS_CONNECTED, DS_DISCONNECTED ...).
    virtual void SetDeviceState(int state) = 0;

protected:
    ~ISoftPhoneEnvironment() = default;
};

ISoftPhoneEnvironment& ProgramSoftPhoneEnvironment();
// Installs the environment (null restores the program's) and returns the
// previous one (null when it was the program's).
ISoftPhoneEnvironment* SetSoftPhoneEnvironment(ISoftPhoneEnvironment* environment);
// The installed environment, else the program's.
ISoftPhoneEnvironment& SoftPhoneEnvironment();

// The named lock's name, one per user session.
extern const char* const SoftPhoneLockName;

class TSoftPhone final : public TThreadSafeSingleton
{
    friend class TSingleton;

public:
    static TSoftPhone& Instance() { return Create<TSoftPhone>(); }

    // The engine library can be found.
    bool IsEngineAvailable() const;
    bool IsStarted() const { return FInitResult == KSP_IR_OK; }
    // Called with the singleton locked; true when the engine runs. A
    // failed engine start keeps what it took until Stop.
    bool Start();
    void Stop();
    // After the user saved preferences: an echo-canceller change reaches
    // the running engine, a codec change restarts it.
    void ApplyPreferences();
    // Codecs as the preferences number them: G.711 (0, 1) always, G.729A
    // and G.729AB (2, 3) where the log-on allowed them; others never.
    bool IsCodecSupported(int codec) const;
    // The codec when supported, else G.711 u-law (0).
    int SupportedCodec(int codec) const;
    bool OtherInstanceBound() const { return FOtherInstanceBound; }
    // Kinds outside the engine's results: assertion failure.
    static QString InitResultText(int result);
    QString StartErrorText() const;
    // False, and the record untouched, when not started.
    bool GetState(TSoftPhoneState& state) const;
    // The engine's contact string (its own device at the PBX), trimmed.
    QString Contact() const { return FContact; }
    // The softphone's lines.
    static constexpr int MaxLines() { return 4; }

    // The engine's interface object while loaded; null otherwise.
    IPC_SoftPhone_UI::UI_To_SoftPhone* Engine() const { return FEngine; }
    int InitResult() const { return FInitResult; }
    int LastStartResult() const { return FLastStartResult; }
    // The preferences the running engine was started with.
    const TSoftphonePreferences& Preferences() const { return *FPreferences; }
    const QString& LockPopupKey() const { return FLockPopupKey; }
    const QString& EncryptionPopupKey() const { return FEncryptionPopupKey; }
    const QString& EnginePopupKey() const { return FEnginePopupKey; }

    // Writes the user's configuration file (path returned also on failure):
    // true when the file exists afterwards. Copies the current
    // preferences. Raises EIniFileException when a key cannot be written.
    // Without a proxy address of the library and with a server name that
    // does not resolve, PROXY_ADDR is 255.255.255.255.
    bool WriteConfigFile(QString& path);

    // A callback's copy on the window thread (the receiver's handler).
    void HandleCallback(const Ksp_cbParams& params);

    // ---- calls on the engine's lines (window thread) ----
    // The engine has four lines and one hold key: a request on a line that
    // is not talking while another line talks holds that line first and
    // waits for its hold result (one request waits at a time; a newer one
    // replaces it). Lines are 1 to 4; 0 is the phone's own hook. Every
    // request but IsLineRinging is false when the engine is not started.
    enum TAction : uint8_t
    {
        saDial = 0,
        saTakeLine = 1,
        saHangUp = 2,
        saHoldOrRetrieve = 3,
        saHoldAndTransfer = 4,
        saTransfer = 5,
        saTransferNow = 6,
        saSwitchEncryption = 7,
        saSwitchEncryptionNow = 8
    };
    bool Dial(const QString& number);
    // Answers a ringing line or selects a held one; false outside 0..4.
    bool TakeLine(int line);
    bool HangUp(int line);
    bool ToggleHold(int line);
    // A ringing line is redirected before it is answered; other lines are
    // transferred blind (also to the park service's number).
    bool Transfer(int line, const QString& address);
    bool ToggleEncryption(int line);
    bool IsLineRinging(int line);
    bool RejectCall(int line);

    // ---- the phone functions ----
    bool Hook();
    // Exactly one character.
    bool SendDtmf(const QString& text);
    bool ToggleDnd();
    bool Conference();
    bool ToggleMute();
    int ConferenceLineCount() const;
    bool CanAddConferenceLine() const;
    bool CanConference() const;

    // The request waiting for a hold result, for tests.
    struct TPendingAction
    {
        bool Active = false;
        uint8_t WaitLine = 0;
        // Bit n: Ksp_Ty_SipCallResult n ends the wait.
        uint32_t WaitResults = 0;
        uint8_t Line = 0;
        uint8_t Action = 0;
        QString Text;
    };
    const TPendingAction& PendingAction() const { return FPending; }
    uint8_t ActiveLines() const { return FActiveLines; }
    uint8_t ConferenceLines() const { return FConferenceLines; }
    uint8_t JoiningLines() const { return FJoiningLines; }
    const TGUID& ConferenceId() const { return FConferenceId; }

private:
    TSoftPhone();
    ~TSoftPhone() override;

    void Init() override;
    void Done() override;

    void ReleaseInstanceLock();
    void ShowEnginePopup(const QString& text);

    // The handlers of the callbacks.
    void OnRegistrationResult(const Ksp_cbParams& params);
    void OnLineActive(const Ksp_cbParams& params);
    void OnOutgoingCallTrying(const Ksp_cbParams& params);
    void OnRinging(const Ksp_cbParams& params);
    void OnCallResult(const Ksp_cbParams& params);
    void OnEncryptionResult(const Ksp_cbParams& params);
    void OnLineDisconnected(const Ksp_cbParams& params);
    void OnFarEndDisconnected(const Ksp_cbParams& params);
    void OnFarEndEncryptionOff(const Ksp_cbParams& params);
    void OnNewCall(const Ksp_cbParams& params);
    void OnLineInConference(const Ksp_cbParams& params);
    void OnInternalState(const Ksp_cbParams& params);
    void OnAudioFailure(const Ksp_cbParams& params);

    // The placing algorithm and the action table.
    void RequestAction(uint8_t action, int line, const QString& text);
    // holdOther false: a line that talks is not held first.
    void PlaceAction(uint8_t action, int line, const QString& text, bool holdOther);
    void ExecuteAction(uint8_t action, int line, const QString& text);
    Ksp_Ty_LineState LineState(int line);
    bool IsTalking(int line);
    bool IsHeld(int line);
    void SetLineLegState(int line, int legState);
    void SetLineActive(int line, bool on);

    void* FInstanceLock = nullptr;
    bool FOtherInstanceBound = false;
    bool FDestroying = false;
    // The last configuration file had a proxy address.
    bool FProxyKnown = false;
    IPC_SoftPhone_UI::UI_To_SoftPhone* FEngine = nullptr;
    std::unique_ptr<TSoftphonePreferences> FPreferences;
    int FInitResult = KSP_IR_NONE;
    int FLastStartResult = KSP_IR_NONE;
    QString FContact;
    TSoftPhoneState FState;
    // Bits 0..7: the lines in the conference, those joining it and those
    // the engine reported active and not yet disconnected.
    uint8_t FConferenceLines = 0;
    uint8_t FJoiningLines = 0;
    uint8_t FActiveLines = 0;
    TGUID FConferenceId;
    TPendingAction FPending;
    QString FDialledNumber;
    QString FLockPopupKey;
    QString FEncryptionPopupKey;
    QString FEnginePopupKey;
};

// The engine's callback: copies the record and posts the copy to the
// receiver window; any engine thread. A copy that cannot be posted is
// freed at once.
int SoftPhoneCallback(Ksp_cbParams* params);
// The receiver window of the callbacks; exists while an engine is started
// or starting. Creating one that exists, or destroying one that does not,
// is a programming error.
void CreateSoftPhoneReceiver();
void DestroySoftPhoneReceiver();
bool SoftPhoneReceiverExists();

// ---- addresses of the configuration file (host byte order) ----
// A dotted IPv4 address, else the first IPv4 address of the host name;
// 0xFFFFFFFF (255.255.255.255) when both fail.
uint32_t ResolveHostAddress(const QString& text);
// The first IPv4 address of an interface that is up and not loopback;
// without one, the host name's address. False when there is neither.
bool GetLocalHostAddress(uint32_t& address);
QString HostAddressToText(uint32_t address);
