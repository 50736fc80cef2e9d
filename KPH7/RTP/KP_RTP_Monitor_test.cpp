#include "KP_RTP_Monitor.h"

#include <gtest/gtest.h>

#include <string.h>

#include "G711.h"

namespace
{

TEST(RTPMonitor, HundredFiftyRecordsKeepTheLast101)
{
    KP::RTP_Monitor monitor;
    for (ESL_UINT32 i = 0; i < 150; ++i)
    {
        KP::RtpInfo r;
        memset(&r, 0, sizeof r);
        r.ssrc = i;
        monitor.AddRecord(r);
    }
    std::vector<KP::RtpInfo> records;
    monitor.GetRecords(records);
    ASSERT_EQ(101u, records.size());
    EXPECT_EQ(49u, records.front().ssrc);
    EXPECT_EQ(149u, records.back().ssrc);
    monitor.ClearRecords();
    monitor.GetRecords(records);
    EXPECT_TRUE(records.empty());
}

TEST(RtpInfo, WordOrder)
{
    EXPECT_EQ(5 * 4u, offsetof(KP::RtpInfo, lost));
    EXPECT_EQ(14 * 4u, offsetof(KP::RtpInfo, remote));
    EXPECT_EQ(18 * 4u, offsetof(KP::RtpInfo, remote_ssrc));
    EXPECT_EQ(22 * 4u, offsetof(KP::RtpInfo, port));
}

TEST(G711, KnownCodes)
{
    EXPECT_EQ(0, G711::UlawToLinear(0xFF));
    EXPECT_EQ(-32124, G711::UlawToLinear(0x00));
    EXPECT_EQ(8, G711::AlawToLinear(0xD5));
    EXPECT_EQ(-32256, G711::AlawToLinear(0x2A));
    EXPECT_EQ(0xFF, G711::LinearToUlaw(0));
    EXPECT_EQ(0xD5, G711::LinearToAlaw(0));
    EXPECT_EQ(0xD5, G711::UlawToAlaw(0xFF)); // silence stays silence
    EXPECT_EQ(0xD5, G711::UlawToAlaw(0x7F)); // mu-law's -0 is silence as well
}

TEST(G711, LawsRoundTrip)
{
    for (int c = 0; c < 256; ++c)
    {
        auto u = static_cast<unsigned char>(c);
        if (c != 0x7F) // -0 comes back as +0
        {
            EXPECT_EQ(u, G711::LinearToUlaw(G711::UlawToLinear(u))) << c;
        }
        EXPECT_EQ(u, G711::LinearToAlaw(G711::AlawToLinear(u))) << c;
        // Through A-law and back a sample moves by at most half a step of
        // the coarser law (A-law's 16 near 0).
        int back = G711::UlawToLinear(G711::AlawToUlaw(G711::UlawToAlaw(u)));
        int orig = G711::UlawToLinear(u);
        EXPECT_LE(abs(back - orig), 8 + abs(orig) / 16) << c;
    }
}

} // namespace

namespace
{

class Lines final : public KP::RtpLineSource
{
public:
    bool GetLineRecord(int line, KP::RtpInfo& record) override
    {
        asked.push_back(line);
        if (line != 2 && line != 4)
            return false;
        record.line = static_cast<ESL_UINT32>(line);
        record.ssrc = 0x100u + static_cast<ESL_UINT32>(line);
        return true;
    }
    std::vector<int> asked;
};

TEST(RTPMonitor, SnapshotTakesTheLinesWithLiveStreamsOnly)
{
    KP::RTP_Monitor monitor;
    std::vector<KP::RtpInfo> out(3);
    monitor.Snapshot(out); // no line source
    EXPECT_TRUE(out.empty());

    KP::RtpInfo finished{};
    finished.ssrc = 7;
    monitor.AddRecord(finished);
    Lines lines;
    monitor.SetLineSource(&lines);
    monitor.Snapshot(out);
    monitor.SetLineSource(nullptr);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), lines.asked);
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(2u, out[0].line);
    EXPECT_EQ(0x104u, out[1].ssrc);
    std::vector<KP::RtpInfo> kept;
    monitor.GetRecords(kept); // the monitor's own list is untouched
    ASSERT_EQ(1u, kept.size());
    EXPECT_EQ(7u, kept[0].ssrc);
}

} // namespace
