// A diamond interchange run by one controller, as the other tool writes it:
// the western node's westbound through runs phase 6 and then phase 3 with
// its left turn (its lanes list 3, 6), the eastern node's eastbound through
// runs phase 4 and then phase 2 (listed 2, 4) while its second ring idles
// and then runs 5 and 6; phase 3 is the western node's left turn and the
// eastern node's off-ramp, in barrier 2. Taken through `dgmtool import-utdf`
// and `dgmtool utdf` twice: one controller with the file's cycle, offset,
// splits, starts and barrier-ring positions, the lanes running the file's
// phases, and the same text on the second trip, with the offset referenced
// to the begin or to the end of the green of phases 2 and 6.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfToolRun.h"

namespace diamondcontroller {

using utdfcorridor::readText;
using utdfcorridor::writeText;

using utdftool::dgmtool;

using utdfshape::Diamond;
using utdfshape::diamondFile;
using utdfshape::startsOf;

// The phases a lane group's Phase cells name, as a set.
std::set<int> lanePhases(const corridorcheck::Table& t, int id, const char* column) {
  std::set<int> out;
  for (int k = 1; k <= 4; ++k) {
    const int p = int(corridorcheck::Cell(t, "Lanes", QStringLiteral("Phase%1").arg(k).toLatin1().constData(), id,
                                          QString::fromLatin1(column)));
    if (p > 0) out.insert(p);
  }
  return out;
}

}  // namespace diamondcontroller

using namespace diamondcontroller;

TEST(UtdfDiamondController, BothNodesKeepTheControllersTimingsBarriersAndTheirLanesPhases) {
  const Diamond shapes[] = {
      {100, 10, 45, 30, 25, 20, 25},
      {120, 37.5, 52.5, 38, 29.5, 24, 28.5},
      {100, 10, 45, 30, 25, 20, 25, true},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int n = 0;
  for (const Diamond& k : shapes) {
    SCOPED_TRACE("cycle " + std::to_string(k.cycle) + (k.endOfGreen ? ", end of green" : ", begin of green"));
    const QString work = dir.filePath(QString::number(n++));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString input = diamondFile(k);
    const QString in = work + QStringLiteral("/in.csv"), a = work + QStringLiteral("/a.Dgm"),
                  b = work + QStringLiteral("/b.Dgm"), first = work + QStringLiteral("/first.csv"),
                  second = work + QStringLiteral("/second.csv");
    QString said, again;
    ASSERT_TRUE(writeText(in, input));
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), in, a}, &said) &&
                dgmtool({QStringLiteral("utdf"), a, first}, &said))
        << said.toStdString();
    ASSERT_TRUE(dgmtool({QStringLiteral("import-utdf"), first, b}, &again) &&
                dgmtool({QStringLiteral("utdf"), b, second}, &again))
        << again.toStdString();
    const QString t1 = readText(first), t2 = readText(second);
    // Cycle, offset, every split and start; both exports the same text.
    const corridorcheck::Outcome o = corridorcheck::Compare(input, t1, t2, said);
    EXPECT_TRUE(o.faults.isEmpty()) << o.faults.join(QStringLiteral("\n")).toStdString() << "\n" << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("left out"))) << said.toStdString();
    const corridorcheck::Table file = corridorcheck::Parse(input);
    for (const QString* text : {&t1, &t2}) {
      const corridorcheck::Table out = corridorcheck::Parse(*text);
      EXPECT_EQ(corridorcheck::Controllers(out), std::vector<int>{21});
      EXPECT_EQ(corridorcheck::ControllerOf(out, 22), 21);
      for (int p = 2; p <= 6; ++p) {
        const QString d = QStringLiteral("D%1").arg(p);
        EXPECT_EQ(corridorcheck::Cell(out, "Phases", "BRP", 21, d), corridorcheck::Cell(file, "Phases", "BRP", 21, d))
            << "phase " << p;
      }
      for (const auto& [id, column] : {std::pair{21, "WBT"}, std::pair{22, "EBT"}, std::pair{21, "EBT"},
                                       std::pair{22, "WBT"}, std::pair{21, "WBL"}, std::pair{22, "EBL"}})
        EXPECT_EQ(lanePhases(out, id, column), lanePhases(file, id, column)) << "#" << id << " " << column;
    }
  }
}
