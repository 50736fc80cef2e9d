/*
 * Run makes one call on the calling thread: in each 20 ms pass it sends a packet, waits for an
 * echo until the frame's deadline, plays what it last heard and sleeps out the rest. Udp_Socket,
 * Capture and Playback each own one handle and report through ok() whether it opened, which Run
 * checks before the loop. The deadlines are absolute times on the monotonic clock, so a slow frame
 * does not push back the ones after it.
 */
#include "Reference_Call.h"

#include <alsa/asoundlib.h>
#include <errno.h>
#include <arpa/inet.h>
#include <math.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "G711.h"
#include "Thread_Times.h"

namespace
{

// 8000 samples a second times 0.020 s. Mu-law codes a sample in one byte, so this is also the
// payload size in bytes.
constexpr int kSamples = 160; // 20 ms at 8 kHz
// The fixed RTP header, without any optional parts.
constexpr int kHeader = 12;
constexpr long kFrameNs = 20 * 1000 * 1000;

// A second of a two-tone signal, to code something other than silence.
std::vector<ESL_INT16> speechlike()
{
    // 50 frames of 160 samples make 8000, one second. Both tones complete whole cycles in it, so
    // going from the last frame back to the first makes no jump. The peak is at most 9000, well
    // inside 16 bits.
    std::vector<ESL_INT16> v(50 * kSamples);
    for (size_t i = 0; i < v.size(); ++i)
    {
        const double t = static_cast<double>(i) / 8000;
        v[i] = static_cast<ESL_INT16>(6000 * sin(2 * M_PI * 300 * t) + 3000 * sin(2 * M_PI * 1270 * t));
    }
    return v;
}

// Keeps tv_nsec below one second, as clock_nanosleep requires: 990,000,000 plus 20,000,000 becomes
// 10,000,000 in the next second.
void advance(timespec& at, long ns)
{
    at.tv_nsec += ns;
    while (at.tv_nsec >= 1000000000L)
    {
        at.tv_nsec -= 1000000000L;
        ++at.tv_sec;
    }
}

int ms_until(const timespec& at)
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long ns = (static_cast<long long>(at.tv_sec) - now.tv_sec) * 1000000000LL + (at.tv_nsec - now.tv_nsec);
    // Rounded up, so 12,300,000 ns gives 13 ms; rounding down would turn the last fraction of a
    // millisecond into polls with no wait. A time already past gives 0.
    return ns <= 0 ? 0 : static_cast<int>((ns + 999999) / 1000000);
}

class Udp_Socket
{
public:
    // Connecting a UDP socket sends nothing: it fixes the destination for send and lets in only
    // datagrams from that address and port.
    explicit Udp_Socket(unsigned port) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A port the kernel picks: connect binds one of its own.
        connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Udp_Socket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return connected_; }
    int fd() const { return fd_; }

private:
    int fd_;
    bool connected_ = false;
};

// The microphone, read without waiting: the loop keeps its own pace.
class Capture
{
public:
    Capture()
    {
        if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK) < 0)
        {
            pcm_ = nullptr;
            return;
        }
        // Mono at 8 kHz, with resampling allowed and a latency of 100,000 microseconds. On failure
        // the handle is closed and nulled here, so the destructor does not close it a second time.
        if (snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, 8000, 1, 100000) < 0 ||
            snd_pcm_start(pcm_) < 0)
        {
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
        }
    }
    ~Capture()
    {
        if (pcm_)
            snd_pcm_close(pcm_);
    }
    bool ok() const { return pcm_ != nullptr; }
    // A frame; what the device has not captured yet stays as it was.
    void read(ESL_INT16* frame)
    {
        const snd_pcm_sframes_t done = snd_pcm_readi(pcm_, frame, kSamples);
        // -EAGAIN only means that nothing is captured yet. After other errors, such as an overrun,
        // recovery leaves the stream prepared but not running, so it has to be started again.
        if (done < 0 && done != -EAGAIN && snd_pcm_recover(pcm_, static_cast<int>(done), 1) == 0)
            snd_pcm_start(pcm_);
    }

private:
    snd_pcm_t* pcm_ = nullptr;
};

class Playback
{
public:
    Playback()
    {
        // Mode 0 opens the device blocking, so a write can wait when the buffer is full.
        if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0)
        {
            pcm_ = nullptr;
            return;
        }
        if (snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, 1, 8000, 1, 100000) < 0)
        {
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
        }
    }
    ~Playback()
    {
        if (pcm_)
            snd_pcm_close(pcm_);
    }
    bool ok() const { return pcm_ != nullptr; }
    void write(const ESL_INT16* frame)
    {
        // After an error the stream is recovered for the next write, but this frame is not written
        // again.
        const snd_pcm_sframes_t done = snd_pcm_writei(pcm_, frame, kSamples);
        if (done < 0)
            snd_pcm_recover(pcm_, static_cast<int>(done), 1);
    }

private:
    snd_pcm_t* pcm_ = nullptr;
};

} // namespace

Reference_Call::Result Reference_Call::Run(std::chrono::milliseconds length) const
{
    Result result;
    // Built once, on the first run, and before the CPU clock is read, so the sine work stays out
    // of the figure.
    static const std::vector<ESL_INT16> input = speechlike();
    Udp_Socket socket(echo_port_);
    Capture capture;
    Playback playback;
    if (!socket.ok() || !capture.ok() || !playback.ok())
    {
        result.failure = !socket.ok() ? "no socket" : !capture.ok() ? "no capture device" : "no playback device";
        return result;
    }
    // Whole frames only: 1010 ms gives 50, and the remainder is dropped.
    const int frames = static_cast<int>(length.count() / 20);
    unsigned char packet[kHeader + kSamples] = {0x80, 0}; // version 2, payload type 0
    const uint32_t ssrc = htonl(0x51A7E);
    // Bytes 8 to 11 name the stream and stay the same for the whole run; bytes 2 to 7 are
    // rewritten for each frame.
    memcpy(packet + 8, &ssrc, 4);
    unsigned char echoed[1500];
    ESL_INT16 heard[kSamples] = {};
    ESL_INT16 microphone[kSamples] = {};
    ESL_INT16 spoken[kSamples];

    const double cpu_start = Thread_Cpu_Seconds();
    timespec tick{};
    clock_gettime(CLOCK_MONOTONIC, &tick);
    for (int frame = 0; frame < frames; ++frame)
    {
        const uint16_t seq = htons(static_cast<uint16_t>(frame));
        // RTP time counts samples, not milliseconds: frame 3 carries 480.
        const uint32_t timestamp = htonl(static_cast<uint32_t>(frame * kSamples));
        memcpy(packet + 2, &seq, 2);
        memcpy(packet + 4, &timestamp, 4);
        // The null device captures silence: the tone added to it keeps the
        // coder's work that of speech.
        capture.read(microphone);
        // The tone repeats every 50 frames, so frame 51 uses the samples from 160 on.
        const ESL_INT16* tone = &input[static_cast<size_t>(frame % 50) * kSamples];
        // The sum is formed as an int and then limited: 30000 plus 9000 gives 32767 instead of
        // wrapping to a negative sample.
        for (int i = 0; i < kSamples; ++i)
            spoken[i] = static_cast<ESL_INT16>(std::clamp(microphone[i] + tone[i], -32768, 32767));
        G711::Encode(G711::kUlaw, spoken, packet + kHeader, kSamples);
        if (send(socket.fd(), packet, sizeof packet, 0) == static_cast<ssize_t>(sizeof packet))
            ++result.sent;

        // The echo, as soon as it comes within this frame's 20 ms; one
        // late from an earlier frame is taken the same way.
        advance(tick, kFrameNs);
        bool heard_one = false;
        // At most one echo is taken per frame. A datagram of another size is ignored and the wait
        // goes on with the time left; a timeout or poll error ends it.
        while (!heard_one)
        {
            pollfd in{socket.fd(), POLLIN, 0};
            if (poll(&in, 1, ms_until(tick)) <= 0)
                break;
            const ssize_t got = recv(socket.fd(), echoed, sizeof echoed, MSG_DONTWAIT);
            if (got == kHeader + kSamples)
            {
                G711::Decode(G711::kUlaw, echoed + kHeader, heard, kSamples);
                ++result.received;
                heard_one = true;
            }
        }
        // With no echo in this frame, the last decoded one is played again, or silence if none has
        // come yet.
        playback.write(heard);
        // Sleeps to the absolute deadline, and returns at once if that has passed.
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &tick, nullptr);
    }
    result.cpu_seconds = Thread_Cpu_Seconds() - cpu_start;
    // A few echoes may be lost while sipp starts; most must come back.
    result.ok = result.received * 10 >= frames * 9;
    if (!result.ok)
        result.failure = "only " + std::to_string(result.received) + " of " + std::to_string(frames) + " echoes";
    return result;
}
