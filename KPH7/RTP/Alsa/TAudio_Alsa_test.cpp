// The media path over ALSA's null device (the test's ALSA configuration
// makes every device null): the device does not pace capture, the device
// layer does, so routing cycles and RTP packets still come every 20 ms.

#include <gtest/gtest.h>

#include <chrono>

#include "Alsa_Backend.h"
#include "testing/Media_Path_Test_Support.h"

namespace
{

TEST(AlsaMediaPathTest, NullDevicePacesPacketsEvery20Milliseconds)
{
    Alsa_Backend backend;
    media_test::MediaPath path(backend);
    const auto begin = std::chrono::steady_clock::now();
    std::vector<rtp_test::Datagram> packets;
    rtp_test::Datagram d;
    while (packets.size() < 50 && path.peer.Next(d, 5000))
        if (d.data.size() == 172)
            packets.push_back(d);
    const auto took = std::chrono::steady_clock::now() - begin;
    ASSERT_EQ(50u, packets.size());
    for (size_t i = 1; i < packets.size(); ++i)
    {
        const auto& a = packets[i - 1].data;
        const auto& b = packets[i].data;
        const uint16_t seq_a = static_cast<uint16_t>(a[2] << 8 | a[3]);
        const uint16_t seq_b = static_cast<uint16_t>(b[2] << 8 | b[3]);
        const uint32_t ts_a = static_cast<uint32_t>(a[4] << 24 | a[5] << 16 | a[6] << 8 | a[7]);
        const uint32_t ts_b = static_cast<uint32_t>(b[4] << 24 | b[5] << 16 | b[6] << 8 | b[7]);
        EXPECT_EQ(static_cast<uint16_t>(seq_a + 1), seq_b) << i;
        EXPECT_EQ(ts_a + 160, ts_b) << i;
    }
    // Paced, not a burst: 49 intervals of 20 ms take most of a second (the
    // first frames may be captured at once).
    EXPECT_GE(took, std::chrono::milliseconds(700));
    // The null device captures silence.
    EXPECT_EQ(0xFF, packets.back().data[12]);
}

} // namespace
