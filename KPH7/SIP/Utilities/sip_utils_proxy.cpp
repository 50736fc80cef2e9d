// Proxy selection per call of the SIP utilities.

#include <string>

#include "KPConfigAccessors.h"
#include "KPSessionManager.h"
#include "SipUtilsLog.h"
#include "profile_manager.h"
#include "sdf/sdf_toolkit.h"
#include "sip_utils.h"

namespace
{
// Host and port of a Via's sent-by, as the text names them (5060 when no
// port is given).
bool ReceivedVia(Sdf_st_callObject* call, std::string* host, ESL_UINT16* port)
{
    SipMessage* request = sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUasTransaction(call));
    if (!request)
        return false;
    en_SipMessageType type = SipMessageResponse;
    Sdf_st_error err{};
    if (!sip_getMessageType(request, &type, &err) || type != SipMessageRequest)
        return false;
    SipHeader* via = nullptr;
    if (!sip_getHeader(request, SipHdrTypeVia, &via, &err))
        return false;
    const Sdf_ty_s8bit* sent_host = nullptr;
    Sdf_ty_u16bit sent_port = 0;
    const bool read = sip_getSentByFromViaHdr(via, &sent_host, &sent_port, &err) && sent_host;
    if (read)
    {
        *host = sent_host;
        *port = sent_port ? sent_port : 5060;
    }
    sip_freeSipHeader(via);
    return read;
}
} // namespace

bool SetInitDataInCallObject(Sdf_st_callObject* call, Sdf_st_initData* profile, Sdf_st_error* err)
{
    KP::KLog& log = SipUtilsLog();
    Sdf_st_initData* own = nullptr;
    if (!call || !profile || !sdf_ivk_uaInitInitData(&own, err))
        return false;
    if (!sdf_ivk_uaCloneInitData(own, profile, err))
    {
        sdf_ivk_uaFreeInitData(own);
        return false;
    }

    std::string proxy;
    ESL_UINT16 proxy_port = 5060;
    std::string via_host;
    ESL_UINT16 via_port = 5060;
    if (ReceivedVia(call, &via_host, &via_port))
    {
        KP::sip_configReadAccessor sip;
        if (via_host == sip->proxy_addr.c_str() && via_port == sip->proxy_port)
        {
            log.diag("SetInitDataInCallObject: server trans. via primary proxy");
            proxy = sip->proxy_addr.c_str();
            proxy_port = sip->proxy_port;
        }
        else if (via_host == sip->backup_proxy_addr.c_str() && via_port == sip->backup_proxy_port)
        {
            log.diag("SetInitDataInCallObject: server trans. via backup proxy");
            proxy = sip->backup_proxy_addr.c_str();
            proxy_port = sip->backup_proxy_port;
        }
        else
            log.diag("SetInitDataInCallObject: server trans. from unknown address");
    }
    if (proxy.empty())
    {
        Sdf_st_initData* current = nullptr;
        Sdf_st_error ignored{};
        if (sdf_ivk_uaGetInitDataFromCallObject(call, &current, &ignored) && current)
        {
            Sdf_st_transportInfo* info = nullptr;
            if (sdf_ivk_uaGetOutboundProxyInfoFromInitData(current, &info, &ignored) && info && info->pIp)
            {
                log.diag("SetInitDataInCallObject: keeping proxy addr in call object");
                proxy = info->pIp;
                proxy_port = info->dPort;
            }
            sdf_ivk_uaFreeTransportInfo(info);
            sdf_ivk_uaFreeInitData(current);
        }
    }
    if (!proxy.empty())
    {
        Sdf_st_error ignored{};
        sdf_ivk_uaSetDefaultOutboundProxy(own, proxy.c_str(), proxy_port, &ignored);
    }
    else
        log.diag("SetInitDataInCallObject: set proxy addr from profile");

    if (!sdf_ivk_uaSetInitDataInCallObject(call, own, err))
    {
        log.error("SetInitDataInCallObject: Failed!");
        sdf_ivk_uaFreeInitData(own);
        return false;
    }
    // The call holds its own reference now.
    sdf_ivk_uaFreeInitData(own);
    return true;
}

bool SwitchProxy(bool to_primary)
{
    KPSessionManager* manager = KPSessionManager::instance();
    return SwitchProxy(to_primary, manager ? manager->GetProfileManager() : nullptr);
}

bool SwitchProxy(bool to_primary, KPProfileManager* profiles)
{
    KP::KLog& log = SipUtilsLog();
    std::string host;
    ESL_UINT16 port = 0;
    {
        KP::sip_configWriteAccessor sip;
        host = to_primary ? sip->proxy_addr.c_str() : sip->backup_proxy_addr.c_str();
        port = to_primary ? sip->proxy_port : sip->backup_proxy_port;
        if (host.empty())
        {
            log.warning("Can't switch to %s proxy (null IP)", to_primary ? "primary" : "backup");
            return false;
        }
        if (to_primary)
            log.info("Switching to primary proxy %s", host.c_str());
        else
            log.info("Switching to backup proxy %s", host.c_str());
        sip->backup_proxy = !to_primary;
    }
    // After the configuration's lock: the profile lock comes first.
    if (profiles)
        for (int index = 0; index <= 2; ++index)
            profiles->UpdateOutboundProxy(index, host.c_str(), port);
    return true;
}
