/*
 * Carries out call commands on the lines of the internal softphone, reached through the site's
 * ISoftPhoneCalls; the program's implementation forwards to the one TSoftPhone. Commands read the
 * line number from a line address and refuse other addresses. The PBX is involved only in
 * MakeCall, for conference parties and callbacks while the client is connected. Nothing is cached
 * here: busy state and function masks are worked out from the session list and the engine at each
 * query.
 */
#include "PhoneStub.h"

#include "SessionList.h"
#include "SoftPhone.h"

#include "AssertionFailed.h"
#include "ClientConnect.h"

namespace
{
const char* const PhoneStubSoftModule = "PhoneStub_Soft";

// Each bit stands at the number ExecutePhoneFunction takes: DTMF is function 1 and bit 1 << 1,
// mute is function 4 and bit 1 << 4. Function 0, the hook, has no bit and so does not appear in
// the masks. Keep the two numberings together.
constexpr unsigned pfDtmf = 0x02;
constexpr unsigned pfDnd = 0x04;
constexpr unsigned pfConference = 0x08;
constexpr unsigned pfMute = 0x10;

// The softphone controller's calls; nothing runs while its engine is not
// started.
class TProgramSoftPhoneCalls final : public ISoftPhoneCalls
{
public:
    static TSoftPhone& Phone() { return TSoftPhone::Instance(); }
    int MaxLines() const override { return TSoftPhone::MaxLines(); }
    bool Dial(const QString& number) override { return Phone().Dial(number); }
    bool Hook() override { return Phone().Hook(); }
    bool SendDtmf(const QString& text) override { return Phone().SendDtmf(text); }
    bool ToggleDnd() override { return Phone().ToggleDnd(); }
    bool Conference() override { return Phone().Conference(); }
    bool ToggleMute() override { return Phone().ToggleMute(); }
    bool CanConference() const override { return Phone().CanConference(); }
    bool CanAddConferenceLine() const override { return Phone().CanAddConferenceLine(); }
    bool GetState(bool& dnd, bool& mute) const override
    {
        TSoftPhoneState state;
        // The flags are read only if the engine has started; otherwise both come out false
        // whatever the local state holds.
        const bool started = Phone().GetState(state);
        dnd = started && state.DND;
        mute = started && state.Mute;
        return started;
    }
    bool IsLineRinging(int line) const override { return Phone().IsLineRinging(line); }
    bool RejectCall(int line) override { return Phone().RejectCall(line); }
    bool HangUp(int line) override { return Phone().HangUp(line); }
    bool TakeLine(int line) override { return Phone().TakeLine(line); }
    bool ToggleHold(int line) override { return Phone().ToggleHold(line); }
    bool ToggleEncryption(int line) override { return Phone().ToggleEncryption(line); }
    bool Transfer(int line, const QString& address) override { return Phone().Transfer(line, address); }
};
} // namespace

ISoftPhoneCalls& ProgramSoftPhoneCalls()
{
    // Created at the first call and kept until the program ends, so the reference may be stored.
    // The object has no data of its own.
    static TProgramSoftPhoneCalls calls;
    return calls;
}

// Chats do not count, as they take no line. With four lines, three voice sessions leave it free
// and the fourth makes it busy. Without a session list it is never busy.
bool TSoftPhoneStub::IsBusy() const
{
    const TSessionList* list = FSite.Sessions();
    return list != nullptr && list->CountKind(SessionKindBit(skVoice)) >= FSite.SoftPhone().MaxLines();
}

bool TSoftPhoneStub::MakeCall(const QString& address, const TGroupId& groupId, uint8_t kind)
{
    ISoftPhoneCalls& phone = FSite.SoftPhone();
    // Offline, the kind is not looked at: a conference party or callback is dialled as an ordinary
    // call, because the PBX cannot be asked. The group is not used then either.
    if (!FSite.IsConnected())
        return phone.Dial(address);
    TClientConnection& connection = TClientConnection::Instance();
    switch (kind)
    {
    case 0: return phone.Dial(address);
    // Conference parties and callbacks are set up by the PBX for this device, with a default TGUID
    // in place of a call handle.
    case 1: return connection.BoundDialConferenceParty(groupId, FSite.BoundDeviceId(), address, TGUID());
    case 2: return connection.BoundDialCallback(groupId, FSite.BoundDeviceId(), address, TGUID());
    default: RaiseAssertionFailed(PhoneStubSoftModule, __LINE__);
    }
}

// Starts from all four bits, 0x1E, and takes away what cannot be used now. Without an active voice
// session DTMF goes, leaving 0x1C; if no conference is possible either, 0x14 remains. Available
// keeps 0x1E throughout.
void TSoftPhoneStub::GetPhoneFunctions(unsigned& available, unsigned& enabled, unsigned& state) const
{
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
    // A stopped engine reports no DND or mute, but it does not clear any enabled bits here.
    if (phone.GetState(dnd, mute))
    {
        if (dnd)
            state |= pfDnd;
        if (mute)
            state |= pfMute;
    }
}

// The text is used by function 1 alone, as the digits to send. A number outside 0..4 raises an
// assertion.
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
    default: RaiseAssertionFailed(PhoneStubSoftModule, __LINE__);
    }
}

void TSoftPhoneStub::GetSessionCommandMasks(TSessionCmdSet& allowed, TSessionCmdSet& enabled)
{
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
    // Reject and Disc do the same thing. What the line is doing decides: a ringing call is
    // rejected, any other is hung up.
    case Disc: return phone.IsLineRinging(line) ? phone.RejectCall(line) : phone.HangUp(line);
    case Answer: return phone.TakeLine(line);
    case Hold:
    // Both commands reach one toggle, so the line's own hold state decides which way it goes.
    case Retrieve: return phone.ToggleHold(line);
    case Park:
    {
        const QString extension = FSite.ParkServerExtension();
        // Parking is a transfer to the park extension. An empty extension is refused here, before
        // the softphone is asked to transfer to nowhere.
        return !extension.isEmpty() && phone.Transfer(line, extension);
    }
    case Encryption: return phone.ToggleEncryption(line);
    default: RaiseAssertionFailed(PhoneStubSoftModule, __LINE__);
    }
}

bool TSoftPhoneStub::BlindTransfer(const ISessionAddr& address, const QString& number)
{
    int line = 0;
    return LineOfAddress(address, line) && FSite.SoftPhone().Transfer(line, number);
}

bool TSoftPhoneStub::CallServiceNumber(const QString& parkId, const TGroupId& groupId)
{
    // Kind 0 dials on the softphone whether connected or not, so the park number must be complete:
    // extension 70 and id 3 are dialled as 703. The group has no effect on this path.
    return MakeCall(FSite.ParkNumber(parkId), groupId, 0);
}
