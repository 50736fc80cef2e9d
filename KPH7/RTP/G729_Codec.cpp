/*
 * Turns 160 mu-law octets into one G.729 payload and back, using bcg729 states kept per channel.
 * EncodePacket goes through linear samples and EncodeFrame, then packs what the two halves
 * produced; DecodePacket infers the halves from the payload length alone and runs both through
 * DecodeFrame. Codec states carry over from frame to frame, so a channel's frames must be passed
 * in order. Allocation only marks a channel as taken; encoding and decoding check just the
 * channel's range.
 */
#include "G729_Codec.h"

#include <string.h>

#include "G711.h"
#include "KPConfigAccessors.h"

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace
{
constexpr int kSpeechOctets = 10;
constexpr int kSidOctets = 2;
constexpr int kCodecAnnexB = 3;
} // namespace

G729_Codec::G729_Codec(KP::KPConfigManager* config) : config_(config)
{
    for (Encoder& e : encoders_)
        e = {initBcg729EncoderChannel(0), initBcg729EncoderChannel(1), true};
    for (Decoder& d : decoders_)
        d = {initBcg729DecoderChannel(), true};
}

G729_Codec::~G729_Codec()
{
    // Closes the states of all channels, taken or free, since the constructor made them all.
    for (Encoder& e : encoders_)
    {
        closeBcg729EncoderChannel(e.plain);
        closeBcg729EncoderChannel(e.vad);
    }
    for (Decoder& d : decoders_)
        closeBcg729DecoderChannel(d.state);
}

// Channel numbers are the array index plus one, which leaves 0 to mean that none is free.
int G729_Codec::AllocEncoder()
{
    for (int i = 0; i < Channels; ++i)
        if (encoders_[i].free)
        {
            encoders_[i].free = false;
            return i + 1;
        }
    return 0;
}

int G729_Codec::AllocDecoder()
{
    for (int i = 0; i < Channels; ++i)
        if (decoders_[i].free)
        {
            decoders_[i].free = false;
            return i + 1;
        }
    return 0;
}

void G729_Codec::ReleaseEncoder(int channel)
{
    // The range check lets a caller release channel 0, the failed allocation, without effect.
    if (channel >= 1 && channel <= Channels)
        encoders_[channel - 1].free = true;
}

void G729_Codec::ReleaseDecoder(int channel)
{
    if (channel >= 1 && channel <= Channels)
        decoders_[channel - 1].free = true;
}

bool G729_Codec::annex_b() const
{
    if (config_)
        return KP::audio_infoReadAccessor(*config_)->codec == kCodecAnnexB;
    return KP::audio_infoReadAccessor()->codec == kCodecAnnexB;
}

int G729_Codec::EncodeFrame(int channel, const ESL_INT16 samples[FrameSamples], Frame& frame)
{
    // Set ahead of the channel check, so that EncodePacket finds nothing to send for an invalid
    // channel.
    frame.type = NoTransmission;
    if (channel < 1 || channel > Channels)
        return frame.type;
    Encoder& e = encoders_[channel - 1];
    uint8_t length = 0;
    // Only the chosen encoder sees the samples; the other keeps the state of its last use. The
    // setting is read for each frame, so a change takes effect without a new channel.
    bcg729Encoder(annex_b() ? e.vad : e.plain, samples, frame.bits, &length);
    frame.type = length == kSpeechOctets ? Speech : length == kSidOctets ? SID : NoTransmission;
    return frame.type;
}

void G729_Codec::DecodeFrame(int channel, const Frame* frame, ESL_INT16 samples[FrameSamples], bool bad_frame)
{
    if (channel < 1 || channel > Channels)
        return;
    bcg729DecoderChannelContextStruct* d = decoders_[channel - 1].state;
    // Reported to bcg729 as an erased frame: it synthesizes samples from its past state, which
    // moves on by one frame.
    if (bad_frame || !frame || frame->type == NoTransmission)
        bcg729Decoder(d, nullptr, 0, 1, 0, 0, samples);
    else if (frame->type == SID)
        bcg729Decoder(d, frame->bits, kSidOctets, 0, 1, 0, samples);
    else
        bcg729Decoder(d, frame->bits, kSpeechOctets, 0, 0, 0, samples);
}

bool G729_Codec::EncodePacket(const unsigned char* in, unsigned char* out, int& length, int channel)
{
    // All input is converted before anything is written to out, which is what allows one buffer
    // for both.
    ESL_INT16 linear[2][FrameSamples];
    for (int i = 0; i < 2 * FrameSamples; ++i)
        linear[i / FrameSamples][i % FrameSamples] = G711::UlawToLinear(in[i]);
    Frame f[2];
    int t1 = EncodeFrame(channel, linear[0], f[0]);
    int t2 = EncodeFrame(channel, linear[1], f[1]);

    length = 0;
    auto put = [&](const Frame& frame, int octets) {
        memcpy(out + length, frame.bits, static_cast<size_t>(octets));
        length += octets;
    };
    if (t1 == Speech)
    {
        put(f[0], kSpeechOctets);
        if (t2 == Speech)
            put(f[1], kSpeechOctets);
        else if (t2 == SID)
            put(f[1], kSidOctets);
    }
    else if (t1 == SID)
    {
        // The SID is dropped here because 12 octets are read as speech followed by SID; there is
        // no length for the reverse order. Speech alone gives 10.
        if (t2 == Speech)
            put(f[1], kSpeechOctets);
        else
            put(f[0], kSidOctets);
    }
    else if (t2 == Speech)
        put(f[1], kSpeechOctets);
    else if (t2 == SID)
        put(f[1], kSidOctets);
    return length > 0;
}

void G729_Codec::DecodePacket(const unsigned char* in, unsigned char* out, int length, int channel)
{
    Frame f[2] = {{NoTransmission, {}}, {NoTransmission, {}}};
    switch (length)
    {
    case 20:
        f[0].type = f[1].type = Speech;
        memcpy(f[0].bits, in, kSpeechOctets);
        memcpy(f[1].bits, in + kSpeechOctets, kSpeechOctets);
        break;
    case 12:
        f[0].type = Speech;
        f[1].type = SID;
        memcpy(f[0].bits, in, kSpeechOctets);
        memcpy(f[1].bits, in + kSpeechOctets, kSidOctets);
        break;
    // A lone speech frame is taken as the second half, so the first is concealed before it is
    // decoded.
    case 10:
        f[1].type = Speech;
        memcpy(f[1].bits, in, kSpeechOctets);
        break;
    case 2:
        f[0].type = SID;
        memcpy(f[0].bits, in, kSidOctets);
        break;
    // Any other length, 0 included, leaves both halves untransmitted: in is not read and 20 ms are
    // concealed.
    default:
        break;
    }
    ESL_INT16 linear[FrameSamples];
    for (int half = 0; half < 2; ++half)
    {
        memset(linear, 0, sizeof linear);
        DecodeFrame(channel, &f[half], linear, f[half].type == NoTransmission);
        if (channel < 1 || channel > Channels)
            continue; // no channel: the output stays as it is
        for (int i = 0; i < FrameSamples; ++i)
            out[half * FrameSamples + i] = G711::LinearToUlaw(linear[i]);
    }
}
