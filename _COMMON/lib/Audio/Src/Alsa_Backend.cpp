#include "Alsa_Backend.h"

#include <alsa/asoundlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "Alsa_Errors.h"
#include "Alsa_Stream.h"
#include "qvplatform/win_debug.h"

namespace
{

// The whole ALSA buffer; one period of our own is a fifth of it.
const unsigned latency_us = 100000;

// Set while listing devices: the listing evaluates every configured device,
// and each one without its card complains, which says nothing here.
thread_local bool listing = false;

void alsa_error_line(const char* file, int line, const char* function, int error, const char* format, ...)
{
    if (listing)
        return;
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char text[768];
    if (error != 0)
        std::snprintf(text, sizeof text, "ALSA lib %s:%d:(%s) %s: %s\n", file, line, function, message,
                      snd_strerror(error));
    else
        std::snprintf(text, sizeof text, "ALSA lib %s:%d:(%s) %s\n", file, line, function, message);
    OutputDebugStringA(text);
}

void print_error(const std::string& device, const char* what, int error)
{
    char text[512];
    std::snprintf(text, sizeof text, "ALSA: %s \"%s\" failed: %s\n", what, device.c_str(), snd_strerror(error));
    OutputDebugStringA(text);
}

std::string hint(void* entry, const char* id)
{
    char* value = snd_device_name_get_hint(entry, id);
    std::string text = value ? value : "";
    std::free(value);
    return text;
}

} // namespace

void route_alsa_errors()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(&alsa_error_line); });
}

Alsa_Backend::Alsa_Backend()
{
    route_alsa_errors();
}

Alsa_Backend::~Alsa_Backend()
{
    if (listed_from_.config)
        snd_config_unref(listed_from_.config);
}

Alsa_Backend::Listed_From Alsa_Backend::current()
{
    Listed_From from;
    // Reloads the configuration when one of its files changed, as every
    // device open does.
    if (snd_config_update_ref(&from.config) < 0)
        from.config = nullptr;
    struct stat folder;
    from.cards_folder = stat("/dev/snd", &folder) == 0;
    if (from.cards_folder)
    {
        from.inode = folder.st_ino;
        from.changed = folder.st_mtim;
    }
    return from;
}

bool Alsa_Backend::same(const Listed_From& a, const Listed_From& b)
{
    return a.config && a.config == b.config && a.cards_folder == b.cards_folder && a.inode == b.inode &&
           a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

std::vector<Audio_Device> Alsa_Backend::capture_devices()
{
    std::lock_guard<std::mutex> guard(mutex_);
    const Listed_From now = current();
    if (listed_ && same(now, listed_from_))
    {
        snd_config_unref(now.config);
        return devices_;
    }
    if (listed_from_.config)
        snd_config_unref(listed_from_.config);
    listed_from_ = now;
    // A listing that failed is not kept.
    listed_ = list(devices_) && now.config;
    return devices_;
}

bool Alsa_Backend::list(std::vector<Audio_Device>& devices)
{
    devices.clear();
    void** hints = nullptr;
    listing = true;
    const int listed = snd_device_name_hint(-1, "pcm", &hints);
    listing = false;
    if (listed < 0)
    {
        print_error("pcm", "snd_device_name_hint", listed);
        return false;
    }
    for (void** entry = hints; *entry; ++entry)
    {
        Audio_Device device{hint(*entry, "NAME"), hint(*entry, "DESC")};
        const std::string direction = hint(*entry, "IOID");
        // No IOID: both directions. "null" captures only silence.
        if (device.name.empty() || device.name == "default" || device.name == "null" || direction == "Output")
            continue;
        // Descriptions come in lines; the first is the device's name.
        device.description = device.description.substr(0, device.description.find('\n'));
        if (device.description.empty())
            device.description = device.name;
        devices.push_back(std::move(device));
    }
    snd_device_name_free_hint(hints);
    return true;
}

int Alsa_Backend::open(const Audio_Stream_Params& params, std::unique_ptr<Audio_Stream>& stream)
{
    const std::string name = params.device.empty() ? "default" : params.device;
    const bool capture = params.direction == Audio_Direction::capture;
    snd_pcm_format_t sample_format;
    if (params.format.bits == 8)
        sample_format = SND_PCM_FORMAT_U8;
    else if (params.format.bits == 16)
        sample_format = SND_PCM_FORMAT_S16_LE;
    else
    {
        char text[256];
        std::snprintf(text, sizeof text, "ALSA: %d bits per sample on \"%s\" not supported\n", params.format.bits,
                      name.c_str());
        OutputDebugStringA(text);
        return -EINVAL;
    }

    snd_pcm_t* pcm = nullptr;
    const int opened = snd_pcm_open(&pcm, name.c_str(), capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, 0);
    if (opened < 0)
    {
        print_error(name, capture ? "opening capture device" : "opening playback device", opened);
        return opened;
    }
    const int set = snd_pcm_set_params(pcm, sample_format, SND_PCM_ACCESS_RW_INTERLEAVED, params.format.channels,
                                       params.format.rate, 1, latency_us);
    if (set < 0)
    {
        print_error(name, "setting the format of", set);
        snd_pcm_close(pcm);
        return set;
    }
    const uint32_t frame = params.format.block_align();
    if (frame == 0 || params.buffer_bytes == 0 || params.buffer_bytes % frame != 0)
    {
        char text[256];
        std::snprintf(text, sizeof text, "ALSA: a buffer of %u bytes on \"%s\" is not whole frames\n",
                      params.buffer_bytes, name.c_str());
        OutputDebugStringA(text);
        snd_pcm_close(pcm);
        return -EINVAL;
    }
    stream = std::make_unique<Alsa_Stream>(pcm, params);
    return 0;
}
