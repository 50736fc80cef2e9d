// The ALSA backend on a machine without a sound card: the test's own ALSA
// configuration (Alsa_Test_Config.h) routes capture from a file and
// playback into a file, both over the null device.

#include "Alsa_Backend.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Alsa_Test_Config.h"
#include "Audio_Stream.h"
#include "qvplatform/win_debug.h"
#include "qvplatform/win_kernel.h"

namespace
{

std::vector<unsigned char> pattern(size_t n)
{
    return Alsa_Test_Config::pattern(n);
}

class Debug_Lines final
{
public:
    Debug_Lines() { QvSetDebugOutputSink(&Debug_Lines::on_line, this, FALSE); }
    ~Debug_Lines() { QvSetDebugOutputSink(nullptr, nullptr, TRUE); }
    std::string text() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

private:
    static void on_line(const char* line, void* context)
    {
        Debug_Lines* self = static_cast<Debug_Lines*>(context);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->text_ += line;
    }
    mutable std::mutex mutex_;
    std::string text_;
};

Audio_Stream_Params params(Audio_Direction direction, const std::string& device, uint32_t size = 16000)
{
    Audio_Stream_Params p;
    p.direction = direction;
    p.device = device;
    p.format = Audio_Format{8000, 1, 16};
    p.buffer_bytes = size;
    return p;
}

// Polls (servicing a stream its owner paces) until the stream has moved at
// least n bytes from offset 0 (it must not wrap in the meantime); generous
// for a loaded machine.
bool moved(Audio_Stream& stream, uint32_t n)
{
    for (int i = 0; i < 3000; ++i)
    {
        stream.service();
        if (stream.position() >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Each case twice: moved by the stream's own thread, and paced by its
// owner's calls.
class AlsaBackend : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { files_ = &Alsa_Test_Config::install(); }
    Audio_Stream_Params params(Audio_Direction direction, const std::string& device, uint32_t size = 16000) const
    {
        Audio_Stream_Params p = ::params(direction, device, size);
        p.paced_by_owner = GetParam();
        return p;
    }
    const Alsa_Test_Config* files_ = nullptr;
};

class AlsaBackendOpen : public ::testing::Test
{
protected:
    void SetUp() override { Alsa_Test_Config::install(); }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Pacing, AlsaBackend, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "ByTheOwner" : "ByItsThread";
                         });

TEST_P(AlsaBackend, CapturesFromTheDeviceIntoTheRingAndSignals)
{
    Alsa_Backend backend;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    Audio_Stream_Params p = params(Audio_Direction::capture, "test_capture", 32000);
    p.notifications = {{1999, event}};
    std::unique_ptr<Audio_Stream> stream;
    ASSERT_EQ(0, backend.open(p, stream));
    ASSERT_EQ(0, stream->start());
    // An owner that paces the stream services it whenever it wakes.
    DWORD woken = WAIT_TIMEOUT;
    for (int i = 0; i < 500 && woken == WAIT_TIMEOUT; ++i)
    {
        woken = WaitForSingleObject(event, 30);
        stream->service();
    }
    EXPECT_EQ(WAIT_OBJECT_0, woken);
    ASSERT_TRUE(moved(*stream, 4000));
    stream->stop();
    EXPECT_FALSE(stream->running());
    const uint32_t position = stream->position();
    std::vector<unsigned char> ring(position);
    stream->read(0, ring.data(), position);
    const std::vector<unsigned char> expected = pattern(position);
    EXPECT_EQ(expected, ring);
    CloseHandle(event);
}

TEST_P(AlsaBackend, NullDeviceCaptureGivesSilence)
{
    Alsa_Backend backend;
    std::unique_ptr<Audio_Stream> stream;
    ASSERT_EQ(0, backend.open(params(Audio_Direction::capture, "null"), stream));
    ASSERT_EQ(0, stream->start());
    ASSERT_TRUE(moved(*stream, 640));
    stream->stop();
    std::vector<unsigned char> ring(640, 0x55);
    stream->read(0, ring.data(), 640);
    EXPECT_EQ(std::vector<unsigned char>(640, 0), ring);
}

TEST_P(AlsaBackend, PlaysTheRingIntoTheDevice)
{
    Alsa_Backend backend;
    std::unique_ptr<Audio_Stream> stream;
    ASSERT_EQ(0, backend.open(params(Audio_Direction::playback, "test_playback"), stream));
    const std::vector<unsigned char> sound = pattern(16000);
    stream->write(0, sound.data(), 16000);
    ASSERT_EQ(0, stream->start());
    ASSERT_TRUE(moved(*stream, 3200));
    stream->stop();
    const uint32_t played = stream->position();
    stream.reset(); // closing flushes the file
    std::ifstream file(files_->playback_out, std::ios::binary);
    const std::vector<unsigned char> out((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GE(out.size(), 3200u);
    ASSERT_LE(out.size(), played);
    EXPECT_EQ(std::vector<unsigned char>(sound.begin(), sound.begin() + static_cast<long>(out.size())), out);
}

// Paced by its owner, a stream has no thread: between the owner's calls
// nothing moves, except that the clock sets the capture event of each
// period when the period is due.
TEST_F(AlsaBackendOpen, AStreamPacedByItsOwnerMovesOnlyInItsCallsAndTheClockSetsItsEvent)
{
    using Clock = std::chrono::steady_clock;
    Alsa_Backend backend;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    Audio_Stream_Params p = params(Audio_Direction::capture, "test_capture", 32000);
    p.paced_by_owner = true;
    for (uint32_t end = 320; end <= p.buffer_bytes; end += 320)
        p.notifications.push_back({end - 1, event});
    std::unique_ptr<Audio_Stream> capture;
    ASSERT_EQ(0, backend.open(p, capture));
    const Clock::time_point begin = Clock::now();
    ASSERT_EQ(0, capture->start());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 5000));
    EXPECT_GE(Clock::now() - begin, std::chrono::milliseconds(19));
    EXPECT_EQ(0u, capture->position()) << "nothing read before the owner asks";
    capture->service();
    EXPECT_GE(capture->position(), 320u);
    // The next period's event goes off by the clock again.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 5000));
    capture->service();
    EXPECT_GE(capture->position(), 640u);
    std::vector<unsigned char> ring(640);
    capture->read(0, ring.data(), 640);
    EXPECT_EQ(pattern(640), ring);

    Audio_Stream_Params q = params(Audio_Direction::playback, "null");
    q.paced_by_owner = true;
    std::unique_ptr<Audio_Stream> playback;
    ASSERT_EQ(0, backend.open(q, playback));
    ASSERT_EQ(0, playback->start());
    const uint32_t lead = playback->position();
    EXPECT_EQ(960u, lead) << "three periods ahead of the clock at once";
    std::this_thread::sleep_for(std::chrono::milliseconds(70));
    EXPECT_EQ(lead, playback->position());
    playback->service();
    EXPECT_GE(playback->position(), lead + 3 * 320);
    CloseHandle(event);
}

// An owner that sleeps until the capture events' time itself has the
// clock keep only the time, a period on at each period, and the event
// stays unset.
TEST_F(AlsaBackendOpen, AStreamPacedByItsOwnerGivesTheEventsTimeAndLeavesThemAlone)
{
    using Clock = std::chrono::steady_clock;
    Alsa_Backend backend;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    Audio_Stream_Params p = params(Audio_Direction::capture, "test_capture", 32000);
    p.paced_by_owner = true;
    p.clock_sets_events = false;
    for (uint32_t end = 320; end <= p.buffer_bytes; end += 320)
        p.notifications.push_back({end - 1, event});
    std::unique_ptr<Audio_Stream> capture;
    ASSERT_EQ(0, backend.open(p, capture));
    EXPECT_FALSE(capture->events_due()) << "not started";
    const Clock::time_point begin = Clock::now();
    ASSERT_EQ(0, capture->start());
    const std::optional<Clock::time_point> first = capture->events_due();
    ASSERT_TRUE(first);
    EXPECT_GE(*first - begin, std::chrono::milliseconds(19));
    std::this_thread::sleep_until(*first);
    capture->service();
    EXPECT_GE(capture->position(), 320u);
    const std::optional<Clock::time_point> second = capture->events_due();
    ASSERT_TRUE(second);
    // A period later, or more where this thread woke late.
    const auto step = std::chrono::duration_cast<std::chrono::microseconds>(*second - *first);
    EXPECT_GE(step, std::chrono::milliseconds(20));
    EXPECT_EQ(0, step.count() % 20000) << step.count();
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(event, 100));
    capture->stop();
    EXPECT_FALSE(capture->events_due());
    CloseHandle(event);
}

TEST_F(AlsaBackendOpen, UnknownDeviceFailsWithAlsasText)
{
    Debug_Lines lines;
    Alsa_Backend backend;
    std::unique_ptr<Audio_Stream> stream;
    EXPECT_EQ(-ENOENT, backend.open(params(Audio_Direction::capture, "no_such_device"), stream));
    EXPECT_FALSE(stream);
    EXPECT_NE(std::string::npos, lines.text().find("\"no_such_device\" failed: No such file or directory"))
        << lines.text();
    // ALSA's own line reaches the debugger output, not standard error alone.
    EXPECT_NE(std::string::npos, lines.text().find("ALSA lib ")) << lines.text();
}

TEST_F(AlsaBackendOpen, RefusedFormatFailsWithAlsasText)
{
    Debug_Lines lines;
    Alsa_Backend backend;
    std::unique_ptr<Audio_Stream> stream;
    Audio_Stream_Params p = params(Audio_Direction::capture, "");
    p.format.channels = 0;
    EXPECT_EQ(-EINVAL, backend.open(p, stream));
    EXPECT_NE(std::string::npos, lines.text().find("failed: Invalid argument")) << lines.text();
    p.format.channels = 1;
    p.format.bits = 24;
    EXPECT_EQ(-EINVAL, backend.open(p, stream));
    EXPECT_NE(std::string::npos, lines.text().find("24 bits per sample")) << lines.text();
}

TEST_F(AlsaBackendOpen, ListsCaptureDevicesWithoutDefaultAndNull)
{
    Alsa_Backend backend;
    const std::vector<Audio_Device> devices = backend.capture_devices();
    bool capture = false;
    for (const Audio_Device& device : devices)
    {
        EXPECT_NE("default", device.name);
        EXPECT_NE("null", device.name);
        EXPECT_FALSE(device.description.empty());
        capture = capture || device.name == "test_capture";
    }
    EXPECT_TRUE(capture);
}

// The list is kept between calls, but a device configured since is listed
// at the next call, and one no longer configured is gone.
TEST_F(AlsaBackendOpen, ListsAgainWhenTheConfigurationChanged)
{
    const std::string conf = Alsa_Test_Config::install().folder + "/asound.conf";
    std::string original;
    {
        std::ifstream in(conf);
        original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // ALSA notices a change by the files' times, in whole seconds.
    auto rewrite = [&](const std::string& text, int seconds_later) {
        std::ofstream(conf, std::ios::trunc) << text;
        struct stat now;
        ASSERT_EQ(0, stat(conf.c_str(), &now));
        timespec times[2] = {now.st_atim, now.st_mtim};
        times[1].tv_sec += seconds_later;
        ASSERT_EQ(0, utimensat(AT_FDCWD, conf.c_str(), times, 0));
    };
    auto names = [](const std::vector<Audio_Device>& devices) {
        std::vector<std::string> n;
        for (const Audio_Device& device : devices)
            n.push_back(device.name);
        return n;
    };
    using ::testing::Contains;
    using ::testing::Not;
    Alsa_Backend backend;
    const std::vector<std::string> before = names(backend.capture_devices());
    EXPECT_THAT(before, Not(Contains("test_added")));
    EXPECT_EQ(before, names(backend.capture_devices()));

    rewrite(original + "pcm.test_added { type null }\n", 5);
    const std::vector<std::string> added = names(backend.capture_devices());
    rewrite(original, 10);
    EXPECT_THAT(added, Contains("test_added"));
    EXPECT_THAT(added, Contains("test_capture"));
    EXPECT_EQ(before, names(backend.capture_devices()));
}
