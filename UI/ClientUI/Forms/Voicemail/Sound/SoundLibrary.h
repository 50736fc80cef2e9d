#pragma once

// The client library's sound functions (SND_*) as capture and playback
// reach them: the library keeps one capture and one playback object for
// the whole process. The program calls the exports; tests install a
// stand-in. The capture and playback workers call these from their own
// threads, as the library allows.

#include "qvplatform/win_sound.h"
#include "qvplatform/win_types.h"

class ISoundLibrary
{
public:
    virtual HRESULT EnumerateCaptureDevices(LPDSENUMCALLBACKA callback, LPVOID context) = 0;
    virtual HRESULT IsFormatSupported(LPGUID device, LPWAVEFORMATEX format) = 0;
    virtual HRESULT InitCaptureSound(LPGUID device) = 0;
    virtual void SetCaptureFormat(LPWAVEFORMATEX format) = 0;
    virtual HRESULT StartRecord(const char* file) = 0;
    virtual HANDLE GetCaptureNotificationEvent() = 0;
    virtual LONG GetCapturedDataPeak() = 0;
    virtual HRESULT RecordCapturedData() = 0;
    virtual HRESULT StopRecord() = 0;
    virtual HRESULT FiniCaptureSound() = 0;

    virtual HRESULT InitPlaybackSound(HWND window, DWORD level, WORD channels, DWORD rate,
                                      WORD bits) = 0;
    virtual HRESULT FiniPlaybackSound() = 0;
    virtual HANDLE GetPlaybackNotificationEvent() = 0;
    virtual HRESULT OpenWaveFile(const char* file) = 0;
    virtual HRESULT StartPlaying(BYTE repeat) = 0;
    virtual HRESULT StopPlaying() = 0;
    virtual BOOL IsDone() = 0;
    virtual HRESULT HandlePlaybackNotification(BYTE looped) = 0;
    // 0..100 of full volume, for the file opened.
    virtual HRESULT SetPlaybackVolume(LONG percent) = 0;

protected:
    ~ISoundLibrary() = default;
};

// The installed one (the library's exports unless a test set another).
ISoundLibrary& SoundLibrary();
// Returns the previous one (null when it was the exports); null restores
// the exports. Install before any worker runs.
ISoundLibrary* SetSoundLibrary(ISoundLibrary* library);
