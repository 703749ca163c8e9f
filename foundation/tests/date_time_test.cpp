/*
 * Checks conversions into CDateTime from calendar fields, SYSTEMTIME and FILETIME, and its
 * formatted output. The fixture fixes the time zone, so the expected Unix times hold on any
 * machine. Input that cannot be converted gives time 0, the same as a default object.
 */
#include "foundation/date_time.h"

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "platform/tests/scratch_folder.h"

using namespace QOR;

namespace {

// Runs the tests of this file in one fixed zone, two hours east of UTC.
class DateTimeTest : public ::testing::Test {
private:
    // POSIX zone strings count hours west of UTC as positive, so -2 means two hours east.
    ScopedEnv zone_{"TZ", "XYZ-2"};
};

}  // namespace

TEST_F(DateTimeTest, CalendarFieldsAreLocalTime) {
    CDateTime noon(2009, 6, 30, 12, 0, 0, 0);
    // 1246363200 is noon UTC on that day; local noon comes two hours earlier, at 10:00 UTC, hence
    // 7200 less.
    EXPECT_EQ(noon.GetTime(), 1246363200 - 7200);
    EXPECT_EQ(noon.Format("%Y"), String("2009"));
    EXPECT_EQ(noon.Format("%d-%B-%Y %H:%M:%S"), String("30-June-2009 12:00:00"));
    EXPECT_EQ(CDateTime().GetTime(), 0);
}

TEST_F(DateTimeTest, SystemTimeBefore1900IsNoTime) {
    SYSTEMTIME old;
    old.wYear = 1899;
    old.wMonth = 12;
    old.wDay = 31;
    EXPECT_EQ(CDateTime(old, 0).GetTime(), 0);
    SYSTEMTIME fields;
    fields.wYear = 2009;
    fields.wMonth = 6;
    fields.wDay = 30;
    fields.wHour = 12;
    EXPECT_EQ(CDateTime(fields, 0).GetTime(), CDateTime(2009, 6, 30, 12, 0, 0, 0).GetTime());
}

TEST_F(DateTimeTest, FileTimeIsTakenAsLocal) {
    // A file written at 10:00 UTC shows as 12:00 here, and is the same instant.
    FILETIME written = Platform::FileTimeFromUnixTime(1246363200 - 7200, 0);
    CDateTime local(written, 0);
    EXPECT_EQ(local.GetTime(), 1246363200 - 7200);
    EXPECT_EQ(local.Format("%H:%M"), String("12:00"));
    FILETIME bad{0xFFFFFFFFu, 0xFFFFFFFFu};
    EXPECT_EQ(CDateTime(bad, 0).GetTime(), 0);
}

TEST_F(DateTimeTest, NowAndFormatLimits) {
    int64_t before = static_cast<int64_t>(time(nullptr));
    CDateTime now = CDateTime::Now();
    EXPECT_GE(now.GetTime(), before);
    EXPECT_LE(now.GetTime(), before + 5);
    EXPECT_EQ(now.Format(std::string(127, 'x').c_str()).GetLength(), 127);
    // 127 characters is the longest result. One more gives an empty string, not a shortened one.
    EXPECT_EQ(now.Format(std::string(128, 'x').c_str()), String());
    EXPECT_EQ(now.Format(nullptr), String());
}
