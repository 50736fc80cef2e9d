// The engine's toolkit callbacks outside INVITE dialogs, the fixed answers
// to the authentication questions, the declined callbacks and the
// application data of calls.

#include "KPSipTransactionCallbacks.h"

#include <string>

#include "KPSipAppData.h"
#include "KPSipCallbackHost.h"
#include "KPSipNetworkSend.h"
#include "KP_Event_Names.h"
#include "SipEvent.h"
#include "SipUtilsLog.h"
#include "sdf/sdf_callbacks.h"
#include "sdf/sdf_toolkit.h"

namespace
{
#define TXN_CALLBACK(name)                                                                  \
    Sdf_ty_retVal name(Sdf_st_callObject** call, Sdf_st_eventContext* context,             \
                       Sdf_st_overlapTransInfo* overlap, Sdf_st_error* err)

} // namespace

bool RetryInviteWithCredentials(Sdf_st_callObject** call, Sdf_st_eventContext* context,
                                Sdf_st_error* err)
{
    (void)context;
    (void)err;
    // No credentials are answered yet: the call fails so that nothing waits.
    SipUtilsLog().warning("Authentication requested: the call fails.");
    GetSipCallbackHost().PostEvent(new SipEvent(KP_Sip_Call_Failed, *call, KP_FC_Other), false);
    return true;
}

TXN_CALLBACK(sdf_cbk_uaTransactionCompleted)
{
    (void)context;
    (void)overlap;
    SipUtilsLog().debug(
        "SDF callback: sdf_cbk_uaTransactionCompleted (Non Invite Transaction completed called)");
    SipMessage* response =
        sdf_ivk_uaGetSipMessageFromTransaction(sdf_ivk_uaGetUacTransaction(*call));
    const Sdf_ty_s8bit* method = nullptr;
    if (!response || !sdf_ivk_uaGetMethodFromSipMessage(response, &method, err) || !method)
    {
        GetSipCallbackHost().RemoveCall(*call);
        return Sdf_co_fail;
    }
    if (std::string(method) != "NOTIFY")
        GetSipCallbackHost().RemoveCall(*call);
    return Sdf_co_success;
}

TXN_CALLBACK(sdf_cbk_uaTransactionReceived)
{
    (void)call;
    (void)context;
    (void)overlap;
    (void)err;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaTransactionReceived");
    return Sdf_co_fail;
}

TXN_CALLBACK(sdf_cbk_uaUnknownMethodReceived)
{
    (void)call;
    (void)context;
    (void)overlap;
    (void)err;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaUnknownMethodReceived");
    return Sdf_co_fail;
}

// The callbacks the engine declines: handled, nothing done.
TXN_CALLBACK(sdf_cbk_uaRPRReceived)
{
    (void)call;
    (void)context;
    (void)overlap;
    (void)err;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaRPRReceived");
    SipUtilsLog().warning("sdf_cbk_uaRPRReceived is not supported");
    return Sdf_co_success;
}

TXN_CALLBACK(sdf_cbk_uaOverlapTransactionCompleted)
{
    (void)call;
    (void)context;
    (void)overlap;
    (void)err;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaOverlapTransactionCompleted");
    SipUtilsLog().warning("sdf_cbk_uaOverlapTransactionCompleted is not supported");
    return Sdf_co_success;
}

TXN_CALLBACK(sdf_cbk_uaTransactionCancel)
{
    (void)call;
    (void)context;
    (void)overlap;
    (void)err;
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaTransactionCancel");
    SipUtilsLog().warning("sdf_cbk_uaTransactionCancel is not supported");
    return Sdf_co_success;
}

// The phone neither checks nor challenges a peer's credentials.
Sdf_ty_u8bit sdf_cbk_uaAuthenticateUser(Sdf_st_callObject**, SipMessage*, Sdf_st_error*)
{
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaAuthenticateUser");
    SipUtilsLog().warning("sdf_cbk_uaAuthenticateUser is not supported");
    return 1;
}

Sdf_ty_u8bit sdf_cbk_uaChallengeUser(Sdf_st_callObject**, SipMessage*, Sdf_st_error*)
{
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaChallengeUser");
    SipUtilsLog().warning("sdf_cbk_uaChallengeUser is not supported");
    return 0;
}

Sdf_ty_retVal sdf_cbk_uaCloneAppData(Sdf_st_appData* destination, Sdf_st_appData* source,
                                     Sdf_st_error* err)
{
    SipUtilsLog().debug("SDF callback: sdf_cbk_uaCloneAppData");
    if (!destination)
        return Sdf_co_fail;
    auto* from = source ? static_cast<KPSipAppDataHead*>(source->pData) : nullptr;
    KPSipAppDataHead* head = NewSipAppDataHead(from ? from->key : nullptr, err);
    if (!head)
        return Sdf_co_fail;
    destination->pData = head;
    return Sdf_co_success;
}

// The application data and an event context's data are the same record.
void sdf_cbk_uaFreeApplicationData(Sdf_ty_pvoid* data)
{
    FreeSipAppDataHead(data);
}

void sdf_cbk_uaFreeEventContextData(Sdf_ty_pvoid* data)
{
    FreeSipAppDataHead(data);
}
