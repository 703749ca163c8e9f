/*
 * Checks the exception that carries a message and a numeric code, and the helpers that throw it by
 * value. The code is 0 unless the thrower passes one, also for formatted and system errors.
 * ThrowSystemError takes its extra text from the last system error, which the tests therefore set
 * right before the call.
 */
#include "foundation/text_exception.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/system_error.h"

using namespace QOR;

TEST(TextException, ThrownByValueWithCode) {
    try {
        ThrowTextException("Error resizing Image!");
        FAIL();
    } catch (const CTextException& e) {
        EXPECT_EQ(e.GetCode(), 0);
        EXPECT_STREQ(e.GetText(), "Error resizing Image!");
    }
    try {
        ThrowTextException(11, "End of file reached while decoding.\n");
        FAIL();
    } catch (const CTextException& e) {
        EXPECT_EQ(e.GetCode(), 11);
    }
}

TEST(TextException, FormattedMessage) {
    try {
        ThrowTextExceptionFormat("Entry '%s' not available!", "abc");
        FAIL();
    } catch (const CTextException& e) {
        EXPECT_STREQ(e.GetText(), "Entry 'abc' not available!");
        EXPECT_EQ(e.GetCode(), 0);
    }
}

TEST(TextException, CopyOwnsItsText) {
    auto* first = new CTextException(5, "first");
    CTextException copy(*first);
    // With the original gone, a copy that merely shared its text pointer would read freed memory.
    delete first;
    EXPECT_STREQ(copy.GetText(), "first");
    EXPECT_EQ(copy.GetCode(), 5);
    CTextException assigned("other");
    assigned = copy;
    EXPECT_STREQ(assigned.GetText(), "first");
    EXPECT_STREQ(CTextException(nullptr).GetText(), "");
}

TEST(TextException, NotAStandardException) {
    bool caughtAsText = false;
    try {
        try {
            // The inner handler must let this pass to the outer one: code that catches only
            // std::exception does not stop a CTextException.
            ThrowTextException("x");
        } catch (const std::exception&) {
            FAIL() << "caught by a std::exception handler";
        }
    } catch (const CTextException&) {
        caughtAsText = true;
    }
    EXPECT_TRUE(caughtAsText);
}

TEST(TextException, SystemErrorAddsTheSystemText) {
    // Error 0 adds nothing, not even a separating space.
    Platform::SetLastSystemError(0);
    try {
        ThrowSystemError("Can't get temporary foldername!");
    } catch (const CTextException& e) {
        EXPECT_STREQ(e.GetText(), "Can't get temporary foldername!");
    }
    Platform::SetLastSystemError(ENOENT);
    try {
        ThrowSystemError("Can't delete file 'x'!");
    } catch (const CTextException& e) {
        EXPECT_EQ(std::string(e.GetText()), std::string("Can't delete file 'x'! ") + strerror(ENOENT));
        EXPECT_EQ(e.GetCode(), 0);
    }
}

TEST(TextException, SystemTextStaysWithinTheLimit) {
    // Room for the longest text and its NUL, plus 16 guard bytes that must keep their 'Z'.
    char buffer[kSystemErrorTextMax + 1 + 16];
    memset(buffer, 'Z', sizeof buffer);
    // A message longer than the limit (a long path) is cut, never overrun.
    std::string longPrefix(3000, 'p');
    FormatSystemErrorText(ENOENT, longPrefix.c_str(), buffer);
    EXPECT_EQ(strlen(buffer), static_cast<size_t>(kSystemErrorTextMax));
    EXPECT_EQ(buffer[kSystemErrorTextMax + 1], 'Z');

    // Without a message the system text stands alone, with no leading space.
    FormatSystemErrorText(EACCES, nullptr, buffer);
    EXPECT_STREQ(buffer, strerror(EACCES));
    // An error number without a system text still leaves the separating space behind the message.
    FormatSystemErrorText(987654, "msg", buffer);
    EXPECT_STREQ(buffer, "msg ");
}
