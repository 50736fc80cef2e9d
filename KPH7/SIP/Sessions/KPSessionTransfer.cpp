// KPSession: call transfer on both sides (RFC 3515 REFER with RFC 3891
// Replaces), call park by transfer to the park extension, and following a
// 3xx redirection of our INVITE.
//
// All of it runs on the SIP dispatch thread. NotifyParked sleeps that
// thread for 200 ms in all while the confirmation tones play.

#include <string.h>

#include <chrono>
#include <string>
#include <thread>

#include "HookEvent.h"
#include "KPMediaHookController.h"
#include "KPSession.h"
#include "KPSessionParts.h"
#include "KP_Event_Names.h"
#include "KP_UIManager.h"
#include "TelephonyEvent.h"
#include "profile_manager.h"
#include "sdf/sdf_callobject.h"
#include "sdf/sdf_forming.h"
#include "sdf/sdf_headers.h"
#include "sdf/sdf_initdata.h"
#include "sip_utils.h"
#include "sip_utils_dial.h"

namespace
{

const ESL_UINT16 kTransferDefaultSipPort = 5060;
// The local confirmation of a park: "#" twice, 90 ms each.
const int kParkToneMs = 90;
const int kParkEventDelayMs = 110;

bool IsDigitsOnly(const char* text)
{
    if (!text || !*text)
        return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    return true;
}

// A Refer-To value: an address with headers or parameters goes in angle
// brackets, or the peer takes its "?Replaces=..." for the REFER's own
// parameters and dials a broken address (RFC 3261 20: name-addr form).
std::string ReferToValue(const std::string& address)
{
    if (address.find_first_of(";?,") == std::string::npos)
        return address;
    return "<" + address + ">";
}

// Each "%3B" becomes ";" and each "%3D" becomes "=" (upper case only: a
// peer that escapes in lower case gets its text as written).
std::string DecodeReplacesEscapes(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text.compare(i, 3, "%3B") == 0)
        {
            out += ';';
            i += 2;
        }
        else if (text.compare(i, 3, "%3D") == 0)
        {
            out += '=';
            i += 2;
        }
        else
            out += text[i];
    }
    return out;
}

bool HasControlCharacter(const std::string& text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// A Call-ID or tag as a URI header value (RFC 3261 25.1: hvalue); "@"
// and the other reserved characters become %XX escapes.
std::string EscapeHeaderValue(const std::string& text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text)
    {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || strchr("-_.!~*'()[]/?:+$", c);
        if (plain && c != 0)
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
    }
    return out;
}

// The first tag of a From or To header; empty without one.
std::string TagOf(SipHeader* header)
{
    const Sdf_ty_s8bit* tag = nullptr;
    Sdf_st_error err{};
    if (!header || !sip_getTagAtIndexFromAddrHdr(header, &tag, 0, &err) || !tag)
        return std::string();
    return tag;
}

// The headers part of the Refer-To URI ("Replaces=..." after the "?") as
// the far end wrote it: the parsed URL's text has its escapes rewritten.
std::string UrlHeadersAsWritten(SipHeader* refer_to, SipUrl* url)
{
    const Sdf_ty_s8bit* value = nullptr;
    Sdf_st_error err{};
    if (sip_getValueFromHeader(refer_to, &value, &err) && value)
    {
        std::string uri = value;
        const size_t open = uri.find('<');
        if (open != std::string::npos)
        {
            const size_t close = uri.find('>', open);
            uri = uri.substr(open + 1, close == std::string::npos ? std::string::npos
                                                                   : close - open - 1);
        }
        const size_t at = uri.find('@');
        const size_t question = uri.find('?', at == std::string::npos ? 0 : at);
        return question == std::string::npos ? std::string() : uri.substr(question + 1);
    }
    const Sdf_ty_s8bit* headers = nullptr;
    if (sip_getHeadersFromUrl(url, &headers, &err) && headers)
        return headers;
    return std::string();
}

// What a REFER could not give: the text that is logged.
struct ReferFailure
{
    const char* text;
};

} // namespace

bool KPSession::IsAuxCall(Sdf_st_callObject* call)
{
    if (!call || !m_auxCallKey || !m_auxCallKey->key)
        return false;
    Sdf_st_callObjectKey* key = nullptr;
    Sdf_st_error err{};
    if (!sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, &err) || !key)
        return false;
    SipCallKey record{key, nullptr};
    const bool same = CompareCallKeys(&record, m_auxCallKey) == 0;
    sdf_ivk_uaFreeCallObjectKey(&key);
    return same;
}

void KPSession::ProcessRefer(Sdf_st_callObject* call)
{
    Guard active(m_activeLock);
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    SipHeader* refer_to = nullptr;
    SipAddrSpec* spec = nullptr;
    SipUrl* url = nullptr;
    auto release = [&]
    {
        if (url)
            sip_freeSipUrl(url);
        if (spec)
            sip_freeSipAddrSpec(spec);
        if (refer_to)
            sip_freeSipHeader(refer_to);
        url = nullptr;
        spec = nullptr;
        refer_to = nullptr;
    };

    std::string target;
    std::string replaces;
    try
    {
        if ((m_state != S_State_In_Call && m_state != S_State_Far_End_Hold) ||
            KPMediaHookController::instance()->IsLineInConference(m_line))
            throw ReferFailure{"Rejecting REFER: session is in wrong state."};

        Sdf_st_error err{};
        Sdf_st_transaction* received =
            call ? sdf_ivk_uaGetServerTransactionOfMethod(call, "REFER") : nullptr;
        if (call && !received)
            received = sdf_ivk_uaGetUasTransaction(call);
        SipMessage* request = sdf_ivk_uaGetSipMessageFromTransaction(received);
        if (!request || !sip_getHeader(request, SipHdrTypeReferTo, &refer_to, &err) || !refer_to)
            throw ReferFailure{"Failed to extract Refer-To header from call object."};
        if (!sip_getAddrSpecFromAddrHdr(refer_to, &spec, &err) || !spec)
            throw ReferFailure{"Failed to extract address spec from Refer-To header."};
        en_AddrType type = SipAddrReqUri;
        if (!sip_getAddrTypeFromAddrSpec(spec, &type, &err))
            throw ReferFailure{"Failed to get address type from address spec."};
        if (type != SipAddrSipUri)
            throw ReferFailure{"Unsupported address type in address spec."};
        if (!sip_getUrlFromAddrSpec(spec, &url, &err) || !url)
            throw ReferFailure{"Unable to get sip url from address spec."};

        const Sdf_ty_s8bit* user = nullptr;
        const Sdf_ty_s8bit* host = nullptr;
        Sdf_ty_u16bit port = 0;
        sip_getUserFromUrl(url, &user, &err);
        sip_getHostFromUrl(url, &host, &err);
        if (!sip_getPortFromUrl(url, &port, &err))
            port = 0;
        if (user && *user)
            target = std::string(user) + "@" + (host ? host : "");
        else
            target = host ? host : "";
        if (port != 0)
            target += ":" + std::to_string(port);
        debug("Constructed sip url from Refer-To: %s", target.c_str());

        const std::string headers = UrlHeadersAsWritten(refer_to, url);
        if (headers.empty())
            debug("Replaces header not found in Refer-To.");
        else
        {
            const std::string text = headers;
            debug("Header found in Refer-To: %s", text.c_str());
            const size_t equals = text.find('=');
            if (equals == std::string::npos)
                error("Invalid replaces header in Refer-To");
            else if (text.compare(0, 8, "Replaces") == 0 || text.compare(0, 8, "replaces") == 0)
            {
                const std::string value = DecodeReplacesEscapes(text.substr(equals + 1));
                // The value goes into our INVITE as a header line: a line
                // end in it, raw or escaped, would add headers of the far
                // end's choosing.
                if (HasControlCharacter(value) || HasControlCharacter(UnescapeText(value.c_str())))
                    throw ReferFailure{"Invalid replaces header in Refer-To"};
                replaces = "Replaces: " + value;
                debug("Constructed header: %s", replaces.c_str());
            }
        }
    }
    catch (const ReferFailure& failure)
    {
        manager.SendResponse(call, "REFER", 606);
        error("%s", failure.text);
        release();
        return;
    }
    release();

    // The transferred call stays as the auxiliary call until the far end
    // ends it; the NOTIFY of the new call's outcome goes on it.
    if (m_auxCallKey)
        FreeCallKey(m_auxCallKey);
    m_auxCallKey = m_callKey;
    m_callKey = nullptr;
    m_encryptRequested = m_encrypted;
    MakeCall(target.c_str(), replaces.empty() ? nullptr : replaces.c_str());
    manager.SendResponse(call, "REFER", 202);
}

void KPSession::NotifyRedirected(Sdf_st_callObject* call)
{
    Guard active(m_activeLock);
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    char* target = call ? GetCallRedirectUrl(sdf_ivk_uaGetUacTransaction(call)) : nullptr;
    diag("Redirecting call to %s", target ? target : "Null");
    // The toolkit's INVITE transaction acknowledged the 3xx already (RFC
    // 3261 17.1.1.3): a second ACK would only be a stray request. Without
    // a SIP target (none, or a tel: URI), or once the call was redirected
    // kMaxRedirects times (a loop, RFC 3261 8.1.3.4), the call fails as a
    // call that cannot be placed, and the user hears of it.
    if (!target || ++m_redirects > kMaxRedirects)
    {
        if (target)
            warning("Redirected %d times: the call is given up. Session: %d.", kMaxRedirects, m_line);
        sdf_memfree(target);
        SetCallKey(nullptr);
        manager.RemoveCall(call);
        FailCall();
        return;
    }
    SetCallKey(nullptr);
    manager.RemoveCall(call);
    const std::string destination = target;
    sdf_memfree(target);
    MakeCall(destination.c_str());
}

void KPSession::NotifyReferAccepted(Sdf_st_callObject*, bool consult_connected)
{
    Guard active(m_activeLock);
    if (consult_connected)
        return; // attended: the controller completes it
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    if (Sdf_st_callObject* transferred = GetCallObject())
        manager.SendRequest(transferred, 0, this, nullptr, nullptr);
    Reset();
}

void KPSession::NotifyReferNotify(Sdf_st_callObject* call)
{
    Guard active(m_activeLock);
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    manager.SendResponse(call, "NOTIFY", 200);
    // A park's NOTIFY may have ended the call already: no second BYE.
    if (call && GetCallObject() == call)
    {
        KPMediaHookController::instance()->DropHeldLine(m_line);
        manager.SendRequest(call, 0, this, nullptr, nullptr);
        Reset();
    }
    // The reference the NOTIFY's event was given goes back last: once the
    // call table dropped the call it is the call's last one. The count is
    // atomic; the call's lock is not taken (it would go with the call).
    Sdf_st_callObject* reference = call;
    sdf_ivk_uaFreeCallObject(&reference);
}

void KPSession::NotifyParked(Sdf_st_callObject* call, const char* parking_id)
{
    Guard active(m_activeLock);
    const KP::SessionParts& parts = KP::GetSessionParts();
    KPMediaHookController* hooks = KPMediaHookController::instance();
    const bool conference = hooks->IsLineInConference(m_line);
    if (!parking_id)
    {
        SetState(S_State_Error);
        parts.ui_manager->PostEvent(new ParkEvent(static_cast<KPbaseSession*>(this), "XX", conference, 7), false);
        return;
    }
    ResetMedia();
    parts.audio->ReplaceSrc(KP::AP_Codec, 0, KP::AP_Dtmf, '#', kParkToneMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(kParkEventDelayMs));
    parts.ui_manager->PostEvent(new ParkEvent(static_cast<KPbaseSession*>(this), parking_id, conference, 0), false);
    parts.audio->ReplaceSrc(KP::AP_Codec, 0, KP::AP_Dtmf, '#', kParkToneMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(kParkToneMs));
    if (call)
        parts.manager->SendRequest(call, 0, this, nullptr, nullptr);
    Reset();
    HookEvent on_hook(KPMediaHookController::LineToButton(m_line), nullptr, -1);
    hooks->UpdateController(on_hook);
}

void KPSession::CompleteTransfer(const char* refer_to)
{
    Sdf_st_callObject* call = GetCallObject();
    if (!call)
    {
        error("Transfer can not be completed: call object not found for transferred session.");
        return;
    }
    if (!KP::GetSessionParts().manager->SendRefer(call, refer_to))
        error("Transfer completion failed.");
}

ESL_String KPSession::FormatTransferTarget(const char* target)
{
    if (!target)
        target = "";
    std::string host;
    ESL_UINT16 port = 0;
    if (KPProfileManager* profiles = KP::GetSessionParts().profiles)
    {
        KPProfileManager::Guard guard(*profiles);
        Sdf_st_transportInfo* info = nullptr;
        Sdf_st_error err{};
        Sdf_st_initData* profile = profiles->GetProfile(0);
        if (profile && sdf_ivk_uaGetOutboundProxyInfoFromInitData(profile, &info, &err) && info)
        {
            host = info->pIp ? info->pIp : "";
            if (info->dPort != kTransferDefaultSipPort && info->dPort > 1024)
                port = info->dPort;
            sdf_ivk_uaFreeTransportInfo(info);
        }
    }
    std::string address;
    bool names_host = false;
    if (IsDigitsOnly(target))
        address = std::string("sip:") + target;
    else
    {
        names_host = strchr(target, '@') != nullptr;
        address = strstr(target, "sip:") ? std::string(target) : std::string("sip:") + target;
    }
    if (!names_host && !host.empty())
    {
        address += "@" + host;
        if (port != 0)
            address += ":" + std::to_string(port);
    }
    return ESL_String(address.c_str());
}

ESL_String KPSession::BuildReferTo(const char* target)
{
    ESL_String text("Refer-To: ");
    text += ReferToValue(FormatTransferTarget(target).c_str()).c_str();
    debug("Refer-To constructed: %s", text.c_str());
    return text;
}

ESL_String KPSession::BuildReferToWithReplaces(bool with_replaces)
{
    Sdf_st_callObject* call = GetCallObject();
    if (!call)
    {
        error("Can not construct Refer-To: call not found.");
        return ESL_String();
    }
    Sdf_st_nameInfo* to = nullptr;
    Sdf_st_error err{};
    if (!sdf_ivk_uaGetToInfoFromCallObject(call, &to, &err) || !to || !to->pAddress)
    {
        if (to)
            sdf_ivk_uaFreeNameInfo(to);
        error("Can not construct Refer-To: To: info can not be extracted from call object.");
        return ESL_String();
    }
    std::string address = std::string("sip:") + to->pAddress;
    if (to->dPort != 0 && to->dPort != kTransferDefaultSipPort)
        address += ":" + std::to_string(to->dPort);
    sdf_ivk_uaFreeNameInfo(to);

    if (m_state == S_State_In_Call || with_replaces)
    {
        // The dialog as it stands now: the key kept when the INVITE went
        // out has no To tag yet.
        Sdf_st_callObjectKey* key = nullptr;
        sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, &err);
        const char* call_id = key ? sdf_ivk_uaGetCallIdFromCallObjectKey(key) : nullptr;
        const std::string to_tag = key ? TagOf(sdf_ivk_uaGetToHeaderFromCallObjectKey(key)) : "";
        const std::string from_tag =
            key ? TagOf(sdf_ivk_uaGetFromHeaderFromCallObjectKey(key)) : "";
        address += "?Replaces=" + EscapeHeaderValue(call_id ? call_id : "") + "%3Bto-tag%3D" +
                   EscapeHeaderValue(to_tag) + "%3Bfrom-tag%3D" + EscapeHeaderValue(from_tag);
        if (key)
            sdf_ivk_uaFreeCallObjectKey(&key);
    }
    const std::string text = "Refer-To: " + ReferToValue(address);
    diag("Refer-To constructed: %s", text.c_str());
    return ESL_String(text.c_str());
}
