// Undo operations against the document: each change made through the
// routine a user's command runs (or, where that routine belongs to a window
// not built here, by pushing the operation and changing what it saves), then
// undone, must give the document back. Snapshot operations are checked on the
// bytes the diagram file writer gives; operations that undo by recomputing on
// the restored values, within float rounding.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "appbase/ChangeNotifier.h"
#include "appbase/ErrorMsgUtils.h"
#include "documents/DiagramFile.h"
#include "documents/FileDispatch.h"
#include "documents/LoadingParsers.h"
#include "documents/UndoDiagramOperations.h"
#include "documents/UndoEditOperations.h"
#include "documents/UndoNetworkOperations.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/LinkedSync.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/Splits.h"
#include "platform/MessageSink.h"
#include "tests/documents/DocumentFixtures.h"
#include "tests/tools/SampleNetwork.h"

namespace {

QByteArray written() { return WrittenDocumentBytes(); }

void loadSample() { LoadSampleDocument(); }

// Three arteries of five signals in four plans, the middle one linked to
// both others, each plan distinct.
void buildGenerated() {
  samplenet::BuildGeneratedNetwork(3, 5, 4);
  for (int p = 0; p < 4; ++p) Doc().NetworkTimingPlan[size_t(p)].SynchedDiagram = p % 3;
  LinkPair(0, 2, 1, 3, LTEverything);
  LinkPair(1, 5, 2, 1, LTOffsetOnly);
  Doc().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
  // Linked intersections share what their links carry.
  SyncAllLinkedIntersections();
  Doc().NetworkStatic.CurrentTimingPlan = 3;
}

// Three unlinked corridors of five signals, every intersection surveyed and
// placed in the network where its measurement puts it.
void buildSurveyedCorridors() {
  samplenet::BuildGeneratedNetwork(3, 5, 2);
  for (int d = 0; d < Diagrams().Count(); ++d) {
    int k = 0;
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0], ++k) {
      TGPSPositionMeasurement m{};
      m.Latitude = (45.50 + 0.05 * d + 0.0015 * k) * M_PI / 180;
      m.Longitude = (-122.60 + 0.03 * d + 0.0008 * k) * M_PI / 180;
      m.Altitude = 30;
      n->IntersectionParameters->GPSPosition.assign(1, m);
      TIntersectionWideStaticRecord& w = n->IntersectionParameters->Static.IntersectionWide;
      w.XNtwrk = float(8000 * d + 200 * k);
      w.YNtwrk = float(18000 * d + 550 * k);
    }
  }
  Doc().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
}

TIntersectTimingPlanRecord& planRecord(int diagram, int position, int plan = -1) {
  IntersectionLink* n = IntersectPointer(diagram, position);
  const int k = plan < 0 ? Doc().currentTimingPlanIndex() : plan;
  return n->IntersectionParameters->TimingPlan[size_t(k)];
}

// Every offset of every plan of every intersection.
std::vector<float> allOffsets() {
  std::vector<float> out;
  ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
    for (const TIntersectTimingPlanRecord& p : n->IntersectionParameters->TimingPlan) {
      const float offset = p.IntersectionWide.Offset;  // a packed field: copied, never bound
      out.push_back(offset);
    }
  });
  return out;
}

void expectOffsetsNear(const std::vector<float>& a, const std::vector<float>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    // Offsets wrap at 100 %: 99.9995 and 0 are the same instant.
    const double d = std::fabs(double(a[i]) - double(b[i]));
    EXPECT_LT(std::min(d, 100.0 - d), 1e-3) << "offset " << i << ": " << a[i] << " vs " << b[i];
  }
}

class UndoOperations : public ::testing::Test {
 public:
  void SetUp() override {
    samplenet::ClearDocument();
    ResetGlobalErrorStore();
    InstallDocumentUndoRecorder();
    list_ = &DocumentUndoList();
    // The Undo command's window reads the caption and state from the list.
    QObject::connect(&ChangeNotifier(), &TChangeNotifier::DocumentChanged, &command_, [this](DocumentChange what) {
      if (what != DocumentChange::UndoListChanged || !list_) return;
      caption_ = list_->MenuCaption();
      enabled_ = list_->MenuEnabled();
    });
  }
  void TearDown() override {
    SetNetworkEditingHost(nullptr);
    list_ = nullptr;
    UninstallDocumentUndoRecorder();
    samplenet::ClearDocument();
  }

  template <class Op, class... Args>
  void push(Args&&... args) {
    list_->Add(std::make_unique<Op>(std::forward<Args>(args)...));
  }

  TUndoList* list_ = nullptr;  // the document's
  QObject command_;  // the Undo command's window
  QString caption_;
  bool enabled_ = false;
  RecordingMessageSink sink_;
  ScopedMessageSink scopedSink_{&sink_};
  QTemporaryDir dir_;
};

// One change, the caption its undo shows, and whether the change is undone
// by restoring a snapshot (bytes equal) rather than by recomputing.
struct SnapshotCase {
  const char* caption;
  std::function<void(UndoOperations&)> change;
  // What the document holds before the change, beyond the network itself.
  std::function<void()> prepare = nullptr;
};

// ---------------------------------------------------------------------------
// Snapshot operations: the written document is the same before the change
// and after its undo.

class UndoRoundTrip : public UndoOperations {
 protected:
  void runCases(const std::function<void()>& build, const std::vector<SnapshotCase>& cases) {
    for (const SnapshotCase& c : cases) {
      SCOPED_TRACE(c.caption);
      build();
      if (HasFatalFailure()) return;
      if (c.prepare) c.prepare();
      list_->Clear();
      const QByteArray before = written();
      const int plansBefore = Doc().timingPlanCount();
      const int diagramsBefore = Diagrams().Count();
      c.change(*this);
      ASSERT_EQ(list_->Count(), 1) << "the change records exactly one operation";
      EXPECT_EQ(caption_, QStringLiteral("&Undo ") + QString::fromUtf8(c.caption));
      EXPECT_TRUE(enabled_);
      EXPECT_NE(written(), before) << "the change changed nothing";
      EXPECT_TRUE(list_->UndoLastOperation());
      EXPECT_EQ(list_->Count(), 0) << "undoing pushed an operation";
      EXPECT_EQ(caption_, QStringLiteral("&Undo "));
      EXPECT_FALSE(enabled_);
      EXPECT_EQ(Doc().timingPlanCount(), plansBefore);
      EXPECT_EQ(Diagrams().Count(), diagramsBefore);
      const QByteArray after = written();
      EXPECT_EQ(after.size(), before.size());
      EXPECT_TRUE(after == before) << "the undone document writes other bytes";
    }
  }

  // Cases every network supports.
  std::vector<SnapshotCase> commonCases() {
    std::vector<SnapshotCase> cases = {
        {"Add Timing Plan", [](UndoOperations&) { DuplicateTimingPlan(true); }},
        {"Merge Timing Plans",
         [](UndoOperations& t) {
           const QString name = t.dir_.filePath(QStringLiteral("Plans.Dgm"));
           QFile f(name);
           ASSERT_TRUE(f.open(QIODevice::WriteOnly));
           f.write(written());
           f.close();
           const int before = Doc().timingPlanCount();
           ASSERT_TRUE(ReadTimingPlanFile(name)) << GetGlobalPlainErrorMsg().toStdString();
           EXPECT_EQ(Doc().timingPlanCount(), 2 * before);
         }},
        {"Delete Diagram", [](UndoOperations&) { ASSERT_TRUE(RemoveArterialFrameLink(Diagrams().At(1), true)); }},
        {"Move Diagram", [](UndoOperations&) { MoveDiagram(Diagrams().At(0), Diagrams().Count() - 1, true); }},
        {"Move Diagram", [](UndoOperations&) { MoveDiagram(Diagrams().At(Diagrams().Count() - 1), 0, true); }},
        {"New Diagram", [](UndoOperations&) { ASSERT_TRUE(AddArterialFrameLink(false, true, false)); }},
        {"Orientation Flip", [](UndoOperations&) { Diagrams().At(0)->FlipOrientation(true); },
         [] {
           IntersectionLink* first = Diagrams().At(0)->FirstIntersect[0];
           first->IntersectionParameters->Static.IntersectionWide.EndOfOptimizeSection = 1;
         }},
        {"Diagram Page Change", [](UndoOperations&) { Diagrams().At(0)->SetPage(1, true); },
         [] {
           // A scale at which the artery spans several pages.
           Diagrams().At(0)->DiagramStatic.HScale = 40;
           Diagrams().At(0)->DgmState |= kDgmStateLayoutChanged;
           ASSERT_GE(Diagrams().At(0)->GetPageCount(), 2);
         }},
        {"Switch Timing Plan",
         [](UndoOperations& t) {
           t.push<TUndoChangeTimingPlan>();
           Doc().NetworkStatic.CurrentTimingPlan = Doc().currentTimingPlanIndex() == 0 ? 1 : 0;
         }},
        {"Speed Scaling",
         [](UndoOperations& t) {
           t.sink_.answers.push_back(mrYes);
           OfferToScaleSpeeds(0, Diagrams().Count() - 1, 1, 1.25);
         }},
        {"Distances Recalculation",
         [](UndoOperations& t) {
           t.push<TUndoResetDistances>();
           ForEachDocumentIntersection([](TDiagramRoute*, IntersectionLink* n) {
             n->IntersectionParameters->Static.IntersectionWide.Distance += 33.0f;
           });
         }},
        {"Network Change",
         [](UndoOperations& t) {
           t.push<TUndoNetworkOperation>();
           const int plan = Doc().currentTimingPlanIndex();
           TNetworkTimingPlanRecord& r = Doc().currentTimingPlan();
           const double ratio = 1.2;
           r.CycleLength = float(r.CycleLength * ratio);
           r.SaturationFlowBase = r.SaturationFlowBase == LinkSatFlow ? SaturationFlowBaseIndex(1) : LinkSatFlow;
           Doc().NetworkStatic.SyncHScales ^= 1;
           // What the network parameters dialog does with a new cycle.
           ScaleAdjustedCycles(0, Diagrams().Count() - 1, plan, ratio, false);
           ScaleNonFixedSplits(0, Diagrams().Count() - 1, plan, ratio);
           for (int d = 0; d < Diagrams().Count(); ++d) {
             Diagrams().At(d)->DiagramStatic.HScale *= 2;
             Diagrams().At(d)->CurrentPlanRecord().VScale += 5;
           }
           ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
             TIntersectTimingPlanRecord& p = n->IntersectionParameters->TimingPlan[size_t(plan)];
             p.ApproachData[DIRight].ApproachWide.BandSpeed[scDesignSpeed] += 3;
             p.BandParameter[scDesignSpeed][DILeft][BSThrough].BandWidth += 2;
             p.IntersectionWide.AdjustedCycle = AdjustCycLenIndex(1);
           });
           CalculateMaximumCapacity();
         }},
        {"Network Display Option",
         [](UndoOperations& t) {
           t.push<TUndoNetworkDisplayOption>();
           Doc().NetworkStatic.NetworkDisplayOptions ^= 0x15;
           Doc().NetworkStatic.ExtNetworkDisplayOptions ^= 0x3;
           Doc().NetworkStatic.ApproachDisplayOption = TNetworkApproachDisplayOptions(1);
         }},
        {"Background Map Change",
         [](UndoOperations& t) {
           t.push<TUndoBackgroundMap>();
           Doc().NetworkStatic.BackgroundMapXNtwrk += 120;
         }},
        {"Lock/Unlock Timings",
         [](UndoOperations& t) {
           t.push<TUndoSelectedLockTimingsOperation>(std::vector<int>{0, 1});
           for (int plan : {0, 1}) {
             Doc().NetworkTimingPlan[size_t(plan)].NetworkCycleOptions ^= 0x1;
             ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
               TIntersectTimingPlanRecord& p = n->IntersectionParameters->TimingPlan[size_t(plan)];
               p.IntersectionWide.TimingOptions ^= 0x3;
               p.ApproachData[DIInto].ApproachWide.PhaseSequenceLock = PL_AllCombosLocked;
               p.ApproachData[DILeft].MovementData[1].SplitFlexibility = SFFixedSeconds;
             });
           }
         }},
        {"Extrapolate Geographic Coordinates",
         [](UndoOperations&) {
           // The others get positions extrapolated from the reference's fix.
           ExtrapolateGeographicCoordinates(Diagrams().At(0), Diagrams().At(0)->FirstIntersect[0], 100, -1.3, 0.7);
         },
         [] {
           // Every intersection placed in the network, none measured.
           float x = 0;
           ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
             TIntersectionWideStaticRecord& w = n->IntersectionParameters->Static.IntersectionWide;
             w.XNtwrk = x += 500;
             w.YNtwrk = 10;
             n->IntersectionParameters->GPSPosition.clear();
           });
         }},
        {"Network Layout",
         [](UndoOperations& t) {
           t.push<TUndoNetworkLayout>();
           ForEachDocumentIntersection([](TDiagramRoute*, IntersectionLink* n) {
             n->IntersectionParameters->Static.IntersectionWide.XNtwrk = 17;
             n->IntersectionParameters->Static.IntersectionWide.YNtwrk = -4;
           });
         }},
        {"Geographic Coordinates Change",
         [](UndoOperations& t) {
           t.push<TUndoEditGPSPositions>();
           ForEachDocumentIntersection([](TDiagramRoute*, IntersectionLink* n) {
             TGPSPositionMeasurement m{};
             m.Latitude = 0.7;
             m.Longitude = -1.4;
             n->IntersectionParameters->GPSPosition.push_back(m);
           });
         }},
        {"Phase && Movement Change",
         [](UndoOperations& t) {
           t.push<TUndoEditMovement>();
           ForEachDocumentIntersection([](TDiagramRoute*, IntersectionLink* n) {
             TIntersectionParameters& p = *n->IntersectionParameters;
             p.Static.ApproachData[DIInto].MovementData[Through].YellowTime += 1;
             // The actuated settings a UTDF file gave its phases.
             TActuatedPhaseStaticRecord& a = p.Static.ApproachData[DIRight].MovementData[Through].ActuatedPhase[2];
             a.MinGap += 0.2f;
             a.Kept = 1;
             p.TimingPlan[size_t(Doc().currentTimingPlanIndex())]
                 .ApproachData[DIRight]
                 .MovementData[LeftTurn]
                 .SplitFlexibility = SFFixedPercentage;
           });
         }},
        {"Lane Group Change",
         [](UndoOperations& t) {
           t.push<TUndoEditLaneGroup>();
           ForEachDocumentIntersection([](TDiagramRoute*, IntersectionLink* n) {
             TIntersectionParameters& p = *n->IntersectionParameters;
             p.Static.ApproachData[DIOutof].LaneGroupData[1].Grade += 2;
             p.TimingPlan[size_t(Doc().currentTimingPlanIndex())].ApproachData[DILeft].LaneGroupData[0].PeakHourFactor =
                 0.5f;
           });
         }},
        {"Diagram Change",
         [](UndoOperations& t) {
           t.push<TUndoEditDiagram>(1);
           TDiagramRoute* r = Diagrams().At(1);
           r->DiagramStatic.HScale += 100;
           r->CurrentPlanRecord().VScale += 7;
           r->CharacterFont[2].Size += 3;
           r->ArterialParameters.ArterialWide.SignalsPerGroup += 2;
           r->ArterialParameters.FlowVisibility[DILeft].FlowSpeedCategory ^= 1;
         }},
        {"Trip Plot Change",
         [](UndoOperations& t) {
           t.push<TUndoEditTripLogPlot>(0);
           TDiagramRoute* r = Diagrams().At(0);
           TColorFontRecord fonts[kTripPlotFontLocationCount];
           for (int i = 0; i < kTripPlotFontLocationCount; ++i) fonts[i] = r->TripPlotCharFont[i];
           fonts[3].Color ^= 0xFF;
           r->SetTripLogPlotsFonts(fonts);
           TTripLogPlotPenStyle pens[kTripPlotPenLocationCount];
           for (int i = 0; i < kTripPlotPenLocationCount; ++i) pens[i] = r->TripLogPlotPenStyle[1][i];
           pens[4].Width += 2;
           r->SetTripLogPlotPenStyle(1, pens);
         }},
        {"Diagram Rename",
         [](UndoOperations& t) {
           t.push<TUndoRenameDiagram>(0);
           Diagrams().At(0)->SetCaption(QStringLiteral("Renamed artery"));
         }},
        {"Diagram Type Toggle",
         [](UndoOperations& t) {
           t.push<TUndoToggleDgmType>(0);
           TDiagramRoute* r = Diagrams().At(0);
           r->DiagramStatic.TypeOfDiagram =
               r->DiagramStatic.TypeOfDiagram == TimeSpace ? PlatoonProgression : TimeSpace;
           r->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance += 40;
         }},
        {"Show Flow Change",
         [](UndoOperations& t) {
           t.push<TUndoShowFlow>(0, DILeft);
           TDiagramRoute* r = Diagrams().At(0);
           r->ArterialParameters.FlowVisibility[DILeft].ShowFlow =
               r->ArterialParameters.FlowVisibility[DILeft].ShowFlow == NoCycles ? AllCycles : NoCycles;
         }},
        {"Link Display Color",
         [](UndoOperations& t) {
           t.push<TUndoLinkDisplayStyle>(1, DIRight);
           Doc().NetworkStatic.NetworkDisplayOptions ^= 0x40;
           for (IntersectionLink* n = Diagrams().At(1)->FirstIntersect[0]; n; n = n->NextIntersect[0])
             n->IntersectionParameters->TimingPlan[size_t(Doc().currentTimingPlanIndex())]
                 .LinkDisplayStyle[DIRight]
                 .LinkColor ^= 0x00FF00;
         }},
        {"Optimization Options",
         [](UndoOperations& t) {
           t.push<TUndoOptimizeDgm>(0, false, true);
           TArterialWideRecord& w = Diagrams().At(0)->ArterialParameters.ArterialWide;
           w.StableOffsetInt = 2;
           w.OptimizationOptions ^= 3;
           w.SignalsPerGroup = 4;
           w.OptimizationRange = TOptimizationRangeIndex(1);
         }},
    };
    return cases;
  }
};

// What a join does to the list, as far as its undo depends on it: the
// absorbed artery's intersections follow the kept one's, and the absorbed
// diagram goes.
void joinArteries(int kept, int absorbed) {
  TDiagramRoute* u = Diagrams().At(kept);
  TDiagramRoute* w = Diagrams().At(absorbed);
  IntersectionLink* tail = u->FirstIntersect[1];
  IntersectionLink* head = w->FirstIntersect[0];
  tail->NextIntersect[0] = head;
  head->NextIntersect[1] = tail;
  u->FirstIntersect[1] = w->FirstIntersect[1];
  w->FirstIntersect[0] = w->FirstIntersect[1] = nullptr;
  u->ResetAnalysisRange();
  w->ResetAnalysisRange();
  ASSERT_TRUE(RemoveArterialFrameLink(w, false));
  u->PathShapeChanged();
}

// What a split does: a new last diagram takes the intersections after the
// one at position.
void splitArtery(int index, int position) {
  TDiagramRoute* route = Diagrams().At(index);
  IntersectionLink* node = IntersectPointer(index, position);
  TDiagramRoute* part = AddArterialFrameLink(false, false, false);
  ASSERT_TRUE(part);
  part->FirstIntersect[0] = node->NextIntersect[0];
  part->FirstIntersect[1] = route->FirstIntersect[1];
  part->FirstIntersect[0]->NextIntersect[1] = nullptr;
  node->NextIntersect[0] = nullptr;
  route->FirstIntersect[1] = node;
  route->ResetAnalysisRange();
  part->ResetAnalysisRange();
  part->DiagramStatic = route->DiagramStatic;
}

TEST_F(UndoRoundTrip, EveryChangeOfTheSampleIsUndoneToTheSameBytes) {
  std::vector<SnapshotCase> cases = commonCases();
  cases.push_back({"Delete Timing Plan", [](UndoOperations&) { DeleteTimingPlan(0, true); }});
  // Joining the two arteries leaves one diagram.
  cases.push_back({"Concatenate Diagrams", [](UndoOperations& t) {
                     auto op = std::make_unique<TUndoConcatenateDgm>(1, false, 0);
                     op->SaveConcatenationInfo(Diagrams().At(1), Diagrams().At(0));
                     t.list_->Add(std::move(op));
                     joinArteries(1, 0);
                   }});
  cases.push_back({"Split Diagram", [](UndoOperations& t) {
                     t.push<TUndoSplitDgm>(0);
                     splitArtery(0, 2);
                   }});
  runCases([] { loadSample(); }, cases);
}

TEST_F(UndoRoundTrip, EveryChangeOfAGeneratedLinkedNetworkIsUndoneToTheSameBytes) {
  std::vector<SnapshotCase> cases = commonCases();
  // Plan 2 of 4 while plan 4 is current: the plans after it move back, the
  // current plan with them.
  cases.push_back({"Delete Timing Plan", [](UndoOperations&) { DeleteTimingPlan(1, true); }});
  // The first artery absorbs the linked third one.
  cases.push_back({"Concatenate Diagrams", [](UndoOperations& t) {
                     auto op = std::make_unique<TUndoConcatenateDgm>(2, true, 0);
                     op->SaveConcatenationInfo(Diagrams().At(0), Diagrams().At(2));
                     t.list_->Add(std::move(op));
                     Diagrams().At(2)->FlipOrientation(false);
                     joinArteries(0, 2);
                   }});
  cases.push_back({"Split Diagram", [](UndoOperations& t) {
                     t.push<TUndoSplitDgm>(1);
                     splitArtery(1, 3);
                   }});
  // The middle artery, linked to both others.
  runCases([] { buildGenerated(); }, cases);
}

TEST_F(UndoRoundTrip, EveryChangeOfSurveyedUnlinkedCorridorsIsUndoneToTheSameBytes) {
  std::vector<SnapshotCase> cases = commonCases();
  cases.push_back({"Delete Timing Plan", [](UndoOperations&) { DeleteTimingPlan(0, true); }});
  // The last corridor flipped: its first intersection, the one a layout
  // from the measurements may take for its reference, changes.
  cases.push_back({"Orientation Flip", [](UndoOperations&) { Diagrams().At(2)->FlipOrientation(true); }});
  runCases([] { buildSurveyedCorridors(); }, cases);
}

// ---------------------------------------------------------------------------
// Timing plans

TEST_F(UndoOperations, DeletedPlanComesBackAtItsIndexWithEveryRecordAndTheCurrentPlan) {
  buildGenerated();
  const std::vector<TNetworkTimingPlanRecord> plans = Doc().NetworkTimingPlan;
  const std::vector<float> offsets = allOffsets();
  DeleteTimingPlan(1, true);
  ASSERT_EQ(Doc().timingPlanCount(), 3);
  EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 2);  // plan 4 moved down
  EXPECT_EQ(Doc().NetworkTimingPlan[1].TimingPlanName.get(), QStringLiteral("Plan 3"));
  ASSERT_TRUE(list_->UndoLastOperation());
  ASSERT_EQ(Doc().timingPlanCount(), 4);
  for (int p = 0; p < 4; ++p)
    EXPECT_EQ(Doc().NetworkTimingPlan[size_t(p)].TimingPlanName.get(), plans[size_t(p)].TimingPlanName.get());
  EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 3);
  EXPECT_EQ(allOffsets(), offsets);
  for (int d = 0; d < Diagrams().Count(); ++d) EXPECT_EQ(Diagrams().At(d)->DiagramTimingPlan.size(), 4u);
}

TEST_F(UndoOperations, MergeUndoRemovesExactlyTheAddedPlans) {
  struct Row {
    int added;
  };
  for (Row row : {Row{0}, Row{2}}) {
    SCOPED_TRACE(row.added);
    buildGenerated();
    list_->Clear();
    push<TUndoMergeTimingPlans>();
    for (int i = 0; i < row.added; ++i) DuplicateTimingPlan(false);
    Doc().NetworkStatic.CurrentTimingPlan = Doc().timingPlanCount() - 1;
    ASSERT_TRUE(list_->UndoLastOperation());
    EXPECT_EQ(Doc().timingPlanCount(), 4);
    EXPECT_EQ(Doc().NetworkStatic.CurrentTimingPlan, 3);
  }
}

TEST_F(UndoOperations, SwitchBackToAPlanThatIsGoneLeavesACurrentPlanThatExists) {
  buildGenerated();
  push<TUndoChangeTimingPlan>(3);
  DeleteTimingPlan(3, false);
  EXPECT_FALSE(list_->UndoLastOperation());
  EXPECT_GE(Doc().NetworkStatic.CurrentTimingPlan, 0);
  EXPECT_LT(Doc().NetworkStatic.CurrentTimingPlan, Doc().timingPlanCount());
}

// ---------------------------------------------------------------------------
// Offset shifts: undone by the opposite shift

TEST_F(UndoOperations, OverallShiftUndoMovesBackWhatTheShiftMoved) {
  struct Row {
    bool defyLocks;
  };
  for (Row row : {Row{false}, Row{true}}) {
    SCOPED_TRACE(row.defyLocks);
    buildGenerated();
    planRecord(0, 2).IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked;
    const std::vector<float> before = allOffsets();
    const float lockedBefore = planRecord(0, 2).IntersectionWide.Offset;
    push<TUndoOffsetShiftOperation>(7.5f, row.defyLocks);
    EXPECT_EQ(caption_, QStringLiteral("&Undo Overall Offset Shift"));
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
        IncOffset(Diagrams().At(d), n, row.defyLocks, 7.5);
    EXPECT_NE(allOffsets(), before);
    EXPECT_EQ(planRecord(0, 2).IntersectionWide.Offset == lockedBefore, !row.defyLocks);
    ASSERT_TRUE(list_->UndoLastOperation());
    expectOffsetsNear(allOffsets(), before);
  }
}

TEST_F(UndoOperations, SelectiveShiftUndoLeavesLockedAndExcludedIntersectionsAlone) {
  buildGenerated();
  planRecord(0, 1).IntersectionWide.TimingOptions |= kTimingOptionOffsetLocked;
  planRecord(2, 4).IntersectionWide.ExclusionFlags |= uint8_t(1u << ShiftOffsetExcluded);
  const std::vector<float> before = allOffsets();
  auto op = std::make_unique<TUndoSelectedOffsetShiftOperation>(-12.0f, false);
  // Every intersection but the locked and the excluded one.
  EXPECT_EQ(op->SavedSelectedIntersections.size(), 13u);
  for (const IntersectLinkRecord& key : op->SavedSelectedIntersections) {
    EXPECT_FALSE(key.NArtery == 1 && key.NIntersect == 1);
    EXPECT_FALSE(key.NArtery == 3 && key.NIntersect == 4);
  }
  list_->Add(std::move(op));
  // The shift itself (which would leave those two alone as well).
  const float locked = planRecord(0, 1).IntersectionWide.Offset;
  const float excluded = planRecord(2, 4).IntersectionWide.Offset;
  for (int d = 0; d < 3; ++d)
    for (int i = 1; i <= 5; ++i)
      if (!((d == 0 && i == 1) || (d == 2 && i == 4))) IncOffset(Diagrams().At(d), IntersectPointer(d, i), true, -12);
  // Meanwhile the two that were left alone move for another reason; the undo
  // must not move them.
  planRecord(0, 1).IntersectionWide.Offset = locked + 1;
  planRecord(2, 4).IntersectionWide.Offset = excluded + 1;
  ASSERT_TRUE(list_->UndoLastOperation());
  EXPECT_FLOAT_EQ(planRecord(0, 1).IntersectionWide.Offset, locked + 1);
  EXPECT_FLOAT_EQ(planRecord(2, 4).IntersectionWide.Offset, excluded + 1);
  planRecord(0, 1).IntersectionWide.Offset = locked;
  planRecord(2, 4).IntersectionWide.Offset = excluded;
  expectOffsetsNear(allOffsets(), before);
}

// ---------------------------------------------------------------------------
// Timing locks

TEST_F(UndoOperations, LockUndoRestoresOnlyListedPlansAndIncludedIntersections) {
  buildGenerated();
  ForEachDocumentIntersection([](TDiagramRoute*, IntersectionLink* n) {
    for (TIntersectTimingPlanRecord& p : n->IntersectionParameters->TimingPlan) p.IntersectionWide.TimingOptions = 0;
  });
  for (TNetworkTimingPlanRecord& r : Doc().NetworkTimingPlan) r.NetworkCycleOptions = 0;
  planRecord(1, 2).IntersectionWide.ExclusionFlags |= uint8_t(1u << LockTimingsExcluded);
  push<TUndoSelectedLockTimingsOperation>(std::vector<int>{3});
  auto lockAll = [](int plan) {
    ForEachDocumentIntersection([&](TDiagramRoute*, IntersectionLink* n) {
      n->IntersectionParameters->TimingPlan[size_t(plan)].IntersectionWide.TimingOptions = 0x3;
    });
    Doc().NetworkTimingPlan[size_t(plan)].NetworkCycleOptions = 0xFF;
  };
  lockAll(3);
  lockAll(0);  // a plan the dialog did not act on
  ASSERT_TRUE(list_->UndoLastOperation());
  EXPECT_EQ(planRecord(0, 1, 3).IntersectionWide.TimingOptions, 0);
  EXPECT_EQ(planRecord(1, 2, 3).IntersectionWide.TimingOptions, 0x3) << "excluded from timing locks";
  EXPECT_EQ(planRecord(0, 1, 0).IntersectionWide.TimingOptions, 0x3) << "not a listed plan";
  EXPECT_EQ(Doc().NetworkTimingPlan[3].NetworkCycleOptions, 0);
  EXPECT_EQ(Doc().NetworkTimingPlan[0].NetworkCycleOptions, 0xFF);
}

// ---------------------------------------------------------------------------
// Movements: bands are reset only when a time that places them changed

TEST_F(UndoOperations, MovementUndoResetsBandsOnlyForTimesThatPlaceThem) {
  struct Row {
    const char* name;
    void (*change)(TMovementStaticRecord&);
    bool offsetsReset;
    bool widthsReset;
  };
  const Row rows[] = {
      {"yellow", [](TMovementStaticRecord& m) { m.YellowTime += 1; }, false, false},
      {"start-up lost time", [](TMovementStaticRecord& m) { m.StartUpLostTime += 1; }, true, true},
      {"green extension", [](TMovementStaticRecord& m) { m.GreenExtensionTime += 1; }, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    buildGenerated();
    push<TUndoEditMovement>();
    TIntersectionParameters& p = *IntersectPointer(0, 3)->IntersectionParameters;
    row.change(p.Static.ApproachData[DIRight].MovementData[Through]);
    // Marks on the bands of both directions show which the undo rewrites.
    BandSourceRecord& right = p.TimingPlan[3].BandParameter[scDesignSpeed][DIRight][BSThrough];
    BandSourceRecord& left = p.TimingPlan[3].BandParameter[scDesignSpeed][DILeft][BSThrough];
    right.BandOffset = 77.7f;
    right.BandWidth = 1.25f;
    right.LockedOffset = 0;
    left.BandOffset = 66.6f;
    left.BandWidth = 2.5f;
    ASSERT_TRUE(list_->UndoLastOperation());
    const float rightOffset = right.BandOffset, rightWidth = right.BandWidth;
    EXPECT_EQ(rightOffset != 77.7f, row.offsetsReset);
    EXPECT_EQ(rightWidth != 1.25f, row.widthsReset);
    const float leftOffset = left.BandOffset, leftWidth = left.BandWidth;
    EXPECT_FLOAT_EQ(leftOffset, 66.6f) << "the other direction's times did not change";
    EXPECT_FLOAT_EQ(leftWidth, 2.5f);
  }
}

// ---------------------------------------------------------------------------
// Optimisation: settings and intersection values back; a changed offset
// carries the intersections offset-linked to it once.

TEST_F(UndoOperations, OptimizationUndoRestoresTheChangedOffsetsAndTheirLinkedIntersections) {
  buildGenerated();
  const std::vector<float> before = allOffsets();
  const TArterialWideRecord wideBefore = Diagrams().At(1)->ArterialParameters.ArterialWide;
  const float splitBefore = planRecord(1, 2).ApproachData[DIRight].MovementData[Through].Split;
  const SequenceIndex sequenceBefore = planRecord(1, 2).ApproachData[DIRight].ApproachWide.LeftPhaseSeq;
  push<TUndoOptimizeDgm>(1, false, false);
  EXPECT_EQ(caption_, QStringLiteral("&Undo Optimization"));
  // The optimiser moved the middle artery's offsets and, through the links,
  // the linked intersections of the other two arteries.
  for (int i = 1; i <= 5; ++i) {
    IntersectionLink* n = IntersectPointer(1, i);
    IncLinkedOffsets(n, Diagrams().At(1), true, 3.0 + i);
  }
  planRecord(1, 2).ApproachData[DIRight].MovementData[Through].Split += 4;
  planRecord(1, 2).ApproachData[DIRight].ApproachWide.LeftPhaseSeq = sequenceBefore == Lag ? Lead : Lag;
  Diagrams().At(1)->ArterialParameters.ArterialWide.OptimizationOptions ^= 1;
  EXPECT_NE(allOffsets(), before);
  ASSERT_TRUE(list_->UndoLastOperation());
  expectOffsetsNear(allOffsets(), before);
  const TArterialWideRecord& wide = Diagrams().At(1)->ArterialParameters.ArterialWide;
  EXPECT_EQ(wide.OptimizationOptions, wideBefore.OptimizationOptions);
  EXPECT_EQ(planRecord(1, 2).ApproachData[DIRight].ApproachWide.LeftPhaseSeq, sequenceBefore);
  const float split = planRecord(1, 2).ApproachData[DIRight].MovementData[Through].Split;
  EXPECT_FLOAT_EQ(split, splitBefore);
}

TEST_F(UndoOperations, OptimizationWithCycleRestoresTheNetworkToo) {
  buildGenerated();
  const float cycle = Doc().currentTimingPlan().CycleLength;
  push<TUndoOptimizeDgm>(2, true, false);
  Doc().currentTimingPlan().CycleLength = cycle + 20;
  // Even with the diagram gone the nested network snapshot is restored.
  ASSERT_TRUE(RemoveArterialFrameLink(Diagrams().At(2), false));
  EXPECT_FALSE(list_->UndoLastOperation());
  EXPECT_FLOAT_EQ(Doc().currentTimingPlan().CycleLength, cycle);
}

// ---------------------------------------------------------------------------
// The bases

TEST_F(UndoOperations, OperationsOnAMissingDiagramRestoreNothingAndSayNotFound) {
  buildGenerated();
  const QByteArray before = written();
  push<TUndoEditDiagram>(-1);
  EXPECT_EQ(static_cast<TUndoDiagramOperation*>(list_->GetLastOperation())->DiagramNumber, 0);
  EXPECT_FALSE(list_->UndoLastOperation());
  push<TUndoPageDiagram>(2);
  Diagrams().Take(2).reset();
  const QByteArray shortened = written();
  EXPECT_FALSE(list_->UndoLastOperation());
  EXPECT_EQ(written(), shortened);
  EXPECT_NE(before, shortened);
}

// Restores fail for the keys the test names; every key is recorded as
// visited (restored or only redrawn).
class FakeSelected : public TUndoSelectedIntersectOperation {
 public:
  explicit FakeSelected(std::vector<int> failing) : failing_(std::move(failing)) { SelectIntersections(); }
  QString GetMenuCaption() const override { return QStringLiteral("Fake"); }
  bool IncludeThisIntersect(TDiagramRoute*, IntersectionLink* n) override {
    return n->IntersectionParameters->Static.IntersectionWide.Distance > 1200;
  }
  bool UndoSelectedIntersect(IntersectLinkRecord key, TDiagramRoute*, IntersectionLink* n) override {
    restored.push_back(key);
    EXPECT_EQ(n, IntersectPointer(key.NArtery - 1, key.NIntersect));
    const int packed = key.NArtery | (key.NIntersect << 16);
    return std::find(failing_.begin(), failing_.end(), packed) == failing_.end();
  }
  std::vector<IntersectLinkRecord> restored;

 private:
  std::vector<int> failing_;
};

TEST_F(UndoOperations, SelectedIntersectionsAreKeyedByDiagramAndPositionAndStopRestoringAfterAFailure) {
  buildGenerated();
  std::vector<IntersectLinkRecord> expected;
  for (int d = 0; d < 3; ++d)
    for (int i = 1; i <= 5; ++i)
      if (IntersectPointer(d, i)->IntersectionParameters->Static.IntersectionWide.Distance > 1200)
        expected.push_back(MakeLinkRecord(d + 1, i));
  ASSERT_GE(expected.size(), 3u);
  {
    FakeSelected all({});
    ASSERT_EQ(all.SavedSelectedIntersections.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
      uint32_t raw = 0;
      std::memcpy(&raw, &all.SavedSelectedIntersections[k], sizeof raw);
      EXPECT_EQ(raw, uint32_t(expected[k].NArtery) | (uint32_t(expected[k].NIntersect) << 16));
    }
    EXPECT_TRUE(all.Execute());
    EXPECT_EQ(all.restored.size(), expected.size());
  }
  const IntersectLinkRecord second = expected[1];
  FakeSelected failing({second.NArtery | (second.NIntersect << 16)});
  EXPECT_FALSE(failing.Execute());
  ASSERT_EQ(failing.restored.size(), 2u) << "after the failed restore the rest are only redrawn";
}

}  // namespace
