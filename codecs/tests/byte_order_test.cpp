/*
 * Checks the helpers that put, get and read 16- and 32-bit integers in both byte orders. Each
 * order is tried first on a plain array, where single bytes show the layout and a get must return
 * what was put. It is then tried on a CDataSource over a fixed block, where reads move forward
 * until too few bytes are left.
 */
#include "codecs/byte_order.h"

#include <gtest/gtest.h>

#include "image/tests/image_test_support.h"

using namespace QOR;

TEST(ByteOrder, LittleEndianValuesRoundTripThroughBytes) {
    const uint32_t values[] = {0, 1, 0x80, 0x1234, 0xFFFF, 0x12345678, 0x80000000, 0xFFFFFFFF};
    for (uint32_t value : values) {
        // The fifth byte is a guard: a put that wrote past its four bytes would change 0xEE.
        unsigned char bytes[5] = {0, 0, 0, 0, 0xEE};
        PutLittleEndian32(bytes, value);
        EXPECT_EQ(bytes[0], value & 0xFF);
        EXPECT_EQ(bytes[3], value >> 24);
        EXPECT_EQ(bytes[4], 0xEE);
        EXPECT_EQ(GetLittleEndian32(bytes), value);
        // The low half comes first in this order, so 0x12345678, stored as 78 56 34 12, gives
        // 0x5678 here.
        EXPECT_EQ(GetLittleEndian16(bytes), value & 0xFFFF);
        PutLittleEndian16(bytes, value);
        EXPECT_EQ(GetLittleEndian16(bytes), value & 0xFFFF);
    }
}

TEST(ByteOrder, ReadsFromADataSourceAndFailsAtTheEnd) {
    const unsigned char data[] = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAB};
    CDataSource source;
    ASSERT_TRUE(source.OpenMemory(data, sizeof data));
    EXPECT_EQ(ReadLittleEndian16(source), 0x1234);
    EXPECT_EQ(ReadLittleEndian32(source), 0x12345678u);
    // The two reads above used six of the seven bytes, so a two-byte read finds only 0xAB and must
    // fail.
    EXPECT_EQ(CodeOf([&] { ReadLittleEndian16(source); }), kEndOfDataCode);
}

TEST(ByteOrder, BigEndianValuesRoundTripThroughBytes) {
    const uint32_t values[] = {0, 1, 0x80, 0x1234, 0xFFFF, 0x12345678, 0x80000000, 0xFFFFFFFF};
    for (uint32_t value : values) {
        unsigned char bytes[5] = {0, 0, 0, 0, 0xEE};
        PutBigEndian32(bytes, value);
        EXPECT_EQ(bytes[0], value >> 24);
        EXPECT_EQ(bytes[3], value & 0xFF);
        EXPECT_EQ(bytes[4], 0xEE);
        EXPECT_EQ(GetBigEndian32(bytes), value);
        // Here the high half comes first, so the same two bytes of 0x12345678 give 0x1234.
        EXPECT_EQ(GetBigEndian16(bytes), value >> 16);
        PutBigEndian16(bytes, value);
        EXPECT_EQ(GetBigEndian16(bytes), value & 0xFFFF);
    }
    const unsigned char data[] = {0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0xAB};
    CDataSource source;
    ASSERT_TRUE(source.OpenMemory(data, sizeof data));
    EXPECT_EQ(ReadBigEndian16(source), 0x1234);
    EXPECT_EQ(ReadBigEndian32(source), 0x12345678u);
    EXPECT_EQ(CodeOf([&] { ReadBigEndian16(source); }), kEndOfDataCode);
}
