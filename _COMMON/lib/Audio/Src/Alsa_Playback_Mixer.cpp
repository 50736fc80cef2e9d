#include "Playback_Mixer.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdio>

#include "Alsa_Errors.h"
#include "qvplatform/win_debug.h"

namespace
{

// "default" is the control device that goes with the default PCM: the
// sound server's on a desktop, else the first card's.
const char* const mixer_device = "default";

void print_error(const char* what, int error)
{
    char text[512];
    std::snprintf(text, sizeof text, "ALSA: %s of mixer \"%s\" failed: %s\n", what, mixer_device,
                  snd_strerror(error));
    OutputDebugStringA(text);
}

snd_mixer_elem_t* find_named(snd_mixer_t* mixer, const char* name)
{
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_index(id, 0);
    snd_mixer_selem_id_set_name(id, name);
    snd_mixer_elem_t* element = snd_mixer_find_selem(mixer, id);
    return element && snd_mixer_selem_has_playback_volume(element) ? element : nullptr;
}

snd_mixer_elem_t* find_playback_element(snd_mixer_t* mixer)
{
    for (const char* name : {"Master", "PCM"})
        if (snd_mixer_elem_t* element = find_named(mixer, name))
            return element;
    for (snd_mixer_elem_t* element = snd_mixer_first_elem(mixer); element; element = snd_mixer_elem_next(element))
        if (snd_mixer_selem_is_active(element) && snd_mixer_selem_has_playback_volume(element))
            return element;
    return nullptr;
}

class Alsa_Playback_Mixer final : public Playback_Mixer
{
public:
    Alsa_Playback_Mixer(snd_mixer_t* mixer, snd_mixer_elem_t* element) : mixer_(mixer), element_(element)
    {
        snd_mixer_selem_get_playback_volume_range(element_, &min_, &max_);
        separate_ = !snd_mixer_selem_is_playback_mono(element_) &&
                    !snd_mixer_selem_has_playback_volume_joined(element_) &&
                    snd_mixer_selem_has_playback_channel(element_, SND_MIXER_SCHN_FRONT_RIGHT);
    }
    ~Alsa_Playback_Mixer() override { snd_mixer_close(mixer_); }

    bool separate_channels() const override { return separate_; }

    int get_volume(uint16_t& left, uint16_t& right) override
    {
        // Changes made elsewhere since the last call.
        snd_mixer_handle_events(mixer_);
        const snd_mixer_selem_channel_id_t first =
            snd_mixer_selem_is_playback_mono(element_) ? SND_MIXER_SCHN_MONO : SND_MIXER_SCHN_FRONT_LEFT;
        long step = 0;
        if (const int got = snd_mixer_selem_get_playback_volume(element_, first, &step); got < 0)
        {
            print_error("reading the playback volume", got);
            return got;
        }
        left = mixer_volume_of_step(step, min_, max_);
        right = left;
        if (!separate_)
            return 0;
        if (const int got = snd_mixer_selem_get_playback_volume(element_, SND_MIXER_SCHN_FRONT_RIGHT, &step); got < 0)
        {
            print_error("reading the playback volume", got);
            return got;
        }
        right = mixer_volume_of_step(step, min_, max_);
        return 0;
    }

    int set_volume(uint16_t left, uint16_t right) override
    {
        int set = 0;
        if (separate_)
        {
            set = snd_mixer_selem_set_playback_volume(element_, SND_MIXER_SCHN_FRONT_LEFT,
                                                      mixer_step_of_volume(left, min_, max_));
            if (set >= 0)
                set = snd_mixer_selem_set_playback_volume(element_, SND_MIXER_SCHN_FRONT_RIGHT,
                                                          mixer_step_of_volume(right, min_, max_));
        }
        else
            set = snd_mixer_selem_set_playback_volume_all(element_, mixer_step_of_volume(left, min_, max_));
        if (set < 0)
        {
            print_error("setting the playback volume", set);
            return set;
        }
        return 0;
    }

private:
    snd_mixer_t* mixer_;
    snd_mixer_elem_t* element_;
    long min_ = 0;
    long max_ = 0;
    bool separate_ = false;
};

} // namespace

uint16_t mixer_volume_of_step(long step, long min, long max)
{
    // An element of one step cannot be turned down: it is at its maximum.
    if (max <= min || step >= max)
        return 65535;
    if (step <= min)
        return 0;
    const long long range = static_cast<long long>(max) - min;
    return static_cast<uint16_t>(((static_cast<long long>(step) - min) * 65535 + range / 2) / range);
}

long mixer_step_of_volume(uint16_t volume, long min, long max)
{
    if (max <= min)
        return min;
    const long long range = static_cast<long long>(max) - min;
    return static_cast<long>(min + (volume * range + 32767) / 65535);
}

int open_default_playback_mixer(std::unique_ptr<Playback_Mixer>& mixer)
{
    route_alsa_errors();
    snd_mixer_t* handle = nullptr;
    int result = snd_mixer_open(&handle, 0);
    if (result < 0)
    {
        print_error("opening", result);
        return result;
    }
    const char* step = "attaching the device";
    result = snd_mixer_attach(handle, mixer_device);
    if (result >= 0)
    {
        step = "registering the simple elements";
        result = snd_mixer_selem_register(handle, nullptr, nullptr);
    }
    if (result >= 0)
    {
        step = "loading";
        result = snd_mixer_load(handle);
    }
    if (result < 0)
    {
        print_error(step, result);
        snd_mixer_close(handle);
        return result;
    }
    snd_mixer_elem_t* element = find_playback_element(handle);
    if (element == nullptr)
    {
        char text[256];
        std::snprintf(text, sizeof text, "ALSA: mixer \"%s\" has no playback volume\n", mixer_device);
        OutputDebugStringA(text);
        snd_mixer_close(handle);
        return -ENOENT;
    }
    mixer = std::make_unique<Alsa_Playback_Mixer>(handle, element);
    return 0;
}
