// KPSession: the offer/answer exchange of a call: a new INVITE offered to
// the line, an INVITE that replaces the line's call, a re-INVITE from the
// far end, the ACK of our 200 OK and the 200 OKs on our INVITE and re-INVITE.

#include <cstdlib>
#include <cstring>
#include <string>

#include "HookEvent.h"
#include "KPConfigAccessors.h"
#include "KPMediaHookController.h"
#include "KPSession.h"
#include "KPSessionParts.h"
#include "KP_Event_Names.h"
#include "KP_UIEvent.h"
#include "KP_UIManager.h"
#include "KPMediaInfo.h"
#include "mikey.h"
#include "sdf/sdf_callobject.h"
#include "sdf/sdf_message.h"
#include "sdf/sdf_sdp.h"
#include "sip_utils.h"

namespace
{

// Returns a copy, so no accessor stays open while the caller acts on it. Under 2 a plain far end
// is refused, under 3 an encrypted one.
int EncryptionPolicy()
{
    KP::sip_configReadAccessor sip;
    return sip->encryption;
}

// The far end holds us: a zero port, the null address or any direction but
// send-and-receive.
bool OffersHold(const KPMediaInfo* media)
{
    // An INVITE without SDP offers nothing, so it is no hold.
    if (!media)
        return false;
    return media->remote_address.port == 0 || media->remote_address.address == 0 ||
           media->direction != 3;
}

} // namespace

// Remembers the far end's SDP origin as text. The one in the media wins; without it the call's
// transaction is asked, the client one for answers to our INVITE and the server one for INVITEs we
// received. If neither has one, the stored origin is cleared.
void KPSession::TakeSdpOrigin(Sdf_st_callObject* call, const KPMediaInfo* media, bool client)
{
    char* origin = nullptr;
    if (media && media->sdp_origin)
        origin = FormatSdpOrigin(media->sdp_origin);
    else if (SdpOrigin* received = call ? GetSdpOriginFromTransaction(client ? 1 : 0, call) : nullptr)
    {
        origin = FormatSdpOrigin(received);
        // This one was handed to us and is released here, while the origin inside the media is
        // left alone.
        sip_freeSdpOrigin(received);
    }
    // m_sdpOrigin owns the text from here on; the local pointer stays valid for the log line.
    m_sdpOrigin.reset(origin);
    debug(client ? "Got sdp origin from client transaction: %s"
                 : "Got sdp origin from server transaction: %s",
          origin ? origin : "null");
}

void KPSession::TakeRemoteMedia(KPMediaInfo& media)
{
    SetDestination(media);
    SetRemoteMedia(&media);
}

// Takes over a call the far end placed: its From is our remote party and its To our local one.
// Missing party information is tolerated, but without a key the session could never find the call
// again. In that case the call is freed and false returned, so the caller must not touch it any
// more.
bool KPSession::TakePartiesAndKey(Sdf_st_callObject* call)
{
    Sdf_st_error err{};
    Sdf_st_nameInfo* from = nullptr;
    if (sdf_ivk_uaGetFromInfoFromCallObject(call, &from, &err) && from)
    {
        SetRemotePartyFromNameInfo(from);
        sdf_ivk_uaFreeNameInfo(from);
    }
    Sdf_st_nameInfo* to = nullptr;
    if (sdf_ivk_uaGetToInfoFromCallObject(call, &to, &err) && to)
    {
        SetLocalPartyFromNameInfo(to);
        sdf_ivk_uaFreeNameInfo(to);
    }
    Sdf_st_callObjectKey* key = nullptr;
    if (!sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, &err) || !key)
    {
        error("Failed to get call object key from call object. Session: %d", m_line);
        sdf_ivk_uaFreeCallObject(&call);
        return false;
    }
    // Allocated with the toolkit's allocator and given to the session by SetCallKey, together with
    // the key inside it.
    auto* record = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
    record->key = key;
    record->message = nullptr;
    SetCallKey(record);
    return true;
}

// Puts an offered call on the line: parties and key first, then the ringing state and its event,
// then the media, and last the sound. Nothing is answered here; that waits for a hook or a key.
void KPSession::ProcessIncomingInvite(Sdf_st_callObject* call, KPMediaInfo* media)
{
    Guard active(m_activeLock);
    // Stays true when the call has no From information. With From information the name must
    // contain "e:", so a From without a name counts as not internal.
    bool internal = true;
    {
        Sdf_st_error err{};
        Sdf_st_nameInfo* from = nullptr;
        if (sdf_ivk_uaGetFromInfoFromCallObject(call, &from, &err) && from)
        {
            internal = from->pName && std::strstr(from->pName, "e:") != nullptr;
            sdf_ivk_uaFreeNameInfo(from);
        }
    }
    // The From had to be read before this, since a failure here frees the call.
    if (!TakePartiesAndKey(call))
        return;

    KP::GetTimeOfDay(&m_offerTime);
    SetState(S_State_Ringing);
    PostTelephonyEvent(KP_Tel_Ringing_Ev_Type);
    // An INVITE without SDP leaves this to NotifyAckReceived, which takes the media that comes
    // with the ACK.
    if (media)
    {
        TakeRemoteMedia(*media);
        TakeSdpOrigin(call, media, false);
        NotifyEncrypted(media->encrypted != 0, false);
    }

    // Only the active session rings with a tone; otherwise the second-call ring is played.
    if (m_active == 1)
    {
        bool distinctive;
        {
            KP::audio_infoReadAccessor audio;
            distinctive = audio->distinctive_ring;
        }
        // Tone 1 needs both an internal caller and the distinctive ring setting; any other
        // combination gives tone 0.
        StartTone(internal && distinctive ? 1 : 0);
    }
    else
        PlaySecondCallRing();
}

// Swaps the line's call for a new one. A connected call gets a BYE and the new one is answered at
// once; a ringing call is declined with 603 and the new one rings on in its place. In any other
// state the new call is declined and the old one stays.
void KPSession::ReplaceCall(Sdf_st_callObject* call, KPMediaInfo* media)
{
    Guard active(m_activeLock);
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    Sdf_st_callObject* old = GetCallObject();
    if (!old)
    {
        error("Unable to replace call: original call object not found.");
        return;
    }
    const bool connected =
        m_state == S_State_In_Call || m_state == S_State_Far_End_Hold || m_state == S_State_On_Hold;
    if (connected)
    {
        manager.SendRequest(old, 0, this, nullptr, nullptr);
        // Dropped only after the BYE, which still needs the old call.
        SetCallKey(nullptr);
        StopTransmission();
    }
    else if (m_state == S_State_Ringing)
        manager.SendResponse(old, "INVITE", 603);
    else
    {
        manager.SendResponse(call, "INVITE", 603);
        return;
    }

    if (!TakePartiesAndKey(call))
        return;
    if (media)
    {
        TakeRemoteMedia(*media);
        TakeSdpOrigin(call, media, false);
        NotifyEncrypted(media->encrypted != 0, true);
    }
    if (connected)
    {
        // The user was already talking, so there is no ringing phase. As the state is In_Call when
        // the ACK arrives, NotifyAckReceived does not restart the talk time or post a second
        // connected event.
        AnswerCall();
        SetState(S_State_In_Call);
    }
}

// Sorts a re-INVITE into keep-alive, changed or resumed media, and hold. Whichever it is, the
// local media is written into the server transaction and a 200 OK goes out, even when the new
// media was refused.
void KPSession::ProcessReInvite(Sdf_st_callObject* call, KPMediaInfo* media)
{
    Guard active(m_activeLock);
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    if (media)
    {
        diag("Received re-Invite from %s", media->ToString().c_str());
        // Another packet time is a hint: we go on sending 20 ms packets.
        if (media->frame_size != 20)
            info("Reinvite asks for %d ms packets; sending 20 ms.", media->frame_size);
    }

    bool held = false;
    // A keep-alive leaves media and state alone but still gets its 200 OK. Missing media is not a
    // hold, so it takes the middle branch.
    if (IsKeepAlive(call, media))
        diag("Ignoring keep alive packet.");
    else if (!OffersHold(media))
    {
        info("Audio source changed (possible far end off-hold). Session: %d.", m_line);
        StopTransmission();
        TakeSdpOrigin(call, media, false);
        if (media)
        {
            const bool encrypted = media->encrypted != 0;
            const int policy = EncryptionPolicy();
            // In a conference the encryption must stay as it is: with m_encrypted 0, an encrypted
            // offer is refused. Outside one only policies 2 and 3 object. A refusal keeps the
            // previous remote media.
            const bool refused = (InConference() && encrypted != (m_encrypted != 0)) ||
                                 (policy == 2 && !encrypted) || (policy == 3 && encrypted);
            if (refused)
                warning("NotifyReInvite: remote party tried to change conference encryption.");
            else
            {
                TakeRemoteMedia(*media);
                NotifyEncrypted(encrypted, true);
            }
        }
        // Other states, such as our own hold, are not changed by the far end resuming.
        if (m_state == S_State_Far_End_Hold)
            SetState(S_State_In_Call);
    }
    else
    {
        // The media cannot be null in this branch, as OffersHold is false for null.
        held = true;
        info("Far end put us on-hold. Session: %d.", m_line);
        // A null address outranks the direction: direction 0 with address 0 ends in the last
        // branch, which closes RTP instead of only stopping the sending.
        if (media->direction == 0 && media->remote_address.address != 0)
            ResetSending(0);
        else if (media->direction == 1 && media->remote_address.address != 0)
            ResetRecving(0);
        else if (media->direction == 2 || media->remote_address.address == 0)
        {
            StopTransmission();
            CloseRtp();
        }
        // The destination is not updated as TakeRemoteMedia would do, because a hold may carry a
        // null address.
        SetRemoteMedia(media);
        TakeSdpOrigin(call, media, false);
        if (m_state == S_State_In_Call)
            SetState(S_State_Far_End_Hold);
    }

    // Has to precede Send200OnInvite, which answers on this transaction.
    SetLocalMediaProtoInSrvTran(call);
    SetLocalMediaPortInSrvTran(call);
    // An encrypted offer with a MIKEY message gets our response once the exchange is established.
    // When the far end sent no SDP, our 200 OK carries the offer, so an encrypted session starts
    // with a MIKEY request of its own.
    if (media && media->encrypted && media->mikey.length() != 0 && m_mikey->is_established())
    {
        const ESL_String response = CreateMikeyResponse();
        SetMikeyMsgInSrvTran(call, response.c_str());
    }
    else if (!media && m_encrypted)
    {
        const ESL_String request = CreateMikeyRequest();
        SetMikeyMsgInSrvTran(call, request.c_str());
    }
    manager.Send200OnInvite(call, held);
}

// Completes a call we answered. Only an ACK that finds the session ringing starts the talk time
// and marks the call as answered; the ACK of a later re-INVITE skips that part.
void KPSession::NotifyAckReceived(Sdf_st_callObject*, KPMediaInfo* media)
{
    Guard active(m_activeLock);
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    if (m_state == S_State_Ringing)
    {
        SetState(S_State_In_Call);
        StartTalkTime();
        KP::GetTimeOfDay(&m_connectTime);
        if (!InConference())
            PostTelephonyEvent(KP_Tel_Connected_Ev_Type);
        // The session's own lock covers the remote party while it is read.
        Guard guard(*this);
        manager.MarkAnsweredCall(m_remoteParty);
    }
    // An ACK brings media when the INVITE had none and our 200 OK made the offer.
    if (media)
    {
        TakeRemoteMedia(*media);
        NotifyEncrypted(media->encrypted != 0, false);
        if (m_encryptMismatch)
        {
            // Cleared before acting, so that one mismatch is handled once. Policy 2 does not
            // accept a plain call and ends it with failure 11; otherwise the call falls back to
            // plain.
            m_encryptMismatch = 0;
            if (EncryptionPolicy() == 2)
            {
                if (m_state == S_State_In_Call)
                    if (Sdf_st_callObject* main = GetCallObject())
                        manager.SendRequest(main, 0, this, nullptr, nullptr);
                NotifyCallFailed(11, nullptr);
                return;
            }
            RequestEncryptionChange(false);
        }
    }
    // The state is tested again because the fallback above can move the call to Encrypt_Trans,
    // where NotifyReInviteAccepted starts the media.
    if (m_active == 1 && m_state == S_State_In_Call)
        StartMedia();
}

// Completes a call we placed: acknowledges the 200 OK, reports the result to an auxiliary call if
// there is one, then takes the media and starts it or settles an encryption mismatch.
void KPSession::NotifyInviteAccepted(Sdf_st_callObject* call, KPMediaInfo* media)
{
    Guard active(m_activeLock);
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    // The OK can arrive after the user has hung up. SIP still requires the ACK, and only then is
    // the unwanted call ended with a BYE.
    if (m_state != S_State_Trying)
    {
        warning("Far end OK on INVITE: wrong state. Session: %d.", m_line);
        manager.SendAck(call);
        manager.SendRequest(call, 0, this, nullptr, nullptr);
        return;
    }
    TakeSdpOrigin(call, media, true);
    char* status = nullptr;
    {
        Sdf_st_error err{};
        SipMessage* response =
            call ? sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call)) : nullptr;
        // The text is allocated by the toolkit and freed below. Failing to get it costs only the
        // report to the auxiliary call.
        if (!response || !sip_getStatusLineAsString(response, &status, &err))
        {
            error("sip_getStatusLineAsString failure");
            status = nullptr;
        }
    }
    SetState(S_State_In_Call);
    manager.SendAck(call);

    // The auxiliary call learns how the INVITE went from a message whose body is the status line,
    // for example "SIP/2.0 200 OK" and its line end.
    if (m_auxCallKey && status)
    {
        Sdf_st_callObject* aux = GetCallObject(true);
        if (!aux)
        {
            error("Error: aux call not found by key. Session %d.", m_line);
            sdf_memfree(status);
            return;
        }
        // The sipfrag's status line ends in its CRLF (RFC 3420, RFC 3515 2.4.5).
        const std::string fragment = std::string(status) + "\r\n";
        manager.SendRequest(aux, 6, this, "Event: refer\r\nContent-Type: message/sipfrag",
                            fragment.c_str());
    }
    sdf_memfree(status);

    StartTalkTime();
    KP::GetTimeOfDay(&m_connectTime);
    PostTelephonyEvent(InConference() ? KP_Tel_Conf_Started_Ev_Type : KP_Tel_Connected_Ev_Type);
    if (media)
    {
        TakeRemoteMedia(*media);
        NotifyEncrypted(media->encrypted != 0, false);
    }
    if (!m_encryptMismatch)
    {
        if (m_active == 1)
        {
            // Whatever is already being sent stops first, so that StartMedia begins with the media
            // just taken.
            StopTransmission();
            StartMedia();
        }
    }
    else
    {
        m_encryptMismatch = 0;
        // A plain call is tried only if the policy permits it and the retry is still allowed;
        // otherwise the call fails with code 11.
        if (EncryptionPolicy() == 2 || !m_encryptRetryAllowed)
        {
            NotifyCallFailed(11, nullptr);
            return;
        }
        RequestEncryptionChange(false);
    }
    // The retry is allowed again for later calls; the failure path above returns before this.
    m_encryptRetryAllowed = 1;
}

// Finishes the change that the transitional state stands for: hold, retrieve or encryption. In any
// other state the answer is merely stored and acknowledged.
void KPSession::NotifyReInviteAccepted(Sdf_st_callObject* call, KPMediaInfo* media)
{
    Guard active(m_activeLock);
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    diag("NotifyReInviteAccepted");
    SetRemoteMedia(media);
    switch (m_state)
    {
    case S_State_Trans_To_On_Hold:
    {
        diag("encrypted: %d", m_encrypted);
        KPMediaHookController* hooks = KPMediaHookController::instance();
        hooks->ToggleHold(m_line);
        SetState(S_State_On_Hold);
        // While this is 0, ProcessHook ignores a hook on the held line.
        m_active = 0;
        StopTransmission();
        KP::GetTimeOfDay(&m_holdTime);
        PostTelephonyEvent(KP_Tel_OnHold_Ev_Type);
        if (hooks->GetTransferredLine() == m_line)
        {
            // The transferred call is held: the consult line goes off hook
            // with dial tone.
            KP::GetSessionParts().ui_manager->PostEvent(new KP::KeyEvent(0, BN_SOFT_HOOK), false);
            if (KPbaseSession* consult = KP::GetSessionParts().lines->GetSession(
                    hooks->GetTransferConsultLine()))
            {
                // Activated before the hook, which carries no number, so an idle consult line goes
                // to Dialing with dial tone.
                consult->SetActive(1);
                HookEvent off_hook(BN_HOOK, nullptr, -1);
                consult->ProcessHook(&off_hook);
            }
        }
        break;
    }
    case S_State_Trans_To_Off_Hold:
        if (media)
        {
            SetDestination(*media);
            NotifyEncrypted(media->encrypted != 0, false);
        }
        // The state is set before the media starts. An inactive session resumes the call without
        // media.
        SetState(S_State_In_Call);
        if (m_active == 1)
            StartMedia();
        PostTelephonyEvent(KP_Tel_OffHold_Ev_Type);
        break;
    case S_State_Encrypt_Trans:
    {
        // Copied before NotifyEncrypted runs, so the choices below rest on what was asked for.
        const bool requested = m_encryptRequested != 0;
        // Nothing is sent while the destination and the encryption change; sending resumes at the
        // end of this case.
        if (m_active == 1)
            StopTransmission();
        TakeSdpOrigin(call, media, true);
        if (media)
        {
            // If we asked for plain and the answer is encrypted, the old destination is kept.
            if (!media->encrypted || requested)
                SetDestination(*media);
            NotifyEncrypted(media->encrypted != 0, false);
        }
        SetState(S_State_In_Call);
        // Only switching encryption on concerns the conference as a whole; switching it off is not
        // reported to the other lines.
        const bool in_conference = requested && InConference();
        if (!m_encryptMismatch)
        {
            if (in_conference)
                KP::GetSessionParts().lines->NotifyConfEncryptTrans(m_line, true);
        }
        else
        {
            m_encryptMismatch = 0;
            // In a conference the lines are told of the failure and no fallback starts here. A
            // call on its own goes back to plain.
            if (in_conference)
                KP::GetSessionParts().lines->NotifyConfEncryptTrans(m_line, false);
            else
                RequestEncryptionChange(false);
        }
        if (m_active == 1)
            StartMedia();
        break;
    }
    default:
        break;
    }
    // Reached from each case, so the 200 OK is acknowledged whatever the state was.
    manager.SendAck(call);
}
