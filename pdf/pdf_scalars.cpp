/*
 * Holds the simple PDF values (null, booleans, numbers, strings and names) and turns numbers,
 * strings and names into PDF syntax. A number lives as a double with an integer flag and, when
 * built with its digits, the exact text, which wins over formatting until a setter replaces the
 * value. Strings own a zero-terminated copy of their bytes and are written in hex or literal form.
 * The formatting of reals and names stands in free functions, so it works without a value object.
 */
#include "pdf/pdf_scalars.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/text_exception.h"

namespace QORPDF {

CPDFNull::CPDFNull(CPDFDocument* document) : CPDFObjectBase(qorPdfNull, document) {}

CPDFBool::CPDFBool(CPDFDocument* document, bool value) : CPDFObjectBase(qorPdfBool, document), value_(value) {}

void CPDFBool::SetValue(bool value) {
    value_ = value;
    SetChanged(true);
}

CPDFNumber::CPDFNumber(CPDFDocument* document, int32_t value)
    : CPDFObjectBase(qorPdfInteger, document), isInteger_(true), value_(value) {}

CPDFNumber::CPDFNumber(CPDFDocument* document, double value)
    : CPDFObjectBase(qorPdfReal, document), isInteger_(false), value_(value) {}

// Keeps the spelling beside the value, so ToString gives the digits back unchanged even where the
// double can't hold them all.
CPDFNumber::CPDFNumber(CPDFDocument* document, bool integer, double value, std::string digits)
    : CPDFObjectBase(integer ? qorPdfInteger : qorPdfReal, document),
      isInteger_(integer),
      value_(value),
      digits_(std::make_unique<const std::string>(std::move(digits))) {}

CPDFNumber::~CPDFNumber() = default;

int32_t CPDFNumber::GetInteger() const {
    // Without digits an integer was set from an int32_t, which a double holds exactly, so the cast
    // is lossless. With digits the value may lie outside that range and takes the clamped path
    // below.
    if (isInteger_ && !digits_) return static_cast<int32_t>(value_);
    if (std::isnan(value_)) return 0;
    double t = std::trunc(value_);
    // The limits are tested before the cast, because converting an out-of-range double to int32_t
    // is undefined. 3000000000 gives 2147483647, and -2.7 truncates to -2.
    if (t >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (t <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(t);
}

void CPDFNumber::SetInteger(int32_t value) {
    value_ = value;
    isInteger_ = true;
    // The old digits must go with the old value, or ToString would still write them.
    digits_.reset();
    SetChanged(true);
}

void CPDFNumber::SetReal(double value) {
    value_ = value;
    isInteger_ = false;
    digits_.reset();
    SetChanged(true);
}

std::string CPDFNumber::ToString() const {
    if (digits_) return *digits_;
    if (isInteger_) return std::to_string(static_cast<int32_t>(value_));
    return FormatPdfReal(value_);
}

std::string FormatPdfReal(double value) {
    constexpr int kSignificant = 15;
    constexpr int kMinDecimals = 2;
    constexpr int kMaxDecimals = 20;
    // Infinities and NaN have no spelling in PDF, and their logarithm would give no usable
    // exponent.
    if (!std::isfinite(value)) return "0.00";
    int decimals = kMinDecimals;
    if (value != 0) {
        int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
        // The decimals fill up 15 significant digits: 1234.5 has exponent 3 and gets 11, 0.5 has
        // exponent -1 and gets 15. From 1e12 upwards the minimum of 2 holds, and very small values
        // stop at 20.
        decimals = std::clamp(kSignificant - 1 - exponent, kMinDecimals, kMaxDecimals);
    }
    // std::to_chars ignores the locale: the separator is always '.'. The largest
    // double has 309 integer digits.
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    std::string text(buffer, result.ptr);
    // At least two decimals were asked for, so a point is always there, and trimming stops after
    // the second: "0.500000000000000" becomes "0.50".
    size_t point = text.find('.');
    size_t keep = text.size();
    while (keep > point + 1 + kMinDecimals && text[keep - 1] == '0') --keep;
    text.resize(keep);
    // A negative value too small for the decimals kept is zero, not "-0.00".
    if (text[0] == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

namespace {

// A decimal's value in one spelling, read in place: no sign on zero, no leading
// zeros, no trailing zeros after the point ("-0012.50" -> "-", "12", "5").
struct DecimalParts {
    bool negative = false;
    // Views into the text passed in, which must outlive this object.
    std::string_view whole, fraction;

    explicit DecimalParts(std::string_view text) {
        negative = !text.empty() && text[0] == '-';
        if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
        const size_t point = text.find('.');
        // Without a point, find gives npos and substr takes the whole text, leaving the fraction
        // empty.
        whole = text.substr(0, point);
        if (point != std::string_view::npos) fraction = text.substr(point + 1);
        while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
        while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
        if (whole.empty() && fraction.empty()) negative = false;
    }
    bool operator==(const DecimalParts& other) const {
        return negative == other.negative && whole == other.whole && fraction == other.fraction;
    }
};

}  // namespace

// Tells whether writing the value through FormatPdfReal gives the same number as digits.
// "1234567890.1234567" comes out as "1234567890.12346", so the answer is false; "1000000000000000"
// only gains ".00" and is kept.
bool FormatPdfRealKeeps(std::string_view digits, double value) {
    // 14 digits or fewer, leading zeros counted, are within what the written form
    // keeps however its decimals are chosen: no need to write the value to know.
    size_t count = 0;
    for (char c : digits) count += c >= '0' && c <= '9' ? 1 : 0;
    if (count <= 14) return true;
    // Needs a name of its own: DecimalParts only points into it.
    const std::string written = FormatPdfReal(value);
    return DecimalParts(written) == DecimalParts(digits);
}

CPDFString::CPDFString(CPDFDocument* document, const unsigned char* bytes, size_t count, bool hexForm)
    : CPDFObjectBase(qorPdfString, document), hexForm_(hexForm) {
    // The size is an int and one byte more than count, so a count of INT32_MAX would already
    // overflow it.
    if (count >= static_cast<size_t>(INT32_MAX)) QOR::ThrowTextException("PDF string too long!");
    bytes_.SetSize(static_cast<int>(count) + 1);
    // An empty string copies nothing, so bytes may be null then; the terminating zero is still
    // written.
    if (count > 0) std::copy(bytes, bytes + count, bytes_.GetData());
    bytes_.GetData()[count] = 0;
}

CPDFString::CPDFString(CPDFDocument* document, const std::string& text, bool hexForm)
    : CPDFString(document, reinterpret_cast<const unsigned char*>(text.data()), text.size(), hexForm) {}

// Byte arrays are written in hex form; a negative size counts as empty.
CPDFString::CPDFString(CPDFDocument* document, const QOR::CArraySimple<unsigned char>& bytes)
    : CPDFString(document, bytes.GetData(), static_cast<size_t>(std::max(bytes.GetSize(), 0)), true) {}

// The view points into this string's own buffer, so it must not outlive the string; GetText
// returns a copy instead.
std::string_view CPDFString::GetView() const {
    return std::string_view(reinterpret_cast<const char*>(bytes_.GetData()), static_cast<size_t>(GetLength()));
}

std::string CPDFString::GetText() const { return std::string(GetView()); }

std::string CPDFString::ToString() const {
    static const char kHexDigits[] = "0123456789ABCDEF";
    const unsigned char* data = bytes_.GetData();
    const int count = GetLength();
    std::string text;
    if (hexForm_) {
        text.reserve(static_cast<size_t>(count) * 2 + 2);
        text += '<';
        for (int i = 0; i < count; ++i) {
            text += kHexDigits[data[i] >> 4];
            text += kHexDigits[data[i] & 15];
        }
        text += '>';
        return text;
    }
    text.reserve(static_cast<size_t>(count) + 2);
    text += '(';
    for (int i = 0; i < count; ++i) {
        unsigned char c = data[i];
        // Parentheses are escaped even when balanced, control and high bytes
        // always: the text survives any transport that touches line ends.
        if (c == '(' || c == ')' || c == '\\' || c < 0x20 || c >= 0x80) {
            text += '\\';
            // Three octal digits each time, so a digit that follows can't be read as part of the
            // escape: '(' is 40 and becomes \050.
            text += static_cast<char>('0' + (c >> 6));
            text += static_cast<char>('0' + ((c >> 3) & 7));
            text += static_cast<char>('0' + (c & 7));
        } else {
            text += static_cast<char>(c);
        }
    }
    text += ')';
    return text;
}

CPDFName::CPDFName(CPDFDocument* document, const std::string& name)
    : CPDFObjectBase(qorPdfName, document), name_(name) {}

void CPDFName::SetName(const std::string& name) {
    name_ = name;
    SetChanged(true);
}

std::string CPDFName::ToString() const { return FormatPdfName(name_); }

std::string FormatPdfName(const std::string& name) {
    static const char kHexDigits[] = "0123456789abcdef";
    std::string text;
    // The first character is read unconditionally below, so an empty name returns here as empty
    // text.
    if (name.empty()) return text;
    text.reserve(name.size() + 8);
    // The first character goes out as it is; escaping starts at the second, so "/A B" becomes
    // "/A#20B".
    text += name[0];
    for (size_t i = 1; i < name.size(); ++i) {
        // Unsigned, because a negative char shifted right would index outside the hex table.
        unsigned char c = static_cast<unsigned char>(name[i]);
        // Everything else is escaped, '#' included (as #23), so a literal one isn't mistaken for
        // the start of an escape.
        bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*' ||
                     c == '-' || c == ';' || c == '?' || c == '_';
        if (plain) {
            text += static_cast<char>(c);
        } else {
            text += '#';
            text += kHexDigits[c >> 4];
            text += kHexDigits[c & 15];
        }
    }
    return text;
}

}  // namespace QORPDF
