/*
 * Sends a text as a SIP MESSAGE and reports how it ended. SendMessage escapes the destination,
 * lets CreateMessageCall build an addressed call object with an open transaction, then lists the
 * message, attaches the body, registers the call with the session manager and sends it. The
 * Call-ID of the request then becomes the pending one, and OnMessageResult posts an event only for
 * a final status that carries it. The pending Call-ID is shared between threads and is read and
 * written only under lock_.
 */
#include "KPInstMsngr.h"

#include <stdlib.h>
#include <string.h>

#include <optional>

#include "ESL_Exception.h"
#include "ESL_Singleton.h"
#include "IMsgEvent.h"
#include "KPConfigManager.h"
#include "KPPartyAddress.h"
#include "KPSessionManager.h"
#include "KPSessionParts.h"
#include "KP_Debug_Groups.h"
#include "KP_UIManager.h"
#include "profile_manager.h"
#include "sdf/sdf_body.h"
#include "sdf/sdf_callobject.h"
#include "sdf/sdf_forming.h"
#include "sdf/sdf_headers.h"
#include "sdf/sdf_initdata.h"
#include "sdf/sdf_list.h"
#include "sdf/sdf_transaction.h"
#include "session_manager_sender.h"
#include "sip_utils.h"
#include "sip_utils_dial.h"

namespace
{

const ESL_UINT16 kDefaultSipPort = 5060;

} // namespace

KPInstMsngr::KPInstMsngr() : KP::KLog(GetLogGroup()) {}

KPInstMsngr* KPInstMsngr::instance()
{
    return ESL_Singleton<KPInstMsngr>::instance();
}

ESL_Debug_Group* KPInstMsngr::GetLogGroup()
{
    return KP::GetDebugGroup(KP::DG_IM);
}

KPSessionManager& KPInstMsngr::manager()
{
    // Chosen afresh at each call, so a manager set later is used from the next call on, and
    // setting null goes back to the singleton.
    return manager_ ? *manager_ : *KPSessionManager::instance();
}

KP::KPConfigManager& KPInstMsngr::config()
{
    return config_ ? *config_ : KP::KPConfigManager::Instance();
}

void KPInstMsngr::set_pending(const std::string& call_id)
{
    std::lock_guard<std::mutex> guard(lock_);
    pending_ = call_id;
}

void KPInstMsngr::ClearPending()
{
    set_pending(std::string());
}

std::string KPInstMsngr::GetPending()
{
    std::lock_guard<std::mutex> guard(lock_);
    return pending_;
}

void KPInstMsngr::post_result(int status)
{
    // With no user-interface manager from either source the event is not even created and the
    // result is dropped.
    KP::UIManager* ui = ui_manager_ ? ui_manager_ : KP::GetSessionParts().ui_manager;
    if (ui)
        ui->PostEvent(new IMsgEvent(status), false);
}

void KPInstMsngr::OnMessageResult(const std::string& call_id, int status)
{
    // A 2xx is final (RFC 3261): a 202 of a relay ends the message as 200 does.
    if (status != 0 && status < 200)
        return;
    // A redirect leaves the message pending: 180 and 302 both return early, while 0, 202 and 486
    // go on to the Call-ID comparison.
    if (status >= 300 && status < 400)
        return;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // The empty test matters because an empty call_id would otherwise equal an empty pending_
        // and report a message that does not exist. Comparing and clearing under one lock lets
        // only one of two threads with the same Call-ID get past here.
        if (pending_.empty() || call_id != pending_)
            return;
        pending_.clear();
    }
    // Posted after the guard's scope has closed: lock_ is not recursive, so a user-interface
    // manager that called back into GetPending on this thread would otherwise deadlock.
    post_result(status);
}

bool KPInstMsngr::SendMessage(const char* destination, const char* text)
{
    // Cleared before any check, so even a send refused for its destination stops a late answer to
    // the earlier message from being reported.
    ClearPending();
    if (!destination || !*destination)
    {
        error("Destination is not specified.");
        return false;
    }
    // One leading '@' is dropped, so "@1234" goes to 1234. A lone "@" leaves nothing, hence the
    // second test for an empty destination.
    if (*destination == '@')
        ++destination;
    if (!*destination)
    {
        error("Destination is not specified.");
        return false;
    }
    std::string escaped;
    if (!EscapeDialString(destination, escaped))
    {
        error("address contains illegal characters");
        return false;
    }
    Sdf_st_callObject* call = CreateMessageCall(escaped.c_str());
    if (!call)
        return false;

    // The line feed is added to a null text too, so the body is never empty: "Hi" makes 3
    // characters and is passed as 4 bytes, a null text makes 1 and is passed as 2.
    const std::string body_text = std::string(text ? text : "") + "\n";
    // Tells the catch block whether AddCall succeeded and the call must be taken out of the table
    // again.
    bool in_table = false;
    Sdf_st_error err{};
    try
    {
        if (!sdf_ivk_uaMakeTransaction("MESSAGE", call, nullptr, &err))
            throw ESL_Exception("Make transaction failed.");

        // Listed whatever happens to the request from here on.
        KP::KPMessageEntry entry;
        // The question marks stay if the To header cannot be read back; the message is listed all
        // the same.
        entry.display_name = "?";
        entry.address = "?";
        KP::TimeValue now{};
        KP::GetTimeOfDay(&now);
        entry.time = static_cast<ESL_INT32>(now.tv_sec);
        entry.text = text ? text : "";
        Sdf_st_nameInfo* to = nullptr;
        if (sdf_ivk_uaGetToInfoFromCallObject(call, &to, &err) && to)
        {
            entry.display_name = to->pName ? to->pName : "";
            std::string address = to->pAddress ? to->pAddress : "";
            // Port 0 is left out of the listed address; any other is appended, 5060 included, as
            // in "1234@pbx:5060".
            if (to->dPort != 0)
                address += ":" + std::to_string(to->dPort);
            entry.address = address.c_str();
            sdf_ivk_uaFreeNameInfo(to);
        }
        config().SentMessages().Add(entry);

        Sdf_st_transaction* transaction = sdf_ivk_uaGetUacTransaction(call);
        SipMessage* request = sdf_ivk_uaGetSipMessageFromTransaction(transaction);
        // The text, a line feed and the terminating zero: peers count on
        // the length.
        SipMsgBody* body = nullptr;
        if (!sdf_ivk_uaCreateMessageBodyFromBuffer(&body, "text/plain", body_text.c_str(),
                                                   static_cast<Sdf_ty_u32bit>(body_text.size() + 1), &err))
            throw ESL_Exception("sdf_ivk_uaCreateMessageBodyFromBuffer failed");
        Sdf_ty_slist* bodies = sdf_ivk_uaGetMsgBodyListFromTransaction(transaction);
        if (!bodies || !sdf_listAppend(bodies, body, &err))
        {
            // A body that did not get into the list has to be released by hand; once appended it
            // is left to the transaction.
            sip_freeSipMsgBody(body);
            throw ESL_Exception("sdf_listAppend failed");
        }
        if (!sdf_ivk_uaSetAllMsgBody(transaction, nullptr, &err))
            throw ESL_Exception("sdf_ivk_uaSetAllMsgBody failed");
        sdf_ivk_uaCopyMsgBodyToPersistent(bodies, sdf_ivk_uaGetPersistentMsgBodyList(call), kBodyCorrelation, &err);
        // RFC 3428 forbids a Contact header in a MESSAGE, so it must go before the request is
        // sent.
        if (!request || !sip_deleteAllHeaderType(request, SipHdrTypeContactAny, &err))
            throw ESL_Exception("sip_deleteAllHeaderType (Contact) failed");

        // The call enters the table before it is sent, because the answer arrives on another
        // thread and may come as soon as the request has left.
        if (!manager().AddCall(call))
            throw ESL_Exception("Adding CallObject to the hash table failed");
        in_table = true;
        if (!sdf_ivk_uaSendCallToPeer(call, request, kSipSendOptions, 0, nullptr, &err))
            throw ESL_Exception("Sending to Network failed");
        if (!sdf_ivk_uaEndTransaction(call, nullptr, "MESSAGE", &err))
            throw ESL_Exception("End Transaction failed");

        Sdf_st_callObjectKey* key = nullptr;
        if (!sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, &err) || !key)
            throw ESL_Exception("Failed to get CallId from call object");
        const char* call_id = sdf_ivk_uaGetCallIdFromCallObjectKey(key);
        // Copies the Call-ID before the key it was read from is freed.
        set_pending(call_id ? call_id : "");
        sdf_ivk_uaFreeCallObjectKey(&key);
        // The table holds the call until the transaction completes.
        sdf_ivk_uaFreeCallObject(&call);
        return true;
    }
    catch (const ESL_Exception& e)
    {
        error("%s", e.what());
        Sdf_st_error clear{};
        // The transaction and the table entry are undone while the call object still exists;
        // freeing it comes last.
        sdf_ivk_uaClearTransaction(call, nullptr, "MESSAGE", &clear);
        if (in_table)
            manager().RemoveCall(call);
        sdf_ivk_uaFreeCallObject(&call);
        // OnMessageResult lets 1 through for no message, so the receiver can tell this local
        // failure from an outcome of the network.
        post_result(1);
        return false;
    }
}

// On success the caller owns the returned call and must free it; on null everything made here has
// been released.
Sdf_st_callObject* KPInstMsngr::CreateMessageCall(const char* destination_text)
{
    Sdf_st_error err{};
    Sdf_st_callObject* call = nullptr;
    if (!sdf_ivk_uaInitCall(&call, &err) || !call)
    {
        error("Call Init Failed");
        return nullptr;
    }
    Sdf_st_overlapTransInfo* overlap = nullptr;
    if (!sdf_ivk_uaStartTransaction(call, &overlap, "MESSAGE", &err))
    {
        error("Can not start new transaction");
        sdf_ivk_uaFreeCallObject(&call);
        return nullptr;
    }
    // The failure exit once the transaction has started: it clears the transaction before freeing
    // the call and returns null, so that a caller can return its result directly.
    auto drop = [&](const char* text) -> Sdf_st_callObject* {
        error("%s", text);
        Sdf_st_error clear{};
        sdf_ivk_uaClearTransaction(call, nullptr, "MESSAGE", &clear);
        sdf_ivk_uaFreeCallObject(&call);
        return nullptr;
    };

    KPProfileManager* profiles = manager().GetProfileManager();
    if (!profiles)
        return drop("No SIP profile to send the message with.");
    // Held until the function returns, because profile is used again further down.
    KPProfileManager::Guard profile_lock(*profiles);
    Sdf_st_initData* profile = profiles->GetProfile(0);
    std::string proxy_host;
    ESL_UINT16 proxy_port = kDefaultSipPort;
    Sdf_st_transportInfo* info = nullptr;
    // A missing profile or proxy is no error: proxy_host stays empty and the message goes straight
    // to the destination's host.
    if (profile && sdf_ivk_uaGetOutboundProxyInfoFromInitData(profile, &info, &err) && info)
    {
        proxy_host = info->pIp ? info->pIp : "";
        proxy_port = info->dPort;
        sdf_ivk_uaFreeTransportInfo(info);
    }

    const std::string destination = destination_text ? destination_text : "";
    ESL_UINT16 port = kDefaultSipPort;
    std::string address;
    std::string remote_name;
    if (IsAllDigits(destination.c_str()))
    {
        address = destination;
        if (!proxy_host.empty())
            address += "@" + proxy_host;
        remote_name = destination;
        // The To header takes the proxy's port only above 1024: 5070 is used, 1000 leaves 5060.
        // The transport below uses the proxy's port in both cases.
        if (proxy_port != kDefaultSipPort && proxy_port > 1024)
            port = proxy_port;
    }
    else
    {
        address = destination.find("sip:") != std::string::npos ? destination.substr(4) : destination;
        if (address.find('@') == std::string::npos)
        {
            remote_name = address;
            if (!proxy_host.empty())
                address += "@" + proxy_host;
        }
        else
        {
            remote_name = ExtractUserPart(address.c_str());
        }
        const size_t colon = address.find(':');
        // From "bob@pbx:5070" the port becomes 5070 and the address is cut to "bob@pbx".
        if (colon != std::string::npos)
        {
            const long value = strtol(address.c_str() + colon + 1, nullptr, 10);
            // A value beyond 16 bits reads as 0 would.
            if (value <= 0 || value > 65535)
                warning("Ignoring port value. Set to default 5060");
            else
                port = static_cast<ESL_UINT16>(value);
            address.erase(colon);
        }
    }
    // The second sum is the length of the Request-URI text built below, name, '@' and proxy: a
    // name of 500 fits with a host of 10 (511) but not with one of 11.
    if (address.size() > kMaxAddress || remote_name.size() + 1 + proxy_host.size() > kMaxAddress)
        return drop("The message's address is too long.");

    KPPartyAddress remote;
    remote.SetAddress(address.c_str());
    remote.SetDisplayName(remote_name.c_str());
    debug("Remote Party set. Name: %s, Number: %s", remote_name.c_str(), address.c_str());

    // The name goes as a token: the escaped destination holds no blank,
    // double quote or backslash that would need quoting.
    const std::string to_name = remote_name == address ? std::string() : remote_name;
    if (!sdf_ivk_uaSetTo(call, to_name.c_str(), address.c_str(), port, "sip", &err))
        return drop("Failed to set To header.");

    if (!proxy_host.empty())
    {
        // With a proxy the Request-URI names the user at the proxy: "bob@other" behind "pbx" is
        // requested as "bob@pbx", while the To header keeps "bob@other".
        const std::string uri = remote_name + "@" + proxy_host;
        SipAddrSpec* request_uri = nullptr;
        const ESL_UINT16 uri_port = proxy_port ? proxy_port : kDefaultSipPort;
        if (!sdf_fn_uaMakeAddrSpecFromConstituents(&request_uri, uri.c_str(), uri_port, "sip", &err) ||
            !sdf_ivk_uaChangeRequestURI(call, request_uri, &err))
        {
            // Set when the address was formed and only the change of the Request-URI failed.
            if (request_uri)
                sip_freeSipAddrSpec(request_uri);
            return drop("Failed to form request URI.");
        }
        sip_freeSipAddrSpec(request_uri);
    }
    if (profile)
        SetInitDataInCallObject(call, profile, &err);

    const size_t at = address.find('@');
    // The proxy is the next hop if there is one; otherwise the part after '@' is, "pbx" for
    // "bob@pbx", or the whole address when it has no '@'.
    const std::string host = !proxy_host.empty() ? proxy_host : at == std::string::npos ? address : address.substr(at + 1);
    const ESL_UINT16 host_port = !proxy_host.empty() ? (proxy_port ? proxy_port : kDefaultSipPort) : port;
    if (!sdf_ivk_uaSetDestTransport(call, host.c_str(), host_port, "UDP", &err))
        return drop("Failed to set destination transport.");
    return call;
}
