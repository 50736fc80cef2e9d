#pragma once

// What the engine's toolkit callbacks reach of the session manager: its
// event queue, its call-object table, the profile manager and the request
// sender. The callbacks are free functions of fixed names, so they find
// their host through SetSipCallbackHost; by default it is the engine's
// session manager. Tests bind hosts of their own.
//
// Any thread that hands a message to the toolkit (the dispatch thread for
// received messages); the host's operations are the session manager's and
// as thread-safe as those.

#include "sdf/sdf_callobject.h"
#include "sdf/sdf_transaction.h"

#include "SessionEvent.h"

class KPEvent;
class KPProfileManager;

// Work that must wait a while and then run on the dispatch thread, with
// the call objects it touches, like everything of SIP call control.
class SipDispatchTask : public SessionEvent
{
public:
    virtual void Run() = 0;
};

namespace KP
{
class ISipCallbackHost
{
public:
    virtual ~ISipCallbackHost() = default;

    // The queue owns the event from here on.
    virtual void PostEvent(KPEvent* event, bool at_front) = 0;

    // KPSessionManager::AddCall / RemoveCall.
    virtual bool AddCall(Sdf_st_callObject* call) = 0;
    virtual void RemoveCall(Sdf_st_callObject* call) = 0;
    // The table's call of the key with a fetch held that ReleaseCall gives
    // back; null when the table has none.
    virtual Sdf_st_callObject* FetchCall(Sdf_st_callObjectKey* key) = 0;
    virtual void ReleaseCall(Sdf_st_callObjectKey* key) = 0;

    // Null before the engine made one.
    virtual KPProfileManager* GetProfileManager() = 0;

    // KPSessionManager::SendSuccessResponse: a 2xx with the server
    // transaction's formed bodies to the received request of method.
    virtual bool SendSuccessResponse(Sdf_st_callObject* call, const char* method, int code,
                                     bool hold) = 0;
    // KPSessionManager::SendErrorResponse: a response without body.
    virtual bool SendErrorResponse(Sdf_st_callObject* call, const char* method, int code) = 0;
    // KPSessionManager::SendMethodNotAllowed: 405 with the methods the
    // engine takes in its Allow header.
    virtual bool SendMethodNotAllowed(Sdf_st_callObject* call, const char* method) = 0;

    // Registration state: the REGISTER results and the registrar kinds
    // (0 the PBX, 1 another proxy) of the primary and the backup
    // registration.
    virtual bool IsPrimaryRegistration(Sdf_st_callObject* call) = 0;
    virtual void SetRegistrationResult(int status, const char* text, bool primary) = 0;
    virtual bool UpdateExpires(Sdf_st_callObject* call, const char* method, int code) = 0;
    virtual void SetRegistrarKind(bool primary, int kind) = 0;
    // Forgets the registration's call object.
    virtual void ClearRegistrationCall(bool primary) = 0;

    // The PBX event package and its subscription.
    virtual bool Subscribe() = 0;
    virtual void DropSubscription() = 0;
    virtual void SetSubscriptionState(int state) = 0;
    virtual bool ProcessPendingNotify(Sdf_st_callObject* call, int result, bool keep) = 0;
    virtual bool ProcessNotifyReq(Sdf_st_callObject* call) = 0;

    // To the client program (the user-interface manager takes it).
    virtual void PostUiEvent(KPEvent* event) = 0;
    // KPInstMsngr::OnMessageResult.
    virtual void OnImResult(const char* call_id, int code) = 0;
    // The PBX asked for a restart: the engine restarts once it is idle.
    virtual void RebootWhenIdle() = 0;
    // Runs the task on the dispatch thread after delay_ms; the host owns it
    // from here on.
    virtual void PostDelayed(SipDispatchTask* task, int delay_ms) = 0;
};
} // namespace KP

class KPSessionManager;

// Null: the session manager's own host.
void SetSipCallbackHost(KP::ISipCallbackHost* host);
// The session manager that host is over; null: the engine's singleton.
void SetSipCallbackSessionManager(KPSessionManager* manager);
KP::ISipCallbackHost& GetSipCallbackHost();

// The offer of the call's received INVITE, re-INVITE or OPTIONS matched
// against the phone's profile into the answer its server transaction will
// send (without an offer, the phone's own offer of the profile that the
// ENCRYPTION setting names); unless check_only, a KP_Sip_Invite
// (KP_Sip_ReInvt when reinvite) with the peer's media is posted. An offer
// that matches nothing, or names no IPv4 address and port, a secure
// profile without MIKEY data or telephone-event as its only format, is
// answered 488 and posts nothing.
bool ProcessIncomingOffer(Sdf_st_callObject** call, Sdf_st_error* err, bool reinvite,
                          bool check_only);
