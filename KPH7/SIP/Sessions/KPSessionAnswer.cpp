// KPSession's answer to an incoming call and the SDP it writes into the
// transactions of its call: the MIKEY message, the local media port and
// the media profile; the test whether a re-INVITE changes nothing; the SIP
// address of a target. Runs on the SIP dispatch thread; the callers hold
// the activity lock.

#include "KPSession.h"

#include <stdlib.h>
#include <string.h>

#include "DelayedRequestProcessor.h"
#include "KPConfigAccessors.h"
#include "KPMediaInfo.h"
#include "KPSessionParts.h"
#include "profile_manager.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"
#include "sip_utils_dial.h"
#include "mikey.h"

namespace
{
// The SDP body of the message the transaction forms next (borrowed).
SipMsgBody* FormedSdp(Sdf_st_transaction* transaction)
{
    // Null also stands for a failed lookup, so callers need one check for both a missing
    // transaction and a missing SDP body.
    SipMsgBody* body = nullptr;
    if (!transaction || !GetFormedMessageBodyFromTransaction(transaction, SipSdpBody, &body))
        return nullptr;
    return body;
}

SipMsgBody* ServerBody(Sdf_st_callObject* call)
{
    // The server transaction carries our answers to the far end's requests; ClientBody below takes
    // the client transaction, which carries our own requests.
    return call ? FormedSdp(sdf_ivk_uaGetUasTransaction(call)) : nullptr;
}

SipMsgBody* ClientBody(Sdf_st_callObject* call)
{
    return call ? FormedSdp(sdf_ivk_uaGetUacTransaction(call)) : nullptr;
}
} // namespace

// Returns true on each path, so the result does not tell whether a 200 OK went out. A MIKEY
// request gets a MIKEY response, an INVITE without SDP may get our own offer of encryption, and an
// INVITE with media but no MIKEY gets just the local port filled in.
bool KPSession::AnswerCall()
{
    const KP::SessionParts& parts = KP::GetSessionParts();
    if (m_active == 0)
    {
        // The hook went off and on again before the answer.
        diag("AnswerCall ignored for session: %d (session is not active).", m_line);
        debug("Clear the session %d: hook flickering.", m_line);
        // The call object is fetched before Reset, which frees the key needed to find it; the
        // release itself is queued as a delayed request.
        if (Sdf_st_callObject* call = GetCallObject())
            parts.manager->AddDelayedRequest(new SipDelayedReq(SipDelayedReq::CallRelease, call));
        Reset();
        return true;
    }
    StopTone();
    Sdf_st_callObject* call = GetCallObject();
    if (!call)
    {
        SetState(S_State_Error);
        error("Call not found in hash");
        return true;
    }
    if (!m_mikey->is_idle())
    {
        // The INVITE carried a MIKEY request.
        SetMikeyMsgInSrvTran(call, CreateMikeyResponse());
    }
    else if (!m_remoteMedia)
    {
        diag("mikey is idle, empty INVITE");
        int policy = 0;
        {
            // The accessor lives in this block alone, so it is gone before CreateMikeyRequest
            // runs.
            KP::sip_configReadAccessor sip;
            policy = sip->encryption;
        }
        // Policies 0 and 2 offer encryption themselves: the answer becomes
        // the offer.
        if (policy == 0 || policy == 2)
        {
            diag("create mikey request");
            const ESL_String request = CreateMikeyRequest();
            // An association that makes no request leaves the answer plain:
            // a secure port without keys would lose the call's media.
            if (request.length() != 0)
            {
                // Set before the port is written below, because GetLocalMediaPort() picks the
                // secure or the plain port by m_encrypted.
                m_encrypted = 1;
                m_encryptRequested = 1;
                SetMikeyMsgInSrvTran(call, request);
            }
            else
                warning("AnswerCall: no mikey request - encryption turned off");
        }
    }
    SetLocalMediaPortInSrvTran(call);
    // Comes last, because the port and any MIKEY text must be in the formed body before the 200 OK
    // leaves.
    parts.manager->Send200OnInvite(call, false);
    return true;
}

bool KPSession::IsKeepAlive(Sdf_st_callObject* call, const KPMediaInfo* media)
{
    SdpOrigin* received = call ? GetSdpOriginFromTransaction(0, call) : nullptr;
    // The origin is turned into a separate text, so the toolkit's object can be freed at once;
    // without an origin the text is null and the test fails.
    char* origin = FormatSdpOrigin(received);
    if (received)
        sip_freeSdpOrigin(received);
    debug("IsKeepAlive Got sdp origin: %s(%s)", origin ? origin : "null",
          m_sdpOrigin ? m_sdpOrigin.get() : "null");
    bool same = false;
    if (origin && m_sdpOrigin)
    {
        same = strcmp(origin, m_sdpOrigin.get()) == 0;
        if (!same)
            debug("sdp origin has changed");
    }
    free(origin);
    // Without a description of our own to compare with, nothing is kept.
    if (!same || !media || !m_remoteMedia)
        return false;
    // A matching origin alone is not enough. Encryption is compared as yes or no, so the values 1
    // and 2 would count as equal.
    return media->remote_address.port == m_remoteMedia->remote_address.port &&
           media->remote_address.address == m_remoteMedia->remote_address.address &&
           (media->encrypted != 0) == (m_remoteMedia->encrypted != 0);
}

void KPSession::SetMikeyMsgInSrvTran(Sdf_st_callObject* call, const char* mikey)
{
    SipMsgBody* body = ServerBody(call);
    if (!body)
    {
        error("Unable to get message body from transaction. Session: %d.", m_line);
        return;
    }
    SetMikeyMsgInMsgBody(body, mikey, 0);
    diag("SetMikeyMsgInSrvTran: done");
}

void KPSession::SetLocalMediaPortInSrvTran(Sdf_st_callObject* call)
{
    const ESL_UINT16 port = GetLocalMediaPort();
    if (SipMsgBody* body = ServerBody(call))
        SetMediaPortInMsgBody(body, port, 0);
    else
        error("Unable to get message body from transaction. Session: %d.", m_line);
    diag("SetLocalMediaPortInSrvTran: %d", port);
}

void KPSession::SetLocalMediaProtoInSrvTran(Sdf_st_callObject* call)
{
    // Follows m_encrypted just as the port does, so port and profile agree as long as the flag
    // does not change between the two calls.
    const ESL_String proto = GetLocalMediaProto();
    if (SipMsgBody* body = ServerBody(call))
        SetMediaProtocolInMsgBody(body, proto, 0);
    else
        error("Unable to get message body from transaction. Session: %d.", m_line);
    diag("SetLocalMediaProtoInSrvTran: %s", proto.c_str());
}

void KPSession::SetLocalMediaPortInClientTran(Sdf_st_callObject* call)
{
    // Has to run before the request is sent, since it edits the body that the client transaction
    // has formed for it.
    const ESL_UINT16 port = GetLocalMediaPort();
    if (SipMsgBody* body = ClientBody(call))
        SetMediaPortInMsgBody(body, port, 0);
    else
        error("Unable to get message body from transaction. Session: %d.", m_line);
    diag("SetLocalMediaPortInClientTran: %d", port);
}

ESL_String KPSession::MakeSipAddress(const char* target)
{
    if (!target)
        target = "";
    ESL_String host;
    ESL_UINT16 port = 0;
    if (KPProfileManager* profiles = KP::GetSessionParts().profiles)
    {
        // The guard covers both the lookup of the profile and the reading of its proxy.
        KPProfileManager::Guard guard(*profiles);
        Sdf_st_transportInfo* info = nullptr;
        Sdf_st_error err{};
        Sdf_st_initData* profile = profiles->GetProfile(0);
        if (profile && sdf_ivk_uaGetOutboundProxyInfoFromInitData(profile, &info, &err) && info)
        {
            // Host and port are read out before the info is freed.
            host = info->pIp ? info->pIp : "";
            port = info->dPort;
            sdf_ivk_uaFreeTransportInfo(info);
        }
    }
    ESL_String proxy(host);
    // 5060 is the SIP default and is left out, as are ports up to 1024: 5070 gives ":5070", 1024
    // gives nothing.
    if (port > 1024 && port != 5060)
    {
        ESL_String number;
        number.format(":%u", static_cast<unsigned>(port));
        proxy += number;
    }
    ESL_String address;
    if (IsAllDigits(target))
    {
        address = "sip:";
        address += target;
        address += "@";
        address += proxy;
        return address;
    }
    if (!strstr(target, "sip:"))
        address = "sip:";
    address += target;
    if (!strchr(target, '@'))
    {
        address += "@";
        address += proxy;
    }
    return address;
}

char* KPSession::FormatSdpOrigin(SdpOrigin* origin)
{
    if (!origin)
        return nullptr;
    // These start as null because the getters' results are not checked; a part that a getter does
    // not set then counts as missing.
    const char* user = nullptr;
    const char* session = nullptr;
    const char* version = nullptr;
    const char* address = nullptr;
    sdp_getUserFromOrigin(origin, &user, nullptr);
    sdp_getSessionIdFromOrigin(origin, &session, nullptr);
    sdp_getVersionFromOrigin(origin, &version, nullptr);
    sdp_getAddrFromOrigin(origin, &address, nullptr);
    ESL_String text;
    text.format("%s %s %s %s", user ? user : "", session ? session : "", version ? version : "",
                address ? address : "");
    // The copy outlives both the local string and the origin, and the caller must release it with
    // free, as IsKeepAlive does.
    return strdup(text.c_str());
}
