/*
 * Checks that a variant's current kind steers its conversions while its stored members live on
 * independently of that kind. A table builds values of each kind and reads them as integer, double
 * and text. Two more tests switch kinds, clear, reset and copy, then read the raw members back.
 * The As... calls answer by kind, whereas the Get... calls return the member whatever the kind is.
 */
#include "foundation/variant.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

using QOR::CArraySimple;
using QOR::CQORVariant;
using QOR::qlong;

namespace {

CQORVariant Bool(bool b) {
    CQORVariant v;
    v.SetBool(b);
    return v;
}
CQORVariant Double(double d) {
    CQORVariant v;
    v.SetDouble(d);
    return v;
}
CQORVariant Text(const char* text) { return CQORVariant(std::string(text)); }
// The bytes spell 12, yet the table expects 0, 0.0 and empty text, so reading bytes as characters
// would show up.
CQORVariant Bytes() {
    CQORVariant v;
    v.SetBytes(CArraySimple<unsigned char>("12", 2));
    return v;
}

}  // namespace

// Doubles truncate toward zero and clamp to 32 bits: -2.5 gives -2, 1e10 gives INT32_MAX, and NaN
// gives 0. Text takes either a comma or a dot as decimal separator, but must be a whole integer
// for AsLong: "3,5" is 3.5 as a double and 0 as a long. A leading blank is accepted; trailing
// characters make the number 0.
TEST(CQORVariant, ConversionsByKind) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct {
        const char* what;
        CQORVariant value;
        qlong asLong;
        double asDouble;
        const char* asString;
    } cases[] = {
        {"empty", CQORVariant(), 0, 0.0, ""},
        {"true", Bool(true), 1, 1.0, "1"},
        {"false", Bool(false), 0, 0.0, "0"},
        {"long", CQORVariant(-7), -7, -7.0, "-7"},
        {"2.5", Double(2.5), 2, 2.5, "2.50"},
        {"-2.5", Double(-2.5), -2, -2.5, "-2.50"},
        {"1/3", Double(1.0 / 3), 0, 1.0 / 3, "0.33"},
        {"huge", Double(1e10), INT32_MAX, 1e10, "10000000000.00"},
        {"-huge", Double(-1e10), INT32_MIN, -1e10, "-10000000000.00"},
        {"inf", Double(INFINITY), INT32_MAX, INFINITY, "inf"},
        {"nan", Double(nan), 0, nan, "nan"},
        {"3,5", Text("3,5"), 0, 3.5, "3,5"},
        {"3.5", Text("3.5"), 0, 3.5, "3.5"},
        {"12abc", Text("12abc"), 0, 0.0, "12abc"},
        {"42", Text("42"), 42, 42.0, "42"},
        {" 42", Text(" 42"), 42, 42.0, " 42"},
        {"42 ", Text("42 "), 0, 0.0, "42 "},
        {"empty text", Text(""), 0, 0.0, ""},
        {"both separators", Text("1,234.5"), 0, 0.0, "1,234.5"},
        {"beyond 32 bits", Text("99999999999"), INT32_MAX, 99999999999.0, "99999999999"},
        {"bytes", Bytes(), 0, 0.0, ""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.value.AsLong(), c.asLong) << c.what;
        // NaN is unequal to itself, so EXPECT_EQ could not pass for that row.
        if (std::isnan(c.asDouble)) {
            EXPECT_TRUE(std::isnan(c.value.AsDouble())) << c.what;
        } else {
            EXPECT_EQ(c.value.AsDouble(), c.asDouble) << c.what;
        }
        EXPECT_EQ(c.value.AsString(), c.asString) << c.what;
    }
}

TEST(CQORVariant, MembersOutliveKindChanges) {
    CQORVariant v(7);
    EXPECT_EQ(v.GetKind(), CQORVariant::KindLong);
    v.SetBool(true);
    EXPECT_EQ(v.GetKind(), CQORVariant::KindBool);
    EXPECT_EQ(v.AsLong(), 1);
    EXPECT_EQ(v.AsString(), "1");
    EXPECT_EQ(v.GetLong(), 7);

    v.SetString("text");
    v.SetBytes(CArraySimple<unsigned char>("xy", 2));
    v.SetDouble(1.5);
    // Clear drops the kind only.
    v.Clear();
    EXPECT_EQ(v.GetKind(), CQORVariant::KindEmpty);
    EXPECT_EQ(v.AsLong(), 0);
    EXPECT_EQ(v.GetDouble(), 1.5);
    // Reset zeroes the numbers too, but keeps text and bytes.
    v.Reset();
    EXPECT_EQ(v.GetDouble(), 0.0);
    EXPECT_EQ(v.GetLong(), 0);
    EXPECT_FALSE(v.GetBool());
    EXPECT_EQ(v.GetString(), "text");
    EXPECT_EQ(v.GetBytes().GetSize(), 2);
}

TEST(CQORVariant, CopiesCarryEveryMember) {
    CQORVariant source(std::string("name"));
    source.SetLong(3);
    source.SetBytes(CArraySimple<unsigned char>("abc", 3));
    CQORVariant copy;
    copy.CopyFrom(source);
    // The kind follows the last setter called on the source, SetBytes.
    EXPECT_EQ(copy.GetKind(), CQORVariant::KindBytes);
    EXPECT_EQ(copy.GetLong(), 3);
    EXPECT_EQ(copy.GetString(), "name");
    CArraySimple<unsigned char> bytes = copy.GetBytes();
    ASSERT_EQ(bytes.GetSize(), 3);
    EXPECT_EQ(memcmp(bytes.GetData(), "abc", 3), 0);
    // Writing into the returned array must not reach the variant, so GetBytes has to hand out
    // separate storage.
    bytes.GetData()[0] = 'X';
    EXPECT_EQ(copy.GetBytes().GetData()[0], 'a');
}
