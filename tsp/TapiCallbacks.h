#pragma once

// The routines through which the provider reports to TAPI: the completion
// of asynchronous requests (from TSPI_providerInit), the line event routine
// of TSPI_lineOpen (call events) and the one of TSPI_providerEnumDevices
// (line device states). The provider's entry points implement it over the
// routines TAPI handed over; tests use a recording fake.
//
// Any thread; called with the line's and a call's locks held.

#include "tspi.h"

class ITapiCallbacks
{
public:
    virtual ~ITapiCallbacks() = default;

    // requestId with 0 or a LINEERR_* result.
    virtual void CompleteRequest(DRV_REQUESTID requestId, LONG result) = 0;
    // Through the routine of TSPI_lineOpen.
    virtual void CallEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1,
                           DWORD_PTR param2, DWORD_PTR param3) = 0;
    // Through the routine of TSPI_providerEnumDevices; false when TAPI gave none.
    virtual bool DeviceEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1,
                             DWORD_PTR param2, DWORD_PTR param3) = 0;
};
