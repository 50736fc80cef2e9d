// The TSPI line entry points of the provider's one line: each checks its
// handles against the line and its call list, takes the line lock where it
// works on the line and hands the work to the line and its calls.
//
// Every entry point that fills a structure first checks dwTotalSize
// against the fixed part (LINEERR_STRUCTURETOOSMALL): an application that
// hands less would otherwise have its memory overwritten.

#include "TspiExports.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Call.h"
#include "Line.h"
#include "RegUserConfig.h"
#include "TspLog.h"
#include "TspiGlobals.h"

#include "qvplatform/win_registry.h"

namespace {

constexpr const char* kProviderInfo = "Kovrin QV Telephony Service Provider";
constexpr const char* kDefaultLineName = "Kovrin QV Line,COM1,L0";

// The first three words every variable-size TAPI structure begins with.
struct VarHeader
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
};

// The texts written here are ASCII (the provider's own texts, the
// registry's line name, the caller's digits); each byte becomes one UTF-16
// unit.
void WriteWide(void* at, const char* text)
{
    const size_t length = std::strlen(text);
    auto* out = static_cast<unsigned char*>(at);
    for (size_t i = 0; i <= length; ++i)
    {
        const char16_t unit = (unsigned char)text[i];
        std::memcpy(out + 2 * i, &unit, 2);
    }
}

std::string Narrow(LPCWSTR text, size_t limit = 255)
{
    std::string out;
    for (size_t i = 0; text && text[i] && i < limit; ++i)
        out += text[i] < 0x80 ? (char)text[i] : '?';
    return out;
}

// The line by its handle; null when hdLine is not the line.
CLine* LineOf(HDRVLINE hdLine)
{
    CLine* line = CLine::theLine();
    return line && (HDRVLINE)line == hdLine ? line : nullptr;
}

class LineLock final
{
public:
    explicit LineLock(CLine* line) : line_(line) { line_->Lock(); }
    ~LineLock() { line_->Unlock(); }
    LineLock(const LineLock&) = delete;
    LineLock& operator=(const LineLock&) = delete;

private:
    CLine* line_;
};

// Whether the call exists; its lookup is released at once.
bool CallExists(HDRVCALL hdCall)
{
    CLine* line = CLine::theLine();
    if (!line)
        return false;
    CCall* call = line->LockCallByHandle(hdCall);
    if (!call)
        return false;
    call->Unlock();
    return true;
}

// The line name of the device from the registry ("Line%d", the text before
// the first comma), or of the default text.
std::string LineName(DWORD deviceId)
{
    char value[168] = {};
    bool read = false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Kovrin\\QVTSP", 0, KEY_READ, &key) == ERROR_SUCCESS)
    {
        char name[32];
        std::snprintf(name, sizeof name, "Line%d", (int)(deviceId - TspiGlobals.dwLineDeviceIDBase.load()));
        DWORD type = 0;
        DWORD size = sizeof value - 1;
        read = RegQueryValueExA(key, name, nullptr, &type, (LPBYTE)value, &size) == ERROR_SUCCESS &&
               type == REG_SZ;
        value[size < sizeof value ? size : sizeof value - 1] = '\0';
        RegCloseKey(key);
    }
    std::string text = read ? std::string(value) : std::string(kDefaultLineName);
    const size_t comma = text.find(',');
    if (comma != std::string::npos)
        text.erase(comma);
    if (text.size() > 63)
        text.erase(63);
    return text;
}

// An asynchronous request on an existing call: under the line lock, work
// and complete with its result; an unknown call completes with
// LINEERR_INVALCALLHANDLE.
template <class Work> LONG CallRequest(DRV_REQUESTID requestId, HDRVCALL hdCall, const char* name, Work work)
{
    CLine* line = CLine::theLine();
    if (!CallExists(hdCall))
    {
        TspLogError("%s: Invalid Call Handle 0x%X!", name, (unsigned)(uintptr_t)hdCall);
        TspiComplete(requestId, LINEERR_INVALCALLHANDLE);
        return requestId;
    }
    LineLock lock(line);
    work(*line);
    return requestId;
}

}  // namespace

DWORD AppendVarString(void* structure, DWORD* offsetField, DWORD* sizeField, const char* text)
{
    VarHeader header;
    std::memcpy(&header, structure, sizeof header);
    const DWORD size = (DWORD)(std::strlen(text) + 1) * 2;
    const DWORD offset = header.dwUsedSize;
    header.dwNeededSize += size;
    if (header.dwTotalSize >= header.dwNeededSize)
    {
        WriteWide(static_cast<char*>(structure) + offset, text);
        *offsetField = offset;
        *sizeField = size;
        header.dwUsedSize = header.dwNeededSize;
    }
    std::memcpy(structure, &header, sizeof header);
    return offset;
}

TSPI_API LONG TSPI_lineOpen(DWORD deviceId, HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD tspiVersion,
                            LINEEVENT lineEventProc)
{
    TspLog("TSPI_lineOpen devID=%d, TSPIVer=0X%X", (int)deviceId, (unsigned)tspiVersion);
    CLine* line = TheProviderLine();
    if (!line)
    {
        TspLog("CreateLine(): create theLine singleton FAILED");
        TspLogError("TSPI_lineOpen: FAILED");
        return LINEERR_RESOURCEUNAVAIL;
    }
    TspiGlobals.fnLineEventProc = lineEventProc;
    line->SetLineInfo(deviceId, htLine);
    if (!line->LineDevEvent(htLine, LINEDEVSTATE_INSERVICE, 0, 0))
        TspLogError("TSPI_lineOpen CreateLine: LINEDEVSTATE_INSERVICE FAILED");
    LineLock lock(line);
    if (lphdLine)
        *lphdLine = (HDRVLINE)line;
    return 0;
}

TSPI_API LONG TSPI_lineClose(HDRVLINE hdLine)
{
    TspLog("TSPI_lineClose 0x%X", (unsigned)(uintptr_t)hdLine);
    CLine* line = LineOf(hdLine);
    if (!line)
    {
        TspLogError("TSPI_lineClose: Line not found");
        return LINEERR_RESOURCEUNAVAIL;
    }
    // Not under the line lock: the receiver thread, which takes it for each
    // message, is stopped and awaited here.
    line->Uninitialize();
    TspLog("TSPI_lineClose OK");
    return 0;
}

TSPI_API LONG TSPI_lineCloseCall(HDRVCALL hdCall)
{
    TspTrace trace("TSPI_lineCloseCall()");
    if (!CallExists(hdCall))
    {
        TspLogError("TSPI_lineCloseCall: Line not found or Invalid Call Handle!");
        return LINEERR_INVALCALLHANDLE;
    }
    CLine* line = CLine::theLine();
    LineLock lock(line);
    line->lineCloseCall(hdCall);
    return 0;
}

TSPI_API LONG TSPI_lineDial(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCWSTR destination, DWORD countryCode)
{
    TspLog("TSPI_lineDial Dest=[%s] CountryCode=%d", Narrow(destination).c_str(), (int)countryCode);
    if (!CallExists(hdCall))
    {
        TspLogError("TSPI_lineDial: Invalid Call Handle 0x%X!", (unsigned)(uintptr_t)hdCall);
        TspiComplete(requestId, LINEERR_INVALCALLHANDLE);
        return requestId;
    }
    LineLock lock(CLine::theLine());
    TspiComplete(requestId, 0);
    return requestId;
}

TSPI_API LONG TSPI_lineMakeCall(DRV_REQUESTID requestId, HDRVLINE hdLine, HTAPICALL htCall, LPHDRVCALL lphdCall,
                                LPCWSTR destination, DWORD countryCode, const LINECALLPARAMS* callParams)
{
    TspLog("TSPI_lineMakeCall Dest=[%s] country=%d", Narrow(destination).c_str(), (int)countryCode);
    CLine* line = LineOf(hdLine);
    if (line)
    {
        LineLock lock(line);
        if (!line->IsConnected())
            line->Initialize();
        if (line->IsConnected())
        {
            const LONG result = line->MakeCall(requestId, htCall, destination, countryCode, callParams);
            if (result == 0)
            {
                if (lphdCall)
                    *lphdCall = line->FindCallByHtCall(htCall);
            }
            else
            {
                TspiComplete(requestId, result);
            }
            return requestId;
        }
    }
    TspLogError("TSPI_lineMakeCall: Invalid Call Handle 0x%X!", (unsigned)(uintptr_t)htCall);
    TspiComplete(requestId, LINEERR_RESOURCEUNAVAIL);
    return requestId;
}

TSPI_API LONG TSPI_lineAnswer(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCSTR, DWORD)
{
    TspLog("TSPI_lineAnswer");
    return CallRequest(requestId, hdCall, "TSPI_lineAnswer",
                       [&](CLine& line) { TspiComplete(requestId, line.Answer(requestId, hdCall)); });
}

TSPI_API LONG TSPI_lineAccept(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCSTR, DWORD)
{
    TspLog("TSPI_lineAccept");
    return CallRequest(requestId, hdCall, "TSPI_lineAccept",
                       [&](CLine& line) { TspiComplete(requestId, line.Accept(requestId, hdCall)); });
}

TSPI_API LONG TSPI_lineDrop(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCSTR, DWORD)
{
    TspLog("TSPI_lineDrop");
    return CallRequest(requestId, hdCall, "TSPI_lineDrop", [&](CLine& line) {
        line.lineDrop(hdCall);
        TspiComplete(requestId, 0);
    });
}

TSPI_API LONG TSPI_lineHold(DRV_REQUESTID requestId, HDRVCALL hdCall)
{
    TspLog("TSPI_lineHold");
    return CallRequest(requestId, hdCall, "TSPI_lineHold", [&](CLine& line) {
        line.lineHold(requestId, hdCall);
        TspiComplete(requestId, 0);
    });
}

TSPI_API LONG TSPI_lineUnhold(DRV_REQUESTID requestId, HDRVCALL hdCall)
{
    TspLog("TSPI_lineUnhold");
    return CallRequest(requestId, hdCall, "TSPI_lineUnhold", [&](CLine& line) {
        line.lineUnhold(requestId, hdCall);
        TspiComplete(requestId, 0);
    });
}

TSPI_API LONG TSPI_lineSwapHold(DRV_REQUESTID requestId, HDRVCALL hdActiveCall, HDRVCALL hdHeldCall)
{
    TspLog("TSPI_lineSwapHold");
    CLine* line = CLine::theLine();
    if (!CallExists(hdActiveCall) || !CallExists(hdHeldCall))
    {
        TspLogError("TSPI_lineSwapHold: Invalid Active/Held Call Handle 0x%X, 0x%X!",
                    (unsigned)(uintptr_t)hdActiveCall, (unsigned)(uintptr_t)hdHeldCall);
        TspiComplete(requestId, LINEERR_INVALCALLHANDLE);
        return requestId;
    }
    LineLock lock(line);
    line->lineSwapHold(requestId, hdActiveCall, hdHeldCall);
    TspiComplete(requestId, 0);
    return requestId;
}

namespace {

template <class Transfer>
LONG TransferRequest(DRV_REQUESTID requestId, HDRVCALL hdCall, const char* name, Transfer transfer)
{
    return CallRequest(requestId, hdCall, name, [&](CLine& line) {
        // Completed here only on an error; otherwise the call completes it.
        const LONG result = transfer(line);
        if (result != 0)
            TspiComplete(requestId, result);
    });
}

}  // namespace

TSPI_API LONG TSPI_lineBlindTransfer(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCWSTR destination,
                                     DWORD countryCode)
{
    TspLog("TSPI_lineBlindTransfer to[%s], hdCall=0x%X", Narrow(destination).c_str(), (unsigned)(uintptr_t)hdCall);
    return TransferRequest(requestId, hdCall, "TSPI_lineBlindTransfer", [&](CLine& line) {
        return line.lineBlindTransfer(requestId, hdCall, destination, countryCode);
    });
}

TSPI_API LONG TSPI_lineRedirect(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCWSTR destination, DWORD countryCode)
{
    TspLog("TSPI_lineRedirect to[%s], hdCall=0x%X", Narrow(destination).c_str(), (unsigned)(uintptr_t)hdCall);
    return TransferRequest(requestId, hdCall, "TSPI_lineRedirect", [&](CLine& line) {
        return line.lineRedirect(requestId, hdCall, destination, countryCode);
    });
}

TSPI_API LONG TSPI_lineConditionalMediaDetection(HDRVLINE, DWORD, const LINECALLPARAMS*)
{
    TspLog("TSPI_lineConditionalMediaDetection");
    return 0;
}

TSPI_API LONG TSPI_lineGetDevCaps(DWORD deviceId, DWORD tspiVersion, DWORD, LPLINEDEVCAPS caps)
{
    TspLog("TSPI_lineGetDevCaps: dwDeviceID=%d, ver=0X%X", (int)deviceId, (unsigned)tspiVersion);
    if (!caps || caps->dwTotalSize < sizeof(LINEDEVCAPS))
        return LINEERR_STRUCTURETOOSMALL;
    const DWORD providerLength = (DWORD)std::strlen(kProviderInfo);
    caps->dwNeededSize = 382 + 2 * providerLength;
    if (caps->dwTotalSize < caps->dwNeededSize)
    {
        TspLog("TSPI_lineGetDevCaps: Insufficient space (%ld bytes), %ld bytes needed", (long)caps->dwTotalSize,
               (long)caps->dwNeededSize);
        caps->dwUsedSize = sizeof(LINEDEVCAPS);
    }
    else
    {
        caps->dwUsedSize = caps->dwNeededSize;
        char* base = reinterpret_cast<char*>(caps);
        caps->dwProviderInfoOffset = sizeof(LINEDEVCAPS);
        caps->dwProviderInfoSize = (providerLength + 1) * 2;
        WriteWide(base + caps->dwProviderInfoOffset, kProviderInfo);
        const std::string name = LineName(deviceId);
        caps->dwLineNameOffset = 254 + 2 * providerLength;
        caps->dwLineNameSize = (DWORD)(name.size() + 1) * 2;
        WriteWide(base + caps->dwLineNameOffset, name.c_str());
    }
    caps->dwPermanentLineID = ((TspiGlobals.dwPermanentProviderID.load() & 0xFFFF) << 16) |
                              (deviceId - TspiGlobals.dwLineDeviceIDBase.load());
    TspLog("TSPI_lineGetDevCaps: PermanentLineID=0X%X", (unsigned)caps->dwPermanentLineID);
    caps->dwStringFormat = STRINGFORMAT_UNICODE;
    caps->dwAddressModes = 1;
    caps->dwNumAddresses = 1;
    caps->dwBearerModes = 3;
    caps->dwMediaModes = 0x16;
    caps->dwGenerateDigitModes = 3;
    caps->dwDevCapFlags = 0x1C0;
    caps->dwMaxNumActiveCalls = 1;
    caps->dwRingModes = 1;
    caps->dwLineStates = 0x10406CE;
    caps->dwLineFeatures = LINEFEATURE_MAKECALL;
    return 0;
}

TSPI_API LONG TSPI_lineGetID(HDRVLINE hdLine, DWORD addressId, HDRVCALL hdCall, DWORD select,
                             LPVARSTRING deviceId, LPCWSTR deviceClass, HANDLE)
{
    const std::string className = Narrow(deviceClass);
    TspLog("TSPI_lineGetID AddrID=0X%X, Select=0X%X, class=%s", (unsigned)addressId, (unsigned)select,
           className.c_str());
    CLine* line = nullptr;
    switch (select)
    {
    case LINECALLSELECT_ADDRESS:
        if (addressId != 0)
        {
            TspLogError("TSP Error(TSPI_lineGetID): - INVALADDRESSID");
            return LINEERR_INVALADDRESSID;
        }
        [[fallthrough]];
    case LINECALLSELECT_LINE:
        line = LineOf(hdLine);
        if (!line)
        {
            TspLogError("TSPI_lineGetID: Line not found - INVALLINEHANDLE");
            return LINEERR_INVALLINEHANDLE;
        }
        break;
    case LINECALLSELECT_CALL:
        if (!CallExists(hdCall))
        {
            TspLogError("TSPI_lineGetID: Line not found - INVALCALLHANDLE");
            return LINEERR_INVALCALLHANDLE;
        }
        line = CLine::theLine();
        break;
    default:
        TspLogError("TSPI_lineGetID: Invalid dwSelect 0x%X", (unsigned)select);
        return LINEERR_OPERATIONFAILED;
    }
    DWORD device = 0;
    {
        LineLock lock(line);
        device = line->DeviceId();
    }
    if (strcasecmp(className.c_str(), "tapi/line") != 0)
        return LINEERR_NODEVICE;
    if (!deviceId || deviceId->dwTotalSize < sizeof(VARSTRING))
        return LINEERR_STRUCTURETOOSMALL;
    deviceId->dwNeededSize = 28;
    if (deviceId->dwTotalSize >= 28)
    {
        deviceId->dwUsedSize = 28;
        deviceId->dwStringFormat = STRINGFORMAT_BINARY;
        deviceId->dwStringSize = 4;
        deviceId->dwStringOffset = 24;
        std::memcpy(reinterpret_cast<char*>(deviceId) + 24, &device, 4);
    }
    else
    {
        deviceId->dwUsedSize = 12;
    }
    return 0;
}

TSPI_API LONG TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS status)
{
    TspLog("TSPI_lineGetLineDevStatus");
    CLine* line = LineOf(hdLine);
    if (!line)
    {
        TspLogError("TSPI_lineGetLineDevStatus: Line not found");
        return LINEERR_INVALLINEHANDLE;
    }
    if (!status || status->dwTotalSize < sizeof(LINEDEVSTATUS))
        return LINEERR_STRUCTURETOOSMALL;
    LineLock lock(line);
    status->dwNeededSize = sizeof(LINEDEVSTATUS);
    status->dwUsedSize = sizeof(LINEDEVSTATUS);
    status->dwLineFeatures = LINEFEATURE_MAKECALL;
    status->dwDevStatusFlags = 0x5;
    return 0;
}

TSPI_API LONG TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD addressId, LPLINEADDRESSSTATUS status)
{
    TspLog("TSPI_lineGetAddressStatus AddressID=0x%X", (unsigned)addressId);
    CLine* line = LineOf(hdLine);
    if (line)
    {
        LineLock lock(line);
        if (!line->IsConnected())
            line->Initialize();
        if (line->IsConnected())
        {
            if (addressId != 0)
                return LINEERR_INVALADDRESSID;
            if (!status || status->dwTotalSize < sizeof(LINEADDRESSSTATUS))
                return LINEERR_STRUCTURETOOSMALL;
            status->dwNeededSize = sizeof(LINEADDRESSSTATUS);
            status->dwUsedSize = sizeof(LINEADDRESSSTATUS);
            status->dwNumInUse = 1;
            status->dwNumActiveCalls = (DWORD)line->CallCount();
            status->dwAddressFeatures = 0x23;
            return 0;
        }
    }
    TspLogError("TSPI_lineGetAddressStatus: Line not found");
    return LINEERR_RESOURCEUNAVAIL;
}

TSPI_API LONG TSPI_lineGetCallAddressID(HDRVCALL, LPDWORD addressId)
{
    TspLog("TSPI_lineGetCallAddressID");
    if (addressId)
        *addressId = 0;
    return 0;
}

TSPI_API LONG TSPI_lineGetAddressCaps(DWORD deviceId, DWORD addressId, DWORD tspiVersion, DWORD,
                                      LPLINEADDRESSCAPS caps)
{
    TspLog("TSPI_lineGetAddressCaps DevID=0x%X, AddrID=0x%X, TSPI ver=0x%X!", (unsigned)deviceId,
           (unsigned)addressId, (unsigned)tspiVersion);
    if (!caps || caps->dwTotalSize < sizeof(LINEADDRESSCAPS))
        return LINEERR_STRUCTURETOOSMALL;
    caps->dwNeededSize = sizeof(LINEADDRESSCAPS);
    caps->dwUsedSize = sizeof(LINEADDRESSCAPS);
    caps->dwLineDeviceID = deviceId;
    caps->dwAddressSharing = 1;
    caps->dwCallInfoStates = LINECALLINFOSTATE_CALLERID;
    caps->dwCallerIDFlags = 0x8;
    caps->dwCalledIDFlags = 0x40;
    caps->dwConnectedIDFlags = 0x40;
    caps->dwRedirectionIDFlags = 0x40;
    caps->dwRedirectingIDFlags = 0x40;
    caps->dwCallStates = 0xE75F;
    caps->dwDialToneModes = 0x20;
    caps->dwBusyModes = 7;
    caps->dwSpecialInfo = 0x10;
    caps->dwDisconnectModes = 0x818F5;
    caps->dwMaxNumActiveCalls = 1;
    caps->dwAddrCapFlags = 0x20;
    caps->dwCallFeatures = 0xF2708FF;
    caps->dwAddressFeatures = 0x23;
    caps->dwAvailableMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
    theConfig().Initialize();
    AppendVarString(caps, &caps->dwAddressOffset, &caps->dwAddressSize, "");
    return addressId != 0 ? LINEERR_INVALADDRESSID : 0;
}

TSPI_API LONG TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD numAddressIds)
{
    TspLog("TSPI_lineGetNumAddressIDs");
    CLine* line = LineOf(hdLine);
    if (!line)
    {
        TspLogError("TSPI_lineGetNumAddressIDs: Line not found");
        return LINEERR_RESOURCEUNAVAIL;
    }
    LineLock lock(line);
    if (numAddressIds)
        *numAddressIds = 1;
    return 0;
}

TSPI_API LONG TSPI_lineSetStatusMessages(HDRVLINE hdLine, DWORD lineStates, DWORD addressStates)
{
    TspLog("TSPI_lineSetStatusMessages: lineStat=0x%X, addrStat=0x%X!", (unsigned)lineStates,
           (unsigned)addressStates);
    CLine* line = LineOf(hdLine);
    if (line)
    {
        LineLock lock(line);
        if (!line->IsConnected())
            line->Initialize();
        if (line->IsConnected())
        {
            line->SetStatusMessages(lineStates, addressStates);
            return 0;
        }
    }
    TspLogError("TSPI_lineSetStatusMessages: Line not found");
    return LINEERR_RESOURCEUNAVAIL;
}

TSPI_API LONG TSPI_lineNegotiateTSPIVersion(DWORD, DWORD lowVersion, DWORD highVersion, LPDWORD tspiVersion)
{
    TspLog("TSPI_lineNegotiateTSPIVersion TAPI LowVer=%X, High=%X", (unsigned)lowVersion, (unsigned)highVersion);
    if (highVersion < 0x20000)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (tspiVersion)
        *tspiVersion = 0x20002;
    return 0;
}

TSPI_API LONG TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD)
{
    TspLog("TSPI_lineSetDefaultMediaDetection");
    CLine* line = LineOf(hdLine);
    if (line)
    {
        LineLock lock(line);
        if (!line->IsConnected())
            line->Initialize();
        if (line->IsConnected())
            return 0;
    }
    TspLogError("TSPI_lineSetDefaultMediaDetection: Line not found");
    return LINEERR_RESOURCEUNAVAIL;
}

TSPI_API LONG TSPI_lineGetCallInfo(HDRVCALL hdCall, LPLINECALLINFO info)
{
    TspLog("TSPI_lineGetCallInfo - Call Handle 0x%X", (unsigned)(uintptr_t)hdCall);
    CLine* line = CLine::theLine();
    CCall* call = line ? line->LockCallByHandle(hdCall) : nullptr;
    if (!call)
    {
        TspLogError("TSPI_lineGetCallInfo: INVALCALLHANDLE");
        return LINEERR_INVALCALLHANDLE;
    }
    if (!info || info->dwTotalSize < sizeof(LINECALLINFO))
    {
        call->Unlock();
        return LINEERR_STRUCTURETOOSMALL;
    }
    const DWORD total = info->dwTotalSize;
    std::memset(info, 0, sizeof(LINECALLINFO));
    info->dwTotalSize = total;
    info->dwNeededSize = sizeof(LINECALLINFO);
    info->dwUsedSize = sizeof(LINECALLINFO);
    info->dwBearerMode = 1;
    info->dwMediaMode = call->m_dwMediaMode | LINEMEDIAMODE_UNKNOWN;
    info->dwCallParamFlags = 0;
    info->dwCallStates = 0xC35B;
    info->dwOrigin = call->CallOrigin();
    info->dwReason = 0x800;
    info->dwNumOwners = 1;
    info->dwCountryCode = 0;
    info->dwTrunk = 0xFFFFFFFFu;
    info->dwCallerIDFlags = 0x8;
    info->dwCalledIDFlags = 0x40;
    info->dwConnectedIDFlags = 0x40;
    info->dwRedirectionIDFlags = 0x40;
    info->dwRedirectingIDFlags = 0x40;
    char callerId[sizeof call->FullAddr.From.LogAddr.Phn__ + 1] = {};
    std::memcpy(callerId, call->FullAddr.From.LogAddr.Phn__, sizeof call->FullAddr.From.LogAddr.Phn__);
    AppendVarString(info, &info->dwCallerIDOffset, &info->dwCallerIDSize, callerId);
    TspLog("  CallerID=[%s]", callerId);
    call->Unlock();
    return 0;
}

TSPI_API LONG TSPI_lineGetCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS status)
{
    TspLog("TSPI_lineGetCallStatus -  Call Handle 0x%X", (unsigned)(uintptr_t)hdCall);
    CLine* line = CLine::theLine();
    CCall* call = line ? line->LockCallByHandle(hdCall) : nullptr;
    if (!call)
    {
        TspLogError("TSPI_lineGetCallStatus: Invalid Call Handle 0x%X!", (unsigned)(uintptr_t)hdCall);
        return LINEERR_INVALCALLHANDLE;
    }
    if (!status || status->dwTotalSize < sizeof(LINECALLSTATUS))
    {
        call->Unlock();
        return LINEERR_STRUCTURETOOSMALL;
    }
    status->dwNeededSize = sizeof(LINECALLSTATUS);
    status->dwUsedSize = sizeof(LINECALLSTATUS);
    status->dwCallState = call->m_dwCallState;
    status->dwCallStateMode = call->CallStateMode();
    status->dwCallFeatures = call->CallFeatures();
    status->dwCallPrivilege = LINECALLPRIVILEGE_OWNER;
    call->Unlock();
    return 0;
}
