// A combined file whose external nodes have node rows but no [Links] rows
// of their own: only the signals' rows link to them, and the signals link
// one another. The artery is built from the signals' own links, through
// `dgmtool import-utdf` and `dgmtool utdf` twice.
#include <gtest/gtest.h>

#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfToolRun.h"

namespace externalswithoutlinks {

// Three plain signals on Main Street with every link row of the external
// nodes given left out.
QString corridorWithout(const QSet<int>& left) {
  const utdfsmall::Corridor c{{utdfsmall::PlainSignal(1), utdfsmall::PlainSignal(2), utdfsmall::PlainSignal(3)}};
  const QString text = c.text();
  QStringList out;
  bool links = false;
  for (const QString& line : text.split(QStringLiteral("\r\n"))) {
    if (line.startsWith(QLatin1Char('['))) links = line == QStringLiteral("[Links]");
    const QStringList cells = line.split(QLatin1Char(','));
    if (links && cells.size() > 2 && left.contains(cells[1].toInt())) continue;
    out << line;
  }
  return out.join(QStringLiteral("\r\n"));
}

}  // namespace externalswithoutlinks

TEST(UtdfExternalsWithoutLinks, TheArteryIsBuiltFromTheSignalsOwnLinks) {
  struct Case {
    const char* name;
    QSet<int> left;  // external nodes without link rows
  };
  const Case cases[] = {
      {"every external node", {90, 91, 100, 101, 110, 111, 120, 121}},
      {"Main Street's ends", {90, 91}},
      {"the west end", {90}},
      {"the avenues' ends", {100, 101, 110, 111, 120, 121}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString input = externalswithoutlinks::corridorWithout(k.left);
    for (int id : k.left) ASSERT_FALSE(input.contains(QStringLiteral("Up ID,%1,").arg(id))) << id;
    const utdftool::Trips t = utdftool::trips(input, dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    EXPECT_FALSE(t.said.contains(QStringLiteral("No artery can be made"))) << t.said.toStdString();
    // Every signal is on the artery with its timing, in the file's order.
    const corridorcheck::Table first = corridorcheck::Parse(t.first);
    for (int id : {1, 2, 3}) {
      bool present = false;
      EXPECT_NEAR(corridorcheck::Cell(first, "Timeplans", "Cycle Length", id, QStringLiteral("DATA"), &present), 90,
                  0.05)
          << "signal " << id;
      EXPECT_TRUE(present) << "signal " << id;
      EXPECT_NEAR(corridorcheck::Cell(first, "Phases", "MaxGreen", id, QStringLiteral("D2"), &present), 40, 0.05)
          << "signal " << id;
    }
    // Signal 2 lies between 1 and 3 on Main Street, 1320 ft from each.
    bool present = false;
    EXPECT_EQ(corridorcheck::Cell(first, "Links", "Up ID", 2, QStringLiteral("EB"), &present), 1);
    EXPECT_EQ(corridorcheck::Cell(first, "Links", "Up ID", 2, QStringLiteral("WB"), &present), 3);
    EXPECT_EQ(t.second.toStdString(), t.first.toStdString());
  }
}
