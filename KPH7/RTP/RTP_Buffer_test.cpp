#include "RTP_Buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{

std::vector<unsigned char> packet(ESL_UINT16 seq, ESL_UINT32 ts = 0)
{
    std::vector<unsigned char> p(172, 0xFF);
    p[0] = 0x80;
    p[1] = 0;
    p[2] = static_cast<unsigned char>(seq >> 8);
    p[3] = static_cast<unsigned char>(seq);
    p[4] = static_cast<unsigned char>(ts >> 24);
    p[5] = static_cast<unsigned char>(ts >> 16);
    p[6] = static_cast<unsigned char>(ts >> 8);
    p[7] = static_cast<unsigned char>(ts);
    return p;
}

bool push(RTP_Buffer& b, ESL_UINT16 seq)
{
    auto p = packet(seq, 160u * seq);
    return b.Push(p.data(), static_cast<int>(p.size()));
}

TEST(RTPBuffer, FiftySecondPushIsRefused)
{
    RTP_Buffer buffer;
    for (int i = 0; i < 51; ++i)
        EXPECT_TRUE(push(buffer, static_cast<ESL_UINT16>(i))) << i;
    EXPECT_FALSE(push(buffer, 51));
    EXPECT_EQ(51, buffer.Count());
}

TEST(RTPBuffer, SerialOrderAcrossTheWrap)
{
    RTP_Buffer buffer;
    for (ESL_UINT16 seq : {0, 65535, 1, 65534})
        push(buffer, seq);
    std::vector<int> order;
    while (buffer.Count() > 0)
    {
        std::unique_ptr<RTP_Packet> p(buffer.Pop());
        order.push_back(p->seq);
    }
    EXPECT_EQ((std::vector<int>{65534, 65535, 0, 1}), order);
}

TEST(RTPBuffer, PacketKeepsHeaderFieldsAndCopy)
{
    auto p = packet(0x1234, 0xA1B2C3D4);
    p[12] = 0x42;
    RTP_Packet packet(p.data(), static_cast<int>(p.size()));
    EXPECT_EQ(0x1234, packet.seq);
    EXPECT_EQ(0xA1B2C3D4u, packet.timestamp);
    EXPECT_EQ(172, packet.length);
    EXPECT_EQ(0x42, packet.data[12]);
}

TEST(RTPBuffer, FourQueuedDeliverNothingFiveStartPlaying)
{
    RTP_Buffer buffer;
    for (ESL_UINT16 seq : {11, 12, 13, 14})
        push(buffer, seq);
    EXPECT_EQ(nullptr, buffer.TakeDue());
    push(buffer, 10);
    std::unique_ptr<RTP_Packet> p(buffer.TakeDue());
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(10, p->seq);
    EXPECT_EQ(0, buffer.StartThreshold());
}

TEST(RTPBuffer, UnderrunWaitsForFiveAgain)
{
    RTP_Buffer buffer;
    for (ESL_UINT16 seq = 0; seq < 5; ++seq)
        push(buffer, seq);
    for (int i = 0; i < 5; ++i)
        delete buffer.TakeDue(); // playing: one queued packet suffices
    EXPECT_EQ(0, buffer.Count());
    EXPECT_EQ(nullptr, buffer.TakeDue());
    EXPECT_EQ(4, buffer.StartThreshold());
    for (ESL_UINT16 seq = 5; seq < 9; ++seq)
    {
        push(buffer, seq);
        EXPECT_EQ(nullptr, buffer.TakeDue());
    }
    push(buffer, 9);
    push(buffer, 10); // the failed reads above consumed nothing
    std::unique_ptr<RTP_Packet> p(buffer.TakeDue());
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(5, p->seq);
}

// A packet given back holds a later datagram of any length whole, with
// its own header fields: none of the earlier one's octets or length stay.
TEST(RTPBuffer, AGivenBackPacketHoldsTheNextDatagram)
{
    const struct
    {
        const char* name;
        size_t first, next; // datagram lengths
    } cases[] = {{"SameLength", 172, 172}, {"Shorter", 252, 92}, {"Longer", 92, 252}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        RTP_Buffer buffer(4);
        auto first = packet(7, 1120);
        first.resize(c.first, 0x11);
        ASSERT_TRUE(buffer.Push(first.data(), static_cast<int>(first.size())));
        RTP_Packet* taken = buffer.Pop();
        ASSERT_NE(nullptr, taken);
        buffer.Recycle(taken);
        auto next = packet(8, 0xA1B2C3D4);
        next.resize(c.next);
        for (size_t i = 12; i < next.size(); ++i)
            next[i] = static_cast<unsigned char>(i);
        ASSERT_TRUE(buffer.Push(next.data(), static_cast<int>(next.size())));
        std::unique_ptr<RTP_Packet, RTP_Buffer::Recycler> again(buffer.Pop(), RTP_Buffer::Recycler{&buffer});
        ASSERT_NE(nullptr, again);
        EXPECT_EQ(taken, again.get()) << "the given-back packet, not a new one";
        EXPECT_EQ(8, again->seq);
        EXPECT_EQ(0xA1B2C3D4u, again->timestamp);
        ASSERT_EQ(static_cast<int>(c.next), again->length);
        EXPECT_EQ(next, std::vector<unsigned char>(again->data, again->data + again->length));
    }
}

// Packets given back beyond the few kept are freed, as are those kept
// when the buffer goes (leaks show under the sanitizers).
TEST(RTPBuffer, GivenBackPacketsBeyondTheSparesAreFreed)
{
    RTP_Buffer buffer;
    for (ESL_UINT16 seq = 0; seq < 10; ++seq)
        push(buffer, seq);
    std::vector<RTP_Packet*> taken;
    while (RTP_Packet* p = buffer.Pop())
        taken.push_back(p);
    ASSERT_EQ(10u, taken.size());
    for (RTP_Packet* p : taken)
        buffer.Recycle(p);
    buffer.Recycle(nullptr);
    for (ESL_UINT16 seq = 20; seq < 25; ++seq)
        push(buffer, seq);
    std::unique_ptr<RTP_Packet, RTP_Buffer::Recycler> p(buffer.TakeDue(), RTP_Buffer::Recycler{&buffer});
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(20, p->seq);
}

TEST(RTPBuffer, DestroyingFreesQueuedPackets)
{
    // Leaks show under the sanitizers.
    auto buffer = std::make_unique<RTP_Buffer>();
    for (ESL_UINT16 seq = 0; seq < 10; ++seq)
        push(*buffer, seq);
    buffer.reset();
}

} // namespace
