#pragma once

// KPSipHost: what the SIP session manager takes of the engine around it in
// the product. The SIP settings come from the configuration, the local
// address from the main phone object, hook idleness from the hook and line
// controller, the RTP manager is the engine's, the toolkit's network
// services are the engine's network send and resend, and the objects the
// session manager owns are the real profile manager, network manager,
// session controller and message decoder.
//
// STUN goes through the firewall's service: started for each run before the
// SIP port is bound, when STUN_SERVER names a server.
//
// Made by the engine's session manager part for each run, before the
// session manager starts; it outlives the session manager's running time.

#include <memory>

#include "KPSipParts.h"
#include "KP_Log.h"

class KPSessionManager;

namespace KP
{
class ISipNetworkHost;
} // namespace KP

class KPSipHost final : public KP::ISipHost, public KP::KLog
{
public:
    // manager: the session manager this host serves (not owned).
    explicit KPSipHost(KPSessionManager& manager);
    ~KPSipHost() override;
    KPSipHost(const KPSipHost&) = delete;
    KPSipHost& operator=(const KPSipHost&) = delete;

    KP::SipSettings GetSipSettings() override;
    ESL_UINT32 GetLocalIpAddress() override;

    bool IsStunActive() override;
    bool IsWithoutTranslation() override;
    bool AddStunBinding(ESL_UINT16& port, ESL_UINT32& address) override;
    bool AddKeptStunBinding(ESL_UINT16 port, ESL_UINT32 address, int socket) override;
    void PrepareStun() override;

    bool IsHookIdle() override;

    void StartRtpManager() override;
    void ShutdownRtpManager() override;

    void FillToolkitServices(Sdf_st_toolkitServices& services) override;

    std::unique_ptr<KP::ISipProfileManager> CreateProfileManager() override;
    std::unique_ptr<KP::ISipNetworkManager> CreateNetworkManager(ESL_UINT32 local_address) override;
    std::unique_ptr<KP::ISipSessionController> CreateSessionController() override;
    std::unique_ptr<KP::ISipMsgDecoder> CreateMsgDecoder() override;

    KP::ISipRequestSender& GetRequestSender() override;

    void RebootPhone() override;
    // The main phone object's quit flag: a quitting engine stops waiting
    // for its registrar at once.
    bool IsPhoneStopping() override;
    // To the main phone object's accumulated talk time.
    void AddTalkTime(ESL_INT64 seconds) override;

    void ReportInternalState(bool dnd, bool mute, int forward_condition, const char* forward_address) override;

private:
    KPSessionManager& manager_;
    std::unique_ptr<KP::ISipNetworkHost> network_host_;
};
