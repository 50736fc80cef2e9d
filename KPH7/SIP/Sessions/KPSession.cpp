/*
 * Looks after one line's call session from construction to destruction: the reset between calls,
 * call keys, activity, hold, talk time and the repeating second-call ring. Reset returns the same
 * object to idle for the next call, and the flags m_rtpStopped and m_talkTimeRunning keep stop
 * steps from running twice. Calls are held as keys and looked up in the session manager when
 * needed. The ring goes through a timer entry that hands an event to the session manager.
 */
#include "KPSession.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

#include "KPConfigAccessors.h"
#include "KPMediaHookController.h"
#include "KPMediaInfo.h"
#include "KPSessionParts.h"
#include "KP_Event_Names.h"
#include "KP_RTP_Monitor.h"
#include "KP_Timer.h"
#include "KP_UIEvent.h"
#include "mikey.h"
#include "sip_utils.h"

// key_ stays null both when there is no call and when the allocation fails, so users of GetCallKey
// must accept null.
SecondCallRingTimerEvent::SecondCallRingTimerEvent(KPSession* session, const SipCallKey* key)
    : session_(session), key_(nullptr)
{
    if (!key || !key->key)
        return;
    key_ = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
    if (!key_)
        return;
    // Keys never change once handed out: a reference of our own is a copy.
    sdf_ivk_uaAddRefCallObjectKey(key->key);
    key_->key = key->key;
    key_->message = nullptr;
}

SecondCallRingTimerEvent::~SecondCallRingTimerEvent()
{
    FreeCallKey(key_);
}

void SecondCallRingTimerEvent::Post()
{
    KP::GetSessionParts().manager->PostEvent(this, false);
}

void KPSession::FreeText::operator()(char* text) const
{
    free(text);
}

KPSession::KPSession(ESL_UINT8 line) : KPbaseSession(line, 0)
{
    const KP::SessionParts& parts = KP::GetSessionParts();
    m_mikey = parts.create_mikey();

    ESL_String identity;
    {
        KP::sip_configReadAccessor sip;
        identity = sip->device_id;
    }
    struct in_addr address;
    address.s_addr = htonl(parts.local_ip_address());
    char dotted[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &address, dotted, sizeof dotted);
    identity += "@";
    identity += dotted;
    m_mikey->init(identity);

    // Registers this object as the listener; RTP then counts as stopped, so CloseRtp does nothing
    // until m_rtpStopped is cleared.
    m_rtpSession = parts.rtp_manager->CreateSession(this);
    m_rtpStopped = 1;
    m_encryptRetryAllowed = 1;
    SetState(S_State_Idle);
}

KPSession::~KPSession()
{
    Reset();
    // The line's session lives from the constructor on, between calls too
    // (a placeholder on the line's port): deleted here, no digit or stream
    // report reaches this object once it is gone.
    KP::GetSessionParts().rtp_manager->DeleteSession(m_rtpSession);
}

// Ends what the line was doing and restores the values a new call starts from; the destructor runs
// it too. The call keys go first, so GetCallObject gives null for the rest of the reset.
void KPSession::Reset()
{
    FreeCallKeys();
    ResetMedia();
    // Must be tested before SetState below, which overwrites the error state.
    if (m_state == S_State_Error)
        KPMediaHookController::instance()->CompleteLineReset(m_line);
    StopTalkTime();
    SetState(S_State_Idle);
    PostTelephonyEvent(KP_Tel_Disconnected_Ev_Type);

    m_farEndRinging = 0;
    m_active = 0;
    m_endCause = 0;
    m_failCode = 0;
    m_redirects = 0;
    m_callKind = CK_Ordinary;
    m_destination = "";
    m_flag804 = 0;
    m_encrypted = 0;
    m_encryptRequested = 0;
    m_encryptMismatch = 0;
    m_encryptRetryAllowed = 1;
    PostTelephonyEvent(KP_Tel_Encrypt_Off_Ev_Type);

    {
        // The parties and call times are cleared under one hold of the session's own lock, so a
        // reader holding it does not see them half cleared.
        Guard guard(*this);
        m_remoteParty.Clear();
        m_localParty.Clear();
        m_callStart = 0;
        m_callEnd = 0;
    }
    m_sdpOrigin.reset();
    m_remoteMedia.reset();
    m_mikey->reset();
    CloseRtp();
}

void KPSession::FreeCallKeys()
{
    if (m_callKey)
        FreeCallKey(m_callKey);
    if (m_auxCallKey)
        FreeCallKey(m_auxCallKey);
    m_callKey = nullptr;
    m_auxCallKey = nullptr;
}

// A null key empties the slot. Passing the record already held keeps it, but one record must not
// go into both slots, since FreeCallKeys frees each of them.
void KPSession::SetCallKey(SipCallKey* key, bool aux)
{
    SipCallKey*& slot = aux ? m_auxCallKey : m_callKey;
    if (slot && slot != key)
        FreeCallKey(slot);
    slot = key;
}

void KPSession::SetSdpOrigin(const char* origin)
{
    m_sdpOrigin.reset(origin ? strdup(origin) : nullptr);
}

Sdf_st_callObject* KPSession::GetCallObject(bool aux)
{
    SipCallKey* key = aux ? m_auxCallKey : m_callKey;
    if (!key)
        return nullptr;
    return KP::GetSessionParts().manager->GetCallObject(key);
}

void KPSession::CloseRtp()
{
    if (m_rtpStopped)
        return;
    KP::RTP_Monitor::instance()->AddRecord(GetRtpInfo());
    KP::GetSessionParts().rtp_manager->DeleteSession(m_rtpSession);
    m_rtpStopped = 1;
}

// The flag pairs the manager's calls: two starts in a row count once, and a stop without a start
// is ignored, so Reset can call StopTalkTime whether or not a call was running.
void KPSession::StartTalkTime()
{
    if (m_talkTimeRunning)
        return;
    KP::GetSessionParts().manager->StartTalkTime();
    m_talkTimeRunning = 1;
}

void KPSession::StopTalkTime()
{
    if (!m_talkTimeRunning)
        return;
    KP::GetSessionParts().manager->StopTalkTime();
    m_talkTimeRunning = 0;
}

ESL_UINT16 KPSession::GetLocalMediaPort(bool secure)
{
    return KP::GetSessionParts().rtp_manager->GetLocalPort(m_rtpSession, secure);
}

ESL_String KPSession::GetLocalMediaProto(bool secure)
{
    KP::sip_configReadAccessor sip;
    return secure ? sip->media.secure_transport : sip->media.plain_transport;
}

void KPSession::SetActive(int value)
{
    // Just the changes 0 to 1 and 1 to 0 do more than store and log the value; on the way down
    // ResetMedia runs while m_active is still 1.
    Guard active(m_activeLock);
    if (m_active == 0 && value == 1)
        PostTelephonyEvent(KP_Tel_Line_Activated_Ev_Type);
    else if (m_active == 1 && value == 0)
        ResetMedia();
    m_active = value;
    Dump(false);
}

void KPSession::ToggleMute()
{
    // Flips one bit and leaves the other media flags alone; ApplyMute must follow to act on the
    // new state.
    m_mediaFlags ^= MF_Muted;
    ApplyMute();
    info("Session %d %s.", m_line, IsMuted() ? "muted" : "unmuted");
}

void KPSession::SetConferenceHold()
{
    Guard active(m_activeLock);
    // Written directly and not through SetActive(0), whose ResetMedia would also run for a call
    // that has to stay joined in the conference.
    m_active = 0;
    SetState(S_State_Conference_Hold);
    {
        // Taken inside the activity lock; code that needs both locks must keep this order to avoid
        // a deadlock.
        Guard guard(*this);
        KP::GetTimeOfDay(&m_holdTime);
    }
    PostTelephonyEvent(KP_Tel_OnHold_Ev_Type);
}

void KPSession::NotifyRetrieved()
{
    Guard active(m_activeLock);
    SetState(S_State_In_Call);
    PostTelephonyEvent(KP_Tel_OffHold_Ev_Type);
    if (InConference())
    {
        KP::IAudioRouting& audio = *KP::GetSessionParts().audio;
        audio.Connect(KP::AP_Mixer, 4, KP::AP_Codec, 0);
        // A muted line skips this second connection when it comes back to the conference.
        if (!audio.IsConnected(KP::AP_Mixer, 4) && !IsMuted())
            audio.Connect(KP::AP_Codec, 0, KP::AP_Mixer, 4);
    }
    else
        SwapMixerVsAnalog();
}

void KPSession::Dump(bool to_terminal)
{
    ESL_String text;
    text.format("Session: %d; State: %s; Active: %s", m_line, GetStateName(m_state),
                m_active == 1 ? "yes" : "no");
    if (!to_terminal)
    {
        diag("%s", text.c_str());
        return;
    }
    if (KP::IDebugTerminal* terminal = KP::GetSessionParts().terminal)
    {
        text += "\n";
        terminal->Print(text);
    }
}

bool KPSession::IsTransferredLine()
{
    return KPMediaHookController::instance()->GetTransferredLine() == m_line;
}

bool KPSession::IsTransferConsultLine()
{
    return KPMediaHookController::instance()->GetTransferConsultLine() == m_line;
}

bool KPSession::InConference()
{
    return KPMediaHookController::instance()->IsLineInConference(m_line);
}

void KPSession::NotifyRetransmissionTimeout(Sdf_st_callObject* call)
{
    warning("Retransmission timeout. Far end not responding.");
    KPMediaHookController* hooks = KPMediaHookController::instance();
    if (IsTransferredLine())
        hooks->CancelTransferConsult();
    hooks->CompleteLineReset(m_line);
    const KP::SessionParts& parts = KP::GetSessionParts();
    // Asked after this line's reset, so the controller goes idle only if no line is active by
    // then.
    if (hooks->GetActiveLine() == 0)
        parts.lines->SetControllerState(1); // SM_State_Idle
    Reset();
    if (call)
        parts.manager->FreeCallObject(call);
}

namespace
{
// The timer's entry of a second-call ring: it keeps the event until it
// fires and hands it to the session manager then; a timer that goes with
// the entry still queued releases the event with it.
class SecondCallRingTimer final : public KP::TimerEvent
{
public:
    SecondCallRingTimer(ESL_INT64 delay_ms, SecondCallRingTimerEvent* event)
        : KP::TimerEvent(delay_ms), event_(event)
    {
    }
    ~SecondCallRingTimer() override
    {
        if (event_)
            event_->Release();
    }
    SecondCallRingTimer(const SecondCallRingTimer&) = delete;
    SecondCallRingTimer& operator=(const SecondCallRingTimer&) = delete;

    void Fire() override
    {
        // The member is cleared before Post: from then on the event belongs to the session
        // manager, and the destructor must not release it as well.
        SecondCallRingTimerEvent* event = event_;
        event_ = nullptr;
        if (event)
            event->Post();
    }

private:
    SecondCallRingTimerEvent* event_;
};
} // namespace

void KPSession::StartSecondCallRingTimer(ESL_INT64 delay_ms)
{
    // The event takes its own key record, so it stays usable after a Reset has freed m_callKey.
    KP::GetSessionParts().timer->AddTimerEvent(
        new SecondCallRingTimer(delay_ms, new SecondCallRingTimerEvent(this, m_callKey)));
}

void KPSession::PlaySecondCallRing()
{
    debug("PlaySecondCallRing called for session %d", m_line);
    KP::GetSessionParts().audio->PlayOnce(KP::AP_Codec, 0, 7);
    // One firing gives one event, as Fire clears its pointer; the ring repeats because this method
    // arms a new entry each time it runs.
    StartSecondCallRingTimer(4000);
}

namespace
{
KP::PartyName NameOf(const KPPartyAddress& party)
{
    KP::PartyName name;
    name.display_name = party.GetDisplayName();
    name.address = party.GetAddress();
    return name;
}
} // namespace

KP::PartyName KPSession::GetRemotePartyName()
{
    return NameOf(GetRemoteParty());
}

KP::PartyName KPSession::GetLocalPartyName()
{
    return NameOf(GetLocalParty());
}

void KPSession::OnDtmf(char digit)
{
    info("DTMF notification: %c", digit);
    PostUIEvent(new KP::DtmfRcvEvent(m_line, digit));
}

void KPSession::OnSilence()
{
    info("Internal silence notification is not implemented.");
}
