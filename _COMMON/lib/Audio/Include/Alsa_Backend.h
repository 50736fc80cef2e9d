#pragma once

// The audio backend over ALSA. Device names are ALSA PCM names; ""
// opens "default", which on a desktop is the sound server's plug-in.
//
// Each running stream has a thread of its own that moves one period of
// 20 ms at a time with snd_pcm_readi/writei and keeps pace by its own
// clock as well, since some devices (the null device, files) do not block.
// A capture read that delivers fewer frames than asked (or nothing) leaves
// zeros, so the ring moves on in time. Playback runs 60 ms ahead of the
// clock so that a real device always has data queued. Under- and overruns
// are recovered; the first error of a run goes to the debugger output.
//
// A stream its owner paces has no thread: each service() moves the whole
// periods due by the same clock that the device can give or take without
// waiting, so a device slower than the clock sets the pace; a capture
// device 60 ms behind has stalled and silence keeps the time. The capture
// events of the next period are set by the clock when it is due (or 2 ms
// later again while the device is late), so an owner waiting on them
// wakes on its own, with no thread of the stream's to run; an owner that
// sleeps until that time itself (events_due) may have the events left
// alone.
//
// ALSA's own error lines go to the debugger output instead of standard
// error once a backend exists.
//
// The device list evaluates every configured device, most of a
// millisecond, and the engine asks for it at each call's media start: a
// backend keeps its last list while ALSA's configuration is the same tree
// and the sound cards' device folder is unchanged (a card plugged in or
// out adds or removes its nodes there).

#include <sys/types.h>
#include <time.h>

#include <mutex>

#include "Audio_Backend.h"

typedef struct _snd_config snd_config_t;

class Alsa_Backend final : public Audio_Backend
{
public:
    Alsa_Backend();
    ~Alsa_Backend() override;

    std::vector<Audio_Device> capture_devices() override;
    int open(const Audio_Stream_Params& params, std::unique_ptr<Audio_Stream>& stream) override;

private:
    // What the list was made from: the configuration tree (a reference is
    // held, so a tree loaded later is another object) and the cards'
    // folder.
    struct Listed_From
    {
        snd_config_t* config = nullptr;
        bool cards_folder = false;
        ino_t inode = 0;
        timespec changed{};
    };
    static Listed_From current();
    static bool same(const Listed_From& a, const Listed_From& b);
    // false when ALSA could not list.
    static bool list(std::vector<Audio_Device>& devices);

    std::mutex mutex_;
    Listed_From listed_from_; // under the mutex, as the list
    bool listed_ = false;
    std::vector<Audio_Device> devices_;
};
