/*
 * Checks how one line of UTDF text, held either as fixed-width characters or as comma-separated
 * fields, becomes text, numbers, integers, bytes and digit arrays. Most tests walk a table of
 * cases: a column record picks the cell, the line object reads it, and the outcome comes back
 * through reference arguments or as EColumnInvalid. Reads with a length factor also depend on, and
 * can change, the global state behind UtdfState(), so the fixture resets it before each of its
 * tests. The last test compares the comma splitter with a plain character-by-character one.
 */
#include <gtest/gtest.h>

#include <QLocale>
#include <cmath>

#include "utdf/UtdfDataLine.h"
#include "utdf/UtdfState.h"

namespace {

// Comma lines are addressed by field number alone, so the width may stay 0. Fixed lines take the
// number as the 1-based position of the first character and need a width as well.
TUTDFColumnRecord column(int number, int width = 0, const char* label = "X") {
  TUTDFColumnRecord c;
  c.ColLabel = QString::fromLatin1(label);
  c.ColNumber = number;
  c.ColWidth = width;
  return c;
}

class UtdfDataLines : public ::testing::Test {
 protected:
  // A test may leave metric units or a file flavor set, since cleaning up happens here, before the
  // next fixture test, and not at its own end.
  void SetUp() override { ResetUtdfState(); }
};

}  // namespace

TEST_F(UtdfDataLines, CommaLinesSplitOnlyAtCommasWithQuotedFields) {
  struct Case {
    const char* line;
    QStringList fields;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"1, 2 ,3", {"1", " 2 ", "3"}},
      {",,", {"", "", ""}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"\"open,to the end", {"open,to the end"}},
      {"a b,c d", {"a b", "c d"}},
  };
  // Blanks around an unquoted field survive the split (" 2 "). An empty line has no fields at all,
  // while ",," has three empty ones.
  for (const Case& c : cases) {
    TUtdfDataLineStringList line;
    line.SetAsString(QString::fromLatin1(c.line));
    EXPECT_EQ(line.GetDataStrings(), c.fields) << c.line;
    EXPECT_EQ(line.ColumnCount(), c.fields.size()) << c.line;
  }
  // The writer's quoting reads back as the same field.
  for (const QString& f :
       {QStringLiteral("plain"), QStringLiteral("a,b"), QStringLiteral("q\"uote"), QStringLiteral("\",\"")}) {
    // The added ",end" proves that the quoting closes: a field left open would swallow it and give
    // one field instead of two.
    EXPECT_EQ(SplitUtdfCommaLine(QuoteUtdfField(f) + QStringLiteral(",end")), (QStringList{f, "end"})) << qPrintable(f);
  }
}

TEST_F(UtdfDataLines, FixedColumnsNeedTheWholeWidth) {
  TUtdfDataLineString line;
  line.SetAsString(QStringLiteral("  101  12.5"));  // 11 characters
  struct Case {
    int number, width;
    bool inBounds;
    const char* text;
  } cases[] = {
      {1, 5, true, "101"}, {6, 6, true, "12.5"},       {6, 7, false, ""},
      {11, 1, true, "5"},  {12, 1, false, ""},         {0, 3, false, ""},
      {-2, 3, false, ""},  {1, 11, true, "101  12.5"}, {2147483647, 2, false, ""},
  };
  // A column fits when its number is at least 1 and its last character lies within the 11 present:
  // 6 with width 6 ends at 11 and fits, with width 7 it would need a 12th. Text is trimmed at both
  // ends but keeps inner blanks. With 2147483647 and width 2, a 32-bit sum of the two would
  // overflow, so the bounds test must hold without it.
  for (const Case& c : cases) {
    const TUTDFColumnRecord col = column(c.number, c.width);
    EXPECT_EQ(line.IsColumnInBounds(col), c.inBounds) << c.number << "/" << c.width;
    EXPECT_EQ(line.GetColumnText(col), QString::fromLatin1(c.text)) << c.number << "/" << c.width;
  }
  // A value only partly present is no value.
  bool decimal = false, overridden = false;
  // All of "12.5" lies inside this column, yet the width runs one character past the line, so the
  // reading counts as absent.
  EXPECT_FALSE(UtdfValuePresent(line.GetNumberFromColumn(column(6, 7), decimal, overridden)));
}

TEST_F(UtdfDataLines, MissingColumnsRaiseOnlyForLabels) {
  TUtdfDataLineStringList line;
  line.SetAsString(QStringLiteral("1,2"));
  try {
    line.GetLabelFromColumn(column(3));
    FAIL() << "no exception";
  } catch (const EColumnInvalid& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Column #3 does not exist in line \r\n\t1,2"));
  }
  // Only the first 75 characters of the line are quoted.
  line.SetAsString(QString(100, u'x'));
  try {
    line.GetLabelFromColumn(column(2));
    FAIL() << "no exception";
  } catch (const EColumnInvalid& e) {
    // Together the two checks pin the cut at exactly 75: one more x from the 100 would satisfy the
    // second.
    EXPECT_TRUE(e.message().endsWith(QString(75, u'x')));
    EXPECT_FALSE(e.message().endsWith(QString(76, u'x')));
  }
  // Starting from 7, 5 and true shows that a missing column actively clears the outputs instead of
  // leaving them alone.
  uint8_t byte = 7;
  line.GetByteFromColumn(column(9), byte);
  EXPECT_EQ(byte, 0);
  int32_t integer = 5;
  bool overridden = true;
  line.GetIntegerFromColumn(column(9), integer, overridden);
  EXPECT_EQ(integer, 0);
  EXPECT_FALSE(overridden);
}

TEST_F(UtdfDataLines, NumbersKeepDigitsSignsAndThePoint) {
  struct Case {
    const char* text;
    bool fixed;
    double value;  // NAN: absent
    bool overridden, decimal;
  } cases[] = {
      {" 12 ", false, 12, false, false},    {"12*", false, 12, true, false},   {"*", false, NAN, true, false},
      {"1,234", true, 1234, false, false},  {"  ", false, NAN, false, false},  {"2.5", false, 2.5, false, true},
      {"-3.25", false, -3.25, false, true}, {"+7", false, 7, false, false},    {"", false, NAN, false, false},
      {"12 ft", true, 12, false, false},    {"*45.0", false, 45, true, true},  {"1,234 ft", true, 1234, false, false},
  };
  // The star marks an override and is dropped from the value, whether before or after it; alone it
  // sets the flag without giving a number. The decimal flag follows the written point, not the
  // value, so "*45.0" sets it although 45 is whole. Thousands commas appear only in fixed lines,
  // because a comma line would split there.
  for (const Case& c : cases) {
    std::unique_ptr<TUtdfDataLine> line;
    TUTDFColumnRecord col;
    if (c.fixed) {
      line = std::make_unique<TUtdfDataLineString>();
      line->SetAsString(QStringLiteral("   ") + QString::fromLatin1(c.text));
      // Counting the three leading blanks makes the column end exactly at the end of the line: "12
      // ft" has 5 characters, so the width is 8.
      col = column(1, int(std::strlen(c.text)) + 3);
    } else {
      line = std::make_unique<TUtdfDataLineStringList>();
      // The leading "9," keeps the empty case meaningful: column 2 then exists and is blank,
      // whereas an empty line would have no columns.
      line->SetAsString(QStringLiteral("9,") + QString::fromLatin1(c.text));
      col = column(2);
    }
    bool decimal = false, overridden = false;
    const double v = line->GetNumberFromColumn(col, decimal, overridden);
    // NAN compares unequal even to itself, so an absent value is tested through UtdfValuePresent.
    if (std::isnan(c.value))
      EXPECT_FALSE(UtdfValuePresent(v)) << c.text;
    else
      EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    EXPECT_EQ(overridden, c.overridden) << c.text;
    EXPECT_EQ(decimal, c.decimal) << c.text;
  }
}

TEST_F(UtdfDataLines, NumberCharactersThatFormNoNumberAreReported) {
  struct Case {
    const char* text;
    const char* kept;
  } cases[] = {{"1-2", "1-2"}, {"1.2.3", "1.2.3"}, {"--", "--"}, {"+", "+"}, {"4 - 5 = ?", "4-5"},
               // Characters between number characters: the cell, not a
               // number made of its pieces (8e8 is not 88).
               {"8e8", "8e8"}, {"1e3", "1e3"}, {"2 5", "2 5"}, {" 7x.5 ", "7x.5"},
               // Text without a number is no blank: the cell as written.
               {"abc", "abc"}, {" nan ", "nan"}, {"inf", "inf"}, {"x*", "x*"}};
  for (const Case& c : cases) {
    TUtdfDataLineStringList line;
    line.SetAsString(QString::fromLatin1(c.text));
    bool decimal = false, overridden = false;
    try {
      line.GetNumberFromColumn(column(1, 0, "CL"), decimal, overridden);
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const EColumnInvalid& e) {
      EXPECT_EQ(
          e.message(),
          QStringLiteral("Invalid character \"%1\".\r\nCannot convert to number.").arg(QString::fromLatin1(c.kept)));
      // The exception carries the label and number of the column record, which tell a caller which
      // cell was bad.
      EXPECT_EQ(e.ColumnLabel, QStringLiteral("CL"));
      EXPECT_EQ(e.ColumnNumber, 1);
    }
  }
  // A number too large for a single is no number either.
  TUtdfDataLineStringList huge;
  // Sixty nines are about 1e60, far above the single limit of roughly 3.4e38.
  huge.SetAsString(QString(60, u'9'));
  bool decimal = false, overridden = false;
  EXPECT_THROW(huge.GetNumberFromColumn(column(1), decimal, overridden), EColumnInvalid);
}

TEST_F(UtdfDataLines, TheDecimalPointIsReadWhateverTheLocale) {
  const QLocale previous;
  // German writes the decimal separator as a comma and groups digits with a point, so a conversion
  // using the default locale would not read "12.5" as 12.5. The default is process-wide and must
  // be put back for later tests.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  TUtdfDataLineStringList line;
  line.SetAsString(QStringLiteral("12.5"));
  bool decimal = false, overridden = false;
  EXPECT_DOUBLE_EQ(line.GetNumberFromColumn(column(1), decimal, overridden), 12.5);
  QLocale::setDefault(previous);
}

TEST_F(UtdfDataLines, IntegersRoundHalvesToEvenAndBytesStayInRange) {
  struct Case {
    const char* text;
    int32_t integer;
    uint8_t byte;
    bool byteRaises;
  } cases[] = {
      {"2.5", 2, 2, false}, {"3.5", 4, 4, false},     {"-2.5", -2, 0, false}, {"0", 0, 0, false},
      {"-3", -3, 0, false}, {"255", 255, 255, false}, {"0.4", 0, 0, false},   {"300", 300, 0, true},
  };
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. For bytes, negative values
  // become 0 without an error, but 300 raises.
  for (const Case& c : cases) {
    TUtdfDataLineStringList line;
    line.SetAsString(QString::fromLatin1(c.text));
    int32_t integer = 99;
    bool overridden = false;
    line.GetIntegerFromColumn(column(1), integer, overridden);
    EXPECT_EQ(integer, c.integer) << c.text;
    uint8_t byte = 99;
    if (c.byteRaises) {
      EXPECT_THROW(line.GetByteFromColumn(column(1), byte), EColumnInvalid) << c.text;
      // A failed read leaves the caller's byte as it was.
      EXPECT_EQ(byte, 99) << c.text;
    } else {
      line.GetByteFromColumn(column(1), byte);
      EXPECT_EQ(byte, c.byte) << c.text;
    }
  }
  // Beyond 32 bits, and beyond 64 bits (a single reaches 3.4e38): reported, never wrapped.
  for (const char* text : {"3000000000", "-2147483649", "555555555555555555555555", "2147483647.6"}) {
    TUtdfDataLineStringList big;
    big.SetAsString(QString::fromLatin1(text));
    int32_t integer = 0;
    bool overridden = false;
    EXPECT_THROW(big.GetIntegerFromColumn(column(1), integer, overridden), EColumnInvalid) << text;
    uint8_t byte = 0;
    EXPECT_THROW(big.GetByteFromColumn(column(1), byte), EColumnInvalid) << text;
  }
}

TEST_F(UtdfDataLines, ByteArraysKeepSignAndPositions) {
  struct Case {
    const char* text;
    TSignIndex sign;
    std::array<uint8_t, 4> bytes;
  } cases[] = {
      {"-26", SINegative, {2, 6, 0, 0}},  {"26-", SINegative, {2, 6, 0, 0}}, {"+", SIPositive, {0, 0, 0, 0}},
      {"1A", SINoSign, {1, 10, 0, 0}},    {"2 6", SINoSign, {2, 0, 6, 0}},   {"zZ9", SINoSign, {35, 35, 9, 0}},
      {"123456", SINoSign, {1, 2, 3, 4}}, {"-+4", SINegative, {0, 4, 0, 0}}, {"", SINoSign, {0, 0, 0, 0}},
      {"4+", SIPositive, {4, 0, 0, 0}},
  };
  // Each character fills one position: digits as themselves, letters from A = 10 to Z = 35 in
  // either case, a blank as 0, and those after the fourth are dropped. The sign takes no position,
  // leading or trailing. In "-+4" the minus is the sign and the plus fills a position with 0,
  // giving 0, 4.
  for (const Case& c : cases) {
    TUtdfDataLineStringList line;
    line.SetAsString(QStringLiteral("1,") + QString::fromLatin1(c.text));
    // Nines and a positive sign beforehand reveal any position or sign the read fails to
    // overwrite.
    TPackedByteArray bytes{9, 9, 9, 9};
    TSignIndex sign = SIPositive;
    line.GetByteArrayFromColumn(column(2), bytes, sign);
    EXPECT_EQ(sign, c.sign) << c.text;
    EXPECT_EQ(bytes, c.bytes) << c.text;
  }
  // Out of bounds: zeros, no sign.
  TUtdfDataLineStringList line;
  line.SetAsString(QStringLiteral("1"));
  TPackedByteArray bytes{9, 9, 9, 9};
  TSignIndex sign = SIPositive;
  line.GetByteArrayFromColumn(column(5), bytes, sign);
  EXPECT_EQ(bytes, (TPackedByteArray{0, 0, 0, 0}));
  EXPECT_EQ(sign, SINoSign);
}

TEST_F(UtdfDataLines, SinglesKeepOrReplaceAndConvertMetricLengths) {
  TUtdfDataLineStringList line;
  line.SetAsString(QStringLiteral("30,30.5,,7*"));
  float num = 5;
  EXPECT_FALSE(line.GetSingleFromColumn(column(3), num, false, 0));
  EXPECT_EQ(num, 5) << "an absent value leaves the number";
  // The third argument asks to store only over a zero; num is 5 here, so the 30 is ignored.
  EXPECT_FALSE(line.GetSingleFromColumn(column(1), num, true, 0));
  EXPECT_EQ(num, 5) << "only if it was zero";
  EXPECT_TRUE(line.GetSingleFromColumn(column(4), num, false, 0));
  EXPECT_EQ(num, 7);

  // Separate table files: a decimal distance switches metric units on for
  // what follows; the combined file never switches.
  UtdfState().UtdfFileFlavor = kUtdfSeparateFiles;
  // The same 30 is read before and after the switch. Here it has no decimal point, so it neither
  // turns metric on nor gets converted; after 30.5 has done so, it becomes 30 / 0.3048, about
  // 98.43. Reordering these reads would change the results.
  line.GetSingleFromColumn(column(1), num, false, 0.3048);
  EXPECT_EQ(num, 30);
  EXPECT_FALSE(UtdfState().UtdfMetricUnits);
  line.GetSingleFromColumn(column(2), num, false, 0.3048);
  EXPECT_TRUE(UtdfState().UtdfMetricUnits);
  EXPECT_FLOAT_EQ(num, float(30.5 / 0.3048));
  line.GetSingleFromColumn(column(1), num, false, 0.3048);
  EXPECT_FLOAT_EQ(num, float(30 / 0.3048));
  line.GetSingleFromColumn(column(1), num, false, 1.609344);  // other factors convert only
  EXPECT_FLOAT_EQ(num, float(30 / 1.609344));

  // Clears the metric flag switched on above, which would otherwise make the combined-file check
  // fail.
  ResetUtdfState();
  UtdfState().UtdfFileFlavor = kUtdfCombinedFile;
  line.GetSingleFromColumn(column(2), num, false, 0.3048);
  EXPECT_FALSE(UtdfState().UtdfMetricUnits);
  EXPECT_FLOAT_EQ(num, 30.5f);
}

namespace {

// Field by field, character by character: what a comma line holds.
QStringList splitByHand(const QString& line) {
  QStringList out;
  // Without this early return, the append after the loop would turn an empty line into one empty
  // field.
  if (line.isEmpty()) return out;
  QString field;
  bool quoted = false, wasQuoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line.at(i);
    if (quoted) {
      // The doubled quote has to be tested before the closing one. In "say ""hi""" the last three
      // quotes are thus read as one literal quote and then the end of quoting; the extra step
      // skips the pair's second half.
      if (c == u'"' && i + 1 < line.size() && line.at(i + 1) == u'"') {
        field += u'"';
        ++i;
      } else if (c == u'"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == u',') {
      out.append(field);
      field.clear();
      // A quote opens quoting only at the start of a field, so each comma begins afresh. Elsewhere
      // it is plain text: x"y stays x"y, and text after a closing quote is joined on, "a"tail
      // giving atail.
      wasQuoted = false;
    } else if (c == u'"' && field.isEmpty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else {
      field += c;
    }
  }
  // The last field has no comma to end it. This also keeps the empty field after a trailing comma
  // and the text of a quote never closed.
  out.append(field);
  return out;
}

}  // namespace

TEST(UtdfDataLine, SplitLinesGiveTheFieldsReadByHand) {
  const char* const lines[] = {"a,b,c",
                               "a,,c,",
                               ",",
                               ",,",
                               "  1 , 2.5 ,x y",
                               "\"quoted, with comma\",2",
                               "\"say \"\"hi\"\"\",end",
                               "\"open",
                               "\"a\"tail,b",
                               "x\"y,z",
                               "\"\",\"\",",
                               "RECORDNAME,INTID,1,2,3,4,5,6,7,8,9,10,11,12",
                               "Lanes,101,2,,1,,,,,3,\"Main St, North\",,"};
  // Expected values are computed, not listed, so a new sample line needs only its text.
  for (const char* l : lines) {
    const QString line = QString::fromLatin1(l);
    EXPECT_EQ(SplitUtdfCommaLine(line), splitByHand(line)) << l;
  }
  EXPECT_TRUE(SplitUtdfCommaLine(QString()).isEmpty());
}
