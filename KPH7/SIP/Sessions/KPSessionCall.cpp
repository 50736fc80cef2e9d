// KPSession: placing an outgoing call and the parties of a call.

#include <string.h>

#include <optional>
#include <string>

#include "KPConfigAccessors.h"
#include "KPSession.h"
#include "KPSessionParts.h"
#include "profile_manager.h"
#include "sdf/sdf_callobject.h"
#include "sdf/sdf_forming.h"
#include "sdf/sdf_initdata.h"
#include "sdf/sdf_transaction.h"
#include "sip_utils.h"
#include "sip_utils_dial.h"

namespace
{

// Used when the dialled text gives no usable port, and in place of a proxy port of 0.
const ESL_UINT16 kCallDefaultSipPort = 5060;
// Room of a destination once escaped: longer ones are refused, never cut.
const size_t kMaxDestination = 511;

// Drops the call's INVITE transaction and the creator's reference.
void DropCall(Sdf_st_callObject*& call)
{
    // The error is not looked at: the caller is already on its failure path and has logged the
    // reason.
    Sdf_st_error err{};
    sdf_ivk_uaClearTransaction(call, nullptr, "INVITE", &err);
    sdf_ivk_uaFreeCallObject(&call);
}

} // namespace

// Works out the number, escapes it into m_destination, lets CreateNewCall build the call object
// and hands that to the manager. Each failure ends in FailCall, so the UI gets exactly one failure
// event from here.
void KPSession::MakeCall(const char* destination, const char* extra_headers)
{
    KP::ISessionManagerOps& manager = *KP::GetSessionParts().manager;
    std::string target = destination ? destination : "";
    // A page dials the configured prefix followed by the group's extension: prefix 70 and group
    // extension 12 give 7012.
    if (m_callKind == CK_Paging)
    {
        KP::sip_configReadAccessor sip;
        target = std::string(sip->page_extension.c_str()) +
                 manager.FindPagingGroupExtension(destination);
    }

    // A replaced call ignores the argument and dials the m_destination it already has; if that is
    // empty, CreateNewCall refuses it.
    if (m_callKind != CK_Replaced)
    {
        // Cleared first, so a refused target does not leave the previous number behind.
        m_destination = "";
        if (target.empty())
        {
            error("Can not make call. Destination is not specified. Session: %d.", m_line);
            FailCall();
            return;
        }
        const char* dial = target.c_str();
        // One leading "@" is dropped: "@201" dials 201.
        if (*dial == '@')
            ++dial;
        std::string escaped;
        if (!EscapeDialString(dial, escaped))
        {
            // The refused text still becomes the display name, so the failed call can be shown.
            // The guard's block ends before FailCall, which posts an event and should not run
            // under it.
            warning("dnis contains illegal characters (line %d)", m_line);
            {
                Guard guard(*this);
                m_remoteParty.SetDisplayName(dial);
            }
            FailCall();
            return;
        }
        // Measured after escaping, which can lengthen the text: 511 characters pass, 512 are
        // refused.
        if (escaped.size() > kMaxDestination)
        {
            warning("Destination is too long (line %d)", m_line);
            FailCall();
            return;
        }
        m_destination = escaped.c_str();
    }

    Sdf_st_callObject* call = CreateNewCall();
    if (!call)
    {
        FailCall();
        return;
    }
    // This has to follow CreateNewCall, which fills in the remote party. For a page the display
    // name goes back from the dialled number to the destination the caller gave.
    if (m_callKind == CK_Ordinary)
    {
        Guard guard(*this);
        manager.MarkOutgoingCall(m_remoteParty);
    }
    else if (m_callKind == CK_Paging)
    {
        Guard guard(*this);
        m_remoteParty.SetDisplayName(destination);
    }

    // Without encryption the manager receives an empty string here.
    const ESL_String mikey = m_encrypted ? CreateMikeyRequest() : ESL_String();
    const KP::ISessionManagerOps::MakeCallResult result = manager.MakeCall(
        call, GetLocalMediaPort(), GetLocalMediaProto().c_str(), mikey.c_str(), extra_headers);
    // The toolkit gives the call its Call-ID when it forms the INVITE: the
    // key of the call is known from then on. Once sent, the call table
    // holds the call; the session keeps only its key, so the creator's
    // reference goes back here, whatever follows.
    if (result == KP::ISessionManagerOps::MC_Sent && KeepCallKey(call))
    {
        manager.FreeCallObject(call);
        MarkCallStart();
        // A session that is already trying gets no second proceeding event.
        if (m_state != S_State_Trying)
        {
            SetState(S_State_Trying);
            PostTelephonyEvent(KP_Tel_Proceeding_Ev_Type, 0);
        }
        return;
    }
    // Three cases arrive here. After MC_FailedFreed the pointer is dead and must not be touched. A
    // call that was sent but whose key could not be kept is removed from the table and then loses
    // the creator's reference. After the other failures it is only removed.
    if (result != KP::ISessionManagerOps::MC_FailedFreed)
        manager.RemoveCall(call);
    if (result == KP::ISessionManagerOps::MC_Sent)
        manager.FreeCallObject(call);
    FailCall();
}

// State and code are set before the event goes out, so a listener that looks at the session finds
// the failure already recorded.
void KPSession::FailCall()
{
    SetState(S_State_Error);
    m_failCode = 5;
    PostTelephonyEvent(KP_Tel_Proceeding_Ev_Type, 5);
}

// Returns false only when the toolkit yields no key; MakeCall then takes the sent call down again,
// as the session would have no way to find it.
bool KPSession::KeepCallKey(Sdf_st_callObject* call)
{
    Sdf_st_error err{};
    Sdf_st_callObjectKey* key = nullptr;
    if (!sdf_ivk_uaGetCallObjectKeyFromCallObject(call, &key, &err) || !key)
    {
        error("Failed to get call object key from call object. Session: %d.", m_line);
        return false;
    }
    // The record takes over the toolkit's key and passes to the session with SetCallKey, so
    // neither is freed here.
    auto* record = static_cast<SipCallKey*>(sdf_memget(sizeof(SipCallKey)));
    record->key = key;
    record->message = nullptr;
    SetCallKey(record);

    Sdf_st_nameInfo* from = nullptr;
    // A missing From is not a failure: the local party just stays as it was.
    if (sdf_ivk_uaGetFromInfoFromCallObject(call, &from, &err) && from)
    {
        SetLocalPartyFromNameInfo(from);
        sdf_ivk_uaFreeNameInfo(from);
    }
    return true;
}

// Returns a call object that holds a started INVITE transaction and one reference for the caller,
// or null with everything already released. On the way it sets the remote party, which MakeCall
// relies on afterwards.
Sdf_st_callObject* KPSession::CreateNewCall()
{
    Sdf_st_error err{};
    Sdf_st_callObject* call = nullptr;
    if (!sdf_ivk_uaInitCall(&call, &err) || !call)
    {
        error("Call Init Failed. Session: %d.", m_line);
        return nullptr;
    }
    Sdf_st_overlapTransInfo* overlap = nullptr;
    // No INVITE transaction exists yet if this fails, so only the call object is freed; from here
    // on DropCall does both.
    if (!sdf_ivk_uaStartTransaction(call, &overlap, "INVITE", &err))
    {
        error("Can not start new transaction. Session: %d.", m_line);
        sdf_ivk_uaFreeCallObject(&call);
        return nullptr;
    }
    if (m_destination.length() == 0)
    {
        error("Destination number is invalid. Session: %d.", m_line);
        DropCall(call);
        return nullptr;
    }

    KPProfileManager* profiles = KP::GetSessionParts().profiles;
    // Held until the function returns, because profile is used further down. The session's guard
    // is taken inside this lock, here and in SetLocalPartyFromNameInfo; taking them the other way
    // round elsewhere could deadlock.
    std::optional<KPProfileManager::Guard> profile_lock;
    Sdf_st_initData* profile = nullptr;
    std::string proxy_host;
    ESL_UINT16 proxy_port = 0;
    if (profiles)
    {
        profile_lock.emplace(*profiles);
        profile = profiles->GetProfile(m_encrypted ? 1 : 0);
        Sdf_st_transportInfo* info = nullptr;
        if (profile && sdf_ivk_uaGetOutboundProxyInfoFromInitData(profile, &info, &err) && info)
        {
            // Copied out, because the transport info is freed two lines on.
            proxy_host = info->pIp ? info->pIp : "";
            proxy_port = info->dPort;
            sdf_ivk_uaFreeTransportInfo(info);
        }
    }

    // The To address.
    ESL_UINT16 port = kCallDefaultSipPort;
    bool port_given = false;
    bool host_only = false;
    std::string address;
    std::string display;
    const std::string destination = m_destination.c_str();
    if (IsAllDigits(destination.c_str()))
    {
        address = destination;
        if (!proxy_host.empty())
            address += "@" + proxy_host;
        display = destination;
        // Affects the To header only: a proxy port of 5080 is written, 1000 leaves 5060. The
        // transport below uses the proxy's port as configured.
        if (proxy_port != kCallDefaultSipPort && proxy_port > 1024)
            port = proxy_port;
    }
    else
    {
        address = destination.compare(0, 4, "sip:") == 0 ? destination.substr(4) : destination;
        const size_t at = address.find('@');
        // "host:port" without a user is the far end's own address: no
        // "@<proxy>" after its port, and no colon in the To's name.
        host_only = at == std::string::npos && address.find(':') != std::string::npos;
        if (host_only)
            display = address.substr(0, address.find(':'));
        else if (at == std::string::npos)
        {
            display = address;
            if (!proxy_host.empty())
                address += "@" + proxy_host;
        }
        else
            display = address.substr(0, at);
        const size_t colon = address.find(':');
        if (colon != std::string::npos)
        {
            port_given = true;
            const long value = strtol(address.c_str() + colon + 1, nullptr, 10);
            if (value <= 0 || value > 65535)
                warning("Ignoring port value. Set to default 5060. Session: %d.", m_line);
            else
                port = static_cast<ESL_UINT16>(value);
        }
    }
    {
        // Stored before the port is cut, so the remote party keeps the address with its port as
        // dialled.
        Guard guard(*this);
        m_remoteParty.SetDisplayName(display.c_str());
        m_remoteParty.SetAddress(address.c_str());
        debug("Remote Party set. Name: %s, Number: %s", display.c_str(), address.c_str());
    }
    if (port_given)
        address.erase(address.find(':'));

    // The toolkit writes the name as given; an escaped destination leaves
    // no character in it that would need quotes.
    const std::string to_name = display == address ? std::string() : display;
    if (!sdf_ivk_uaSetTo(call, to_name.c_str(), address.c_str(), port, "sip", &err))
    {
        error("Failed to set To header. Session: %d.", m_line);
        DropCall(call);
        return nullptr;
    }

    // A host-only target keeps the To's URI as the request URI.
    if (!proxy_host.empty() && !host_only)
    {
        const std::string uri = display + "@" + proxy_host;
        SipAddrSpec* request_uri = nullptr;
        const ESL_UINT16 uri_port = proxy_port ? proxy_port : kCallDefaultSipPort;
        if (!sdf_fn_uaMakeAddrSpecFromConstituents(&request_uri, uri.c_str(), uri_port, "sip",
                                                   &err) ||
            !sdf_ivk_uaChangeRequestURI(call, request_uri, &err))
        {
            // Either of the two calls may have failed, so the address may or may not have been
            // made.
            if (request_uri)
                sip_freeSipAddrSpec(request_uri);
            error("Failed to form request URI. Session: %d.", m_line);
            DropCall(call);
            return nullptr;
        }
        sip_freeSipAddrSpec(request_uri);
    }
    if (profile)
        SetInitDataInCallObject(call, profile, &err);
    diag("CreateNewCall: media port=%d protocol=%s encrypted=%s", GetLocalMediaPort(),
         GetLocalMediaProto().c_str(), m_encrypted ? "Yes" : "No");

    // Every request of a call goes to the outbound proxy (or the SRV
    // target that took its place), on its port whatever was dialled: the
    // To's port is 5060 for a name or an address without a port. Only a
    // host and port dialled alone go to that host.
    const size_t at = address.find('@');
    std::string host = at == std::string::npos ? address : address.substr(at + 1);
    ESL_UINT16 destination_port = port;
    if (!proxy_host.empty() && !host_only)
    {
        host = proxy_host;
        destination_port = proxy_port ? proxy_port : kCallDefaultSipPort;
    }
    if (!sdf_ivk_uaSetDestTransport(call, host.c_str(), destination_port, "UDP", &err))
    {
        error("Failed to set destination transport. Session: %d.", m_line);
        DropCall(call);
        return nullptr;
    }

    // Removes as many characters as the park extension has, without comparing them: with extension
    // 70, "70201" shows as 201. A name no longer than the extension becomes empty.
    if (m_callKind == CK_Park)
    {
        KP::sip_configReadAccessor sip;
        const size_t skip = strlen(sip->call_park_extension.c_str());
        Guard guard(*this);
        const std::string name = m_remoteParty.GetDisplayName().c_str();
        m_remoteParty.SetDisplayName(name.size() > skip ? name.substr(skip).c_str() : "");
    }
    return call;
}

// With an outbound proxy only the user part of the address is kept; without one the full address
// stays, as its host then matters.
void KPSession::SetLocalPartyFromNameInfo(const Sdf_st_nameInfo* info)
{
    if (!info)
        return;
    bool proxy = false;
    KPProfileManager* profiles = KP::GetSessionParts().profiles;
    std::optional<KPProfileManager::Guard> profile_lock;
    if (profiles)
    {
        profile_lock.emplace(*profiles);
        Sdf_st_error err{};
        Sdf_st_transportInfo* transport = nullptr;
        // Profile 0 is consulted whether or not the session is encrypted.
        Sdf_st_initData* profile = profiles->GetProfile(0);
        if (profile && sdf_ivk_uaGetOutboundProxyInfoFromInitData(profile, &transport, &err) &&
            transport)
        {
            proxy = transport->pIp && *transport->pIp;
            sdf_ivk_uaFreeTransportInfo(transport);
        }
    }
    Guard guard(*this);
    const std::string name = info->pName ? ExtractDisplayName(info->pName) : std::string();
    const char* address = info->pAddress ? info->pAddress : "";
    m_localParty.SetDisplayName(name.c_str());
    m_localParty.SetAddress(proxy ? ExtractUserPart(address).c_str() : address);
    debug("Local Party set. Name: %s, Number: %s", m_localParty.GetDisplayName().c_str(),
          m_localParty.GetAddress().c_str());
}

void KPSession::SetRemotePartyFromNameInfo(const Sdf_st_nameInfo* info)
{
    if (!info)
        return;
    Guard guard(*this);
    std::string address = UnescapeText(info->pAddress);
    if (info->dPort != 0)
        address += ":" + std::to_string(info->dPort);
    std::string name;
    if (info->pName && *info->pName)
        name = UnescapeText(ExtractDisplayName(info->pName).c_str());
    // With no name given, the address stands in for it, port included.
    if (name.empty())
        name = address;
    m_remoteParty.SetDisplayName(name.c_str());
    m_remoteParty.SetAddress(address.c_str());
    debug("Remote Party set. Name: %s, Number: %s", name.c_str(), address.c_str());
}

// Works on a copy taken under the guard, so the caller gets readable text while the stored party
// keeps its escaped form.
KPPartyAddress KPSession::GetRemoteParty()
{
    Guard guard(*this);
    KPPartyAddress party = m_remoteParty;
    party.SetDisplayName(UnescapeText(party.GetDisplayName().c_str()).c_str());
    party.SetAddress(UnescapeText(party.GetAddress().c_str()).c_str());
    return party;
}
