// A protected left whose split is shorter than its yellow and all-red (a
// signal at a short local cycle with small lefts) leaves no green to write:
// the export's "MaxGreen" cell stays empty, and its start and end still time
// the phase. Read back, the phase keeps running, so a second export writes
// the same bytes. Through dgmtool.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfToolRun.h"

// Named: the test programs are built as unity files.
namespace shortlefttrip {

using corridorcheck::Cell;
using corridorcheck::Parse;

// Signal 1 leads its lefts (westbound in 1, eastbound in 5) before the
// Main Street throughs, the avenue in 4 and 8; signal 2 is plain. The file
// times the phases by start and end alone (no green records), as a file
// from a tool that keeps no maximum greens does.
QString shape(double cycle, double left, double yellow, double allRed) {
  utdfsmall::Signal s = utdfsmall::PlainSignal(1);
  s.cycle = cycle;
  const double main = (cycle - left) * 0.55, avenue = cycle - left - main;
  s.phases = {{1, 111, left, 0, yellow, allRed},       {2, 112, main, left, yellow, allRed},
              {5, 121, left, 0, yellow, allRed},       {6, 122, main, left, yellow, allRed},
              {4, 211, avenue, left + main, yellow, allRed}, {8, 221, avenue, left + main, yellow, allRed}};
  s.lanes[QStringLiteral("WBL")] = {1, 1};
  s.lanes[QStringLiteral("EBL")] = {1, 5};
  utdfsmall::Signal other = utdfsmall::PlainSignal(2);
  other.cycle = cycle;
  for (utdfsmall::Phase& p : other.phases) {
    p.split *= cycle / 90;
    p.start *= cycle / 90;
  }
  QStringList lines = utdfsmall::Corridor{{s, other}}.text().split(QStringLiteral("\r\n"));
  lines.removeIf([](const QString& l) { return l.startsWith(QStringLiteral("MaxGreen,")); });
  return lines.join(QStringLiteral("\r\n"));
}

TEST(UtdfShortLeftTrip, ALeftShorterThanItsClearanceKeepsRunningThroughASecondTrip) {
  const struct {
    const char* name;
    double cycle, left, yellow, allRed;
  } cases[] = {
      {"4.8 s of a 90 s cycle, 5 s clearance", 90, 4.8, 4, 1},
      {"5 s of a 40 s cycle, 5.5 s clearance", 40, 5, 4, 1.5},
      {"split equal to its clearance", 60, 5, 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const utdftool::Trips t = utdftool::trips(shape(c.cycle, c.left, c.yellow, c.allRed), dir.path());
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    const corridorcheck::Table first = Parse(t.first), second = Parse(t.second);
    for (int p : {1, 5}) {
      const QString d = QStringLiteral("D%1").arg(p);
      SCOPED_TRACE(d.toStdString());
      // What the shape is for: the first export times the left, with no green.
      bool present = false;
      EXPECT_NEAR(Cell(first, "Phases", "BRP", 1, d), p == 1 ? 111 : 121, 0.01);
      const double start = Cell(first, "Phases", "Start", 1, d), end = Cell(first, "Phases", "End", 1, d);
      EXPECT_NEAR(std::fmod(end - start + c.cycle, c.cycle), c.left, 0.051);
      Cell(first, "Phases", "MaxGreen", 1, d, &present);
      EXPECT_FALSE(present) << "a green of " << Cell(first, "Phases", "MaxGreen", 1, d);
      // Read back, the left still runs in its place and times.
      EXPECT_EQ(Cell(second, "Phases", "BRP", 1, d), Cell(first, "Phases", "BRP", 1, d));
      EXPECT_EQ(Cell(second, "Phases", "Start", 1, d), start);
      EXPECT_EQ(Cell(second, "Phases", "End", 1, d), end);
    }
    EXPECT_TRUE(t.second == t.first) << "first export:\n"
                                     << t.first.toStdString() << "\nsecond export:\n"
                                     << t.second.toStdString() << "\nsaid:\n"
                                     << t.said.toStdString();
  }
}

}  // namespace shortlefttrip
