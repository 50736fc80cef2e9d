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
// wakes on its own, with no thread of the stream's to run.
//
// ALSA's own error lines go to the debugger output instead of standard
// error once a backend exists.

#include "Audio_Backend.h"

class Alsa_Backend final : public Audio_Backend
{
public:
    Alsa_Backend();

    std::vector<Audio_Device> capture_devices() override;
    int open(const Audio_Stream_Params& params, std::unique_ptr<Audio_Stream>& stream) override;
};
