#pragma once
// Numbers from text and back, and name comparison. Decimal numbers accept ','
// or '.' as the decimal separator.

#include <string>

#include "foundation/string.h"

namespace QOR {

// *out = 0 first. True when the whole text is one number (leading white space
// allowed; "" counts as 0). The first '.' and the first ',' both become the
// decimal point, so "1,234.5" fails.
bool TryParseDouble(const char* text, double* out);
// The value, or defaultValue when TryParseDouble fails.
double ParseDouble(const char* text, double defaultValue);
// *out = 0 first, then the value of the leading digits (clamped to 32 bits). True
// only when the whole text was consumed.
bool TryParseIntBase(const char* text, int* out, int base);
int ParseIntBase(const char* text, int defaultValue, int base);
bool TryParseInt(const char* text, int* out);
int ParseInt(const char* text, int defaultValue);

// Replaces the first ',' by '.' in place; returns text.
char* CommaToPoint(char* text);
// Replaces the first '.' and then the first ',' by the C library's current
// decimal point in place.
void ToLocaleDecimalPoint(char* text);

// Two upper-case hex digits per byte, no separators; every byte when maxBytes < 1,
// else at most maxBytes bytes.
String FormatHexString(const unsigned char* data, int len, int maxBytes);
// Equal when ASCII case is ignored.
bool EqualsNoCase(const std::string& a, const std::string& b);

}  // namespace QOR
