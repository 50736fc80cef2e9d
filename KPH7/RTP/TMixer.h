#pragma once

// The six-channel conference mixer of the audio manager: each channel
// hears the sum of the five others, scaled by its gain factor, which drops
// at once on overload and climbs back by one sixteenth per frame.
//
// Threads: only under the audio manager's monitor.

#include "ESL_Config.h"
#include "TToneBank.h"

class TMixer final
{
public:
    static constexpr int kChannels = 6;
    static constexpr ESL_INT32 kUnity = 16;   // gain in sixteenths

    TMixer();

    void ClearInputs();
    // The channel's input becomes the decoded mu-law frame.
    void Write(int channel, const unsigned char frame[kAudioFrame]);
    // The mix of the other channels into frame (mu-law).
    void Read(int channel, unsigned char frame[kAudioFrame]);

    ESL_INT32 Factor(int channel) const { return channels_[channel].factor; }

private:
    struct Channel
    {
        ESL_INT32 factor = kUnity;
        ESL_INT16 input[kAudioFrame] = {};
    };
    Channel channels_[kChannels];
    // The channels written since the inputs were cleared, a bit each; the
    // others' inputs are silence, neither cleared nor summed again (a call
    // writes two of the six).
    unsigned written_ = 0;
};
