#pragma once
// CQORVariant: a tagged value (empty, bool, long, double, string or bytes) with
// lenient conversions.
//
// Every member keeps its value whatever the kind: setting one value changes that
// member and the kind only, and the getters of the members ignore the kind. The
// As... conversions go by the kind and never fail (unparsable text gives 0).

#include <string>

#include "foundation/array_simple.h"
#include "platform/types.h"

namespace QOR {

class CQORVariant {
public:
    enum Kind { KindEmpty = 0, KindBool = 1, KindLong = 2, KindDouble = 3, KindString = 4, KindBytes = 5 };

    CQORVariant() = default;
    explicit CQORVariant(qlong value) { SetLong(value); }
    explicit CQORVariant(const std::string& text) { SetString(text); }

    void CopyFrom(const CQORVariant& other) { *this = other; }
    // Kind 0 and the numbers zeroed; text and bytes stay.
    void Reset();
    // Kind 0 only; every member keeps its value.
    void Clear() { kind_ = KindEmpty; }

    void SetBool(bool value);
    void SetLong(qlong value);
    void SetDouble(double value);
    void SetString(const std::string& text);
    void SetBytes(const CArraySimple<unsigned char>& bytes);

    int GetKind() const { return kind_; }
    bool GetBool() const { return boolValue_; }
    qlong GetLong() const { return longValue_; }
    double GetDouble() const { return doubleValue_; }
    std::string GetString() const { return text_; }
    CArraySimple<unsigned char> GetBytes() const { return bytes_; }
    // The bytes as held, without a copy (valid while the variant is unchanged).
    const CArraySimple<unsigned char>& Bytes() const { return bytes_; }

    // bool 0/1; long; double truncated toward zero (clamped to the 32-bit range,
    // NaN 0); text parsed as a whole base-10 number, else 0; empty and bytes 0.
    qlong AsLong() const;
    // bool 0.0/1.0; long; double; text parsed as a whole number with ',' or '.'
    // as the decimal point, else 0.0; empty and bytes 0.0.
    double AsDouble() const;
    // bool and long "%d"; double "%.2f"; text as it is; empty and bytes "".
    std::string AsString() const;

private:
    bool boolValue_ = false;
    qlong longValue_ = 0;
    double doubleValue_ = 0.0;
    std::string text_;
    CArraySimple<unsigned char> bytes_;
    int kind_ = KindEmpty;
};

}  // namespace QOR
