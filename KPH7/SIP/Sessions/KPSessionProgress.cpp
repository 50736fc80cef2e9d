// KPSession: the far end ringing, hanging up or cancelling, and a failed
// INVITE with its one retry under the other encryption.

#include "KPConfigAccessors.h"
#include "KPMediaHookController.h"
#include "KPSession.h"
#include "KPSessionParts.h"
#include "KP_Event_Names.h"
#include "mikey.h"

void KPSession::NotifyFarEndRinging(Sdf_st_callObject*)
{
    Guard active(m_activeLock);
    if (m_state != S_State_Trying)
    {
        info("Far end ringing notification ignored: wrong state. Session: %d.", m_line);
        return;
    }
    m_farEndRinging = 1;
    PostTelephonyEvent(KP_Tel_Proceeding_Ev_Type, 0);
    if (m_callKind != CK_Park)
        StartTone(3);
}

void KPSession::NotifyCallTerminated(Sdf_st_callObject* call)
{
    Guard active(m_activeLock);
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    if (call && m_auxCallKey && GetCallObject(true) == call)
    {
        debug("Freeing aux call object.");
        SetCallKey(nullptr, true);
        manager.RemoveCall(call);
        return;
    }
    StopTalkTime();
    SetState(S_State_Call_End);
    if (m_active == 1 && !InConference())
    {
        StopTransmission();
        CloseRtp();
        MarkCallEnd();
        PostTelephonyEvent(KP_Tel_FarEndDisconnect_Ev_Type);
        StartTone(5);
    }
    else
        Reset();
    if (call)
        manager.RemoveCall(call);
}

void KPSession::NotifyCancelReceived(Sdf_st_callObject* call)
{
    Guard active(m_activeLock);
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    switch (m_state)
    {
    case S_State_Ringing:
    {
        KPMediaHookController* hooks = KPMediaHookController::instance();
        if (hooks->IsLineActive(m_line))
        {
            warning("CANCEL ignored: final response on INVITE has been sent already.");
            return;
        }
        manager.SendResponse(call, "INVITE", 487);
        {
            Guard guard(*this);
            manager.MarkMissedCall(m_remoteParty);
        }
        hooks->ClearRinging(m_line);
        Reset();
        break;
    }
    case S_State_In_Call:
    case S_State_Far_End_Hold:
        manager.SendResponse(call, "INVITE", 487);
        break;
    default:
        warning("Can not cancel session(%d), not in ringing state.", m_line);
        break;
    }
}

void KPSession::NotifyCallFailed(int code, Sdf_st_callObject* call)
{
    Guard active(m_activeLock);
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    // The failure's ACK is the INVITE transaction's, which the toolkit sent
    // before the failure came here (RFC 3261 17.1.1.3); a second one from
    // here would be a stray ACK on the wire.

    if (code == 10 && !call)
    {
        // The far end refused our REFER: the consult call goes on, the
        // user only hears of the failed transfer.
        PostTelephonyEvent(KP_Tel_Proceeding_Ev_Type, 10);
        return;
    }
    if (m_state == S_State_Trans_To_On_Hold && code != 12)
    {
        error("NotifyCallFailed: Failed to put line %d on hold.", m_line);
        RestoreState();
        KPMediaHookController* hooks = KPMediaHookController::instance();
        if (hooks->GetTransferredLine() == m_line)
            hooks->CancelTransferConsult();
        m_failCode = 9;
        PostTelephonyEvent(KP_Tel_Proceeding_Ev_Type, 9);
        return;
    }
    if (m_state == S_State_Encrypt_Trans)
    {
        error("NotifyCallFailed: Failed to change encryption to %s.",
              m_encryptRequested ? "On" : "Off");
        RestoreState();
        if (m_encryptRequested)
        {
            PostTelephonyEvent(KP_Tel_Encrypt_Rejected_Ev_Type);
            // A refused re-INVITE fails the conference's change as a plain
            // answer would, so the lines that changed go back and the
            // conference never mixes encrypted and plain calls.
            if (InConference())
                KP::GetSessionParts().lines->NotifyConfEncryptTrans(m_line, false);
        }
        return;
    }

    m_mikey->reset();
    int policy;
    {
        KP::sip_configReadAccessor sip;
        policy = sip->encryption;
    }
    if (code == 3 && m_encryptRetryAllowed && manager.GetProxyState() == 0 && policy != 2 &&
        policy != 3)
    {
        debug("Retrying call with different encryption settings.");
        m_encryptRetryAllowed = 0;
        m_encrypted = m_encrypted ? 0 : 1;
        m_encryptRequested = m_encrypted;
        m_callKind = CK_Replaced;
        const ESL_String destination = m_destination;
        MakeCall(destination.c_str());
        m_callKind = CK_Ordinary;
    }
    else if (m_active == 1)
    {
        // An encrypted offer the far end could not take, with no plain
        // attempt left: the user hears that the far end refused the
        // encryption, not that the network is busy.
        if (code == KP_FC_NotAcceptable && m_encrypted)
            code = KP_FC_EncryptionRejected;
        StopTransmission();
        StartTone(code == 1 ? 5 : 6);
        m_endCause = code;
        m_failCode = code;
        if (m_state == S_State_In_Call && !call)
            if (Sdf_st_callObject* main = GetCallObject())
                manager.SendRequest(main, 0, this, nullptr, nullptr);
        SetState(S_State_Call_End);
        MarkCallStart();
        PostTelephonyEvent(KP_Tel_Proceeding_Ev_Type, code);
    }
    else
    {
        SetState(S_State_Error);
        Reset();
    }
    if (call)
        manager.RemoveCall(call);
}

void KPSession::NotifyCancelCompleted(Sdf_st_callObject*)
{
    info("NotifyCancelCompleted ignored");
}
