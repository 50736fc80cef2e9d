// The ring, positions, notifications and volume of a stream, driven by the
// fake backend's clock.

#include "Audio_Stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <numeric>

#include "Audio_Device_Id.h"
#include "Fake_Audio_Backend.h"
#include "qvplatform/win_kernel.h"

namespace
{

Audio_Stream_Params stream_params(Audio_Direction direction, uint32_t size, std::vector<Audio_Notification> notes = {})
{
    Audio_Stream_Params p;
    p.direction = direction;
    // 16-bit mono makes a frame of 2 bytes, so the byte counts in these tests are twice the sample
    // counts.
    p.format = Audio_Format{8000, 1, 16};
    p.buffer_bytes = size;
    p.notifications = std::move(notes);
    return p;
}

bool signalled(HANDLE event)
{
    // A wait of zero only polls. The events are auto-reset, so a true answer also clears the
    // event, and a second check is true only after a new signal.
    return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
}

struct Event
{
    HANDLE handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ~Event() { CloseHandle(handle); }
};

} // namespace

TEST(AudioStream, CaptureFillsTheRingFromTheSourceAndWraps)
{
    Fake_Audio_Backend backend;
    std::vector<unsigned char> source(30);
    // Counting from 1 keeps source bytes distinct from the zeros that follow the end of the
    // source.
    std::iota(source.begin(), source.end(), 1);
    backend.set_capture_source(source);
    std::unique_ptr<Audio_Stream> stream;
    ASSERT_EQ(0, backend.open(stream_params(Audio_Direction::capture, 16), stream));

    backend.advance(8); // not running: nothing moves
    EXPECT_EQ(0u, stream->position());
    ASSERT_EQ(0, stream->start());
    backend.advance(10);
    EXPECT_EQ(10u, stream->position());
    // 10 + 10 bytes in a ring of 16 leave the position at 20 - 16 = 4.
    backend.advance(10);
    EXPECT_EQ(4u, stream->position());

    unsigned char ring[16];
    stream->read(0, ring, 16);
    // The second pass put 17 to 20 over offsets 0 to 3; from offset 4 on, the first pass is still
    // there.
    const unsigned char expected[16] = {17, 18, 19, 20, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(0, std::memcmp(ring, expected, 16));
    // A read across the end wraps to the start.
    unsigned char across[4];
    stream->read(14, across, 4);
    const unsigned char wrapped[4] = {15, 16, 17, 18};
    EXPECT_EQ(0, std::memcmp(across, wrapped, 4));

    // Past the source: zeros.
    backend.advance(12);
    // 20 of the 30 source bytes were used, so these 12 are the last ten and two zeros, placed at
    // offsets 4 to 15.
    stream->read(4, ring, 12);
    EXPECT_EQ(std::vector<unsigned char>({21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 0, 0}),
              std::vector<unsigned char>(ring, ring + 12));
}

TEST(AudioStream, NotificationsAreSignalledWhenTheirByteIsPassed)
{
    Fake_Audio_Backend backend;
    Event first, second, beyond;
    std::unique_ptr<Audio_Stream> stream;
    // An offset past the ring's end counts within it (19 is 3).
    ASSERT_EQ(0, backend.open(stream_params(Audio_Direction::capture, 16,
                                            {{7, first.handle}, {15, second.handle}, {19, beyond.handle}}),
                              stream));
    ASSERT_EQ(0, stream->start());

    // Moves offsets 0 to 2, which stops just short of byte 3.
    backend.advance(3);
    EXPECT_FALSE(signalled(beyond.handle));
    // Moves offsets 3 to 6: byte 3 is passed, byte 7 is still to come.
    backend.advance(4);
    EXPECT_TRUE(signalled(beyond.handle));
    EXPECT_FALSE(signalled(first.handle));
    backend.advance(1);
    EXPECT_TRUE(signalled(first.handle));
    EXPECT_FALSE(signalled(second.handle));
    // Moves offsets 8 to 15 and then 0 to 3, leaving the position at 4.
    backend.advance(12); // across 15 and the wrap, not yet 7 again
    EXPECT_TRUE(signalled(second.handle));
    EXPECT_FALSE(signalled(first.handle));
    // Moves offsets 4 to 7, so byte 7 is passed a second time: a notification stays armed from lap
    // to lap.
    backend.advance(4);
    EXPECT_TRUE(signalled(first.handle));
}

TEST(AudioStream, PlaybackHandsTheRingToTheDeviceWithTheVolume)
{
    Fake_Audio_Backend backend;
    std::unique_ptr<Audio_Stream> stream;
    ASSERT_EQ(0, backend.open(stream_params(Audio_Direction::playback, 8), stream));
    // Includes the lowest 16-bit value, whose sign must survive being split into bytes and put
    // together again.
    const int16_t samples[4] = {1000, -1000, 20000, -32768};
    stream->write(0, samples, sizeof samples);
    ASSERT_EQ(0, stream->start());
    backend.advance(8);
    std::vector<unsigned char> played = backend.played();
    ASSERT_EQ(8u, played.size());
    // At the initial volume of 0 the bytes must come out identical, not merely close.
    EXPECT_EQ(0, std::memcmp(played.data(), samples, 8));

    // -600 hundredths of a decibel: half the amplitude, near enough.
    stream->set_volume(-602);
    // The ring is exactly one pass long and isn't rewritten, so the device gets the same four
    // samples again.
    backend.advance(8);
    played = backend.played();
    int16_t halved[4];
    // The backend appends to what was played, so the second pass starts at byte 8.
    std::memcpy(halved, played.data() + 8, 8);
    // The gain is 10^(-602 / 2000), about 0.50003, so 20000 gives 10001 and -32768 gives -16385;
    // the tolerances allow for that.
    EXPECT_NEAR(500, halved[0], 1);
    EXPECT_NEAR(-500, halved[1], 1);
    EXPECT_NEAR(10000, halved[2], 3);
    EXPECT_NEAR(-16384, halved[3], 3);

    stream->set_volume(-10000);
    EXPECT_EQ(-10000, stream->volume());
    backend.advance(8);
    played = backend.played();
    // The lowest volume is true silence: the plain formula would give a factor of 0.00001, but
    // move uses 0 there.
    EXPECT_EQ(std::vector<unsigned char>(8, 0), std::vector<unsigned char>(played.begin() + 16, played.end()));

    stream->stop();
    backend.advance(8);
    // Three passes of 8 bytes were played; the fourth advance finds the stream stopped and adds
    // nothing.
    EXPECT_EQ(24u, backend.played().size());
}

TEST(AudioStream, VolumeStaysBetweenSilenceAndFull)
{
    Fake_Audio_Backend backend;
    std::unique_ptr<Audio_Stream> stream;
    ASSERT_EQ(0, backend.open(stream_params(Audio_Direction::playback, 8), stream));
    EXPECT_EQ(0, stream->volume());
    stream->set_volume(-20000);
    EXPECT_EQ(-10000, stream->volume());
    stream->set_volume(5);
    EXPECT_EQ(0, stream->volume());
}

TEST(AudioStream, FakeRefusesWhatTheSoundSystemWould)
{
    Fake_Audio_Backend backend;
    backend.set_capture_devices({{"mic", "Microphone"}});
    std::unique_ptr<Audio_Stream> stream;
    // The parameters are spoiled one at a time and then mended, so each refusal has a single
    // cause.
    Audio_Stream_Params p = stream_params(Audio_Direction::capture, 16);
    p.device = "other";
    EXPECT_EQ(-ENOENT, backend.open(p, stream));
    p.device = "mic";
    p.format.channels = 0;
    EXPECT_EQ(-EINVAL, backend.open(p, stream));
    p.format.channels = 1;
    p.buffer_bytes = 15; // half a frame over
    EXPECT_EQ(-EINVAL, backend.open(p, stream));
    p.buffer_bytes = 16;
    // A set refusal comes before the other checks and stays until it is cleared with 0, even for
    // good parameters.
    backend.refuse_open(-EBUSY);
    EXPECT_EQ(-EBUSY, backend.open(p, stream));
    backend.refuse_open(0);
    EXPECT_EQ(0, backend.open(p, stream));
    EXPECT_EQ(1, backend.open_streams());
    // Destroying the stream is what takes it off the backend's list; there is no separate close.
    stream.reset();
    EXPECT_EQ(0, backend.open_streams());
}

TEST(AudioDeviceId, IsStableAndDiffersBetweenNames)
{
    unsigned char a[16], b[16], c[16];
    Audio_Device_Id("hw:CARD=PCH,DEV=0", a);
    Audio_Device_Id("hw:CARD=PCH,DEV=0", b);
    // Differs from the first name in its last character only.
    Audio_Device_Id("hw:CARD=PCH,DEV=1", c);
    EXPECT_EQ(0, std::memcmp(a, b, 16));
    EXPECT_NE(0, std::memcmp(a, c, 16));
    EXPECT_EQ(0x80, a[6] & 0xF0); // version 8
    EXPECT_EQ(0x80, a[8] & 0xC0); // RFC variant
}
