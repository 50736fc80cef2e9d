// The engine's polled capture and chunked playback over the fake backend.

#include "DSCaptureBuffer.h"

#include <gtest/gtest.h>

#include <numeric>

#include "Fake_Audio_Backend.h"
#include "SoundStream.h"
#include "qvplatform/win_kernel.h"

namespace
{

const Audio_Format kMono{8000, 1, 16};
const Audio_Format kStereo{8000, 2, 16};

TEST(DSCaptureBuffer, ReadsWhatWasCapturedInWholeBlocksWithoutWaiting)
{
    Fake_Audio_Backend backend;
    std::vector<unsigned char> source(100);
    std::iota(source.begin(), source.end(), 0);
    backend.set_capture_source(source);
    DSCaptureBuffer capture(backend, "");
    unsigned char out[64] = {};
    EXPECT_EQ(0u, capture.read(out, sizeof out));   // not started
    capture.set_format(kMono);
    ASSERT_EQ(0, capture.start());
    EXPECT_EQ(16000u, backend.last_params(Audio_Direction::capture).buffer_bytes);
    EXPECT_EQ(0u, capture.read(out, sizeof out));
    backend.advance(Audio_Direction::capture, 10);
    EXPECT_EQ(6u, capture.read(out, 7));   // whole blocks of the request
    EXPECT_EQ(4u, capture.read(out + 6, 64));
    EXPECT_EQ(0u, capture.read(out, 64));
    EXPECT_EQ(9, out[9]);
    capture.stop();
    EXPECT_EQ(0, backend.open_streams());
}

// The reader's wake-up: set once a whole piece is in, also across the
// ring's end, and not by a part of a piece.
TEST(DSCaptureBuffer, EventIsSetEachTimeAWholePieceWasCaptured)
{
    Fake_Audio_Backend backend;
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DSCaptureBuffer capture(backend, "");
    capture.set_format(kMono);
    capture.set_notification(event, 320);
    ASSERT_EQ(0, capture.start());
    auto set = [&] { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; };
    unsigned char out[400];
    for (int piece = 0; piece < 52; ++piece) // 50 pieces fill the ring
    {
        backend.advance(Audio_Direction::capture, 319);
        EXPECT_FALSE(set()) << piece;
        backend.advance(Audio_Direction::capture, 1);
        EXPECT_TRUE(set()) << piece;
        EXPECT_EQ(320u, capture.read(out, sizeof out));
    }
    capture.stop();
    CloseHandle(event);
}

TEST(DSCaptureBuffer, UnknownDeviceFails)
{
    Fake_Audio_Backend backend;
    DSCaptureBuffer capture(backend, "no such");
    EXPECT_NE(0, capture.start());
    EXPECT_FALSE(capture.started());
}

TEST(SoundStream, WritesOneChunkAtATwoChunkLeadAndReportsWhatPlayed)
{
    Fake_Audio_Backend backend;
    std::unique_ptr<SoundStream> stream;
    ASSERT_EQ(0, SoundStream::create(backend, "", kStereo, 640, 20, stream));
    EXPECT_EQ(12800u, backend.last_params(Audio_Direction::playback).buffer_bytes);
    ASSERT_EQ(0, stream->play());

    std::vector<unsigned char> chunk(1000, 0x11);
    uint32_t played = 99;
    ASSERT_EQ(0, stream->write(chunk.data(), 1000, played));   // one chunk of the 1000
    EXPECT_EQ(0u, played);
    // The first chunk went two chunks ahead of the device: silence first.
    backend.advance(Audio_Direction::playback, 1280);
    std::vector<unsigned char> out = backend.played();
    EXPECT_EQ(std::vector<unsigned char>(1280, 0), out);
    ASSERT_EQ(0, stream->write(chunk.data(), 640, played));
    EXPECT_EQ(1280u, played);
    EXPECT_FALSE(stream->underflow());
    // It was a chunk short of the lead by now: silence fills the gap, and
    // the chunk goes two ahead again.
    backend.advance(Audio_Direction::playback, 1920);
    out = backend.played();
    EXPECT_EQ(0x11, out[1280]);
    EXPECT_EQ(0x11, out[1919]);
    EXPECT_EQ(0, out[1920]);
    EXPECT_EQ(0x11, out[2560]);
    EXPECT_EQ(0x11, out[3199]);
}

TEST(SoundStream, UnderflowAfterTheDeviceOvertookTheWriterOrRanDry)
{
    Fake_Audio_Backend backend;
    std::unique_ptr<SoundStream> stream;
    ASSERT_EQ(0, SoundStream::create(backend, "", kStereo, 640, 20, stream));
    ASSERT_EQ(0, stream->play());
    std::vector<unsigned char> chunk(640, 0x22);
    uint32_t played = 0;
    ASSERT_EQ(0, stream->write(chunk.data(), 640, played));
    backend.advance(Audio_Direction::playback, 640 * 5);   // past what was written
    ASSERT_EQ(0, stream->write(chunk.data(), 640, played));
    EXPECT_TRUE(stream->underflow());
    backend.advance(Audio_Direction::playback, 640);
    ASSERT_EQ(0, stream->write(chunk.data(), 640, played));
    EXPECT_FALSE(stream->underflow());
    backend.underrun(Audio_Direction::playback);
    ASSERT_EQ(0, stream->write(chunk.data(), 640, played));
    EXPECT_TRUE(stream->underflow());
}

TEST(SoundStream, AFullBufferRefusesTheChunk)
{
    Fake_Audio_Backend backend;
    std::unique_ptr<SoundStream> stream;
    ASSERT_EQ(0, SoundStream::create(backend, "", kStereo, 640, 20, stream));
    ASSERT_EQ(0, stream->play());
    std::vector<unsigned char> chunk(640, 0x33);
    uint32_t played = 0;
    int result = 0;
    int writes = 0;
    while ((result = stream->write(chunk.data(), 640, played)) == 0 && writes < 40)
        ++writes;
    EXPECT_EQ(SoundStream::kFull, result);
    EXPECT_EQ(17, writes);   // two chunks of lead, one kept free
}

TEST(SoundStream, RefusedOpenIsReported)
{
    Fake_Audio_Backend backend;
    backend.refuse_open(-16);
    std::unique_ptr<SoundStream> stream;
    EXPECT_EQ(-16, SoundStream::create(backend, "", kStereo, 640, 20, stream));
    EXPECT_EQ(nullptr, stream);
}

} // namespace
