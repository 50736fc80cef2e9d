/*
 * Sends the toolkit's formed messages on the signalling socket and settles what happens when a
 * transaction finally times out. FillSipNetworkServices hands the functions to the toolkit, which
 * then calls SendToNetwork for a message and ResendToNetwork for a time-out. The time-out path
 * finds the call from the event context's key, may move a request from the primary proxy to the
 * backup and send it again, and otherwise reports the loss and clears the call away. The session
 * manager, report and key reader are process-wide atomics with a fallback for null, so they can be
 * replaced while other threads send.
 */
#include "KPSipNetworkSend.h"

#include <atomic>
#include <cstring>
#include <string>

#include "DelayedRequestProcessor.h"
#include "KPConfigAccessors.h"
#include "KPInstMsngr.h"
#include "KPRegistrationResult.h"
#include "KPSessionManager.h"
#include "SipEvent.h"
#include "SipLogText.h"
#include "SipUtilsLog.h"
#include "qvplatform/win_socket.h"
#include "sip_utils.h"

namespace
{
std::atomic<KPSessionManager*> session_manager{nullptr};
std::atomic<KP::ISipTimeoutReport*> timeout_report{nullptr};
std::atomic<KPSipAppDataKeyReader> key_reader{nullptr};

// Looks the manager up at each use, so a later SetSipNetworkSessionManager takes effect on the
// next call; null falls back to the singleton.
KPSessionManager* Manager()
{
    KPSessionManager* manager = session_manager.load();
    return manager ? manager : KPSessionManager::instance();
}

Sdf_st_callObjectKey* HeadKey(Sdf_ty_pvoid data)
{
    return data ? static_cast<KPSipAppDataHead*>(data)->key : nullptr;
}

// The configured proxies, read once under the section's lock.
struct Proxies
{
    std::string primary;
    ESL_UINT16 primary_port;
    std::string backup;
    ESL_UINT16 backup_port;
    bool backup_in_use;
};

// Copies the values out, so the section's lock is released on return and callers can go into the
// toolkit or SwitchProxy without holding it.
Proxies ReadProxies()
{
    KP::sip_configReadAccessor sip;
    return {sip->proxy_addr.c_str(), sip->proxy_port, sip->backup_proxy_addr.c_str(),
            sip->backup_proxy_port, sip->backup_proxy};
}

// A sip: URI text with its host (and port) replaced when the host is from;
// the URI itself otherwise. Works on the URL's parts, not on the text.
std::string RewriteUri(SipAddrSpec* address, const std::string& from, const std::string& to,
                       ESL_UINT16 to_port, bool* changed)
{
    *changed = false;
    Sdf_st_error err{};
    Sdf_ty_s8bit* text = nullptr;
    if (!sip_getAddrSpecAsString(address, &text, &err) || !text)
        return {};
    // The text is the toolkit's allocation, so it is copied and given back before any of the
    // returns below.
    std::string uri = text;
    sdf_memfree(text);
    SipUrl* url = nullptr;
    // An empty from means that this proxy is not configured; nothing may match it, and the URI
    // goes back as it was.
    if (from.empty() || !sip_getUrlFromAddrSpec(address, &url, &err))
        return uri;
    const Sdf_ty_s8bit* host = nullptr;
    // The comparison is by exact text and is finished while url is still held, because host is
    // read through it.
    const bool same = sip_getHostFromUrl(url, &host, &err) && host && from == host;
    sip_freeSipUrl(url);
    if (!same)
        return uri;
    // The host part begins after the user part's '@' (or the scheme) and
    // runs to the first ';', '?' or '>' after the optional port.
    const size_t scheme = uri.find(':');
    const size_t at = uri.find('@');
    const size_t start = (at != std::string::npos ? at : scheme) + 1;
    size_t end = uri.find_first_of(";?>", start);
    if (end == std::string::npos)
        end = uri.size();
    uri.replace(start, end - start, to + ":" + std::to_string(to_port));
    *changed = true;
    return uri;
}

// A To tag marks a request inside an existing dialog, so its absence identifies the INVITE that
// opens one. A message without a readable To header counts as untagged.
bool MessageHasToTag(SipMessage* message)
{
    SipHeader* to = nullptr;
    Sdf_st_error err{};
    if (!sip_getHeader(message, SipHdrTypeTo, &to, &err))
        return false;
    Sdf_ty_u32bit count = 0;
    const bool tagged = sip_getTagCountFromAddrHdr(to, &count, &err) && count > 0;
    sip_freeSipHeader(to);
    return tagged;
}

// Tells the report if there is one, otherwise the messenger itself. The Call-ID is read through
// the key, so the key is freed only after the notification; a null Call-ID reaches the messenger
// as an empty string.
void ReportImTimeout(Sdf_st_callObject* call, KP::ISipTimeoutReport* report)
{
    const CallRecipientText to = GetCallRecipientText(call);
    SipUtilsLog().warning("IM couldn't be delivered to %s[%s]: Timeout", to.name.c_str(), to.address.c_str());
    Sdf_st_error err{};
    Sdf_st_callObjectKey* key = nullptr;
    if (sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, &err))
    {
        const char* call_id = sdf_ivk_uaGetCallIdFromCallObjectKey(key);
        if (report)
            report->OnImTimeout(call_id);
        else
            KPInstMsngr::instance()->OnMessageLost(call_id ? call_id : "");
        sdf_ivk_uaFreeCallObjectKey(&key);
    }
}
} // namespace

void SetSipNetworkSessionManager(KPSessionManager* manager)
{
    session_manager = manager;
}

void SetSipTimeoutReport(KP::ISipTimeoutReport* report)
{
    timeout_report = report;
}

void SetSipAppDataKeyReader(KPSipAppDataKeyReader reader)
{
    key_reader = reader;
}

// Sets just these three entries and leaves the rest of the record as the caller filled it.
void FillSipNetworkServices(Sdf_st_toolkitServices& services)
{
    services.sendToNetwork = SendToNetwork;
    services.resendToNetwork = ResendToNetwork;
    services.decodeBodyHook = DecodeBodyHook;
}

// The message is logged before any check, so the log also shows messages that were then refused.
// Failures return Sdf_co_fail with a code that tells the cause: transport not supported, address
// not valid, or socket error with the system's code in stkErrCode. err may be null.
Sdf_ty_retVal SendToNetwork(const Sdf_ty_s8bit* buffer, Sdf_ty_u32bit length,
                            Sdf_st_transportAddr* destination, Sdf_ty_u8bit transport_flags,
                            Sdf_st_error* err)
{
    KP::KLog& log = SipUtilsLog();
    const char* address = destination ? destination->dIpv4 : "";
    const int port = destination ? destination->dPort : 0;
    const std::string text = SipLogText(buffer, buffer ? length : 0);
    log.info("Sending message to %s:%d\n %.*s", address, port, static_cast<int>(text.size()),
             text.c_str());
    if (!(transport_flags & SDF_TRANSPORT_FLAG_UDP))
    {
        log.error("TCP is not supported yet.");
        if (err)
            err->errCode = Sdf_en_notSupportedError;
        return Sdf_co_fail;
    }
    const DWORD host = QvInetAddr(address);
    // Text that is no dotted address must not become the broadcast address.
    if (host == INADDR_NONE_HOST && std::strcmp(address, "255.255.255.255") != 0)
    {
        log.error("Could not send SIP message.");
        if (err)
            err->errCode = Sdf_en_invalidParamError;
        return Sdf_co_fail;
    }
    const int socket = Manager()->GetSipSocket();
    // A missing socket, a null buffer and a failed send share one exit; the order of the tests
    // keeps the send from running with either of the first two.
    if (socket < 0 || !buffer ||
        QvSocketSendTo(static_cast<SOCKET>(socket), buffer, length, host, static_cast<WORD>(port)) < 0)
    {
        log.error("Could not send SIP message.");
        if (err)
        {
            err->errCode = Sdf_en_socketError;
            err->stkErrCode = WSAGetLastError();
        }
        return Sdf_co_fail;
    }
    return Sdf_co_success;
}

// Answers 0 for any body and leaves both output arguments untouched.
int DecodeBodyHook(Sdf_ty_pvoid, const Sdf_ty_s8bit*, Sdf_ty_u32bit, Sdf_ty_s8bit**, Sdf_ty_u32bit*)
{
    return 0;
}

// Compares the host text only, not the port. The primary is tested first, so a host configured as
// both counts as 0. A call whose proxy cannot be read gives 2, which keeps it out of the
// fail-over.
int ClassifyCallProxy(Sdf_st_callObject* call)
{
    Sdf_st_initData* init = nullptr;
    Sdf_st_error err{};
    if (!call || !sdf_ivk_uaGetInitDataFromCallObject(call, &init, &err) || !init)
        return 2;
    Sdf_st_transportInfo* info = nullptr;
    std::string host;
    // Copied because info is freed before the comparison.
    if (sdf_ivk_uaGetOutboundProxyInfoFromInitData(init, &info, &err) && info && info->pIp)
        host = info->pIp;
    sdf_ivk_uaFreeTransportInfo(info);
    sdf_ivk_uaFreeInitData(init);
    // Needed before the comparisons: an empty host would otherwise equal a proxy that is not
    // configured.
    if (host.empty())
        return 2;
    const Proxies proxies = ReadProxies();
    if (host == proxies.primary)
        return 0;
    if (host == proxies.backup)
        return 1;
    return 2;
}

// Changes the To header and the request line independently, so one can be rewritten while the
// other stays, for instance when only one of them names the old proxy.
void RewriteInviteForProxy(SipMessage* message, bool to_backup)
{
    if (!message)
        return;
    const Proxies proxies = ReadProxies();
    const std::string& from = to_backup ? proxies.primary : proxies.backup;
    const std::string& to = to_backup ? proxies.backup : proxies.primary;
    const ESL_UINT16 to_port = to_backup ? proxies.backup_port : proxies.primary_port;
    Sdf_st_error err{};

    SipHeader* header = nullptr;
    if (sip_getHeader(message, SipHdrTypeTo, &header, &err))
    {
        SipAddrSpec* uri = nullptr;
        const Sdf_ty_s8bit* value = nullptr;
        if (sip_getAddrSpecFromAddrHdr(header, &uri, &err) && sip_getValueFromHeader(header, &value, &err) &&
            value)
        {
            Sdf_ty_s8bit* old_uri = nullptr;
            bool changed = false;
            const std::string new_uri = RewriteUri(uri, from, to, to_port, &changed);
            // The old URI is fetched again as text, to be found inside the header's value.
            // Replacing just that stretch keeps the display name and the parameters around it. If
            // the value does not contain the URI in this exact spelling, the header stays as it
            // is.
            if (changed && sip_getAddrSpecAsString(uri, &old_uri, &err) && old_uri)
            {
                std::string text = value;
                const size_t at = text.find(old_uri);
                if (at != std::string::npos)
                {
                    text.replace(at, std::strlen(old_uri), new_uri);
                    sip_setValueInHeader(header, text.c_str(), &err);
                }
            }
            sdf_memfree(old_uri);
        }
        sip_freeSipAddrSpec(uri);
        sip_freeSipHeader(header);
    }

    SipReqLine* line = nullptr;
    if (sip_getReqLineFromSipReqMsg(message, &line, &err))
    {
        const Sdf_ty_s8bit* method = nullptr;
        SipAddrSpec* uri = nullptr;
        if (sip_getMethodFromReqLine(line, &method, &err) && method &&
            sip_getAddrSpecFromReqLine(line, &uri, &err))
        {
            bool changed = false;
            const std::string new_uri = RewriteUri(uri, from, to, to_port, &changed);
            SipAddrSpec* replacement = nullptr;
            // A copy, so that the name does not depend on the request line that the next call
            // replaces.
            const std::string method_text = method;
            if (changed && sip_initAddrSpecFromString(&replacement, new_uri.c_str(), &err))
                sip_setReqLineInSipReqMsg(message, method_text.c_str(), replacement, &err);
            sip_freeSipAddrSpec(replacement);
        }
        sip_freeSipAddrSpec(uri);
        sip_freeSipReqLine(line);
    }
}

// The proxies are read before the call is locked, so the configuration lock and the call lock are
// not held together. Does nothing for a null call or one without init data.
void SetCallOutboundProxy(Sdf_st_callObject* call, bool backup)
{
    const Proxies proxies = ReadProxies();
    Sdf_st_initData* init = nullptr;
    Sdf_st_error err{};
    if (!call || !sdf_ivk_uaGetInitDataFromCallObject(call, &init, &err) || !init)
        return;
    sdf_ivk_uaLockCallObject(call);
    sdf_ivk_uaSetDefaultOutboundProxy(init, backup ? proxies.backup.c_str() : proxies.primary.c_str(),
                                      backup ? proxies.backup_port : proxies.primary_port, &err);
    sdf_ivk_uaUnlockCallObject(call);
    sdf_ivk_uaFreeInitData(init);
}

// One lock spans both steps, so a thread that also locks the call cannot find it idle with the
// message not yet sent. The caller must pass a valid call.
bool ResendCallMessage(Sdf_st_callObject* call, SipMessage* message)
{
    Sdf_st_commonInfo* info = nullptr;
    Sdf_st_error err{};
    sdf_ivk_uaLockCallObject(call);
    if (sdf_ivk_uaGetCommonInfoFromCallObject(call, &info, &err) && info)
    {
        info->dCallState = Sdf_en_idle;
        sdf_ivk_uaFreeCommonInfo(info);
    }
    const bool sent = sdf_ivk_uaSendCallToPeer(call, message, SDF_OPT_FULLFORM | SDF_OPT_CLEN, 0, nullptr,
                                               &err) != 0;
    sdf_ivk_uaUnlockCallObject(call);
    if (!sent)
        SipUtilsLog().error("sdf_ivk_uaSendCallToPeer failed");
    return sent;
}

// Runs in three stages: find the call and its message, try the fail-over, and, if nothing was sent
// again, report and clean up. Each way out gives back the call reference taken here and frees the
// context.
void ResendToNetwork(Sdf_st_eventContext* context)
{
    KP::KLog& log = SipUtilsLog();
    KPSessionManager* manager = Manager();
    KP::ISipTimeoutReport* report = timeout_report.load();
    const KPSipAppDataKeyReader reader = key_reader.load() ? key_reader.load() : HeadKey;
    // The key is read out of the context's data, so the context has to live at least until the
    // look-up is done.
    Sdf_st_callObjectKey* key = context && context->pData ? reader(context->pData) : nullptr;

    // The call, with a reference of this service's own: the table's lock
    // is held only for the look-up (the call's release stops timers).
    Sdf_st_callObject* call = nullptr;
    if (key)
    {
        KPSessionManager::CallTableAccessor accessor(*manager);
        SipCallKey lookup{key, nullptr};
        call = static_cast<Sdf_st_callObject*>(sdf_ivk_uaHashFetch(accessor.GetTable(), &lookup));
        if (call)
        {
            // The own reference is taken before the fetched entry is released and the table
            // unlocked; in the other order another thread could remove the call in between and
            // leave the pointer dangling.
            sdf_ivk_uaIncRefCountCallObject(call);
            sdf_ivk_uaHashRelease(accessor.GetTable(), &lookup);
        }
    }
    SipMessage* message = nullptr;
    bool client_side = false;
    if (call)
    {
        // The client transaction is asked first, and client_side remembers that it supplied the
        // message. The REGISTER, NOTIFY and MESSAGE handling below depends on that, since a
        // time-out on the server side is not a loss of our own request.
        message = sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(call));
        client_side = message != nullptr;
        if (!message)
            message = sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(call));
    }
    if (!message)
    {
        sdf_ivk_uaFreeCallObject(&call);
        sdf_ivk_uaFreeEventContext(context);
        return;
    }

    Sdf_st_error err{};
    en_SipMessageType type = SipMessageRequest;
    const Sdf_ty_s8bit* method_text = nullptr;
    if (!sip_getMessageType(message, &type, &err))
    {
        log.error("Unable to extract Message type.");
        sdf_ivk_uaFreeCallObject(&call);
        sdf_ivk_uaFreeEventContext(context);
        return;
    }
    if (!sdf_ivk_uaGetMethodFromSipMessage(message, &method_text, &err) || !method_text)
    {
        log.error("Unable to get Method Name from Message.");
        sdf_ivk_uaFreeCallObject(&call);
        sdf_ivk_uaFreeEventContext(context);
        return;
    }
    // Copied because the name is still needed after the message has been rewritten and sent again.
    const std::string method = method_text;

    bool resent = false;
    if (type == SipMessageRequest && method != "ACK")
    {
        Sdf_st_transaction* uac = sdf_ivk_uaGetUacTransaction(call);
        const Sdf_ty_socketId own = sdf_ivk_uaGetSocketFromTransaction(uac);
        // Only a socket that belongs to this transaction alone is closed; the shared signalling
        // socket must stay open for the other calls. Setting -1 afterwards keeps the closed
        // descriptor from being used again.
        if (own >= 0 && own != manager->GetSipSocket())
        {
            QvSocketClose(static_cast<SOCKET>(own));
            sdf_ivk_uaSetSocketInTransaction(uac, -1);
        }
        if (method != "REGISTER" && method != "SUBSCRIBE")
        {
            const int used = ClassifyCallProxy(call);
            const bool on_primary = !ReadProxies().backup_in_use;
            if (used == 0)
            {
                // If the engine is already on the backup, another request has made the switch and
                // this one only has to follow. Otherwise SwitchProxy must succeed first, or the
                // request counts as timed out.
                const bool switched = on_primary ? SwitchProxy(false, manager->GetProfileManager()) : true;
                if (switched)
                {
                    log.warning("Resending %s to backup proxy", method.c_str());
                    // Only the opening INVITE is addressed by way of the proxy's host. Inside a
                    // dialog the URIs belong to the dialog and must not change.
                    if (method == "INVITE" && !MessageHasToTag(message))
                        RewriteInviteForProxy(message, true);
                    SetCallOutboundProxy(call, true);
                    resent = ResendCallMessage(call, message);
                }
                else
                    log.warning("Request %s timeout.", method.c_str());
            }
            else if (used == 1)
            {
                // The backup did not answer either, so the engine switches the other way for later
                // requests; this request is given up.
                if (!on_primary)
                    SwitchProxy(true, manager->GetProfileManager());
                log.warning("Request %s timeout.", method.c_str());
            }
        }
    }
    else
        log.warning("Response %s timeout.", method.c_str());

    // Also reached when the resend itself failed, so such a call is reported and cleaned up like
    // one that was never retried.
    if (!resent)
    {
        Sdf_st_callObjectKey* call_key = nullptr;
        sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &call_key, &err);
        // Asked before the handlers below run, so that the answer reflects the state at the
        // time-out. Without a report it is false, and the call is not kept for a session.
        const bool in_session = report && call_key && report->HasSessionForCall(call_key);
        sdf_ivk_uaFreeCallObjectKey(&call_key);
        bool pending_notify = false;
        if (method == "REGISTER" && client_side)
        {
            if (report)
                report->RegistrationTimedOut(report->IsPrimaryRegistration(call), 1,
                                             "Unable to locate SIP registrar");
            else
            {
                // The registration's wait ends now, not at its own bound,
                // and the next REGISTER starts a call of its own (maybe to
                // the next candidate).
                const bool primary = manager->IsPrimaryRegistration(call);
                // A call that is not the primary registration counts as the backup one only while
                // a backup registration call exists; otherwise no result is recorded.
                if (primary || manager->HasBackupRegistrationCall())
                {
                    manager->SetRegistrationResult(SIP_REGISTRATION_TIMEOUT, "Unable to locate SIP registrar",
                                                   primary);
                    if (primary)
                        manager->ClearPrimaryRegistrationCall();
                    else
                        manager->ClearBackupRegistrationCall();
                }
            }
        }
        else if (method == "NOTIFY" && client_side)
            pending_notify = report && report->ProcessPendingNotify(call, 2);
        else if (method == "MESSAGE" && client_side)
            ReportImTimeout(call, report);
        else if (method == "SUBSCRIBE")
        {
            if (report)
                report->DropSubscription(call);
        }

        // A call with a session is left in place and the time-out is queued as an event; the
        // clean-up below is for calls that no session holds.
        if (in_session)
        {
            // The call stays in the table for its session.
            manager->PostEvent(new SipEvent(KP_Sip_Timeout, call, 0), false);
        }
        else
        {
            // The delayed request is looked up by the call, so it is deleted while the call is
            // still in the table.
            if (DelayedRequestProcessor* delayed = manager->GetDelayedRequestProcessor())
                delayed->DeleteDelayedRequest(call);
            // A pending NOTIFY still needs the call, so just the timed-out transaction is cleared,
            // by its method name, and the call stays.
            if (pending_notify)
                sdf_ivk_uaClearTransaction(call, nullptr, method.c_str(), &err);
            else
                manager->RemoveCall(call);
        }
    }
    // Gives back the reference taken at the look-up. It has to come last, because the steps above
    // still use call even after RemoveCall.
    sdf_ivk_uaFreeCallObject(&call);
    sdf_ivk_uaFreeEventContext(context);
}
