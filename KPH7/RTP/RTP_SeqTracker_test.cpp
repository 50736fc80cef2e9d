/*
 * Drives the tracker with made-up sequence numbers, timestamps and ticks and checks its counters
 * against values worked out by hand.
 */
#include "RTP_SeqTracker.h"

#include <gtest/gtest.h>

namespace
{

TEST(RTPSeqTracker, InOrderAcrossTheWrap)
{
    RTP_SeqTracker t;
    ESL_UINT16 seq = 65530;
    for (int i = 0; i < 12; ++i, ++seq)
        t.OnPacket(seq, 160u * static_cast<ESL_UINT32>(i), static_cast<ESL_UINT32>(i));
    EXPECT_EQ(65536u, t.cycles());
    EXPECT_EQ(5u, t.max_seq());
    // Six numbers up to 65535, then 0 to 5. The second packet, 65531, restarts the count, so both
    // sides are 11.
    EXPECT_EQ(t.expected(), t.received()) << "counting restarts with the packet that ends probation";
    EXPECT_EQ(5, t.last_seq());
    EXPECT_EQ(0.0, t.jitter()) << "perfectly paced stream";
}

TEST(RTPSeqTracker, DuplicatesMakeLostNegative)
{
    RTP_SeqTracker t;
    for (ESL_UINT16 seq = 10; seq < 20; ++seq)
        t.OnPacket(seq, 0, 0);
    // 9 of the ten, as the first fell into probation. The duplicates make it 11 against 9
    // expected.
    ESL_UINT32 received = t.received();
    t.OnPacket(19, 0, 0); // duplicate, still counted
    t.OnPacket(19, 0, 0);
    EXPECT_EQ(received + 2, t.received());
    EXPECT_LT(static_cast<ESL_INT32>(t.expected() - t.received()), 0);
}

TEST(RTPSeqTracker, LargeJumpTwiceRestarts)
{
    RTP_SeqTracker t;
    for (ESL_UINT16 seq = 10; seq < 14; ++seq)
        t.OnPacket(seq, 0, 0);
    // Not counted, but 20001 is now awaited, and its arrival restarts the count there.
    EXPECT_EQ(0, t.update_seq(20000));
    EXPECT_EQ(1, t.update_seq(20001)); // the awaited bad_seq
    EXPECT_EQ(20001u, t.max_seq());
    EXPECT_EQ(20000u, t.base_seq());
}

TEST(RTPSeqTracker, JitterFollowsRfc3550)
{
    RTP_SeqTracker t;
    t.OnPacket(1, 0, 0);
    t.OnPacket(2, 160, 2); // one tick late: D = 160
    EXPECT_DOUBLE_EQ(10.0, t.jitter());
    t.OnPacket(3, 320, 3); // D = 0
    EXPECT_DOUBLE_EQ(10.0 - 10.0 / 16, t.jitter());
    EXPECT_DOUBLE_EQ(10.0, t.jitter_max());
}

} // namespace
