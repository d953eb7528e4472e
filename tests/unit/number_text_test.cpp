/*
 * Checks the conversions between numbers and text in both directions, for floating point values
 * and for integers. The decimal separator is shared state the conversions read for themselves, so
 * tests that depend on it set it through a scope object first and keep that object alive during
 * the calls. Expected texts are mostly written with a point and adapted to the separator in force.
 * Parsed values are compared by their bits where the sign of zero or the last digit matters.
 * NumberAsShown has no table of expected results: it is held against formatting a number and
 * parsing it again.
 */
#include "toolkit/Exceptions.h"
#include "toolkit/NumberText.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// Texts in the tables are written with '.'; each table runs once with '.'
// and once with ',' as the user's separator.
const QChar Separators[] = {QLatin1Char('.'), QLatin1Char(',')};

// Replaces every point, not just the first, so the malformed "1.2.3" becomes "1,2,3" and stays
// malformed for the same reason. With a point as separator the text is unchanged.
QString WithSeparator(const char* text, QChar separator)
{
    QString s = QString::fromLatin1(text);
    s.replace(QLatin1Char('.'), separator);
    return s;
}

// The text is written with a point, and the test adapts it to each separator.
struct FloatTextCase {
    double value;
    const char* text;
};

// The test framework finds this overload by the type of its argument and uses it to show a case by
// its text instead of as raw bytes.
void PrintTo(const FloatTextCase& c, std::ostream* os)
{
    *os << c.text;
}

const double OneThird = 1.0 / 3.0;
// The largest double below 0.0001. Rounded to fifteen digits it becomes 0.0001 itself, so it tests
// whether the notation is chosen before or after rounding.
const double JustBelowTenThousandth = std::nextafter(1e-4, 0.0);

// ---- FloatToStr -----------------------------------------------------------

class FloatToStrTest : public ::testing::TestWithParam<FloatTextCase> {};

TEST_P(FloatToStrTest, FifteenDigitsGeneralNotation)
{
    for (QChar sep : Separators) {
        // Sets the separator for one pass of the loop and restores the earlier one at its end, so
        // the tests do not influence each other.
        DecimalSeparatorScope scope(sep);
        EXPECT_EQ(FloatToStr(GetParam().value), WithSeparator(GetParam().text, sep))
            << "separator " << sep.toLatin1();
    }
}

// Plain notation covers values from 0.0001 up to fifteen digits before the separator. The value
// 123456789012345.6 has sixteen digits, so its fraction is rounded into the last whole digit,
// giving 123456789012346.
INSTANTIATE_TEST_SUITE_P(
    Fixed, FloatToStrTest,
    ::testing::Values(FloatTextCase{30, "30"}, FloatTextCase{12.5, "12.5"},
                      FloatTextCase{-2, "-2"}, FloatTextCase{100, "100"},
                      FloatTextCase{0.5, "0.5"}, FloatTextCase{-0.25, "-0.25"},
                      FloatTextCase{OneThird, "0.333333333333333"},
                      FloatTextCase{2.0 / 3.0, "0.666666666666667"},
                      FloatTextCase{-OneThird, "-0.333333333333333"},
                      FloatTextCase{0.1 + 0.2, "0.3"},
                      FloatTextCase{123456789012345.6, "123456789012346"},
                      FloatTextCase{999999999999999, "999999999999999"},
                      FloatTextCase{1e14, "100000000000000"},
                      FloatTextCase{0.00012345, "0.00012345"}));

// Negative zero loses its sign in the text, although the parser gives it back for "-0".
INSTANTIATE_TEST_SUITE_P(
    Zero, FloatToStrTest,
    ::testing::Values(FloatTextCase{0.0, "0"}, FloatTextCase{-0.0, "0"}));

// The exponent has neither a plus sign nor leading zeros, and a mantissa of one digit has no
// separator. An integer of sixteen digits also comes here and loses one: 1234567890123456 becomes
// 1.23456789012346E15.
INSTANTIATE_TEST_SUITE_P(
    Scientific, FloatToStrTest,
    ::testing::Values(FloatTextCase{1e15, "1E15"}, FloatTextCase{-1e15, "-1E15"},
                      FloatTextCase{1.5e20, "1.5E20"}, FloatTextCase{1e20, "1E20"},
                      FloatTextCase{1e-5, "1E-5"}, FloatTextCase{-1.5e-7, "-1.5E-7"},
                      FloatTextCase{1e100, "1E100"}, FloatTextCase{1.25e-100, "1.25E-100"},
                      FloatTextCase{1234567890123456, "1.23456789012346E15"},
                      FloatTextCase{std::numeric_limits<double>::max(), "1.79769313486232E308"},
                      FloatTextCase{std::numeric_limits<double>::denorm_min(),
                                    "4.94065645841247E-324"}));

// The notation follows the rounded value, not the raw one.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, FloatToStrTest,
    ::testing::Values(FloatTextCase{0.0001, "0.0001"}, FloatTextCase{-0.0001, "-0.0001"},
                      FloatTextCase{9.99e-5, "9.99E-5"},
                      FloatTextCase{999999999999999.9, "1E15"},
                      FloatTextCase{-999999999999999.9, "-1E15"},
                      FloatTextCase{99999999999999.99, "100000000000000"},
                      FloatTextCase{9.9999999999999999E-5, "0.0001"},
                      FloatTextCase{JustBelowTenThousandth, "0.0001"},
                      FloatTextCase{9.9999999999999e-5, "9.9999999999999E-5"},
                      FloatTextCase{0.9999999999999999, "1"},
                      FloatTextCase{9.999999999999999, "10"}));

// An exact half of the last kept digit rounds away from zero, as in
// FormatFixed; a value just below or above the half rounds to the nearer one.
INSTANTIATE_TEST_SUITE_P(
    Halves, FloatToStrTest,
    ::testing::Values(FloatTextCase{100000000000000.5, "100000000000001"},
                      FloatTextCase{-100000000000000.5, "-100000000000001"},
                      FloatTextCase{100000000000002.5, "100000000000003"},
                      FloatTextCase{12345678901234.25, "12345678901234.3"},
                      FloatTextCase{-12345678901234.75, "-12345678901234.8"},
                      FloatTextCase{std::nextafter(100000000000000.5, 0.0), "100000000000000"},
                      FloatTextCase{999999999999999.5, "1E15"},
                      FloatTextCase{1234567890123.125, "1234567890123.13"}));

// A number a formula made a hair off its true value reads as the user sees it.
INSTANTIATE_TEST_SUITE_P(
    FormulaResults, FloatToStrTest,
    ::testing::Values(FloatTextCase{3.0000000000000004, "3"},
                      FloatTextCase{0.1 * 3, "0.3"},
                      FloatTextCase{2.9999999999999996, "3"},
                      FloatTextCase{1.0 - 1e-16, "1"}));

// ---- Non-finite values ----------------------------------------------------

TEST(FloatTextNonFinite, UsesWords)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
    };
    // No separator is set because these words contain none.
    for (const auto& c : cases) {
        EXPECT_EQ(FloatToStr(c.value), QLatin1String(c.text));
    }
}

// ---- StrToFloat -----------------------------------------------------------

struct ParseCase {
    // Written with a point, like the formatted texts, and adapted to each separator by the test.
    const char* text;
    double value;
};

// Puts the text in quotes so that leading and trailing spaces are visible in a failure report.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class StrToFloatAccepts : public ::testing::TestWithParam<ParseCase> {};

TEST_P(StrToFloatAccepts, ParsesExactly)
{
    for (QChar sep : Separators) {
        DecimalSeparatorScope scope(sep);
        const QString text = WithSeparator(GetParam().text, sep);
        // No case expects this value, so a parse that reports success without storing a result is
        // caught.
        double value = -12345.0;
        ASSERT_TRUE(TryStrToFloat(text, value)) << text.toStdString();
        // Compares bits because 0.0 and -0.0 are equal as numbers, while "-0" has to give the
        // negative one. It also rules out a result that is off by one in the last place.
        EXPECT_EQ(std::bit_cast<uint64_t>(value), std::bit_cast<uint64_t>(GetParam().value))
            << text.toStdString() << " gave " << value;
        // The throwing form must return the same bits as the one that reports success.
        EXPECT_EQ(std::bit_cast<uint64_t>(StrToFloat(text)),
                  std::bit_cast<uint64_t>(GetParam().value));
    }
}

// Spaces around the number are ignored, and digits on one side of the separator are enough. A
// value too small for a double becomes a zero that keeps its sign, whereas one too large is
// refused in the next table.
INSTANTIATE_TEST_SUITE_P(
    Forms, StrToFloatAccepts,
    ::testing::Values(ParseCase{"12", 12}, ParseCase{" 12 ", 12}, ParseCase{"   7", 7},
                      ParseCase{"-.5", -0.5}, ParseCase{"5.", 5}, ParseCase{"+3", 3},
                      ParseCase{"0012.50", 12.5}, ParseCase{"1E5", 1e5},
                      ParseCase{"1e-5", 1e-5}, ParseCase{"1E+5", 1e5},
                      ParseCase{"-2.5e3", -2500}, ParseCase{".5E1", 5},
                      ParseCase{"-0", -0.0}, ParseCase{"0.1", 0.1},
                      ParseCase{"0.30000000000000004", 0.1 + 0.2},
                      ParseCase{"1.7976931348623157E308", std::numeric_limits<double>::max()},
                      ParseCase{"4.9406564584124654E-324",
                                std::numeric_limits<double>::denorm_min()},
                      // Below the smallest double it is as near to zero as it gets.
                      ParseCase{"1E-400", 0.0}, ParseCase{"-1E-400", -0.0}));

class StrToFloatRejects : public ::testing::TestWithParam<const char*> {};

TEST_P(StrToFloatRejects, ThrowsConvertError)
{
    for (QChar sep : Separators) {
        DecimalSeparatorScope scope(sep);
        const QString text = WithSeparator(GetParam(), sep);
        // Stands for a value the caller already holds, which must survive a failed parse.
        double value = 42.0;
        EXPECT_FALSE(TryStrToFloat(text, value)) << text.toStdString();
        EXPECT_EQ(value, 42.0) << "a failed parse must not touch the output";
        try {
            StrToFloat(text);
            ADD_FAILURE() << "no exception for " << text.toStdString();
        } catch (const EConvertError& e) {
            // The message quotes the text as it was passed in, so with a comma as separator the
            // case "1.2.3" is reported as '1,2,3'.
            EXPECT_EQ(e.Message(), QString("'%1' is not a valid floating point value").arg(text));
        }
    }
}

// Spaces are tolerated at the ends but not inside, and tabs nowhere. A number needs at least one
// digit before any exponent, and an exponent needs one of its own. The text INF that FloatToStr
// writes for infinity is refused too, so infinity does not survive a round trip through text.
INSTANTIATE_TEST_SUITE_P(
    Forms, StrToFloatRejects,
    ::testing::Values("", " ", "   ", "abc", "1e", "1E+", "--1", "+-1", "-", ".", "-.",
                      "E5", ".E5", "1E400", "-1E400", "1E99999999999999999999", "1.2.3",
                      "1 2", "12a", "a12", "\t1", "1\t", "1e5.5", "0x10", "inf", "nan",
                      "INF", "1_000"));

// The other separator is neither accepted as a decimal one nor skipped as a grouping mark:
// "1,000.5" fails with a point in force although its last part would fit.
TEST(StrToFloatSeparator, OnlyTheUsersSeparatorCounts)
{
    const struct {
        QChar separator;
        const char* text;
    } cases[] = {
        {QLatin1Char('.'), "1,5"},
        {QLatin1Char('.'), "1,000.5"},
        {QLatin1Char(','), "12.5"},
        {QLatin1Char(','), "1.000,5"},
    };
    for (const auto& c : cases) {
        DecimalSeparatorScope scope(c.separator);
        double value = 0;
        EXPECT_FALSE(TryStrToFloat(QLatin1String(c.text), value)) << c.text;
        EXPECT_THROW(StrToFloat(QLatin1String(c.text)), EConvertError) << c.text;
    }
}

// A number handed on without its text must be the number its text reads as,
// bit for bit, and fail exactly where the text is no value.
TEST(NumberAsShown, IsTheRoundTripOfTheTextWithoutTheText)
{
    // Collects the places where the two ways could part: the notation limits at 1e15 and 1e-4,
    // integers of more than fifteen digits, the smallest values and the largest. The largest
    // double, for instance, is shown as 1.79769313486232E308, which lies above it, so both ways
    // must agree on whether that is still a value.
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.1, 12.25, -1000.75, 1.0 / 3.0, 2.0 / 3.0, 123456789012345.0,
                                  999999999999999.0, 1e15, 1e15 + 1, 1234567890123456.0, 9007199254740993.0, 0.3 + 0.6,
                                  1e-4, JustBelowTenThousandth, 5e-324, -5e-324, 2.2250738585072014e-308, 1e-310,
                                  1.7976931348623157e308, -1.7976931348623157e308, 1.79769313486231e308, 9.99999999999999e307,
                                  0.30000000000000004, 1.0000000000000002, 0.9999999999999999, 123.456e200, 0.5, 2.5e-5,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    // Random bit patterns reach every exponent; random quarters and cents are what sheets hold.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    // A xorshift generator with a fixed start, so a failing value comes up again on the next run.
    // Its state must not be zero, since shifts and exclusive-ors would keep it zero for good.
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int i = 0; i < 20000; ++i) {
        // Any bit pattern may come up, including NaNs, infinities and denormals, for which both
        // ways must agree as well.
        values.push_back(std::bit_cast<double>(next()));
        // The remainder is made signed before the subtraction, which would otherwise wrap around
        // for small values. The results run from -500000 to 499999.75 in steps of a quarter, which
        // a double holds exactly.
        values.push_back(double(int64_t(next() % 4000000) - 2000000) / 4);
        // Hundredths from 0 to 999999.99, most of which have no exact binary form.
        values.push_back(double(int64_t(next() % 100000000)) / 100);
        // Adds a small number of billionths to a whole number up to 999, so the digits lie far
        // apart and the sum carries rounding errors like those of a formula.
        values.push_back(double(next() % 1000000) * 1e-9 + double(next() % 1000));
    }
    for (const QChar sep : Separators) {
        DecimalSeparatorScope scope(sep);
        for (const double v : values) {
            double viaText = 0;
            // The expected result comes from the conversions themselves, so this test checks
            // agreement and leaves the correctness of the text to the tables above.
            const bool textReads = TryStrToFloat(FloatToStr(v), viaText);
            double shown = 0;
            // Fatal, so that one mistake does not produce a report for each of the many values.
            ASSERT_EQ(NumberAsShown(v, shown), textReads) << FloatToStr(v).toStdString();
            // Where the text is no value there is no number to compare, and only the refusal had
            // to match.
            if (textReads)
                ASSERT_EQ(std::bit_cast<uint64_t>(shown), std::bit_cast<uint64_t>(viaText))
                    << std::hexfloat << v << " shows as " << FloatToStr(v).toStdString();
        }
    }
}

TEST(StrToFloatMessage, QuotesTheTextAsGiven)
{
    DecimalSeparatorScope scope(QLatin1Char('.'));
    // The empty text still gets its quotes, the spaces around x are not trimmed in the message
    // even though the parser skips them, and the percent sign stays an ordinary character.
    const char* texts[] = {"", " x ", "50%"};
    for (const char* text : texts) {
        try {
            StrToFloat(QLatin1String(text));
            ADD_FAILURE() << text;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(),
                      QLatin1String("'") + QLatin1String(text) +
                          QLatin1String("' is not a valid floating point value"));
        }
    }
}

// ---- FormatFixed ----------------------------------------------------------

struct FixedCase {
    // The number of decimals is exact: zeros are added where digits are lacking, unlike in
    // FloatToStr.
    double value;
    int decimals;
    const char* text;
};

// Halves round away from zero according to the stored value. The double for 0.125 is exactly a
// half at two decimals and gives 0.13, while the one for 9.995 lies just below and gives 9.99. A
// negative value that rounds to zero loses its sign, so -0.001 gives 0.00. Large values keep plain
// notation, unlike in FloatToStr.
TEST(FormatFixed, ExactDecimalsWithUsersSeparator)
{
    const FixedCase cases[] = {
        {500, 2, "500.00"},
        {-500, 2, "-500.00"},
        {0, 2, "0.00"},
        {12.5, 0, "13"},
        {2.5, 0, "3"},
        {0.125, 2, "0.13"},
        {-0.125, 2, "-0.13"},
        {9.995, 2, "9.99"},  // 9.99499999... in binary
        {99.999, 2, "100.00"},
        {-0.001, 2, "0.00"},
        {1e20, 1, "100000000000000000000.0"},
        {OneThird, 4, "0.3333"},
    };
    for (QChar sep : Separators) {
        DecimalSeparatorScope scope(sep);
        for (const FixedCase& c : cases) {
            EXPECT_EQ(FormatFixed(c.value, c.decimals), WithSeparator(c.text, sep))
                << c.value << " with " << c.decimals;
        }
    }
}

// ---- Integers -------------------------------------------------------------

TEST(StrToInt32, AcceptsSignedDecimalWithLeadingSpaces)
{
    // Both ends of the 32-bit range are included. The last text has 23 digits but the value 42, so
    // overflow has to be judged by the value and not by the length.
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"0", 0},
        {"12", 12},
        {"   12", 12},
        {"-7", -7},
        {"+7", 7},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"00000000000000000000042", 42},
    };
    for (const auto& c : cases) {
        // No case expects -1, so a success that stores nothing is caught. The default of -99
        // serves the same purpose for StrToIntDef below.
        int32_t value = -1;
        EXPECT_TRUE(TryStrToInt32(QLatin1String(c.text), value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(StrToIntDef(QLatin1String(c.text), -99), c.value) << c.text;
    }
}

// Stricter than the floating point parser: spaces may lead but not follow. The values 2147483648
// and -2147483649 each lie one step outside the range and must be refused, not wrapped.
// Hexadecimal forms are no numbers here either.
TEST(StrToInt32, RejectsAnythingElse)
{
    const char* texts[] = {"",        " ",           "12 ",        "1.5",     "1,5",
                           "abc",     "-",           "+",          "--1",     "1e3",
                           "\t12",    "2147483648",  "-2147483649", "99999999999", "0x10",
                           "$10",     "1 2"};
    for (const char* text : texts) {
        // A refused text must leave the caller's variable alone, and StrToIntDef must then return
        // its default.
        int32_t value = 55;
        EXPECT_FALSE(TryStrToInt32(QLatin1String(text), value)) << text;
        EXPECT_EQ(value, 55) << text;
        EXPECT_EQ(StrToIntDef(QLatin1String(text), -99), -99) << text;
    }
}

TEST(IntToStr, PlainDecimal)
{
    EXPECT_EQ(IntToStr(0), QLatin1String("0"));
    EXPECT_EQ(IntToStr(-42), QLatin1String("-42"));
    // The smallest value has no positive counterpart in 64 bits, so it cannot be formatted by
    // negating it first.
    EXPECT_EQ(IntToStr(INT64_MIN), QLatin1String("-9223372036854775808"));
}

TEST(DecimalSeparatorScope, RestoresThePreviousSeparator)
{
    // Sets a known separator first, so the result does not depend on the one in force when the
    // test starts.
    DecimalSeparatorScope outer(QLatin1Char('.'));
    {
        // Scopes nest. Leaving the block destroys this one and must bring back the point of the
        // outer scope, not some fixed default.
        DecimalSeparatorScope inner(QLatin1Char(','));
        EXPECT_EQ(DecimalSeparator(), QLatin1Char(','));
        EXPECT_EQ(FloatToStr(12.5), QLatin1String("12,5"));
    }
    EXPECT_EQ(DecimalSeparator(), QLatin1Char('.'));
}

} // namespace
