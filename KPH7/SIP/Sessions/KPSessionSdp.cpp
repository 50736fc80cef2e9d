// KPSession's side of the SDP offer and answer, of MIKEY and of the
// encryption of a call: which MIKEY message goes into which SDP, the
// remote media description and the RTP destination with the negotiated
// keys, the user's encryption switch and the encryption events. Runs on
// the SIP dispatch thread; the callers hold the activity lock.

#include "KPSession.h"

#include <string.h>

#include "KPMediaInfo.h"
#include "KPSessionParts.h"
#include "KP_Event_Names.h"
#include "KP_RTP_Monitor.h"
#include "mikey.h"

void KPSession::DrawStreamNumbers()
{
    KP::RandomBytes(&m_mikeyRand16, sizeof m_mikeyRand16);
    KP::RandomBytes(&m_mikeyRand32, sizeof m_mikeyRand32);
}

ESL_String KPSession::CreateMikeyRequest()
{
    DrawStreamNumbers();
    ESL_String text;
    // A failed creation gives the empty text, which the SDP setters skip.
    m_mikey->create_request(m_mikeyRand32, m_mikeyRand16, text);
    return text;
}

ESL_String KPSession::CreateMikeyResponse()
{
    // The numbers drawn when the request was read: the stream set up with
    // its keys since then already runs with them.
    ESL_String text;
    m_mikey->create_response(m_mikeyRand32, m_mikeyRand16, text);
    return text;
}

void KPSession::SetRemoteMedia(const KPMediaInfo* media)
{
    if (!media)
        return;
    m_remoteMedia = std::make_unique<KPMediaInfo>(*media);
    m_remoteMedia->sdp_origin = nullptr; // the message's; the text is kept apart
    diag("addrdup: set remote address to: %s", media->ToString().c_str());
}

void KPSession::SetDestination(KPMediaInfo& media)
{
    diag("SetDestination: %s", media.ToString().c_str());
    const unsigned char* tek = nullptr;
    const unsigned char* salt = nullptr;
    if (media.mikey.length() != 0)
    {
        // Not the answer to a request of ours: a request, which this side
        // answers. Its stream, set up below, takes its SSRC and first
        // sequence number now, and the response announces them (drawn
        // with the response, the stream had the last stream's, or zeros,
        // whose sequence number 0 the encryptor refuses).
        const bool answering = m_mikey->get_state() != MIKEY_SA::RequestSent;
        m_mikey->decode(media.mikey); // a failure leaves no keys, checked below
        if (answering)
            DrawStreamNumbers();
    }
    if (media.mikey.length() != 0 || media.encrypted)
    {
        // The SRTP contexts take a 16-octet master key and a 14-octet
        // master salt; anything else runs plain.
        if (m_mikey->is_established() && m_mikey->get_tek_len() == 16 && m_mikey->get_salt_len() == 14)
        {
            tek = m_mikey->get_tek();
            salt = m_mikey->get_salt();
        }
        if (!tek || !salt)
        {
            warning("SetDestination: no keys - encryption turned off");
            media.encrypted = 0;
            tek = nullptr;
            salt = nullptr;
        }
    }

    KP::RTPManager& rtp = *KP::GetSessionParts().rtp_manager;
    // The stream being replaced keeps its statistics.
    if (!m_rtpStopped)
        KP::RTP_Monitor::instance()->AddRecord(GetRtpInfo());

    if (!tek)
    {
        m_mikeyRand16 = 0;
        KP::RandomBytes(&m_mikeyRand32, sizeof m_mikeyRand32);
    }
    sockaddr_in remote;
    memset(&remote, 0, sizeof remote);
    remote.sin_family = AF_INET;
    remote.sin_port = media.remote_address.port;
    remote.sin_addr.s_addr = media.remote_address.address;
    rtp.SetDestination(m_rtpSession, remote, media.payload_type, m_mikeyRand16, m_mikeyRand32, tek,
                       salt);
    m_rtpStopped = 0;
}

void KPSession::RequestEncryptionChange(bool on)
{
    SetState(S_State_Encrypt_Trans);
    m_encryptRequested = on ? 1 : 0;
    Sdf_st_callObject* call = GetCallObject();
    // Kind 4: a new MIKEY request with the secure port and profile; kind 5:
    // the plain port and profile.
    if (!call ||
        !KP::GetSessionParts().manager->SendRequest(call, on ? 4 : 5, this, nullptr, nullptr))
        SetState(S_State_Error);
}

void KPSession::NotifyEncrypted(bool encrypted, bool by_far_end)
{
    diag("NotifyEncrypted: new=%d old=%d req=%d", encrypted ? 1 : 0, m_encrypted,
         m_encryptRequested);
    if (m_encryptRequested && !encrypted)
    {
        m_encryptMismatch = 1;
        warning("NotifyEncrypted: encryption upgrade request to remote party failed");
        PostTelephonyEvent(KP_Tel_Encrypt_Rejected_Ev_Type);
    }
    else if (encrypted)
        PostTelephonyEvent(KP_Tel_Encrypt_On_Ev_Type);
    else if (m_encrypted)
        PostTelephonyEvent(by_far_end ? KP_Tel_Encrypt_Far_Off_Ev_Type
                                      : KP_Tel_Encrypt_Off_Ev_Type);
    else if (!by_far_end)
        PostTelephonyEvent(KP_Tel_Encrypt_Off_Ev_Type);
    m_encrypted = encrypted ? 1 : 0;
    m_encryptRequested = 0;
}

ESL_String KPSession::GetSaltText()
{
    const int length = m_mikey->get_salt_len();
    const unsigned char* salt = m_mikey->get_salt();
    ESL_String text;
    if (!salt)
        return text;
    static const char digits[] = "0123456789ABCDEF";
    for (int i = 0; i < length; ++i)
    {
        text += digits[salt[i] >> 4];
        text += digits[salt[i] & 0xF];
    }
    return text;
}

KP::RtpInfo KPSession::GetRtpInfo()
{
    KP::RtpInfo record;
    memset(&record, 0, sizeof record);
    KP::GetSessionParts().rtp_manager->GetRtpInfo(record, m_rtpSession);
    record.line = m_line;
    return record;
}
