#pragma once
// CDateTime: a point in time as seconds since 1970-01-01 00:00:00 UTC; 0 stands
// for "no time".

#include <cstdint>

#include "foundation/string.h"
#include "platform/file_system.h"

namespace QOR {

using Platform::FILETIME;
using Platform::SYSTEMTIME;

class CDateTime {
public:
    CDateTime() = default;
    explicit CDateTime(int64_t seconds) : time_(seconds) {}
    // Local calendar fields (month 1..12); isDst as mktime takes it (-1: let it
    // decide). A time mktime cannot represent is stored as -1.
    CDateTime(int year, int month, int day, int hour, int minute, int second, int isDst);
    // Years before 1900 give 0.
    CDateTime(const SYSTEMTIME& time, int isDst);
    // A UTC file time, taken as local time; 0 when it cannot be converted.
    CDateTime(const FILETIME& time, int isDst);

    static CDateTime Now();

    int64_t GetTime() const { return time_; }
    // The time as local time formatted by strftime; "" when it cannot be converted
    // or the result does not fit 127 characters.
    String Format(const char* format) const;

private:
    int64_t time_ = 0;
};

}  // namespace QOR
