/*
 * Turns the RTP layer's stream reports into audio routing: a start feeds the codec from the
 * pager's session, a stop disconnects that session. The constructor opens the session with this
 * object as its listener and the destructor closes it. The started flag ties the two reports
 * together, so a stop without a start touches no routing.
 */
#include "KPPageReceiver.h"

#include "KPConfigAccessors.h"
#include "KPMediaHookController.h"
#include "KPSessionParts.h"
#include "KP_Debug_Groups.h"

KPPageReceiver::KPPageReceiver(Checks checks) : KP::KLog(KP::GetDebugGroup(KP::DG_page)), checks_(std::move(checks))
{
    // Both checks are filled in before CreateSession makes this object a listener, because
    // StartPaging calls them without testing whether they are set.
    if (!checks_.active_line)
        checks_.active_line = [] { return KPMediaHookController::instance()->GetActiveLine(); };
    if (!checks_.registrar_kind)
        checks_.registrar_kind = [] { return KP::GetSessionParts().manager->GetRegistrarKind(); };
    session_id_ = KP::GetSessionParts().rtp_manager->CreateSession(this);
    info("Pager created; id=%d", session_id_);
}

KPPageReceiver::~KPPageReceiver()
{
    KP::GetSessionParts().rtp_manager->DeleteSession(session_id_);
}

void KPPageReceiver::OnRtpStream(bool on)
{
    if (on)
        StartPaging();
    else
        StopPaging();
}

void KPPageReceiver::StartPaging()
{
    int page_mode = 0;
    bool server_set = false;
    {
        // The settings are copied so that the accessor is gone before the checks and the audio
        // manager are called.
        KP::sip_configReadAccessor sip;
        page_mode = sip->page_mode;
        server_set = sip->page_server_addr.length() != 0;
    }
    if (checks_.active_line() != 0 && page_mode == 0)
    {
        warning("Ignoring paging... There is an active call...");
        return;
    }
    if (checks_.registrar_kind() != 0)
    {
        warning("Ignoring paging... Not qv9000...");
        return;
    }
    if (!server_set)
    {
        warning("Ignoring paging... Page server address is not specified...");
        return;
    }
    if (started_.load())
    {
        info("Restarting paging...");
        StopPaging();
    }
    started_.store(true);
    KP::IAudioRouting& audio = *KP::GetSessionParts().audio;
    if (audio.IsConnected(KP::AP_Codec, 0))
        audio.ReplaceSrcByDst(KP::AP_Codec, 0, KP::AP_Rtp, session_id_, 0);
    else
        audio.ConnectRtp(session_id_);
    diag("Paging started.");
}

void KPPageReceiver::StopPaging()
{
    // Reads and clears the flag in one step, so of two stops only the first disconnects.
    if (!started_.exchange(false))
    {
        warning("Ignore stop paging request. It's not started.");
        return;
    }
    KP::GetSessionParts().audio->DiscRtpSrc(session_id_);
    diag("Paging stopped.");
}
