/*
 * Stores a value in the member that matches its type and converts it on demand. The setters write
 * one member and then the kind; the As... conversions switch on that kind and read only the member
 * it selects, so stale values in the others do no harm. Text goes through two strict parsers whose
 * failure the conversions turn into 0.
 */
#include "foundation/variant.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace QOR {

namespace {

// Whole-text number parsing as the library's number helpers do it: the text must
// be one number (leading white space allowed, nothing after it; "" is 0).
bool ParseWholeInt(const std::string& text, qlong* out) {
    *out = 0;
    char* end = nullptr;
    // Parsing in 64 bits lets values beyond 32 bits reach the clamps below: "3000000000" becomes
    // 2147483647.
    long long value = strtoll(text.c_str(), &end, 10);
    // Saturate the way a 32-bit strtol does.
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    *out = static_cast<qlong>(value);
    // Anything left after the digits fails the parse, so AsLong gives 0 for "12x", not 12.
    return *end == '\0';
}

// The first '.' and the first ',' both count as the decimal point.
bool ParseWholeDouble(const std::string& text, double* out) {
    *out = 0.0;
    std::string copy = text;
    const lconv* conventions = localeconv();
    char point = conventions && conventions->decimal_point && conventions->decimal_point[0]
                     ? conventions->decimal_point[0]
                     : '.';
    // strtod expects the locale's decimal point, so both separators are turned into it. "3,5"
    // reads as 3.5, while "1.234,5" ends up with two points, stops at the second and is rejected.
    for (char separator : {'.', ','}) {
        size_t at = copy.find(separator);
        if (at != std::string::npos) copy[at] = point;
    }
    char* end = nullptr;
    double value = strtod(copy.c_str(), &end);
    *out = value;
    return *end == '\0';
}

}  // namespace

void CQORVariant::Reset() {
    kind_ = KindEmpty;
    boolValue_ = false;
    longValue_ = 0;
    doubleValue_ = 0.0;
}

void CQORVariant::SetBool(bool value) {
    boolValue_ = value;
    kind_ = KindBool;
}

void CQORVariant::SetLong(qlong value) {
    longValue_ = value;
    kind_ = KindLong;
}

void CQORVariant::SetDouble(double value) {
    doubleValue_ = value;
    kind_ = KindDouble;
}

void CQORVariant::SetString(const std::string& text) {
    // The text is assigned before the kind changes, so a failed allocation leaves the old kind in
    // force.
    text_ = text;
    kind_ = KindString;
}

void CQORVariant::SetBytes(const CArraySimple<unsigned char>& bytes) {
    bytes_ = bytes;
    kind_ = KindBytes;
}

qlong CQORVariant::AsLong() const {
    switch (kind_) {
        case KindBool:
            return boolValue_ ? 1 : 0;
        case KindLong:
            return longValue_;
        case KindDouble:
            // Out of range or NaN would be undefined in a plain cast.
            if (std::isnan(doubleValue_)) return 0;
            // The limits also catch infinities; within them the cast drops the fraction, so -2.9
            // gives -2.
            if (doubleValue_ >= 2147483647.0) return INT32_MAX;
            if (doubleValue_ <= -2147483648.0) return INT32_MIN;
            return static_cast<qlong>(doubleValue_);
        case KindString: {
            qlong value = 0;
            return ParseWholeInt(text_, &value) ? value : 0;
        }
        default:
            return 0;
    }
}

double CQORVariant::AsDouble() const {
    switch (kind_) {
        case KindBool:
            return boolValue_ ? 1.0 : 0.0;
        case KindLong:
            return longValue_;
        case KindDouble:
            return doubleValue_;
        case KindString: {
            double value = 0.0;
            return ParseWholeDouble(text_, &value) ? value : 0.0;
        }
        default:
            return 0.0;
    }
}

std::string CQORVariant::AsString() const {
    char buffer[1024];
    switch (kind_) {
        case KindBool:
            snprintf(buffer, sizeof buffer, "%d", boolValue_ ? 1 : 0);
            return buffer;
        case KindLong:
            snprintf(buffer, sizeof buffer, "%d", longValue_);
            return buffer;
        case KindDouble:
            // Two decimals lose precision: 0.001 becomes "0.00". Even the largest double needs
            // only 313 characters, well within the buffer.
            snprintf(buffer, sizeof buffer, "%.2f", doubleValue_);
            return buffer;
        case KindString:
            return text_;
        default:
            return std::string();
    }
}

}  // namespace QOR
