// Junctions of more legs than an intersection holds: the import keeps two
// streets and leaves the other legs out, and the phases only those legs run
// come back in the export with the times the file gave them (split, start,
// clearance, minimums, walk times, actuated settings, ring and barrier),
// through the diagram file and `dgmtool` twice with the second export the
// same text; an exclusive pedestrian phase stays one; a split edit in the
// real window leaves them as they were, and so does a merge of the export.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>
#include <set>
#include <vector>

#include "diagram/windows/ArterialDiagramDlg.h"
#include "documents/UndoList.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/IntersectionLink.h"
#include "network/windows/EditIntersectionDlg.h"
#include "tests/common/IntersectionEditorRun.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfLeftOutLegShapes.h"
#include "tests/utdf/UtdfPlanRulesCheck.h"
#include "tests/utdf/UtdfSplitCommandWindow.h"
#include "tests/utdf/UtdfToolRun.h"
#include "tests/utdf/UtdfWindowFixture.h"

namespace leftoutlegphases {

using leftoutlegshapes::Junction;
using leftoutlegshapes::Phase;

// Each value of the [Phases] rows but the times (clearance, minimums, walk
// times, actuated settings) that phases of `id` have in the file and not in
// `out`. A cell empty in one and 0 in the other holds the same (the table
// writes no 0).
QStringList settingsOff(const corridorcheck::Table& file, const corridorcheck::Table& out, int id,
                        const std::vector<Phase>& phases) {
  QStringList off;
  for (const Phase& p : phases)
    for (const char* record : {"Yellow", "AllRed", "MinSplit", "MinGreen", "Walk", "DontWalk", "VehExt", "Recall"}) {
      const QString d = QStringLiteral("D%1").arg(p.number);
      bool given = false, has = false;
      const double want = corridorcheck::Cell(file, "Phases", record, id, d, &given);
      const double got = corridorcheck::Cell(out, "Phases", record, id, d, &has);
      if (std::fabs(want - got) > 0.05)
        off << QStringLiteral("#%1 phase %2 %3: %4, written %5")
                   .arg(id)
                   .arg(p.number)
                   .arg(QLatin1String(record))
                   .arg(given ? QString::number(want) : QStringLiteral("none"))
                   .arg(has ? QString::number(got) : QStringLiteral("none"));
    }
  return off;
}

// The file with its controller's rows under the ID the export writes them
// with: the smallest of the nodes it runs (signal 1 where signal 2's plan
// lists it).
QString controllerAsWritten(const QString& input, const Junction& k) {
  if (k.controllerId() == 1) return input;
  const qsizetype at = input.indexOf(QStringLiteral("[Timeplans]"));
  QString timings = input.mid(at);
  timings.replace(QRegularExpression(QStringLiteral("^([^,\r\n]+),2,"), QRegularExpression::MultilineOption),
                  QStringLiteral("\\1,1,"));
  timings.replace(QStringLiteral("Node 0,1,2"), QStringLiteral("Node 0,1,1"))
      .replace(QStringLiteral("Node 1,1,1"), QStringLiteral("Node 1,1,2"));
  return input.left(at) + timings;
}

// The phase numbers node 1 keeps for its left-out legs.
std::set<int> keptLeftOut(const IntersectionLink& node) {
  std::set<int> out;
  for (const TLeftOutPhaseRecord& k : node.IntersectionParameters->LeftOutPhase) out.insert(k.PhaseNumber);
  return out;
}

// The phase node 1 runs as an exclusive pedestrian phase (0 = none).
int pedestrianPhase(const IntersectionLink& node, int planIndex) {
  const TIntersectionParameters& p = *node.IntersectionParameters;
  for (int d = 0; d < kDirectionCount; ++d)
    if (p.TimingPlan[size_t(planIndex)].ApproachData[d].ApproachWide.PedPhaseSeq != None &&
        p.TimingPlan[size_t(planIndex)].ApproachData[d].MovementData[Pedestrian].Split > 0)
      return p.Static.ApproachData[d].MovementData[Pedestrian].PhaseNumber;
  return 0;
}

}  // namespace leftoutlegphases

using namespace leftoutlegphases;

// Every shape through dgmtool twice (each trip through the diagram file):
// the two exports are the same text; each signal keeps its cycle, offset,
// and every phase's split and start (those of the legs left out too), the
// ring and barrier of each phase and the order in its ring, and every
// phase's clearance, minimums, walk times and actuated settings; no ring
// runs past its cycle or two phases at once. The import names the legs it
// leaves out. Besides the junctions of the list, Diagonal Road's one
// approach running inside a street's barrier (after Main Street's westbound
// through, or after First Avenue's northbound through), junction 1 on a
// controller of its own or on one shared with signal 2.
TEST(UtdfLeftOutLegPhases, ThePhasesOfLegsLeftOutComeBackAsTheFileGaveThemThroughTwoExports) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  std::vector<leftoutlegshapes::Shaped> shapes;
  for (const Junction& k : leftoutlegshapes::junctions()) shapes.push_back({k, leftoutlegshapes::junctionFile(k)});
  for (int shared : {0, 1, 2}) {
    shapes.push_back(leftoutlegshapes::inStreetFiveLegs(shared));
    shapes.push_back(leftoutlegshapes::inCrossStreetFiveLegs(shared));
  }
  int n = 0;
  for (const leftoutlegshapes::Shaped& shape : shapes) {
    const Junction& k = shape.junction;
    SCOPED_TRACE(k.name);
    ASSERT_FALSE(shape.file.isEmpty());
    const QString work = dir.filePath(QString::number(n++));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString input = shape.file;
    const utdftool::Trips t = utdftool::trips(input, work);
    ASSERT_TRUE(t.ok) << t.said.toStdString();
    QStringList named;
    for (int p : k.leftOut) named << QString::number(p);
    EXPECT_TRUE(t.said.contains(QStringLiteral("Node #1: the ")) && t.said.contains(named.join(QStringLiteral(", "))))
        << t.said.toStdString();
    EXPECT_TRUE(t.first == t.second) << "the second export differs from the first";
    const corridorcheck::Table file = corridorcheck::Parse(controllerAsWritten(input, k));
    for (const QString* text : {&t.first, &t.second}) {
      const corridorcheck::Table out = corridorcheck::Parse(*text);
      QStringList faults;
      for (int id : k.sharedController ? std::vector<int>{1} : std::vector<int>{1, 2}) {
        faults += corridorcheck::TimingDifferences(file, out, id);
        faults += corridorcheck::RingFaults(out, id);
      }
      faults += corridorcheck::RingCodeDifferences(file, out, 1);
      faults += settingsOff(file, out, 1, k.phases);
      // One controller runs both signals, as in the file.
      if (k.sharedController && corridorcheck::Cell(out, "Timeplans", "Node 1", 1, QStringLiteral("DATA")) != 2)
        faults << QStringLiteral("#1's controller does not run signal 2");
      EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
    }
  }
}

// The left-out leg's phase as the export writes it (text) against the
// shape's file: its split, ring and barrier, and its start from phase 8's.
void expectLeftOutPhaseKept(const leftoutlegshapes::Shaped& shape, int phase, const QString& text) {
  const Junction& k = shape.junction;
  const std::vector<planrules::Phase> filed =
                                          planrules::PhasesOf(corridorcheck::Parse(controllerAsWritten(shape.file, k)), 1),
                                      written = planrules::PhasesOf(corridorcheck::Parse(text), 1);
  const auto find = [](const std::vector<planrules::Phase>& list, int p) {
    const auto at = std::find_if(list.begin(), list.end(), [p](const planrules::Phase& q) { return q.number == p; });
    return at == list.end() ? nullptr : &*at;
  };
  const planrules::Phase *was = find(filed, phase), *is = find(written, phase), *wasCross = find(filed, 8),
                         *isCross = find(written, 8);
  ASSERT_TRUE(was && wasCross && isCross);
  ASSERT_TRUE(is) << "phase " << phase << " is not written:\n"
                  << text.mid(text.indexOf(QStringLiteral("[Phases]"))).toStdString();
  EXPECT_NEAR(is->split, was->split, planrules::kTolerance);
  EXPECT_EQ(is->ring, was->ring);
  EXPECT_EQ(is->barrier, was->barrier);
  EXPECT_TRUE(is->hasStart && isCross->hasStart);
  EXPECT_LE(corridorcheck::Circular(is->start - isCross->start, was->start - wasCross->start, double(k.cycle)),
            planrules::kTolerance)
      << "phase " << phase << " starts at " << is->start << " s, phase 8 at " << isCross->start << " s";
}

// Diagonal Road's one approach inside a street's barrier, the diagram made
// one-way (as the optimizer's settings do, the split step off): where the
// artery forbids the direction of the through it runs right after (12
// after Main Street's westbound 6), the export writes that through no
// phase, yet the controller still runs it, and Diagonal Road's phase keeps
// its split, ring and barrier and its time from First Avenue's northbound
// through 8, which no one-way artery touches, as the file gave them: it
// still ends where 8 begins. Where the artery forbids the other direction
// (6 runs, 2 and 5 do not), Main Street's barrier in ring 2 holds 6 and 12
// both, and First Avenue starts where 12 ends. 16 after 8 itself shows the
// same either way.
// Junction 1 on a controller of its own, on one that runs signal 2 too, or
// run by signal 2's.
TEST(UtdfLeftOutLegPhases, OnAOneWayArteryThePhasesOfLegsLeftOutKeepTheirTimeAndPlace) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Row {
    leftoutlegshapes::Shaped shape;
    int phase;
    const char* way;
  };
  std::vector<Row> rows;
  for (int shared : {0, 1, 2}) {
    rows.push_back({leftoutlegshapes::inStreetFiveLegs(shared), 12, "right"});
    rows.push_back({leftoutlegshapes::inStreetFiveLegs(shared), 12, "left"});
    rows.push_back({leftoutlegshapes::inCrossStreetFiveLegs(shared), 16, "right"});
    rows.push_back({leftoutlegshapes::inCrossStreetFiveLegs(shared), 16, "left"});
  }
  int n = 0;
  for (const Row& row : rows) {
    const Junction& k = row.shape.junction;
    SCOPED_TRACE(QStringLiteral("%1, one-way %2").arg(QLatin1String(k.name), QLatin1String(row.way)).toStdString());
    ASSERT_FALSE(row.shape.file.isEmpty());
    const QString work = dir.filePath(QString::number(n++));
    ASSERT_TRUE(QDir().mkpath(work));
    const QString input = work + QStringLiteral("/in.csv"), dgm = work + QStringLiteral("/a.Dgm"),
                  out = work + QStringLiteral("/out.csv");
    ASSERT_TRUE(utdftool::writeText(input, row.shape.file));
    QString said;
    ASSERT_TRUE(utdftool::dgmtool({QStringLiteral("import-utdf"), input, dgm}, &said) &&
                utdftool::dgmtool({QStringLiteral("optimize"), dgm, dgm, QStringLiteral("--splits"),
                                   QStringLiteral("off"), QStringLiteral("--one-way"), QLatin1String(row.way)},
                                  &said) &&
                utdftool::dgmtool({QStringLiteral("utdf"), dgm, out}, &said))
        << said.toStdString();
    expectLeftOutPhaseKept(row.shape, row.phase, utdftool::readText(out));
  }
}

namespace leftoutlegphases {

class LeftOutLegPhasesWindow : public splitcommand::SplitCommandWindow {
 protected:
  // The shape opened through File > Open and saved as a diagram file
  // (`before`); node 1 and its diagram.
  void openShape(const Junction& k, const char* name, IntersectionLink** node, TDiagramRoute** route) {
    const QString input = dir.filePath(QString::fromLatin1(name));
    ASSERT_TRUE(utdftool::writeText(input, leftoutlegshapes::junctionFile(k)));
    trigger("FileOpen", input, 1);
    ASSERT_FALSE(Diagrams().IsEmpty()) << said().toStdString();
    before = dir.filePath(QString::fromLatin1(name) + QStringLiteral(".Dgm"));
    trigger("FileSaveAs", before, 1);
    ASSERT_FALSE(controllertimes::fileBytes(before).isEmpty()) << said().toStdString();
    *node = controllertimes::nodeWithId(1, route);
    ASSERT_TRUE(*node);
  }

  // The five-leg junction whose Diagonal Road runs 12 after Main Street's
  // westbound through 6, opened from its file, the diagram made one-way in
  // Arterial Diagram, forbidding the artery direction whose through runs
  // `forbiddenThrough` (which also takes the artery's lefts out of the plans
  // and gives the forbidden through the other through's split), then File >
  // Save As the combined UTDF file: 12 keeps its split, ring, barrier and
  // time from First Avenue's northbound 8. One Undo gives the saved diagram
  // file back.
  void expectOneWayKeepsTheLeftOutLegsPhase(int forbiddenThrough) {
    const leftoutlegshapes::Shaped shape = leftoutlegshapes::inStreetFiveLegs();
    ASSERT_NO_FATAL_FAILURE(SplitCommandWindow::openShape(QStringLiteral("Junction.csv"), shape.file));
    TDiagramRoute* route = nullptr;
    IntersectionLink* node = controllertimes::nodeWithId(1, &route);
    ASSERT_TRUE(node && route) << said().toStdString();
    int forbidden = -1;
    for (DirectionIndex d : {DIRight, DILeft})
      if (node->IntersectionParameters->Static.ApproachData[d].MovementData[Through].PhaseNumber == forbiddenThrough)
        forbidden = d;
    ASSERT_GE(forbidden, 0) << "junction 1's diagram runs Main Street";
    form->Views.ViewDiagram(route, node, false);
    QApplication::processEvents();
    ASSERT_EQ(form->Views.GetFocusDiagram(false), route);
    const int undo0 = DocumentUndoList().Count();
    int opened = 0;
    TestDialogs().On<TArterialDiagramDlg>([&](QDialog& d) {
      ++opened;
      auto& dlg = dynamic_cast<TArterialDiagramDlg&>(d);
      dlg.OneWayCheckBox[forbidden == DIRight ? DILeft : DIRight]->click();
      dlg.OKBtn->click();
      return dlg.result();
    });
    form->CommandSet->UpdateActions();
    action("ViewDiagramParameters")->trigger();
    QApplication::processEvents();
    TestDialogs().Off<TArterialDiagramDlg>();
    ASSERT_EQ(opened, 1);
    ASSERT_EQ(int(route->ArterialParameters.ArterialWide.OneWayForbiddenDirection), forbidden)
        << said().toStdString();
    ASSERT_EQ(DocumentUndoList().Count(), undo0 + 1) << said().toStdString();

    const QString text = utdftool::readText(exportTo("OneWay.CSV"));
    ASSERT_FALSE(text.isEmpty()) << said().toStdString();
    expectLeftOutPhaseKept(shape, 12, text);
    expectUndoRestoresTheFile();
  }
};

}  // namespace leftoutlegphases

// The six-leg junction opened in the window: First Avenue's northbound
// through typed 4 s shorter in the intersection editor (its findings
// answered Yes). The export writes that phase 4 s shorter and every other
// phase, Diagonal Road's too, with the file's split, start, clearance,
// minimums, walk times and actuated settings, at the file's ring positions;
// one Undo gives the saved file back.
TEST_F(LeftOutLegPhasesWindow, ASplitEditKeepsThePhasesOfTheLegsLeftOut) {
  const Junction& k = leftoutlegshapes::junctions()[0];
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = nullptr;
  ASSERT_NO_FATAL_FAILURE(openShape(k, "Junction.csv", &node, &route));
  // The approach whose through runs phase 8 (First Avenue northbound).
  int approach = -1;
  for (int d = 0; d < kDirectionCount; ++d)
    if (node->IntersectionParameters->Static.ApproachData[d].MovementData[Through].PhaseNumber == 8) approach = d;
  ASSERT_GE(approach, 0);
  const int undo0 = DocumentUndoList().Count();
  acceptFindings = true;
  ASSERT_NO_FATAL_FAILURE(editIntersection(route, node, [approach](TEditIntersectionDlg& dlg) {
    dlg.PageControl->setCurrentIndex(TEditIntersectionDlg::kTimingsPage);
    QDoubleSpinBox* box = dlg.SplitEdit[approach][Through];
    box->setValue(box->value() * 36.0 / 40.0);  // seconds or percent, as shown
  }));
  ASSERT_EQ(DocumentUndoList().Count(), undo0 + 1) << said().toStdString();

  const QString text = utdftool::readText(exportTo("Edited.CSV"));
  ASSERT_FALSE(text.isEmpty()) << said().toStdString();
  const corridorcheck::Table file = corridorcheck::Parse(leftoutlegshapes::junctionFile(k)),
                             out = corridorcheck::Parse(text);
  std::map<int, corridorcheck::PhaseTime> written;
  for (const corridorcheck::PhaseTime& p : corridorcheck::Phases(out, 1)) written[p.number] = p;
  QStringList faults;
  for (const Phase& p : k.phases) {
    const double want = p.number == 8 ? 36 : p.split;
    const auto w = written.find(p.number);
    if (w == written.end()) {
      faults << QStringLiteral("phase %1 not written").arg(p.number);
      continue;
    }
    if (std::fabs(w->second.split - want) > 0.05)
      faults << QStringLiteral("phase %1 split %2, written %3").arg(p.number).arg(want).arg(w->second.split);
    if (corridorcheck::Circular(w->second.start, p.start, k.cycle) > 0.05)
      faults << QStringLiteral("phase %1 start %2, written %3").arg(p.number).arg(p.start).arg(w->second.start);
    const QString d = QStringLiteral("D%1").arg(p.number);
    if (corridorcheck::Cell(out, "Phases", "BRP", 1, d) != corridorcheck::Cell(file, "Phases", "BRP", 1, d))
      faults << QStringLiteral("phase %1 at ring position %2, written %3")
                    .arg(p.number)
                    .arg(corridorcheck::Cell(file, "Phases", "BRP", 1, d))
                    .arg(corridorcheck::Cell(out, "Phases", "BRP", 1, d));
  }
  faults += corridorcheck::RingFaults(out, 1);
  faults += settingsOff(file, out, 1, k.phases);
  EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString() << "\n" << said().toStdString();
  expectUndoRestoresTheFile();
}

// The junction with an exclusive pedestrian phase (18, no walk times) and a
// left-out leg's phase (3): opened from the agency's file and from the
// window's own export, the intersection keeps 3 for the left-out leg and
// runs 18 as its pedestrian phase; the diagram file reopened keeps both.
TEST_F(LeftOutLegPhasesWindow, APedestrianPhaseWithoutWalkTimesStaysOneOnReadingTheExport) {
  const Junction& k = leftoutlegshapes::junctions()[2];
  ASSERT_EQ(k.pedestrian, 18);
  TDiagramRoute* route = nullptr;
  IntersectionLink* node = nullptr;
  ASSERT_NO_FATAL_FAILURE(openShape(k, "Pedestrian.csv", &node, &route));
  const std::set<int> leftOut(k.leftOut.begin(), k.leftOut.end());
  const int plan = Doc().currentTimingPlanIndex();
  EXPECT_EQ(keptLeftOut(*node), leftOut);
  EXPECT_EQ(pedestrianPhase(*node, plan), 18);

  const QString exported = exportTo("Exported.CSV");
  ASSERT_FALSE(utdftool::readText(exported).isEmpty()) << said().toStdString();
  trigger("FileOpen", exported, 1);
  node = controllertimes::nodeWithId(1, &route);
  ASSERT_TRUE(node) << said().toStdString();
  EXPECT_EQ(keptLeftOut(*node), leftOut) << "read from the export";
  EXPECT_EQ(pedestrianPhase(*node, Doc().currentTimingPlanIndex()), 18) << "read from the export";

  trigger("FileOpen", before, 1);
  node = controllertimes::nodeWithId(1, &route);
  ASSERT_TRUE(node) << said().toStdString();
  EXPECT_EQ(keptLeftOut(*node), leftOut) << "reopened from the diagram file";
  EXPECT_EQ(pedestrianPhase(*node, Doc().currentTimingPlanIndex()), 18) << "reopened from the diagram file";
}

// Westbound forbidden: 12's anchor 6 runs no phase.
TEST_F(LeftOutLegPhasesWindow, OneWayInArterialDiagramKeepsTheLeftOutLegsPhaseInTheExport) {
  expectOneWayKeepsTheLeftOutLegsPhase(6);
}

// Eastbound forbidden: 6 runs, and 12 after it, in Main Street's barrier.
TEST_F(LeftOutLegPhasesWindow, OneWayTheOtherWayKeepsTheLeftOutLegsPhaseInTheArterysBarrier) {
  expectOneWayKeepsTheLeftOutLegsPhase(2);
}
