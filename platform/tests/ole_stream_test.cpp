/*
 * Checks streams over global memory blocks: reading, writing, growing, seeking and who frees the
 * block. StreamOverAbcd gives a test a known start, four bytes with the position at 2, while
 * PositionOf and ContentsOf look at the stream without moving it. The later tests push positions
 * and sizes to kGlobalBlockMax and beyond, and expect a refused call to leave both contents and
 * position as they were.
 */
#include "platform/ole_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace QOR::Platform;

TEST(OleStream, StreamOnABlockSeesItsBytesAndGrows) {
    size_t blocksBefore = GlobalBlockCount();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    memcpy(GlobalLock(block), "abcd", 4);
    GlobalUnlock(block);

    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, true, &stream), S_OK);
    STATSTG stat;
    ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    EXPECT_EQ(stat.cbSize, 4u);

    char buffer[8] = {};
    uint32_t read = 0;
    stream->Seek(1, STREAM_SEEK_SET, nullptr);
    // From position 1 only three of the 8 bytes asked for exist; a short read still succeeds and
    // reports its count.
    ASSERT_EQ(stream->Read(buffer, 8, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "bcd");

    uint32_t written = 0;
    // The read left the position at the end, 4, so these four bytes are appended and the size
    // becomes 8.
    ASSERT_EQ(stream->Write("efgh", 4, &written), S_OK);
    EXPECT_EQ(written, 4u);
    stream->Stat(&stat, STATFLAG_NONAME);
    EXPECT_EQ(stat.cbSize, 8u);
    HGLOBAL under = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream, &under), S_OK);
    // The block may be larger than the stream's contents, so its size is just a lower bound here.
    ASSERT_GE(GlobalSize(under), 8u);
    EXPECT_EQ(std::string(static_cast<char*>(GlobalLock(under)), 8), "abcdefgh");
    GlobalUnlock(under);

    uint64_t position = 0;
    EXPECT_EQ(stream->Seek(-1, STREAM_SEEK_SET, &position), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Seek(-2, STREAM_SEEK_END, &position), S_OK);
    EXPECT_EQ(position, 6u);

    EXPECT_EQ(stream->Release(), 0u);
    EXPECT_EQ(GlobalBlockCount(), blocksBefore) << "the stream freed its block";
}

TEST(OleStream, BlockStaysWithTheCallerWithoutDeleteOnRelease) {
    IStream* stream = nullptr;
    // Given no block, the stream makes its own. Because delete-on-release is false, that block
    // outlives the stream and the test has to free it.
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, false, &stream), S_OK);
    stream->Write("xy", 2, nullptr);
    HGLOBAL block = nullptr;
    GetHGlobalFromStream(stream, &block);
    stream->Release();
    EXPECT_TRUE(GlobalIsBlock(block));
    GlobalFree(block);

    HGLOBAL none = reinterpret_cast<HGLOBAL>(1);
    EXPECT_EQ(GetHGlobalFromStream(nullptr, &none), E_INVALIDARG);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(CreateStreamOnHGlobal(reinterpret_cast<HGLOBAL>(0x12345), true, &stream), E_INVALIDARG);
}

namespace {

// A stream over a fresh moveable block holding "abcd", its position at 2.
IStream* StreamOverAbcd() {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    memcpy(GlobalLock(block), "abcd", 4);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    EXPECT_EQ(CreateStreamOnHGlobal(block, true, &stream), S_OK);
    stream->Seek(2, STREAM_SEEK_SET, nullptr);
    return stream;
}

uint64_t PositionOf(IStream* stream) {
    uint64_t position = 0;
    EXPECT_EQ(stream->Seek(0, STREAM_SEEK_CUR, &position), S_OK);
    return position;
}

// Reads the block directly rather than through the stream, so the position stays put. The length
// comes from Stat, since the block itself may be larger.
std::string ContentsOf(IStream* stream) {
    STATSTG stat;
    stream->Stat(&stat, STATFLAG_NONAME);
    HGLOBAL block = nullptr;
    GetHGlobalFromStream(stream, &block);
    std::string bytes(static_cast<char*>(GlobalLock(block)), static_cast<size_t>(stat.cbSize));
    GlobalUnlock(block);
    return bytes;
}

}  // namespace

// Every position a stream can reach lies from 0 to the greatest block; a seek whose
// sum falls outside (also one that wraps 64 bits) is refused and moves nothing, so
// the reads and writes after it stay inside the block.
TEST(OleStream, SeeksOutsideTheBlocksRangeAreRefusedAndMoveNothing) {
    constexpr int64_t kMax = static_cast<int64_t>(kGlobalBlockMax);
    // Sums start from position 2 and size 4 unless a first seek moved the stream. From the current
    // position -2 lands on 0 and -3 is refused; from the end kMax - 4 lands exactly on kMax and
    // kMax - 3 is one too far. The last row tries an origin, 3, that is none of the three known
    // ones.
    struct Case {
        int64_t first;  // a seek from the start before the one tried, -1 for none
        int64_t move;
        uint32_t origin;
        int64_t lands;  // -1: refused
    } cases[] = {
        {-1, INT64_MAX, STREAM_SEEK_SET, -1},  {INT64_MAX, INT64_MAX, STREAM_SEEK_CUR, -1},
        {-1, -1, STREAM_SEEK_SET, -1},         {-1, INT64_MIN, STREAM_SEEK_SET, -1},
        {-1, kMax, STREAM_SEEK_SET, kMax},     {-1, kMax + 1, STREAM_SEEK_SET, -1},
        {-1, INT64_MAX, STREAM_SEEK_CUR, -1},  {-1, INT64_MIN, STREAM_SEEK_CUR, -1},
        {-1, -3, STREAM_SEEK_CUR, -1},         {-1, -2, STREAM_SEEK_CUR, 0},
        {kMax, 1, STREAM_SEEK_CUR, -1},        {kMax, -kMax, STREAM_SEEK_CUR, 0},
        {-1, INT64_MAX, STREAM_SEEK_END, -1},  {-1, INT64_MIN, STREAM_SEEK_END, -1},
        {-1, -5, STREAM_SEEK_END, -1},         {-1, -4, STREAM_SEEK_END, 0},
        {-1, kMax - 4, STREAM_SEEK_END, kMax}, {-1, kMax - 3, STREAM_SEEK_END, -1},
        {-1, 0, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " then " << c.move << " from " << c.origin);
        IStream* stream = StreamOverAbcd();
        // The result is ignored on purpose: a first seek of INT64_MAX is itself refused, and the
        // position then stays at 2.
        if (c.first >= 0) stream->Seek(c.first, STREAM_SEEK_SET, nullptr);
        const uint64_t before = PositionOf(stream);
        uint64_t position = 12345;
        const HRESULT result = stream->Seek(c.move, c.origin, &position);
        if (c.lands < 0) {
            EXPECT_EQ(result, STG_E_INVALIDFUNCTION);
            EXPECT_EQ(position, 12345u) << "a refused seek reports no position";
            EXPECT_EQ(PositionOf(stream), before);
        } else {
            EXPECT_EQ(result, S_OK);
            EXPECT_EQ(position, static_cast<uint64_t>(c.lands));
        }
        // Whatever the seeks did, a write lands inside the block or is refused whole.
        const uint64_t at = PositionOf(stream);
        uint32_t written = 99;
        const HRESULT wrote = stream->Write("wxyz", 4, &written);
        if (at <= 4) {
            EXPECT_EQ(wrote, S_OK);
            // The write replaces what follows the position and grows the block if needed: at 2 the
            // result is "abwxyz", at 0 it is "wxyz". At kMax four more bytes would pass the limit,
            // so nothing is written.
            EXPECT_EQ(ContentsOf(stream), std::string("abcd").substr(0, at) + "wxyz");
        } else {
            EXPECT_EQ(wrote, STG_E_MEDIUMFULL);
            EXPECT_EQ(written, 0u);
            EXPECT_EQ(ContentsOf(stream), "abcd");
            EXPECT_EQ(PositionOf(stream), at);
        }
        EXPECT_EQ(stream->Release(), 0u);
    }
}

// At the greatest position nothing is read, and nothing is written or grown.
TEST(OleStream, ReadsWritesAndSizesAtTheGreatestPosition) {
    IStream* stream = StreamOverAbcd();
    ASSERT_EQ(stream->Seek(static_cast<int64_t>(kGlobalBlockMax), STREAM_SEEK_SET, nullptr), S_OK);
    char buffer[8];
    uint32_t read = 99;
    EXPECT_EQ(stream->Read(buffer, 8, &read), S_OK);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(stream->Write("w", 1, nullptr), STG_E_MEDIUMFULL);
    EXPECT_EQ(stream->Write("", 0, nullptr), S_OK) << "an empty write grows nothing";
    EXPECT_EQ(stream->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
    // The literal is far shorter than the length given, so the limit has to be checked before a
    // byte is copied from it.
    EXPECT_EQ(stream->Write("w", UINT32_MAX, nullptr), STG_E_MEDIUMFULL);
    // The sizes run from one past the limit to values that would turn negative if taken as signed.
    for (uint64_t size : {static_cast<uint64_t>(kGlobalBlockMax) + 1, uint64_t{1} << 63, UINT64_MAX})
        EXPECT_EQ(stream->SetSize(size), STG_E_MEDIUMFULL) << size;
    EXPECT_EQ(ContentsOf(stream), "abcd");
    EXPECT_EQ(stream->Release(), 0u);
}

// A block the caller shrank under its stream is never read or written past its end.
TEST(OleStream, ABlockShrunkUnderItsStreamIsNotReadOrWrittenPastItsEnd) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, false, &stream), S_OK);
    // The handle must stay the same, or the stream would no longer refer to the block that shrank.
    ASSERT_EQ(GlobalReAlloc(block, 4, GMEM_MOVEABLE), block);
    char buffer[64];
    uint32_t count = 99;
    // The stream was made over 64 bytes and 4 remain. The read fails outright instead of returning
    // those 4, and the count is set to 0.
    EXPECT_EQ(stream->Read(buffer, 64, &count), E_FAIL);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(stream->Write(buffer, 8, &count), E_FAIL);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(PositionOf(stream), 0u);
    stream->Release();
    GlobalFree(block);
}
