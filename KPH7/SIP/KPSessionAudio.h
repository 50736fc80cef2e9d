#pragma once

// The sessions' and the hook controller's audio parts over the media
// path's objects: the routing of the audio manager (TAudioM) and the audio
// hardware driver (THardware's implementation). Whoever installs the
// session parts makes one of each.

#include "KPSessionParts.h"
#include "TAudioM.h"
#include "THardware.h"

class KPAudioRouting final : public KP::IAudioRouting
{
public:
    // Not owned; must outlive this object.
    explicit KPAudioRouting(TAudioM& audio) : audio_(audio) {}

    void Connect(int source_kind, int source_id, int destination_kind, int destination_id) override
    {
        audio_.Connect(source_kind, source_id, destination_kind, destination_id);
    }
    bool IsConnected(int kind, int id) override { return audio_.IsConnected(kind, id); }
    void DiscDst(int kind, int id) override { audio_.DiscDst(kind, id); }
    void DiscSrc(int kind, int id) override { audio_.DiscSrc(kind, id); }
    void ReplaceSrc(int old_kind, int old_id, int new_kind, int new_id, int duration) override
    {
        audio_.ReplaceSrc(old_kind, old_id, new_kind, new_id, duration);
    }
    void ReplaceSrcByDst(int destination_kind, int destination_id, int new_kind, int new_id, int duration) override
    {
        audio_.ReplaceSrcByDst(destination_kind, destination_id, new_kind, new_id, duration);
    }
    void ConnectRtp(int rtp_id) override { audio_.ConnectRtp(rtp_id); }
    void ConnectCodecToRtp(int rtp_id) override { audio_.ConnectCodecToRtp(rtp_id); }
    void DiscRtpDst(int rtp_id) override { audio_.DiscRtpDst(rtp_id); }
    void DiscRtpSrc(int rtp_id) override { audio_.DiscRtpSrc(rtp_id); }
    bool IsIdle() override { return audio_.IsIdle(); }
    bool IsPagingActive() override { return audio_.IsPagingActive(); }
    void RequestIdleCheck() override { audio_.RequestIdleCheck(); }
    void PlayOnce(int destination_kind, int destination_id, int tone) override
    {
        audio_.PlayOnce(destination_kind, destination_id, tone, nullptr);
    }

private:
    TAudioM& audio_;
};

// Before the hardware started there is no driver: nothing is selected and
// the headset has no device of its own.
class KPAudioDriver final : public KP::IAudioDriver
{
public:
    // Not owned; must outlive this object.
    explicit KPAudioDriver(THardware& hardware) : hardware_(hardware) {}

    void SelectCodec(int path) override
    {
        if (TAbstractHardware* driver = hardware_.Get())
            driver->SelectCodec(path);
    }
    void CodecVol(int device, int volume) override
    {
        if (TAbstractHardware* driver = hardware_.Get())
            driver->CodecVol(device, volume);
    }
    bool QueryPathOption() override
    {
        TAbstractHardware* driver = hardware_.Get();
        return driver && driver->QueryPathOption();
    }

private:
    THardware& hardware_;
};
