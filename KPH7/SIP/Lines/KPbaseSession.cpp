/*
 * Keeps the state, time stamps and party records of one call session and answers questions about
 * them; the operations for hooks, buttons, media, tones and DTMF have empty bodies here for a
 * derived session to fill. State changes go through SetState, which remembers one earlier state
 * for RestoreState, while Reserve writes the state directly. The durations rest on MarkCallStart
 * and MarkCallEnd, and to close a call MarkCallStart must run with the state already at
 * S_State_Call_End. Events leave through PostTelephonyEvent and PostUIEvent to the user-interface
 * manager.
 */
#include "KPbaseSession.h"

#include "KPEvent.h"
#include "KPSessionParts.h"
#include "KP_Debug_Groups.h"
#include "KP_Event_Names.h"
#include "KP_UIManager.h"

namespace
{
ESL_UINT32 NowSeconds()
{
    KP::TimeValue now{};
    KP::GetTimeOfDay(&now);
    return static_cast<ESL_UINT32>(now.tv_sec);
}
} // namespace

KPbaseSession::KPbaseSession(ESL_UINT8 line, ESL_INT32 kind)
    : KP::KLog(KP::GetDebugGroup(KP::DG_SS)), m_line(line), m_state(S_State_Uninitialized),
      m_prevState(S_State_Uninitialized), m_active(0),
      m_mediaFlags(0), m_offerTime{}, m_connectTime{}, m_holdTime{}, m_encryptRequestTime{},
      m_callStart(0), m_callEnd(0), m_uiManager(KP::GetSessionParts().ui_manager), m_kind(kind)
{
}

KPbaseSession::~KPbaseSession() = default;

bool KPbaseSession::IsDefaultSession()
{
    return m_kind == 0;
}

int KPbaseSession::GetLine()
{
    return m_line;
}

int KPbaseSession::GetState()
{
    return m_state;
}

bool KPbaseSession::IsActive()
{
    return m_active == 1;
}

bool KPbaseSession::IsIdle()
{
    return m_state == S_State_Idle;
}

// Writes m_state without SetState, so m_prevState keeps its value and Dump is not called; a later
// RestoreState goes to whatever m_prevState held, not back to S_State_Idle.
void KPbaseSession::Reserve()
{
    if (m_state == S_State_Idle)
        m_state = S_State_Idle_Reserved;
}

void KPbaseSession::Reset() {}

// The return value is copied before the guard is destroyed, so the caller gets a whole record even
// while another thread is in SetRemoteParty.
KPPartyAddress KPbaseSession::GetRemoteParty()
{
    Guard guard(*this);
    return m_remoteParty;
}

void KPbaseSession::SetRemoteParty(const KPPartyAddress& party)
{
    Guard guard(*this);
    m_remoteParty = party;
}

KPPartyAddress KPbaseSession::GetLocalParty()
{
    Guard guard(*this);
    return m_localParty;
}

KP::TimeValue KPbaseSession::GetOfferTime()
{
    Guard guard(*this);
    return m_offerTime;
}

KP::TimeValue KPbaseSession::GetConnectTime()
{
    Guard guard(*this);
    return m_connectTime;
}

KP::TimeValue KPbaseSession::GetHoldTime()
{
    Guard guard(*this);
    return m_holdTime;
}

KP::TimeValue KPbaseSession::GetEncryptRequestTime()
{
    Guard guard(*this);
    return m_encryptRequestTime;
}

ESL_INT64 KPbaseSession::GetCallDuration()
{
    Guard guard(*this);
    // At the call's end MarkCallStart turned the start into the duration.
    if (m_state == S_State_Call_End)
        return static_cast<ESL_INT64>(m_callStart) * 1000;
    // Zero means MarkCallStart has not run, so there is no start to count from.
    if (m_callStart == 0)
        return 0;
    return (static_cast<ESL_INT64>(NowSeconds()) - m_callStart) * 1000;
}

ESL_INT64 KPbaseSession::GetConnectedDuration()
{
    Guard guard(*this);
    // MarkCallEnd freezes the result; until then the current second is the end. A connect at 1000
    // s and an end at 1060 s give 60000, and the microseconds of m_connectTime are not counted.
    const ESL_INT64 end = m_callEnd != 0 ? m_callEnd : NowSeconds();
    return (end - m_connectTime.tv_sec) * 1000;
}

int KPbaseSession::GetLineState()
{
    return 0;
}

int KPbaseSession::GetFailCode()
{
    return 0;
}

void KPbaseSession::Dump(bool) {}

const char* KPbaseSession::GetStateName()
{
    return GetStateName(m_state);
}

void KPbaseSession::SetActive(int) {}
void KPbaseSession::ToggleMute() {}
void KPbaseSession::ProcessHook(HookEvent*) {}
void KPbaseSession::ProcessButton(ButtonEvent*) {}

bool KPbaseSession::IsMuted()
{
    return (m_mediaFlags & MF_Muted) != 0;
}

bool KPbaseSession::IsEncrypted()
{
    return false;
}

bool KPbaseSession::IsPaging()
{
    return false;
}

bool KPbaseSession::IsTransferredLine()
{
    return false;
}

bool KPbaseSession::IsTransferConsultLine()
{
    return false;
}

void KPbaseSession::SetConferenceHold() {}
void KPbaseSession::NotifyRetrieved() {}
void KPbaseSession::SwapMixerVsAnalog() {}
void KPbaseSession::PlaySecondCallRing() {}
void KPbaseSession::StopTone() {}
void KPbaseSession::SetSendingTest(bool) {}
void KPbaseSession::ResetSendingTest() {}
void KPbaseSession::SetRecvingTest(bool) {}
void KPbaseSession::ResetRecvingTest() {}

void KPbaseSession::SetState(int state)
{
    // One level deep: S_State_In_Call followed by S_State_Trans_To_On_Hold can be undone, but a
    // further SetState replaces S_State_In_Call as the state to return to.
    m_prevState = m_state;
    m_state = state;
    Dump(false);
}

// Leaves m_prevState as it is, so a second call in a row changes nothing.
void KPbaseSession::RestoreState()
{
    m_state = m_prevState;
}

void KPbaseSession::ResetMedia() {}
void KPbaseSession::ApplyMute() {}
void KPbaseSession::ResetSending(int) {}
void KPbaseSession::SetSending(int) {}
void KPbaseSession::ResetRecving(int) {}
void KPbaseSession::SetRecving(int) {}
void KPbaseSession::StopTransmission() {}
void KPbaseSession::StartMedia() {}
void KPbaseSession::ClearSendRequest() {}
void KPbaseSession::SetSendRequest() {}
void KPbaseSession::ClearRecvRequest() {}
void KPbaseSession::SetRecvRequest() {}
void KPbaseSession::ClearMediaRequests() {}
void KPbaseSession::SetMediaRequests() {}
void KPbaseSession::StartTone(int) {}
void KPbaseSession::SendDtmf(char, int) {}

// Outside S_State_Call_End it stores the start; in that state it replaces the start with the
// elapsed seconds. Started at 1000 s and closed at 1090 s, m_callStart becomes 90 and
// GetCallDuration gives 90000. It must run once per call end, since a second run would subtract
// the 90 from the clock.
void KPbaseSession::MarkCallStart()
{
    Guard guard(*this);
    const ESL_UINT32 now = NowSeconds();
    if (m_state == S_State_Call_End)
        m_callStart = now - m_callStart;
    else
        m_callStart = now;
}

void KPbaseSession::MarkCallEnd()
{
    Guard guard(*this);
    m_callEnd = NowSeconds();
}

const char* KPbaseSession::GetStateName(int state)
{
    // Indexed by the State value, so the order must match the enum. State 14 gives the last name;
    // 15 and negative values give "Unknown".
    static const char* const names[] = {"S_State_Uninitialized",    "S_State_Idle",
                                        "S_State_Idle_Reserved",    "S_State_Error",
                                        "S_State_Dialing",          "S_State_Trying",
                                        "S_State_Ringing",          "S_State_In_Call",
                                        "S_State_Call_End",         "S_State_On_Hold",
                                        "S_State_Trans_To_On_Hold", "S_State_Trans_To_Off_Hold",
                                        "S_State_Far_End_Hold",     "S_State_Conference_Hold",
                                        "S_State_Encrypt_Trans"};
    if (state < 0 || state >= static_cast<int>(sizeof names / sizeof names[0]))
        return "Unknown";
    return names[state];
}

char KPbaseSession::KeyButtonToDialChar(int button)
{
    // Relies on BN_ONE to BN_NINE being consecutive: the button four above BN_ONE gives '5'.
    if (button >= BN_ONE && button <= BN_NINE)
        return static_cast<char>('1' + (button - BN_ONE));
    switch (button)
    {
    case BN_ZERO:
        return '0';
    case BN_STAR:
        return '*';
    case BN_POUND:
        return '#';
    default:
        return 0;
    }
}

void KPbaseSession::PostUIEvent(KPEvent* event)
{
    // The poster keeps no reference: the manager releases the event.
    m_uiManager->PostEvent(event, false);
}

void KPbaseSession::PostTelephonyEvent(int type, int failure_code)
{
    // A progress event means "trying" or "ringing" by the state it was
    // raised in: a 180 right behind the 100 moves the state on before the
    // user-interface thread reads it.
    const bool progress = type == KP_Tel_Proceeding_Ev_Type && failure_code == 0;
    // The virtual GetLineState is asked here, on the posting thread, and its answer travels inside
    // the event.
    const int line_state = progress ? GetLineState() : TelephonyEvent::kNoLineState;
    PostUIEvent(new TelephonyEvent(type, this, failure_code, line_state));
}
