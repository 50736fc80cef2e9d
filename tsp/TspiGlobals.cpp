#include "TspiGlobals.h"

#include "Line.h"
#include "QVClient.h"
#include "TspLog.h"

#include "ESL_Singleton.h"

TspiGlobals_t TspiGlobals;

void TspiComplete(DRV_REQUESTID requestId, LONG result)
{
    ASYNC_COMPLETION completion = TspiGlobals.fnCompletionProc.load();
    if (!completion)
    {
        TspLog("*******************************************************");
        TspLog("*TspiGlobals.fnCompletionProc has not been assigned yet");
        TspLog("*******************************************************");
        return;
    }
    completion(requestId, result);
}

TspiTapi& TspiTapi::instance()
{
    static TspiTapi tapi;
    return tapi;
}

void TspiTapi::CompleteRequest(DRV_REQUESTID requestId, LONG result)
{
    TspiComplete(requestId, result);
}

void TspiTapi::CallEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1, DWORD_PTR param2,
                         DWORD_PTR param3)
{
    if (LINEEVENT event = TspiGlobals.fnLineEventProc.load())
        event(htLine, htCall, message, param1, param2, param3);
}

bool TspiTapi::DeviceEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1, DWORD_PTR param2,
                           DWORD_PTR param3)
{
    LINEEVENT event = TspiGlobals.fnLineCreateProc.load();
    if (!event)
        return false;
    event(htLine, htCall, message, param1, param2, param3);
    return true;
}

namespace {

// The line lives as the foundation library's singleton, so its last stop
// (TSPI_providerShutdown) destroys it.
struct ProviderLine
{
    ProviderLine() : line(client, TspiTapi::instance()) {}
    QVClient client;   // outlives the line, which disconnects it
    CLine line;
};

}  // namespace

CLine* TheProviderLine()
{
    if (CLine* line = CLine::theLine())
        return line;
    ProviderLine* holder = ESL_Singleton<ProviderLine>::instance();
    return holder ? &holder->line : nullptr;
}
