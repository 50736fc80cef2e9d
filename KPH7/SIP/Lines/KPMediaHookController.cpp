#include "KPMediaHookController.h"

#include <algorithm>

#include "ButtonEvent.h"
#include "ESL_Singleton.h"
#include "ESL_String.h"
#include "HookEvent.h"
#include "KPSessionParts.h"
#include "KP_Debug_Groups.h"
#include "KP_Event_Names.h"
#include "KP_UIEvent.h"
#include "KP_UIManager.h"
#include "KPbaseSession.h"

namespace
{
bool ValidLine(int line)
{
    return line >= 1 && line <= 4;
}
} // namespace

void KPLineSet::Clear()
{
    count_ = 0;
    for (ESL_UINT8& flag : lines_)
        flag = 0;
}

void KPLineSet::Add(int line)
{
    if (!ValidLine(line) || lines_[line - 1])
        return;
    lines_[line - 1] = 1;
    ++count_;
}

int KPLineSet::First() const
{
    for (int line = 1; line <= 4; ++line)
        if (lines_[line - 1])
            return line;
    return 0;
}

KPMediaHookController::KPMediaHookController() : KP::KLog(KP::GetDebugGroup(KP::DG_SIP))
{
    UpdateAudioPath(false);
}

KPMediaHookController* KPMediaHookController::instance()
{
    return ESL_Singleton<KPMediaHookController>::instance();
}

// --- line states and queries ---------------------------------------------

int KPMediaHookController::GetLineState(int line) const
{
    if (!ValidLine(line))
        return IDLE;
    return (line_states_ >> (2 * (line - 1))) & 0x3;
}

void KPMediaHookController::SetLineState(int line, int state)
{
    if (!ValidLine(line))
        return;
    const int shift = 2 * (line - 1);
    line_states_ =
        static_cast<ESL_UINT8>((line_states_ & ~(0x3 << shift)) | ((state & 0x3) << shift));
    UpdateAudioPath(false);
}

bool KPMediaHookController::IsLineActive(int line) const
{
    return ValidLine(line) && GetLineState(line) == ACTIVE;
}

bool KPMediaHookController::IsLineOnHold(int line) const
{
    return ValidLine(line) && GetLineState(line) == ON_HOLD;
}

int KPMediaHookController::GetActiveLine() const
{
    for (int line = 1; line <= 4; ++line)
        if (GetLineState(line) == ACTIVE)
            return line;
    return 0;
}

int KPMediaHookController::FindIdleLine() const
{
    for (int line = 1; line <= 4; ++line)
        if (GetLineState(line) == IDLE)
            return line;
    return 0;
}

int KPMediaHookController::FindRingingLine() const
{
    for (int line = 1; line <= 4; ++line)
        if (GetLineState(line) == RINGING)
            return line;
    return 0;
}

int KPMediaHookController::CountActiveLines() const
{
    int count = 0;
    for (int line = 1; line <= 4; ++line)
        count += GetLineState(line) == ACTIVE;
    return count;
}

int KPMediaHookController::CountHeldLines() const
{
    int count = 0;
    for (int line = 1; line <= 4; ++line)
        count += GetLineState(line) == ON_HOLD;
    return count;
}

int KPMediaHookController::CountRingingLines() const
{
    int count = 0;
    for (int line = 1; line <= 4; ++line)
        count += GetLineState(line) == RINGING;
    return count;
}

bool KPMediaHookController::AllLinesIdle() const
{
    return line_states_ == 0 && special_states_ == 0;
}

void KPMediaHookController::GetActiveLineSet(KPLineSet& set) const
{
    set.Clear();
    for (int line = 1; line <= 4; ++line)
        if (GetLineState(line) == ACTIVE)
            set.Add(line);
}

int KPMediaHookController::ButtonToLine(int button)
{
    if (button >= BN_CALL1 && button <= BN_CALL4)
        return button - BN_CALL1 + 1;
    return 0;
}

int KPMediaHookController::LineToButton(int line)
{
    return ValidLine(line) ? BN_CALL1 + line - 1 : BN_NONE;
}

// --- incoming calls and hold ---------------------------------------------

int KPMediaHookController::ReserveIncomingLine()
{
    const int line = FindIdleLine();
    if (line == 0 || !IsDefaultSession(line))
        return 0;
    SetLineState(line, RINGING);
    return line;
}

void KPMediaHookController::ClearRinging(int line)
{
    if (GetLineState(line) == RINGING)
        SetLineState(line, IDLE);
}

void KPMediaHookController::ToggleHold(int line)
{
    switch (GetLineState(line))
    {
    case ON_HOLD:
        if (AllHooksOn())
        {
            hooks_ |= SPKR;
            PostButtonState(BN_SPEAKER, true);
        }
        if (IsLineInConference(line))
            RetrieveConference();
        else
        {
            SetLineState(line, ACTIVE);
            DeleteLineFromHoldList(line);
        }
        if (GetSpecialState(line) == SS_Transferred)
            ClearTransferStates();
        break;
    case ACTIVE:
        if (IsLineInConference(line))
            HoldConference();
        else
        {
            SetLineState(line, ON_HOLD);
            AddLineToHoldList(line);
        }
        break;
    default:
        break;
    }
}

void KPMediaHookController::DropHeldLine(int line)
{
    if (GetLineState(line) != ON_HOLD)
        return;
    SetLineState(line, IDLE);
    DeleteLineFromHoldList(line);
    RemoveFromConference(line);
    ClearTransferStates();
    if (GetActiveLine() == 0)
    {
        if (IsSpeakerOn())
        {
            hooks_ &= static_cast<ESL_UINT8>(~SPKR);
            PostButtonState(BN_SPEAKER, false);
        }
        else if (IsSecondaryHookOff())
        {
            hooks_ &= static_cast<ESL_UINT8>(~SEC_HOOK);
            PostButtonState(BN_HOOK2, false);
        }
    }
    Dump(nullptr, false);
}

void KPMediaHookController::AddLineToHoldList(int line)
{
    hold_list_.remove(static_cast<ESL_UINT8>(line));
    hold_list_.push_front(static_cast<ESL_UINT8>(line));
    debug("** AddLineToHoldList: Line %d added", line);
}

void KPMediaHookController::DeleteLineFromHoldList(int line)
{
    auto it = std::find(hold_list_.begin(), hold_list_.end(), static_cast<ESL_UINT8>(line));
    if (it == hold_list_.end())
        return;
    hold_list_.erase(it);
    debug("** DeleteLineFromHoldList: Line %d deleted", line);
}

int KPMediaHookController::GetLastHeldLine() const
{
    return hold_list_.empty() ? 0 : hold_list_.front();
}

// --- conference ----------------------------------------------------------

int KPMediaHookController::GetSpecialState(int line) const
{
    if (!ValidLine(line))
        return SS_None;
    return (special_states_ >> (4 * (line - 1))) & 0xF;
}

void KPMediaHookController::SetSpecialState(int line, int value)
{
    if (!ValidLine(line))
        return;
    const int shift = 4 * (line - 1);
    special_states_ =
        static_cast<ESL_UINT16>((special_states_ & ~(0xF << shift)) | ((value & 0xF) << shift));
}

bool KPMediaHookController::IsLineInConference(int line) const
{
    const int special = GetSpecialState(line);
    return ValidLine(line) && (special == SS_InConference || special == SS_ParkedInConference);
}

bool KPMediaHookController::IsLineParked(int line) const
{
    const int special = GetSpecialState(line);
    return special == SS_Parked || special == SS_ParkedInConference;
}

void KPMediaHookController::SetLineParked(int line)
{
    SetSpecialState(line, IsLineInConference(line) ? SS_ParkedInConference : SS_Parked);
}

void KPMediaHookController::ClearLineParked(int line)
{
    const int special = GetSpecialState(line);
    if (special == SS_Parked)
        SetSpecialState(line, SS_None);
    else if (special == SS_ParkedInConference)
        SetSpecialState(line, SS_InConference);
}

void KPMediaHookController::AddToConference(int line)
{
    diag("AddToConference: line %d", line);
    SetSpecialState(line, SS_InConference);
}

void KPMediaHookController::RemoveFromConference(int line)
{
    const int special = GetSpecialState(line);
    if (special == SS_InConference)
        SetSpecialState(line, SS_None);
    else if (special == SS_ParkedInConference)
        SetSpecialState(line, SS_Parked);
    if (GetInConfLinesCount() == 1)
        DissolveConference();
}

void KPMediaHookController::DissolveConference()
{
    for (int line = 1; line <= 4; ++line)
    {
        const int special = GetSpecialState(line);
        if (special == SS_InConference)
            SetSpecialState(line, SS_None);
        else if (special == SS_ParkedInConference)
            SetSpecialState(line, SS_Parked);
    }
}

void KPMediaHookController::ReleaseAllInConference()
{
    debug("ReleaseAllInConference called");
    for (int line = 1; line <= 4; ++line)
        if (IsLineInConference(line))
            SetLineState(line, IDLE);
    DissolveConference();
}

void KPMediaHookController::RetrieveConference()
{
    for (int line = 1; line <= 4; ++line)
        if (IsLineInConference(line))
        {
            SetLineState(line, ACTIVE);
            DeleteLineFromHoldList(line);
        }
}

void KPMediaHookController::HoldConference()
{
    for (int line = 1; line <= 4; ++line)
        if (IsLineInConference(line))
        {
            SetLineState(line, ON_HOLD);
            AddLineToHoldList(line);
        }
}

bool KPMediaHookController::IsConferenceOnHold() const
{
    for (int line = 1; line <= 4; ++line)
        if (IsLineInConference(line) && GetLineState(line) == ON_HOLD)
            return true;
    return false;
}

bool KPMediaHookController::IsConferenceEncrypted()
{
    for (int line = 1; line <= 4; ++line)
        if (IsLineInConference(line))
        {
            KPbaseSession* session = Session(line);
            return session && session->IsEncrypted();
        }
    return false;
}

int KPMediaHookController::GetInConfLinesCount()
{
    int count = 0;
    for (int line = 1; line <= 4; ++line)
        count += IsLineInConference(line);
    debug("GetInConfLinesCount returning %d", count);
    return count;
}

int KPMediaHookController::GetConfEligibleCount(bool encrypted)
{
    int count = 0;
    for (int line = 1; line <= 4; ++line)
    {
        const int state = GetLineState(line);
        if (IsLineInConference(line) || (state != ON_HOLD && state != RINGING))
            continue;
        KPbaseSession* session = Session(line);
        if (session && session->IsEncrypted() == encrypted)
            ++count;
    }
    diag("GetConfEligibleCount: return %d for encrypted=%s", count, encrypted ? "yes" : "no");
    return count;
}

bool KPMediaHookController::IsLinePastDialing(int line)
{
    KPbaseSession* session = Session(line);
    return !session || session->GetState() != KPbaseSession::S_State_Dialing;
}

bool KPMediaHookController::AllConfLinesPastDialing()
{
    for (int line = 1; line <= 4; ++line)
        if (IsLineInConference(line) && !IsLinePastDialing(line))
            return false;
    return true;
}

bool KPMediaHookController::AddAllEligibleToConf()
{
    // Calls of mixed encryption are never joined.
    if (GetConfEligibleCount(true) != 0 && GetConfEligibleCount(false) != 0)
        return false;
    int added = 0;
    for (int line = 1; line <= 4; ++line)
    {
        const int state = GetLineState(line);
        if (IsLineInConference(line) || (state != ON_HOLD && state != RINGING))
            continue;
        KPbaseSession* session = Session(line);
        if (session && session->IsEncrypted() == IsConferenceEncrypted())
        {
            AddToConference(line);
            ++added;
        }
    }
    const int in_conference = GetInConfLinesCount();
    if (in_conference == 0)
    {
        warning("Adding no lines to conference: No conference in progress.");
        return false;
    }
    diag("AddAllEligibleToConf: InConfLines=%d lines_added=%d", in_conference, added);
    if (added >= 2 || (added == 1 && in_conference >= 2))
    {
        RetrieveConference();
        Dump(nullptr, false);
        return true;
    }
    // The conference needs a third party.
    if (IsConferenceEncrypted())
    {
        info("Conference encrypted - consult call is not allowed");
        return false;
    }
    return ActivateConsultCall();
}

bool KPMediaHookController::ActivateConsultCall()
{
    if (FindIdleLine() == 0)
    {
        warning("Can not activate consult call: all lines are busy.");
        return false;
    }
    if (!IsConferenceOnHold() && CountHeldLines() == 0)
    {
        const int line = FindIdleLine();
        if (line == 0)
        {
            warning("Ignoring Conference button: There's no available line.");
            return false;
        }
        SetLineState(line, ACTIVE);
        AddToConference(line);
        PostKey(0, BN_SOFT_HOOK);
        info("Activating line %d for consult call.", line);
        return true;
    }
    const int line = FindIdleLine();
    PostKey(0x10C + line, BN_NONE);
    info("Activating line %d for consult call.", line);
    return true;
}

// --- transfer ------------------------------------------------------------

int KPMediaHookController::GetTransferredLine() const
{
    for (int line = 1; line <= 4; ++line)
        if (GetSpecialState(line) == SS_Transferred)
            return line;
    return 0;
}

int KPMediaHookController::GetTransferConsultLine() const
{
    for (int line = 1; line <= 4; ++line)
        if (GetSpecialState(line) == SS_TransferConsult)
            return line;
    return 0;
}

int KPMediaHookController::GetPendingConsultLine() const
{
    return GetTransferredLine() != 0 ? GetTransferConsultLine() : 0;
}

bool KPMediaHookController::ActivateTransferConsultLine()
{
    const int line = FindIdleLine();
    if (line != 0 && IsDefaultSession(line))
    {
        SetLineState(line, ACTIVE);
        SetSpecialState(line, SS_TransferConsult);
        debug("Line %d activated as a transfer consult call.", line);
        return true;
    }
    warning("Can not activate transfer consult call: all lines are busy.");
    return false;
}

void KPMediaHookController::StartTransferConsult()
{
    const int active = GetActiveLine();
    if (active == 0 || !IsDefaultSession(active) || !ActivateTransferConsultLine())
        return;
    SetSpecialState(active, SS_Transferred);
    debug("Line %d put on hold for transfer.", active);
    Dump(nullptr, false);
}

void KPMediaHookController::ClearTransferStates()
{
    for (int line = 1; line <= 4; ++line)
    {
        const int special = GetSpecialState(line);
        if (special == SS_Transferred || special == SS_TransferConsult)
            SetSpecialState(line, SS_None);
    }
}

void KPMediaHookController::CancelTransferConsult()
{
    const int line = GetTransferConsultLine();
    if (line == 0)
        return;
    SetLineState(line, IDLE);
    ClearTransferStates();
}

// --- hooks and reset -----------------------------------------------------

bool KPMediaHookController::IsGoingOnHook(int button, const char* number)
{
    switch (button)
    {
    case BN_HOOK:
        return hooks_ == PR_HOOK;
    case BN_HOOK2:
    {
        const KP::SessionParts& parts = KP::GetSessionParts();
        if (parts.driver->QueryPathOption())
            return hooks_ == SEC_HOOK;
        return (hooks_ & ~PR_HOOK) == SEC_HOOK;
    }
    case BN_SPEAKER:
        return hooks_ == SPKR;
    case BN_CALL1:
    case BN_CALL2:
    case BN_CALL3:
    case BN_CALL4:
        return hooks_ != 0 && GetActiveLine() == ButtonToLine(button) && number == nullptr;
    default:
        return false;
    }
}

void KPMediaHookController::UpdateController(HookEvent& event)
{
    const int button = event.GetButton();
    const int argument = event.GetArgument();
    const int associated = event.GetAssociatedLine();
    const int key_line = ButtonToLine(button);

    // Step 1.
    Dump(&event, false);
    const bool going_on_hook = IsGoingOnHook(button, event.GetNumber());
    const int active = GetActiveLine();
    int line = active;
    diag("UpdateController: btn=%s active line=%d", KPButtonName(button), active);

    // Step 2: the line the press applies to.
    switch (button)
    {
    case BN_HOOK:
        if ((argument == 0 && IsPrimaryHookOff()) || (argument == 1 && !IsPrimaryHookOff()))
        {
            info("Synchronizing hooks - ignore HookEvent: %s", event.Dump().c_str());
            return;
        }
        if (argument == 0 && active == 0)
            PostKey(0, BN_SOFT_HOOK);
        if (active == 0 && IsPrimaryHookOff())
        {
            line = 0;
            break;
        }
        [[fallthrough]];
    case BN_HOOK2:
        if (active == 0 && IsSecondaryHookOff())
        {
            line = 0;
            break;
        }
        [[fallthrough]];
    case BN_SPEAKER:
        if (active == 0 && IsSpeakerOn())
        {
            line = 0;
            break;
        }
        if (active != 0 && IsLineInConference(active))
        {
            line = 0;
            break;
        }
        if (active == 0)
        {
            int ringing = 0;
            if (associated != -1 && GetLineState(associated) == RINGING)
                ringing = associated;
            else
                ringing = FindRingingLine();
            if (ringing == 0 && CountHeldLines() > 0)
            {
                line = 0;
                break;
            }
            line = ringing != 0 ? ringing : FindIdleLine();
        }
        [[fallthrough]];
    case BN_SEND:
        if (button == BN_SEND && event.GetNumber() == nullptr)
            return;
        [[fallthrough]];
    case BN_REDIAL:
        if (event.GetNumber() != nullptr && line == 0)
            line = FindIdleLine();
        else if (line != 0 && IsLineInConference(line) && !AllConfLinesPastDialing())
            line = 0;
        break;
    case BN_CALL1:
    case BN_CALL2:
    case BN_CALL3:
    case BN_CALL4:
        if (active == key_line && IsLineInConference(active) && !AllConfLinesPastDialing() &&
            event.GetNumber() != nullptr)
            line = 0;
        if (line == 0)
        {
            line = key_line;
            const int state = GetLineState(line);
            if ((state == RINGING || state == ON_HOLD) && event.GetNumber() != nullptr)
                event.DiscardNumber();
        }
        else if (line != key_line)
        {
            if (IsLineInConference(line) && !IsLineInConference(key_line))
                ReleaseAllInConference();
            else if (!IsLineInConference(line))
            {
                const bool consult = GetSpecialState(line) == SS_TransferConsult;
                SetLineState(line, IDLE);
                if (consult)
                    ClearTransferStates();
            }
            else if (!AllConfLinesPastDialing() && event.GetNumber() != nullptr)
            {
                // Both lines are in the conference, which is still dialling.
                line = 0;
                break;
            }
            line = key_line;
            event.DiscardNumber();
        }
        break;
    case BN_CONF:
        if (active == 0)
        {
            int in_conference = 0, held = 0, ringing = 0;
            for (int l = 1; l <= 4; ++l)
            {
                if (IsLineInConference(l))
                    ++in_conference;
                else if (GetLineState(l) == ON_HOLD)
                    ++held;
                else if (GetLineState(l) == RINGING)
                    ++ringing;
            }
            if ((ringing == 0 && held == 1) ||
                (in_conference != 0 && !IsConferenceEncrypted() && held == 0 && ringing == 0))
            {
                if (!ActivateConsultCall())
                    return;
            }
            else
            {
                if (GetConfEligibleCount(IsConferenceEncrypted()) < 2 && in_conference == 0)
                {
                    info("UpdateController: Conference button ignored.");
                    return;
                }
                AddAllEligibleToConf();
            }
            line = 0;
            break;
        }
        if ((IsLineInConference(active) && !AllConfLinesPastDialing()) ||
            (!IsLineInConference(active) && !IsLinePastDialing(active)))
        {
            warning("UpdateController: Ignoring Conference button. Not all lines are connected.");
            return;
        }
        if (IsConferenceOnHold())
            RetrieveConference();
        if (IsLineInConference(active))
            AddAllEligibleToConf();
        else
        {
            KPbaseSession* session = Session(active);
            const bool encrypted = session && session->IsEncrypted();
            bool eligible;
            if (GetInConfLinesCount() > 0)
                eligible = encrypted == IsConferenceEncrypted();
            else if (encrypted)
                eligible = GetConfEligibleCount(true) >= 1;
            else
                eligible = GetConfEligibleCount(false) >= 1 || GetConfEligibleCount(true) == 0;
            if (!eligible)
            {
                warning("UpdateController: Ignoring Conference button. No eligible calls to create "
                        "conference.");
                return;
            }
            AddToConference(active);
            if (GetInConfLinesCount() < 2)
                AddAllEligibleToConf();
        }
        break;
    default:
        break;
    }

    // Step 3: the chosen line.
    diag("IsGoingOnHook: %s", going_on_hook ? "yes" : "no");
    if (line != 0 && button != BN_CONF)
    {
        if (GetLineState(line) == ACTIVE)
        {
            if (going_on_hook || IsLineInConference(line))
            {
                SetLineState(line, IDLE);
                event.DiscardNumber();
                if (IsLineInConference(line))
                    RemoveFromConference(line);
                if (GetSpecialState(line) == SS_TransferConsult)
                    ClearTransferStates();
                else if (IsLineParked(line))
                    ClearLineParked(line);
            }
        }
        else if (!IsLineInConference(line))
        {
            if (GetLineState(line) == ON_HOLD)
                DeleteLineFromHoldList(line);
            SetLineState(line, ACTIVE);
        }
        else
            RetrieveConference();
    }

    // Step 4: the hooks.
    switch (button)
    {
    case BN_HOOK:
        hooks_ ^= PR_HOOK;
        if (IsPrimaryHookOff())
            hooks_ &= static_cast<ESL_UINT8>(~(SPKR | SEC_HOOK));
        break;
    case BN_HOOK2:
        hooks_ ^= SEC_HOOK;
        hooks_ &= static_cast<ESL_UINT8>(~SPKR);
        break;
    case BN_SPEAKER:
        hooks_ ^= SPKR;
        hooks_ &= static_cast<ESL_UINT8>(~SEC_HOOK);
        break;
    case BN_REDIAL:
    case BN_SEND:
        if (event.GetNumber() == nullptr)
            break;
        [[fallthrough]];
    case BN_CALL1:
    case BN_CALL2:
    case BN_CALL3:
    case BN_CALL4:
        // A line key lifts the phone on the speaker.
        if (hooks_ == 0)
            hooks_ |= SPKR;
        else if (GetActiveLine() == 0)
            hooks_ &= static_cast<ESL_UINT8>(~(SPKR | SEC_HOOK));
        break;
    case BN_CONF:
        if (hooks_ == 0)
            hooks_ |= SPKR;
        break;
    default:
        break;
    }

    // Steps 5 to 7.
    UpdateAudioPath(false);
    PostButtonState(BN_SPEAKER, IsSpeakerOn());
    PostButtonState(BN_HOOK2, IsSecondaryHookOff());
    if (hooks_ == 0)
        ReleaseActiveLines();
    Dump(nullptr, false);
}

void KPMediaHookController::CompleteLineReset(int line)
{
    debug("CompleteLineReset: %d", line);
    if (IsLineInConference(line))
        RemoveFromConference(line);
    else if (IsLineParked(line))
        ClearLineParked(line);
    else if (GetSpecialState(line) != SS_None)
        ClearTransferStates();
    if (GetLineState(line) == ON_HOLD)
        DeleteLineFromHoldList(line);
    SetLineState(line, IDLE);

    hooks_ &= static_cast<ESL_UINT8>(~(SPKR | SEC_HOOK));
    UpdateAudioPath(false);
    PostButtonState(BN_SPEAKER, IsSpeakerOn());
    PostButtonState(BN_HOOK2, IsSecondaryHookOff());
    Dump(nullptr, false);
}

void KPMediaHookController::ReleaseActiveLines()
{
    for (int line = 1; line <= 4; ++line)
    {
        if (GetLineState(line) != ACTIVE)
            continue;
        SetLineState(line, IDLE);
        if (IsLineInConference(line))
            RemoveFromConference(line);
        if (GetSpecialState(line) == SS_TransferConsult)
            ClearTransferStates();
        if (IsLineParked(line))
            ClearLineParked(line);
    }
}

void KPMediaHookController::UpdateAudioPath(bool force)
{
    if (force)
        audio_path_ = AP_Unset;
    if (GetActiveLine() == 0)
    {
        SetAudioPath(AP_Ringer);
        return;
    }
    if (hooks_ & SEC_HOOK)
        SetAudioPath(KP::GetSessionParts().driver->QueryPathOption() ? AP_Headset : AP_Handset);
    else if (hooks_ & SPKR)
        SetAudioPath(AP_Speaker);
    else if (hooks_ & PR_HOOK)
        SetAudioPath(AP_Handset);
}

void KPMediaHookController::SetAudioPath(int path)
{
    if (static_cast<ESL_UINT32>(path) == audio_path_)
        return;
    audio_path_ = static_cast<ESL_UINT32>(path);
    const KP::SessionParts& parts = KP::GetSessionParts();
    // A further call rings silently while audio is in use.
    if (path == AP_Ringer && !parts.audio->IsIdle() && !parts.audio->IsPagingActive())
    {
        debug("Setting ringer volume to zero.");
        parts.driver->CodecVol(AP_Ringer, 0);
        parts.audio->RequestIdleCheck();
    }
    parts.driver->SelectCodec(path);
}

void KPMediaHookController::Dump(const HookEvent* event, bool to_terminal)
{
    ESL_String text;
    if (event)
    {
        text.format("Hook Info: %s. DNIS: %s", KPButtonName(event->GetButton()),
                    event->GetNumber() ? event->GetNumber() : "NULL");
        Print(text, to_terminal);
    }
    text.format(
        "\nPR_HOOK: %s SEC_HOOK: %s SPKR: %s\nLine 1: %s (%s)\nLine 2: %s (%s)\nLine 3: %s (%s)\n"
        "Line 4: %s (%s)",
        IsPrimaryHookOff() ? "off" : "on", IsSecondaryHookOff() ? "off" : "on",
        IsSpeakerOn() ? "off" : "on", LineStateName(GetLineState(1)),
        SpecialStateName(GetSpecialState(1)), LineStateName(GetLineState(2)),
        SpecialStateName(GetSpecialState(2)), LineStateName(GetLineState(3)),
        SpecialStateName(GetSpecialState(3)), LineStateName(GetLineState(4)),
        SpecialStateName(GetSpecialState(4)));
    Print(text, to_terminal);
}

const char* KPMediaHookController::LineStateName(int state)
{
    switch (state)
    {
    case IDLE:
        return "IDLE";
    case ACTIVE:
        return "ACTIVE";
    case ON_HOLD:
        return "ON_HOLD";
    case RINGING:
        return "RINGING";
    default:
        return "UNKNOWN";
    }
}

const char* KPMediaHookController::SpecialStateName(int state)
{
    switch (state)
    {
    case SS_None:
        return "Special State Idle";
    case SS_InConference:
        return "Line In Conference";
    case SS_Transferred:
        return "Line Is Transferred";
    case SS_TransferConsult:
        return "Transfer Consult Call";
    case SS_Parked:
        return "Line Is Parked";
    case SS_ParkedInConference:
        return "Line in Conf is Parked";
    default:
        return "No Special State";
    }
}

// --- helpers -------------------------------------------------------------

KPbaseSession* KPMediaHookController::Session(int line) const
{
    return KP::GetSessionParts().lines->GetSession(line);
}

bool KPMediaHookController::IsDefaultSession(int line) const
{
    KPbaseSession* session = Session(line);
    return session && session->IsDefaultSession();
}

void KPMediaHookController::PostButtonState(int button, bool off)
{
    KP::GetSessionParts().ui_manager->PostEvent(new ButtonStateEvent(button, off), false);
}

void KPMediaHookController::PostKey(int tkey, int button)
{
    KP::GetSessionParts().ui_manager->PostEvent(new KP::KeyEvent(tkey, button), false);
}

void KPMediaHookController::Print(const char* text, bool to_terminal)
{
    if (!to_terminal)
    {
        info("%s", text);
        return;
    }
    KP::IDebugTerminal* terminal = KP::GetSessionParts().terminal;
    if (!terminal)
        return;
    ESL_String line(text);
    line += "\n";
    terminal->Print(line);
}
