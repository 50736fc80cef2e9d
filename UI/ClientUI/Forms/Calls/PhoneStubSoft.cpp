/*
 * Turns phone functions and session commands into calls on the ISoftPhoneCalls that FSite
 * supplies. MakeCall can go through the client connection instead, and commands aimed at a session
 * are first resolved to a line by LineOfAddress. The session list, also from FSite, decides
 * whether the phone is busy and whether DTMF is enabled; it may be null and is tested before use.
 * The implementation returned by ProgramSoftPhoneCalls refuses every operation, so commands routed
 * to it come back false.
 */
#include "PhoneStub.h"

#include "SessionList.h"
#include "SoftPhone.h"

#include "AssertionFailed.h"
#include "ClientConnect.h"

namespace
{
const char* const Module = "PhoneStub_Soft";

// Bits of the three masks filled by GetPhoneFunctions; all four together make 0x1E.
constexpr unsigned pfDtmf = 0x02;
constexpr unsigned pfDnd = 0x04;
constexpr unsigned pfConference = 0x08;
constexpr unsigned pfMute = 0x10;

// The engine places no calls yet: every call operation is refused.
class TProgramSoftPhoneCalls final : public ISoftPhoneCalls
{
public:
    int MaxLines() const override { return TSoftPhone::MaxLines(); }
    bool Dial(const QString&) override { return false; }
    bool Hook() override { return false; }
    bool SendDtmf(const QString&) override { return false; }
    bool ToggleDnd() override { return false; }
    bool Conference() override { return false; }
    bool ToggleMute() override { return false; }
    bool CanConference() const override { return false; }
    bool CanAddConferenceLine() const override { return false; }
    bool GetState(bool& dnd, bool& mute) const override
    {
        // Both outputs are set even though the call reports failure, so a caller never reads them
        // uninitialised.
        dnd = mute = false;
        return false;
    }
    bool IsLineRinging(int) const override { return false; }
    bool RejectCall(int) override { return false; }
    bool HangUp(int) override { return false; }
    bool TakeLine(int) override { return false; }
    bool ToggleHold(int) override { return false; }
    bool ToggleEncryption(int) override { return false; }
    bool Transfer(int, const QString&) override { return false; }
};
} // namespace

ISoftPhoneCalls& ProgramSoftPhoneCalls()
{
    static TProgramSoftPhoneCalls calls;
    return calls;
}

bool TSoftPhoneStub::IsBusy() const
{
    const TSessionList* list = FSite.Sessions();
    // Without a session list the phone counts as free. With a MaxLines of 4, the fourth voice
    // session makes it busy.
    return list != nullptr && list->CountKind(SessionKindBit(skVoice)) >= FSite.SoftPhone().MaxLines();
}

bool TSoftPhoneStub::MakeCall(const QString& address, const TGroupId& groupId, uint8_t kind)
{
    ISoftPhoneCalls& phone = FSite.SoftPhone();
    // Offline, kind is ignored and the number is dialled directly, so an unknown kind asserts only
    // when connected.
    if (!FSite.IsConnected())
        return phone.Dial(address);
    TClientConnection& connection = TClientConnection::Instance();
    switch (kind)
    {
    case 0: return phone.Dial(address);
    case 1: return connection.BoundDialConferenceParty(groupId, FSite.BoundDeviceId(), address, TGUID());
    case 2: return connection.BoundDialCallback(groupId, FSite.BoundDeviceId(), address, TGUID());
    default: RaiseAssertionFailed(Module, __LINE__);
    }
}

void TSoftPhoneStub::GetPhoneFunctions(unsigned& available, unsigned& enabled, unsigned& state) const
{
    // Starts with everything on and clears bits from enabled only. With no active voice session
    // and no conference possible, 0x1E becomes 0x14.
    available = enabled = pfDtmf | pfDnd | pfConference | pfMute;
    state = 0;
    const TSessionList* list = FSite.Sessions();
    if (list == nullptr || list->CountActive(SessionKindBit(skVoice)) == 0)
        enabled &= ~pfDtmf;
    const ISoftPhoneCalls& phone = FSite.SoftPhone();
    if (!(phone.CanConference() && phone.CanAddConferenceLine()))
        enabled &= ~pfConference;
    bool dnd = false;
    bool mute = false;
    if (phone.GetState(dnd, mute))
    {
        if (dnd)
            state |= pfDnd;
        if (mute)
            state |= pfMute;
    }
}

bool TSoftPhoneStub::ExecutePhoneFunction(int function, const QString& text)
{
    ISoftPhoneCalls& phone = FSite.SoftPhone();
    switch (function)
    {
    case 0: return phone.Hook();
    case 1: return phone.SendDtmf(text);
    case 2: return phone.ToggleDnd();
    case 3: return phone.Conference();
    case 4: return phone.ToggleMute();
    default: RaiseAssertionFailed(Module, __LINE__);
    }
}

void TSoftPhoneStub::GetSessionCommandMasks(TSessionCmdSet& allowed, TSessionCmdSet& enabled)
{
    // Both sets get the same fixed value whatever the lines are doing, so an enabled command can
    // still be refused when executed.
    allowed = enabled = 0x42E7;
}

bool TSoftPhoneStub::ExecuteSessionCommand(const ISessionAddr& address, TSessionCmd command)
{
    int line = 0;
    if (!LineOfAddress(address, line))
        return false;
    ISoftPhoneCalls& phone = FSite.SoftPhone();
    switch (command)
    {
    case Reject:
    // Reject and Disc act alike: the line's ringing state picks the operation.
    case Disc: return phone.IsLineRinging(line) ? phone.RejectCall(line) : phone.HangUp(line);
    case Answer: return phone.TakeLine(line);
    case Hold:
    // One toggle serves both commands, so the line's present state decides the direction.
    case Retrieve: return phone.ToggleHold(line);
    case Park:
    {
        const QString extension = FSite.ParkServerExtension();
        // Parking is a transfer to the park server's extension; with no extension set, nothing is
        // attempted.
        return !extension.isEmpty() && phone.Transfer(line, extension);
    }
    case Encryption: return phone.ToggleEncryption(line);
    default: RaiseAssertionFailed(Module, __LINE__);
    }
}

bool TSoftPhoneStub::BlindTransfer(const ISessionAddr& address, const QString& number)
{
    int line = 0;
    return LineOfAddress(address, line) && FSite.SoftPhone().Transfer(line, number);
}

bool TSoftPhoneStub::CallServiceNumber(const QString& parkId, const TGroupId& groupId)
{
    // Kind 0 dials on the phone itself, connected or not, so groupId has no effect.
    return MakeCall(FSite.ParkNumber(parkId), groupId, 0);
}
