#pragma once

// The phone stubs: call control for the user's current binding. Not bound
// and bound (desk phone or contact), the stubs turn session commands into
// the PBX's call-control requests on the leg (TClientConnection) and the
// PBX's user notifications about legs and set-ups into sessions of the
// session list; the softphone stub works the internal softphone's lines.
// TPhoneStubs holds one of each and picks one by the binding kind.
// User-interface thread only; PBX notifications arrive as window messages.

#include "INeighbourCalls.h"
#include "SessionAddress.h"

#include <QString>

class TSessionList;

// What the softphone stub asks of the internal softphone's calls; the
// program's answer is over TSoftPhone (ProgramSoftPhoneCalls), tests bring
// their own.
class ISoftPhoneCalls
{
public:
    virtual int MaxLines() const = 0;
    virtual bool Dial(const QString& address) = 0;
    virtual bool Hook() = 0;
    virtual bool SendDtmf(const QString& digit) = 0;
    virtual bool ToggleDnd() = 0;
    virtual bool Conference() = 0;
    virtual bool ToggleMute() = 0;
    virtual bool CanConference() const = 0;
    virtual bool CanAddConferenceLine() const = 0;
    // False while the engine does not run.
    virtual bool GetState(bool& dnd, bool& mute) const = 0;
    virtual bool IsLineRinging(int line) const = 0;
    virtual bool RejectCall(int line) = 0;
    virtual bool HangUp(int line) = 0;
    virtual bool TakeLine(int line) = 0;
    virtual bool ToggleHold(int line) = 0;
    virtual bool ToggleEncryption(int line) = 0;
    virtual bool Transfer(int line, const QString& number) = 0;

protected:
    ~ISoftPhoneCalls() = default;
};

// The calls of the program's softphone (TSoftPhone, its lines and its
// engine); every operation is refused while the engine is not started.
ISoftPhoneCalls& ProgramSoftPhoneCalls();

// What the stubs need around them beside the PBX connection.
class IPhoneStubSite
{
public:
    virtual ~IPhoneStubSite() = default;
    // Null while no session list exists.
    virtual TSessionList* Sessions() = 0;
    // The bound state's device id text (a desk phone's, or the softphone's).
    virtual QString BoundDeviceId() = 0;
    virtual QString ParkServerExtension() = 0;
    virtual QString ParkNumber(const QString& parkId) = 0;
    // The call address of the logged-on user's own address-book entry;
    // empty when there is none.
    virtual QString OwnCallAddress() = 0;
    virtual bool IsConnected() = 0;
    virtual ISoftPhoneCalls& SoftPhone() = 0;
};

// ---- address conversions ----------------------------------------------------------------

// A leg address gives its leg; any other kind nothing.
bool LegOfAddress(const ISessionAddr& address, TLegId& leg);
// For call notes: a leg address its leg, a chat address the leg it was
// announced on; line and chat-line addresses nothing.
bool CallOfAddress(const ISessionAddr& address, TLegId& call);
// A line address gives its line; any other kind nothing.
bool LineOfAddress(const ISessionAddr& address, int& line);

// ---- the stubs --------------------------------------------------------------------------

class TNotBoundPhoneStub : public IPhoneStub
{
public:
    explicit TNotBoundPhoneStub(IPhoneStubSite& site) : FSite(site) {}
    virtual ~TNotBoundPhoneStub() = default;
    TNotBoundPhoneStub(const TNotBoundPhoneStub&) = delete;
    TNotBoundPhoneStub& operator=(const TNotBoundPhoneStub&) = delete;

    bool IsBusy() const override { return false; }
    bool MakeCall(const QString& address, const TGroupId& groupId, uint8_t kind) override;
    bool CanConference() const override { return false; }
    bool MakeConferenceCall(const QString& address, const TGroupId& groupId, uint8_t kind,
                            const TGUID& callHandle) override;
    void GetPhoneFunctions(unsigned& available, unsigned& enabled, unsigned& state) const override;
    bool ExecutePhoneFunction(int function, const QString& text) override;
    void GetSessionCommandMasks(TSessionCmdSet& allowed, TSessionCmdSet& enabled) override;
    bool ExecuteSessionCommand(const ISessionAddr& address, TSessionCmd command) override;
    bool TransferToSession(const ISessionAddr& address, const ISessionAddr& target) override;
    bool BlindTransfer(const ISessionAddr& address, const QString& number) override;
    bool TransferToVoiceMail(const TSession& session, const QString& number, const QString& address) override;
    bool CallServiceNumber(const QString& parkId, const TGroupId& groupId) override;
    // Classes and types this client does not know are logged and ignored.
    void HandleUserNotification(const IPC_Client2UI::CLNT_UI_Notification& notification) override;
    bool SupportsCallNotes() override { return true; }
    bool GetCallNotes(const ISessionAddr& address, CallNotesArrayRecord& notes) override;

protected:
    IPhoneStubSite& Site() const { return FSite; }

private:
    IPhoneStubSite& FSite;
};

class TBoundPhoneStub final : public TNotBoundPhoneStub
{
public:
    using TNotBoundPhoneStub::TNotBoundPhoneStub;

    // A fresh call handle for every call.
    bool MakeCall(const QString& address, const TGroupId& groupId, uint8_t kind) override;
    bool CanConference() const override { return true; }
    bool MakeConferenceCall(const QString& address, const TGroupId& groupId, uint8_t kind,
                            const TGUID& callHandle) override;
    bool CallServiceNumber(const QString& parkId, const TGroupId& groupId) override;
};

class TSoftPhoneStub final : public IPhoneStub
{
public:
    explicit TSoftPhoneStub(IPhoneStubSite& site) : FSite(site) {}
    virtual ~TSoftPhoneStub() = default;
    TSoftPhoneStub(const TSoftPhoneStub&) = delete;
    TSoftPhoneStub& operator=(const TSoftPhoneStub&) = delete;

    // Every line holds a voice session.
    bool IsBusy() const override;
    bool MakeCall(const QString& address, const TGroupId& groupId, uint8_t kind) override;
    bool CanConference() const override { return false; }
    bool MakeConferenceCall(const QString&, const TGroupId&, uint8_t, const TGUID&) override { return false; }
    void GetPhoneFunctions(unsigned& available, unsigned& enabled, unsigned& state) const override;
    bool ExecutePhoneFunction(int function, const QString& text) override;
    void GetSessionCommandMasks(TSessionCmdSet& allowed, TSessionCmdSet& enabled) override;
    bool ExecuteSessionCommand(const ISessionAddr& address, TSessionCmd command) override;
    bool TransferToSession(const ISessionAddr&, const ISessionAddr&) override { return false; }
    bool BlindTransfer(const ISessionAddr& address, const QString& number) override;
    bool TransferToVoiceMail(const TSession&, const QString&, const QString&) override { return false; }
    bool CallServiceNumber(const QString& parkId, const TGroupId& groupId) override;
    // The softphone drives its own calls.
    void HandleUserNotification(const IPC_Client2UI::CLNT_UI_Notification&) override {}
    bool SupportsCallNotes() override { return false; }
    bool GetCallNotes(const ISessionAddr&, CallNotesArrayRecord&) override { return false; }

private:
    IPhoneStubSite& FSite;
};

// One stub of each kind for the calls service's life, and the table by
// binding kind: none → not bound, device and contact → bound, softphone →
// softphone.
class TPhoneStubs final
{
public:
    explicit TPhoneStubs(IPhoneStubSite& site);

    // Kinds outside 0..3 answer the not-bound stub.
    IPhoneStub& ForKind(int kind);
    TNotBoundPhoneStub& NotBound() { return FNotBound; }
    TBoundPhoneStub& Bound() { return FBound; }
    TSoftPhoneStub& SoftPhone() { return FSoftPhone; }

private:
    TNotBoundPhoneStub FNotBound;
    TBoundPhoneStub FBound;
    TSoftPhoneStub FSoftPhone;
    IPhoneStub* FTable[4];
};
