// TSoftPhone's calls: requests on the engine's lines, the engine's line
// events turned into sessions, and the phone functions. Window thread; the
// engine's line states are read at each decision, never cached.

#include "SoftPhone.h"

#include "AssertionFailed.h"
#include "SessionAddress.h"
#include "SessionList.h"
#include "UserNotification.h"
#include "VoiceSession.h"

#include "IPC_CallControl.h"
#include "IPC_DBTypes.h"

#include <QCoreApplication>

#include <cstring>

namespace
{
struct TSoftPhoneLinesTexts
{
    Q_DECLARE_TR_FUNCTIONS(SoftPhone)
};

const char* const SoftPhoneLinesModule = "SoftPhoneLines";

// URM_NTF_Transferable | URM_NTF_Holdable.
constexpr uint32_t SoftPhoneCallFlags = 3;

// The line sets are uint8_t with bit n for line n, so only 0 to 7 fit. AddLine and RemoveLine
// ignore other numbers and HasLine answers false for them, which keeps the shifts in range.
constexpr bool InLineSet(int line)
{
    return line >= 0 && line <= 7;
}

void AddLine(uint8_t& set, int line)
{
    if (InLineSet(line))
        set = static_cast<uint8_t>(set | (1u << line));
}

void RemoveLine(uint8_t& set, int line)
{
    if (InLineSet(line))
        set = static_cast<uint8_t>(set & ~(1u << line));
}

bool HasLine(uint8_t set, int line)
{
    return InLineSet(line) && (set & (1u << line)) != 0;
}

// The result must be below 32 for the shift to be defined; OnCallResult checks the same limit
// before it tests a mask built from these bits.
constexpr uint32_t ResultBit(Ksp_Ty_SipCallResult result)
{
    return 1u << static_cast<unsigned>(result);
}

// Copies at most maxCharacters characters of the engine's UTF-8 text into
// the field, cut where a character begins so that no sequence is split,
// and never more bytes than the field holds before its terminating zero.
template <size_t N> void CopyCut(char (&field)[N], const char* text, int maxCharacters)
{
    // Filling the whole field first supplies the terminating zero for every cut and leaves an
    // empty text when the engine gives null.
    std::memset(field, 0, N);
    if (text == nullptr)
        return;
    size_t length = 0;
    int characters = 0;
    while (text[length] != '\0')
    {
        // The next character: its lead byte and continuation bytes.
        size_t next = length + 1;
        // Continuation bytes have the form 10xxxxxx. The terminating zero does not, so this loop
        // stops at the end of the text even when a sequence is incomplete.
        while ((static_cast<unsigned char>(text[next]) & 0xC0) == 0x80)
            ++next;
        // Characters and bytes are limited separately. In a 4-byte field, two 2-byte characters
        // end at 2 and 4: the first fits within N - 1 = 3, the second does not, so 2 bytes are
        // copied.
        if (characters == maxCharacters || next > N - 1)
            break;
        length = next;
        ++characters;
    }
    std::memcpy(field, text, length);
}

TLogAddr CallInfo(const char* number, const char* displayName)
{
    TLogAddr info{};
    CopyCut(info.Phn__, number, 31);
    CopyCut(info.Display__, displayName, 79);
    return info;
}
} // namespace

// ---- engine state -----------------------------------------------------------------------

Ksp_Ty_LineState TSoftPhone::LineState(int line)
{
    if (FEngine == nullptr || line < KSP_HT_LINE1 || line > KSP_HT_LINE4)
        return KSP_LS_IDLE;
    return FEngine->GetLineState(static_cast<ESL_UINT8>(line));
}

bool TSoftPhone::IsTalking(int line)
{
    const Ksp_Ty_LineState state = LineState(line);
    return state == KSP_LS_CONNECTED || state == KSP_LS_CONFERENCE;
}

bool TSoftPhone::IsHeld(int line)
{
    return LineState(line) == KSP_LS_HOLD;
}

// ---- placing and executing ----------------------------------------------------------------

void TSoftPhone::RequestAction(uint8_t action, int line, const QString& text)
{
    PlaceAction(action, line, text, true);
}

void TSoftPhone::PlaceAction(uint8_t action, int line, const QString& text, bool holdOther)
{
    if (IsTalking(line))
    {
        ExecuteAction(action, line, text);
        return;
    }
    // Another line talks: the hold key holds it, and the request waits for
    // the hold's result. Only the first talking line counts.
    for (int other = KSP_HT_LINE1; holdOther && other <= KSP_HT_LINE4; ++other)
        if (IsTalking(other))
        {
            // The result cannot overtake the assignment below: callbacks are posted to the window
            // thread, which is busy here until this method returns. The on-hold bit in the mask
            // also tells OnCallResult that the request still has to be placed on its own line.
            FEngine->SelectHold();
            FPending = {true, static_cast<uint8_t>(other),
                        ResultBit(KSP_SCR_ON_HOLD) | ResultBit(KSP_SCR_HOLD_FAILURE), static_cast<uint8_t>(line),
                        action, text};
            return;
        }
    if (line >= KSP_HT_LINE1 && line <= KSP_HT_LINE4)
    {
        if (IsHeld(line))
        {
            // Selecting a held line retrieves it; what else was asked runs
            // once it is off hold.
            FEngine->SelectHook(static_cast<Ksp_Ty_HookType>(line));
            // For saHoldOrRetrieve the selection above was the whole request. Waiting and then
            // executing it would find the line talking and put it back on hold.
            if (action == saHoldOrRetrieve || action == saHoldAndTransfer)
                return;
            // The line waits for itself here. The mask has the off-hold bit instead of the on-hold
            // bit, so OnCallResult executes the request without placing it again.
            FPending = {true, static_cast<uint8_t>(line),
                        ResultBit(KSP_SCR_OFF_HOLD) | ResultBit(KSP_SCR_HOLD_FAILURE), static_cast<uint8_t>(line),
                        action, text};
            return;
        }
        // The line is neither talking nor held, so it is selected before the action runs; this is
        // what answers a ringing line for saTakeLine.
        FEngine->SelectHook(static_cast<Ksp_Ty_HookType>(line));
    }
    ExecuteAction(action, line, text);
}

// Acts at once on the state the line has now, which may have changed while the request waited. The
// engine's hold, transfer and encryption functions take no line number, so the checks on the
// line's state decide whether they are called for it.
void TSoftPhone::ExecuteAction(uint8_t action, int line, const QString& text)
{
    switch (action)
    {
    case saDial: FEngine->MakeCall(text.toUtf8().constData()); return;
    // PlaceAction has already selected the line, or found it talking.
    case saTakeLine: return;
    case saHangUp:
        // Selecting the hook of a talking line hangs it up, while on a held line the same call
        // retrieves it, hence the check.
        if (IsTalking(line))
            FEngine->SelectHook(static_cast<Ksp_Ty_HookType>(line));
        return;
    case saHoldOrRetrieve:
        if (IsTalking(line))
            FEngine->SelectHold();
        else
            FEngine->SelectHook(static_cast<Ksp_Ty_HookType>(line));
        return;
    case saHoldAndTransfer:
        FEngine->SelectHold();
        ExecuteAction(saTransferNow, line, text);
        return;
    case saTransfer:
        if (IsHeld(line))
            RequestAction(saHoldAndTransfer, line, text);
        else
            ExecuteAction(saTransferNow, line, text);
        return;
    case saTransferNow:
        if (IsTalking(line))
            FEngine->BlindTransfer(text.toUtf8().constData());
        return;
    case saSwitchEncryption:
        // The line can still be held when the wait ended with a hold failure. The request is then
        // placed once more as saSwitchEncryptionNow, which does nothing unless the line talks, so
        // a second failure ends the attempt instead of repeating it.
        if (IsHeld(line))
            RequestAction(saSwitchEncryptionNow, line, text);
        else
            ExecuteAction(saSwitchEncryptionNow, line, text);
        return;
    case saSwitchEncryptionNow:
        if (IsTalking(line))
            FEngine->SelectEncryption();
        return;
    default: RaiseAssertionFailed(SoftPhoneLinesModule, __LINE__);
    }
}

// ---- requests -----------------------------------------------------------------------------

bool TSoftPhone::Dial(const QString& number)
{
    if (!IsStarted())
        return false;
    // Kept for later callbacks: OnOutgoingCallTrying names the session after it and the
    // invalid-address popup shows it.
    FDialledNumber = number;
    RequestAction(saDial, KSP_HT_PRIMARY, number);
    return true;
}

bool TSoftPhone::TakeLine(int line)
{
    if (!IsStarted() || line < KSP_HT_PRIMARY || line > KSP_HT_LINE4)
        return false;
    RequestAction(saTakeLine, line, QString());
    return true;
}

bool TSoftPhone::HangUp(int line)
{
    if (!IsStarted() || line < KSP_HT_PRIMARY || line > KSP_HT_LINE4)
        return false;
    RequestAction(saHangUp, line, QString());
    return true;
}

bool TSoftPhone::ToggleHold(int line)
{
    if (!IsStarted())
        return false;
    RequestAction(saHoldOrRetrieve, line, QString());
    return true;
}

bool TSoftPhone::Transfer(int line, const QString& address)
{
    if (!IsStarted())
        return false;
    // This must be checked before RequestAction, because placing a request on a ringing line
    // selects its hook and so answers the call.
    if (IsLineRinging(line))
    {
        // Deflected before it is answered.
        const QByteArray uri = address.toUtf8();
        IPC_SoftPhone_UI::CallRedirectInfo info;
        info.line = static_cast<ESL_UINT8>(line);
        // Only borrowed: the bytes belong to uri, which must live until RedirectCall has returned.
        // The pointer is cleared before info goes out of scope.
        info.uri = const_cast<char*>(uri.constData());
        FEngine->RedirectCall(&info);
        info.uri = nullptr;
        return true;
    }
    RequestAction(saTransfer, line, address);
    return true;
}

bool TSoftPhone::ToggleEncryption(int line)
{
    if (!IsStarted())
        return false;
    RequestAction(saSwitchEncryption, line, QString());
    return true;
}

bool TSoftPhone::IsLineRinging(int line)
{
    return IsStarted() && LineState(line) == KSP_LS_RINGING;
}

bool TSoftPhone::RejectCall(int line)
{
    if (!IsStarted())
        return false;
    FEngine->RejectCall(static_cast<ESL_UINT8>(line));
    return true;
}

// ---- phone functions ----------------------------------------------------------------------

bool TSoftPhone::Hook()
{
    if (!IsStarted())
        return false;
    FEngine->SelectHook(KSP_HT_PRIMARY);
    return true;
}

bool TSoftPhone::SendDtmf(const QString& text)
{
    if (!IsStarted() || text.size() != 1)
        return false;
    FEngine->SendDtmf(text.at(0).toLatin1());
    return true;
}

bool TSoftPhone::ToggleDnd()
{
    if (!IsStarted())
        return false;
    FEngine->SelectDND();
    return true;
}

bool TSoftPhone::ToggleMute()
{
    if (!IsStarted())
        return false;
    FEngine->SelectMute();
    return true;
}

// Notes which lines are expected to join, then asks the engine. OnLineInConference later takes
// each reported line out of FJoiningLines and marks its session with FConferenceId, so the id is
// settled before the request.
bool TSoftPhone::Conference()
{
    if (!IsStarted())
        return false;
    FJoiningLines = 0;
    for (int line = KSP_HT_LINE1; line <= KSP_HT_LINE4; ++line)
    {
        const Ksp_Ty_LineState state = LineState(line);
        if ((state >= KSP_LS_CALLING && state <= KSP_LS_DISCONNECTED) ||
            (state >= KSP_LS_RINGING && state <= KSP_LS_TRANSFER))
            AddLine(FJoiningLines, line);
    }
    FJoiningLines = static_cast<uint8_t>(FJoiningLines & ~FConferenceLines);
    // A line added to a running conference joins the same one.
    if (FConferenceLines == 0)
        NewConferenceId(FConferenceId);
    FEngine->CreateConference();
    return true;
}

int TSoftPhone::ConferenceLineCount() const
{
    int count = 0;
    for (int line = KSP_HT_LINE1; line <= KSP_HT_LINE4; ++line)
        if (HasLine(FConferenceLines, line))
            ++count;
    return count;
}

bool TSoftPhone::CanAddConferenceLine() const
{
    return ConferenceLineCount() < MaxLines();
}

// Needs at least two voice sessions and one outside the conference: three sessions with two
// conference lines pass (3 > 2), two sessions with both in it do not (2 > 2). Without a session
// list the count is 0 and the answer false.
bool TSoftPhone::CanConference() const
{
    // Lines asked to join have not reported yet. OnLineInConference clears their bits whichever
    // way the result goes.
    if (FJoiningLines != 0)
        return false;
    TSessionList* sessions = SoftPhoneEnvironment().Sessions();
    const int voice = sessions != nullptr ? sessions->CountKind(SessionKindBit(skVoice)) : 0;
    return voice > 1 && voice > ConferenceLineCount();
}

// ---- the engine's line events --------------------------------------------------------------

void TSoftPhone::SetLineLegState(int line, int legState)
{
    // A line's session is found by its line address, so the callbacks need only the line number.
    // Without a session list the change is dropped.
    if (TSessionList* sessions = SoftPhoneEnvironment().Sessions())
        sessions->SetLegStateByAddress(*NewLineSessionAddr(line), legState);
}

void TSoftPhone::SetLineActive(int line, bool on)
{
    const bool wasEmpty = FActiveLines == 0;
    if (on)
        AddLine(FActiveLines, line);
    else
        RemoveLine(FActiveLines, line);
    ISoftPhoneEnvironment& environment = SoftPhoneEnvironment();
    if (FActiveLines == 0)
    {
        environment.SetDeviceState(DS_DISCONNECTED);
        return;
    }
    if (!wasEmpty)
        return;
    bool talking = false;
    for (int other = KSP_HT_LINE1; other <= KSP_HT_LINE4 && !talking; ++other)
        talking = IsTalking(other);
    if (talking)
        environment.SetDeviceState(DS_CONNECTED);
}

void TSoftPhone::OnLineActive(const Ksp_cbParams& params)
{
    SetLineActive(params.LineActivated().line, true);
}

// Nothing to do here: OnNewCall creates the incoming session and IsLineRinging asks the engine
// itself.
void TSoftPhone::OnRinging(const Ksp_cbParams&) {}

// Serves hold results and call results, whose records differ and are told apart by the type. A
// request waiting for this result runs first, then the result is applied to the line's own
// session.
void TSoftPhone::OnCallResult(const Ksp_cbParams& params)
{
    const bool hold = params.Type == KSP_CB_HOLDRESULT;
    const int line = hold ? params.HoldResult().line : params.MakeCallResult().line;
    const Ksp_Ty_SipCallResult result = hold ? params.HoldResult().result : params.MakeCallResult().result;
    const unsigned code = static_cast<unsigned>(result);
    // Both the line and the result must match, so a result of another line leaves the request
    // waiting. The limit of 31 keeps the shift defined for results the mask cannot hold.
    if (FPending.Active && FPending.WaitLine == line && code <= 31 && (FPending.WaitResults & (1u << code)) != 0)
    {
        // Cleared and copied before it runs, because running it can store a new request in
        // FPending. Clearing afterwards would lose that one, and passing FPending.Text itself
        // would let the text change during the call.
        FPending.Active = false;
        const TPendingAction pending = FPending;
        // A request that waited for another line's hold was never placed on
        // its own line: it is placed now (so an answered line is selected),
        // holding nothing more, whatever the hold's result. A request that
        // waited for its own line to come off hold runs as it is.
        if ((pending.WaitResults & ResultBit(KSP_SCR_ON_HOLD)) != 0)
            PlaceAction(pending.Action, pending.Line, pending.Text, false);
        else
            ExecuteAction(pending.Action, pending.Line, pending.Text);
    }
    switch (result)
    {
    case KSP_SCR_OK:
    case KSP_SCR_LINE_ACTIVATED:
    case KSP_SCR_CONNECTED:
    case KSP_SCR_OFF_HOLD: SetLineLegState(line, LS_ACTIVE); return;
    // The call failed but the line is not released yet; the leg goes to LS_NULL when a disconnect
    // callback arrives.
    case KSP_SCR_FAR_END_BUSY:
    case KSP_SCR_NETWORK_BUSY:
    case KSP_SCR_DECLINED: SetLineLegState(line, LS_WAIT_DISC); return;
    case KSP_SCR_NOT_RESPONDING: SetLineLegState(line, LS_NULL); return;
    case KSP_SCR_ON_HOLD: SetLineLegState(line, LS_HOLDING); return;
    case KSP_SCR_INVALID_ADDRESS:
        SoftPhoneEnvironment().ShowPopup(
            FLockPopupKey, FormatPopupText(TSoftPhoneLinesTexts::tr("Invalid address: %s"), {FDialledNumber}), PopupSoundNone, 0);
        // The line is released.
        if (FEngine != nullptr)
            FEngine->SelectHook(static_cast<Ksp_Ty_HookType>(line));
        return;
    // These say nothing about whether the call lives. They are listed so that they do not reach
    // the fallback below, which would set the leg to LS_NULL.
    case KSP_SCR_MUTED:
    case KSP_SCR_UNMUTED:
    case KSP_SCR_HOLD_FAILURE:
    case KSP_SCR_TRANSFER_FAILURE:
    case KSP_SCR_ENCRYPTION_ON:
    case KSP_SCR_ENCRYPTION_OFF:
    case KSP_SCR_ENCRYPTION_REJECTED:
    case KSP_SCR_UNKNOWN_ERROR: return;
    }
    // Results the engine may grow: the call is over.
    SetLineLegState(line, LS_NULL);
}

void TSoftPhone::OnOutgoingCallTrying(const Ksp_cbParams& params)
{
    const int line = params.Trying().line;
    TSessionList* sessions = SoftPhoneEnvironment().Sessions();
    // A line that already has a session gets no second one when the engine reports trying again.
    if (sessions == nullptr || sessions->FindByAddress(*NewLineSessionAddr(line)) != nullptr)
        return;
    const QByteArray number = FDialledNumber.toUtf8();
    TVoiceSession* session =
        sessions->AddVoiceSession(sdOutgoing, NewLineSessionAddr(line), TGUID(), SoftPhoneCallFlags,
                                  GetNullGroupId(), CallInfo(number.constData(), number.constData()), TQVEntity());
    if (session != nullptr)
        sessions->SetLegStateByAddress(session->GetAddress(), LS_TRM_PROCESSING);
}

void TSoftPhone::OnNewCall(const Ksp_cbParams& params)
{
    const NewCallArrived_param& call = params.NewCallArrived();
    ISoftPhoneEnvironment& environment = SoftPhoneEnvironment();
    TSessionList* sessions = environment.Sessions();
    if (sessions == nullptr)
        return;
    // A call to a group or service the client knows by name.
    TGroupId service = GetNullGroupId();
    if (call.to_addr._display_name != nullptr && *call.to_addr._display_name != '\0')
    {
        // A separate variable, so that a failed lookup leaves service at the null group id
        // whatever it did to its output.
        TGroupId found;
        if (environment.FindServiceByName(QString::fromUtf8(call.to_addr._display_name), found))
            service = found;
    }
    TVoiceSession* session =
        sessions->AddVoiceSession(sdIncoming, NewLineSessionAddr(call.line), TGUID(), SoftPhoneCallFlags, service,
                                  CallInfo(call.from_addr._address, call.from_addr._display_name), TQVEntity());
    if (session != nullptr)
        sessions->SetLegStateByAddress(session->GetAddress(), LS_ORG_ALERTED);
}

void TSoftPhone::OnLineDisconnected(const Ksp_cbParams& params)
{
    const int line = params.Disconnect().line;
    SetLineLegState(line, LS_NULL);
    SetLineActive(line, false);
}

void TSoftPhone::OnFarEndDisconnected(const Ksp_cbParams& params)
{
    const int line = params.FarEndDisconnect().line;
    SetLineLegState(line, LS_NULL);
    SetLineActive(line, false);
    // The far end hung up: the line goes on hook.
    HangUp(line);
}

void TSoftPhone::OnEncryptionResult(const Ksp_cbParams& params)
{
    const EncryptionResult_param& encryption = params.EncryptionResult();
    ISoftPhoneEnvironment& environment = SoftPhoneEnvironment();
    TSessionList* sessions = environment.Sessions();
    switch (encryption.result)
    {
    case KSP_SCR_ENCRYPTION_ON:
    case KSP_SCR_ENCRYPTION_OFF:
        // The last argument is false here, while OnFarEndEncryptionOff passes true with an empty
        // key, so the session list can tell the two cases apart.
        if (sessions != nullptr)
            sessions->SetEncryptionByAddress(*NewLineSessionAddr(encryption.line),
                                             encryption.result == KSP_SCR_ENCRYPTION_ON,
                                             QString::fromUtf8(encryption.key), false);
        return;
    case KSP_SCR_ENCRYPTION_REJECTED:
        environment.ShowPopup(FEncryptionPopupKey, TSoftPhoneLinesTexts::tr("This destination does not support encryption"),
                              PopupSoundNone, 0);
        return;
    default: return;
    }
}

void TSoftPhone::OnFarEndEncryptionOff(const Ksp_cbParams& params)
{
    if (TSessionList* sessions = SoftPhoneEnvironment().Sessions())
        sessions->SetEncryptionByAddress(*NewLineSessionAddr(params.FarEndEncryptionOff().line), false, QString(),
                                         true);
}

void TSoftPhone::OnLineInConference(const Ksp_cbParams& params)
{
    const LineInConference_param& conference = params.LineInConference();
    const int line = conference.line;
    if (conference.result)
        AddLine(FConferenceLines, line);
    else
        RemoveLine(FConferenceLines, line);
    RemoveLine(FJoiningLines, line);
    TSessionList* sessions = SoftPhoneEnvironment().Sessions();
    if (sessions == nullptr)
        return;
    // Lines of one conference share the id that Conference chose, which ties their sessions
    // together; a line without a session changes only the sets.
    if (TSession* session = sessions->FindByAddress(*NewLineSessionAddr(line)))
    {
        if (conference.result)
            session->SetConferenceGuid(FConferenceId);
        else
            session->ClearConferenceGuid();
    }
    // A line that left or failed to join keeps its leg state, since it may be held or already
    // over; its own callbacks report that.
    if (conference.result)
        SetLineLegState(line, LS_ACTIVE);
}
