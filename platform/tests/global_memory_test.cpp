/*
 * Checks global memory blocks in both forms: fixed ones, whose handle is the data's address, and
 * moveable ones, whose small handle must be locked to reach the data. Every test frees what it
 * allocates. Two of them compare the block count before and after, so a leak shows as a
 * difference.
 */
#include "platform/global_memory.h"

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace QOR::Platform;

TEST(GlobalMemory, FixedHandleIsTheAddress) {
    size_t before = GlobalBlockCount();
    HGLOBAL h = GlobalAlloc(GPTR, 100);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GlobalLock(h), h);
    EXPECT_EQ(GlobalSize(h), 100u);
    EXPECT_EQ(GlobalHandle(h), h);
    const unsigned char* bytes = static_cast<unsigned char*>(h);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], 0);
    // The earlier GlobalLock left no count on a fixed block, so it can be freed without an unlock.
    EXPECT_EQ(GlobalLockCount(h), 0u);
    EXPECT_EQ(GlobalFree(h), nullptr);
    EXPECT_FALSE(GlobalIsBlock(h));
    EXPECT_EQ(GlobalBlockCount(), before);
}

TEST(GlobalMemory, MoveableHandleIsASmallIndexWithLockCount) {
    HGLOBAL h = GlobalAlloc(GHND, 16);
    ASSERT_NE(h, nullptr);
    EXPECT_LT(reinterpret_cast<uintptr_t>(h), 0x100000u);
    uint32_t asLong = GlobalHandleToUInt32(h);
    EXPECT_EQ(GlobalHandleFromUInt32(asLong), h);
    void* p = GlobalLock(h);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, h);
    EXPECT_EQ(GlobalLock(h), p);
    EXPECT_EQ(GlobalLockCount(h), 2u);
    // Two locks are held: the first unlock leaves 1 and returns true, the second reaches 0 and
    // returns false, and a third stays false.
    EXPECT_TRUE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_FALSE(GlobalUnlock(h));
    EXPECT_EQ(GlobalHandle(p), h);
    memset(p, 7, 16);
    HGLOBAL grown = GlobalReAlloc(h, 64, GMEM_MOVEABLE | GMEM_ZEROINIT);
    EXPECT_EQ(grown, h);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(h));
    EXPECT_EQ(bytes[15], 7);
    EXPECT_EQ(bytes[16], 0);
    EXPECT_EQ(GlobalSize(h), 64u);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
    // A failed free hands the handle back; null means success.
    EXPECT_EQ(GlobalFree(h), h);
}

TEST(GlobalMemory, RefusalsAndUnknownHandles) {
    errno = 0;
    EXPECT_EQ(GlobalAlloc(GPTR, kGlobalBlockMax + 1), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    int local = 0;
    EXPECT_EQ(GlobalLock(&local), nullptr);
    EXPECT_EQ(GlobalSize(&local), 0u);
    EXPECT_EQ(GlobalFree(nullptr), nullptr);
    // A fixed block may not move unless the caller allows it.
    HGLOBAL h = GlobalAlloc(GPTR, 8);
    // A refused resize leaves the block alive under its old handle, so h is still usable for the
    // next attempt.
    EXPECT_EQ(GlobalReAlloc(h, 1 << 20, GMEM_ZEROINIT), nullptr);
    EXPECT_TRUE(GlobalIsBlock(h));
    HGLOBAL moved = GlobalReAlloc(h, 1 << 20, GMEM_MOVEABLE | GMEM_ZEROINIT);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(GlobalSize(moved), static_cast<size_t>(1 << 20));
    EXPECT_EQ(GlobalLock(moved), moved);
    GlobalFree(moved);
}

TEST(GlobalMemory, ThreadsShareTheTable) {
    size_t before = GlobalBlockCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 2000; ++i) {
                // Odd rounds take moveable blocks, even ones fixed, so both kinds mix across
                // threads.
                HGLOBAL h = GlobalAlloc(i % 2 ? GHND : GPTR, 32);
                void* p = GlobalLock(h);
                memset(p, 1, 32);
                GlobalUnlock(h);
                GlobalFree(h);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(GlobalBlockCount(), before);
}
