#pragma once

// COM result codes and GUIDs, as the sound and storage interfaces use them.
// Nothing of COM itself exists here: there is no apartment to initialise.

#include "qvplatform/win_types.h"

// A 32-bit result: negative is a failure, 0 and positive values succeed.
typedef LONG HRESULT;

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

// 16 bytes in the Windows layout (Data1 to Data3 in host order).
typedef struct _GUID
{
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
typedef GUID* LPGUID;
typedef const GUID* LPCGUID;
