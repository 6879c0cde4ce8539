// The column readers of the text formats: numbers and labels by column, the
// messages of missing and unreadable columns, and the line reader that skips
// blank and comment lines.
#include <gtest/gtest.h>

#include <QBuffer>

#include "documents/DelimitedColumns.h"

namespace {

// The message a reader raised ("" when it raised none).
template <class Read>
QString ColumnError(Read&& read) {
  try {
    read();
  } catch (const EColumnInvalid& e) {
    return e.message();
  }
  return {};
}

}  // namespace

TEST(DelimitedColumns, Numbers) {
  struct Case {
    const char* line;
    int column;
    double value;
  } cases[] = {
      {"  12.5, 7", 1, 12.5}, {"  12.5, 7", 2, 7},   {"1.5d3", 1, 1500},
      {"1.5D3", 1, 1500},     {"2 1.5d-1", 2, 0.15}, {"*4 5", 1, 4},  // one ignored lead character
      {"!-3.25,8", 1, -3.25}, {"1\t2\t3", 3, 3},     {"1e2,2", 1, 100},
  };
  for (const Case& c : cases) {
    double v = -1;
    GetNumberFromColumn(QString::fromLatin1(c.line), c.column, v);
    EXPECT_DOUBLE_EQ(v, c.value) << c.line << " column " << c.column;
  }
  // Column 0 leaves the value alone.
  double untouched = 42;
  GetNumberFromColumn(QStringLiteral("1 2"), 0, untouched);
  EXPECT_EQ(untouched, 42);
}

// A missing column and a field that is not a number raise, with the line or
// its rest cut to 75 characters, and leave 0.
TEST(DelimitedColumns, NumberErrors) {
  const QString longLine = QStringLiteral("1 x") + QString(100, QLatin1Char('y'));
  struct Case {
    QString line;
    int column;
    QString message;
  } cases[] = {
      {QStringLiteral("  12.5, 7"), 3, QStringLiteral("Column #3 does not exist in line \r\n\t  12.5, 7")},
      // A line that ends in blanks has no column after its last field.
      {QStringLiteral("5 6   "), 3, QStringLiteral("Column #3 does not exist in line \r\n\t5 6   ")},
      {QStringLiteral(""), 1, QStringLiteral("Column #1 does not exist in line \r\n\t")},
      {QStringLiteral("x"), 1, QStringLiteral("Invalid character \"x\".\r\nCannot convert to number.")},
      // Only a comma right after a field separates; one after a blank starts a field.
      {QStringLiteral("1,2 , 3"), 3, QStringLiteral("Invalid character \", 3\".\r\nCannot convert to number.")},
      {QStringLiteral("4 nan"), 2, QStringLiteral("Invalid character \"nan\".\r\nCannot convert to number.")},
      {QStringLiteral("4 inf"), 2, QStringLiteral("Invalid character \"inf\".\r\nCannot convert to number.")},
      {longLine, 2, QStringLiteral("Invalid character \"%1\".\r\nCannot convert to number.").arg(longLine.mid(2, 75))},
      {longLine, 3, QStringLiteral("Column #3 does not exist in line \r\n\t%1").arg(longLine.left(75))},
  };
  for (const Case& c : cases) {
    double v = 9;
    EXPECT_EQ(ColumnError([&] { GetNumberFromColumn(c.line, c.column, v); }), c.message) << c.line.toStdString();
    EXPECT_EQ(v, 0) << c.line.toStdString();
  }
}

// A decimal comma is a column separator, never part of a number: "1,5" is
// two columns whatever the user's locale.
TEST(DelimitedColumns, DecimalPointOnly) {
  double a = 0, b = 0;
  GetNumberFromColumn(QStringLiteral("1,5"), 1, a);
  GetNumberFromColumn(QStringLiteral("1,5"), 2, b);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 5);
}

TEST(DelimitedColumns, Integers) {
  int v = 0;
  GetIntegerFromColumn(QStringLiteral("7 2.5 3.5"), 2, v);
  EXPECT_EQ(v, 2);  // halves to even
  GetIntegerFromColumn(QStringLiteral("7 2.5 3.5"), 3, v);
  EXPECT_EQ(v, 4);
  EXPECT_FALSE(ColumnError([&] { GetIntegerFromColumn(QStringLiteral("1e12"), 1, v); }).isEmpty());
  EXPECT_EQ(v, 0);
}

TEST(DelimitedColumns, Labels) {
  const QString longText = QString(100, QLatin1Char('L'));
  struct Case {
    QString line;
    int column;
    QString label;
  } cases[] = {
      {QStringLiteral("\"Main St\" \"First Ave\""), 2, QStringLiteral("First Ave")},
      {QStringLiteral("\"Main St\" \"First Ave\""), 1, QStringLiteral("Main St")},
      {QStringLiteral("'Elm'"), 1, QStringLiteral("Elm")},
      {QStringLiteral("\"O'Hare\" 'x'"), 1, QStringLiteral("O'Hare")},  // the first quote decides
      {QStringLiteral("'Say \"hi\"'"), 1, QStringLiteral("Say \"hi\"")},
      {QStringLiteral("\"open to the end"), 1, QStringLiteral("open to the end")},
      {QStringLiteral("A\tB,C"), 2, QStringLiteral("B,C")},  // a tab in the line wins over commas
      {QStringLiteral("A\tB,C"), 1, QStringLiteral("A")},
      {QStringLiteral("A,B,C"), 3, QStringLiteral("C")},
      {QStringLiteral("A,B,C"), 2, QStringLiteral("B")},
      {QStringLiteral("\"") + longText + QStringLiteral("\""), 1, longText.left(80)},
      {longText, 1, longText.left(80)},
  };
  for (const Case& c : cases) {
    QString label = QStringLiteral("old");
    GetLabelFromColumn(c.line, c.column, label);
    EXPECT_EQ(label, c.label) << c.line.toStdString() << " column " << c.column;
  }
}

TEST(DelimitedColumns, LabelErrors) {
  const QString longLine = QString(90, QLatin1Char('a'));
  struct Case {
    QString line;
    int column;
    QString message;
  } cases[] = {
      {QStringLiteral("\"A\" \"B\""), 3,
       QStringLiteral("Column #3 does not exist in line \r\n\t\"A\" \"B\"\nText has only 2 columns.")},
      {QStringLiteral("A"), 3, QStringLiteral("Column #3 does not exist in line \r\n\tA\nText is missing quotes.")},
      {QStringLiteral("A,B"), 3,
       QStringLiteral("Column #3 does not exist in line \r\n\tA,B\nText has only 2 columns.")},
      {QString(), 1, QStringLiteral("Column #1 does not exist in line \r\n\t\nText has only 0 columns.")},
      {longLine, 2,
       QStringLiteral("Column #2 does not exist in line \r\n\t%1...\nText has only 1 columns.").arg(longLine.left(79))},
  };
  for (const Case& c : cases) {
    QString label = QStringLiteral("old");
    EXPECT_EQ(ColumnError([&] { GetLabelFromColumn(c.line, c.column, label); }), c.message) << c.line.toStdString();
    EXPECT_TRUE(label.isEmpty());
  }
}

// Blank and comment lines are skipped; the result tells whether more
// follows, so the last line comes with false.
TEST(DelimitedColumns, LongStrings) {
  QByteArray text("* comment\r\n\r\nfirst 1\r\n*another\nsecond \xc3\xa9\r\nlast \xe9");
  QBuffer f(&text);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QString s;
  EXPECT_TRUE(GetLongString(f, s));
  EXPECT_EQ(s, QStringLiteral("first 1"));
  EXPECT_TRUE(GetLongString(f, s));
  EXPECT_EQ(s, QStringLiteral("second \u00e9"));
  EXPECT_FALSE(GetLongString(f, s));
  EXPECT_EQ(s, QStringLiteral("last \u00e9"));  // 8-bit when not UTF-8
  EXPECT_FALSE(GetLongString(f, s));
  EXPECT_TRUE(s.isEmpty());

  QByteArray onlyComments("*a\r\n\r\n*b\r\n");
  QBuffer g(&onlyComments);
  ASSERT_TRUE(g.open(QIODevice::ReadOnly));
  EXPECT_FALSE(GetLongString(g, s));
  EXPECT_TRUE(s.isEmpty());
}

TEST(DelimitedColumns, CharacterClasses) {
  for (char c : {' ', '\t', '\r', '\n', '\v', '\f', ','}) EXPECT_TRUE(IsColumnDelimiter(QLatin1Char(c))) << int(c);
  for (char c : {'a', '.', '*', ';', '"'}) EXPECT_FALSE(IsColumnDelimiter(QLatin1Char(c))) << c;
  for (char c : {' ', '\t', '*', '!', '&'}) EXPECT_TRUE(IsIgnoredChar(QLatin1Char(c))) << c;
  for (char c : {',', '1', '#', '\r'}) EXPECT_FALSE(IsIgnoredChar(QLatin1Char(c))) << c;
}
