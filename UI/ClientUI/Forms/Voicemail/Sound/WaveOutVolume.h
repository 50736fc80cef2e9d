#pragma once

// The wave-out volume the voicemail player shows and sets, in the wave
// mapper's form: one 32-bit value, left volume in the low and right volume
// in the high 16 bits (0 silent, 0xFFFF full). The program's device is the
// default sound device's mixer (TMixerWaveOut below), else the sound layer's
// playback level, one channel with volume control; tests install their
// own. Results: 0, or the failure code.

#include <cstdint>
#include <functional>
#include <memory>

constexpr uint32_t WaveOutNoError = 0;
// No wave-out device.
constexpr uint32_t WaveOutNoDevice = 1;
// The device has no volume control.
constexpr uint32_t WaveOutNotSupported = 8;

// The device's support flags.
constexpr uint32_t WaveCapsVolume = 0x0004;
constexpr uint32_t WaveCapsLRVolume = 0x0008;

class IWaveOutDevice
{
public:
    virtual bool Present() = 0;
    // 0 and the support flags, or the failure code.
    virtual uint32_t GetSupport(uint32_t& flags) = 0;
    virtual uint32_t GetVolume(uint32_t& volume) = 0;
    virtual uint32_t SetVolume(uint32_t volume) = 0;

protected:
    ~IWaveOutDevice() = default;
};

// The previous one (null when it was the program's); null restores the
// program's.
IWaveOutDevice* SetWaveOutDevice(IWaveOutDevice* device);

// Left := the low 16 bits; right := the high 16 bits on a device with
// separate left and right volumes, else 0.
uint32_t GetWaveOutVolume(uint32_t& left, uint32_t& right);
// Without separate volumes the left one is set in both halves.
uint32_t SetWaveOutVolume(uint32_t left, uint32_t right);

// The sound layer's playback level: the program's device where the sound
// device has no mixer.
IWaveOutDevice& SoundLayerWaveOut();

// The sound layer's level as a percentage (0..100), applied to each
// playback the library opens; full while the device's mixer sets the
// volume, so that it is not turned down twice.
int WaveOutVolumePercent();

// The wave-out device of the program: the default sound device's own
// playback volume on its mixer (Playback_Mixer.h), with separate left and
// right volumes when the mixer's element has them. Where the device has no
// mixer (no card, or a sound system without one), the fallback, the
// program's own playback level, stands in. A mixer found is kept until it
// fails (its device went); until one is found, each support question looks
// again, so a device plugged in later is found. The volume calls use what
// the last question found. User-interface thread.

class Playback_Mixer;

class TMixerWaveOut final : public IWaveOutDevice
{
public:
    // 0 and the mixer, or a negative errno.
    using TOpenMixer = std::function<int(std::unique_ptr<Playback_Mixer>&)>;

    TMixerWaveOut(TOpenMixer openMixer, IWaveOutDevice& fallback);
    ~TMixerWaveOut();
    TMixerWaveOut(const TMixerWaveOut&) = delete;
    TMixerWaveOut& operator=(const TMixerWaveOut&) = delete;

    bool Present() override;
    uint32_t GetSupport(uint32_t& flags) override;
    uint32_t GetVolume(uint32_t& volume) override;
    uint32_t SetVolume(uint32_t volume) override;

private:
    TOpenMixer FOpenMixer;
    IWaveOutDevice& FFallback;
    std::unique_ptr<Playback_Mixer> FMixer;
};
