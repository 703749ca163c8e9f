/*
 * Turns text into doubles and ints, and bytes into hex text. The Parse functions wrap the TryParse
 * ones and swap in the caller's default on failure; the integer calls all end in TryParseIntBase.
 * Doubles go through a copy whose separators are rewritten for strtod, which expects the decimal
 * point of the current C locale.
 */
#include "foundation/number_parsing.h"

#include <strings.h>

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace QOR {

bool TryParseDouble(const char* text, double* out) {
    *out = 0;
    if (text == nullptr) return false;
    // The copy, terminator included, is needed because the separator rewrite works in place and
    // the caller's text is const.
    std::vector<char> copy(text, text + strlen(text) + 1);
    ToLocaleDecimalPoint(copy.data());
    char* end = nullptr;
    *out = strtod(copy.data(), &end);
    // strtod stops at the first character it cannot use: "12abc" leaves 12 in *out and answers
    // false.
    return *end == '\0';
}

double ParseDouble(const char* text, double defaultValue) {
    double value;
    return TryParseDouble(text, &value) ? value : defaultValue;
}

bool TryParseIntBase(const char* text, int* out, int base) {
    *out = 0;
    if (text == nullptr) return false;
    char* end = nullptr;
    // strtoll saturates at its own 64-bit limits, so even longer numbers reach the clamps with the
    // right sign. "3000000000" becomes 2147483647 and still counts as a success.
    long long value = strtoll(text, &end, base);
    // The interfaces' long is 32 bits wide: out-of-range values saturate as there.
    if (value > INT32_MAX) value = INT32_MAX;
    if (value < INT32_MIN) value = INT32_MIN;
    *out = static_cast<int>(value);
    return *end == '\0';
}

int ParseIntBase(const char* text, int defaultValue, int base) {
    int value;
    // An empty text parses as 0 and so does not give the default; null does.
    return TryParseIntBase(text, &value, base) ? value : defaultValue;
}

bool TryParseInt(const char* text, int* out) { return TryParseIntBase(text, out, 10); }

int ParseInt(const char* text, int defaultValue) { return ParseIntBase(text, defaultValue, 10); }

char* CommaToPoint(char* text) {
    if (text == nullptr) return text;
    if (char* comma = strchr(text, ',')) *comma = '.';
    return text;
}

void ToLocaleDecimalPoint(char* text) {
    if (text == nullptr) return;
    const lconv* conventions = localeconv();
    char point = (conventions && conventions->decimal_point && conventions->decimal_point[0])
                     ? conventions->decimal_point[0]
                     : '.';
    if (char* dot = strchr(text, '.')) *dot = point;
    if (char* comma = strchr(text, ',')) *comma = point;
}

String FormatHexString(const unsigned char* data, int len, int maxBytes) {
    if (data == nullptr || len <= 0) return String();
    int count = (maxBytes < 1 || maxBytes > len) ? len : maxBytes;
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<size_t>(count) * 2, '0');
    for (int i = 0; i < count; ++i) {
        // High four bits first: 0xAF gives 'A', then 'F'.
        text[2 * i] = kDigits[data[i] >> 4];
        text[2 * i + 1] = kDigits[data[i] & 0x0F];
    }
    return String(text);
}

bool EqualsNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

}  // namespace QOR
