// The SND_* exports: thin calls into the capture and playback singletons.

#include "QVUILibU.h"

#include "Audio_Backend.h"
#include "Sound_Backend.h"
#include "Sound_Player.h"
#include "Sound_Recorder.h"

namespace
{

// DirectSound's name of the default capture device.
const char* const default_capture_description = "Primary Sound Capture Driver";

} // namespace

HRESULT SND_EnumerateCaptureDevices(LPDSENUMCALLBACKA callback, LPVOID context)
{
    if (!callback)
        return DSERR_INVALIDPARAM;
    if (!callback(nullptr, default_capture_description, "", context))
        return S_OK;
    for (const Audio_Device& device : Sound_Backend().capture_devices())
    {
        GUID guid = Sound_Device_Guid(device.name);
        if (!callback(&guid, device.description.c_str(), device.name.c_str(), context))
            break;
    }
    return S_OK;
}

HRESULT SND_IsFormatSupported(LPGUID device, LPWAVEFORMATEX format)
{
    return Sound_Capture::is_format_supported(device, format);
}

HRESULT SND_InitCaptureSound(LPGUID device)
{
    return Sound_Recorder::instance().init(device);
}

void SND_SetCaptureFormat(LPWAVEFORMATEX format)
{
    if (format)
        Sound_Recorder::instance().set_format(*format);
}

HRESULT SND_StartRecord(const char* file)
{
    return Sound_Recorder::instance().start_record(file);
}

HANDLE SND_GetCaptureNotificationEvent(void)
{
    return Sound_Recorder::instance().notification_event();
}

LONG SND_GetCapturedDataPeak(void)
{
    return Sound_Recorder::instance().peak();
}

HRESULT SND_RecordCapturedData(void)
{
    return Sound_Recorder::instance().record();
}

DWORD SND_GetCapturedData(void* buffer, DWORD size)
{
    return Sound_Recorder::instance().captured_data(buffer, size);
}

HRESULT SND_StopRecord(void)
{
    return Sound_Recorder::instance().stop();
}

HRESULT SND_FiniCaptureSound(void)
{
    return Sound_Recorder::instance().fini();
}

HRESULT SND_InitPlaybackSound(HWND, DWORD, WORD, DWORD, WORD)
{
    return Sound_Player::instance().init();
}

HRESULT SND_FiniPlaybackSound(void)
{
    return Sound_Player::instance().fini();
}

HANDLE SND_GetPlaybackNotificationEvent(void)
{
    return Sound_Player::instance().notification_event();
}

HRESULT SND_OpenWaveFile(const char* file)
{
    return Sound_Player::instance().open_file(file);
}

HRESULT SND_OpenWaveStream(Sound_Stream* stream, DWORD start, DWORD length)
{
    return Sound_Player::instance().open_stream(stream, start, length);
}

HRESULT SND_StartPlaying(BYTE repeat)
{
    return Sound_Player::instance().start(repeat != 0);
}

HRESULT SND_StopPlaying(void)
{
    return Sound_Player::instance().stop();
}

BOOL SND_IsDone(void)
{
    return Sound_Player::instance().is_done() ? TRUE : FALSE;
}

BOOL SND_IsPlaying(void)
{
    return Sound_Player::instance().is_playing() ? TRUE : FALSE;
}

HRESULT SND_HandlePlaybackNotification(BYTE looped)
{
    return Sound_Player::instance().handle_notification(looped != 0);
}

HRESULT SND_GetVolume(LONG* volume)
{
    return Sound_Player::instance().volume(volume);
}

HRESULT SND_SetVolume(LONG percent)
{
    return Sound_Player::instance().set_volume(percent);
}

HRESULT SND_GetLength(DWORD* bytes)
{
    return Sound_Player::instance().length(bytes);
}
