#pragma once

// The engine's network services for the SIP toolkit: the network send of
// every formed message on the signalling socket, the final time-out of a
// transaction with its one fail-over to the backup proxy, and the body
// decoding hook. FillSipNetworkServices puts them into the toolkit's
// services record.
//
// SendToNetwork runs on any thread that sends through the toolkit (the
// socket needs no lock); ResendToNetwork on the SIP timer thread. Both
// reach the session manager set with SetSipNetworkSessionManager (the
// engine's singleton by default).

#include "ESL_Config.h"
#include "sdf/sdf_toolkit.h"

class KPSessionManager;

namespace KP
{
// What a time-out reports to the parts built elsewhere: registration state,
// the PBX event package, subscriptions, the instant-message sender and the
// sessions. Any thread; called on the SIP timer thread.
class ISipTimeoutReport
{
public:
    virtual ~ISipTimeoutReport() = default;
    // KPSessionManager::IsPrimaryRegistration.
    virtual bool IsPrimaryRegistration(Sdf_st_callObject* call) = 0;
    // KPSessionManager::SetRegistrationResult, then the registration's
    // call object is forgotten (ClearPrimaryRegistrationCall or
    // ClearBackupRegistrationCall).
    virtual void RegistrationTimedOut(bool primary, int result, const char* text) = 0;
    // ProcessPendingNotify with result 2 (time-out); true when a pending
    // NOTIFY keeps the call.
    virtual bool ProcessPendingNotify(Sdf_st_callObject* call, int result) = 0;
    // KPSessionManager::DropSubscription.
    virtual void DropSubscription(Sdf_st_callObject* call) = 0;
    // KPInstMsngr::OnMessageLost (without a report, the messenger itself
    // is told).
    virtual void OnImTimeout(const char* call_id) = 0;
    // KPSessionController::FindSessionByCallKey found a session.
    virtual bool HasSessionForCall(Sdf_st_callObjectKey* key) = 0;
};
} // namespace KP

// The head of the engine's application data of a call: its call-object key
// (borrowed). A time-out's event context carries a copy of that data.
struct KPSipAppDataHead
{
    Sdf_st_callObjectKey* key;
};
typedef Sdf_st_callObjectKey* (*KPSipAppDataKeyReader)(Sdf_ty_pvoid data);

// Null: the engine's singleton session manager.
void SetSipNetworkSessionManager(KPSessionManager* manager);
// Null: nothing is reported beyond the session manager's own parts.
void SetSipTimeoutReport(KP::ISipTimeoutReport* report);
// How the call-object key is read from the event context's data; null:
// the first field of KPSipAppDataHead.
void SetSipAppDataKeyReader(KPSipAppDataKeyReader reader);

void FillSipNetworkServices(Sdf_st_toolkitServices& services);

Sdf_ty_retVal SendToNetwork(const Sdf_ty_s8bit* buffer, Sdf_ty_u32bit length,
                            Sdf_st_transportAddr* destination, Sdf_ty_u8bit transport_flags,
                            Sdf_st_error* err);
// Owns the context and frees it.
void ResendToNetwork(Sdf_st_eventContext* context);
int DecodeBodyHook(Sdf_ty_pvoid parse_context, const Sdf_ty_s8bit* body, Sdf_ty_u32bit length,
                   Sdf_ty_s8bit** decoded, Sdf_ty_u32bit* decoded_length);

// 0 the call's outbound proxy is PROXY_ADDR, 1 BACKUP_PROXY_ADDR, 2 any
// other or none.
int ClassifyCallProxy(Sdf_st_callObject* call);
// In the To URL and the Request-URI: to backup, a host equal to PROXY_ADDR
// becomes BACKUP_PROXY_ADDR:BACKUP_PROXY_PORT; to primary the other way.
void RewriteInviteForProxy(SipMessage* message, bool to_backup);
void SetCallOutboundProxy(Sdf_st_callObject* call, bool backup);
// The call's state back to idle, and the message sent again.
bool ResendCallMessage(Sdf_st_callObject* call, SipMessage* message);
