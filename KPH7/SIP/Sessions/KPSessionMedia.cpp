// KPSession's media: sending, receiving, tones, mute, DTMF and the line
// state the client program shows. A connection goes from a source port to
// a destination port of the audio manager; in a conference the session's
// audio passes its own mixer channel (the channel with the id of its RTP
// session) and the mixer's handset channel 4.

#include "KPSession.h"

#include "ESL_Exception.h"
#include "IPC_SoftPhone_UI.h"
#include "KPMediaHookController.h"
#include "KPSessionParts.h"

namespace
{
// The tone that stands in for the microphone while muted (silence).
constexpr int kMuteTone = 4;
// The mixer's handset channel.
constexpr int kMediaMixerHandset = 4;

// Looks the routing up anew at each call and dereferences it directly, so the session parts must
// have audio set before any media method runs.
KP::IAudioRouting& Audio()
{
    return *KP::GetSessionParts().audio;
}
} // namespace

// Plays one tone at a time: a running one is disconnected first. In a conference the tone enters
// the session's own mixer channel, otherwise it goes straight to the codec. m_tone keeps its value
// after StopTone, and SwapMixerVsAnalog uses it to restart the tone.
void KPSession::StartTone(int tone)
{
    if (m_mediaFlags & MF_Tone)
        StopTone();
    if (InConference())
        Audio().Connect(KP::AP_Tone, tone, KP::AP_Mixer, m_rtpSession);
    else
        Audio().Connect(KP::AP_Tone, tone, KP::AP_Codec, 0);
    m_mediaFlags |= MF_Tone;
    m_tone = tone;
    info("Session %d started tone %d.", m_line, tone);
}

void KPSession::StopTone()
{
    if (!(m_mediaFlags & MF_Tone))
        return;
    // Checks the real connection, not InConference(), because the line may have joined or left a
    // conference since the tone began. A tone started on the codec before joining is still found
    // there, as the mixer channel has no source.
    if (Audio().IsConnected(KP::AP_Mixer, m_rtpSession))
        Audio().DiscDst(KP::AP_Mixer, m_rtpSession);
    else
        Audio().DiscDst(KP::AP_Codec, 0);
    m_mediaFlags &= static_cast<ESL_UINT8>(~MF_Tone);
    info("Session %d stopped tone.", m_line);
}

// Only mode 0 connects anything. MF_Sending means that the microphone is going out;
// MF_SendRequested means that sending is wanted but held back by mute. Both paths start by
// clearing the request, and the muted one sets it again.
void KPSession::SetSending(int mode)
{
    if (mode != 0)
    {
        error("Sending is not implemented yet for test mode.");
        return;
    }
    ClearSendRequest();
    if (m_mediaFlags & MF_Sending)
    {
        warning("SetSending ignored: session %d is already sending.", m_line);
        return;
    }
    KP::IAudioRouting& audio = Audio();
    if (!IsMuted())
    {
        m_mediaFlags |= MF_Sending;
        StopTone();
        if (!InConference())
            audio.ConnectCodecToRtp(m_rtpSession);
        else
        {
            // The handset channel is shared by the sessions of a conference, so the first one to
            // send connects the codec and later ones find it in place.
            if (!audio.IsConnected(KP::AP_Mixer, kMediaMixerHandset))
                audio.Connect(KP::AP_Codec, 0, KP::AP_Mixer, kMediaMixerHandset);
            audio.Connect(KP::AP_Mixer, m_rtpSession, KP::AP_Rtp, m_rtpSession);
        }
        info("Session %d started sending.", m_line);
        return;
    }
    // Muted: the far end hears the stand-in source until unmuted.
    SetSendRequest();
    info("SetSending set request flag: session %d is muted.", m_line);
    // MF_Sending stays clear, which lets ApplyMute see that sending must be started on unmute. In
    // a conference only the mixer's output is connected; the microphone is not joined to the
    // handset channel here.
    if (!InConference())
        audio.Connect(KP::AP_Tone, kMuteTone, KP::AP_Rtp, m_rtpSession);
    else
        audio.Connect(KP::AP_Mixer, m_rtpSession, KP::AP_Rtp, m_rtpSession);
}

void KPSession::ResetSending(int mode)
{
    ClearSendRequest();
    if (!(m_mediaFlags & MF_Sending))
    {
        warning("ResetSending ignored: session %d is not sending.", m_line);
        return;
    }
    m_mediaFlags &= static_cast<ESL_UINT8>(~MF_Sending);
    KP::IAudioRouting& audio = Audio();
    audio.DiscRtpDst(m_rtpSession);
    // Mode 2 also takes the microphone off the mixer. Other sessions in the conference may depend
    // on that connection, so SwapMixerVsAnalog passes 0.
    if (mode == 2 && audio.IsConnected(KP::AP_Mixer, kMediaMixerHandset))
        audio.DiscDst(KP::AP_Mixer, kMediaMixerHandset);
    info("Session %d stopped sending.", m_line);
}

void KPSession::SetRecving(int mode)
{
    ClearRecvRequest();
    if (m_mediaFlags & MF_Receiving)
    {
        warning("SetRecving ignored: session %d is already receiving.", m_line);
        return;
    }
    m_mediaFlags |= MF_Receiving;
    // Must come before the codec check below: a tone still feeding the codec would make it look
    // connected, and the mixer's output would not be joined to it.
    StopTone();
    KP::IAudioRouting& audio = Audio();
    // Mode 8 takes the mixer path even outside a conference.
    if (!InConference() && mode != 8)
        audio.ConnectRtp(m_rtpSession);
    else
    {
        if (!audio.IsConnected(KP::AP_Codec, 0))
            audio.Connect(KP::AP_Mixer, kMediaMixerHandset, KP::AP_Codec, 0);
        audio.Connect(KP::AP_Rtp, m_rtpSession, KP::AP_Mixer, m_rtpSession);
    }
    info("Session %d started receiving.", m_line);
}

void KPSession::ResetRecving(int mode)
{
    ClearRecvRequest();
    if (!(m_mediaFlags & MF_Receiving))
    {
        warning("ResetRecving ignored: session %d is not receiving.", m_line);
        return;
    }
    m_mediaFlags &= static_cast<ESL_UINT8>(~MF_Receiving);
    KP::IAudioRouting& audio = Audio();
    audio.DiscRtpSrc(m_rtpSession);
    // Mode 1 silences the codec as well, whatever feeds it; mode 0 leaves it for the other
    // sessions.
    if (mode == 1 && audio.IsConnected(KP::AP_Codec, 0))
        audio.DiscDst(KP::AP_Codec, 0);
    info("Session %d stopped receiving.", m_line);
}

// Moves the session between the two send flags. Muting while sending turns MF_Sending into
// MF_SendRequested and puts the silent tone in the microphone's place; unmuting finds the request
// and calls SetSending, which turns it back. IsMuted() must already give the new value when this
// runs.
void KPSession::ApplyMute()
{
    KP::IAudioRouting& audio = Audio();
    if (!IsMuted())
    {
        if (m_mediaFlags & MF_SendRequested)
        {
            // The stand-in source goes before the microphone comes back.
            if (!InConference())
                audio.DiscRtpDst(m_rtpSession);
            else
                audio.DiscDst(KP::AP_Mixer, kMediaMixerHandset);
            SetSending(0);
        }
        return;
    }
    if (m_mediaFlags & MF_Sending)
    {
        m_mediaFlags &= static_cast<ESL_UINT8>(~MF_Sending);
        SetSendRequest();
    }
    // Runs even if this session was not sending, since the replacement covers the codec as a
    // source and not one session's connection.
    audio.ReplaceSrc(KP::AP_Codec, 0, KP::AP_Tone, kMuteTone, 0);
}

void KPSession::StartMedia()
{
    SetSending(0);
    SetRecving(0);
}

// Leaves the tone, mute and request flags alone and, unlike the Reset methods, logs no warning if
// nothing was running.
void KPSession::StopTransmission()
{
    m_mediaFlags &= static_cast<ESL_UINT8>(~(MF_Sending | MF_Receiving));
    Audio().DiscRtpDst(m_rtpSession);
    Audio().DiscRtpSrc(m_rtpSession);
    info("Session %d stopped transmission.", m_line);
}

void KPSession::ResetMedia()
{
    // Has to come before the mask below, which clears MF_Tone; StopTone would then return early
    // and leave the tone connected.
    StopTone();
    m_mediaFlags &= MF_Muted;
    Audio().DiscRtpDst(m_rtpSession);
    Audio().DiscRtpSrc(m_rtpSession);
    info("ResetMedia for session %d", m_line);
}

// Rebuilds the running connections along the path that InConference() now calls for. Each part is
// stopped before it is started, because SetSending and SetRecving ignore a session whose flag is
// still set.
void KPSession::SwapMixerVsAnalog()
{
    debug("SwapMixerVsAnalog called for session %d.", m_line);
    if (m_mediaFlags & MF_Tone)
    {
        const int tone = m_tone;
        StopTone();
        StartTone(tone);
    }
    if (m_mediaFlags & MF_Sending)
    {
        ResetSending(0);
        SetSending(0);
    }
    if (m_mediaFlags & MF_Receiving)
    {
        ResetRecving(0);
        SetRecving(0);
    }
}

void KPSession::ClearSendRequest()
{
    m_mediaFlags &= static_cast<ESL_UINT8>(~MF_SendRequested);
}

// Changes the flag only; no audio is connected until SetSending runs. The receive request works
// the same way.
void KPSession::SetSendRequest()
{
    m_mediaFlags |= MF_SendRequested;
}

void KPSession::ClearRecvRequest()
{
    m_mediaFlags &= static_cast<ESL_UINT8>(~MF_RecvRequested);
}

void KPSession::SetRecvRequest()
{
    m_mediaFlags |= MF_RecvRequested;
}

void KPSession::ClearMediaRequests()
{
    ClearSendRequest();
    ClearRecvRequest();
}

void KPSession::SetMediaRequests()
{
    m_mediaFlags |= MF_SendRequested | MF_RecvRequested;
}

void KPSession::SetSendingTest(bool flag)
{
    SetSending(flag ? 8 : 4);
}

void KPSession::ResetSendingTest()
{
    ResetSending(2);
}

// True gives mode 8, which forces the mixer path; false gives 4, which follows InConference() just
// as mode 0 does.
void KPSession::SetRecvingTest(bool flag)
{
    SetRecving(flag ? 8 : 4);
}

void KPSession::ResetRecvingTest()
{
    ResetRecving(1);
}

// A muted session may send digits although its MF_Sending flag is clear, because mute moves that
// flag to a request. The second parameter is ignored.
void KPSession::SendDtmf(char digit, int)
{
    if (!(m_mediaFlags & MF_Sending) && !IsMuted())
    {
        warning("Session %d is not sending: ignoring dtmf.", m_line);
        return;
    }
    info("Session %d send dtmf %c.", m_line, digit);
    try
    {
        KP::GetSessionParts().rtp_manager->SendDTMF(m_rtpSession, digit);
    }
    catch (const ESL_Exception& e)
    {
        // A key the RTP side cannot send must not end the dispatch thread.
        error("%s", e.what());
    }
}

int KPSession::GetLineState()
{
    // Paging is decided first, so a paging session shows as a page in all its states until the
    // call ends.
    if (IsPaging())
        return m_state == S_State_Call_End ? KSP_LS_DISCONNECTED : KSP_LS_PAGE;
    KPMediaHookController* hooks = KPMediaHookController::instance();
    switch (m_state)
    {
    case S_State_Uninitialized:
    case S_State_Idle:
    case S_State_Idle_Reserved:
        return KSP_LS_IDLE;
    case S_State_Error:
        return KSP_LS_ERROR;
    case S_State_Dialing:
        return KSP_LS_COLLECTING;
    case S_State_Trying:
        return m_farEndRinging ? KSP_LS_FARENDRINGING : KSP_LS_CALLING;
    case S_State_Ringing:
        return KSP_LS_RINGING;
    case S_State_In_Call:
    case S_State_Trans_To_On_Hold:
    case S_State_Far_End_Hold:
    case S_State_Encrypt_Trans:
        // A hold by the far end still shows as connected or conference; only a hold from this side
        // shows as hold.
        return hooks->IsLineInConference(m_line) ? KSP_LS_CONFERENCE : KSP_LS_CONNECTED;
    case S_State_On_Hold:
    case S_State_Trans_To_Off_Hold:
        return hooks->GetTransferredLine() == m_line ? KSP_LS_TRANSFER : KSP_LS_HOLD;
    case S_State_Conference_Hold:
        return KSP_LS_HOLD;
    case S_State_Call_End:
        // Causes without a case of their own show as an error: 12 gives network busy, for example,
        // while 11 falls to the default.
        switch (m_endCause)
        {
        case 0:
            return KSP_LS_DISCONNECTED;
        case 1:
            return KSP_LS_BUSY;
        case 2:
        case 3:
        case 12:
            return KSP_LS_NETWRK_BUSY;
        case 8:
            return KSP_LS_DECLINED;
        default:
            return KSP_LS_ERROR;
        }
    default:
        return KSP_LS_IDLE;
    }
}
