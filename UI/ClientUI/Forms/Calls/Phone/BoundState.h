#pragma once

// The phone the logged-on user places and answers calls through: nothing,
// a desk phone by its device id, one of the user's registered contacts, or
// the internal softphone. TBoundState binds and unbinds through the PBX,
// keeps the eight most recent bindings, restores the binding after log-on,
// follows the PBX's notices about the bound device (its call state, whether
// it is active) and shows their popups, all under one popup key so a new
// one replaces the last. The calls service owns the one instance.
// User-interface thread only.

#include "ClientConnect.h"
#include "INeighbourCalls.h"
#include "MRUList.h"

#include "IPC_ClientTypes.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class ICallsPbx;
class TAbstractStorage;
class TAbstractNotifyCommand;
struct TDeviceInfo;

// Binding kinds.
enum TBindKind : uint8_t
{
    bkNone = 0,
    bkDevice = 1,
    bkContact = 2,
    bkSoftphone = 3
};

// The device's activity.
enum TDeviceActivity : uint8_t
{
    daUnknown = 0,
    daInactive = 1,
    daActive = 2
};

// A registered contact of the user, as the PBX lists it.
struct TUserContactData
{
    TInt64Id ContactID;
    QString Display;
};
using TUserContactDataArray = std::vector<TUserContactData>;

// What the bound state needs around it: the two stores, the program's
// command line, the activity monitor, the beep, the popups and the bind
// wizard. The default is the program's own; tests give their own.
class IBoundStateEnvironment
{
public:
    // Null while no user's settings are loaded.
    virtual TAbstractStorage* UserStorage() = 0;
    virtual TAbstractStorage* GlobalStorage() = 0;
    // The program's parameters, without the program's name.
    virtual QStringList CommandLine() = 0;
    virtual void MarkActivity() = 0;
    // The system's default beep.
    virtual void Beep() = 0;
    // A popup with the text under the key; sound as the popups' sound
    // kinds; time-out 0 the default, -1 until closed. The command may be null.
    virtual void ShowPopup(const QString& key, const QString& text, std::unique_ptr<TAbstractNotifyCommand> command,
                           int sound, int timeOut) = 0;
    virtual void ClosePopup(const QString& key) = 0;
    virtual void ShowBindWizard() = 0;
    virtual bool SoftphoneAvailable() = 0;
    // The softphone's contact string.
    virtual QString SoftphoneContact() = 0;
    virtual bool StartSoftphone() = 0;
    virtual void StopSoftphone() = 0;

protected:
    ~IBoundStateEnvironment() = default;
};

IBoundStateEnvironment& ProgramBoundStateEnvironment();

class TBoundState final : public IBoundState
{
public:
    static constexpr int HistorySize = 8;

    TBoundState(ICallsPbx& pbx, IBoundStateEnvironment& environment);

    // ---- texts of the kinds and the bind results ----
    // Kinds outside 0..3 and unknown codes: assertion failure.
    static QString KindWord(int kind);
    static QString KindName(int kind);
    static QString BindResultText(int code, const QString& target);
    // "Device", "Contact" or "Internal" in front (any case) gives the kind
    // and is cut off; the rest, trimmed, is the target. Without a word the
    // text is a device id; the empty text is kind 0.
    static int ParseBindText(const QString& text, QString& target);

    // ---- queries ----
    int Kind() const { return FKind; }
    int Activity() const { return FActivity; }
    int DeviceState() const { return FDeviceState; }
    const t_bind_result& LastBindResult() const { return FBindResult; }
    bool IsBound() const override;
    bool IsBoundDeviceActive() const override;
    bool CanAnswer() const;
    // An active desk phone or contact that is not off hook: its calls
    // become answerable when the handset is lifted.
    bool AnswerNeedsHandset() const;
    bool IsBoundDeviceInCall() const;
    bool CanBindKind(int kind) const;
    QString GetKindWord() const;
    QString GetKindName() const;
    QString GetTarget() const;
    QString GetTargetText() const { return GetTarget(); }
    // The device id last bound to (a desk phone's or the softphone's).
    const QString& DeviceId() const { return FDeviceId; }
    const TMRUList& History() const { return FHistory; }
    // The entries whose kind can be bound now, newest first: the kind's
    // name, a blank and the target, each with its history index.
    void GetHistory(QStringList& texts, std::vector<int>& indexes) const;
    bool GetContacts(TUserContactDataArray& contacts);

    // ---- binding: each answers the PBX's bind result (0 success) ----
    int BindToDevice(const QString& deviceId);
    int BindToContact(const TUserContactData& contact);
    int BindToSoftphone();
    int BindByText(const QString& text, QString* target = nullptr);
    int BindToHistoryEntry(int index, QString* target = nullptr);
    int BindRecentEntry(int index);
    bool Unbind();
    bool CancelBindNow();
    int BindByCall(TBindByCallRequest& request);
    bool CancelBindByCall(const TBindByCallRequest& request);

    // ---- the PBX's notices ----
    void SetDeviceState(int state);
    void SetDeviceActive(bool active);
    void OnBindCallResult(const TDeviceInfo& info);

    // ---- notices under the popup key ----
    void ShowNotice(const QString& text, int sound);
    void ShowDeviceNotice(const QString& text);
    void ShowBindPrompt(const QString& text, int timeOut);
    const QString& PopupKey() const { return FPopupKey; }

    // ---- life ----
    void Reset();
    void Save() override;
    void Load() override;

    // ---- IBoundState ----
    void ResetBindHistory() override { Reset(); }
    void HandleDeviceNotification(const IPC_Client2UI::CLNT_UI_Notification& notification) override;
    void HandleBindCallResult(const IPC_Client2UI::CLNT_UI_Notification& notification) override;
    void DropDeletedDevice() override { CancelBindNow(); }
    bool IsBoundDeskPhoneInUse() const override { return IsBoundDeviceInCall(); }
    QString BoundDeviceDescription() const override { return GetTargetText(); }
    void ShowReminder(const QString& text) override { ShowBindPrompt(text, 0); }
    QStringList RecentlyBoundDevices() const override;
    void BindRecent(int index) override;
    void CancelBind() override { CancelBindNow(); }
    bool CanBind(int kind) const override { return CanBindKind(kind); }
    int BoundKind() const override { return IsBound() ? static_cast<int>(FKind) : static_cast<int>(bkNone); }

    // The command line's "b=" is looked at once a run of the program; tests
    // start a new run.
    static void ForgetCommandLineBinding();

private:
    void BindingChanged(bool active);
    void ResetBindResult();
    // The bind request; a request that cannot be sent resets the result.
    void SendBind(const t_bind_req& request);
    void ShowCommandNotice(const QString& text, std::unique_ptr<TAbstractNotifyCommand> command, int timeOut);
    void Announce();

    ICallsPbx& FPbx;
    IBoundStateEnvironment& FEnvironment;
    QString FPopupKey;
    bool FLoaded = false;
    uint8_t FKind = bkNone;
    uint8_t FActivity = daUnknown;
    t_bind_result FBindResult{};
    int FDeviceState = 0;
    QString FDeviceId;
    TUserContactData FContact;
    TMRUList FHistory{HistorySize};
    // The history index of each entry RecentlyBoundDevices last listed.
    mutable std::vector<int> FRecentIndexes;
};
