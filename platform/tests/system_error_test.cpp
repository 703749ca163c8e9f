/*
 * Checks that the last error belongs to its thread and that codes without a text give an empty
 * string.
 */
#include "platform/system_error.h"

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

using namespace QOR::Platform;

TEST(SystemError, LastErrorIsPerThread) {
    SetLastSystemError(ENOENT);
    int seenByOther = -1;
    // The join comes first, so seenByOther is complete when it is read.
    std::thread([&] { SetLastSystemError(0); seenByOther = GetLastSystemError(); }).join();
    EXPECT_EQ(seenByOther, 0);
    EXPECT_EQ(GetLastSystemError(), ENOENT);
}

TEST(SystemError, TextOfKnownAndUnknownCodes) {
    EXPECT_EQ(SystemErrorText(ENOENT), "No such file or directory");
    EXPECT_EQ(SystemErrorText(0), "");
    EXPECT_EQ(SystemErrorText(987654), "");
}
