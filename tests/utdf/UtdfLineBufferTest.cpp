// The writers' row of cells and their buffer of lines against the forms they
// replace: a list of cells joined, and a list of lines each encoded and ended.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "utdf/UtdfBasicTable.h"
#include "utdf/UtdfText.h"

TEST(UtdfRow, JoinsItsCellsAsAListOfCellsDoes) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, const char*>> puts;  // column, cell
  };
  const std::vector<Case> cases = {
      {"in order", {{1, "7,"}, {2, "Lanes,"}, {3, "2,"}}},
      {"out of order", {{3, "c,"}, {1, "a,"}, {2, "b,"}}},
      {"a cell written again", {{2, ","}, {1, "9,"}, {2, "12.5,"}, {2, "*3,"}}},
      {"columns never written", {{5, "e,"}, {2, "b,"}}},
      {"an empty cell over a full one", {{1, "x,"}, {1, ""}, {2, "y,"}}},
      {"blank aligned cells", {{1, "AM   "}, {3, "   PM"}, {2, "      "}}},
      {"nothing", {}},
      {"column 0 is no column", {{0, "lost,"}, {1, "kept,"}}},
  };
  TUtdfRow row;  // kept from case to case, as the writers keep theirs
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QStringList cells;
    row.Clear();
    for (const auto& [column, text] : c.puts) {
      row.Put(column, QString::fromLatin1(text));
      if (column < 1) continue;
      while (cells.size() < column) cells.append(QString());
      cells[column - 1] = QString::fromLatin1(text);
    }
    QString line = QStringLiteral("before|");
    row.AppendTo(line);
    EXPECT_EQ(line, QStringLiteral("before|") + cells.join(QString()));
    for (qsizetype k = 0; k < cells.size(); ++k) EXPECT_EQ(row.Cell(int32_t(k + 1)), cells.at(k)) << k + 1;
  }
}

TEST(UtdfLineBuffer, EncodesAndListsTheLinesAsEachLineAlone) {
  const std::vector<QStringList> cases = {
      {},
      {QString()},
      {QStringLiteral("[Network]"), QString(), QStringLiteral("1,2,,")},
      {QStringLiteral("Caf\u00e9 \u20ac \u0160 \u2122"), QStringLiteral("\u4e2d\u6587"), QStringLiteral("\u0081\u00ff")},
      {QStringLiteral("a line\nwith a break"), QStringLiteral("\r"), QString()},
  };
  for (const QStringList& lines : cases) {
    SCOPED_TRACE(lines.join(u'|').toStdString());
    TUtdfLineBuffer buffer;
    for (const QString& l : lines) buffer.Append(l);
    QByteArray expected;
    for (const QString& l : lines) expected += EncodeWindows1252(l) + "\r\n";
    EXPECT_EQ(buffer.ToWindows1252(), expected);
    EXPECT_EQ(buffer.ToStringList(), lines);
    ASSERT_EQ(buffer.Count(), lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) EXPECT_EQ(buffer.Line(i), lines.at(i));
    if (!lines.isEmpty()) EXPECT_EQ(buffer.ToStringList(1), lines.mid(1));
  }
}
