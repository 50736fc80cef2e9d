/*
 * Checks the reader and writer at and around the end of their buffers. Values with a different
 * byte in each place show the byte order. The cases then cover short reads, cut fields and full
 * buffers, looking at the position and at bytes that must stay untouched.
 */
#include "KP_Buffer.h"

#include <gtest/gtest.h>

#include <string.h>

namespace
{

TEST(KPBufferReader, ReadsBigEndianFieldsInAChain)
{
    const ESL_UINT8 data[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    KP::BufferReader reader(data, sizeof data);
    ESL_UINT8 u8 = 0;
    ESL_UINT16 u16 = 0;
    ESL_UINT32 u32 = 0;
    // 1 + 2 + 4 bytes use up all seven, hence eof below.
    reader.readU8(u8).readU16(u16).readU32(u32);
    EXPECT_EQ(0x01, u8);
    EXPECT_EQ(0x0203, u16);
    EXPECT_EQ(0x04050607u, u32);
    EXPECT_TRUE(reader.eof());
}

TEST(KPBufferReader, AtItsEndReadsNothingAndReportsEof)
{
    const ESL_UINT8 data[] = {0xAA, 0xBB, 0xCC};
    KP::BufferReader reader(data, sizeof data);
    ESL_UINT8 out[8] = {};
    reader.skip(1);
    EXPECT_EQ(2, reader.read(out, 8)) << "cut to what is left";
    EXPECT_EQ(0xBB, out[0]);
    EXPECT_TRUE(reader.eof());
    EXPECT_EQ(0, reader.read(out, 1));
    reader.skip(5);
    EXPECT_EQ(3, reader.position());
    ESL_UINT16 kept = 0x1234;
    reader.readU16(kept);
    EXPECT_EQ(0x1234, kept);
}

TEST(KPBufferReader, AFieldCutByTheEndLeavesItsTargetUnchanged)
{
    const ESL_UINT8 data[] = {0x01, 0x02, 0x03};
    KP::BufferReader reader(data, sizeof data);
    ESL_UINT32 value = 0xDEADBEEF;
    // Three bytes cannot fill the field, but they are consumed, so eof holds while value keeps its
    // start value.
    reader.readU32(value);
    EXPECT_EQ(0xDEADBEEFu, value);
    EXPECT_TRUE(reader.eof());
}

TEST(KPBufferWriter, WritesBigEndianAndStopsWhenFull)
{
    ESL_UINT8 buffer[8] = {};
    // The capacity is one less than the array, so the last byte would show a write past the limit.
    KP::BufferWriter writer(buffer, 7);
    writer.writeU8(0x01).writeU16(0x0203).writeU32(0x04050607);
    EXPECT_EQ(7, writer.position());
    const ESL_UINT8 expected[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00};
    EXPECT_EQ(0, memcmp(expected, buffer, 8));
    const ESL_UINT8 more = 0xFF;
    EXPECT_EQ(0, writer.write(&more, 1));
    EXPECT_EQ(0x00, buffer[7]);
}

TEST(KPBufferWriter, CutsAWriteToTheRoomLeft)
{
    ESL_UINT8 buffer[4] = {};
    KP::BufferWriter writer(buffer, 3);
    writer.writeU16(0x0102);
    // One byte of room is left: 0xAA goes to index 2 and 0xBB is dropped. The writeU32 after it
    // finds the buffer full and changes nothing.
    EXPECT_EQ(1, writer.write("\xAA\xBB", 2));
    writer.writeU32(0x11223344);
    EXPECT_EQ(3, writer.position());
    EXPECT_EQ(0xAA, buffer[2]);
    EXPECT_EQ(0x00, buffer[3]);
}

} // namespace
