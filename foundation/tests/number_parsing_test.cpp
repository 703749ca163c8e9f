/*
 * Checks the parsing of doubles and integers, the rewriting of decimal separators, hex output and
 * case-blind comparison. The Try functions report whether the whole text was a number and still
 * write what they could read; the Parse functions return the caller's default instead when that
 * report is false. Doubles accept a point or a comma, whatever the locale of the process.
 */
#include "foundation/number_parsing.h"

#include <clocale>
#include <cmath>

#include <gtest/gtest.h>

using namespace QOR;

TEST(NumberParsing, DoublesTable) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},     {"1,5", true, 1.5},     {"  -2,25", true, -2.25}, {"", true, 0},
        {"1e3", true, 1000},    {"1,234.5", false, 1.234}, {"1.5x", false, 1.5},  {"1.5 ", false, 1.5},
        {"abc", false, 0},      {"   ", false, 0},
    };
    // Only the first comma becomes a point: "1,234.5" turns into "1.234.5", so reading stops at
    // the second point with 1.234 and fails. Empty text counts as a valid 0, but blanks alone do
    // not.
    for (const Case& c : cases) {
        // Starting from -1 shows that the value is written on failure too.
        double value = -1;
        EXPECT_EQ(TryParseDouble(c.text, &value), c.ok) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
        EXPECT_DOUBLE_EQ(ParseDouble(c.text, 9.5), c.ok ? c.value : 9.5) << c.text;
    }
    double value = 3;
    EXPECT_FALSE(TryParseDouble(nullptr, &value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(ParseDouble(nullptr, 7.0), 7.0);
}

TEST(NumberParsing, DoublesUnderACommaLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"};
    bool comma = false;
    for (const char* name : names)
        if (setlocale(LC_NUMERIC, name) && localeconv()->decimal_point[0] == ',') {
            comma = true;
            break;
        }
    if (!comma) {
        // The loop may have left a locale without a decimal comma active, so it is reset before
        // skipping.
        setlocale(LC_NUMERIC, "C");
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    double a = 0, b = 0;
    bool okA = TryParseDouble("1.5", &a);
    bool okB = TryParseDouble("1,5", &b);
    // The locale belongs to the whole process, so it goes back to "C" before anything is checked;
    // the results wait in locals.
    setlocale(LC_NUMERIC, "C");
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
    EXPECT_DOUBLE_EQ(a, 1.5);
    EXPECT_DOUBLE_EQ(b, 1.5);
}

TEST(NumberParsing, IntegersTable) {
    struct Case {
        const char* text;
        int base;
        bool ok;
        int value;
    } cases[] = {
        {"42", 10, true, 42},        {"-7", 10, true, -7},     {" 8", 10, true, 8},      {"", 10, true, 0},
        {"12abc", 10, false, 12},    {"abc", 10, false, 0},    {"ff", 16, true, 255},    {"0xff", 16, true, 255},
        {"0xFF", 16, true, 255},     {"777", 8, true, 511},    {"1.5", 10, false, 1},
        {"99999999999", 10, true, INT32_MAX},                  {"-99999999999", 10, true, INT32_MIN},
    };
    // Numbers beyond the int range count as parsed and are clamped: "99999999999" gives INT32_MAX.
    // Trailing text fails but leaves the prefix, so "12abc" writes 12 while ParseIntBase returns
    // 99.
    for (const Case& c : cases) {
        int value = -1;
        EXPECT_EQ(TryParseIntBase(c.text, &value, c.base), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(ParseIntBase(c.text, 99, c.base), c.ok ? c.value : 99) << c.text;
        if (c.base == 10) {
            EXPECT_EQ(TryParseInt(c.text, &value), c.ok) << c.text;
            EXPECT_EQ(ParseInt(c.text, 99), c.ok ? c.value : 99) << c.text;
        }
    }
    int value = 5;
    EXPECT_FALSE(TryParseInt(nullptr, &value));
    // Null fails and still overwrites the 5 with 0.
    EXPECT_EQ(value, 0);
    EXPECT_EQ(ParseInt(nullptr, 3), 3);
}

TEST(NumberParsing, SeparatorRewrites) {
    char a[] = "1,5,6";
    // The rewrite happens in the caller's buffer, hence arrays rather than literals. It returns
    // the same pointer and changes the first comma only.
    EXPECT_EQ(CommaToPoint(a), a);
    EXPECT_STREQ(a, "1.5,6");
    char b[] = "1.234,5";
    ToLocaleDecimalPoint(b);  // the "C" locale's point
    EXPECT_STREQ(b, "1.234.5");
    EXPECT_EQ(CommaToPoint(nullptr), nullptr);
    ToLocaleDecimalPoint(nullptr);
}

TEST(NumberParsing, HexStrings) {
    const unsigned char bytes[] = {0x00, 0xAB, 0xFF};
    // A limit of 0 or below means all bytes, and a limit above the length is cut to it: 2 gives
    // "00AB", 10 gives all three bytes.
    EXPECT_EQ(FormatHexString(bytes, 3, 0), String("00ABFF"));
    EXPECT_EQ(FormatHexString(bytes, 3, -1), String("00ABFF"));
    EXPECT_EQ(FormatHexString(bytes, 3, 2), String("00AB"));
    EXPECT_EQ(FormatHexString(bytes, 3, 10), String("00ABFF"));
    EXPECT_EQ(FormatHexString(bytes, 0, 0), String());
    EXPECT_EQ(FormatHexString(nullptr, 3, 0), String());
}

TEST(NumberParsing, EqualsNoCase) {
    EXPECT_TRUE(EqualsNoCase("FILENAME", "FileName"));
    EXPECT_TRUE(EqualsNoCase("", ""));
    EXPECT_FALSE(EqualsNoCase("a", "ab"));
}
