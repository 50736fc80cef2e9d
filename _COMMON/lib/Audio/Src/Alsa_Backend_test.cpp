// The ALSA backend on a machine without a sound card: the test's own ALSA
// configuration (Alsa_Test_Config.h) routes capture from a file and
// playback into a file, both over the null device.

#include "Alsa_Backend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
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

// Polls until the stream has moved at least n bytes from offset 0 (it must
// not wrap in the meantime); generous for a loaded machine.
bool moved(const Audio_Stream& stream, uint32_t n)
{
    for (int i = 0; i < 3000; ++i)
    {
        if (stream.position() >= n)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

class AlsaBackend : public ::testing::Test
{
protected:
    void SetUp() override { files_ = &Alsa_Test_Config::install(); }
    const Alsa_Test_Config* files_ = nullptr;
};

} // namespace

TEST_F(AlsaBackend, CapturesFromTheDeviceIntoTheRingAndSignals)
{
    Alsa_Backend backend;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    Audio_Stream_Params p = params(Audio_Direction::capture, "test_capture", 32000);
    p.notifications = {{1999, event}};
    std::unique_ptr<Audio_Stream> stream;
    ASSERT_EQ(0, backend.open(p, stream));
    ASSERT_EQ(0, stream->start());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 15000));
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

TEST_F(AlsaBackend, NullDeviceCaptureGivesSilence)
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

TEST_F(AlsaBackend, PlaysTheRingIntoTheDevice)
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

TEST_F(AlsaBackend, UnknownDeviceFailsWithAlsasText)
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

TEST_F(AlsaBackend, RefusedFormatFailsWithAlsasText)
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

TEST_F(AlsaBackend, ListsCaptureDevicesWithoutDefaultAndNull)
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
