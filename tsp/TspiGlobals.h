#pragma once

// What TAPI hands the provider at its start and at lineOpen, and the
// routines through which the provider reports back: the completion of
// asynchronous requests, call events (the routine of TSPI_lineOpen) and
// line device-state events (the routine of TSPI_providerEnumDevices).
// TspiTapi is the line's ITapiCallbacks over them.
//
// Written by TAPI's calls (one at a time: the provider is non-reentrant);
// read by the receiver thread too, hence atomic.

#include <atomic>

#include "TapiCallbacks.h"
#include "tspi.h"

#include "qvplatform/win_kernel.h"

struct TspiGlobals_t
{
    std::atomic<ASYNC_COMPLETION> fnCompletionProc{nullptr};
    std::atomic<DWORD> dwPermanentProviderID{0};
    std::atomic<DWORD> dwLineDeviceIDBase{0};
    std::atomic<LINEEVENT> fnLineCreateProc{nullptr};   // of TSPI_providerEnumDevices
    std::atomic<LINEEVENT> fnLineEventProc{nullptr};    // of TSPI_lineOpen
    std::atomic<HMODULE> hModule{nullptr};
};

extern TspiGlobals_t TspiGlobals;

// Reports the result of an asynchronous request; before TSPI_providerInit
// gave a routine it only logs.
void TspiComplete(DRV_REQUESTID requestId, LONG result);

class TspiTapi final : public ITapiCallbacks
{
public:
    static TspiTapi& instance();

    void CompleteRequest(DRV_REQUESTID requestId, LONG result) override;
    void CallEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1, DWORD_PTR param2,
                   DWORD_PTR param3) override;
    bool DeviceEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1, DWORD_PTR param2,
                     DWORD_PTR param3) override;
};

// The process's line over QVClient and TspiTapi, made on first use and
// destroyed with the foundation library's last stop; null when it cannot
// be made.
class CLine;
CLine* TheProviderLine();
