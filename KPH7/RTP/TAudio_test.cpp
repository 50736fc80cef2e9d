// The audio thread over a scripted hardware, and the whole media path: the
// fake sound device and the ALSA null device through the audio thread, the
// audio manager and a real RTP manager session to a loopback peer.

#include "TAudio.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <mutex>
#include <optional>
#include <numbers>
#include <thread>

#include "Alsa_Backend.h"
#include "testing/Audio_Test_Support.h"
#include "Fake_Audio_Backend.h"
#include "G711.h"
#include "KP_Debug_Capture.h"
#include "testing/RTP_Test_Support.h"
#include "TAudioM.h"
#include "testing/Media_Path_Test_Support.h"
#include "qvplatform/win_kernel.h"

using namespace rtp_test;

namespace
{

template <class F> bool eventually(F condition)
{
    for (int i = 0; i < 2000; ++i)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Hands out scripted frames and records what is played.
class ScriptedHardware final : public TAbstractHardware
{
public:
    void SelectCodec(int) override {}
    int GetPlayStatus() override { return status; }
    int GetRecordStatus() override { return 0; }
    int PlayPacket(const unsigned char* bytes, int count) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        played.emplace_back(bytes, bytes + count);
        return count;
    }
    int RecordPacket(unsigned char* buffer, int count) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        ++record_calls;
        if (clocked && frames_left > 0 && count > 0)
        {
            // A frame from each time the clock gives on.
            if (std::chrono::steady_clock::now() < due)
                return 0;
            due += std::chrono::milliseconds(20);
            memset(buffer, 0x42, static_cast<size_t>(count));
            if (--frames_left == 0)
                calls_to_last_frame = record_calls;
            return count;
        }
        if (frames_left == 0 || count <= 0)
            return 0;
        // Half a frame at a time, two steps completing one; a hardware
        // with a record event hands out what it has at once.
        const int n = record_event || count < 80 ? count : 80;
        memset(buffer, 0x42, static_cast<size_t>(n));
        if (n == count)
            --frames_left;
        return n;
    }
    void StartPath() override {}
    void AudioConnect(bool, bool) override {}
    void SetAudioPath(int) override {}
    void CodecVol(int, int) override {}
    int GetAudioPath() override { return 2; }
    ESL_INT32 GetCodecVol() override { return 9; }
    bool QueryPathOption() override { return false; }
    HANDLE RecordEvent() override { return record_event; }
    std::optional<std::chrono::steady_clock::time_point> RecordDue() override
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Without frames to come the clock has stopped.
        if (!clocked || frames_left == 0)
            return std::nullopt;
        return due;
    }

    // One more frame to record, announced by the record event.
    void Capture()
    {
        {
            std::lock_guard<std::mutex> guard(mutex);
            ++frames_left;
        }
        SetEvent(record_event);
    }

    size_t Played()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return played.size();
    }

    std::mutex mutex;
    int frames_left = 0;
    int status = 0;
    HANDLE record_event = nullptr;
    // The capture clock's times instead of an event: the next frame is due
    // then.
    bool clocked = false;
    std::chrono::steady_clock::time_point due;
    int record_calls = 0;
    int calls_to_last_frame = 0; // the records up to the last frame's
    std::vector<std::vector<unsigned char>> played;
};

TEST(TAudioTest, EveryFrameRunsACycleAndNoRouteMeansSilence)
{
    static TToneBank tones;
    TMixer mixer;
    audio_test::FakeLinks links;
    TAudioM manager(tones, mixer, links);
    ScriptedHardware hardware;
    hardware.frames_left = 3;
    TAudio audio(hardware, TAudioClock::System(), &manager);
    audio.Start();
    audio.Start();   // once
    ASSERT_TRUE(eventually([&] { return hardware.Played() >= 3; }));
    audio.Stop();
    EXPECT_EQ(3u, hardware.Played());
    for (const auto& frame : hardware.played)
        EXPECT_EQ(std::vector<unsigned char>(kAudioFrame, 0xFF), frame);
}

// The thread sleeps on the hardware's record event: each frame announced
// runs its cycle, and a stop ends the sleep.
TEST(TAudioTest, EachFrameTheRecordEventAnnouncesRunsACycle)
{
    static TToneBank tones;
    TMixer mixer;
    audio_test::FakeLinks links;
    TAudioM manager(tones, mixer, links);
    ScriptedHardware hardware;
    hardware.record_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    TAudio audio(hardware, TAudioClock::System(), &manager);
    audio.Start();
    for (size_t frame = 1; frame <= 3; ++frame)
    {
        hardware.Capture();
        ASSERT_TRUE(eventually([&] { return hardware.Played() >= frame; })) << frame;
    }
    audio.Stop();
    EXPECT_EQ(3u, hardware.Played());
    CloseHandle(hardware.record_event);
}

// Where the hardware's capture clock gives each frame's time, the thread
// sleeps until it and records once a frame, where a poll each millisecond
// would record about twenty times, and a look for another frame after each
// cycle once more. A stop ends the sleep.
TEST(TAudioTest, TheCaptureClocksTimesPaceTheCycles)
{
    static TToneBank tones;
    TMixer mixer;
    audio_test::FakeLinks links;
    TAudioM manager(tones, mixer, links);
    ScriptedHardware hardware;
    hardware.clocked = true;
    hardware.frames_left = 10;
    hardware.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    TAudio audio(hardware, TAudioClock::System(), &manager);
    audio.Start();
    ASSERT_TRUE(eventually([&] { return hardware.Played() >= 10; }));
    {
        std::lock_guard<std::mutex> guard(hardware.mutex);
        // The next time is far off; the stop does not wait for it.
        hardware.frames_left = 1;
        hardware.due = std::chrono::steady_clock::now() + std::chrono::hours(1);
    }
    audio.Stop();
    EXPECT_EQ(10u, hardware.Played());
    EXPECT_LE(hardware.calls_to_last_frame, 10 + 1);
}

// Once no frame has come for a while after cycles ran, the RTP sessions
// are told once that the cycles ended; frames again and a pause again
// tell again.
TEST(TAudioTest, APauseAfterCyclesEndsTheirReceivesOnce)
{
    static TToneBank tones;
    TMixer mixer;
    audio_test::FakeLinks links;
    TAudioM manager(tones, mixer, links);
    ScriptedHardware hardware;
    hardware.record_event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    TAudio audio(hardware, TAudioClock::System(), &manager);
    auto ends = [&] {
        std::lock_guard<std::mutex> guard(links.mutex);
        return links.receive_ends;
    };
    audio.Start();
    // Idle from the start: nothing ran, nothing to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(0, ends());
    for (int pause = 1; pause <= 2; ++pause)
    {
        const size_t played = hardware.Played();
        hardware.Capture();
        ASSERT_TRUE(eventually([&] { return hardware.Played() > played; })) << pause;
        ASSERT_TRUE(eventually([&] { return ends() == pause; })) << pause;
        // More time-outs in the same pause tell nothing more.
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ(pause, ends());
    }
    audio.Stop();
    CloseHandle(hardware.record_event);
}

TEST(TAudioTest, ReadTakesTheReadyFrameAndASecondWriteIsRefused)
{
    KP::DebugCapture capture;
    ScriptedHardware hardware;
    TAudio audio(hardware, TAudioClock::System());
    unsigned char frame[kAudioFrame];
    EXPECT_EQ(0, audio.Read(frame));
    memset(frame, 0x10, sizeof frame);
    hardware.status = 3;
    EXPECT_TRUE(audio.Write(frame));
    EXPECT_FALSE(audio.Write(frame));
    EXPECT_TRUE(capture.Contains("Audio: Unauthorized write"));
    EXPECT_TRUE(capture.Contains("Audio: Tx Underflow"));
    EXPECT_EQ(1u, hardware.Played());
}

TEST(MediaPathTest, ToneFromTheFakeMicrophoneReachesThePeerAndThePeerReachesTheSpeaker)
{
    Fake_Audio_Backend backend;
    const double amplitude = 8000;
    std::vector<unsigned char> source(2 * 8000 * 30);
    for (size_t k = 0; k < source.size() / 2; ++k)
    {
        const auto s = static_cast<uint16_t>(static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * 1000 * k / 8000.0))));
        source[2 * k] = static_cast<unsigned char>(s);
        source[2 * k + 1] = static_cast<unsigned char>(s >> 8);
    }
    backend.set_capture_source(source);
    media_test::StepClock clock;
    media_test::MediaPath path(backend, clock);
    // The path itself: the echo canceller would band-limit the peer's
    // steady value on its way to the speaker (its own tests show what it
    // does to the microphone).
    path.manager.SetSpeakerAEC(false);
    path.manager.SetHeadsetAEC(false);

    // The peer's voice: a steady value it is easy to find on the speaker.
    const unsigned char peer_byte = 0x9F;
    const int16_t peer_value = G711::Decode(G711::kUlaw, peer_byte);
    std::vector<int16_t> received;
    bool heard = false;
    for (int step = 0; step < 1500 && !(received.size() >= 8000 && heard); ++step)
    {
        // The device's 20 ms, paced roughly by the wall clock.
        clock.now += 20000;
        backend.advance(Audio_Direction::capture, 320);
        backend.advance(Audio_Direction::playback, 640);
        std::vector<unsigned char> packet = RtpPacket(0, static_cast<ESL_UINT16>(step), 160u * step, 160);
        memset(packet.data() + 12, peer_byte, 160);
        path.peer.Send(packet, path.rtp.GetLocalPort(path.id, false));
        Datagram d;
        while (path.peer.Next(d, step % 5 == 0 ? 20 : 0))
            if (d.data.size() == 172 && (d.data[1] & 0x7F) == 0)
                for (size_t i = 12; i < d.data.size(); ++i)
                    received.push_back(G711::Decode(G711::kUlaw, d.data[i]));
        if (step % 10 == 0)
        {
            const std::vector<unsigned char> played = backend.played();
            int run = 0;
            for (size_t i = 0; i + 3 < played.size() && !heard; i += 4)
            {
                const auto left = static_cast<int16_t>(played[i] | played[i + 1] << 8);
                const auto right = static_cast<int16_t>(played[i + 2] | played[i + 3] << 8);
                run = left == peer_value && right == peer_value ? run + 1 : 0;
                heard = run >= 160;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(step % 5 == 0 ? 0 : 20));
    }
    EXPECT_TRUE(heard) << "the peer's frames reached the speaker";
    ASSERT_GE(received.size(), 8000u);

    // The last second: frequency by zero crossings, level by RMS.
    const size_t n = 8000;
    const std::vector<int16_t> tail(received.end() - static_cast<long>(n), received.end());
    int crossings = 0;
    double energy = 0;
    for (size_t i = 1; i < n; ++i)
    {
        crossings += (tail[i - 1] < 0) != (tail[i] < 0);
        energy += static_cast<double>(tail[i]) * tail[i];
    }
    const double frequency = crossings / 2.0 / (n / 8000.0);
    const double rms = std::sqrt(energy / (n - 1));
    EXPECT_NEAR(1000.0, frequency, 30.0);
    EXPECT_NEAR(amplitude / std::sqrt(2.0), rms, amplitude * 0.1);
}

} // namespace
