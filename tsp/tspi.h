#pragma once

// The TAPI 2.x service-provider interface as this provider speaks it: the
// handle types, the routines TAPI hands over, the LINE_* messages, the
// constants the provider reports and the structures it fills. There is no
// telephony service on this platform; the host that loads the provider
// (peers/telephony) and the provider share this one declaration.
//
// The structures keep the published TAPI 2.0 field order with 32-bit
// fields throughout, so their fixed parts have the sizes an application
// checks against dwTotalSize; handle fields inside them are 32-bit words.
// Texts inside them are UTF-16.

#include <cstddef>

#include "qvplatform/win_messages.h"
#include "qvplatform/win_types.h"

// ---- handles and routines

// A TAPI handle is opaque to the provider and a provider handle is opaque
// to TAPI; both travel as pointer-sized words.
typedef struct HDRVLINE__* HDRVLINE;
typedef struct HDRVCALL__* HDRVCALL;
typedef struct HTAPILINE__* HTAPILINE;
typedef struct HTAPICALL__* HTAPICALL;
typedef HDRVCALL* LPHDRVCALL;
typedef HDRVLINE* LPHDRVLINE;
typedef HTAPICALL* LPHTAPICALL;
typedef LONG DRV_REQUESTID;

// TAPI's texts are UTF-16.
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;

// TAPI's completion of an asynchronous request (result 0 or a LINEERR_* code).
typedef void (*ASYNC_COMPLETION)(DRV_REQUESTID requestId, LONG result);
// TAPI's line event routine: of TSPI_lineOpen for call events, of
// TSPI_providerEnumDevices for line-creation and device-state events.
typedef void (*LINEEVENT)(HTAPILINE htLine, HTAPICALL htCall, DWORD msg, DWORD_PTR param1,
                          DWORD_PTR param2, DWORD_PTR param3);

// ---- messages of the line event routine

#define LINE_CALLINFO 1u
#define LINE_CALLSTATE 2u
#define LINE_LINEDEVSTATE 8u
#define LINE_NEWCALL 500u

// ---- call states (LINECALLSTATE_*)

#define LINECALLSTATE_IDLE 0x00000001u
#define LINECALLSTATE_OFFERING 0x00000002u
#define LINECALLSTATE_ACCEPTED 0x00000004u
#define LINECALLSTATE_DIALTONE 0x00000008u
#define LINECALLSTATE_DIALING 0x00000010u
#define LINECALLSTATE_RINGBACK 0x00000020u
#define LINECALLSTATE_BUSY 0x00000040u
#define LINECALLSTATE_SPECIALINFO 0x00000080u
#define LINECALLSTATE_CONNECTED 0x00000100u
#define LINECALLSTATE_PROCEEDING 0x00000200u
#define LINECALLSTATE_ONHOLD 0x00000400u
#define LINECALLSTATE_CONFERENCED 0x00000800u
#define LINECALLSTATE_ONHOLDPENDCONF 0x00001000u
#define LINECALLSTATE_ONHOLDPENDTRANSFER 0x00002000u
#define LINECALLSTATE_DISCONNECTED 0x00004000u
#define LINECALLSTATE_UNKNOWN 0x00008000u

#define LINEDIALTONEMODE_INTERNAL 0x00000004u
#define LINEDISCONNECTMODE_NORMAL 0x00000001u

// ---- call information, origin, features

#define LINECALLINFOSTATE_CALLERID 0x00008000u
#define LINECALLINFOSTATE_DISPLAY 0x00100000u
#define LINECALLINFOSTATE_USERUSERINFO 0x00200000u

#define LINECALLORIGIN_OUTBOUND 0x00000001u
#define LINECALLORIGIN_UNKNOWN 0x00000010u
#define LINECALLORIGIN_INBOUND 0x00000080u

#define LINECALLFEATURE_ACCEPT 0x00000001u
#define LINECALLFEATURE_ADDTOCONF 0x00000002u
#define LINECALLFEATURE_BLINDTRANSFER 0x00000008u
#define LINECALLFEATURE_DIAL 0x00000040u
#define LINECALLFEATURE_DROP 0x00000080u
#define LINECALLFEATURE_HOLD 0x00000800u
#define LINECALLFEATURE_SETCALLPARAMS 0x00200000u
#define LINECALLFEATURE_SETUPTRANSFER 0x02000000u
#define LINECALLFEATURE_SWAPHOLD 0x04000000u
#define LINECALLFEATURE_UNHOLD 0x08000000u

#define LINEMEDIAMODE_UNKNOWN 0x00000002u
#define LINEMEDIAMODE_INTERACTIVEVOICE 0x00000004u
#define LINEMEDIAMODE_DATAMODEM 0x00000010u

// ---- line device states (LINEDEVSTATE_*)

#define LINEDEVSTATE_RINGING 0x00000002u
#define LINEDEVSTATE_CONNECTED 0x00000004u
#define LINEDEVSTATE_DISCONNECTED 0x00000008u
#define LINEDEVSTATE_INSERVICE 0x00000040u
#define LINEDEVSTATE_OUTOFSERVICE 0x00000080u
#define LINEDEVSTATE_OPEN 0x00000800u
#define LINEDEVSTATE_CLOSE 0x00001000u
#define LINEDEVSTATE_REINIT 0x00040000u
#define LINEDEVSTATE_REMOVED 0x01000000u

#define LINEFEATURE_MAKECALL 0x00000008u
#define LINETSPIOPTION_NONREENTRANT 0x00000001u
#define STRINGFORMAT_UNICODE 0x00000003u
#define STRINGFORMAT_BINARY 0x00000004u

// ---- results (LINEERR_*): negative LONGs

#define LINEERR_INCOMPATIBLEAPIVERSION ((LONG)0x8000000Cu)
#define LINEERR_INUSE ((LONG)0x8000000Fu)
#define LINEERR_INVALADDRESS ((LONG)0x80000010u)
#define LINEERR_INVALADDRESSID ((LONG)0x80000011u)
#define LINEERR_INVALCALLHANDLE ((LONG)0x80000018u)
#define LINEERR_INVALCALLSTATE ((LONG)0x8000001Cu)
#define LINEERR_INVALLINEHANDLE ((LONG)0x8000002Bu)
#define LINEERR_INVALMEDIAMODE ((LONG)0x8000002Fu)
#define LINEERR_NODEVICE ((LONG)0x80000042u)
#define LINEERR_NOMEM ((LONG)0x80000044u)
#define LINEERR_OPERATIONFAILED ((LONG)0x80000048u)
#define LINEERR_OPERATIONUNAVAIL ((LONG)0x80000049u)
#define LINEERR_RESOURCEUNAVAIL ((LONG)0x8000004Bu)
#define LINEERR_NOMULTIPLEINSTANCE ((LONG)0x80000056u)
#define LINEERR_STRUCTURETOOSMALL ((LONG)0x8000004Du)

#define LINECALLSELECT_LINE 0x00000001u
#define LINECALLSELECT_ADDRESS 0x00000002u
#define LINECALLSELECT_CALL 0x00000004u
#define LINECALLPRIVILEGE_OWNER 0x00000004u

// ---- structures

typedef struct linedialparams_tag
{
    DWORD dwDialPause;
    DWORD dwDialSpeed;
    DWORD dwDigitDuration;
    DWORD dwWaitForDialtone;
} LINEDIALPARAMS;

typedef struct systemtime_tag
{
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} TAPI_SYSTEMTIME;

typedef struct varstring_tag
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwStringFormat;
    DWORD dwStringSize;
    DWORD dwStringOffset;
} VARSTRING, *LPVARSTRING;

typedef struct linedevcaps_tag
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwProviderInfoSize;
    DWORD dwProviderInfoOffset;
    DWORD dwSwitchInfoSize;
    DWORD dwSwitchInfoOffset;
    DWORD dwPermanentLineID;
    DWORD dwLineNameSize;
    DWORD dwLineNameOffset;
    DWORD dwStringFormat;
    DWORD dwAddressModes;
    DWORD dwNumAddresses;
    DWORD dwBearerModes;
    DWORD dwMaxRate;
    DWORD dwMediaModes;
    DWORD dwGenerateToneModes;
    DWORD dwGenerateToneMaxNumFreq;
    DWORD dwGenerateDigitModes;
    DWORD dwMonitorToneMaxNumFreq;
    DWORD dwMonitorToneMaxNumEntries;
    DWORD dwMonitorDigitModes;
    DWORD dwGatherDigitsMinTimeout;
    DWORD dwGatherDigitsMaxTimeout;
    DWORD dwMedCtlDigitMaxListSize;
    DWORD dwMedCtlMediaMaxListSize;
    DWORD dwMedCtlToneMaxListSize;
    DWORD dwMedCtlCallStateMaxListSize;
    DWORD dwDevCapFlags;
    DWORD dwMaxNumActiveCalls;
    DWORD dwAnswerMode;
    DWORD dwRingModes;
    DWORD dwLineStates;
    DWORD dwUUIAcceptSize;
    DWORD dwUUIAnswerSize;
    DWORD dwUUIMakeCallSize;
    DWORD dwUUIDropSize;
    DWORD dwUUISendUserUserInfoSize;
    DWORD dwUUICallInfoSize;
    LINEDIALPARAMS MinDialParams;
    LINEDIALPARAMS MaxDialParams;
    LINEDIALPARAMS DefaultDialParams;
    DWORD dwNumTerminals;
    DWORD dwTerminalCapsSize;
    DWORD dwTerminalCapsOffset;
    DWORD dwTerminalTextEntrySize;
    DWORD dwTerminalTextSize;
    DWORD dwTerminalTextOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwLineFeatures;
    DWORD dwSettableDevStatus;
    DWORD dwDeviceClassesSize;
    DWORD dwDeviceClassesOffset;
} LINEDEVCAPS, *LPLINEDEVCAPS;

typedef struct lineaddresscaps_tag
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwLineDeviceID;
    DWORD dwAddressSize;
    DWORD dwAddressOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwAddressSharing;
    DWORD dwAddressStates;
    DWORD dwCallInfoStates;
    DWORD dwCallerIDFlags;
    DWORD dwCalledIDFlags;
    DWORD dwConnectedIDFlags;
    DWORD dwRedirectionIDFlags;
    DWORD dwRedirectingIDFlags;
    DWORD dwCallStates;
    DWORD dwDialToneModes;
    DWORD dwBusyModes;
    DWORD dwSpecialInfo;
    DWORD dwDisconnectModes;
    DWORD dwMaxNumActiveCalls;
    DWORD dwMaxNumOnHoldCalls;
    DWORD dwMaxNumOnHoldPendingCalls;
    DWORD dwMaxNumConference;
    DWORD dwMaxNumTransConf;
    DWORD dwAddrCapFlags;
    DWORD dwCallFeatures;
    DWORD dwRemoveFromConfCaps;
    DWORD dwRemoveFromConfState;
    DWORD dwTransferModes;
    DWORD dwParkModes;
    DWORD dwForwardModes;
    DWORD dwMaxForwardEntries;
    DWORD dwMaxSpecificEntries;
    DWORD dwMinFwdNumRings;
    DWORD dwMaxFwdNumRings;
    DWORD dwMaxCallCompletions;
    DWORD dwCallCompletionConds;
    DWORD dwCallCompletionModes;
    DWORD dwNumCompletionMessages;
    DWORD dwCompletionMsgTextEntrySize;
    DWORD dwCompletionMsgTextSize;
    DWORD dwCompletionMsgTextOffset;
    DWORD dwAddressFeatures;
    DWORD dwPredictiveAutoTransferStates;
    DWORD dwNumCallTreatments;
    DWORD dwCallTreatmentListSize;
    DWORD dwCallTreatmentListOffset;
    DWORD dwDeviceClassesSize;
    DWORD dwDeviceClassesOffset;
    DWORD dwMaxCallDataSize;
    DWORD dwCallFeatures2;
    DWORD dwMaxNoAnswerTimeout;
    DWORD dwConnectedModes;
    DWORD dwOfferingModes;
    DWORD dwAvailableMediaModes;
} LINEADDRESSCAPS, *LPLINEADDRESSCAPS;

typedef struct lineaddressstatus_tag
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwNumInUse;
    DWORD dwNumActiveCalls;
    DWORD dwNumOnHoldCalls;
    DWORD dwNumOnHoldPendCalls;
    DWORD dwAddressFeatures;
    DWORD dwNumRingsNoAnswer;
    DWORD dwForwardNumEntries;
    DWORD dwForwardSize;
    DWORD dwForwardOffset;
    DWORD dwTerminalModesSize;
    DWORD dwTerminalModesOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
} LINEADDRESSSTATUS, *LPLINEADDRESSSTATUS;

typedef struct linedevstatus_tag
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwNumOpens;
    DWORD dwOpenMediaModes;
    DWORD dwNumActiveCalls;
    DWORD dwNumOnHoldCalls;
    DWORD dwNumOnHoldPendCalls;
    DWORD dwLineFeatures;
    DWORD dwNumCallCompletions;
    DWORD dwRingMode;
    DWORD dwSignalLevel;
    DWORD dwBatteryLevel;
    DWORD dwRoamMode;
    DWORD dwDevStatusFlags;
    DWORD dwTerminalModesSize;
    DWORD dwTerminalModesOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwAvailableMediaModes;
    DWORD dwAppInfoSize;
    DWORD dwAppInfoOffset;
} LINEDEVSTATUS, *LPLINEDEVSTATUS;

typedef struct linecallinfo_tag
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD hLine;   // the application's line handle: a 32-bit word here
    DWORD dwLineDeviceID;
    DWORD dwAddressID;
    DWORD dwBearerMode;
    DWORD dwRate;
    DWORD dwMediaMode;
    DWORD dwAppSpecific;
    DWORD dwCallID;
    DWORD dwRelatedCallID;
    DWORD dwCallParamFlags;
    DWORD dwCallStates;
    DWORD dwMonitorDigitModes;
    DWORD dwMonitorMediaModes;
    LINEDIALPARAMS DialParams;
    DWORD dwOrigin;
    DWORD dwReason;
    DWORD dwCompletionID;
    DWORD dwNumOwners;
    DWORD dwNumMonitors;
    DWORD dwCountryCode;
    DWORD dwTrunk;
    DWORD dwCallerIDFlags;
    DWORD dwCallerIDSize;
    DWORD dwCallerIDOffset;
    DWORD dwCallerIDNameSize;
    DWORD dwCallerIDNameOffset;
    DWORD dwCalledIDFlags;
    DWORD dwCalledIDSize;
    DWORD dwCalledIDOffset;
    DWORD dwCalledIDNameSize;
    DWORD dwCalledIDNameOffset;
    DWORD dwConnectedIDFlags;
    DWORD dwConnectedIDSize;
    DWORD dwConnectedIDOffset;
    DWORD dwConnectedIDNameSize;
    DWORD dwConnectedIDNameOffset;
    DWORD dwRedirectionIDFlags;
    DWORD dwRedirectionIDSize;
    DWORD dwRedirectionIDOffset;
    DWORD dwRedirectionIDNameSize;
    DWORD dwRedirectionIDNameOffset;
    DWORD dwRedirectingIDFlags;
    DWORD dwRedirectingIDSize;
    DWORD dwRedirectingIDOffset;
    DWORD dwRedirectingIDNameSize;
    DWORD dwRedirectingIDNameOffset;
    DWORD dwAppNameSize;
    DWORD dwAppNameOffset;
    DWORD dwDisplayableAddressSize;
    DWORD dwDisplayableAddressOffset;
    DWORD dwCalledPartySize;
    DWORD dwCalledPartyOffset;
    DWORD dwCommentSize;
    DWORD dwCommentOffset;
    DWORD dwDisplaySize;
    DWORD dwDisplayOffset;
    DWORD dwUserUserInfoSize;
    DWORD dwUserUserInfoOffset;
    DWORD dwHighLevelCompSize;
    DWORD dwHighLevelCompOffset;
    DWORD dwLowLevelCompSize;
    DWORD dwLowLevelCompOffset;
    DWORD dwChargingInfoSize;
    DWORD dwChargingInfoOffset;
    DWORD dwTerminalModesSize;
    DWORD dwTerminalModesOffset;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwCallTreatment;
    DWORD dwCallDataSize;
    DWORD dwCallDataOffset;
    DWORD dwSendingFlowspecSize;
    DWORD dwSendingFlowspecOffset;
    DWORD dwReceivingFlowspecSize;
    DWORD dwReceivingFlowspecOffset;
} LINECALLINFO, *LPLINECALLINFO;

typedef struct linecallstatus_tag
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwCallState;
    DWORD dwCallStateMode;
    DWORD dwCallPrivilege;
    DWORD dwCallFeatures;
    DWORD dwDevSpecificSize;
    DWORD dwDevSpecificOffset;
    DWORD dwCallFeatures2;
    TAPI_SYSTEMTIME tStateEntryTime;
} LINECALLSTATUS, *LPLINECALLSTATUS;

// Only dwTotalSize and dwMediaMode are read; the rest of the published
// structure follows them and is never touched.
typedef struct linecallparams_tag
{
    DWORD dwTotalSize;
    DWORD dwBearerMode;
    DWORD dwMinRate;
    DWORD dwMaxRate;
    DWORD dwMediaMode;
} LINECALLPARAMS, *LPLINECALLPARAMS;

// TAPI's list of installed providers (lineGetProviderList); each entry's
// file name is an ANSI text at its offset from the list's start.
typedef struct lineproviderentry_tag
{
    DWORD dwPermanentProviderID;
    DWORD dwProviderFilenameSize;
    DWORD dwProviderFilenameOffset;
} LINEPROVIDERENTRY, *LPLINEPROVIDERENTRY;

typedef struct lineproviderlist_tag
{
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwNumProviders;
    DWORD dwProviderListSize;
    DWORD dwProviderListOffset;
} LINEPROVIDERLIST, *LPLINEPROVIDERLIST;

typedef LONG (*LINEGETPROVIDERLIST)(DWORD apiVersion, LPLINEPROVIDERLIST providerList);

// The fixed parts an application sizes its buffers by.
static_assert(sizeof(VARSTRING) == 24);
static_assert(sizeof(LINEPROVIDERLIST) == 24);
static_assert(sizeof(LINEDEVCAPS) == 252);
static_assert(sizeof(LINEADDRESSCAPS) == 228);
static_assert(sizeof(LINEADDRESSSTATUS) == 64);
static_assert(sizeof(LINEDEVSTATUS) == 88);
static_assert(sizeof(LINECALLINFO) == 324);
static_assert(sizeof(LINECALLSTATUS) == 56);
static_assert(offsetof(LINEDEVCAPS, dwLineFeatures) == 236);
static_assert(offsetof(LINECALLINFO, dwOrigin) == 80);
static_assert(offsetof(LINECALLINFO, dwCallerIDOffset) == 116);
static_assert(offsetof(LINECALLPARAMS, dwMediaMode) == 16);
