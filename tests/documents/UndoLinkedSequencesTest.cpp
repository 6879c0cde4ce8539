// Random (seeded) sequences of edits and undos over linked networks: links
// of every kind made onto intersections already in rings, the pop-up's
// current-plan changes, flips and structural edits, each made through the
// routine the user's command runs. Every undo must give back every
// intersection of the document byte for byte, not only the ones an edit was
// made on, and the whole document as the file writer writes it.
#include <gtest/gtest.h>

#include <QFile>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "appbase/ErrorMsgUtils.h"
#include "appbase/StreamRecords.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "documents/NetworkClipboard.h"
#include "documents/UndoDiagramOperations.h"
#include "documents/UndoIntersectionOperations.h"
#include "documents/UndoList.h"
#include "model/CycleLengths.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/GreenBands.h"
#include "model/IntersectionLink.h"
#include "model/LinkIntersections.h"
#include "model/LinkedSync.h"
#include "model/NetworkEditing.h"
#include "model/OffsetShifts.h"
#include "platform/MessageSink.h"
#include "tests/documents/DocumentFixtures.h"
#include "tests/model/LinkTensionAnswer.h"
#include "tests/model/RingChecker.h"
#include "tests/tools/SampleNetwork.h"

namespace undoseq {

// What the document holds: every intersection's chunk group and the file.
struct DocumentState {
  std::vector<QByteArray> Intersections;
  std::vector<std::string> Names;
  QByteArray File;
};

DocumentState stateOfDocument() {
  DocumentState s;
  for (int d = 0; d < Diagrams().Count(); ++d) {
    TDiagramRoute* route = Diagrams().At(d);
    for (IntersectionLink* n = route->FirstIntersect[0]; n; n = n->NextIntersect[0]) {
      TDiagramLoadingParser parser;
      parser.SetCurrentDiagram(route, n);
      TMemoryStream stream;
      parser.SaveIntersectInStream(stream);
      s.Intersections.push_back(stream.Memory());
      s.Names.push_back(
          (route->GetCaption() + QStringLiteral(" / ") + n->IntersectionParameters->NameOfIntAndID()).toStdString());
    }
  }
  TDiagramLoadingParser parser;
  EXPECT_TRUE(WriteDiagramFileBytes(parser, s.File)) << GetGlobalPlainErrorMsg().toStdString();
  return s;
}

// The intersections whose bytes differ, by name.
std::string differences(const DocumentState& now, const DocumentState& then) {
  if (now.Intersections.size() != then.Intersections.size()) return "the intersection counts differ";
  std::string out;
  for (size_t i = 0; i < now.Intersections.size(); ++i)
    if (now.Intersections[i] != then.Intersections[i]) out += then.Names[i] + "; ";
  if (out.empty() && now.File != then.File) out = "records outside the intersections";
  return out;
}

// Four arteries in two plans with rings of every kind, one a ring of three.
void buildRingedNetwork() {
  samplenet::BuildGeneratedNetwork(4, 5, 2);
  LinkPair(0, 2, 1, 2, LTEverything);
  LinkPair(2, 3, 3, 3, LTEverything);
  LinkPair(0, 4, 1, 4, LTTimings);
  LinkPair(1, 5, 2, 1, LTOffsetOnly);
  ringtest::LinkRing(LTOffsetOnly, {{1, 1}, {3, 5}, {4, 1}});
  ringtest::LinkRing(LTBandPrimaryRight, {{1, 3}, {3, 4}});
  ringtest::LinkRing(LTBandPrimaryLeft, {{2, 3}, {4, 4}});
  Doc().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
  SyncAllLinkedIntersections();
  Doc().NetworkStatic.CurrentTimingPlan = 1;
}

void loadSample() { LoadSampleDocument(); }

bool inSomeRing(IntersectionLink* n) {
  for (int k = 0; k < kLinkTensionCount; ++k)
    if (n->NextLinkedIntPtr[k] && n->NextLinkedIntPtr[k] != n) return true;
  return false;
}

class UndoLinkedSequences : public ::testing::Test {
 public:
  void SetUp() override {
    samplenet::ClearDocument();
    ResetGlobalErrorStore();
    InstallDocumentUndoRecorder();
    list_ = &DocumentUndoList();
    SetLinkIntersectionHost(&linkAnswer_);
  }
  void TearDown() override {
    SetNetworkEditingHost(nullptr);
    SetLinkIntersectionHost(nullptr);
    list_ = nullptr;
    UninstallDocumentUndoRecorder();
    samplenet::ClearDocument();
  }

  // What the diagram's pop-up menu does for one intersection: the undo
  // operation, the value, the bands, the linked instances brought in step.
  template <class Op, class Change>
  void popupChange(int d, IntersectionLink* n, Op op, Change change, bool widths = false) {
    TDiagramRoute* r = Diagrams().At(d);
    list_->Add(std::move(op));
    TIntersectTimingPlanRecord& p = *CurrentPlanOf(n);
    change(p);
    const float cycle = Doc().currentTimingPlan().CycleLength;
    for (DirectionIndex dir : {DIRight, DILeft}) {
      if (widths)
        ResetNewBandWidth(r->ArterialParameters, n->IntersectionParameters->Static, p, kAllSpeedCategories, dir, cycle);
      else
        ResetNewBandOff(r->ArterialParameters, n->IntersectionParameters->Static, p, kAllSpeedCategories, dir, cycle);
    }
    SyncTightLinkedIntersects(r, n);
  }

  // One random edit; true when it pushed an operation.
  bool randomEdit(std::mt19937& random) {
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    MakeIntersectionLinks();
    const int d = pick(Diagrams().Count());
    TDiagramRoute* r = Diagrams().At(d);
    const int count = NumberOfIntersects(r->FirstIntersect[0]);
    const int p = 1 + pick(count);
    IntersectionLink* n = IntersectPointer(d, p);
    const int before = list_->Count();
    switch (pick(10)) {
      case 8:
      case 9:
      case 0:
      case 1: {
        // A link of any kind from an intersection already in a ring.
        std::vector<std::pair<int, IntersectionLink*>> ringed;
        for (int e = 0; e < Diagrams().Count(); ++e)
          for (IntersectionLink* m = Diagrams().At(e)->FirstIntersect[0]; m; m = m->NextIntersect[0])
            if (inSomeRing(m)) ringed.emplace_back(e, m);
        if (ringed.empty()) break;
        auto [e, m] = ringed[size_t(pick(int(ringed.size())))];
        const int f = pick(Diagrams().Count());
        if (f == e) break;
        IntersectionLink* o = IntersectPointer(f, 1 + pick(NumberOfIntersects(Diagrams().At(f)->FirstIntersect[0])));
        linkAnswer_.Kind = pick(kLinkTensionCount);
        if (pick(2))
          LinkIntersections(m, o, Diagrams().At(f), Diagrams().At(e));
        else
          LinkIntersections(o, m, Diagrams().At(e), Diagrams().At(f));
        if (list_->Count() > before) ++linksMade_[size_t(linkAnswer_.Kind)];
        break;
      }
      case 2:
        popupChange(d, n, std::make_unique<TUndoOffsetReference>(d, n), [&](TIntersectTimingPlanRecord& plan) {
          plan.IntersectionWide.OffsetReference =
              OffsetReferenceIndex((plan.IntersectionWide.OffsetReference + 1 + pick(5)) % kOffsetReferenceCount);
        });
        break;
      case 3: {
        // The menu offers only a change.
        const auto own = SequenceIndex(pick(3)), opposite = SequenceIndex(pick(3));
        const TApproachWideTimingPlanRecord& right = CurrentPlanOf(n)->ApproachData[DIRight].ApproachWide;
        const TApproachWideTimingPlanRecord& left = CurrentPlanOf(n)->ApproachData[DILeft].ApproachWide;
        if (right.LeftPhaseSeq == own && left.LeftPhaseSeq == opposite) break;
        popupChange(d, n, std::make_unique<TUndoPhaseSequence>(d, n, DIRight), [&](TIntersectTimingPlanRecord& plan) {
          plan.ApproachData[DIRight].ApproachWide.LeftPhaseSeq = own;
          plan.ApproachData[DILeft].ApproachWide.LeftPhaseSeq = opposite;
        });
        break;
      }
      case 4:
        popupChange(
            d, n, std::make_unique<TUndoCycleLength>(d, n),
            [&](TIntersectTimingPlanRecord& plan) {
              plan.IntersectionWide.AdjustedCycle =
                  AdjustCycLenIndex((plan.IntersectionWide.AdjustedCycle + 1) % kAdjustCycLenCount);
            },
            true);
        break;
      case 5:
        r->FlipOrientation(true);
        break;
      case 6:
        if (count > 3) RemoveIntersectionLink(r, n, true);
        break;
      case 7:
        MoveIntersection(r, n, pick(2) ? IntersectPointer(d, 1 + pick(count)) : nullptr, true);
        break;
    }
    return list_->Count() > before;
  }

  TUndoList* list_ = nullptr;  // the document's
  LinkTensionAnswer linkAnswer_;  // the kind the dialog answers
  std::array<int, kLinkTensionCount> linksMade_{};  // by kind
  RecordingMessageSink sink_;
  ScopedMessageSink scopedSink_{&sink_};
};

// Edits and undos interleaved at random; after each undo the document is
// compared with what it held before the edit undone.
TEST_F(UndoLinkedSequences, EveryUndoGivesBackEveryIntersection) {
  for (int network = 0; network < 2; ++network)
    for (unsigned seed : {7u, 1931u, 48002u}) {
      SCOPED_TRACE((network == 0 ? std::string("ringed network, seed ") : std::string("sample, seed ")) +
                   std::to_string(seed));
      if (network == 0)
        buildRingedNetwork();
      else
        loadSample();
      if (HasFatalFailure()) return;
      list_->Clear();
      std::mt19937 random(seed);
      std::vector<DocumentState> states;  // before each operation of the list
      int edits = 0, undos = 0;
      auto undoOne = [&](int step) {
        const std::string caption = list_->GetLastOperation()->GetMenuCaption().toStdString();
        SCOPED_TRACE("undoing " + caption);
        ASSERT_TRUE(list_->UndoLastOperation()) << "step " << step;
        ++undos;
        ASSERT_TRUE(ringtest::RingsAreSound()) << "after the undo of step " << step;
        const DocumentState now = stateOfDocument();
        EXPECT_TRUE(now.File == states.back().File)
            << "step " << step << ", differ after the undo: " << differences(now, states.back());
        states.pop_back();
      };
      for (int step = 0; step < 80; ++step) {
        if (!states.empty() && random() % 3 == 0) {
          undoOne(step);
          if (HasFailure()) return;
          continue;
        }
        DocumentState before = stateOfDocument();
        if (!randomEdit(random)) continue;
        ASSERT_EQ(size_t(list_->Count()), states.size() + 1) << "one edit, one operation";
        ASSERT_TRUE(ringtest::RingsAreSound()) << "after step " << step;
        states.push_back(std::move(before));
        ++edits;
      }
      while (!states.empty()) {
        undoOne(-1);
        if (HasFailure()) return;
      }
      EXPECT_GE(edits, 20);
      EXPECT_GE(undos, 20);
    }
  // Every kind of link was made onto an intersection already in a ring.
  for (int k = 0; k < kLinkTensionCount; ++k) EXPECT_GE(linksMade_[size_t(k)], 2) << "link kind " << k;
}

}  // namespace undoseq
