#include "TMixer.h"

#include <string.h>

#include "G711.h"

TMixer::TMixer() = default;

void TMixer::ClearInputs()
{
    for (int i = 0; i < kChannels; ++i)
        if (written_ & 1u << i)
            memset(channels_[i].input, 0, sizeof channels_[i].input);
    written_ = 0;
}

void TMixer::Write(int channel, const unsigned char frame[kAudioFrame])
{
    if (channel < 0 || channel >= kChannels)
        return;
    G711::Decode(G711::kUlaw, frame, channels_[channel].input, kAudioFrame);
    written_ |= 1u << channel;
}

void TMixer::Read(int channel, unsigned char frame[kAudioFrame])
{
    if (channel < 0 || channel >= kChannels)
        return;
    Channel& c = channels_[channel];
    if (c.factor < kUnity)
        ++c.factor;
    // No other channel written: the mix is silence at any factor, without
    // a pass over the frame to sum and code it (most of a call's reads).
    if ((written_ & ~(1u << channel)) == 0)
    {
        memset(frame, kUlawSilence, kAudioFrame);
        return;
    }
    // Every channel's input, then the channel's own taken out again: the
    // others' sum, in one pass over the channels.
    ESL_INT32 sums[kAudioFrame] = {};
    // The mix before coding lives only as long as the read.
    ESL_INT16 output[kAudioFrame];
    for (int i = 0; i < kChannels; ++i)
        if (written_ & 1u << i)
            for (int k = 0; k < kAudioFrame; ++k)
                sums[k] += channels_[i].input[k];
    for (int k = 0; k < kAudioFrame; ++k)
    {
        const ESL_INT32 sum = sums[k] - c.input[k];
        ESL_INT32 y = sum * c.factor / 16;
        if (y > 32767 || y < -32767)
        {
            c.factor = 0x7FFF0 / (sum < 0 ? -sum : sum);
            y = y < 1 ? -32767 : 32767;
        }
        output[k] = static_cast<ESL_INT16>(y);
    }
    G711::Encode(G711::kUlaw, output, frame, kAudioFrame);
}
