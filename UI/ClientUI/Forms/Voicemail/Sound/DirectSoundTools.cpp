#include "DirectSoundTools.h"

#include "AssertionFailed.h"
#include "SoundLibrary.h"

namespace
{
// Only devices with an id: the entry without one is the system's primary
// driver, which stands for one of them.
BOOL AddCaptureDevice(LPGUID guid, LPCSTR description, LPCSTR, LPVOID context)
{
    if (guid != nullptr)
        static_cast<TSoundDevices*>(context)->Add(
            *guid, QString::fromUtf8(description != nullptr ? description : ""));
    return TRUE;
}

TSoundDevices CaptureDevices()
{
    TSoundDevices devices;
    SoundLibrary().EnumerateCaptureDevices(&AddCaptureDevice, &devices);
    return devices;
}
} // namespace

QString TSoundDevices::Name(int index) const
{
    QV_ASSERT(index >= 0 && index < Count(), "DirectSoundTools");
    return FDevices[static_cast<size_t>(index)].Name;
}

GUID TSoundDevices::Guid(int index) const
{
    QV_ASSERT(index >= 0 && index < Count(), "DirectSoundTools");
    return FDevices[static_cast<size_t>(index)].Guid;
}

void TSoundDevices::Add(const GUID& guid, const QString& name)
{
    FDevices.push_back({name, guid});
}

WAVEFORMATEX SoundFormat()
{
    WAVEFORMATEX format{};
    format.wFormatTag = 1; // PCM
    format.nChannels = 1;
    format.nSamplesPerSec = 8000;
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(format.wBitsPerSample / 8 * format.nChannels);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.cbSize = 0;
    return format;
}

void InitSoundPlayback(HWND window)
{
    SoundLibrary().InitPlaybackSound(window, 2, 1, 8000, 16);
}

QString GetCaptureDeviceName()
{
    const TSoundDevices devices = CaptureDevices();
    return devices.Count() > 0 ? devices.Name(0) : QString();
}

HRESULT InitCaptureDevice()
{
    const TSoundDevices devices = CaptureDevices();
    if (devices.Count() == 0)
        return E_NOTIMPL;
    GUID device = devices.Guid(0);
    ISoundLibrary& library = SoundLibrary();
    const HRESULT opened = library.InitCaptureSound(&device);
    if (FAILED(opened))
        return opened;
    WAVEFORMATEX format = SoundFormat();
    const HRESULT supported = library.IsFormatSupported(&device, &format);
    if (SUCCEEDED(supported))
        library.SetCaptureFormat(&format);
    return supported;
}

void FiniSound()
{
    ISoundLibrary& library = SoundLibrary();
    library.FiniCaptureSound();
    library.FiniPlaybackSound();
}
