/*
 * These tests fix the exact text and values of a set of number routines: formatting by specifier
 * or mask, parsing, rounding and integer scaling. Small tables state the rules by example, and
 * failing rows name their input. The faster fixed-point writers are compared with a slower
 * reference over thousands of values: FormatFixed with Format, AppendFixed with FormatFixed, and
 * the asprintf-style writers with QString::asprintf. Two rounding rules live side by side, halves
 * away from zero in formatted text and MulDiv, and halves to even in Round, so an expected value
 * from one does not carry over to the other.
 */
#include <gtest/gtest.h>

#include <iomanip>

#include <cmath>
#include <cstring>
#include <vector>
#include <limits>

#include <QDate>

#include "platform/Delphi.h"
#include "platform/FormatFixed.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Gives the checks a string that compares with literals and prints readably on failure.
std::string toStd(const QString& q) { return q.toStdString(); }

}  // namespace

TEST(Format, IntegersStringsWidthsAndIndexes) {
  struct Case {
    const char* fmt;
    // A list of FormatArg lets one row mix integers, floats and strings.
    QList<FormatArg> args;
    const char* expected;
  };
  // On integers the precision is a minimum digit count that leaves out the sign, so -7 with .3
  // gives -007; the width is filled afterwards. On strings it is a maximum length: "%5.2s" cuts
  // abcdef to ab, then pads to five. A star takes its number from the argument list before the
  // value. Negative values under %u and %x wrap at the argument's own size, 32 bits for int and 64
  // for long long.
  const Case cases[] = {
      {"%d", {42}, "42"},
      {"%5d|%-5d|", {42, 42}, "   42|42   |"},
      {"%.3d", {7}, "007"},
      {"%.3d", {-7}, "-007"},
      {"%-6.3d|", {7}, "007   |"},
      {"%*d", {4, 7}, "   7"},
      {"%-*d|", {4, 7}, "7   |"},
      {"%d", {std::numeric_limits<long long>::min()}, "-9223372036854775808"},
      {"%u", {-1}, "4294967295"},
      {"%u", {-1LL}, "18446744073709551615"},
      {"%x", {255}, "FF"},
      {"%.4X", {255}, "00FF"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%x", {-1LL}, "FFFFFFFFFFFFFFFF"},
      {"%1:s %0:s", {"a", "b"}, "b a"},
      // After an index the following specifiers go on from there.
      {"%1:d %d %0:d", {1, 2, 3}, "2 3 1"},
      {"%s|%5s|%-5s|%.2s|%5.2s", {"abc", "ab", "ab", "abc", "abcdef"}, "abc|   ab|ab   |ab|   ab"},
      {"100%%", {}, "100%"},
      {"%s=%d", {QStringLiteral("n"), 3}, "n=3"},
      {"%s", {QChar(u'x')}, "x"},
      {"ϕ%d: ", {2}, "ϕ2: "},
  };
  for (const auto& c : cases) EXPECT_EQ(toStd(Format(QString::fromUtf8(c.fmt), c.args)), c.expected) << c.fmt;
}

TEST(Format, FloatsRoundHalfAwayFromZeroOnShownDigits) {
  struct Case {
    const char* fmt;
    QList<FormatArg> args;
    const char* expected;
  };
  // In %e and %g the precision counts significant digits, not decimals: three digits of 1234.5
  // give 1.23E003, and the default %e shows fifteen. Rounding comes before grouping and sign, so
  // 999.5 becomes 1,000 with a new group, and -0.001 loses its minus at two decimals. Not-a-number
  // and infinities print as words under each of the three specifiers tried.
  const Case cases[] = {
      {"%.*f", {2, 3.14159}, "3.14"},
      {"%f", {1.0}, "1.00"},
      {"%.0f|%.0f|%.0f", {2.5, -2.5, 0.49}, "3|-3|0"},
      // 2.675 is 2.67499999... in binary; shown to 15 digits it is 2.675.
      {"%.2f", {2.675}, "2.68"},
      {"%.2f", {-0.001}, "0.00"},
      {"%.2f", {-1.005}, "-1.01"},
      {"%8.3f|", {-1.5}, "  -1.500|"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%.0n", {999.5}, "1,000"},
      {"%.1n", {-999.94}, "-999.9"},
      {"%e", {1234.5}, "1.23450000000000E+003"},
      {"%.3e", {-0.00012345}, "-1.23E-004"},
      {"%.1e", {0.0}, "0E+000"},
      {"%g", {1234.5}, "1234.5"},
      {"%g", {0.0001}, "0.0001"},
      {"%g", {0.1 + 0.2}, "0.3"},
      {"%g", {1e20}, "1E020"},
      {"%.3g", {1234.5}, "1.23E003"},
      {"%m", {1234.5}, "$1,234.50"},
      {"%m", {-1234.5}, "($1,234.50)"},
      {"%.0m", {0.4}, "$0"},
      {"%f|%e|%g", {kNaN, kInf, -kInf}, "NAN|INF|-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(toStd(Format(QString::fromUtf8(c.fmt), c.args)), c.expected) << c.fmt;
}

// The fixed form without a format to parse, against the format itself.
TEST(Format, FixedWithoutAFormatIsTheFormatsFixed) {
  // The list mixes halves that binary holds slightly low, such as 2.675, carries that add a digit,
  // such as 99.95, negatives that round to zero, and the ends of the double range.
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, -2.5, 0.05, 0.15, 0.25, 0.35, 0.45, 1.005, 2.675,
                                9.95, 9.995, 99.95, -99.95, 999999.5, 0.000049, 0.00005, 1e-300, -1e-300, 1e15,
                                123456789012345678.0, 1e300, -1.7976931348623157e308, 4.9e-324, 25.97, 26.0, -0.04,
                                -0.05, -0.06, 1.0 / 3, 2.0 / 3, 12345.678949999, 0.9999999999999999,
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::nan("")};
  // Values the way export tables hold them: floats of whole and tenth numbers, scaled.
  for (int k = -2000; k <= 2000; k += 7) {
    // Going through float leaves noise after about seven digits, which rounding on fifteen digits
    // still has to deal with.
    values.push_back(double(float(k / 10.0)));
    values.push_back(double(float(k / 10.0)) * 0.3048);
    values.push_back(double(float(k)) * 1.609344);
  }
  // The seed is fixed, so each run sees the same values and a failure can be repeated.
  uint64_t x = 88172645463325252ull;  // xorshift: bit patterns of every magnitude
  for (int k = 0; k < 3000; ++k) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    double v = 0;
    // Copying the bytes reads the integer as a double without breaking the aliasing rules. The
    // patterns can include NaN and subnormal numbers.
    std::memcpy(&v, &x, sizeof v);
    values.push_back(v);
    // Gives thousandths from -1000 to 1000, since the remainder runs from 0 to 2000000 before the
    // shift.
    values.push_back(double(int64_t(x % 2000001) - 1000000) / 1000);
  }
  FormatSettings comma;
  comma.DecimalSeparator = u',';
  int compared = 0;
  for (const FormatSettings& settings : {FormatSettings(), comma})
    for (int decimals = 0; decimals <= 18; ++decimals)
      for (double v : values) {
        // The star takes the decimals from the argument list, so one format serves the whole loop.
        // A mismatch ends the test at once, which avoids a flood of failures. Decimals up to 18 go
        // past the fifteen digits that are shown.
        ASSERT_EQ(FormatFixed(v, decimals, settings), Format(QStringLiteral("%.*f"), {decimals, v}, settings))
            << v << " to " << decimals << " decimals";
        ++compared;
      }
  // Guards against a loop that compares little or nothing and so passes unnoticed.
  EXPECT_GT(compared, 10000);
}

// The appending form, whose whole numbers skip the rounding, against the
// fixed form: whole numbers up to and past 10^15, halves, float noise.
TEST(Format, AppendedFixedIsTheFixedForm) {
  // Values on both sides of 10^15 test where the short way for whole numbers has to hand over.
  // Negative zero and -0.5 test the sign when the result is zero.
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 7.0, 26.0, -26.0, 700.0, 99999.0, 2147483647.0,
                                -2147483648.0, 999999999999999.0, -999999999999999.0, 1e15, -1e15, 1e15 + 2,
                                123456789012345678.0, 1e300, 0.5, -0.5, 2.5, 25.97, 0.05, 1.0 / 3, 4.9e-324,
                                std::numeric_limits<double>::infinity(), std::nan("")};
  for (int k = -3000; k <= 3000; k += 11) {
    values.push_back(double(float(k)));
    values.push_back(double(float(k / 10.0)));
    values.push_back(double(float(k)) * 0.3048);
  }
  FormatSettings comma;
  comma.DecimalSeparator = u',';
  for (const FormatSettings& settings : {FormatSettings(), comma})
    for (int decimals : {0, 1, 2, 7, 8, 9, 18})
      for (double v : values) {
        // The text already present shows that the call adds to the string and does not replace it.
        QString out = QStringLiteral("x,");
        AppendFixed(out, v, decimals, settings);
        ASSERT_EQ(out, QStringLiteral("x,") + FormatFixed(v, decimals, settings)) << v << " to " << decimals;
      }
}

// The value an edit is set to so that it shows what Format prints: halves
// away from zero (never to even), on the decimal digits a double shows.
TEST(Format, DisplayRoundedIsTheValueFormatShows) {
  struct Case {
    double value;
    int decimals;
    double shown;
  };
  // 80.05 becomes 80.1 because rounding works on the decimal digits shown, not on the binary
  // value. A negative count of decimals acts as 0, and 25 leaves 22.5 unchanged. The row for -0.4
  // does not test the sign of zero, since -0.0 equals 0.
  const Case cases[] = {
      {22.5, 0, 23},     {37.5, 0, 38},      {40.0, 0, 40},    {80.5, 0, 81},       {0.5, 0, 1},
      {2.5, 0, 3},       {-22.5, 0, -23},    {-0.4, 0, 0},     {80.05, 1, 80.1},    {37.45, 1, 37.5},
      {2.675, 2, 2.68},  {1.005, 2, 1.01},   {26.0, 1, 26},    {99.95, 1, 100},     {1234.5, 0, 1235},
      {22.5, 25, 22.5},  {22.5, -3, 23},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DisplayRounded(c.value, c.decimals), c.shown) << c.value << " to " << c.decimals;
  // NaN is unequal to itself, so it needs isnan where the infinity below can be compared directly.
  EXPECT_TRUE(std::isnan(DisplayRounded(std::nan(""), 0)));
  EXPECT_EQ(DisplayRounded(std::numeric_limits<double>::infinity(), 1), std::numeric_limits<double>::infinity());
  // Splits and offsets as stored (floats of tenths and hundredths, scaled
  // from percent to seconds): the rounded value prints the digits the value
  // prints, and prints them again when rounded once more.
  int compared = 0;
  for (int k = -20000; k <= 20000; k += 3)
    for (double v : {double(float(k / 100.0)), double(float(k / 10.0)) * 1.2, double(float(k / 8.0)) * 0.9})
      for (int decimals : {0, 1, 2}) {
        const double shown = DisplayRounded(v, decimals);
        ASSERT_EQ(FormatFixed(shown, decimals), FormatFixed(v, decimals)) << v << " to " << decimals;
        // Rounding a rounded value must change nothing; otherwise a value read back and set again
        // could drift.
        ASSERT_EQ(DisplayRounded(shown, decimals), shown) << v << " to " << decimals;
        ++compared;
      }
  EXPECT_GT(compared, 10000);
}

TEST(Format, UsesTheGivenSeparatorsForDisplay) {
  FormatSettings german;
  german.DecimalSeparator = u',';
  german.ThousandSeparator = u'.';
  EXPECT_EQ(toStd(Format("%.1f", {1.25}, german)), "1,3");
  EXPECT_EQ(toStd(Format("%n", {1234.5}, german)), "1.234,50");
  // The defaults are the file format.
  EXPECT_EQ(toStd(Format("%.1f", {1.25})), "1.3");
}

TEST(Format, MismatchesThrowInsteadOfCrashing) {
  struct Case {
    const char* fmt;
    QList<FormatArg> args;
  };
  // An integer is not converted for %f, nor a float for %d. In "%.*f" with one argument the star
  // uses it up and leaves no value. The other rows cover an index past the list, a format that
  // ends inside a specifier, unknown letters and an excessive width.
  const Case cases[] = {
      {"%d", {1.5}},     {"%f", {1}},   {"%s", {1}},         {"%d", {"x"}}, {"%d", {}},
      {"%d %d", {1}},    {"%2:d", {1}}, {"%", {}},           {"abc %", {}}, {"%y", {1}},
      {"%*d", {"x", 1}}, {"%.*f", {2}}, {"%99999999d", {1}}, {"%-", {1}},   {"%p", {1}},
  };
  for (const auto& c : cases) EXPECT_THROW(Format(c.fmt, c.args), EConvertError) << c.fmt;

  try {
    Format("Value: %d", {});
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    // A missing argument and an argument of the wrong type have different messages, and both quote
    // the whole format.
    EXPECT_EQ(toStd(e.message()), "No argument for format 'Value: %d'");
  }
  try {
    Format("Value: %d", {2.5});
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(toStd(e.message()), "Format 'Value: %d' invalid or incompatible with argument");
  }
}

TEST(Format, TakesVariants) {
  // The last variant holds 2^40, which would lose its value if it went through a 32-bit int.
  EXPECT_EQ(
      toStd(FormatVariants("%d %.1f %s %d", {QVariant(1), QVariant(2.5), QVariant("x"), QVariant(qint64(1) << 40)})),
      "1 2.5 x 1099511627776");
  // QVariant could turn a date into text, but the call refuses the type instead of converting it.
  EXPECT_THROW(FormatVariants("%s", {QVariant(QDate(2000, 1, 1))}), EConvertError);
}

TEST(FormatFloat, Masks) {
  struct Case {
    const char* mask;
    double value;
    const char* expected;
  };
  // A 0 forces a digit and a # shows one only if needed, so 0.5 under "#.##" is .5. Digits beyond
  // the mask are kept, and literals may stand between digits, as in 12-34. Sections are for
  // positive, negative and zero, chosen with rounding in mind: -0.001 at two decimals takes the
  // zero section, or the first if there is none. An empty negative section falls back to the first
  // with a minus. Quoted semicolons do not split sections.
  const Case cases[] = {
      {"###0.#", 12.25, "12.3"},
      {"###0.#", 12.0, "12"},
      {"###0.#", 0.04, "0"},
      {"###0.# s", 12.34, "12.3 s"},
      {"0.00", 2.675, "2.68"},
      {"0.000", 1.0005, "1.001"},
      {"0.00", -1.5, "-1.50"},
      {"0.00", -0.001, "0.00"},
      {"0", 0.5, "1"},
      {"0", 2.5, "3"},
      {"0", -2.5, "-3"},
      {"000", 7, "007"},
      {"#,##0", 1234567, "1,234,567"},
      {"#,##0", 0, "0"},
      {"#,##0", 999.5, "1,000"},
      {"#,##0.00", -1234.5, "-1,234.50"},
      {"0.0#", 1.0, "1.0"},
      {"0.0#", 1.256, "1.26"},
      {"0.##", 1.0, "1"},
      {"#.##", 0.5, ".5"},
      {"00-00", 1234, "12-34"},
      {"0", 123456, "123456"},
      {"0", 1e20, "100000000000000000000"},
      {"0.00E+00", 1234.5, "1.23E+03"},
      {"0.00E+00", 0.00012, "1.20E-04"},
      {"0.0E-0", 1234.5, "1.2E3"},
      {"0.0e-00", 0.0012, "1.2e-03"},
      {"00.0E+0", 1234.5, "12.3E+2"},
      {"0.00E+00", 0, "0.00E+00"},
      {"0.00;(0.00);'zero'", 1.5, "1.50"},
      {"0.00;(0.00);'zero'", -1.5, "(1.50)"},
      {"0.00;(0.00);'zero'", 0, "zero"},
      {"0.00;(0.00);'zero'", -0.001, "zero"},
      {"0.00;(0.00)", -0.001, "0.00"},
      {"0.00;;'zero'", -1.5, "-1.50"},
      {"'Total: '0.0", 3.14159, "Total: 3.1"},
      {"\"x;y\"0", 5, "x;y5"},
      {"0 'E+ # 0'", 5, "5 E+ # 0"},
      {"", 1.5, "1.5"},
      {";0", 2.5, "2.5"},
      {"0.00", kNaN, "NAN"},
      {"0.00", -kInf, "-INF"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(toStd(FormatFloat(QString::fromUtf8(c.mask), c.value)), c.expected) << c.mask << " " << c.value;
}

TEST(FormatFloat, UsesTheGivenSeparators) {
  FormatSettings fs;
  fs.DecimalSeparator = u',';
  fs.ThousandSeparator = u'.';
  // The mask keeps its comma and point although the output swaps them.
  EXPECT_EQ(toStd(FormatFloat("#,##0.00", 1234.5, fs)), "1.234,50");
}

TEST(FloatToStr, FifteenSignificantDigitsGeneralFormat) {
  struct Case {
    double value;
    const char* expected;
  };
  // Fifteen digits hide binary noise, so 0.1 + 0.2 prints 0.3. Plain notation covers 1e14 and
  // 0.0001; one power of ten further out switches to an exponent. That exponent has no padding or
  // plus sign, 1E15, unlike the three digits of %g.
  const Case cases[] = {
      {0, "0"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {-123.456, "-123.456"},
      {1e14, "100000000000000"},
      {1e15, "1E15"},
      {123456789012345678.0, "1.23456789012346E17"},
      {1.5e-7, "1.5E-7"},
      {0.0001, "0.0001"},
      {0.00001, "1E-5"},
      {kNaN, "NAN"},
      {kInf, "INF"},
      {-kInf, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(toStd(FloatToStr(c.value)), c.expected) << c.expected;
  EXPECT_EQ(toStd(IntToStr(-5)), "-5");
  // The magnitude of this value does not fit in int64_t, so negating it before printing would
  // overflow.
  EXPECT_EQ(toStd(IntToStr(std::numeric_limits<int64_t>::min())), "-9223372036854775808");
}

TEST(StrToFloat, AcceptsPointNumbersOnly) {
  struct Good {
    const char* text;
    double value;
  };
  // Blanks and tabs are accepted at both ends. A number too small for a double becomes 0, while
  // one too large, 1e999 below, is refused.
  const Good good[] = {
      {"1.5", 1.5},   {" 2.5e3 ", 2500}, {"-.5", -0.5}, {"1.", 1},    {"+3", 3},
      {"1E-2", 0.01}, {"-0", 0},         {"1e-400", 0}, {"\t7\t", 7},
  };
  for (const auto& c : good) {
    double v = -99;
    EXPECT_TRUE(TryStrToFloat(c.text, v)) << c.text;
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    EXPECT_DOUBLE_EQ(StrToFloat(c.text), c.value) << c.text;
  }
  const char* bad[] = {"",    " ",   "1,5",  "abc",   "1e",   "e5",  ".",   "-",
                       "inf", "nan", "0x10", "1e999", "1.5x", "--1", "1 2", "1.2.3"};
  for (const char* b : bad) {
    // -99 equals none of the accepted results, so a write on failure would show.
    double v = -99;
    EXPECT_FALSE(TryStrToFloat(b, v)) << b;
    EXPECT_EQ(v, -99) << "value changed on failure: " << b;
    EXPECT_THROW(StrToFloat(b), EConvertError) << b;
  }
  try {
    StrToFloat("1,5");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    // The message quotes the rejected text, here with the comma that made it invalid.
    EXPECT_EQ(toStd(e.message()), "'1,5' is not a valid floating point value");
  }
}

TEST(StrToInt, DecimalAndHexadecimalIn32Bits) {
  struct Good {
    const char* text;
    int value;
  };
  // Hexadecimal input fills the 32 bits directly, so $FFFFFFFF is -1, while decimal input must lie
  // within the signed range.
  const Good good[] = {
      {"42", 42},
      {" 42", 42},
      {"-42", -42},
      {"+7", 7},
      {"$FF", 255},
      {"0x1f", 31},
      {"2147483647", 2147483647},
      {"-2147483648", std::numeric_limits<int>::min()},
      {"$FFFFFFFF", -1},
  };
  for (const auto& c : good) {
    int v = 0;
    EXPECT_TRUE(TryStrToInt(c.text, v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    // The default 9 is none of the expected values, so returning it by mistake would fail.
    EXPECT_EQ(StrToIntDef(c.text, 9), c.value) << c.text;
  }
  // A trailing blank is refused although a leading one is accepted, unlike in StrToFloat.
  // $100000000 needs 33 bits.
  const char* bad[] = {"",    "42 ", "12a", "2147483648", "-2147483649",
                       "1.0", "$",   "0x",  "$100000000", "99999999999999999999"};
  for (const char* b : bad) {
    int v = 5;
    EXPECT_FALSE(TryStrToInt(b, v)) << b;
    EXPECT_EQ(v, 5) << b;
    EXPECT_EQ(StrToIntDef(b, 9), 9) << b;
    EXPECT_THROW(StrToInt(b), EConvertError) << b;
  }
  try {
    StrToInt("x");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(toStd(e.message()), "'x' is not a valid integer value");
  }
}

TEST(Rounding, RoundHalvesToEven) {
  struct Case {
    double value;
    int64_t expected;
  };
  // Near 10^15 a double still holds halves exactly, so those two rows are true ties: 10^15 + 1.5
  // lies between ...001 and ...002 and goes to the even one. -2^63 is the lowest value that fits.
  const Case cases[] = {
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-3.5, -4},
      {0.5, 0},
      {1.5, 2},
      {-0.5, 0},
      {2.4999999, 2},
      {2.5000001, 3},
      {-0.49, 0},
      {-2.51, -3},
      {1e15 + 0.5, 1000000000000000},
      {1e15 + 1.5, 1000000000000002},
      {-9223372036854775808.0, std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(Round(c.value), c.expected) << c.value;
  // The last value is 2^63, one more than the largest int64_t. It must be refused before a cast,
  // which would be undefined.
  for (double bad : {kNaN, kInf, -kInf, 9.3e18, -9.3e18, 9223372036854775808.0})
    EXPECT_THROW(Round(bad), EInvalidOp) << bad;
}

TEST(Rounding, TruncAndFrac) {
  struct Case {
    double value;
    int64_t trunc;
    double frac;
  };
  // Both parts keep the sign of the input, so -2.75 splits into -2 and -0.75, and their sum gives
  // the value back.
  const Case cases[] = {
      {2.75, 2, 0.75}, {-2.75, -2, -0.75}, {0.0, 0, 0.0}, {-0.25, 0, -0.25}, {1e15 + 0.5, 1000000000000000, 0.5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Trunc(c.value), c.trunc) << c.value;
    EXPECT_DOUBLE_EQ(Frac(c.value), c.frac) << c.value;
  }
  // A double this large has no fraction, so Frac answers 0. Trunc must throw for values such as
  // 1e19, which exceed its integer result.
  EXPECT_EQ(Frac(1e300), 0.0);
  for (double bad : {kNaN, kInf, -kInf}) {
    EXPECT_THROW(Trunc(bad), EInvalidOp);
    EXPECT_THROW(Frac(bad), EInvalidOp);
  }
  EXPECT_THROW(Trunc(1e19), EInvalidOp);
}

TEST(Rounding, MulDivRoundsHalvesAwayFromZero) {
  const int maxInt = std::numeric_limits<int>::max();
  struct Case {
    int a, b, c, expected;
  };
  // The rounding follows the sign of the result, so -15 / 2 gives -8. A zero divisor and a result
  // too wide for int, here 4294967294, both return -1.
  const Case cases[] = {
      {5, 3, 2, 8},    // 7.5
      {-5, 3, 2, -8},  // -7.5
      {5, -3, 2, -8},
      {-5, -3, -2, -8},
      {-5, 3, -2, 8},
      {1, 1, 0, -1},    // zero divisor
      {3, 50, 100, 2},  // 1.5: median of four values is the third
      {3, 5, 20, 1},    // 0.75
      {3, 15, 20, 2},   // 2.25
      {7, 1, 3, 2},     // 2.33
      {8, 1, 3, 3},     // 2.67
      {0, 5, -3, 0},
      {maxInt, maxInt, maxInt, maxInt},  // the product needs 64 bits
      {maxInt, 2, 1, -1},                // the result does not fit
      {std::numeric_limits<int>::min(), 1, 1, std::numeric_limits<int>::min()},
  };
  for (const auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

// The bytes of QString::asprintf's "%.*f" without it, against it: its exact
// halves away from zero (where C's printf takes them to even), its unsigned
// negative zero and NaN, values of every magnitude.
TEST(Format, AsprintfFixedIsQStringAsprintf) {
  // Unlike Format, this form rounds the exact binary value, so 2.675 is not treated as a half
  // here, while 0.125 at two decimals is.
  std::vector<double> values = {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, -2.5, 0.125, -0.125, 0.375, 0.25, -0.25, 0.05, 2.675,
                                19533.25, -19533.25, 1e-300, -1e-300, 4.9e-324, -4.9e-324, 1e22, 1e300,
                                -1.7976931348623157e308, -0.04, -1e-10, 9.5, 99.5, 0.9999999999999999,
                                std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                std::nan(""), -std::nan("")};
  for (int k = -4000; k <= 4000; ++k) {
    values.push_back(k / 8.0);  // every eighth: exact halves at 0, 1 and 2 decimals
    // 1/1024 is 0.0009765625, ten decimals long, so this adds exact halves at nine decimals, among
    // others.
    values.push_back(k / 1024.0);
    values.push_back(double(float(k / 10.0)) * 1.609344);
  }
  uint64_t x = 88172645463325252ull;
  for (int k = 0; k < 3000; ++k) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    double v = 0;
    std::memcpy(&v, &x, sizeof v);
    values.push_back(v);
    values.push_back(double(int64_t(x % 2000001) - 1000000) / 1000);
  }
  // Put writes the same bytes and stays inside the room it promises: a
  // buffer of exactly that room, with a guard byte after it.
  auto put = [](double v, int decimals) {
    // The extra last byte is the guard; a number never writes '#', so a change to it means the
    // writer went too far.
    std::vector<char> room(size_t(AsprintfFixedMaxChars(decimals)) + 1, '#');
    const char* end = PutAsprintfFixed(room.data(), v, decimals);
    EXPECT_EQ(room.back(), '#') << std::setprecision(17) << v << " to " << decimals << " decimals overran its room";
    // The returned pointer marks the end of the text, so its distance from the start is the length
    // and no terminator is needed.
    return QByteArray(room.data(), end - room.data());
  };
  int compared = 0;
  for (int decimals = 0; decimals <= 12; ++decimals)
    for (double v : values) {
      // The leading x must survive, which shows that the call appends.
      QByteArray mine = "x";
      AppendAsprintfFixed(mine, v, decimals);
      const QByteArray expected = QString::asprintf("%.*f", decimals, v).toLatin1();
      ASSERT_EQ(mine, "x" + expected) << std::setprecision(17) << v << " to " << decimals << " decimals";
      ASSERT_EQ(put(v, decimals), expected) << std::setprecision(17) << v << " to " << decimals << " decimals";
      ++compared;
    }
  EXPECT_GT(compared, 100000);
  // The widest values up to the most decimals Put takes, and beyond it
  // (Append only).
  const double max = std::numeric_limits<double>::max(), least = std::numeric_limits<double>::denorm_min();
  // The largest double has 309 digits before the point, and the smallest is zeros at each of these
  // decimal counts; together they stretch the buffer and the digit handling.
  for (double v : {max, -max, least, -least, -0.5, 2.5e-20, -9.999999999999999e307})
    for (int decimals : {13, 17, kAsprintfFixedMaxDecimals, kAsprintfFixedMaxDecimals + 1, 40}) {
      const QByteArray expected = QString::asprintf("%.*f", decimals, v).toLatin1();
      QByteArray mine;
      AppendAsprintfFixed(mine, v, decimals);
      EXPECT_EQ(mine, expected) << std::setprecision(17) << v << " to " << decimals << " decimals";
      // Put has a limit on decimals, so it is called just within it; larger counts go through
      // Append alone.
      if (decimals <= kAsprintfFixedMaxDecimals) EXPECT_EQ(put(v, decimals), expected) << v << " to " << decimals;
    }
  // The last value has a magnitude that long long cannot hold, and together with its sign it is
  // the longest text.
  for (long long v : {0LL, 7LL, -7LL, 1000000LL, -2147483648LL, 9223372036854775807LL,
                      std::numeric_limits<long long>::min()}) {
    QByteArray mine;
    AppendAsprintfInt(mine, v);
    EXPECT_EQ(mine, QString::asprintf("%lld", v).toLatin1());
    char room[kAsprintfIntMaxChars + 1];
    room[kAsprintfIntMaxChars] = '#';
    // The number is written while the arguments are worked out, before QByteArray copies from the
    // buffer, so the copy sees finished text.
    EXPECT_EQ(QByteArray(room, PutAsprintfInt(room, v) - room), mine);
    EXPECT_EQ(room[kAsprintfIntMaxChars], '#') << v;
  }
}
