#include "Sound_Backend.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include "Alsa_Backend.h"
#include "Audio_Device_Id.h"
#include "Audio_Format.h"

namespace
{

std::atomic<Audio_Backend*> installed{nullptr};

} // namespace

Audio_Backend& Sound_Backend()
{
    if (Audio_Backend* backend = installed.load())
        return *backend;
    // Stateless: nothing to destroy in order at exit.
    static Alsa_Backend alsa;
    return alsa;
}

void Sound_Set_Backend(Audio_Backend* backend)
{
    installed.store(backend);
}

HRESULT Sound_Result(int error)
{
    switch (error)
    {
    case 0:
        return S_OK;
    case -ENOENT:
    case -ENODEV:
        return DSERR_NODRIVER;
    case -EBUSY:
        return DSERR_ALLOCATED;
    case -EINVAL:
        return DSERR_BADFORMAT;
    default:
        return E_FAIL;
    }
}

bool Sound_Format(const WAVEFORMATEX& wave, Audio_Format& format)
{
    if (wave.wFormatTag != WAVE_FORMAT_PCM || wave.nBlockAlign == 0 ||
        wave.nBlockAlign != wave.nChannels * wave.wBitsPerSample / 8)
        return false;
    format.rate = wave.nSamplesPerSec;
    format.channels = wave.nChannels;
    format.bits = wave.wBitsPerSample;
    return true;
}

GUID Sound_Device_Guid(const std::string& name)
{
    unsigned char id[16];
    Audio_Device_Id(name, id);
    // Big-endian fields, as a GUID's text shows them.
    GUID guid;
    guid.Data1 = static_cast<DWORD>(id[0]) << 24 | static_cast<DWORD>(id[1]) << 16 |
                 static_cast<DWORD>(id[2]) << 8 | id[3];
    guid.Data2 = static_cast<WORD>(id[4] << 8 | id[5]);
    guid.Data3 = static_cast<WORD>(id[6] << 8 | id[7]);
    std::memcpy(guid.Data4, id + 8, 8);
    return guid;
}

bool Sound_Capture_Device(Audio_Backend& backend, const GUID* guid, std::string& name)
{
    if (!guid)
    {
        name.clear();
        return true;
    }
    for (const Audio_Device& device : backend.capture_devices())
    {
        const GUID id = Sound_Device_Guid(device.name);
        if (std::memcmp(&id, guid, sizeof id) == 0)
        {
            name = device.name;
            return true;
        }
    }
    return false;
}
