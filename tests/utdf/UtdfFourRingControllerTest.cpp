// Controllers of two nodes whose second node's lanes run phases of rings 3
// and 4 (the first node's running rings 1 and 2), as another tool writes a
// cluster of signals on one controller: through dgmtool, with the
// approaches labelled either way, the document's own export merged back
// changes no byte of the diagram file, and imported and exported again it
// writes the same bytes, with every phase the file times. The second node
// may hold an exclusive pedestrian pair of its own (a HOLD) in its rings;
// the pair is its, with the split and clearance the file gives it.
#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "tests/common/TestSupport.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfSmallCorridor.h"
#include "tests/utdf/UtdfToolRun.h"

namespace fourringctl {

struct FourRingShape {
  const char* name;
  double cycle;
  std::vector<utdfsmall::Phase> phases;  // the controller's, both nodes' phases
  std::map<QString, std::pair<int, int>> memberLanes;
  std::vector<int> pedestrians;  // an exclusive pedestrian pair, walk 7 s, flashing don't walk 11 s
  // The first node's lanes, where they are not the plain 2, 6, 4 and 8.
  std::map<QString, std::pair<int, int>> firstLanes = {};
};

// Signal 1 runs Main Street in 2 and 6 (40 s) and its avenue in 4 and 8
// (50 s) of a 90 s cycle; signal 2, on its controller, runs its lanes in
// phases of rings 3 and 4.
const std::vector<utdfsmall::Phase> kFirstNode = {
    {2, 111, 40, 0}, {6, 121, 40, 0}, {4, 211, 50, 40}, {8, 221, 50, 40}};

std::vector<utdfsmall::Phase> withFirstNode(std::vector<utdfsmall::Phase> member) {
  std::vector<utdfsmall::Phase> all = kFirstNode;
  all.insert(all.end(), member.begin(), member.end());
  return all;
}

const FourRingShape kRingShapes[] = {
    {"the second node's streets in rings 3 and 4 beside the first's",
     90,
     withFirstNode({{10, 131, 40, 0}, {14, 141, 40, 0}, {12, 231, 50, 40}, {16, 241, 50, 40}}),
     {{QStringLiteral("EBT"), {2, 10}},
      {QStringLiteral("WBT"), {2, 14}},
      {QStringLiteral("SBT"), {1, 12}},
      {QStringLiteral("NBT"), {1, 16}}},
     {}},
    {"the second node's lead lefts in rings 3 and 4",
     90,
     withFirstNode({{9, 131, 15, 0},
                    {10, 132, 25, 15},
                    {13, 141, 15, 0},
                    {14, 142, 25, 15},
                    {12, 231, 50, 40},
                    {16, 241, 50, 40}}),
     {{QStringLiteral("WBL"), {1, 9}},
      {QStringLiteral("EBT"), {2, 10}},
      {QStringLiteral("EBL"), {1, 13}},
      {QStringLiteral("WBT"), {2, 14}},
      {QStringLiteral("SBT"), {1, 12}},
      {QStringLiteral("NBT"), {1, 16}}},
     {}},
    {"the second node's barrier 10 s after the first's",
     90,
     withFirstNode({{10, 131, 50, 0}, {14, 141, 50, 0}, {12, 231, 40, 50}, {16, 241, 40, 50}}),
     {{QStringLiteral("EBT"), {2, 10}},
      {QStringLiteral("WBT"), {2, 14}},
      {QStringLiteral("SBT"), {1, 12}},
      {QStringLiteral("NBT"), {1, 16}}},
     {}},
    {"a lag left of the second node in ring 4 alone",
     90,
     withFirstNode({{10, 131, 40, 0}, {14, 141, 25, 0}, {13, 142, 15, 25}, {12, 231, 50, 40}, {16, 241, 50, 40}}),
     {{QStringLiteral("EBT"), {2, 10}},
      {QStringLiteral("WBT"), {2, 14}},
      {QStringLiteral("EBL"), {1, 13}},
      {QStringLiteral("SBT"), {1, 12}},
      {QStringLiteral("NBT"), {1, 16}}},
     {}},
    // The second node's Main Street runs the first's 2 and 6, its avenue
    // 3 beside the first's avenue, the file coding it in the first's ring 2
    // (the export writes it in a ring of its own, 3 or 4).
    {"the second node's avenue in ring 2 beside the first's",
     90,
     withFirstNode({{3, 221, 50, 40}}),
     {{QStringLiteral("EBT"), {2, 2}},
      {QStringLiteral("WBT"), {2, 6}},
      {QStringLiteral("SBT"), {1, 3}},
      {QStringLiteral("NBT"), {1, 3}}},
     {}},
    {"the second node's avenue in 3 and 7, coded in rings 2 and 1, beside the first's",
     90,
     withFirstNode({{3, 221, 50, 40}, {7, 211, 50, 40}}),
     {{QStringLiteral("EBT"), {2, 2}},
      {QStringLiteral("WBT"), {2, 6}},
      {QStringLiteral("SBT"), {1, 3}},
      {QStringLiteral("NBT"), {1, 7}}},
     {}},
    // A controller of one ring: the first node runs Main Street in 2 and
    // its avenue in 4; the second node's avenue runs 3 and 7 (25 s each)
    // beside 4, the file coding them in rings 1 and 2.
    {"a one-ring controller, the second node's avenue in 3 and 7 beside the first's",
     90,
     {{2, 111, 40, 0}, {4, 211, 50, 40}, {3, 212, 25, 40}, {7, 222, 25, 40}},
     {{QStringLiteral("EBT"), {2, 2}},
      {QStringLiteral("WBT"), {2, 2}},
      {QStringLiteral("SBT"), {1, 3}},
      {QStringLiteral("NBT"), {1, 7}}},
     {},
     {{QStringLiteral("EBT"), {2, 2}},
      {QStringLiteral("WBT"), {2, 2}},
      {QStringLiteral("SBT"), {1, 4}},
      {QStringLiteral("NBT"), {1, 4}}}},
};

// The second node's exclusive pedestrian pair (a HOLD) in its rings.
const FourRingShape kPairShapes[] = {
    // The second node's Main Street runs the first's 2 and 6; its avenue
    // 3 and 7 (27 s) in rings 3 and 4 beside the first's avenue, then its
    // pedestrian pair 12 and 16 (23 s, clearing 7 s and 6 s).
    {"a pedestrian pair of the second node after its avenue",
     90,
     withFirstNode({{3, 231, 27, 40}, {7, 241, 27, 40}, {12, 232, 23, 67, 7, 6}, {16, 242, 23, 67, 7, 6}}),
     {{QStringLiteral("EBT"), {2, 2}},
      {QStringLiteral("WBT"), {2, 6}},
      {QStringLiteral("SBT"), {1, 3}},
      {QStringLiteral("NBT"), {1, 7}}},
     {12, 16}},
    {"a pedestrian pair of the second node leading its avenue",
     90,
     withFirstNode({{12, 231, 23, 40, 7, 6}, {16, 241, 23, 40, 7, 6}, {3, 232, 27, 63}, {7, 242, 27, 63}}),
     {{QStringLiteral("EBT"), {2, 2}},
      {QStringLiteral("WBT"), {2, 6}},
      {QStringLiteral("SBT"), {1, 3}},
      {QStringLiteral("NBT"), {1, 7}}},
     {12, 16}},
    {"a pedestrian pair of the second node numbered the other way round",
     90,
     withFirstNode({{3, 231, 27, 40}, {7, 241, 27, 40}, {13, 242, 23, 67, 7, 6}, {14, 232, 23, 67, 7, 6}}),
     {{QStringLiteral("EBT"), {2, 2}},
      {QStringLiteral("WBT"), {2, 6}},
      {QStringLiteral("SBT"), {1, 3}},
      {QStringLiteral("NBT"), {1, 7}}},
     {13, 14}},
    // Its pair 11 and 15 (15 s) leads its Main Street, 10 and 14, in rings
    // 3 and 4; its avenue runs 12 and 16.
    {"a pedestrian pair of the second node leading its Main Street",
     90,
     withFirstNode({{11, 131, 15, 0, 7, 6},
                    {15, 141, 15, 0, 7, 6},
                    {10, 132, 25, 15},
                    {14, 142, 25, 15},
                    {12, 231, 50, 40},
                    {16, 241, 50, 40}}),
     {{QStringLiteral("EBT"), {2, 10}},
      {QStringLiteral("WBT"), {2, 14}},
      {QStringLiteral("SBT"), {1, 12}},
      {QStringLiteral("NBT"), {1, 16}}},
     {11, 15}},
    // Its Main Street in 10 and 14, its avenue 12 and 16 (27 s), then its
    // pair 11 and 15.
    {"a pedestrian pair of the second node, all its phases in rings 3 and 4",
     90,
     withFirstNode({{10, 131, 40, 0},
                    {14, 141, 40, 0},
                    {12, 231, 27, 40},
                    {16, 241, 27, 40},
                    {11, 232, 23, 67, 7, 6},
                    {15, 242, 23, 67, 7, 6}}),
     {{QStringLiteral("EBT"), {2, 10}},
      {QStringLiteral("WBT"), {2, 14}},
      {QStringLiteral("SBT"), {1, 12}},
      {QStringLiteral("NBT"), {1, 16}}},
     {11, 15}},
};

QString shapeText(const FourRingShape& s) {
  utdfsmall::Signal c = utdfsmall::PlainSignal(1), m = utdfsmall::PlainSignal(2);
  c.cycle = m.cycle = s.cycle;
  c.phases = s.phases;
  if (!s.firstLanes.empty()) c.lanes = s.firstLanes;
  m.timed = false;
  m.lanes = s.memberLanes;
  utdfsmall::Corridor corridor{{c, m}};
  corridor.phaseColumns = 16;
  QString t = corridor.text();
  t.replace(QStringLiteral("Node 1,1,0"), QStringLiteral("Node 1,1,2\r\nNode 2,1,0"));
  if (!s.pedestrians.empty()) {
    QStringList walk{QStringLiteral("Walk"), QStringLiteral("1")}, dontWalk{QStringLiteral("DontWalk"), QStringLiteral("1")};
    for (int p = 1; p <= corridor.phaseColumns; ++p) {
      const bool ped = std::find(s.pedestrians.begin(), s.pedestrians.end(), p) != s.pedestrians.end();
      walk << (ped ? QStringLiteral("7") : QString());
      dontWalk << (ped ? QStringLiteral("11") : QString());
    }
    t.replace(QStringLiteral("\r\nStart,1,"), QStringLiteral("\r\n") + walk.join(QLatin1Char(',')) + QStringLiteral("\r\n") +
                                                 dontWalk.join(QLatin1Char(',')) + QStringLiteral("\r\nStart,1,"));
  }
  return t;
}

// What a written file loses or changes of the shape: a phase the file times
// that the written controller does not (a pedestrian pair keeps one of its
// two phases), and the kept pedestrian phase's split and clearance.
QStringList writtenFaults(const QString& written, const FourRingShape& s) {
  QStringList faults;
  const corridorcheck::Table t = corridorcheck::Parse(written);
  std::set<int> timed;
  for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(t, 1))
    if (p.split > 0.05) timed.insert(p.number);
  int pedestriansKept = 0;
  for (const utdfsmall::Phase& p : s.phases) {
    const bool ped = std::find(s.pedestrians.begin(), s.pedestrians.end(), p.number) != s.pedestrians.end();
    if (!timed.count(p.number)) {
      if (!ped) faults << QStringLiteral("phase %1 is not written").arg(p.number);
      continue;
    }
    if (!ped) continue;
    ++pedestriansKept;
    const QString d = QStringLiteral("D%1").arg(p.number);
    bool present = false;
    const double yellow = corridorcheck::Cell(t, "Phases", "Yellow", 1, d, &present);
    const double allRed = corridorcheck::Cell(t, "Phases", "AllRed", 1, d);
    if (!present || std::fabs(yellow - p.yellow) > 0.05 || std::fabs(allRed - p.allRed) > 0.05)
      faults << QStringLiteral("pedestrian phase %1 clears %2/%3 s, not %4/%5")
                    .arg(p.number)
                    .arg(yellow)
                    .arg(allRed)
                    .arg(p.yellow)
                    .arg(p.allRed);
    for (const corridorcheck::PhaseTime& w : corridorcheck::Phases(t, 1))
      if (w.number == p.number && std::fabs(w.split - p.split) > 0.05)
        faults << QStringLiteral("pedestrian phase %1 has a split of %2 s, not %3").arg(p.number).arg(w.split).arg(p.split);
  }
  if (!s.pedestrians.empty() && pedestriansKept != 1)
    faults << QStringLiteral("%1 phases of the pedestrian pair are written, not one").arg(pedestriansKept);
  return faults;
}

// Each shape, with the approaches labelled either way: imported, exported,
// merged back into the diagram file (its plain copy, byte for byte), and
// imported and exported again (the same bytes), each export writing every
// phase the file times.
template <size_t N>
void tripAndMergeEach(const FourRingShape (&shapes)[N]) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const utdftool::Labels labels : {utdftool::Labels::Cardinal, utdftool::Labels::InterCardinal}) {
    SCOPED_TRACE(utdftool::LabelsName(labels));
    const QStringList with = utdftool::LabelSettings(labels, dir.path());
    for (const FourRingShape& s : shapes) {
      SCOPED_TRACE(s.name);
      const QString work = dir.filePath(QString::fromLatin1(utdftool::LabelsName(labels)) + QLatin1Char('-') +
                                        QString::fromLatin1(s.name).replace(u' ', u'-').remove(u',').remove(u'\''));
      ASSERT_TRUE(QDir().mkpath(work));
      const utdftool::OwnExportMergeTrip t = utdftool::runOwnExportMergeTrip(work, shapeText(s), with);
      ASSERT_TRUE(t.written);
      ASSERT_TRUE(t.imported) << t.said.toStdString();
      ASSERT_TRUE(t.exported) << t.said.toStdString();
      ASSERT_TRUE(t.copied) << t.said.toStdString();
      ASSERT_TRUE(t.mergedBack) << t.mergeSaid.toStdString();
      ASSERT_FALSE(t.kept.isEmpty());
      EXPECT_TRUE(t.mergedBytes == t.kept)
          << "the merge of the document's own export changed the diagram file: "
          << testsupport::firstDifference(t.kept, t.mergedBytes) << "\nthe merge said:\n"
          << t.mergeSaid.toStdString();
      ASSERT_TRUE(t.reimported) << t.secondSaid.toStdString();
      ASSERT_TRUE(t.reexported) << t.secondSaid.toStdString();
      const QString one = utdftool::readText(t.first), two = utdftool::readText(t.second);
      EXPECT_EQ(one.toStdString(), two.toStdString()) << "the second export differs; the second trip said:\n"
                                                      << t.secondSaid.toStdString();
      for (const QString& written : {one, two}) {
        const QStringList faults = writtenFaults(written, s);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString() << "\nthe first trip said:\n"
                                      << t.said.toStdString();
      }
    }
  }
}

}  // namespace fourringctl

TEST(UtdfFourRingController, RingsBeyondTheControllersMergeBackUnchangedAndASecondTripWritesTheSameBytes) {
  fourringctl::tripAndMergeEach(fourringctl::kRingShapes);
}

TEST(UtdfFourRingController, ASecondNodesPedestrianPairMergesBackUnchangedAndASecondTripWritesTheSameBytes) {
  fourringctl::tripAndMergeEach(fourringctl::kPairShapes);
}
