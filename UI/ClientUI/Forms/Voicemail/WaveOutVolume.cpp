#include "WaveOutVolume.h"

#include "QVUILibU.h"

#include <atomic>

namespace wave_out_volume
{
// The sound layer's playback: one channel, the volume kept here and handed
// to the library as a percentage (the library forgets it with each file).
class TSoundLayerWaveOut final : public IWaveOutDevice
{
public:
    bool Present() override { return true; }
    uint32_t GetSupport(uint32_t& flags) override
    {
        flags = WaveCapsVolume;
        return WaveOutNoError;
    }
    uint32_t GetVolume(uint32_t& volume) override
    {
        volume = Volume.load();
        return WaveOutNoError;
    }
    uint32_t SetVolume(uint32_t volume) override
    {
        Volume.store(volume);
        // Nothing open yet is no failure: the next playback takes it.
        SND_SetVolume(WaveOutVolumePercent());
        return WaveOutNoError;
    }

    std::atomic<uint32_t> Volume{0xFFFFFFFFu};
};

TSoundLayerWaveOut& ProgramDevice()
{
    static TSoundLayerWaveOut device;
    return device;
}

std::atomic<IWaveOutDevice*> InstalledDevice{nullptr};

IWaveOutDevice& Device()
{
    IWaveOutDevice* installed = InstalledDevice.load();
    return installed != nullptr ? *installed : ProgramDevice();
}

// 0 with the flags of a device that can change its volume.
uint32_t CheckVolumeSupport(IWaveOutDevice& device, uint32_t& flags)
{
    if (!device.Present())
        return WaveOutNoDevice;
    const uint32_t support = device.GetSupport(flags);
    if (support != WaveOutNoError)
        return support;
    return (flags & WaveCapsVolume) != 0 ? WaveOutNoError : WaveOutNotSupported;
}
} // namespace wave_out_volume

IWaveOutDevice* SetWaveOutDevice(IWaveOutDevice* device)
{
    return wave_out_volume::InstalledDevice.exchange(device);
}

uint32_t GetWaveOutVolume(uint32_t& left, uint32_t& right)
{
    IWaveOutDevice& device = wave_out_volume::Device();
    uint32_t flags = 0;
    if (const uint32_t check = wave_out_volume::CheckVolumeSupport(device, flags); check != WaveOutNoError)
        return check;
    uint32_t volume = 0;
    if (const uint32_t result = device.GetVolume(volume); result != WaveOutNoError)
        return result;
    left = volume & 0xFFFFu;
    right = (flags & WaveCapsLRVolume) != 0 ? volume >> 16 : 0;
    return WaveOutNoError;
}

uint32_t SetWaveOutVolume(uint32_t left, uint32_t right)
{
    IWaveOutDevice& device = wave_out_volume::Device();
    uint32_t flags = 0;
    if (const uint32_t check = wave_out_volume::CheckVolumeSupport(device, flags); check != WaveOutNoError)
        return check;
    left &= 0xFFFFu;
    right &= 0xFFFFu;
    const uint32_t volume = (flags & WaveCapsLRVolume) != 0 ? (right << 16) | left : left * 65537u;
    return device.SetVolume(volume);
}

int WaveOutVolumePercent()
{
    uint32_t volume = 0;
    wave_out_volume::ProgramDevice().GetVolume(volume);
    return static_cast<int>(((volume & 0xFFFFu) * 100u + 0x7FFFu) / 0xFFFFu);
}
