#pragma once

// What the engine's audio manager is linked to: the sound device through
// the audio thread and the hardware layer, the RTP sessions through the
// RTP manager, the microphone frame through the process's echo-canceller
// link.

#include "TAudioM.h"

class TAbstractHardware;
class TAudio;

namespace KP
{
class RTPManager;
}

class TAudioMEngineLinks final : public TAudioMLinks, public KP::KLog
{
public:
    // Not owned; each must outlive the links.
    TAudioMEngineLinks(TAudio& audio, TAbstractHardware& hardware, KP::RTPManager& rtp);

    bool CodecRead(unsigned char frame[kAudioFrame]) override;
    bool CodecWrite(const unsigned char frame[kAudioFrame]) override;
    bool RtpRead(int id, unsigned char frame[kAudioFrame]) override;
    bool RtpWrite(int id, const unsigned char frame[kAudioFrame]) override;
    void RtpReceive() override;
    void RtpReceiveEnded() override;
    // A device failure is logged; the route stays as set.
    void AudioConnect(bool on, bool rate_adaptation) override;
    int GetAudioPath() override;
    int GetCodecVol() override;
    void AecProcess(unsigned char microphone[kAudioFrame], unsigned char far_end[kAudioFrame]) override;

private:
    TAudio& audio_;
    TAbstractHardware& hardware_;
    KP::RTPManager& rtp_;
};
