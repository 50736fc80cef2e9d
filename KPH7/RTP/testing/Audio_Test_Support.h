/*
 * Builds the input and the surroundings that audio tests need. The byte helpers stack up: put16
 * and put32 write little-endian numbers, chunk wraps a body with its id and size, and riff joins
 * chunks into an image that wave fills with one ready-made layout. FakeLinks takes the place of
 * the real links: a test sets the ready flags and input frames, lets the manager run, then reads
 * the recorded frames and calls. The locked methods share one mutex, so frames can come and go on
 * another thread.
 */
#pragma once

// Helpers of the audio tests: WAVE images built chunk by chunk, and a
// recording stand-in for what the audio manager reaches outside itself.

#include <stdint.h>
#include <string.h>

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "TAudioM.h"

namespace audio_test
{

typedef std::vector<unsigned char> Bytes;
typedef std::array<unsigned char, kAudioFrame> Frame;

// Least significant byte first, as RIFF wants: 8000 (0x1F40) becomes 40 1F 00 00.
inline void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
inline void put16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

// The size field counts the body alone, never the pad byte that brings an odd body to an even
// length: 3 bytes give size 3 and 12 bytes in all. Passing pad as false leaves an odd chunk
// unpadded. The id must have at least four characters.
inline Bytes chunk(const char* id, const Bytes& body, bool pad = true)
{
    Bytes b(id, id + 4);
    put32(b, static_cast<uint32_t>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    if (pad && (body.size() & 1))
        b.push_back(0);
    return b;
}

// The defaults describe 8-bit mono at 8000 Hz: 8000 bytes a second, 1 byte per sample block. The
// fields fill 18 bytes, the last two a zero extension size; another size cuts the end off (16
// drops that field) or adds zeros.
inline Bytes fmt(uint16_t tag = 7, uint16_t channels = 1, uint32_t rate = 8000, uint16_t bits = 8, size_t size = 18)
{
    Bytes b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * channels * bits / 8);
    put16(b, static_cast<uint32_t>(channels * bits / 8));
    put16(b, bits);
    put16(b, 0);
    while (b.size() < size)
        b.push_back(0);
    if (b.size() > size)
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(size), b.end());
    return b;
}

// "RIFF", its size, the form type and the chunks.
inline Bytes riff(const std::vector<Bytes>& chunks, const char* form = "WAVE")
{
    Bytes body(form, form + 4);
    for (const Bytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return chunk("RIFF", body);
}

// The fact chunk gives the byte count as the sample count, which holds because fmt's defaults make
// each sample one byte.
inline Bytes wave(const Bytes& samples, uint16_t tag = 7)
{
    Bytes fact;
    put32(fact, static_cast<uint32_t>(samples.size()));
    return riff({chunk("fmt ", fmt(tag)), chunk("fact", fact), chunk("data", samples)});
}

inline Frame filled(unsigned char value)
{
    Frame f;
    f.fill(value);
    return f;
}

// Frames handed in are copied, so a recording outlives the caller's buffer. A read that is not
// ready returns false and leaves the caller's frame untouched.
class FakeLinks final : public TAudioMLinks
{
public:
    bool CodecRead(unsigned char* frame) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!codec_ready)
            return false;
        memcpy(frame, codec_in.data(), kAudioFrame);
        return true;
    }
    bool CodecWrite(const unsigned char* frame) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        codec_out.emplace_back();
        memcpy(codec_out.back().data(), frame, kAudioFrame);
        return true;
    }
    void RtpReceive() override
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            ++receives;
        }
        // Swapping empties on_receive before the call, so it runs once even if it leads back here,
        // and it may set a new one for the next time. The lock is already released, as the mutex
        // is not recursive and the call may use other methods of this class.
        std::function<void()> once;
        once.swap(on_receive);
        if (once)
            once();
    }
    void RtpReceiveEnded() override
    {
        std::lock_guard<std::mutex> guard(mutex);
        ++receive_ends;
    }
    bool RtpRead(int id, unsigned char* frame) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Noted before the ready test, so refused reads count too. An entry of 0 means a read that
        // came before any RtpReceive.
        reads_after_receives.push_back(receives);
        if (!rtp_ready[id])
            return false;
        memcpy(frame, rtp_in[id].data(), kAudioFrame);
        return true;
    }
    bool RtpWrite(int id, const unsigned char* frame) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        rtp_out[id].emplace_back();
        memcpy(rtp_out[id].back().data(), frame, kAudioFrame);
        return true;
    }
    void AudioConnect(bool on, bool adapt) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        connects.push_back(std::string(on ? "on" : "off") + (adapt ? " adapt" : ""));
    }
    int GetAudioPath() override { return path; }
    int GetCodecVol() override { return volume; }
    void AecProcess(unsigned char*, unsigned char*) override { ++aec_calls; }

    std::mutex mutex;
    bool codec_ready = true;
    Frame codec_in = filled(0x11);
    std::vector<Frame> codec_out;
    // Indexed by session id without a check, so ids must be 0 to 4.
    bool rtp_ready[5] = {true, true, true, true, true};
    // A different fill for each session shows where a frame came from: 0x23 can only be session 3.
    Frame rtp_in[5] = {filled(0x20), filled(0x21), filled(0x22), filled(0x23), filled(0x24)};
    std::vector<Frame> rtp_out[5];
    std::vector<std::string> connects;
    int receives = 0;                      // RtpReceive calls
    int receive_ends = 0;                  // RtpReceiveEnded calls
    std::vector<int> reads_after_receives; // at each RtpRead, the calls so far
    // What a session's listener does when told of its stream, at the next
    // RtpReceive only and outside the mutex: it may change routes.
    std::function<void()> on_receive;
    int path = 2;
    int volume = 9;
    int aec_calls = 0;
};

} // namespace audio_test
