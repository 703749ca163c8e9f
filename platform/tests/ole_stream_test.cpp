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
    ASSERT_EQ(stream->Read(buffer, 8, &read), S_OK);
    EXPECT_EQ(std::string(buffer, read), "bcd");

    uint32_t written = 0;
    ASSERT_EQ(stream->Write("efgh", 4, &written), S_OK);
    EXPECT_EQ(written, 4u);
    stream->Stat(&stat, STATFLAG_NONAME);
    EXPECT_EQ(stat.cbSize, 8u);
    HGLOBAL under = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream, &under), S_OK);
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
