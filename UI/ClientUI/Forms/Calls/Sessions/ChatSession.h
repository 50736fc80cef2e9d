#pragma once

// One chat of the user with another user through the PBX's chat service.
// The PBX names a chat by its chat line and sends chat commands, which the
// session list routes here by that line; the session drives its own state
// from them (an outgoing chat: 2 requested, 3 delivered, 4 connected, 6
// ended by the far end; an incoming one: 5 invited, then 4, or 0 when
// rejected), raises the invitation popup with its sound, asks the PBX to
// accept or end the chat and reaches the chat window through the dial
// centre. A session in state 0 is removed by the list. User-interface
// thread only.

#include "SessionBase.h"

struct CLNT_Command;

class TChatSession final : public TSessionBase
{
public:
    // State 0, a chat address on the line (leg 0), a new session GUID.
    TChatSession(uint8_t direction, int32_t chatLine, const TGroupId& groupId);
    // A chat still valid is ended at the PBX first; otherwise the dial
    // centre hears that it ended, its window kept.
    ~TChatSession() override;

    // 4 closes the invitation; 5 shows it (Answer, Reject; it stays until
    // answered) and starts the chat-request sound.
    void SetState(uint8_t state) override;
    // The start time and the chat window only when it was not active yet.
    void Connected() override;
    // Reject, Disc, Answer (only while invited) and Chat; a done command is
    // announced (KM_SESSION_CHANGED).
    bool ExecuteCommand(TSessionCmd command) override;
    void SetLegState(int) override {}
    bool BlindTransfer(const QString&) override { return false; }
    uint8_t GetKind() const override { return skChat; }
    // Also the same-name index: the smallest one no other chat with the
    // same URL holds.
    void AssignCallInfo(const TLogAddr& info, const TQVEntity& entity) override;
    bool IsValid() const override { return GetState() != ssIdle; }
    QString GetStateText() const override;
    // "name [index]" for an index above 0.
    QString GetDisplayName() const override;
    // The URL.
    QString GetNumber() const override { return LogAddrUrl(GetCallInfo()); }
    bool IsPbxOriginated() const override { return false; }
    // A state above 10 is an assertion failure ("Sessions_Chat").
    void GetCommandMasks(TSessionCmdSet& allowed, TSessionCmdSet& enabled) const override;
    bool GetDefaultCommand(TSessionCmd& command) const override;
    void UpdateCallInfo(const TLogAddr&, const TQVEntity&, const TGUID&, uint32_t) override {}
    void UpdateOutgoingCallInfo(const TLogAddr&, const TQVEntity&, const TGUID&, uint32_t) override {}

    // A chat command of the PBX for this chat line.
    void OnClientCommand(const CLNT_Command& command);
    // Attaches the session to the chat window of its GUID; the window's
    // text goes to the PBX on the chat line.
    void RegisterWithChatEngine();
    // Asks the PBX to end the chat: state 0 when it agreed, otherwise the
    // popup "Unable to close session" and the state kept.
    bool CloseChat();

    int32_t ChatLine() const { return GetAddress().GetId(); }
    uint32_t SameNameIndex() const { return FSameNameIndex; }

private:
    void SetLegId(TLegId leg);
    void EndChat(bool closeWindow);

    uint32_t FSameNameIndex = 0;
};
