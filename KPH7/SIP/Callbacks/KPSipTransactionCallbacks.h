#pragma once

// The engine's toolkit callbacks outside INVITE dialogs (results of the
// phone's own requests, requests outside a call, authentication and the
// application data of calls), and the re-sending of a challenged request
// with credentials that the INVITE failure callback shares.

#include "sdf/sdf_callobject.h"
#include "sdf/sdf_transaction.h"

// After a 401 or 407 to the call's INVITE: the request again with
// credentials, or the call's failure reported.
bool RetryInviteWithCredentials(Sdf_st_callObject** call, Sdf_st_eventContext* context,
                                Sdf_st_error* err);

// After a 401 or 407 to the call's request of method other than INVITE:
// the request again with credentials; false when none was sent.
bool RetryRequestWithCredentials(Sdf_st_callObject** call, const char* method, Sdf_st_error* err);

// The call's request of method got an answer other than a challenge: its
// count of answered challenges starts again.
void ForgetChallenges(Sdf_st_callObject* call, const char* method);
