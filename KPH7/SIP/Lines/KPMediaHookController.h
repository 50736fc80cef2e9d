#pragma once

// KPMediaHookController: the switchboard of the four-line desk phone that
// the softphone models. It keeps which hooks are off (handset, headset,
// speaker), the state of each line, which lines form the conference, take
// part in a transfer or are parked, and the order in which lines were put
// on hold; it chooses the audio path from these and applies hook and
// line-key presses to the lines. It decides nothing about SIP: the session
// controller and the sessions consult it and tell it what happened.
//
// One instance (instance()), made on first use. It has no lock of its own:
// it runs on the SIP dispatch thread, and the few calls from the client
// program's thread come under the session controller's lock.
//
// Line numbers are 1 to 4; 0 means "no line" everywhere.

#include <list>

#include "ESL_Config.h"
#include "KP_Log.h"

class HookEvent;
class KPbaseSession;

// The lines of a set, as GetActiveLineSet fills it.
class KPLineSet final
{
public:
    KPLineSet() { Clear(); }
    void Clear();
    // Lines 1 to 4 not yet in the set; any other value is ignored.
    void Add(int line);
    bool Contains(int line) const { return line >= 1 && line <= 4 && lines_[line - 1] != 0; }
    ESL_UINT32 Count() const { return count_; }
    // The lowest line of the set; 0 when it is empty.
    int First() const;

private:
    ESL_UINT32 count_;
    ESL_UINT8 lines_[4];
};

class KPMediaHookController final : public KP::KLog
{
public:
    // Hook flags.
    static constexpr ESL_UINT8 PR_HOOK = 0x01;  // handset off hook
    static constexpr ESL_UINT8 SPKR = 0x02;     // speaker on
    static constexpr ESL_UINT8 SEC_HOOK = 0x04; // headset off hook

    // Line states.
    enum LineState
    {
        IDLE = 0,
        ACTIVE = 1,
        ON_HOLD = 2,
        RINGING = 3
    };

    // Special states.
    enum SpecialState
    {
        SS_None = 0,
        SS_InConference = 1,
        SS_Transferred = 2,
        SS_TransferConsult = 3,
        SS_Parked = 4,
        SS_ParkedInConference = 5
    };

    // Audio paths of the driver; 5 is "unset" and forces the next choice.
    enum AudioPath
    {
        AP_Handset = 0,
        AP_Headset = 1,
        AP_Speaker = 2,
        AP_Ringer = 3,
        AP_Unset = 5
    };

    // All clear; ends with UpdateAudioPath(false), which selects the ringer.
    KPMediaHookController();
    ~KPMediaHookController() override = default;
    KPMediaHookController(const KPMediaHookController&) = delete;
    KPMediaHookController& operator=(const KPMediaHookController&) = delete;

    static KPMediaHookController* instance();

    // Line states and queries.
    int GetLineState(int line) const;
    // Re-applies the audio path.
    void SetLineState(int line, int state);
    bool IsLineActive(int line) const;
    bool IsLineOnHold(int line) const;
    int GetActiveLine() const;
    int FindIdleLine() const;
    int FindRingingLine() const;
    int CountActiveLines() const;
    int CountHeldLines() const;
    int CountRingingLines() const;
    // Every line IDLE and without a special state.
    bool AllLinesIdle() const;
    void GetActiveLineSet(KPLineSet& set) const;
    static int ButtonToLine(int button);
    static int LineToButton(int line);
    bool IsPrimaryHookOff() const { return (hooks_ & PR_HOOK) != 0; }
    bool IsSpeakerOn() const { return (hooks_ & SPKR) != 0; }
    bool IsSecondaryHookOff() const { return (hooks_ & SEC_HOOK) != 0; }
    bool AllHooksOn() const { return hooks_ == 0; }
    // The handset's hook flag as given (a transfer completed by hanging up
    // leaves it off otherwise).
    void SetPrimaryHook(bool off)
    {
        if (IsPrimaryHookOff() != off)
            hooks_ ^= PR_HOOK;
    }
    ESL_UINT8 GetHookFlags() const { return hooks_; }
    // Puts the hooks in a known state (tests and the console's reset).
    void SetHookFlags(ESL_UINT8 flags) { hooks_ = flags; }

    // Incoming calls and hold.
    int ReserveIncomingLine();
    void ClearRinging(int line);
    void ToggleHold(int line);
    void DropHeldLine(int line);
    void AddLineToHoldList(int line);
    void DeleteLineFromHoldList(int line);
    int GetLastHeldLine() const;
    // Most recently held first.
    const std::list<ESL_UINT8>& GetHoldList() const { return hold_list_; }

    // Conference.
    int GetSpecialState(int line) const;
    void SetSpecialState(int line, int value);
    bool IsLineInConference(int line) const;
    bool IsLineParked(int line) const;
    void SetLineParked(int line);
    void ClearLineParked(int line);
    void AddToConference(int line);
    void RemoveFromConference(int line);
    void DissolveConference();
    void ReleaseAllInConference();
    void RetrieveConference();
    void HoldConference();
    bool IsConferenceOnHold() const;
    bool IsConferenceEncrypted();
    int GetInConfLinesCount();
    int GetConfEligibleCount(bool encrypted);
    bool IsLinePastDialing(int line);
    bool AllConfLinesPastDialing();
    bool AddAllEligibleToConf();
    bool ActivateConsultCall();

    // Transfer.
    int GetTransferredLine() const;
    int GetTransferConsultLine() const;
    int GetPendingConsultLine() const;
    bool ActivateTransferConsultLine();
    void StartTransferConsult();
    void ClearTransferStates();
    void CancelTransferConsult();

    // Hooks and reset.
    // May discard the event's number (a line key that answers or retrieves
    // a line dials nothing).
    void UpdateController(HookEvent& event);
    bool IsGoingOnHook(int button, const char* number);
    void CompleteLineReset(int line);
    void ReleaseActiveLines();
    void UpdateAudioPath(bool force);
    void SetAudioPath(int path);
    int GetAudioPath() const { return static_cast<int>(audio_path_); }
    // The state table, with the event's button and number first when given;
    // to the info log, or to the active debug terminal.
    void Dump(const HookEvent* event, bool to_terminal);

    static const char* LineStateName(int state);
    static const char* SpecialStateName(int state);

private:
    KPbaseSession* Session(int line) const;
    bool IsDefaultSession(int line) const;
    void PostButtonState(int button, bool off);
    void PostKey(int tkey, int button);
    void Print(const char* text, bool to_terminal);

    ESL_UINT8 hooks_ = 0;
    ESL_UINT8 line_states_ = 0;     // two bits per line
    ESL_UINT16 special_states_ = 0; // four bits per line
    std::list<ESL_UINT8> hold_list_;
    ESL_UINT32 audio_path_ = AP_Unset;
};
