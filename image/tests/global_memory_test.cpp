/*
 * Checks who frees a global memory block and what happens to it on copying, growing and failure.
 * Holders free the blocks they own when they go out of scope, and leave borrowed or detached ones
 * alone. The tests pass raw handles through a holder and ask GlobalIsBlock whether the block still
 * exists; what was borrowed or detached they must free themselves.
 */
#include "image/global_memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "image/tests/image_test_support.h"

using namespace QOR;
using namespace QOR::Platform;

TEST(GlobalMemory, OwnedBlocksAreFreedBorrowedOnesKept) {
    HGLOBAL borrowed = GlobalAlloc(GPTR, 16);
    HGLOBAL owned = GlobalAlloc(GPTR, 16);
    {
        CGlobalMemory a;
        a.AttachNoFree(borrowed);
        EXPECT_EQ(a.IsOwned(), 0);
        CGlobalMemory b;
        b.Attach(owned);
        EXPECT_EQ(b.IsOwned(), 1);
        // GPTR memory is fixed, so its handle and its address are the same value.
        EXPECT_EQ(b.GetData(), owned);
    }
    EXPECT_TRUE(GlobalIsBlock(borrowed));
    EXPECT_FALSE(GlobalIsBlock(owned));
    GlobalFree(borrowed);
}

TEST(GlobalMemory, AllocZeroesReAllocKeepsDetachHandsOver) {
    CGlobalMemory m;
    auto* bytes = static_cast<unsigned char*>(m.Alloc(GPTR, 8));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], 0);
    memcpy(bytes, "12345678", 8);
    // Growing from 8 to 16 bytes may move the block, so the old pointer is dead afterwards and the
    // data is fetched again.
    m.ReAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
    auto* grown = static_cast<unsigned char*>(m.GetData());
    EXPECT_EQ(memcmp(grown, "12345678", 8), 0);
    EXPECT_EQ(grown[15], 0);
    EXPECT_EQ(GlobalSize(m.GetHandle()), 16u);
    HGLOBAL block = m.Detach();
    EXPECT_EQ(m.GetData(), nullptr);
    EXPECT_TRUE(GlobalIsBlock(block));
    GlobalFree(block);
}

TEST(GlobalMemory, FailedAllocationsRaiseWithTheSystemText) {
    CGlobalMemory m;
    m.Alloc(GPTR, 4);
    EXPECT_EQ(MessageOf([&] { m.Alloc(GPTR, -5); }), "Out of memory error allocating -5 bytes! Cannot allocate memory");
    // A failed Alloc has already given up the earlier 4 bytes, while the failed ReAlloc below
    // keeps its block.
    EXPECT_EQ(m.GetData(), nullptr);
    m.Alloc(GPTR, 4);
    HGLOBAL before = m.GetHandle();
    EXPECT_EQ(MessageOf([&] { m.ReAlloc(GPTR, -1); }),
              "Out of memory error reallocating -1 bytes! Cannot allocate memory");
    EXPECT_EQ(m.GetHandle(), before);
}

TEST(GlobalMemory, CopyToMakesAnOwnedCopyOrEmptiesTheDestination) {
    CGlobalMemory source;
    memcpy(source.Alloc(GPTR, 5), "abcde", 5);
    CGlobalMemory destination;
    // GHND makes a movable block, whose handle must be locked to reach the bytes.
    source.CopyTo(destination, GHND);
    ASSERT_NE(destination.GetHandle(), nullptr);
    EXPECT_EQ(destination.IsOwned(), 1);
    {
        CGlobalMemoryLock lock(destination.GetHandle());
        ASSERT_TRUE(lock.IsLocked());
        EXPECT_EQ(memcmp(lock.GetPointer(), "abcde", 5), 0);
    }
    CGlobalMemory empty;
    empty.CopyTo(destination, GPTR);
    EXPECT_EQ(destination.GetHandle(), nullptr);
}

TEST(GlobalMemory, HandleHolderFreesOrHandsOver) {
    HGLOBAL a = GlobalAlloc(GPTR, 4);
    HGLOBAL b = GlobalAlloc(GPTR, 4);
    CGlobalHandle h;
    h.Attach(a);
    // Attaching b frees a, so the holder has one block at a time.
    h.Attach(b);
    EXPECT_FALSE(GlobalIsBlock(a));
    EXPECT_EQ(h.Detach(), b);
    EXPECT_EQ(h.Get(), nullptr);
    EXPECT_TRUE(GlobalIsBlock(b));
    { CGlobalHandle owner(b); }
    EXPECT_FALSE(GlobalIsBlock(b));
}

TEST(GlobalMemory, LockOfSomethingThatIsNoBlockHoldsNothing) {
    int notABlock = 0;
    CGlobalMemoryLock lock(&notABlock);
    EXPECT_FALSE(lock.IsLocked());
}
