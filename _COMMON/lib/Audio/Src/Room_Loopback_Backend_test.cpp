// The tests' room loopback: its description and an impulse through it.

#include "Room_Loopback_Backend.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Audio_Stream.h"

namespace
{

TEST(RoomLoopbackBackend, ParsesBulkLengthAndGain)
{
    struct Case
    {
        const char* text;
        bool ok;
        int bulk, length;
        double gain;
    };
    for (const Case& c : {Case{"0:40:-6", true, 0, 40, -6.0}, Case{"30:40:-6.5", true, 30, 40, -6.5},
                          Case{"30:40", false, 0, 0, 0}, Case{"-1:40:-6", false, 0, 0, 0},
                          Case{"0:0:-6", false, 0, 0, 0}, Case{"0:40:-6x", false, 0, 0, 0}, Case{"", false, 0, 0, 0}})
    {
        Room_Loopback_Backend::Room room;
        ASSERT_EQ(c.ok, Room_Loopback_Backend::Parse(c.text, room)) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(c.bulk, room.bulk_ms) << c.text;
            EXPECT_EQ(c.length, room.length_ms) << c.text;
            EXPECT_DOUBLE_EQ(c.gain, room.gain_db) << c.text;
        }
    }
}

TEST(RoomLoopbackBackend, MicrophoneHearsTheLoudspeakerThroughTheRoom)
{
    Room_Loopback_Backend::Room room;
    room.bulk_ms = 10;
    room.length_ms = 5;
    room.gain_db = 0;
    Room_Loopback_Backend backend(room);
    Audio_Stream_Params play;
    play.direction = Audio_Direction::playback;
    play.format = {8000, 2, 16};
    play.buffer_bytes = 8000 * 4;   // a second
    Audio_Stream_Params record = play;
    record.direction = Audio_Direction::capture;
    record.device = "room";
    record.format = {8000, 1, 16};
    record.buffer_bytes = 8000 * 2;
    std::unique_ptr<Audio_Stream> speaker;
    std::unique_ptr<Audio_Stream> microphone;
    ASSERT_EQ(0, backend.open(play, speaker));
    ASSERT_EQ(0, backend.open(record, microphone));
    EXPECT_EQ(-EINVAL, backend.open(Audio_Stream_Params{}, speaker));

    // A full-scale step over the whole buffer: the microphone hears it
    // 10 ms after the loudspeaker plays it, at the room's gain.
    std::vector<int16_t> loud(8000 * 2, 16000);
    speaker->write(0, loud.data(), static_cast<uint32_t>(loud.size() * sizeof(int16_t)));
    ASSERT_EQ(0, microphone->start());
    ASSERT_EQ(0, speaker->start());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (microphone->position() < 8000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    speaker->stop();
    microphone->stop();
    ASSERT_GE(microphone->position(), 8000u);
    std::vector<int16_t> heard(4000);
    microphone->read(0, heard.data(), static_cast<uint32_t>(heard.size() * sizeof(int16_t)));
    // The room's response has unit energy; a step through it settles at
    // the sum of the response, whatever its sign.
    double tail = 0;
    for (int i = 1000; i < 4000; ++i)
        tail += heard[i];
    EXPECT_NE(0.0, tail);
    for (int i = 0; i < 70; ++i)   // the bulk delay, less the first tick
        EXPECT_EQ(0, heard[i]) << i;
}

} // namespace
