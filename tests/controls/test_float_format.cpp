#include "controls/float_format.h"

#include "control_test_support.h"

#include <QLocale>

#include <clocale>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

using ruz::formatFloat;

namespace {

struct FormatCase {
    const char* name;
    const char* format;
    long double value;
    const char* german;  // decimal comma, full stop between thousands
    const char* english; // decimal point, comma between thousands
};

// Test names in CTest show the case's name only.
void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.name;
}

class FormatFloat : public ::testing::TestWithParam<FormatCase> {};

} // namespace

TEST_P(FormatFloat, Picture) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(formatFloat(c.value, c.format, u',', u'.'), QString::fromUtf8(c.german));
    EXPECT_EQ(formatFloat(c.value, c.format, u'.', u','), QString::fromUtf8(c.english));
}

INSTANTIATE_TEST_SUITE_P(
    Table, FormatFloat,
    ::testing::Values(
        // "0" and "0;-0": whole numbers, a minus when negative.
        FormatCase{"ZeroPlain", "0", 0, "0", "0"}, FormatCase{"Port", "0", 8080, "8080", "8080"},
        FormatCase{"Word", "0;-0", 65535, "65535", "65535"},
        FormatCase{"NegativeInFirstSection", "0", -3, "-3", "-3"},
        FormatCase{"NegativeSection", "0;-0", -32768, "-32768", "-32768"},
        FormatCase{"HalfAwayFromZero", "0", 12.5L, "13", "13"},
        FormatCase{"HalfAwayFromZeroNegative", "0;-0", -2.5L, "-3", "-3"},
        FormatCase{"BelowHalf", "0", 2.49L, "2", "2"},
        FormatCase{"RoundsToZeroUnsigned", "0;-0", -0.4L, "0", "0"},
        FormatCase{"Large", "0", 1e20L, "100000000000000000000", "100000000000000000000"},
        // "0,00;(0,00)": a whole number of at least three digits, grouped; negative in
        // parentheses.
        FormatCase{"FractionDefaultZero", "0,00;(0,00)", 0, "000", "000"},
        FormatCase{"FractionDefaultSmall", "0,00;(0,00)", 12.5L, "013", "013"},
        FormatCase{"FractionDefaultGrouped", "0,00;(0,00)", 1234567, "1.234.567", "1,234,567"},
        FormatCase{"FractionDefaultNegative", "0,00;(0,00)", -5, "(005)", "(005)"},
        FormatCase{"FractionDefaultNegativeGrouped", "0,00;(0,00)", -1234.4L, "(1.234)", "(1,234)"},
        FormatCase{"ThreeDigitsNoGroup", "0,00;(0,00)", 999, "999", "999"},
        FormatCase{"FourDigitsGroup", "0,00;(0,00)", 1000, "1.000", "1,000"},
        // Decimals: "0" always, "#" only when significant; no separator without decimals.
        FormatCase{"TwoDecimals", "0.00", 3, "3,00", "3.00"},
        FormatCase{"OptionalDecimals", "0.##", 5, "5", "5"},
        FormatCase{"OptionalDecimalsUsed", "0.##", 5.125L, "5,13", "5.13"},
        FormatCase{"OneOptionalUsed", "0.0#", 5.5L, "5,5", "5.5"},
        FormatCase{"DecimalRoundingOnDecimalDigits", "0.00", 2.675L, "2,68", "2.68"},
        FormatCase{"CarryIntoIntegers", "0.00", 9.999L, "10,00", "10.00"},
        FormatCase{"NoIntegerPlace", ".00", 0.5L, ",50", ".50"},
        FormatCase{"NoIntegerPlaceLarge", ".00", 12.5L, "12,50", "12.50"},
        FormatCase{"GroupedWithDecimals", "#,##0.00", 1234.5L, "1.234,50", "1,234.50"},
        FormatCase{"GroupedMillions", "#,##0", -9876543.21L, "-9.876.543", "-9,876,543"},
        FormatCase{"HashOnlyZero", "#", 0, "", ""}, FormatCase{"HashOnly", "#", 42, "42", "42"},
        FormatCase{"LeadingZeros", "00000", 42, "00042", "00042"},
        // Zero section and literal characters.
        FormatCase{"ZeroSection", "0;-0;null", 0, "null", "null"},
        FormatCase{"RoundsIntoZeroSection", "0.0;-0.0;zero", -0.04L, "zero", "zero"},
        FormatCase{"EmptyNegativeSectionUsesFirst", "0;;zero", -7, "-7", "-7"},
        FormatCase{"Suffix", "0 Stück", 3, "3 Stück", "3 Stück"},
        FormatCase{"Prefix", "Port 0", 21, "Port 21", "Port 21"},
        FormatCase{"LiteralBetweenDigits", "00-00", 1234, "12-34", "12-34"},
        // A pasted number too large for any value shows as infinite, not as garbage.
        FormatCase{"Infinite", "0", HUGE_VALL, "INF", "INF"},
        FormatCase{"NegativeInfinite", "0;-0", -HUGE_VALL, "-INF", "-INF"}),
    ruz::test::CaseName());

TEST(FormatFloatLocale, UsesTheDefaultLocalesSeparators) {
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(formatFloat(1234.5L, "#,##0.00"), "1.234,50");
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(formatFloat(1234.5L, "#,##0.00"), "1,234.50");
    QLocale::setDefault(saved);
}

// The program runs with the user's C library locale (Qt sets it at start); on a German system
// that locale writes decimal commas, which must not leak into the digits.
TEST(FormatFloatLocale, IgnoresTheCLibraryLocale) {
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no German C library locale installed";
    EXPECT_EQ(formatFloat(1234.5L, "#,##0.00", u',', u'.'), "1.234,50");
    EXPECT_EQ(formatFloat(2.675L, "0.00", u'.', u','), "2.68");
    std::setlocale(LC_NUMERIC, saved.c_str());
}
