#pragma once

// The provider's TSPI and TUISPI entry points, exported by name from QVTSP
// and resolved by the telephony host. Asynchronous requests return their
// request identifier and report 0 or a LINEERR_* code through the
// completion routine of TSPI_providerInit; the others return 0 or a
// LINEERR_* code.

#include "tspi.h"

#define TSPI_API extern "C" __attribute__((visibility("default")))

typedef LONG (*TUISPIDLLCALLBACK)(DWORD_PTR objectId, DWORD objectType, LPVOID params, DWORD size);
typedef struct HDRVDIALOGINSTANCE__* HDRVDIALOGINSTANCE;
typedef struct HTAPIDIALOGINSTANCE__* HTAPIDIALOGINSTANCE;
typedef struct HPROVIDER__* HPROVIDER;

// ---- provider
TSPI_API LONG TSPI_providerInit(DWORD tspiVersion, DWORD permanentProviderId, DWORD lineDeviceIdBase,
                                DWORD phoneDeviceIdBase, DWORD_PTR numLines, DWORD_PTR numPhones,
                                ASYNC_COMPLETION completionProc, LPDWORD tspiOptions);
TSPI_API LONG TSPI_providerShutdown(DWORD tspiVersion, DWORD permanentProviderId);
TSPI_API LONG TSPI_providerEnumDevices(DWORD permanentProviderId, LPDWORD numLines, LPDWORD numPhones,
                                       HPROVIDER provider, LINEEVENT lineCreateProc, LINEEVENT phoneCreateProc);
TSPI_API LONG TSPI_providerUIIdentify(LPWSTR uiDllName);
TSPI_API LONG TUISPI_providerInstall(TUISPIDLLCALLBACK callback, HWND owner, DWORD permanentProviderId);
TSPI_API LONG TUISPI_providerRemove(TUISPIDLLCALLBACK callback, HWND owner, DWORD permanentProviderId);
TSPI_API LONG TSPI_providerInstall(HWND owner, DWORD permanentProviderId);
TSPI_API LONG TSPI_providerRemove(HWND owner, DWORD permanentProviderId);
TSPI_API LONG TSPI_providerGenericDialog(TUISPIDLLCALLBACK callback, HTAPIDIALOGINSTANCE dialogInstance,
                                         LPVOID params, DWORD size, HANDLE event);
TSPI_API LONG TSPI_providerGenericDialogData(DWORD_PTR objectId, DWORD objectType, LPVOID params, DWORD size);
TSPI_API LONG TSPI_providerFreeDialogInstance(HDRVDIALOGINSTANCE dialogInstance);

// ---- line
TSPI_API LONG TSPI_lineOpen(DWORD deviceId, HTAPILINE htLine, LPHDRVLINE lphdLine, DWORD tspiVersion,
                            LINEEVENT lineEventProc);
TSPI_API LONG TSPI_lineClose(HDRVLINE hdLine);
TSPI_API LONG TSPI_lineCloseCall(HDRVCALL hdCall);
TSPI_API LONG TSPI_lineDial(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCWSTR destination, DWORD countryCode);
TSPI_API LONG TSPI_lineMakeCall(DRV_REQUESTID requestId, HDRVLINE hdLine, HTAPICALL htCall, LPHDRVCALL lphdCall,
                                LPCWSTR destination, DWORD countryCode, const LINECALLPARAMS* callParams);
TSPI_API LONG TSPI_lineAnswer(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCSTR userUserInfo, DWORD size);
TSPI_API LONG TSPI_lineAccept(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCSTR userUserInfo, DWORD size);
TSPI_API LONG TSPI_lineDrop(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCSTR userUserInfo, DWORD size);
TSPI_API LONG TSPI_lineHold(DRV_REQUESTID requestId, HDRVCALL hdCall);
TSPI_API LONG TSPI_lineUnhold(DRV_REQUESTID requestId, HDRVCALL hdCall);
TSPI_API LONG TSPI_lineSwapHold(DRV_REQUESTID requestId, HDRVCALL hdActiveCall, HDRVCALL hdHeldCall);
TSPI_API LONG TSPI_lineBlindTransfer(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCWSTR destination,
                                     DWORD countryCode);
TSPI_API LONG TSPI_lineRedirect(DRV_REQUESTID requestId, HDRVCALL hdCall, LPCWSTR destination, DWORD countryCode);
TSPI_API LONG TSPI_lineConditionalMediaDetection(HDRVLINE hdLine, DWORD mediaModes,
                                                 const LINECALLPARAMS* callParams);
TSPI_API LONG TSPI_lineGetDevCaps(DWORD deviceId, DWORD tspiVersion, DWORD extVersion, LPLINEDEVCAPS devCaps);
TSPI_API LONG TSPI_lineGetID(HDRVLINE hdLine, DWORD addressId, HDRVCALL hdCall, DWORD select,
                             LPVARSTRING deviceId, LPCWSTR deviceClass, HANDLE requestingProcess);
TSPI_API LONG TSPI_lineGetLineDevStatus(HDRVLINE hdLine, LPLINEDEVSTATUS devStatus);
TSPI_API LONG TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD addressId, LPLINEADDRESSSTATUS addressStatus);
TSPI_API LONG TSPI_lineGetCallAddressID(HDRVCALL hdCall, LPDWORD addressId);
TSPI_API LONG TSPI_lineGetAddressCaps(DWORD deviceId, DWORD addressId, DWORD tspiVersion, DWORD extVersion,
                                      LPLINEADDRESSCAPS addressCaps);
TSPI_API LONG TSPI_lineGetNumAddressIDs(HDRVLINE hdLine, LPDWORD numAddressIds);
TSPI_API LONG TSPI_lineSetStatusMessages(HDRVLINE hdLine, DWORD lineStates, DWORD addressStates);
TSPI_API LONG TSPI_lineNegotiateTSPIVersion(DWORD deviceId, DWORD lowVersion, DWORD highVersion,
                                            LPDWORD tspiVersion);
TSPI_API LONG TSPI_lineSetDefaultMediaDetection(HDRVLINE hdLine, DWORD mediaModes);
TSPI_API LONG TSPI_lineGetCallInfo(HDRVCALL hdCall, LPLINECALLINFO callInfo);
TSPI_API LONG TSPI_lineGetCallStatus(HDRVCALL hdCall, LPLINECALLSTATUS callStatus);

// ---- supporting operations
// CheckProviderInstalled: 0, or LINEERR_NOMULTIPLEINSTANCE when TAPI lists
// a provider of that file name (any case, any folder), or the failure.
LONG CheckProviderInstalled(const char* fileName, bool check);
// Adds the UTF-16 size of text to dwNeededSize and, when it fits, writes it
// at dwUsedSize and records offset and size; returns the offset.
DWORD AppendVarString(void* structure, DWORD* offsetField, DWORD* sizeField, const char* text);
