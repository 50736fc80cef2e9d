#pragma once

// The wave format record, the capture-device enumeration callback and the
// result codes of the sound interfaces, under their Windows names. The
// sound system itself (ALSA) lies behind the audio device layer.

#include "qvplatform/win_com.h"

#define WAVE_FORMAT_PCM 1

// Natural alignment (20 bytes), not the packed 18 of the Windows headers:
// both sides of every in-memory use are ours.
typedef struct tWAVEFORMATEX
{
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
} WAVEFORMATEX, *LPWAVEFORMATEX;
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;

// Called once per capture device: its id (null for the default device),
// description and module (the sound system's device name); TRUE goes on.
typedef BOOL (*LPDSENUMCALLBACKA)(LPGUID guid, LPCSTR description, LPCSTR module, LPVOID context);

#define DSERR_ALLOCATED ((HRESULT)0x8878000Au)
#define DSERR_BADFORMAT ((HRESULT)0x88780064u)
#define DSERR_NODRIVER ((HRESULT)0x88780078u)
#define DSERR_UNINITIALIZED ((HRESULT)0x887800AAu)
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_GENERIC E_FAIL

// Volumes in hundredths of a decibel.
#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0
