#pragma once

// G729_Codec: the G.729 Annex A/B channels that all RTP sessions share,
// four encoders and four decoders on bcg729, and the conversion between the
// engine's 20 ms mu-law frames and one RTP payload of two 10 ms G.729 frames
// (10-octet speech, 2-octet SID, or nothing).
//
// bcg729 decides voice activity detection when an encoder is made, so each
// encoder channel holds one encoder with it and one without; EncodeFrame
// takes the one that the CODEC setting asks for (3: Annex B) at that frame.
// Channels are 1-4; 0 is no channel and does nothing. Every state is made
// once with the codec object; releasing a channel does not reset it.
// Used under the RTP manager's lock.

#include "ESL_Config.h"

struct bcg729EncoderChannelContextStruct_struct;
struct bcg729DecoderChannelContextStruct_struct;

namespace KP
{
class KPConfigManager;
}

class G729_Codec
{
public:
    static constexpr int Channels = 4;
    static constexpr int FrameSamples = 80;

    enum FrameType
    {
        NoTransmission = 0,
        Speech = 1,
        SID = 2
    };

    // Frame record: the type, then the frame's octets (10 speech, 2 SID).
    struct Frame
    {
        int type;
        unsigned char bits[10];
    };

    // config: where the CODEC setting is read; null: the engine's.
    explicit G729_Codec(KP::KPConfigManager* config = nullptr);
    ~G729_Codec();
    G729_Codec(const G729_Codec&) = delete;
    G729_Codec& operator=(const G729_Codec&) = delete;

    // The first free channel (1-4), or 0 when all four are in use.
    int AllocEncoder();
    int AllocDecoder();
    void ReleaseEncoder(int channel);
    void ReleaseDecoder(int channel);

    int EncodeFrame(int channel, const ESL_INT16 samples[FrameSamples], Frame& frame);
    void DecodeFrame(int channel, const Frame* frame, ESL_INT16 samples[FrameSamples], bool bad_frame);

    // 160 octets of mu-law to a payload of 20, 12, 10 or 2 octets; false
    // (length 0) when neither half is transmitted. in and out may be the
    // same buffer (it takes 160 octets).
    bool EncodePacket(const unsigned char* in, unsigned char* out, int& length, int channel);
    // A payload of length 0, 2, 10, 12 or 20 octets to 160 octets of
    // mu-law; what is missing is concealed. in and out may be the same.
    void DecodePacket(const unsigned char* in, unsigned char* out, int length, int channel);

private:
    bool annex_b() const;

    KP::KPConfigManager* config_;
    struct Encoder
    {
        bcg729EncoderChannelContextStruct_struct* plain;
        bcg729EncoderChannelContextStruct_struct* vad;
        bool free;
    };
    struct Decoder
    {
        bcg729DecoderChannelContextStruct_struct* state;
        bool free;
    };
    Encoder encoders_[Channels];
    Decoder decoders_[Channels];
};
