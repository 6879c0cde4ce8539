// A split edit at the node of a controller that runs a second node (a
// diamond interchange read from UTDF, the second node tied to the first by
// its offset and keeping movements of its own) reaches the second node's
// movements in the phases both run, through the real intersection editor;
// the export writes the controller with the new times; one Undo gives back
// the saved file byte for byte.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <map>
#include <vector>

#include "diagram/windows/DiagramForm.h"
#include "documents/FileDispatch.h"
#include "documents/UndoList.h"
#include "model/ControllerPlanRules.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/MovementSequences.h"
#include "network/windows/EditIntersectionDlg.h"
#include "platform/MessageSink.h"
#include "platform/Registry.h"
#include "shell/ScrollableWarning.h"
#include "tests/common/DialogAnswers.h"
#include "tests/common/IntersectionEditorRun.h"
#include "tests/common/MainWindowTestSetup.h"
#include "tests/utdf/UtdfControllerTimes.h"
#include "tests/utdf/UtdfCorridorCheck.h"
#include "tests/utdf/UtdfCorridorFixtures.h"
#include "tests/utdf/UtdfImportFixture.h"
#include "tests/utdf/UtdfShapeParts.h"
#include "tests/utdf/UtdfWindowFixture.h"
#include "utdf/windows/SplitsSourceDlg.h"

namespace controllersplitedit {

using controllertimes::nodeWithId;

// The times (percent) the node's running movements give phase q.
std::vector<double> timesOf(const IntersectionLink& n, int q) {
  const std::map<int, std::vector<double>> all = controllertimes::phaseTimesOf(n);
  const auto it = all.find(q);
  return it == all.end() ? std::vector<double>{} : it->second;
}

QByteArray bytesOf(const QString& file) { return controllertimes::fileBytes(file); }

class ControllerSplitEdit : public utdfwindow::MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    answerWarningsAndSplits();
    ASSERT_NO_FATAL_FAILURE(start());
  }
};

}  // namespace controllersplitedit

using namespace controllersplitedit;

// us60's #18 and #19 are one controller: phases 2, 3 and 4 run 87, 18 and 45
// s of 150. #18's throughs run 2 then 3 and its ramp 4; #19's westbound
// through runs 2, 3 and 4 and its own left 3 then 4. In #18's editor the
// throughs are lengthened by 3 s (phase 3 takes it) and the ramp's through
// and left shortened by 3 s (phase 4): #19's movements give phase 3 21 s and
// phase 4 42 s too, its own left stays, the export writes the controller so
// with rings that fit, and Undo restores the file.
TEST_F(ControllerSplitEdit, ASplitEditAtTheControllersNodeReachesTheOtherNodeWhereTheyShareAPhase) {
  trigger("FileOpen", utdfcorridor::Path(QStringLiteral("us60-mcdowell-l101-sat.csv")), 1);
  ASSERT_FALSE(Diagrams().IsEmpty()) << said().toStdString();
  const QString before = dir.filePath(QStringLiteral("Before.Dgm")), after = dir.filePath(QStringLiteral("After.Dgm")),
                undone = dir.filePath(QStringLiteral("Undone.Dgm"));
  trigger("FileSaveAs", before, 1);
  ASSERT_FALSE(bytesOf(before).isEmpty()) << said().toStdString();
  TDiagramRoute *route = nullptr, *memberRoute = nullptr;
  IntersectionLink* node = nodeWithId(18, &route);
  IntersectionLink* member = nodeWithId(19, &memberRoute);
  ASSERT_TRUE(node && member);
  ASSERT_TRUE(IntersectsAreLinked(node, member, LTOffsetOnly));
  const double cycle = 150;
  const auto percent = [cycle](double seconds) { return seconds * 100 / cycle; };
  // As read: both nodes time the shared phases alike.
  for (IntersectionLink* n : {node, member}) {
    for (double t : timesOf(*n, 3)) EXPECT_NEAR(t, percent(18), 1e-3);
    for (double t : timesOf(*n, 4)) EXPECT_NEAR(t, percent(45), 1e-3);
  }
  ASSERT_EQ(timesOf(*member, 3).size(), 2u);  // the through and the left
  ASSERT_EQ(timesOf(*member, 4).size(), 2u);
  const double memberOffset = CurrentPlanOf(member)->IntersectionWide.Offset;

  const int undo0 = DocumentUndoList().Count();
  const auto edit = [](TEditIntersectionDlg& dlg) {
    const auto scale = [](QDoubleSpinBox* box, double by) { box->setValue(box->value() * by); };
    scale(dlg.SplitEdit[DIRight][Through], 108.0 / 105.0);  // 2 then 3: 105 s -> 108 s
    scale(dlg.SplitEdit[DILeft][Through], 108.0 / 105.0);
    scale(dlg.SplitEdit[DIOutof][Through], 42.0 / 45.0);  // the ramp, 4: 45 s -> 42 s
    scale(dlg.SplitEdit[DIOutof][LeftTurn], 42.0 / 45.0);
  };
  ASSERT_EQ(EditIntersectionWithOk(route, node, edit), 1);
  ASSERT_EQ(DocumentUndoList().Count(), undo0 + 1);

  for (IntersectionLink* n : {node, member}) {
    SCOPED_TRACE(n == node ? "#18" : "#19");
    for (double t : timesOf(*n, 2)) EXPECT_NEAR(t, percent(87), 0.01);
    for (double t : timesOf(*n, 3)) EXPECT_NEAR(t, percent(21), 0.01);
    for (double t : timesOf(*n, 4)) EXPECT_NEAR(t, percent(42), 0.01);
  }
  EXPECT_EQ(timesOf(*member, 3).size(), 2u);
  // Phase 2 still starts where it did: the member's offset stays.
  EXPECT_NEAR(CurrentPlanOf(member)->IntersectionWide.Offset, memberOffset, 1e-3);

  const QString exported = dir.filePath(QStringLiteral("Edited.CSV"));
  trigger("FileSaveAs", exported, 11);
  const QByteArray text = bytesOf(exported);
  ASSERT_FALSE(text.isEmpty()) << said().toStdString();
  const corridorcheck::Table out = corridorcheck::Parse(QString::fromLatin1(text));
  EXPECT_EQ(corridorcheck::ControllerOf(out, 19), 18);
  std::map<int, double> splits;
  for (const corridorcheck::PhaseTime& ph : corridorcheck::Phases(out, 18)) splits[ph.number] = ph.split;
  EXPECT_NEAR(splits[2], 87, 0.05);
  EXPECT_NEAR(splits[3], 21, 0.05);
  EXPECT_NEAR(splits[4], 42, 0.05);
  EXPECT_TRUE(corridorcheck::RingFaults(out, 18).isEmpty())
      << corridorcheck::RingFaults(out, 18).join(QLatin1Char('\n')).toStdString();
  for (int k = 1; k <= 2; ++k)
    EXPECT_EQ(corridorcheck::Cell(out, "Lanes", QStringLiteral("Phase%1").arg(k).toLatin1().constData(), 19,
                                  QStringLiteral("WBL")),
              k + 2);

  trigger("FileSaveAs", after, 1);
  EXPECT_NE(bytesOf(after), bytesOf(before));
  form->FileActions->UpdateActions();
  ASSERT_TRUE(form->FileActions->EditUndo->isEnabled());
  form->FileActions->EditUndo->trigger();
  QApplication::processEvents();
  trigger("FileSaveAs", undone, 1);
  EXPECT_TRUE(bytesOf(undone) == bytesOf(before)) << "Undo left the saved file changed";
}

// The same edit made together with an offset change: the offset link
// carries the change to #19, which still follows the new phase times, and
// Undo restores the file.
TEST_F(ControllerSplitEdit, ASplitEditWithAnOffsetChangeReachesTheOtherNodeToo) {
  trigger("FileOpen", utdfcorridor::Path(QStringLiteral("us60-mcdowell-l101-sat.csv")), 1);
  ASSERT_FALSE(Diagrams().IsEmpty()) << said().toStdString();
  const QString before = dir.filePath(QStringLiteral("Before.Dgm")),
                undone = dir.filePath(QStringLiteral("Undone.Dgm"));
  trigger("FileSaveAs", before, 1);
  ASSERT_FALSE(bytesOf(before).isEmpty()) << said().toStdString();
  TDiagramRoute *route = nullptr, *memberRoute = nullptr;
  IntersectionLink* node = nodeWithId(18, &route);
  IntersectionLink* member = nodeWithId(19, &memberRoute);
  ASSERT_TRUE(node && member);
  const double nodeOffset = CurrentPlanOf(node)->IntersectionWide.Offset;
  const double memberOffset = CurrentPlanOf(member)->IntersectionWide.Offset;
  const auto edit = [](TEditIntersectionDlg& dlg) {
    const auto scale = [](QDoubleSpinBox* box, double by) { box->setValue(box->value() * by); };
    scale(dlg.SplitEdit[DIRight][Through], 108.0 / 105.0);
    scale(dlg.SplitEdit[DILeft][Through], 108.0 / 105.0);
    scale(dlg.SplitEdit[DIOutof][Through], 42.0 / 45.0);
    scale(dlg.SplitEdit[DIOutof][LeftTurn], 42.0 / 45.0);
    dlg.OffsetEdit->setValue(dlg.OffsetEdit->value() + 2);  // seconds or percent, as the editor shows it
    dlg.OffsetExit();
  };
  ASSERT_EQ(EditIntersectionWithOk(route, node, edit), 1);
  const auto moved = [](double a, double b) { return std::fmod(std::fmod(b - a, 100.0) + 100.0, 100.0); };
  const double shift = moved(nodeOffset, CurrentPlanOf(node)->IntersectionWide.Offset);
  EXPECT_GT(shift, 0.5);
  EXPECT_NEAR(moved(memberOffset, CurrentPlanOf(member)->IntersectionWide.Offset), shift, 1e-3);
  for (double t : timesOf(*member, 3)) EXPECT_NEAR(t, 14, 0.01);
  for (double t : timesOf(*member, 4)) EXPECT_NEAR(t, 28, 0.01);
  form->FileActions->UpdateActions();
  ASSERT_TRUE(form->FileActions->EditUndo->isEnabled());
  form->FileActions->EditUndo->trigger();
  QApplication::processEvents();
  trigger("FileSaveAs", undone, 1);
  EXPECT_TRUE(bytesOf(undone) == bytesOf(before)) << "Undo left the saved file changed";
}

namespace controllersplitedit {

class ControllerSplitSync : public UtdfExchangeTest {
 protected:
  std::unique_ptr<SettingsStore> settings = makeMemorySettingsStore();
  ScopedSettingsStore settingsScope{settings.get()};
};

}  // namespace controllersplitedit

// The model's edit path: #18's phase 3 lengthened by 3 s and its phase 4
// shortened as much, its linked instances brought in step, and those run by
// its controller told of the edit. #19 follows while it ran every phase both
// run as #18 did; with its offset 10 s away, or its phase 4 a second short
// (two signals that merely share phase numbers and an offset link), it keeps
// its own times, as an offset link does. The whole-link sync of a document
// just read changes nothing of #19 either.
TEST_F(ControllerSplitSync, TheOtherNodeFollowsOnlyWhileItRanTheSharedPhasesAsTheEditedOne) {
  enum Case { InStep, OffsetApart, PhaseShorter };
  for (const Case k : {InStep, OffsetApart, PhaseShorter}) {
    SCOPED_TRACE(int(k));
    resetWorld();
    {
      RecordingMessageSink rec;
      ScopedMessageSink scope(&rec);
      ASSERT_TRUE(ReadUnknownFile(utdfcorridor::Path(QStringLiteral("us60-mcdowell-l101-sat.csv")), true, false));
    }
    TDiagramRoute *route = nullptr, *memberRoute = nullptr;
    IntersectionLink* node = nodeWithId(18, &route);
    IntersectionLink* member = nodeWithId(19, &memberRoute);
    ASSERT_TRUE(node && member);
    TIntersectTimingPlanRecord& plan = *CurrentPlanOf(node);
    TIntersectTimingPlanRecord& memberPlan = *CurrentPlanOf(member);
    const float second = 100.0f / 150;
    if (k == OffsetApart)
      memberPlan.IntersectionWide.Offset = NormalizedPercentField(memberPlan.IntersectionWide.Offset + 10 * second);
    if (k == PhaseShorter)
      for (DirectionIndex d : {DIRight, DILeft, DIInto, DIOutof})
        for (MovementIndex m : {Through, LeftTurn})
          if (const std::vector<int> q =
                  MovementPhases(member->IntersectionParameters->Static.ApproachData[d].MovementData[m]);
              !q.empty() && q.back() == 4 && memberPlan.ApproachData[d].MovementData[m].Split > 0)
            memberPlan.ApproachData[d].MovementData[m].Split -= second;
    const QByteArray held(reinterpret_cast<const char*>(&memberPlan), sizeof memberPlan);
    const float offset = memberPlan.IntersectionWide.Offset;
    SyncAllLinkedIntersections();
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(&memberPlan), sizeof memberPlan) == held);

    const TIntersectionTimings before = TimingsOf(*node);
    for (DirectionIndex d : {DIRight, DILeft}) plan.ApproachData[d].MovementData[Through].Split += 3 * second;
    for (MovementIndex m : {Through, LeftTurn}) plan.ApproachData[DIOutof].MovementData[m].Split -= 3 * second;
    SyncTightLinkedIntersects(route, node);
    SyncControllerMembers(route, node, before);
    if (k == InStep) {
      for (double t : timesOf(*member, 3)) EXPECT_NEAR(t, 14, 0.01);
      for (double t : timesOf(*member, 4)) EXPECT_NEAR(t, 28, 0.01);
      EXPECT_NEAR(memberPlan.IntersectionWide.Offset, offset, 1e-3);
    } else {
      EXPECT_TRUE(QByteArray(reinterpret_cast<const char*>(&memberPlan), sizeof memberPlan) == held);
    }
  }
}

// Our diamond with lead lefts: phase 1 (the eastern node's westbound left)
// before phase 2 in ring 1, phase 5 (the eastbound left at both nodes) as
// long before phase 6 in ring 2. The two lefts end at the same moment, which
// the times show as a barrier the controller does not have. At the western
// node the user moves time between phases 5 and 6 (its eastbound left, and
// its westbound through, which runs 6 then 3) and between 3 and 4 (its
// westbound left, and the off-ramp); the through still gives phase 3 its
// old time until the edit is carried across the controller. Ring 2 holds
// its own change: phases 1 and 2 keep their times and their places in the
// barrier, every movement of both nodes gives each phase the time the edit
// aims at, each phase starts at one moment at both nodes, and the
// controller keeps every rule.
TEST_F(ControllerSplitSync, TimeMovedWithinARingBesideEqualLeadLeftsStaysInThatRing) {
  struct Move {
    int from, to;
    double seconds;
  };
  struct Case {
    const char* name;
    utdfshape::Diamond shape;
    std::vector<Move> moves;
  };
  const Case cases[] = {
      {"left to through", {100, 20, 30, 30, 25, 15, 30, false, 15}, {{5, 6, 4}, {3, 4, 4}}},
      {"through to left", {100, 20, 30, 30, 25, 15, 30, false, 15}, {{6, 5, 5}, {3, 4, 4}}},
      {"short lefts", {100, 30, 38, 30, 22, 10, 38, false, 10}, {{6, 5, 3}, {4, 3, 2}}},
  };
  const QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    resetWorld();
    const QString path = dir.filePath(QStringLiteral("Diamond.csv"));
    ASSERT_TRUE(utdfcorridor::writeText(path, utdfshape::diamondFile(k.shape)));
    QString told;
    ASSERT_TRUE(openTelling(path, told)) << told.toStdString();
    TDiagramRoute *route = nullptr, *eastRoute = nullptr;
    IntersectionLink* west = nodeWithId(21, &route);
    IntersectionLink* east = nodeWithId(22, &eastRoute);
    ASSERT_TRUE(west && east);
    const std::vector<ControllerMember> controller = ControllerMembersOf(route, west);
    ASSERT_EQ(controller.size(), 2u);
    ASSERT_TRUE(CheckController(controller).KeepsRules()) << CheckController(controller).Describe().toStdString();
    const double net = Doc().currentTimingPlan().CycleLength;
    const auto spansOf = [net](TDiagramRoute* r, IntersectionLink* n) {
      return GetPhaseSpans(r->ArterialParameters, n->IntersectionParameters->Static, *CurrentPlanOf(n), net);
    };
    const PhaseSpans eastWas = spansOf(eastRoute, east);
    ASSERT_TRUE(eastWas.count(1) && eastWas.count(2));

    // The edit at the western node: a movement running a phase alone, or
    // first in its sequence, takes the phase's new time; the phase times it
    // aims at.
    std::map<int, double> times;
    for (const auto& [q, span] : spansOf(route, west)) times[q] = span.time;
    for (const auto& [q, span] : eastWas) times.emplace(q, span.time);
    const TIntersectionTimings before = TimingsOf(*west);
    TIntersectTimingPlanRecord& plan = *CurrentPlanOf(west);
    const TIntersectStaticRecord& st = west->IntersectionParameters->Static;
    const auto retime = [&](int q, float change) {
      int touched = 0;
      for (int d = 0; d < kDirectionCount; ++d)
        for (MovementIndex mv : {Through, LeftTurn}) {
          const std::vector<int> phases = MovementPhases(st.ApproachData[d].MovementData[mv]);
          TMovementTimingPlanRecord& t = plan.ApproachData[d].MovementData[mv];
          if (phases.empty() || phases.front() != q || !(t.Split > 0)) continue;
          if (phases.size() > 1) t.SequenceSplit[0] += change;
          t.Split += change;
          ++touched;
        }
      return touched;
    };
    for (const Move& m : k.moves) {
      const float change = float(m.seconds * 100.0 / k.shape.cycle);
      ASSERT_GE(retime(m.from, -change), 1) << "phase " << m.from;
      ASSERT_GE(retime(m.to, change), 1) << "phase " << m.to;
      times[m.from] -= change;
      times[m.to] += change;
    }
    ASSERT_TRUE(KeepControllerRings(route, west, before));

    // Every rule of the controller's plan as it now stands (no offset is
    // held and no leg left out here). Not against the plan before: that
    // comparison takes the moment both lefts ended for a barrier of its own.
    const ControllerPlanVerdict verdict = CheckController(controller);
    EXPECT_TRUE(verdict.KeepsRules()) << verdict.Describe().toStdString();
    for (IntersectionLink* n : {west, east})
      for (const auto& [q, given] : controllertimes::phaseTimesOf(*n))
        for (double t : given)
          EXPECT_NEAR(t, times.at(q), 0.01) << n->IntersectionParameters->NameOfIntAndID().toStdString() << " phase "
                                            << q;
    const PhaseSpans westNow = spansOf(route, west), eastNow = spansOf(eastRoute, east);
    const auto apart = [](double a, double b) { return std::fabs(std::remainder(a - b, 100.0)); };
    for (const auto& [q, span] : eastNow)
      if (const auto w = westNow.find(q); w != westNow.end())
        EXPECT_NEAR(apart(span.start, w->second.start), 0, 0.01) << "phase " << q;
    // Both lefts still begin the barrier; phase 2 follows phase 1.
    ASSERT_TRUE(eastNow.count(1) && eastNow.count(2) && eastNow.count(5));
    EXPECT_NEAR(apart(eastNow.at(1).start, eastNow.at(5).start), 0, 0.01);
    EXPECT_NEAR(apart(eastNow.at(2).start, eastNow.at(1).start + eastNow.at(1).time), 0, 0.01);
  }
}
