#pragma once

// A session is one call or one chat of the user as the client sees it.
// TSession is the abstract session with every operation the session list,
// the phone stubs and the windows use; it answers the session rows'
// queries (ISession) from them. TSessionBase holds what calls and chats
// share: the address, direction, state, start time, group, far party,
// GUIDs, call notes and encryption. The session list owns the sessions.
// User-interface thread only.

#include "INeighbourCalls.h"
#include "QVEntity.h"
#include "QVTypes.h"
#include "SessionAddress.h"
#include "SessionCmd.h"
#include "Tools.h"

#include "IPC_CallControl.h"

#include <QString>

#include <cstdint>
#include <memory>

// Session kinds, and sets of them (bit 0 chat, bit 1 voice).
enum TSessionKind : uint8_t
{
    skChat = 0,
    skVoice = 1
};
using TSessionKindSet = uint8_t;

enum TSessionDirection : uint8_t
{
    sdIncoming = 0,
    sdOutgoing = 1
};

// Session states. Those of a voice session follow the PBX's leg states.
enum TSessionState : uint8_t
{
    ssIdle = 0,         // ended, about to be removed
    ssWaiting = 1,      // created, nothing heard yet
    ssDialing = 2,      // chat: outgoing chat requested
    ssWaitingFar = 3,   // chat: invitation delivered
    ssConnected = 4,
    ssRinging = 5,      // ringing or offered
    ssDisconnected = 6, // the far end left; waiting to be cleared
    ssHolding = 7,      // held by the user
    ssOnHold = 8,       // held by the far end
    ssHoldingOnHold = 9,
    ssReserved = 10     // never entered
};

// The command's word, as the companion application names it; an id
// outside 0..14 is an assertion failure.
QString SessionCmdName(TSessionCmd command);

// A call's far party as the PBX gives it: URL, number, display name.
QString LogAddrUrl(const TLogAddr& info);
QString LogAddrNumber(const TLogAddr& info);
QString LogAddrDisplay(const TLogAddr& info);
// Each text cut to its field, zero-terminated.
TLogAddr MakeLogAddr(const QString& url, const QString& number, const QString& display);

class TSession : public ISession
{
public:
    virtual ~TSession() = default;
    TSession(const TSession&) = delete;
    TSession& operator=(const TSession&) = delete;

    virtual void SetState(uint8_t state) = 0;
    virtual void Connected() = 0;
    virtual bool ExecuteCommand(TSessionCmd command) = 0;
    // The PBX's TLegState.
    virtual void SetLegState(int legState) = 0;
    // True when the flag or the text changed.
    virtual bool SetEncryption(bool on, const QString& information, bool notify) = 0;
    virtual bool BlindTransfer(const QString& number) = 0;
    virtual uint8_t GetKind() const = 0;
    virtual void AssignCallInfo(const TLogAddr& info, const TQVEntity& entity) = 0;
    bool IsValid() const override = 0;
    bool IsActive() const override = 0;
    bool IsOnHold() const override = 0;
    bool IsConnected() const override = 0;
    bool IsIdleOrDisconnected() const override = 0;
    // Still the session's.
    virtual const ISessionAddr& GetAddress() const = 0;
    virtual QString GetStateText() const = 0;
    virtual QString GetDisplayName() const = 0;
    virtual QString GetNumber() const = 0;
    virtual bool HasEntity() const = 0;
    virtual TQVEntity GetEntity() const = 0;
    virtual bool IsPbxOriginated() const = 0;
    virtual TDateTime GetStartTime() const = 0;
    virtual TGroupId GetGroupId() const = 0;
    virtual bool IsEncrypted() const = 0;
    virtual QString GetEncryptionInfo() const = 0;
    virtual void SetConferenceGuid(const TGUID& guid) = 0;
    virtual void ClearConferenceGuid() = 0;
    virtual bool IsInConference() const = 0;
    // False for the null GUID.
    virtual bool IsInConferenceWith(const TGUID& guid) const = 0;
    virtual void GetCommandMasks(TSessionCmdSet& allowed, TSessionCmdSet& enabled) const = 0;
    // False when the state has no default command or it is not enabled.
    virtual bool GetDefaultCommand(TSessionCmd& command) const = 0;
    virtual void UpdateCallInfo(const TLogAddr& info, const TQVEntity& entity, const TGUID& sessionGuid,
                                uint32_t flags) = 0;
    virtual void UpdateOutgoingCallInfo(const TLogAddr& info, const TQVEntity& entity, const TGUID& sessionGuid,
                                        uint32_t flags) = 0;
    virtual bool CanTakeNotes() const = 0;
    bool LoadCallNotes() override = 0;
    // Null until notes were loaded.
    virtual TCallNotesList* GetCallNotes() const = 0;

    // The session GUID: its identity towards the PBX and its popups' key.
    virtual const TGUID& GetSessionGuid() const = 0;
    virtual uint8_t GetState() const = 0;
    virtual uint8_t GetDirection() const = 0;

    // ---- ISession, answered from the operations above ----
    int Kind() const final { return GetKind(); }
    QString StateText() const final { return GetStateText(); }
    QString DisplayName() const final { return GetDisplayName(); }
    QString Number() const final { return GetNumber(); }
    double StartTime() const final { return GetStartTime(); }
    TGroupId GroupId() const final { return GetGroupId(); }
    int EncryptionState() const final { return IsEncrypted() ? 1 : 0; }
    QString EncryptionInfo() const final { return GetEncryptionInfo(); }
    TSessionCmdSet ShownCommands() const final;
    TSessionCmdSet EnabledCommands() const final;
    bool DefaultCommand(TSessionCmd& command) const final { return GetDefaultCommand(command); }
    bool SupportsCallNotes() const final { return CanTakeNotes(); }
    const TCallNotesList* CallNotes() const final { return GetCallNotes(); }

protected:
    TSession() = default;
};

// One of the commands is in both of the session's masks.
bool IsSessionCommandEnabled(const TSession& session, TSessionCmdSet commands);

class TSessionBase : public TSession
{
public:
    // Takes the address; conference none; loads the call notes once.
    TSessionBase(uint8_t direction, TSessionAddrPtr address, const TGroupId& groupId, uint8_t state);
    ~TSessionBase() override;

    // Closes the session's popups on 0 and 6, then stores the state.
    void SetState(uint8_t state) override;
    // Off with the notice: "<name>\r\n\r\nEncryption turned off by far end"
    // under the session's key, silent.
    bool SetEncryption(bool on, const QString& information, bool notify) override;
    void AssignCallInfo(const TLogAddr& info, const TQVEntity& entity) override;
    bool IsActive() const override { return IsConnected() || IsOnHold(); }
    bool IsOnHold() const override;
    bool IsConnected() const override { return FState == ssConnected; }
    bool IsIdleOrDisconnected() const override { return FState == ssIdle || FState == ssDisconnected; }
    const ISessionAddr& GetAddress() const override { return *FAddress; }
    // A state outside 0..10 is an assertion failure ("Sessions_Base").
    QString GetStateText() const override;
    bool HasEntity() const override { return !IsNullEntity(FEntity); }
    TQVEntity GetEntity() const override { return FEntity; }
    TDateTime GetStartTime() const override { return FStartTime; }
    TGroupId GetGroupId() const override { return FGroupId; }
    bool IsEncrypted() const override { return FEncrypted; }
    QString GetEncryptionInfo() const override { return FEncryptionInfo; }
    void SetConferenceGuid(const TGUID& guid) override { FConferenceGuid = guid; }
    void ClearConferenceGuid() override;
    bool IsInConference() const override { return !IsNullConferenceId(FConferenceGuid); }
    bool IsInConferenceWith(const TGUID& guid) const override;
    bool CanTakeNotes() const override { return false; }
    // Through the current phone stub, until the notes are bound to a call.
    bool LoadCallNotes() override;
    TCallNotesList* GetCallNotes() const override { return FCallNotes.get(); }
    const TGUID& GetSessionGuid() const override { return FSessionGuid; }
    uint8_t GetState() const override { return FState; }
    uint8_t GetDirection() const override { return FDirection; }

    void SetStartTime(TDateTime time) { FStartTime = time; }
    const TLogAddr& GetCallInfo() const { return FCallInfo; }
    const TGUID& GetConferenceGuid() const { return FConferenceGuid; }
    // The key of the session's popups.
    QString PopupKey() const { return GuidToStr(FSessionGuid); }

protected:
    void SetSessionGuid(const TGUID& guid) { FSessionGuid = guid; }
    void SetDirection(uint8_t direction) { FDirection = direction; }
    void StoreState(uint8_t state) { FState = state; }

private:
    TSessionAddrPtr FAddress;
    uint8_t FDirection;
    uint8_t FState;
    TDateTime FStartTime = 0;
    TGroupId FGroupId;
    TLogAddr FCallInfo{};
    TQVEntity FEntity;
    TGUID FSessionGuid;
    TGUID FConferenceGuid;
    std::unique_ptr<TCallNotesList> FCallNotes;
    bool FEncrypted = false;
    QString FEncryptionInfo;
};
