#include "KPSipHost.h"

#include <arpa/inet.h>

#include "Firewall.h"
#include "KPConfigAccessors.h"
#include "KPConfigManager.h"
#include "KPH7_Startup.h"
#include "KPH7phone.h"
#include "KPMediaHookController.h"
#include "KPSessionController.h"
#include "KPSessionManager.h"
#include "KPSipMsgDecoder.h"
#include "KPSipNetworkManager.h"
#include "KPSipNetworkSend.h"
#include "KP_Debug_Groups.h"
#include "KP_RTPManager.h"
#include "KSP_Callbacks.h"
#include "Ksp_object.h"
#include "StunImpl.h"
#include "profile_manager.h"

KPSipHost::KPSipHost(KPSessionManager& manager)
    : KP::KLog(KP::GetDebugGroup(KP::DG_SIP)), manager_(manager),
      network_host_(KP::MakeSessionManagerNetworkHost(manager))
{
}

KPSipHost::~KPSipHost() = default;

KP::SipSettings KPSipHost::GetSipSettings()
{
    KP::SipSettings settings{};
    {
        KP::sip_configReadAccessor sip;
        settings.phone_sip_port = sip->phone_sip_port;
        settings.invite_retrans = sip->sip_invite_retrans;
        settings.non_invite_retrans = sip->sip_non_invite_retrans;
    }
    KP::net_configReadAccessor net;
    settings.stun_sip_binding = net->stun_sip_binding == 1;
    settings.stun_rtp_binding = net->stun_rtp_binding == 1;
    return settings;
}

ESL_UINT32 KPSipHost::GetLocalIpAddress()
{
    return KPH7phone::Instance().GetLocalIpAddress();
}

bool KPSipHost::IsStunActive()
{
    return KP::Firewall::instance()->GetStun()->IsActive();
}

bool KPSipHost::IsWithoutTranslation()
{
    return KP::Firewall::instance()->IsOpen();
}

void KPSipHost::PrepareStun()
{
    KP::StunImpl& stun = KP::Firewall::instance()->GetStunImpl();
    stun.SetReasonSink([](int reason) { KPH7phone::Instance().RaiseSystemEvent(reason); });
    ESL_String server;
    {
        KP::net_configReadAccessor net;
        server = net->stun_server;
    }
    // The first binding finds the NAT classified; told of the server after
    // that, the service adds no reconnect timer of its own, and a server
    // gone since the last run shuts it down.
    if (stun.IsActive() && stun.GetState() == KP::StunImpl::Uninitialised)
        stun.Initialize();
    stun.OnServerConfigChanged(server.c_str());
}

bool KPSipHost::AddStunBinding(ESL_UINT16& port, ESL_UINT32& address)
{
    // In: port in network order, address in host order; the service takes
    // both in host order and gives the mapping back in network order.
    KP::StunImpl& stun = KP::Firewall::instance()->GetStunImpl();
    ESL_UINT16 host_port = ntohs(port);
    ESL_UINT32 mapped = address;
    if (!stun.Bind(host_port, mapped))
        return false;
    // Open: no mapping, the local address and port stand.
    if (stun.GetState() == KP::StunImpl::Open)
        return true;
    port = host_port;
    address = ntohl(mapped);
    return true;
}

bool KPSipHost::AddKeptStunBinding(ESL_UINT16 port, ESL_UINT32 address, int socket)
{
    return KP::Firewall::instance()->GetStun()->AddBinding(port, address, socket, true);
}

bool KPSipHost::IsHookIdle()
{
    const KPMediaHookController& hooks = *KPMediaHookController::instance();
    return hooks.AllHooksOn() && hooks.AllLinesIdle();
}

void KPSipHost::StartRtpManager()
{
    KP::GetRTPManager()->Start();
}

void KPSipHost::ShutdownRtpManager()
{
    KP::GetRTPManager()->Shutdown();
}

void KPSipHost::FillToolkitServices(Sdf_st_toolkitServices& services)
{
    FillSipNetworkServices(services);
}

std::unique_ptr<KP::ISipProfileManager> KPSipHost::CreateProfileManager()
{
    // The session manager's addresses as they stand once its STUN binding
    // is known; the contact and user-agent texts go to the engine
    // interface object, which hands them to the client program.
    KPProfileAddressing addressing;
    addressing.local_sip_address = manager_.GetConfiguredSipAddress();
    addressing.use_stun = manager_.UseStunForSip();
    addressing.public_address = manager_.GetSipAddress();
    addressing.public_port = manager_.GetSipPort();
    addressing.set_contact_text = [](const char* text) { Ksp_object::Instance().SetContactStr(text); };
    addressing.set_user_agent_text = [](const char* text) { Ksp_object::Instance().SetUserAgentStr(text); };
    return std::make_unique<KPProfileManager>(KP::KPConfigManager::Instance(), addressing);
}

std::unique_ptr<KP::ISipNetworkManager> KPSipHost::CreateNetworkManager(ESL_UINT32 local_address)
{
    return std::make_unique<KPSipNetworkManager>(local_address, *network_host_);
}

std::unique_ptr<KP::ISipSessionController> KPSipHost::CreateSessionController()
{
    return std::make_unique<KPSessionController>();
}

std::unique_ptr<KP::ISipMsgDecoder> KPSipHost::CreateMsgDecoder()
{
    return std::make_unique<KPSipMsgDecoder>(manager_.GetDecoderHost());
}

KP::ISipRequestSender& KPSipHost::GetRequestSender()
{
    return manager_.GetSipRequestSender();
}

void KPSipHost::RebootPhone()
{
    ::RebootPhone();
}

bool KPSipHost::IsPhoneStopping()
{
    return KPH7phone::Instance().IsQuit();
}

void KPSipHost::AddTalkTime(ESL_INT64 seconds)
{
    KPH7phone::Instance().AddTalkTime(seconds);
}

void KPSipHost::ReportInternalState(bool dnd, bool mute, int forward_condition, const char* forward_address)
{
    KSP_CB_IntState(dnd, mute, forward_condition, forward_address);
}
