#pragma once

// What the session manager needs of the rest of SIP call control and of the
// engine: the objects it creates and owns at start-up (profile manager,
// network manager, session controller, message decoder), the request sender,
// the RTP manager, STUN, the SIP configuration and the phone. Each is
// reached through the operations below and nothing else; later parts of the
// engine implement them, tests bind recording fakes.

#include <memory>

#include "ESL_Config.h"

class KPEvent;
class NetworkEvent;
class SessionEvent;
class SipEvent;
struct Sdf_st_callObject;
struct Sdf_st_toolkitServices;

namespace KP
{

// The switchboard of the four call sessions; runs on "SIP_dispatch".
class ISipSessionController
{
public:
    virtual ~ISipSessionController() = default;
    // A ButtonEvent or HookEvent.
    virtual void DispatchHardwareEvent(KPEvent& event) = 0;
    virtual void DispatchSipEvent(SipEvent& event) = 0;
    // Answers or acknowledges an event whose call left the call table, and
    // gives back the call reference the table gave the event.
    virtual void ProcessInvalidatedTransaction(SipEvent& event) = 0;
    virtual void DispatchSessionEvent(SessionEvent& event) = 0;
    // At shut-down: rejects ringing lines, releases active and held ones.
    virtual void EndAllCalls() = 0;
    // Every session idle and the controller's own mode idle.
    virtual bool IsIdle() = 0;
    // Do-not-disturb is on in the controller.
    virtual bool IsDnd() { return false; }
};

class ISipMsgDecoder
{
public:
    virtual ~ISipMsgDecoder() = default;
    // The temporary call object of an INVITE answered with a failure
    // (handed over; not to be used), else null.
    virtual Sdf_st_callObject* DecodeSipMessage(NetworkEvent& event) = 0;
};

class ISipNetworkManager
{
public:
    virtual ~ISipNetworkManager() = default;
    // Body of "SIP_network": returns once the session manager is no longer
    // initialised and StopLoop was called.
    virtual void NetworkLoop() = 0;
    // Ends the loop's wait for good, after the session manager left its
    // initialised state.
    virtual void StopLoop() {}
    // The signalling socket the network send service writes on; -1 for none.
    virtual int GetSocket() const { return -1; }
};

class ISipProfileManager
{
public:
    virtual ~ISipProfileManager() = default;
};

// The requests the delayed requests carry out.
class ISipRequestSender
{
public:
    virtual ~ISipRequestSender() = default;
    virtual void SendReject(Sdf_st_callObject* call, int status) = 0;
    virtual void SendAck(Sdf_st_callObject* call) = 0;
    virtual void ReleaseCall(Sdf_st_callObject* call) = 0;
    virtual void SendRefer(Sdf_st_callObject* call, const char* target) = 0;
};

// The SIP configuration values the session manager reads.
struct SipSettings
{
    ESL_UINT16 phone_sip_port;
    int invite_retrans;
    int non_invite_retrans;
    bool stun_sip_binding; // NET_CONFIG STUN_SIP_BINDING == 1
    bool stun_rtp_binding; // NET_CONFIG STUN_RTP_BINDING == 1
};

class ISipHost
{
public:
    virtual ~ISipHost() = default;

    virtual SipSettings GetSipSettings() = 0;
    // KPH7phone::GetLocalIpAddress, host byte order.
    virtual ESL_UINT32 GetLocalIpAddress() = 0;

    // The firewall's STUN object is active.
    virtual bool IsStunActive() = 0;
    // The firewall found no address translation.
    virtual bool IsWithoutTranslation() = 0;
    // KP::Stun::AddBinding: port in and out in network byte order, address
    // in and out in host order. Waits inside.
    virtual bool AddStunBinding(ESL_UINT16& port, ESL_UINT32& address) = 0;
    // KP::Stun::AddBinding of a socket with the keep flag: port and
    // address in host order. Without a firewall, as AddStunBinding.
    virtual bool AddKeptStunBinding(ESL_UINT16 port, ESL_UINT32 address, int socket)
    {
        (void)socket;
        ESL_UINT16 network_port = static_cast<ESL_UINT16>((port >> 8) | (port << 8));
        return AddStunBinding(network_port, address);
    }
    // Starts the STUN service for this run, before the first binding.
    virtual void PrepareStun() {}

    // The hook and line controller: handset on hook and no line in use.
    virtual bool IsHookIdle() = 0;

    // The RTP manager's polling thread.
    virtual void StartRtpManager() = 0;
    virtual void ShutdownRtpManager() = 0;

    // Fills the services the engine gives the toolkit besides its timers
    // (network send, time-out resend, body decoding).
    virtual void FillToolkitServices(Sdf_st_toolkitServices& services) = 0;

    virtual std::unique_ptr<ISipProfileManager> CreateProfileManager() = 0;
    // Binds the signalling socket at once.
    virtual std::unique_ptr<ISipNetworkManager> CreateNetworkManager(ESL_UINT32 local_address) = 0;
    virtual std::unique_ptr<ISipSessionController> CreateSessionController() = 0;
    virtual std::unique_ptr<ISipMsgDecoder> CreateMsgDecoder() = 0;

    virtual ISipRequestSender& GetRequestSender() = 0;

    // KPH7phone::RebootPhone: logs and asks the client program to restart
    // the engine.
    virtual void RebootPhone() = 0;

    // The phone is stopping (KPH7phone's quit flag): a registration stops
    // waiting for its result.
    virtual bool IsPhoneStopping() { return false; }

    // Adds to the phone's accumulated talk time.
    virtual void AddTalkTime(ESL_INT64 /*seconds*/) {}
    // The internal-state callback (KSP_CB_IntState) to the client.
    virtual void ReportInternalState(bool /*dnd*/, bool /*mute*/, int /*forward_condition*/,
                                     const char* /*forward_address*/)
    {
    }
};

} // namespace KP
