#pragma once

// One call of the user: through the bound desk phone or bound contact,
// which the PBX controls on the user's behalf, or on a line of the internal
// softphone. The session turns the PBX's leg states into session states,
// works out from the PBX's call flags, the bound phone and the current
// phone stub which call commands are possible, hands commands to the stub,
// builds the party's display name, and raises the incoming-call popup, the
// busy notice, the conference prompt, the ring and hold sounds and the
// presence events of the call. User-interface thread only.

#include "SessionBase.h"

#include <memory>

// The PBX's call flags (URM_NTF_FlagsMask) this client looks at.
enum TVoiceCallFlag : uint32_t
{
    vcfTransferable = 1,   // transfer, transfer to the connected call, send to a user's voice mail, park
    vcfHoldable = 2,       // hold and retrieve
    vcfVoiceMail = 4,      // with the voice mail: no ending, no presence events
    vcfToVoiceMail = 8,    // to a voice mailbox
    vcfPbxOriginated = 64, // the PBX rings the user's phone first to place the call
    vcfToParkServer = 128  // no park
};

class TVoiceSession final : public TSessionBase
{
public:
    // Each starts waiting (state 1) and takes the address. Create: no
    // session GUID yet.
    static std::unique_ptr<TVoiceSession> Create(uint8_t direction, TSessionAddrPtr address, uint32_t flags,
                                                 const TGroupId& groupId);
    static std::unique_ptr<TVoiceSession> CreateWithGuid(uint8_t direction, TSessionAddrPtr address,
                                                         const TGUID& sessionGuid, uint32_t flags,
                                                         const TGroupId& groupId);
    // A call already in progress: with a start time (the PBX's seconds
    // since 1970) the call has lasted server time - start time, and its
    // start is that long before now.
    static std::unique_ptr<TVoiceSession> CreateWithTimes(uint8_t direction, TSessionAddrPtr address,
                                                          int32_t serverTime, int32_t startTime, uint32_t flags,
                                                          const TGroupId& groupId);

    void SetState(uint8_t state) override;
    // The start time is set only when the call was not active yet.
    void Connected() override;
    bool ExecuteCommand(TSessionCmd command) override;
    // An unknown leg state is logged and changes nothing.
    void SetLegState(int legState) override;
    bool BlindTransfer(const QString& number) override;
    uint8_t GetKind() const override { return skVoice; }
    void AssignCallInfo(const TLogAddr& info, const TQVEntity& entity) override;
    bool IsValid() const override { return GetAddress().IsValid(); }
    // The PBX's name, or the address book's name for the number followed
    // by the PBX's text in parentheses; then " voicemail" or
    // " (to voicemail)" by the flags.
    QString GetDisplayName() const override;
    QString GetNumber() const override { return LogAddrNumber(GetCallInfo()); }
    bool IsPbxOriginated() const override { return (FFlags & vcfPbxOriginated) != 0; }
    void GetCommandMasks(TSessionCmdSet& allowed, TSessionCmdSet& enabled) const override;
    bool GetDefaultCommand(TSessionCmd& command) const override;
    void UpdateCallInfo(const TLogAddr& info, const TQVEntity& entity, const TGUID& sessionGuid,
                        uint32_t flags) override;
    // An incoming session becomes outgoing first.
    void UpdateOutgoingCallInfo(const TLogAddr& info, const TQVEntity& entity, const TGUID& sessionGuid,
                                uint32_t flags) override;

    // Active and not with the voice mail.
    bool IsActiveCall() const;
    uint32_t GetFlags() const { return FFlags; }
    TDateTime GetElapsedOffset() const { return FElapsedOffset; }

private:
    TVoiceSession(uint8_t direction, TSessionAddrPtr address, const TGUID& sessionGuid, uint32_t flags,
                  const TGroupId& groupId);

    void PbxOriginatedRinging();
    void IncomingCall();

    mutable QString FDisplayName;
    mutable bool FDisplayNameCached = false;
    uint32_t FFlags;
    TDateTime FElapsedOffset = 0;
};
