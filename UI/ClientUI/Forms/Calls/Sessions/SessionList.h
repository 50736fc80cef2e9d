#pragma once

// The list of all call and chat sessions of the logged-on user. Every
// change ends with PurgeAndNotify: ended sessions (state 0) leave the list,
// KM_SESSION_CHANGED is announced, and only then are they destroyed, so the
// main window's handlers still see valid objects that are no longer listed.
// It also keeps the chat set-ups the PBX announced before the chat's own
// commands and the conference waiting list. User-interface thread only.

#include "SessionAddress.h"
#include "SessionBase.h"
#include "SessionEnvironment.h"

#include "INeighbourCalls.h"
#include "QVEntity.h"

#include <memory>
#include <vector>

class TChatSession;
class TVoiceSession;
struct TUserAddr;

// A chat between clients the PBX announced on the user notification
// channel: its leg address, the far party and entity.
struct TChatSetup
{
    TSessionAddrPtr Address;
    TLogAddr CallInfo{};
    TQVEntity Entity;
};

// Session kinds as set bits.
constexpr TSessionKindSet SessionKindBit(TSessionKind kind)
{
    return static_cast<TSessionKindSet>(1u << kind);
}
constexpr TSessionKindSet skAll = SessionKindBit(skChat) | SessionKindBit(skVoice);

class TSessionList final : public ISessionList, public ISessionListSite
{
public:
    static constexpr int MaxChatSetups = 1024;

    // Registers for KM_CONNECTION_LOST.
    TSessionList();
    ~TSessionList();
    TSessionList(const TSessionList&) = delete;
    TSessionList& operator=(const TSessionList&) = delete;

    int GetCount() const override { return static_cast<int>(FSessions.size()); }
    TSession* GetItem(int index) const override;
    // Appends, then PurgeAndNotify.
    void Add(std::unique_ptr<TSession> session);
    void PurgeAndNotify();
    // Ends every session and destroys them, without an announcement.
    void Clear() override;
    void ResetKinds(TSessionKindSet kinds);
    int CountKind(TSessionKindSet kinds) const;
    int CountOfKinds(unsigned kinds) const override { return CountKind(static_cast<TSessionKindSet>(kinds)); }
    int CountActive(unsigned kinds) const override;
    bool IsActiveCall(const ISession* session) const override;

    TVoiceSession* AddVoiceSession(uint8_t direction, TSessionAddrPtr address, const TGUID& sessionGuid,
                                   uint32_t flags, const TGroupId& groupId, const TLogAddr& info,
                                   const TQVEntity& entity);
    TVoiceSession* AddVoiceSessionInProgress(uint8_t direction, TSessionAddrPtr address, int32_t serverTime,
                                             int32_t startTime, uint32_t flags, const TGroupId& groupId,
                                             const TLogAddr& info, const TQVEntity& entity);

    // Asks the PBX for a chat with the address (at most 255 characters)
    // and lists it, requested (state 2); false when the PBX refused.
    bool StartChat(const QString& address, const TGroupId& groupId);

    // The oldest set-up goes when MaxChatSetups are held.
    void AddChatSetup(TSessionAddrPtr address, const TLogAddr& info, const TQVEntity& entity);
    // The first set-up whose address IsSame the given one, taken out of the
    // list; null when none.
    std::unique_ptr<TChatSetup> ExtractChatSetup(const ISessionAddr& address) override;
    int ChatSetupCount() const { return static_cast<int>(FChatSetups.size()); }
    const TChatSetup& ChatSetup(int index) const { return *FChatSetups.at(static_cast<size_t>(index)); }

    TSession* FindByAddress(const ISessionAddr& address) override;
    TSession* FindByGuid(const TGUID& guid) const override;
    // Null for -1.
    TSession* FindByNotableCallId(int32_t id) const;
    int IndexOf(const ISession* session) const;
    bool Contains(const ISession* session) const override { return IndexOf(session) >= 0; }
    TSession* ValidSession(const ISession* session) const;

    // The session's command, then PurgeAndNotify.
    bool ExecuteCommand(TSession& session, TSessionCmd command) override;
    // A session the list does not hold is logged and the command refused;
    // null is an assertion failure ("Session = nil").
    bool ExecuteCommand(ISession* session, TSessionCmd command) override;
    bool BlindTransfer(TSession& session, const QString& number) { return session.BlindTransfer(number); }
    // Voice sessions only: the current phone stub joins the two calls.
    bool TransferToSession(TSession& session, TSession& target);
    // Number at most 32, address at most 256 characters (the stub cuts).
    bool TransferToVoiceMail(TSession& session, const QString& number, const QString& address);

    void SetLegStateByAddress(const ISessionAddr& address, int legState);
    void SetEncryptionByAddress(const ISessionAddr& address, bool on, const QString& information, bool notify);
    // The PBX refused a call-control command on the leg: its session ends.
    void DropLeg(TLegId leg);
    void MarkCommandRejected(uint32_t legId) override { DropLeg(legId); }
    void OnCallNotesChanged(int32_t notableCallId);
    void UpdateCallNotes(int32_t notableCallId) override { OnCallNotesChanged(notableCallId); }
    // A chat command of the PBX: CLNT_SETUP for a new chat line lists an
    // invitation; the others go to the chat of their line. A command for
    // a line no chat has is logged and ignored. Then PurgeAndNotify.
    void OnClientCommand(const CLNT_Command& command);
    void HandleCommand(const CLNT_Command& command) override { OnClientCommand(command); }
    void OnConnectionLost();

    TConferenceWaitingList& ConferenceWaitingList() override { return *FWaiting; }

private:
    void OnNotify(uint32_t id, intptr_t param, void* data);

    std::vector<std::unique_ptr<TSession>> FSessions;
    std::vector<std::unique_ptr<TChatSetup>> FChatSetups;
    std::unique_ptr<TConferenceWaitingList> FWaiting;
};

// ---- the session-command functions of the main window --------------------------------------

// Allowed, enabled and the given commands meet; null is an assertion failure.
bool IsSessionCommandEnabled(const ISession* session, TSessionCmdSet commands);
// Which ending command of the candidates applies in the session's state.
bool ChooseDisconnectCommand(const ISession* session, TSessionCmdSet candidates, TSessionCmd& command);
// The first voice session of the list in state 4.
TSession* FindConnectedVoiceSession(const TSessionList& list);
// Mode 0 blind (empty target), mode 1 to the connected call (a held
// session only; the target is that call's display name).
bool GetTransferTarget(const TSessionList& list, const ISession* session, int mode, QString& target);
bool GetBlindTransferMode(const TSessionList& list, const ISession* session, int& mode, QString& target);
// The highest kind of the set; false for the empty set.
bool PickKind(TSessionKindSet kinds, TSessionKind& kind);
// The user entity of a client address (its UrmId) or of a call-information
// address (its UserID) when that id is not zero; otherwise the empty entity.
TQVEntity EntityFromUserAddr(const TUserAddr& address);
