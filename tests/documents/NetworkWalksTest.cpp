// Passes over the whole network that take what they need once (the number
// of intersections, the instances by ID number, the intersections an offset
// shift reaches) against the same work done the long way, on several
// networks: the saved files must be the same.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "documents/DocumentFixtures.h"
#include "model/IntersectionCountPass.h"
#include "model/LinkIntersections.h"
#include "model/LinkedSync.h"
#include "model/OffsetShifts.h"
#include "model/VoVars.h"

namespace {

class NetworkWalks : public ::testing::Test {
 protected:
  void SetUp() override { samplenet::ClearDocument(); }
  void TearDown() override { samplenet::ClearDocument(); }
};

void walkReadBack(const QByteArray& bytes) {
  samplenet::ClearDocument();
  TDiagramLoadingParser parser;
  ASSERT_TRUE(ReadDiagramFileBytes(bytes, parser)) << GetGlobalPlainErrorMsg().toStdString();
  Doc().IntersectionLinksChanged = true;
  MakeIntersectionLinks();
}

TIntersectTimingPlanRecord& walkPlanOf(int diagram, int position) {
  return IntersectPointer(diagram, position)->IntersectionParameters->TimingPlan[0];
}

// Arteries crossing in a grid: crossing (r, c) has one ID on both arteries.
void walkGrid(int rows, int columns) {
  samplenet::BuildGeneratedNetwork(0, 0, 2);
  for (int r = 0; r < rows; ++r) {
    TDiagramRoute* route = samplenet::AddDiagram(QStringLiteral("Row %1").arg(r + 1), East);
    for (int c = 0; c < columns; ++c) {
      TIntersectionParameters& p =
          samplenet::AddIntersection(route, QStringLiteral("R%1C%2").arg(r).arg(c), r * columns + c + 1, 900, 35, 35);
      for (int q = 0; q < 2; ++q) samplenet::SetPhasing(p, q, float((r * 7 + c * 11 + q) % 100), 45, 12);
    }
  }
  for (int c = 0; c < columns; ++c) {
    TDiagramRoute* route = samplenet::AddDiagram(QStringLiteral("Column %1").arg(c + 1), North);
    for (int r = 0; r < rows; ++r) {
      TIntersectionParameters& p =
          samplenet::AddIntersection(route, QStringLiteral("C%1R%2").arg(c).arg(r), r * columns + c + 1, 700, 30, 30);
      for (int q = 0; q < 2; ++q) samplenet::SetPhasing(p, q, float((r * 13 + c * 3 + q) % 100), 40, 10);
    }
  }
}

// The networks the passes are compared on, each with linked instances that
// disagree, so that syncing has work to do.
struct WalkNetwork {
  const char* name;
  std::function<void()> build;
};

std::vector<WalkNetwork> walkNetworks() {
  return {
      {"sample",
       [] {
         LoadSampleDocument();
         // The first instance linked to another takes an offset of its own.
         for (int d = 0; d < Diagrams().Count(); ++d)
           for (IntersectionLink* x = Diagrams().At(d)->FirstIntersect[0]; x; x = x->NextIntersect[0])
             for (LinkTensionIndex t : {LTEverything, LTTimings, LTOffsetOnly})
               if (x->NextLinkedIntPtr[t] && x->NextLinkedIntPtr[t] != x) {
                 x->IntersectionParameters->TimingPlan[0].IntersectionWide.Offset = 17;
                 return;
               }
       }},
      {"generated rings of every offset kind",
       [] {
         samplenet::BuildGeneratedNetwork(4, 6, 2);
         LinkPair(0, 2, 1, 3, LTEverything);
         LinkPair(1, 5, 2, 1, LTOffsetOnly);
         LinkPair(2, 4, 3, 2, LTTimings);
         LinkPair(3, 6, 0, 6, LTEverything);
         Doc().IntersectionLinksChanged = true;
         MakeIntersectionLinks();
         walkPlanOf(1, 3).IntersectionWide.Offset = 33;
         walkPlanOf(2, 1).IntersectionWide.Offset = 61;
       }},
      {"grid linked by ID",
       [] {
         walkGrid(4, 5);
         LinkIntersectionsWithCommonID();
         walkPlanOf(4, 2).IntersectionWide.Offset = 5;
         walkPlanOf(0, 3).IntersectionWide.Offset = 95;
       }},
      {"ring that closes on another member",
       [] {
         samplenet::BuildGeneratedNetwork(3, 4, 1);
         // 1 -> 2 -> 3 -> 2: the walk from the first never comes back.
         IntersectPointer(0, 2)->Link(LTEverything) = MakeLinkRecord(2, 2);
         IntersectPointer(1, 2)->Link(LTEverything) = MakeLinkRecord(3, 3);
         IntersectPointer(2, 3)->Link(LTEverything) = MakeLinkRecord(2, 2);
         Doc().IntersectionLinksChanged = true;
         MakeIntersectionLinks();
         walkPlanOf(2, 3).IntersectionWide.Offset = 44;
       }},
  };
}

// Linking by ID the long way: for each instance in document order that is
// alone in its ring of full links, the instances with its ID on its diagram
// and the later ones, found by scanning them, join one ring, the first
// instance not yet laid out leading; nothing taken once for the pass.
void linkByIDTheLongWay() {
  DiagramList& list = Diagrams();
  const auto orientation = [](TDiagramRoute* route, IntersectionLink* n) {
    return GetOrientationOfRightAt(route->ArterialParameters, n->IntersectionParameters->Static);
  };
  for (int d = 0; d < list.Count(); ++d)
    for (IntersectionLink* x = list.At(d)->FirstIntersect[0]; x; x = x->NextIntersect[0]) {
      const int32_t id = x->IntersectionParameters->Static.IntersectionWide.IDNumber;
      if (id <= 0) continue;
      MakeIntersectionLinks();
      if (x->NextLinkedIntPtr[LTEverything] != x) continue;
      std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> members;
      for (int e = d; e < list.Count(); ++e)
        for (IntersectionLink* y = list.At(e)->FirstIntersect[0]; y; y = y->NextIntersect[0])
          if (y->IntersectionParameters->Static.IntersectionWide.IDNumber == id) members.emplace_back(list.At(e), y);
      if (members.size() < 2) continue;
      if (members[0].second->LinkFlags != 0) {
        size_t other = members.size() - 1;
        for (size_t i = 1; i + 1 < members.size(); ++i)
          if (members[i].second->LinkFlags == 0) {
            other = i;
            break;
          }
        std::swap(members[0], members[other]);
      }
      auto [firstRoute, first] = members[0];
      const bool reference = first->LinkFlags == 0;
      const ArtOrientationIndex a = orientation(firstRoute, first);
      for (size_t i = 1; i < members.size(); ++i) {
        auto [route, m] = members[i];
        if (IntersectsAreLinked(m, first, LTEverything)) continue;
        if (reference) {
          const ArtOrientationIndex b = orientation(route, m);
          const bool parallel = a == b || (a < kArtOrientationCount && b == OppositeOrientation[a]);
          auto& own = m->IntersectionParameters->TimingPlan;
          const auto& ref = first->IntersectionParameters->TimingPlan;
          for (size_t k = 0; k < own.size() && k < ref.size(); ++k) {
            own[k].IntersectionWide.OffsetReference = ref[k].IntersectionWide.OffsetReference;
            const bool side = ref[k].IntersectionWide.OffsetForSideStreet != 0;
            own[k].IntersectionWide.OffsetForSideStreet = uint8_t(parallel ? side : !side);
          }
        }
        DoLinkIntersections(first, m, firstRoute, LTEverything, route);
        SyncIntersects(firstRoute, route, first, LTEverything, m);
      }
    }
}

void setID(int diagram, int position, int32_t id) {
  IntersectPointer(diagram, position)->IntersectionParameters->Static.IntersectionWide.IDNumber = id;
}

// Networks to link by ID, whether linking changes them, and the scratch
// flags an import leaves (set after each read, which clears them).
struct IDNetwork {
  const char* name;
  std::function<void()> build;
  bool links;
  std::function<void()> scratch = [] {};
};

std::vector<IDNetwork> idNetworks() {
  std::vector<IDNetwork> networks;
  // Linked already, or every shared ID in one ring: linking again changes nothing.
  for (const WalkNetwork& n : walkNetworks()) networks.push_back({n.name, n.build, false});
  networks.push_back({"unlinked grid", [] { walkGrid(5, 7); }, true});
  networks.push_back({"grid with some crossings linked by hand and some laid out",
                      [] {
                        walkGrid(4, 4);
                        LinkPair(0, 2, 5, 1, LTEverything);
                        LinkPair(2, 3, 6, 3, LTTimings);
                        LinkPair(1, 1, 4, 2, LTOffsetOnly);
                        Doc().IntersectionLinksChanged = true;
                        MakeIntersectionLinks();
                      },
                      true,
                      [] {
                        for (auto [d, p, f] : {std::tuple{4, 3, 2}, {1, 4, 1}, {7, 1, 2}, {0, 3, 2}, {3, 3, 1}})
                          IntersectPointer(d, p)->LinkFlags = f;
                      }});
  networks.push_back({"rings linked by hand across shared IDs",
                      [] {
                        samplenet::BuildGeneratedNetwork(4, 6, 2);
                        for (auto [d, p] : {std::pair{0, 2}, {1, 3}, {2, 5}, {3, 5}}) setID(d, p, 77);
                        for (auto [d, p] : {std::pair{2, 4}, {3, 2}, {1, 6}}) setID(d, p, 88);
                        LinkPair(0, 2, 1, 3, LTEverything);
                        LinkPair(2, 4, 3, 2, LTTimings);
                        LinkPair(1, 5, 2, 1, LTOffsetOnly);
                        Doc().IntersectionLinksChanged = true;
                        MakeIntersectionLinks();
                      },
                      true});
  networks.push_back({"broken rings among shared IDs",
                      [] {
                        samplenet::BuildGeneratedNetwork(3, 4, 1);
                        for (auto [d, p] : {std::pair{0, 2}, {1, 2}, {2, 3}, {2, 1}}) setID(d, p, 55);
                        // 1 -> 2 -> 3 -> 2, and a record naming a position past the artery's end.
                        IntersectPointer(0, 2)->Link(LTEverything) = MakeLinkRecord(2, 2);
                        IntersectPointer(1, 2)->Link(LTEverything) = MakeLinkRecord(3, 3);
                        IntersectPointer(2, 3)->Link(LTEverything) = MakeLinkRecord(2, 2);
                        IntersectPointer(0, 4)->Link(LTEverything) = MakeLinkRecord(3, 9);
                        setID(0, 4, 66);
                        setID(1, 4, 66);
                        Doc().IntersectionLinksChanged = true;
                        MakeIntersectionLinks();
                      },
                      true});
  networks.push_back({"repeated IDs on one artery, IDs of 0 and below, one ID on every artery",
                      [] {
                        samplenet::BuildGeneratedNetwork(0, 0, 1);
                        const int ids[4][5] = {{7, 7, 0, -3, 12}, {12, 5, 7, 0, 7}, {5, 12, 12, -3, 9}, {9, 9, 9, 0, 12}};
                        for (int d = 0; d < 4; ++d) {
                          TDiagramRoute* route = samplenet::AddDiagram(QStringLiteral("A%1").arg(d), d % 2 ? North : East);
                          for (int k = 0; k < 5; ++k) {
                            TIntersectionParameters& p = samplenet::AddIntersection(
                                route, QStringLiteral("N%1").arg(k), ids[d][k], float(500 + 100 * k), 30, 30);
                            samplenet::SetPhasing(p, 0, float((d * 31 + k * 17) % 100), 40 + k, 10);
                          }
                        }
                      },
                      true});
  networks.push_back({"unlinked signals with IDs of their own",
                      [] {
                        samplenet::BuildGeneratedNetwork(3, 5, 2);
                        setID(1, 2, 0);
                        setID(2, 3, -8);
                      },
                      false});
  return networks;
}

}  // namespace

TEST_F(NetworkWalks, LinkingByIDWithItsIndexesWritesWhatTheLongWayWrites) {
  for (const IDNetwork& n : idNetworks()) {
    SCOPED_TRACE(n.name);
    samplenet::ClearDocument();
    ASSERT_NO_FATAL_FAILURE(n.build());
    const QByteArray before = WrittenDocumentBytes();

    ASSERT_NO_FATAL_FAILURE(walkReadBack(before));
    n.scratch();
    LinkIntersectionsWithCommonID();
    const QByteArray fast = WrittenDocumentBytes();

    ASSERT_NO_FATAL_FAILURE(walkReadBack(before));
    n.scratch();
    linkByIDTheLongWay();
    const QByteArray full = WrittenDocumentBytes();

    EXPECT_EQ(fast, full);
    if (n.links)
      EXPECT_NE(fast, before) << "nothing was linked";
    else
      EXPECT_EQ(fast, before);
  }
}

TEST_F(NetworkWalks, SyncingEveryIntersectionCountsOnceAndWritesWhatSyncingEachDoes) {
  for (const WalkNetwork& n : walkNetworks()) {
    SCOPED_TRACE(n.name);
    ASSERT_NO_FATAL_FAILURE(n.build());
    const QByteArray before = WrittenDocumentBytes();

    ASSERT_NO_FATAL_FAILURE(walkReadBack(before));
    SyncAllLinkedIntersections();
    const QByteArray once = WrittenDocumentBytes();

    // Each intersection synced on its own, every ring walk bounded by a fresh count.
    ASSERT_NO_FATAL_FAILURE(walkReadBack(before));
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* x = Diagrams().At(d)->FirstIntersect[0]; x; x = x->NextIntersect[0])
        SyncTightLinkedIntersects(Diagrams().At(d), x);
    const QByteArray each = WrittenDocumentBytes();

    EXPECT_EQ(once, each);
    EXPECT_NE(once, before) << "nothing was synced";
  }
}

TEST_F(NetworkWalks, ACountPassCountsOnceAndTheNextCountsAfresh) {
  samplenet::BuildGeneratedNetwork(2, 3, 1);
  {
    const IntersectionCountPass outer;
    EXPECT_EQ(TotalIntersectionCount(), 6);
    samplenet::AddIntersection(Diagrams().At(0), QStringLiteral("Late"), 99, 500, 30, 30);
    {
      const IntersectionCountPass inner;
      EXPECT_EQ(TotalIntersectionCount(), 6);
    }
    EXPECT_EQ(TotalIntersectionCount(), 6);
  }
  EXPECT_EQ(TotalIntersectionCount(), 7);
  const IntersectionCountPass later;
  EXPECT_EQ(TotalIntersectionCount(), 7);
}

TEST_F(NetworkWalks, TheIDIndexFindsWhatAScanOfTheLaterDiagramsFinds) {
  std::vector<std::function<void()>> builds = {
      [] { LoadSampleDocument(); },
      [] { walkGrid(3, 4); },
      [] {
        // Repeated IDs on one artery, IDs of 0 and below, one ID on every artery.
        samplenet::BuildGeneratedNetwork(0, 0, 1);
        const int ids[3][5] = {{7, 7, 0, -3, 12}, {12, 5, 7, 0, 7}, {5, 12, 12, -3, 9}};
        for (int d = 0; d < 3; ++d) {
          TDiagramRoute* route = samplenet::AddDiagram(QStringLiteral("A%1").arg(d), d % 2 ? North : East);
          for (int k = 0; k < 5; ++k) samplenet::AddIntersection(route, QStringLiteral("N"), ids[d][k], 600, 30, 30);
        }
      },
  };
  for (size_t b = 0; b < builds.size(); ++b) {
    SCOPED_TRACE(b);
    samplenet::ClearDocument();
    ASSERT_NO_FATAL_FAILURE(builds[b]());
    const SameIDIndex index;
    std::set<int32_t> ids{424242};
    for (int d = 0; d < Diagrams().Count(); ++d)
      for (IntersectionLink* x = Diagrams().At(d)->FirstIntersect[0]; x; x = x->NextIntersect[0])
        ids.insert(x->IntersectionParameters->Static.IntersectionWide.IDNumber);
    int found = 0;
    for (int first = 0; first <= Diagrams().Count(); ++first)
      for (int32_t id : ids) {
        std::vector<std::pair<TDiagramRoute*, IntersectionLink*>> scan;
        for (int d = first; d < Diagrams().Count(); ++d)
          for (IntersectionLink* x = Diagrams().At(d)->FirstIntersect[0]; x; x = x->NextIntersect[0])
            if (x->IntersectionParameters->Static.IntersectionWide.IDNumber == id)
              scan.emplace_back(Diagrams().At(d), x);
        EXPECT_EQ(index.From(first, id), scan) << "ID " << id << " from diagram " << first;
        found += int(scan.size());
      }
    EXPECT_GT(found, 0);
  }
}

TEST_F(NetworkWalks, AnOffsetShiftReadsOnlyTheFlagsOfWhatItReaches) {
  for (const WalkNetwork& n : walkNetworks()) {
    SCOPED_TRACE(n.name);
    ASSERT_NO_FATAL_FAILURE(n.build());
    const QByteArray before = WrittenDocumentBytes();
    const int diagrams = Diagrams().Count();
    for (int d = 0; d < diagrams; ++d)
      for (int position : {1, 2, 3})
        for (bool shiftStart : {true, false}) {
          if (!IntersectPointer(d, position)) continue;
          SCOPED_TRACE(testing::Message() << "diagram " << d << " position " << position << " start " << shiftStart);
          // Every scratch flag of the document cleared first, as a shift once did.
          ASSERT_NO_FATAL_FAILURE(walkReadBack(before));
          for (int k = 0; k < Diagrams().Count(); ++k)
            for (IntersectionLink* x = Diagrams().At(k)->FirstIntersect[0]; x; x = x->NextIntersect[0])
              x->LinkFlags = x->LinkSet = 0;
          IncLinkedOffsets(IntersectPointer(d, position), Diagrams().At(d), shiftStart, 7.5);
          const QByteArray cleared = WrittenDocumentBytes();

          // Stale flags everywhere: left by a layout or another walk.
          ASSERT_NO_FATAL_FAILURE(walkReadBack(before));
          for (int k = 0; k < Diagrams().Count(); ++k)
            for (IntersectionLink* x = Diagrams().At(k)->FirstIntersect[0]; x; x = x->NextIntersect[0]) {
              x->LinkFlags = 3;
              x->LinkSet = 0xFF;
            }
          IntersectionLink* start = IntersectPointer(d, position);
          // What the rings join to the start, found by following every link.
          std::unordered_set<IntersectionLink*> reached{start};
          std::vector<IntersectionLink*> todo{start};
          while (!todo.empty()) {
            IntersectionLink* x = todo.back();
            todo.pop_back();
            for (LinkTensionIndex t : {LTEverything, LTTimings, LTOffsetOnly})
              if (IntersectionLink* m = x->NextLinkedIntPtr[t]; m && reached.insert(m).second) todo.push_back(m);
          }
          std::vector<float> offsets;
          for (int k = 0; k < Diagrams().Count(); ++k)
            for (IntersectionLink* x = Diagrams().At(k)->FirstIntersect[0]; x; x = x->NextIntersect[0]) {
              const float o = x->IntersectionParameters->TimingPlan[0].IntersectionWide.Offset;
              offsets.push_back(o);
            }
          IncLinkedOffsets(start, Diagrams().At(d), shiftStart, 7.5);
          EXPECT_EQ(WrittenDocumentBytes(), cleared);

          size_t at = 0;
          for (int k = 0; k < Diagrams().Count(); ++k)
            for (IntersectionLink* x = Diagrams().At(k)->FirstIntersect[0]; x; x = x->NextIntersect[0], ++at) {
              const float o = x->IntersectionParameters->TimingPlan[0].IntersectionWide.Offset;
              const bool moved = o != offsets[at];
              EXPECT_EQ(moved, reached.count(x) > 0 && (shiftStart || x != start))
                  << "diagram " << k << " " << x->IntersectionParameters->NameOfIntAndID().toStdString();
            }
        }
  }
}

TEST_F(NetworkWalks, APositionPassFindsEachIntersectionWhereTheArteryWalkFindsIt) {
  for (const WalkNetwork& n : walkNetworks()) {
    SCOPED_TRACE(n.name);
    samplenet::ClearDocument();
    ASSERT_NO_FATAL_FAILURE(n.build());
    // Every position of every diagram and some beyond, by walking the artery.
    const auto walked = [](int d, int p) -> IntersectionLink* {
      TDiagramRoute* route = Diagrams().At(d);
      if (!route || p <= 0) return nullptr;
      IntersectionLink* x = route->FirstIntersect[0];
      for (int i = 1; x && i < p; ++i) x = x->NextIntersect[0];
      return x;
    };
    int found = 0;
    {
      const IntersectionPositionPass outer;
      const IntersectionPositionPass inner;
      for (int d = -1; d <= Diagrams().Count(); ++d)
        for (int p = -1; p <= 12; ++p) {
          EXPECT_EQ(IntersectPointer(d, p), walked(d, p)) << "diagram " << d << " position " << p;
          found += walked(d, p) ? 1 : 0;
        }
    }
    EXPECT_GT(found, 0);
    // An intersection added after a pass is found by the next one.
    TDiagramRoute* first = Diagrams().At(0);
    {
      const IntersectionPositionPass pass;
      ASSERT_TRUE(IntersectPointer(0, 1));
    }
    const int length = NumberOfIntersects(first->FirstIntersect[0]);
    samplenet::AddIntersection(first, QStringLiteral("Late"), 4242, 500, 30, 30);
    const IntersectionPositionPass later;
    ASSERT_TRUE(IntersectPointer(0, length + 1));
    EXPECT_EQ(IntersectPointer(0, length + 1)->IntersectionParameters->Static.IntersectionWide.IDNumber, 4242);
  }
}
