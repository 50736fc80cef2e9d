#include "WaveOutVolume.h"

#include "Playback_Mixer.h"
#include "QVUILibU.h"

#include <atomic>

namespace wave_out_volume
{
// The sound layer's playback, where the device has no mixer: one channel,
// the volume kept here and handed to the library as a percentage (the
// library forgets it with each file).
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

TSoundLayerWaveOut& SoundLayerDevice()
{
    static TSoundLayerWaveOut device;
    return device;
}

TMixerWaveOut& ProgramDevice()
{
    static TMixerWaveOut device(&open_default_playback_mixer, SoundLayerDevice());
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

IWaveOutDevice& SoundLayerWaveOut()
{
    return wave_out_volume::SoundLayerDevice();
}

int WaveOutVolumePercent()
{
    uint32_t volume = 0;
    wave_out_volume::SoundLayerDevice().GetVolume(volume);
    return static_cast<int>(((volume & 0xFFFFu) * 100u + 0x7FFFu) / 0xFFFFu);
}

TMixerWaveOut::TMixerWaveOut(TOpenMixer openMixer, IWaveOutDevice& fallback)
    : FOpenMixer(std::move(openMixer)), FFallback(fallback)
{
}

TMixerWaveOut::~TMixerWaveOut() = default;

bool TMixerWaveOut::Present()
{
    return true;
}

uint32_t TMixerWaveOut::GetSupport(uint32_t& flags)
{
    // Opening a mixer may mean a round trip to the sound server: the one
    // found is kept while it works (a slider sets the volume many times).
    std::unique_ptr<Playback_Mixer> mixer;
    if (!FMixer && FOpenMixer && FOpenMixer(mixer) == 0 && mixer)
        FMixer = std::move(mixer);
    if (!FMixer)
        return FFallback.GetSupport(flags);
    flags = WaveCapsVolume | (FMixer->separate_channels() ? WaveCapsLRVolume : 0u);
    return WaveOutNoError;
}

uint32_t TMixerWaveOut::GetVolume(uint32_t& volume)
{
    if (!FMixer)
        return FFallback.GetVolume(volume);
    uint16_t left = 0;
    uint16_t right = 0;
    // A mixer that fails now has gone with its device; the next question
    // looks for one again.
    if (FMixer->get_volume(left, right) != 0)
    {
        FMixer.reset();
        return WaveOutNoDevice;
    }
    volume = (static_cast<uint32_t>(right) << 16) | left;
    return WaveOutNoError;
}

uint32_t TMixerWaveOut::SetVolume(uint32_t volume)
{
    if (!FMixer)
        return FFallback.SetVolume(volume);
    const auto left = static_cast<uint16_t>(volume & 0xFFFFu);
    const auto right = static_cast<uint16_t>(volume >> 16);
    if (FMixer->set_volume(left, right) != 0)
    {
        FMixer.reset();
        return WaveOutNoDevice;
    }
    return WaveOutNoError;
}
