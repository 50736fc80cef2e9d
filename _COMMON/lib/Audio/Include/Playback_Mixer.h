#pragma once

// The playback volume of the default sound device, as its mixer's playback
// element holds it ("Master", else "PCM", else the first element with a
// playback volume; on a desktop the sound server's own volume). Volumes are
// 0 (silent) to 65535 (the element's maximum), spread evenly over the
// element's steps. Each call reads or writes the element as it is now, so a
// volume changed by another program is seen.
//
// Threads: any thread; a mixer belongs to the thread that opened it.

#include <cstdint>
#include <memory>

class Playback_Mixer
{
public:
    virtual ~Playback_Mixer() = default;

    // The element sets its left and right channels apart; false when it
    // has one volume (mono, or its channels joined).
    virtual bool separate_channels() const = 0;
    // 0 or a negative errno. With one volume, right is left.
    virtual int get_volume(uint16_t& left, uint16_t& right) = 0;
    // With one volume, left is set and right is ignored.
    virtual int set_volume(uint16_t left, uint16_t right) = 0;

protected:
    Playback_Mixer() = default;
    Playback_Mixer(const Playback_Mixer&) = delete;
    Playback_Mixer& operator=(const Playback_Mixer&) = delete;
};

// The mixer of the sound system's default device: 0 and the mixer, or a
// negative errno (-ENOENT: no mixer, or no element with a playback volume).
// The reason, in the sound system's words, goes to the debugger output.
int open_default_playback_mixer(std::unique_ptr<Playback_Mixer>& mixer);

// An element's raw steps min..max and our 0..65535, rounded to the nearest.
uint16_t mixer_volume_of_step(long step, long min, long max);
long mixer_step_of_volume(uint16_t volume, long min, long max);
