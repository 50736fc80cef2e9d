#pragma once

// A call's media for the tests of the whole path: the audio thread and the
// audio manager over a sound backend, one RTP session to a loopback peer,
// and the routes Codec to RTP:0 and RTP:0 to Codec.

#include <arpa/inet.h>
#include <string.h>

#include <atomic>

#include "KPConfigAccessors.h"
#include "KP_KoRTPManager.h"
#include "RTP_Test_Support.h"
#include "TAudio.h"
#include "TAudioM.h"
#include "TAudioM_Links.h"

namespace media_test
{

using rtp_test::FreePortPair;
using rtp_test::kLoopback;
using rtp_test::UdpPeer;

class StepClock final : public TAudioClock
{
public:
    int64_t Microseconds() override { return now.load(); }
    std::atomic<int64_t> now{1000000};
};

inline sockaddr_in loopback(ESL_UINT16 port)
{
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(kLoopback);
    return a;
}

class Listener final : public KP::RTPCallListener
{
public:
    void DtmfNotification(char) override {}
    void SilenceNotification() override {}
    void StreamNotification(bool) override {}
};

// A call's media: the audio thread and manager over a sound backend, and
// one RTP session to a loopback peer, with Codec to RTP:0 and back.
struct MediaPath
{
    // clock: the hardware's and the audio thread's; a fake device's clock
    // runs with the test's steps, so its rates measure nominal.
    explicit MediaPath(Audio_Backend& backend, TAudioClock& clock = TAudioClock::System())
        : hardware(backend, clock), audio(hardware, clock)
    {
        KP::net_configWriteAccessor(config)->ip_addr = "127.0.0.1";
        rtp.SetBasePort(FreePortPair());
        id = rtp.CreateSession(&listener);
        rtp.SetDestination(id, loopback(peer.Port()), 0, 100, 0x1234, nullptr, nullptr);
        rtp.Start();
        audio.SetManager(&manager);
        manager.ConnectCodecToRtp(id);
        manager.ConnectRtp(id);
        audio.Start();
    }
    ~MediaPath()
    {
        audio.Stop();
        manager.Stop();
        hardware.AudioConnect(false, false);
        rtp.Shutdown();
    }

    KP::KPConfigManager config;
    KP::KoRTPManager rtp{&config};
    Listener listener;
    int id = 0;
    UdpPeer peer;
    TAlsaHardware hardware;
    TAudio audio;
    TAudioMEngineLinks links{audio, hardware, rtp};
    TToneBank tones;
    TMixer mixer;
    TAudioM manager{tones, mixer, links};
};

} // namespace media_test
