#include "SoundLibrary.h"

#include "QVUILibU.h"

#include <atomic>

namespace
{
class TExportedSoundLibrary final : public ISoundLibrary
{
public:
    HRESULT EnumerateCaptureDevices(LPDSENUMCALLBACKA callback, LPVOID context) override
    {
        return SND_EnumerateCaptureDevices(callback, context);
    }
    HRESULT IsFormatSupported(LPGUID device, LPWAVEFORMATEX format) override
    {
        return SND_IsFormatSupported(device, format);
    }
    HRESULT InitCaptureSound(LPGUID device) override { return SND_InitCaptureSound(device); }
    void SetCaptureFormat(LPWAVEFORMATEX format) override { SND_SetCaptureFormat(format); }
    HRESULT StartRecord(const char* file) override { return SND_StartRecord(file); }
    HANDLE GetCaptureNotificationEvent() override { return SND_GetCaptureNotificationEvent(); }
    LONG GetCapturedDataPeak() override { return SND_GetCapturedDataPeak(); }
    HRESULT RecordCapturedData() override { return SND_RecordCapturedData(); }
    HRESULT StopRecord() override { return SND_StopRecord(); }
    HRESULT FiniCaptureSound() override { return SND_FiniCaptureSound(); }

    HRESULT InitPlaybackSound(HWND window, DWORD level, WORD channels, DWORD rate,
                              WORD bits) override
    {
        return SND_InitPlaybackSound(window, level, channels, rate, bits);
    }
    HRESULT FiniPlaybackSound() override { return SND_FiniPlaybackSound(); }
    HANDLE GetPlaybackNotificationEvent() override { return SND_GetPlaybackNotificationEvent(); }
    HRESULT OpenWaveFile(const char* file) override { return SND_OpenWaveFile(file); }
    HRESULT StartPlaying(BYTE repeat) override { return SND_StartPlaying(repeat); }
    HRESULT StopPlaying() override { return SND_StopPlaying(); }
    BOOL IsDone() override { return SND_IsDone(); }
    HRESULT HandlePlaybackNotification(BYTE looped) override
    {
        return SND_HandlePlaybackNotification(looped);
    }
    HRESULT SetPlaybackVolume(LONG percent) override { return SND_SetVolume(percent); }
};

std::atomic<ISoundLibrary*> InstalledSoundLibrary{nullptr};
} // namespace

ISoundLibrary& SoundLibrary()
{
    static TExportedSoundLibrary exported;
    ISoundLibrary* installed = InstalledSoundLibrary.load();
    return installed != nullptr ? *installed : exported;
}

ISoundLibrary* SetSoundLibrary(ISoundLibrary* library)
{
    return InstalledSoundLibrary.exchange(library);
}
