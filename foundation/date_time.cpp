/*
 * Converts calendar fields and file times to seconds and seconds to text, using the C library's
 * local time zone. The constructors feed one another: a file time becomes a SYSTEMTIME, whose
 * fields go on to the constructor that calls mktime.
 */
#include "foundation/date_time.h"

#include <ctime>

namespace QOR {

CDateTime::CDateTime(int year, int month, int day, int hour, int minute, int second, int isDst) {
    tm fields{};
    // tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = isDst;
    time_ = static_cast<int64_t>(mktime(&fields));
}

CDateTime::CDateTime(const SYSTEMTIME& time, int isDst) {
    if (time.wYear < 1900) return;
    *this = CDateTime(time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond, isDst);
}

CDateTime::CDateTime(const FILETIME& time, int isDst) {
    FILETIME local;
    SYSTEMTIME fields;
    if (!Platform::FileTimeToLocalFileTime(time, &local) || !Platform::FileTimeToSystemTime(local, &fields)) return;
    *this = CDateTime(fields, isDst);
}

CDateTime CDateTime::Now() { return CDateTime(static_cast<int64_t>(time(nullptr))); }

String CDateTime::Format(const char* format) const {
    if (format == nullptr) return String();
    time_t value = static_cast<time_t>(time_);
    tm fields;
    if (localtime_r(&value, &fields) == nullptr) return String();
    char buffer[128];
    size_t length = strftime(buffer, sizeof buffer, format, &fields);
    // strftime answers 0 both when the text and its terminator exceed the buffer and when the text
    // is empty.
    if (length == 0) return String();
    return String(buffer, static_cast<int>(length));
}

}  // namespace QOR
