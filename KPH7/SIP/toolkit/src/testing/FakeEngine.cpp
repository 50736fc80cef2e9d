#include "FakeEngine.h"

#include "sdf/sdf_callbacks.h"

namespace fake_engine
{
std::atomic<int> appDataReleased{0};
std::atomic<int> eventContextDataReleased{0};
std::atomic<bool> declineNewCalls{false};
std::atomic<int> failedCallAcks{0};
} // namespace fake_engine

#define FAKE_CALLBACK(name)                                                                  \
    Sdf_ty_retVal name(Sdf_st_callObject**, Sdf_st_eventContext*, Sdf_st_overlapTransInfo*, \
                       Sdf_st_error*)                                                        \
    {                                                                                        \
        return Sdf_co_success;                                                               \
    }

Sdf_ty_retVal sdf_cbk_uaNewCallReceived(Sdf_st_callObject**, Sdf_st_eventContext*,
                                        Sdf_st_overlapTransInfo*, Sdf_st_error*)
{
    return fake_engine::declineNewCalls ? Sdf_co_fail : Sdf_co_success;
}
FAKE_CALLBACK(sdf_cbk_uaCancelReceived)
FAKE_CALLBACK(sdf_cbk_uaCancelCompleted)
FAKE_CALLBACK(sdf_cbk_uaCallAcknowledged)
Sdf_ty_retVal sdf_cbk_uaFailedCallAcknowledged(Sdf_st_callObject**, Sdf_st_eventContext*,
                                               Sdf_st_overlapTransInfo*, Sdf_st_error*)
{
    ++fake_engine::failedCallAcks;
    return Sdf_co_success;
}
FAKE_CALLBACK(sdf_cbk_uaCallAccepted)
FAKE_CALLBACK(sdf_cbk_uaCallTerminateRequest)
FAKE_CALLBACK(sdf_cbk_uaCallTerminated)
FAKE_CALLBACK(sdf_cbk_uaCallRedirected)
FAKE_CALLBACK(sdf_cbk_uaInProgress)
FAKE_CALLBACK(sdf_cbk_uaCallFailed)
FAKE_CALLBACK(sdf_cbk_uaReInviteReceived)
FAKE_CALLBACK(sdf_cbk_uaReInviteAcknowledged)
FAKE_CALLBACK(sdf_cbk_uaReInviteAccepted)
FAKE_CALLBACK(sdf_cbk_uaReInviteFailed)
FAKE_CALLBACK(sdf_cbk_uaRPRReceived)
FAKE_CALLBACK(sdf_cbk_uaTransactionReceived)
FAKE_CALLBACK(sdf_cbk_uaTransactionCompleted)
FAKE_CALLBACK(sdf_cbk_uaOverlapTransactionCompleted)
FAKE_CALLBACK(sdf_cbk_uaTransactionCancel)
FAKE_CALLBACK(sdf_cbk_uaUnknownMethodReceived)

Sdf_ty_u8bit sdf_cbk_uaAuthenticateUser(Sdf_st_callObject**, SipMessage*, Sdf_st_error*)
{
    return 1;
}

Sdf_ty_u8bit sdf_cbk_uaChallengeUser(Sdf_st_callObject**, SipMessage*, Sdf_st_error*)
{
    return 0;
}

Sdf_ty_retVal sdf_cbk_uaCloneAppData(Sdf_st_appData* destination, Sdf_st_appData* source,
                                     Sdf_st_error*)
{
    destination->pData = source->pData ? sdf_strdup(static_cast<char*>(source->pData)) : nullptr;
    return Sdf_co_success;
}

void sdf_cbk_uaFreeApplicationData(Sdf_ty_pvoid* data)
{
    ++fake_engine::appDataReleased;
    sdf_memfree(*data);
    *data = nullptr;
}

void sdf_cbk_uaFreeEventContextData(Sdf_ty_pvoid* data)
{
    ++fake_engine::eventContextDataReleased;
    sdf_memfree(*data);
    *data = nullptr;
}
