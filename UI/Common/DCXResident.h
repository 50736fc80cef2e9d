#pragma once

// The companion application's requests, as the receiver window gets them
// (DLLMSG_DCX_REQUEST): the client library's serving thread waits on the
// request's completion event until the program has answered, for at most
// five minutes. Every request must therefore end with the event signalled,
// whatever the program did with it.
//
// No window of the program has a wrapper for the companion's commands yet,
// so no request finds one: its event is signalled at once and the result
// fields keep the library's defaults (the companion gets the failure
// answer of the member).
//
// User-interface thread only.

#include "qvplatform/win_types.h"

// request: the request block (LPARAM); parameters: the request's argument
// record (WPARAM), unused while there is no wrapper. A null block is
// ignored.
void DispatchDCXRequest(LPARAM request, WPARAM parameters);

// Signals the request's completion event without answering: for a request
// the program drops (its receiver window went before handling it). A null
// block is ignored.
void CompleteDCXRequest(LPARAM request);
