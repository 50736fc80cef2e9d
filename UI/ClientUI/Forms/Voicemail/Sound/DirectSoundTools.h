#pragma once

// The capture devices and the one sound format of recording and playback
// (PCM, one channel, 8000 samples a second, 16 bits), over the client
// library's sound functions (SoundLibrary.h). User-interface thread.

#include "qvplatform/win_sound.h"
#include "qvplatform/win_types.h"

#include <QString>

#include <vector>

// The result of a capture without any capture device.
#ifndef E_NOTIMPL
#define E_NOTIMPL ((HRESULT)0x80004001u)
#endif

struct TSoundDeviceDescr
{
    QString Name;
    GUID Guid{};
};

class TSoundDevices final
{
public:
    int Count() const { return static_cast<int>(FDevices.size()); }
    QString Name(int index) const;
    GUID Guid(int index) const;
    void Add(const GUID& guid, const QString& name);

private:
    std::vector<TSoundDeviceDescr> FDevices;
};

// The fixed format as the 18-byte wave-format record: block alignment and
// bytes per second computed from the other fields.
WAVEFORMATEX SoundFormat();

// Once, from the main window, with its handle.
void InitSoundPlayback(HWND window);
// The first capture device's name; empty without one.
QString GetCaptureDeviceName();
// Opens the first capture device and sets the format when it takes it;
// E_NOTIMPL without a device.
HRESULT InitCaptureDevice();
// When the program's modules end.
void FiniSound();
