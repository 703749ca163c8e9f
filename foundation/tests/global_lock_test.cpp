/*
 * Checks that the lock object holds at most one global memory block locked, and lets go of it when
 * another is locked or the scope ends. The platform's own lock count is the witness, as the
 * object's pointer alone could not show a forgotten unlock.
 */
#include "foundation/global_lock.h"

#include <gtest/gtest.h>

using namespace QOR;
using namespace QOR::Platform;

TEST(GlobalLock, HoldsOneLockForItsScope) {
    HGLOBAL a = GlobalAlloc(GHND, 16);
    HGLOBAL b = GlobalAlloc(GHND, 16);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    {
        CGlobalLock lock(a);
        EXPECT_NE(lock.GetPointer(), nullptr);
        EXPECT_EQ(lock.GetHandle(), a);
        EXPECT_EQ(GlobalLockCount(a), 1u);
        // Locking a second block lets go of the first.
        void* p = lock.Lock(b);
        EXPECT_EQ(p, lock.GetPointer());
        EXPECT_EQ(GlobalLockCount(a), 0u);
        EXPECT_EQ(GlobalLockCount(b), 1u);
    }
    EXPECT_EQ(GlobalLockCount(b), 0u);

    CGlobalLock empty;
    // Unlocking with nothing held is allowed and changes nothing.
    empty.Unlock();
    EXPECT_EQ(empty.GetHandle(), nullptr);
    EXPECT_EQ(empty.GetPointer(), nullptr);

    // A handle that is no block locks nothing, and unlocking later touches nothing.
    GlobalFree(a);
    {
        CGlobalLock stale(a);
        EXPECT_EQ(stale.GetPointer(), nullptr);
        EXPECT_EQ(stale.GetHandle(), nullptr);
    }
    GlobalFree(b);
}

TEST(GlobalLock, FixedBlocksLockToTheirAddress) {
    HGLOBAL fixed = GlobalAlloc(GPTR, 8);
    {
        CGlobalLock lock(fixed);
        // For a fixed block the handle is the address itself, so locking returns the same value.
        EXPECT_EQ(lock.GetPointer(), fixed);
    }
    // The guard unlocks but does not free, so the block is still the caller's to release.
    EXPECT_TRUE(GlobalIsBlock(fixed));
    GlobalFree(fixed);
}
