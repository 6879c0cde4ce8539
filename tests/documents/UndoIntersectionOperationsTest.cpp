// Undo operations on intersections against the document: each change made
// through the routine a user's command runs (or, where that routine belongs
// to a window, by pushing the operation and changing what it saves), then
// undone, must give the document back: the same bytes of the diagram file
// writer for snapshots, within float rounding where the undo recomputes.
#include <gtest/gtest.h>

#include <QFile>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "appbase/ChangeNotifier.h"
#include "appbase/ErrorMsgUtils.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/NetworkClipboard.h"
#include "documents/UndoDiagramOperations.h"
#include "documents/UndoEditOperations.h"
#include "documents/UndoGroup.h"
#include "documents/UndoIntersectionOperations.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "model/LinkedSync.h"
#include "model/NetworkEditing.h"
#include "model/NetworkRepairs.h"
#include "model/OffsetShifts.h"
#include "model/VoVars.h"
#include "platform/MessageSink.h"
#include "tests/documents/DocumentFixtures.h"
#include "tests/model/LinkTensionAnswer.h"
#include "tests/model/RingChecker.h"
#include "tests/tools/SampleNetwork.h"

namespace {

QByteArray writtenDocument() { return WrittenDocumentBytes(); }

void loadSampleFile() { LoadSampleDocument(); }

// Three arteries of six signals in three plans, linked in several rings:
// the first and last intersection of the middle artery and one inside it
// are members of rings of three kinds, one a ring of three.
void buildLinkedNetwork() {
  samplenet::BuildGeneratedNetwork(3, 6, 3);
  LinkPair(0, 2, 1, 1, LTEverything);
  LinkPair(1, 6, 2, 1, LTOffsetOnly);
  LinkPair(0, 5, 1, 3, LTTimings);
  ringtest::LinkRing(LTBandPrimaryRight, {{1, 4}, {2, 3}, {3, 4}});
  Doc().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
  SyncAllLinkedIntersections();
  // Band actions that differ from what an end of an artery gets.
  for (int d = 0; d < 3; ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      for (TIntersectTimingPlanRecord& p : n->IntersectionParameters->TimingPlan)
        for (int c = 0; c < kSpeedCategoryCount; ++c) {
          p.BandParameter[c][DIRight][BSThrough].Action = BandActionIndex((c + d) % 3);
          p.BandParameter[c][DILeft][BSThrough].Action = BandActionIndex((c + 2 * d + 1) % 3);
        }
  Doc().NetworkStatic.CurrentTimingPlan = 1;
}

TIntersectTimingPlanRecord& currentPlan(int diagram, int position) {
  return *CurrentPlanOf(IntersectPointer(diagram, position));
}

class UndoIntersections : public ::testing::Test {
 public:
  void SetUp() override {
    samplenet::ClearDocument();
    ResetGlobalErrorStore();
    InstallDocumentUndoRecorder();
    list_ = &DocumentUndoList();
    // The Undo command's window reads the caption from the list.
    QObject::connect(&ChangeNotifier(), &TChangeNotifier::DocumentChanged, &command_, [this](DocumentChange what) {
      if (what == DocumentChange::UndoListChanged && list_) caption_ = list_->MenuCaption();
    });
    SetLinkIntersectionHost(&linkAnswer_);
  }
  void TearDown() override {
    SetNetworkEditingHost(nullptr);
    SetLinkIntersectionHost(nullptr);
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
  LinkTensionAnswer linkAnswer_;  // the kind the dialog answers
  RecordingMessageSink sink_;
  ScopedMessageSink scopedSink_{&sink_};
};

struct IntersectionCase {
  const char* caption;
  std::function<void(UndoIntersections&)> change;
  // What the document holds before the change, beyond the network itself.
  std::function<void()> prepare = nullptr;
};

// Pastes a copy of intersection (diagram, position) after position after
// (0: as first) of the same diagram, as the Edit menu's paste does.
void pasteCopyOf(int diagram, int position, int after) {
  TDiagramRoute* r = Diagrams().At(diagram);
  TDiagramLoadingParser parser;
  parser.SetCurrentDiagram(r, IntersectPointer(diagram, position));
  TMemoryStream stream;
  parser.SaveIntersectInStream(stream);
  stream.SetPosition(0);
  ASSERT_TRUE(PasteIntersection(stream, r, after > 0 ? IntersectPointer(diagram, after) : nullptr, true));
}

// The bands of an intersection where a change of its offset puts them.
void placeBandsOf(int diagram, int position) {
  TDiagramRoute* r = Diagrams().At(diagram);
  IntersectionLink* n = IntersectPointer(diagram, position);
  const float networkCycle = Doc().currentTimingPlan().CycleLength;
  for (DirectionIndex d : {DIRight, DILeft})
    ResetNewBandOff(r->ArterialParameters, n->IntersectionParameters->Static, *CurrentPlanOf(n), kAllSpeedCategories, d,
                    networkCycle);
}

// ---------------------------------------------------------------------------
// Round trips to the same bytes

class IntersectionRoundTrip : public UndoIntersections {
 protected:
  void runCases(const std::function<void()>& build, const std::vector<IntersectionCase>& cases) {
    for (const IntersectionCase& c : cases) {
      SCOPED_TRACE(c.caption);
      build();
      if (HasFatalFailure()) return;
      if (c.prepare) c.prepare();
      list_->Clear();
      const QByteArray before = writtenDocument();
      c.change(*this);
      if (HasFatalFailure()) return;
      ASSERT_EQ(list_->Count(), 1) << "the change records exactly one operation";
      EXPECT_EQ(caption_, QStringLiteral("&Undo ") + QString::fromUtf8(c.caption));
      EXPECT_NE(writtenDocument(), before) << "the change changed nothing";
      EXPECT_TRUE(list_->UndoLastOperation());
      EXPECT_EQ(list_->Count(), 0) << "undoing pushed an operation";
      EXPECT_TRUE(ringtest::RingsAreSound());
      const QByteArray after = writtenDocument();
      EXPECT_EQ(after.size(), before.size());
      qsizetype at = 0;
      while (at < std::min(after.size(), before.size()) && after[at] == before[at]) ++at;
      EXPECT_TRUE(after == before) << "the undone document writes other bytes from byte " << at << ": "
                                   << after.mid(at - 8, 24).toHex().toStdString() << " vs "
                                   << before.mid(at - 8, 24).toHex().toStdString();
    }
  }

  static void removeAt(int diagram, int position) {
    ASSERT_TRUE(RemoveIntersectionLink(Diagrams().At(diagram), IntersectPointer(diagram, position), true));
  }

  std::vector<IntersectionCase> commonCases() {
    return {
        {"Intersection Change", [](UndoIntersections&) { removeAt(1, 1); }},
        {"Intersection Change", [](UndoIntersections&) { removeAt(1, 3); }},
        {"Intersection Change",
         [](UndoIntersections&) { removeAt(1, NumberOfIntersects(Diagrams().At(1)->FirstIntersect[0])); }},
        {"Intersection Change", [](UndoIntersections&) { removeAt(0, 2); }},
        {"Move Intersection",
         [](UndoIntersections&) {
           MoveIntersection(Diagrams().At(1), IntersectPointer(1, 2), IntersectPointer(1, 4), true);
         }},
        {"Move Intersection",
         [](UndoIntersections&) { MoveIntersection(Diagrams().At(0), IntersectPointer(0, 1), nullptr, true); }},
        {"Intersection Link",
         [](UndoIntersections& t) {
           t.linkAnswer_.Kind = LTOffsetOnly;
           LinkIntersections(IntersectPointer(0, 4), IntersectPointer(1, 3), Diagrams().At(1), Diagrams().At(0));
         }},
        {"Intersection Link",
         [](UndoIntersections& t) {
           t.linkAnswer_.Kind = LTTimings;
           LinkIntersections(IntersectPointer(0, 1), IntersectPointer(1, 4), Diagrams().At(1), Diagrams().At(0));
         }},
        {"Offset Shift",
         [](UndoIntersections& t) {
           // What an offset drag of the window's selection does.
           IntersectionLink* n = IntersectPointer(0, 4);
           TDiagramRoute* r = Diagrams().At(0);
           t.push<TUndoOffset>(0, std::vector<IntersectionLink*>{n});
           TIntersectTimingPlanRecord& plan = *CurrentPlanOf(n);
           const double local = GetLocalCycleLength(r->ArterialParameters, n->IntersectionParameters->Static, plan,
                                                    Doc().currentTimingPlan().CycleLength);
           plan.IntersectionWide.Offset = std::fmod(plan.IntersectionWide.Offset + 17.0f, 100.0f);
           placeBandsOf(0, 4);
           IncLinkedOffsets(n, r, false, local * 0.17);
         },
         [] { placeBandsOf(0, 4); }},
        {"Band Limit Drag",
         [](UndoIntersections& t) {
           IntersectionLink* n = IntersectPointer(1, 2);
           t.push<TUndoBandLimits>(1, n, scDesignSpeed, DILeft, BSThrough);
           BandSourceRecord& band = CurrentPlanOf(n)->BandParameter[scDesignSpeed][DILeft][BSThrough];
           band.BandOffset = std::fmod(band.BandOffset + 9.5f, 100.0f);
           band.BandWidth += 4.25f;
         }},
        {"New Intersection", [](UndoIntersections&) { pasteCopyOf(1, 2, 3); }},
        {"New Intersection", [](UndoIntersections&) { pasteCopyOf(0, 3, 0); }},
        {"Intersection Rename",
         [](UndoIntersections& t) {
           t.push<TUndoRenameIntersection>(0, IntersectPointer(0, 2));
           IntersectPointer(0, 2)->IntersectionParameters->Static.IntersectionWide.NameOfInt.set(
               QStringLiteral("Renamed"));
         }},
        {"Phase Sequence Change",
         [](UndoIntersections& t) {
           t.push<TUndoPhaseSequence>(0, IntersectPointer(0, 4), DIInto);
           currentPlan(0, 4).ApproachData[DIInto].ApproachWide.LeftPhaseSeq = Lag;
           currentPlan(0, 4).ApproachData[DIOutof].ApproachWide.LeftPhaseSeq = LeadPlusLag;
         },
         [] { placeBandsOf(0, 4); }},
        {"Queue Lane Group Change",
         [](UndoIntersections& t) {
           t.push<TUndoQueueLaneGroup>(1, IntersectPointer(1, 2), DILeft);
           IntersectPointer(1, 2)->IntersectionParameters->Static.ApproachData[DILeft].ApproachWide.QueueLaneGroup ^= 1;
         }},
        {"Band Action Change",
         [](UndoIntersections& t) {
           t.push<TUndoBandAction>(1, IntersectPointer(1, 2), DIRight);
           currentPlan(1, 2).BandParameter[scDesignSpeed][DIRight][BSThrough].Action = BAStop;
         }},
        {"Downstream Band Action Change",
         [](UndoIntersections& t) {
           t.push<TUndoDownstreamBandAction>(1, IntersectPointer(1, 2), scBusSpeed, DIRight);
           for (IntersectionLink* n = IntersectPointer(1, 3); n; n = n->NextIntersect[0])
             CurrentPlanOf(n)->BandParameter[scBusSpeed][DIRight][BSThrough].Action = BAStart;
         }},
        {"Downstream Lanes Change",
         [](UndoIntersections& t) {
           t.push<TUndoDownstreamLanesAction>(1, IntersectPointer(1, 3), DILeft);
           for (IntersectionLink* n = IntersectPointer(1, 2); n; n = n->NextIntersect[1])
             n->IntersectionParameters->Static.ApproachData[DILeft].LaneGroupData[Thru].NumOfLanes = 5;
         }},
        {"Downstream Saturation Flows Change",
         [](UndoIntersections& t) {
           t.push<TUndoDownstreamDownStreamCapacityAction>(0, IntersectPointer(0, 1), DIRight);
           for (IntersectionLink* n = IntersectPointer(0, 2); n; n = n->NextIntersect[0])
             n->IntersectionParameters->Static.ApproachData[DIRight].ApproachWide.DownStreamCapacity = 1234;
         }},
        {"Downstream Volumes Change",
         [](UndoIntersections& t) {
           t.push<TUndoDownstreamVolumesAction>(0, IntersectPointer(0, 1), DIRight);
           for (IntersectionLink* n = IntersectPointer(0, 2); n; n = n->NextIntersect[0])
             CurrentPlanOf(n)->ApproachData[DIRight].LaneGroupData[Thru].Volume = 777;
         }},
        {"Geographic Coordinates Change",
         [](UndoIntersections& t) {
           t.push<TUndoEditIntersectionGPSPosition>(0, IntersectPointer(0, 3));
           TGPSPositionMeasurement m;
           m.Latitude = 0.71;
           m.Longitude = -1.51;
           IntersectPointer(0, 3)->IntersectionParameters->GPSPosition.push_back(m);
         }},
        {"Network Drag",
         [](UndoIntersections& t) {
           t.push<TUndoNetworkMove>(0, IntersectPointer(0, 3));
           IntersectPointer(0, 3)->IntersectionParameters->Static.IntersectionWide.LinkShape[0].dXControlNtwrk = 40;
         }},
        {"Split Diagram",
         [](UndoIntersections&) { ASSERT_TRUE(SplitArteryIntoTwo(IntersectPointer(0, 3), Diagrams().At(0))); }},
    };
  }
};

// Deleting the first, a middle and the last intersection (each a member of
// link rings, with neighbours whose band actions an end would not have),
// moving, linking, dragging an offset and a band edge, and the other
// intersection operations, each undone.
TEST_F(IntersectionRoundTrip, EveryIntersectionChangeOfALinkedNetworkIsUndoneToTheSameBytes) {
  std::vector<IntersectionCase> cases = commonCases();
  cases.push_back({"Intersection Change", [](UndoIntersections&) { removeAt(2, 1); }});
  cases.push_back({"Intersection Link", [](UndoIntersections& t) {
                     // Linking everything slides the second artery onto the intersection.
                     t.linkAnswer_.Kind = LTEverything;
                     LinkIntersections(IntersectPointer(0, 4), IntersectPointer(2, 3), Diagrams().At(2),
                                       Diagrams().At(0));
                   }});
  // The first and the third artery (both eastbound) joined end to end.
  cases.push_back({"Concatenate Diagrams", [](UndoIntersections& t) {
                     t.linkAnswer_.Kind = kJoinArteriesKind;
                     TDiagramRoute* a = Diagrams().At(0);
                     TDiagramRoute* b = Diagrams().At(2);
                     ASSERT_TRUE(CanConcatenateArteries(a->FirstIntersect[1], b->FirstIntersect[0], a, b));
                     LinkIntersections(a->FirstIntersect[1], b->FirstIntersect[0], b, a);
                   }});
  runCases([] { buildLinkedNetwork(); }, cases);
}

TEST_F(IntersectionRoundTrip, EveryIntersectionChangeOfTheSampleIsUndoneToTheSameBytes) {
  std::vector<IntersectionCase> cases = commonCases();
  runCases([] { loadSampleFile(); }, cases);
}

// ---------------------------------------------------------------------------
// Deletions

// The removal of a first intersection leaves the second's spacing as it was,
// and a re-insertion as first gives that one the default distance: the
// undo gives it back its own.
TEST_F(UndoIntersections, UndoingTheDeletionOfTheFirstIntersectionGivesTheSecondItsOwnDistance) {
  buildLinkedNetwork();
  TDiagramRoute* r = Diagrams().At(1);
  const float second = IntersectPointer(1, 2)->IntersectionParameters->Static.IntersectionWide.Distance;
  ASSERT_NE(second, kDefaultDistance);
  const float first = r->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance;
  const QString name = r->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.NameOfInt.get();
  ASSERT_TRUE(RemoveIntersectionLink(r, r->FirstIntersect[0], true));
  ASSERT_TRUE(list_->UndoLastOperation());
  EXPECT_EQ(r->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.NameOfInt.get(), name);
  EXPECT_EQ(r->FirstIntersect[0]->IntersectionParameters->Static.IntersectionWide.Distance, first);
  EXPECT_EQ(IntersectPointer(1, 2)->IntersectionParameters->Static.IntersectionWide.Distance, second);
  // Back in its rings: the everything link to the first artery's second intersection.
  EXPECT_TRUE(IntersectsAreLinked(IntersectPointer(1, 1), IntersectPointer(0, 2), LTEverything));
}

// The deleted intersection was the one whose diagram holds the stable offset
// and the plans' synchronisation reference: both name it again.
TEST_F(UndoIntersections, UndoingADeletionNamesTheIntersectionInReferencesByPositionAgain) {
  buildLinkedNetwork();
  TDiagramRoute* r = Diagrams().At(1);
  r->ArterialParameters.ArterialWide.StableOffsetInt = 3;
  Doc().NetworkTimingPlan[0].SynchedDiagram = 1;
  Doc().NetworkTimingPlan[0].SynchedIntersection = 2;  // 0-based: the third
  ASSERT_TRUE(RemoveIntersectionLink(r, IntersectPointer(1, 3), true));
  ASSERT_TRUE(list_->UndoLastOperation());
  EXPECT_EQ(r->ArterialParameters.ArterialWide.StableOffsetInt, 3);
  EXPECT_EQ(Doc().NetworkTimingPlan[0].SynchedIntersection, 2);
}

TEST_F(UndoIntersections, AnOperationWhoseIntersectionIsGoneRestoresNothingAndSaysSo) {
  buildLinkedNetwork();
  auto rename = std::make_unique<TUndoRenameIntersection>(1, IntersectPointer(1, 6));
  auto phase = std::make_unique<TUndoPhaseSequence>(1, IntersectPointer(1, 6), DIRight);
  auto move = std::make_unique<TUndoNetworkMove>(1, IntersectPointer(1, 6));
  ASSERT_TRUE(RemoveIntersectionLink(Diagrams().At(1), IntersectPointer(1, 6), false));
  const QByteArray before = writtenDocument();
  EXPECT_FALSE(rename->Execute());
  EXPECT_FALSE(phase->Execute());
  EXPECT_FALSE(move->Execute());
  EXPECT_EQ(writtenDocument(), before);
}

// ---------------------------------------------------------------------------
// Edits of one intersection

// An offset edited in the intersection dialog by delta percent moved the
// offset-linked intersections by local cycle x delta / 100 seconds; the undo
// moves them back, and the edited one only once.
TEST_F(UndoIntersections, UndoingADialogOffsetEditMovesTheOffsetLinkedIntersectionsBack) {
  buildLinkedNetwork();
  IntersectionLink* edited = IntersectPointer(1, 6);
  IntersectionLink* linked = IntersectPointer(2, 1);  // offset-only linked to it
  TDiagramRoute* r = Diagrams().At(1);
  const float editedBefore = CurrentPlanOf(edited)->IntersectionWide.Offset;
  const float linkedBefore = CurrentPlanOf(linked)->IntersectionWide.Offset;
  const QByteArray before = writtenDocument();
  push<TUndoEditIntersection>(1, edited);
  const double delta = 12.5;
  const double local = GetLocalCycleLength(r->ArterialParameters, edited->IntersectionParameters->Static,
                                           *CurrentPlanOf(edited), Doc().currentTimingPlan().CycleLength);
  CurrentPlanOf(edited)->IntersectionWide.Offset = float(editedBefore + delta);
  IncLinkedOffsets(edited, r, false, local * delta / 100.0);
  ASSERT_NE(CurrentPlanOf(linked)->IntersectionWide.Offset, linkedBefore);
  ASSERT_TRUE(list_->UndoLastOperation());
  EXPECT_NEAR(CurrentPlanOf(edited)->IntersectionWide.Offset, editedBefore, 1e-4);
  const double d = std::fabs(double(CurrentPlanOf(linked)->IntersectionWide.Offset) - linkedBefore);
  EXPECT_LT(std::min(d, 100.0 - d), 1e-3);
  EXPECT_EQ(writtenDocument().size(), before.size());
}

// The speeds the dialog's apply changed at the intersection and downstream
// are written back along both directions.
TEST_F(UndoIntersections, UndoingAnEditWritesBackTheBandSpeedsAlongBothDirections) {
  buildLinkedNetwork();
  const QByteArray before = writtenDocument();
  push<TUndoEditIntersection>(0, IntersectPointer(0, 3));
  // As a speed carried downstream does: each approach of the direction walked.
  for (DirectionIndex d : {DIRight, DILeft})
    for (IntersectionLink* n = IntersectPointer(0, 3); n; n = n->NextIntersect[d])
      CurrentPlanOf(n)->ApproachData[d].ApproachWide.BandSpeed[scBusSpeed] = 17;
  ASSERT_TRUE(list_->UndoLastOperation());
  EXPECT_EQ(writtenDocument(), before);
}

// Further operations of the same edit go with it: one Undo takes back all.
TEST_F(UndoIntersections, FollowingOperationsOfAnEditAreUndoneWithIt) {
  buildLinkedNetwork();
  const QByteArray before = writtenDocument();
  IntersectionLink* n = IntersectPointer(0, 2);
  {
    TUndoGroup step(*list_);
    step.Add(std::make_unique<TUndoEditIntersection>(0, n));
    n->IntersectionParameters->Static.IntersectionWide.NameOfInt.set(QStringLiteral("Edited"));
    step.Add(std::make_unique<TUndoDownstreamVolumesAction>(0, n, DIRight));
    for (IntersectionLink* m = n->NextIntersect[0]; m; m = m->NextIntersect[0])
      CurrentPlanOf(m)->ApproachData[DIRight].LaneGroupData[Thru].Volume = 999;
    step.Add(std::make_unique<TUndoDownstreamLanesAction>(0, n, DIRight));
    for (IntersectionLink* m = n->NextIntersect[0]; m; m = m->NextIntersect[0])
      m->IntersectionParameters->Static.ApproachData[DIRight].LaneGroupData[Thru].NumOfLanes = 4;
  }
  EXPECT_EQ(caption_, QStringLiteral("&Undo Intersection Change"));
  ASSERT_TRUE(list_->UndoLastOperation());
  EXPECT_EQ(writtenDocument(), before);
}

// Moving 2 before 5 and 5 to the end, each undone, gives the order back.
TEST_F(UndoIntersections, MovedIntersectionsGoBackToTheirPlaces) {
  buildLinkedNetwork();
  auto order = [] {
    std::vector<IntersectionLink*> out;
    for (IntersectionLink* n = Diagrams().At(0)->FirstIntersect[0]; n; n = n->NextIntersect[0]) out.push_back(n);
    return out;
  };
  const std::vector<IntersectionLink*> start = order();
  MoveIntersection(Diagrams().At(0), IntersectPointer(0, 2), IntersectPointer(0, 5), true);
  EXPECT_EQ(IntersectPointer(0, 4), start[1]);
  ASSERT_TRUE(list_->UndoLastOperation());
  EXPECT_EQ(order(), start);
  MoveIntersection(Diagrams().At(0), IntersectPointer(0, 5), nullptr, true);
  EXPECT_EQ(Diagrams().At(0)->FirstIntersect[1], start[4]);
  ASSERT_TRUE(list_->UndoLastOperation());
  EXPECT_EQ(order(), start);
  EXPECT_TRUE(ringtest::RingsAreSound());
}

// Undoing a phase sequence change whose values are already the saved ones
// changes nothing: no band is reset.
TEST_F(UndoIntersections, PhaseSequenceUndoWithEqualValuesResetsNoBand) {
  buildLinkedNetwork();
  BandSourceRecord& band = currentPlan(0, 2).BandParameter[scDesignSpeed][DIRight][BSThrough];
  band.BandOffset = 42.25f;  // where no reset would put it
  auto op = std::make_unique<TUndoPhaseSequence>(0, IntersectPointer(0, 2), DIRight);
  EXPECT_TRUE(op->Execute());
  EXPECT_EQ(currentPlan(0, 2).BandParameter[scDesignSpeed][DIRight][BSThrough].BandOffset, 42.25f);
  // A differing value is written back, and the bands are as they were
  // before the change (not where a reset would put them).
  auto changed = std::make_unique<TUndoPhaseSequence>(0, IntersectPointer(0, 2), DIRight);
  currentPlan(0, 2).ApproachData[DIRight].ApproachWide.LeftPhaseSeq = SplitLag;
  band.BandOffset = 10.0f;
  EXPECT_TRUE(changed->Execute());
  EXPECT_EQ(currentPlan(0, 2).ApproachData[DIRight].ApproachWide.LeftPhaseSeq, changed->PhaseSequence);
  EXPECT_EQ(currentPlan(0, 2).BandParameter[scDesignSpeed][DIRight][BSThrough].BandOffset, 42.25f);
}

// A network drag of an intersection shared by two diagrams running in
// opposite compass directions gives the other copy the link shape swapped.
TEST_F(UndoIntersections, NetworkDragUndoSwapsTheLinkShapeForAnOppositelyRunningCopy) {
  buildLinkedNetwork();
  // The third artery runs east like the first; turned west it runs opposite.
  Diagrams().At(2)->ArterialParameters.ArterialWide.OrientationOfRight = West;
  LinkPair(0, 6, 2, 6, LTEverything);
  Doc().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
  IntersectionLink* a = IntersectPointer(0, 6);
  IntersectionLink* b = IntersectPointer(2, 6);
  TIntersectionWideStaticRecord& wa = a->IntersectionParameters->Static.IntersectionWide;
  wa.XNtwrk = 100;
  wa.YNtwrk = 200;
  wa.LinkShape[0].dXControlNtwrk = 11;
  wa.LinkShape[1].dXControlNtwrk = 22;
  push<TUndoNetworkMove>(0, a);
  EXPECT_EQ(caption_, QStringLiteral("&Undo Network Drag"));
  wa.XNtwrk = 900;
  wa.LinkShape[0].dXControlNtwrk = 0;
  ASSERT_TRUE(list_->UndoLastOperation());
  const TIntersectionWideStaticRecord& wb = b->IntersectionParameters->Static.IntersectionWide;
  EXPECT_EQ(wa.XNtwrk, 100);
  EXPECT_EQ(wb.XNtwrk, 100);
  EXPECT_EQ(wb.YNtwrk, 200);
  EXPECT_EQ(wb.LinkShape[0].dXControlNtwrk, 22);
  EXPECT_EQ(wb.LinkShape[1].dXControlNtwrk, 11);
}

// Linking then undoing gives both rings their successors back exactly.
TEST_F(UndoIntersections, LinkUndoRestoresBothRingsSuccessors) {
  buildLinkedNetwork();
  std::vector<std::pair<int, int>> records;
  auto snapshot = [] {
    std::vector<std::pair<int, int>> out;
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (int p = 1; p <= NumberOfIntersects(Diagrams().At(d)->FirstIntersect[0]); ++p)
        for (int k = 0; k < kLinkTensionCount; ++k) out.push_back(ringtest::Record(d + 1, p, LinkTensionIndex(k)));
    return out;
  };
  const auto before = snapshot();
  linkAnswer_.Kind = LTBandPrimaryRight;
  // Both already members of rings of that kind: the rings are joined.
  ringtest::LinkRing(LTBandPrimaryRight, {{1, 2}, {3, 5}});
  Doc().IntersectionLinksChanged = true;
  const auto withSecondRing = snapshot();
  LinkIntersections(IntersectPointer(0, 2), IntersectPointer(1, 4), Diagrams().At(1), Diagrams().At(0));
  ASSERT_EQ(list_->Count(), 1);
  EXPECT_NE(snapshot(), withSecondRing);
  ASSERT_TRUE(list_->UndoLastOperation());
  EXPECT_EQ(snapshot(), withSecondRing);
  EXPECT_NE(snapshot(), before);
  EXPECT_TRUE(ringtest::RingsAreSound());
}

// A name longer than the record holds is cut on a character boundary.
TEST_F(UndoIntersections, RenameUndoCutsALongNameOnACharacterBoundary) {
  buildLinkedNetwork();
  IntersectionLink* n = IntersectPointer(0, 1);
  const QString long_ = QString(40, QChar(0x00E9));  // 80 bytes of UTF-8
  auto op = std::make_unique<TUndoRenameIntersection>(0, n);
  op->OldName = long_;
  ASSERT_TRUE(op->Execute());
  const QString now = n->IntersectionParameters->Static.IntersectionWide.NameOfInt.get();
  EXPECT_EQ(now, QString(31, QChar(0x00E9)));
}

// ---------------------------------------------------------------------------
// Fifty random edits, then fifty undos

TEST_F(UndoIntersections, FiftyRandomIntersectionEditsUndoneGiveTheStartingDocument) {
  for (int network = 0; network < 2; ++network) {
    SCOPED_TRACE(network == 0 ? "linked network" : "sample");
    if (network == 0)
      buildLinkedNetwork();
    else
      loadSampleFile();
    list_->Clear();
    const QByteArray start = writtenDocument();
    std::mt19937 random(20240 + network);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    int made = 0;
    for (int step = 0; made < 50 && step < 500; ++step) {
      const int d = pick(Diagrams().Count());
      TDiagramRoute* r = Diagrams().At(d);
      const int count = NumberOfIntersects(r->FirstIntersect[0]);
      const int p = 1 + pick(count);
      IntersectionLink* n = IntersectPointer(d, p);
      const int before = list_->Count();
      switch (pick(9)) {
        case 0:
          if (count > 3) RemoveIntersectionLink(r, n, true);
          break;
        case 1:
          MoveIntersection(r, n, pick(2) ? IntersectPointer(d, 1 + pick(count)) : nullptr, true);
          break;
        case 2: {
          push<TUndoEditIntersection>(d, n);
          CurrentPlanOf(n)->IntersectionWide.Offset = float(pick(100));
          n->IntersectionParameters->Static.IntersectionWide.Distance += 10;
          break;
        }
        case 3: {
          const DirectionIndex b = DirectionIndex(pick(2));
          push<TUndoBandAction>(d, n, b);
          BandActionIndex& a = CurrentPlanOf(n)->BandParameter[scDesignSpeed][b][BSThrough].Action;
          a = a == BAStop ? BAContinue : BAStop;
          break;
        }
        case 4: {
          push<TUndoBandLimits>(d, n, TSpeedCategoryIndex(pick(kSpeedCategoryCount)), DirectionIndex(pick(2)),
                                BSThrough);
          auto* op = static_cast<TUndoBandLimits*>(list_->GetLastOperation());
          BandSourceRecord& b = CurrentPlanOf(n)->BandParameter[op->SpeedCategory][op->BandDirection][BSThrough];
          b.BandWidth += 3;
          break;
        }
        case 5: {
          const int e = pick(Diagrams().Count());
          if (e == d) break;
          linkAnswer_.Kind = pick(2) ? LTOffsetOnly : LTBandPrimaryLeft;
          IntersectionLink* m = IntersectPointer(e, 1 + pick(NumberOfIntersects(Diagrams().At(e)->FirstIntersect[0])));
          LinkIntersections(n, m, Diagrams().At(e), r);
          break;
        }
        case 6:
          pasteCopyOf(d, p, pick(count + 1));
          break;
        case 7:
          push<TUndoRenameIntersection>(d, n);
          n->IntersectionParameters->Static.IntersectionWide.NameOfInt.set(QStringLiteral("Step %1").arg(step));
          break;
        case 8: {
          const DirectionIndex q = DirectionIndex(pick(4));
          push<TUndoQueueLaneGroup>(d, n, q);
          n->IntersectionParameters->Static.ApproachData[q].ApproachWide.QueueLaneGroup ^= 1;
          break;
        }
      }
      ASSERT_LE(list_->Count(), before + 1);
      if (list_->Count() == before + 1) ++made;
      ASSERT_TRUE(ringtest::RingsAreSound()) << "after step " << step;
    }
    ASSERT_EQ(made, 50);
    while (list_->Count() > 0) ASSERT_TRUE(list_->UndoLastOperation()) << list_->Count() << " left";
    EXPECT_TRUE(ringtest::RingsAreSound());
    const QByteArray end = writtenDocument();
    EXPECT_EQ(end.size(), start.size());
    EXPECT_TRUE(end == start) << "fifty undos did not give the starting document";
  }
}

}  // namespace
