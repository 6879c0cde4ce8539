// Brisklet's copy between two versions of the sample with trip logs: each
// parameter item alone and all together. The target afterwards holds the
// source's values in exactly the fields the item names (on the approach that
// faces the same heading, the shared intersection of the two crossing
// arteries included) and the target's bytes everywhere else: its trip logs,
// annotations, offsets and volumes. A refused copy leaves the target's bytes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <functional>
#include <map>

#include "appbase/ErrorMsgUtils.h"
#include "brisklet/TransferDgm.h"
#include "documents/DiagramFile.h"
#include "documents/LoadingParsers.h"
#include "model/DiagramRoute.h"
#include "model/Diagrams.h"
#include "model/DocumentContext.h"
#include "model/IntersectionLink.h"
#include "model/IntersectionParameters.h"
#include "model/NetworkEditing.h"
#include "network/Annotation.h"
#include "platform/MessageSink.h"
#include "tests/common/TestSupport.h"
#include "triplog/TripLogCollection.h"

namespace {

using G = TTransferGroup;

// A failed ASSERT returns from this function alone. Callers that must not go on after it wrap the
// call in ASSERT_NO_FATAL_FAILURE.
void writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  // Truncating matters when a shorter file replaces a longer one: the old tail would otherwise
  // remain and spoil byte comparisons.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(f.write(bytes), bytes.size());
}

// The file into the document, as Corvanta opens it.
void load(const QString& path) {
  // The document is global, so it is emptied before reading. Pointers gathered from instances()
  // before a load must not be used after it.
  ClearOnlyDiagram();
  TDiagramLoadingParser parser;
  ASSERT_TRUE(ReadDiagramFileBytes(testsupport::readFile(path), parser, path)) << path.toStdString();
}

// Writes the current document with the production writer. Expected and actual files thus come from
// the same code, and a difference in bytes means a difference in content. EXPECT is used because
// ASSERT cannot appear in a function that returns a value.
QByteArray documentBytes() {
  TDiagramLoadingParser parser;
  QByteArray bytes;
  EXPECT_TRUE(WriteDiagramFileBytes(parser, bytes));
  return bytes;
}

// Every intersection instance of the document, diagram by diagram.
std::vector<TIntersectionParameters*> instances() {
  // The pointers belong to the links of the document. An intersection shared by two arteries
  // appears once for each, and the order is that of snapshot(), so index i means the same instance
  // in both lists.
  std::vector<TIntersectionParameters*> list;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      list.push_back(n->IntersectionParameters.get());
  return list;
}

// One intersection of one artery, its parameters held by value so that they outlast the next load
// of the document.
struct Instance {
  int diagram = 0;
  bool first = false;  // first of its artery
  TIntersectionParameters params;
};

// Walks the document exactly as instances() does. The copies can be compared later or written back
// through the pointers at the same index.
std::vector<Instance> snapshot() {
  std::vector<Instance> list;
  for (int d = 0; d < Diagrams().Count(); ++d)
    for (IntersectionLink* n = Diagrams().At(d)->FirstIntersect[0]; n; n = n->NextIntersect[0])
      list.push_back({d, n == Diagrams().At(d)->FirstIntersect[0], *n->IntersectionParameters});
  return list;
}

constexpr DirectionIndex kApproaches[] = {DIRight, DILeft, DIInto, DIOutof};
constexpr MovementIndex kMovements[] = {Through, LeftTurn, LagLeftTurn, Pedestrian};
constexpr LaneGroupIndex kLaneGroups[] = {Thru, LftTrn, RghtTrn};

// Where each source approach lands, worked out by hand from the headings:
// at North the approaches face N, S, W, E; at East they face E, W, N, S.
using ApproachMap = std::array<DirectionIndex, 4>;
// A map is indexed by the source approach and gives the target approach. That kSame is the
// identity relies on the four direction values running from 0 to 3 in this order.
constexpr ApproachMap kSame = {DIRight, DILeft, DIInto, DIOutof};
// DIRight of a northbound artery faces N; on an eastbound one N is faced by DIInto, so the first
// entry is DIInto.
constexpr ApproachMap kNorthToEast = {DIInto, DIOutof, DILeft, DIRight};
// The inverse of kNorthToEast: DIRight faces E here, and at North E is faced by DIOutof, which
// kNorthToEast leads back to DIRight.
constexpr ApproachMap kEastToNorth = {DIOutof, DIInto, DIRight, DILeft};

// Pedestrian values are held once for each pair of opposite approaches: under DIRight for DIRight
// and DILeft, under DIInto for the other two.
DirectionIndex pedHolder(DirectionIndex d) { return d == DIRight || d == DILeft ? DIRight : DIInto; }

// What one item copies from s into t, as the item table names it.
struct Match {
  // s is the source instance and t the expected target instance, which the item functions change
  // in place. Since both are references, the lists they come from must not grow while a Match is
  // in use.
  const TIntersectionParameters& s;
  TIntersectionParameters& t;
  ApproachMap map;
  bool parallel;
  bool sameWay;  // the target's previous instance is the source's previous one
  bool firstOfTarget;
};

using ItemCopy = std::function<void(Match&)>;

// Calls f with the target record first and the source record second for the 16 pairs of approach
// and movement, moving each approach through the map.
void perMovement(Match& m, const std::function<void(TMovementStaticRecord&, const TMovementStaticRecord&)>& f) {
  for (DirectionIndex a : kApproaches)
    for (MovementIndex mv : kMovements) {
      // Pedestrian is looked up through its holder on both sides, after mapping on the target
      // side. From North to East, DIRight and DILeft both read DIRight and write DIInto, so the
      // same copy is simply made twice.
      const DirectionIndex from = mv == Pedestrian ? pedHolder(a) : a;
      const DirectionIndex to = mv == Pedestrian ? pedHolder(m.map[a]) : m.map[a];
      f(m.t.Static.ApproachData[to].MovementData[mv], m.s.Static.ApproachData[from].MovementData[mv]);
    }
}

// Lane groups have no shared holder, so this makes 12 separate copies, 3 for each of the 4
// approaches.
void perLaneGroup(Match& m, const std::function<void(TLaneGroupStaticRecord&, const TLaneGroupStaticRecord&)>& f) {
  for (DirectionIndex a : kApproaches)
    for (LaneGroupIndex g : kLaneGroups)
      f(m.t.Static.ApproachData[m.map[a]].LaneGroupData[g], m.s.Static.ApproachData[a].LaneGroupData[g]);
}

// number counts from 1 within its group, the form that TTransferChoice::Check takes, and copy is
// the test's own model of what the item transfers.
struct Item {
  const char* name;
  G group;
  int number;
  ItemCopy copy;
};

// Built once and kept for the whole run, so the pointers to its entries that the tests collect
// stay valid.
const std::vector<Item>& items() {
  static const std::vector<Item> list = {
      {"Timing 1 clearance", G::Timing, 1,
       [](Match& m) {
         perMovement(m, [](auto& t, const auto& s) {
           t.YellowTime = s.YellowTime;
           t.AllRedTime = s.AllRedTime;
         });
       }},
      {"Timing 2 walk", G::Timing, 2,
       [](Match& m) { perMovement(m, [](auto& t, const auto& s) { t.WalkTime = s.WalkTime; }); }},
      {"Timing 3 flashing don't walk", G::Timing, 3,
       [](Match& m) {
         perMovement(m, [](auto& t, const auto& s) { t.FlashingDontWalkTime = s.FlashingDontWalkTime; });
       }},
      {"Timing 4 minimum splits", G::Timing, 4,
       [](Match& m) {
         perMovement(m, [](auto& t, const auto& s) {
           t.MinimumSplit = s.MinimumSplit;
           t.MinimumGreen = s.MinimumGreen;  // a file's minimum green goes with its split
         });
       }},
      {"Timing 5 lost times", G::Timing, 5,
       [](Match& m) {
         perMovement(m, [](auto& t, const auto& s) {
           t.StartUpLostTime = s.StartUpLostTime;
           t.GreenExtensionTime = s.GreenExtensionTime;
         });
       }},
      {"Timing 6 phase numbers", G::Timing, 6,
       [](Match& m) {
         perMovement(m, [](auto& t, const auto& s) {
           t.PhaseNumber = s.PhaseNumber;
           // The arrays are copied whole, not just their first entries. changeEverything alters
           // entries 0 and 2 of ActuatedPhase, so a transfer that left out the later one would
           // differ from this model.
           std::memcpy(t.SequencePhaseNumber, s.SequencePhaseNumber, sizeof t.SequencePhaseNumber);
           std::memcpy(static_cast<void*>(t.SequencePhase), s.SequencePhase, sizeof t.SequencePhase);
           std::memcpy(static_cast<void*>(t.ActuatedPhase), s.ActuatedPhase, sizeof t.ActuatedPhase);
         });
       }},
      {"Timing 7 permitted left turn", G::Timing, 7,
       [](Match& m) {
         // This value belongs to the approach, not to a movement, so there are four copies for
         // each match. Crossing arteries take part as well, through the map.
         for (DirectionIndex a : kApproaches)
           m.t.Static.ApproachData[m.map[a]].ApproachWide.PermittedLeftTurn =
               m.s.Static.ApproachData[a].ApproachWide.PermittedLeftTurn;
       }},
      {"Timing 8 right turn on red", G::Timing, 8,
       [](Match& m) {
         for (DirectionIndex a : kApproaches)
           m.t.Static.ApproachData[m.map[a]].ApproachWide.RightTurnOnRed =
               m.s.Static.ApproachData[a].ApproachWide.RightTurnOnRed;
       }},
      {"Geometric 1 names", G::Geometric, 1,
       [](Match& m) {
         // A name passes only between instances on the same artery. At the shared intersection a
         // crossing match copies nothing here, so each artery's instance gets its name from its
         // own counterpart.
         if (m.parallel) m.t.Static.IntersectionWide.NameOfInt = m.s.Static.IntersectionWide.NameOfInt;
       }},
      {"Geometric 2 distances", G::Geometric, 2,
       [](Match& m) {
         // A distance belongs to the stretch from the previous intersection. It can be taken over
         // only where both sides have the same neighbour before them, and the first intersection
         // of an artery has none.
         if (m.parallel && !m.firstOfTarget && m.sameWay)
           m.t.Static.IntersectionWide.Distance = m.s.Static.IntersectionWide.Distance;
       }},
      {"Geometric 3 lanes", G::Geometric, 3,
       [](Match& m) {
         // Two fields in each of 12 lane groups make 24 parameters for a match, the figure the
         // success message test counts with.
         perLaneGroup(m, [](auto& t, const auto& s) {
           t.NumOfLanes = s.NumOfLanes;
           t.Shared = s.Shared;
         });
       }},
      {"Geometric 4 parking", G::Geometric, 4,
       [](Match& m) { perLaneGroup(m, [](auto& t, const auto& s) { t.ParkingLane = s.ParkingLane; }); }},
      {"Geometric 5 lane widths", G::Geometric, 5,
       [](Match& m) { perLaneGroup(m, [](auto& t, const auto& s) { t.AverageWidth = s.AverageWidth; }); }},
      {"Geometric 6 grade", G::Geometric, 6,
       [](Match& m) { perLaneGroup(m, [](auto& t, const auto& s) { t.Grade = s.Grade; }); }},
      {"Geometric 7 business district", G::Geometric, 7,
       [](Match& m) {
         perLaneGroup(m, [](auto& t, const auto& s) { t.CentralBusinessDistrict = s.CentralBusinessDistrict; });
       }},
      {"Geometric 8 positions", G::Geometric, 8,
       [](Match& m) {
         // The position and the shape of the link are tied to the artery they were drawn for, so a
         // crossing match leaves them alone.
         if (!m.parallel) return;
         auto& t = m.t.Static.IntersectionWide;
         const auto& s = m.s.Static.IntersectionWide;
         t.XNtwrk = s.XNtwrk;
         t.YNtwrk = s.YNtwrk;
         t.LinkShape[0] = s.LinkShape[0];
         t.LinkShape[1] = s.LinkShape[1];
       }},
      {"Geometric 9 coordinates", G::Geometric, 9,
       [](Match& m) {
         // Assigns the whole list, so the target also takes over the number of entries;
         // changeEverything gives it one or two to make that visible.
         if (m.parallel) m.t.GPSPosition = m.s.GPSPosition;
       }},
      {"Traffic 1 design speeds", G::Traffic, 1,
       [](Match& m) {
         if (!m.parallel) return;
         // Plans are paired by index, and a target plan beyond the source's last takes that last
         // one. With 2 source plans and 3 target plans, target plan 2 is filled from source plan
         // 1. The source needs at least one plan, since size() - 1 would wrap around at zero.
         for (size_t p = 0; p < m.t.TimingPlan.size(); ++p)
           for (DirectionIndex a : kApproaches)
             std::memcpy(m.t.TimingPlan[p].ApproachData[m.map[a]].ApproachWide.BandSpeed,
                         m.s.TimingPlan[std::min(p, m.s.TimingPlan.size() - 1)].ApproachData[a].ApproachWide.BandSpeed,
                         sizeof(float) * kSpeedCategoryCount);
       }},
      {"Traffic 2 saturation flows", G::Traffic, 2,
       [](Match& m) {
         perLaneGroup(m, [](auto& t, const auto& s) { t.IdealSaturationFlow = s.IdealSaturationFlow; });
       }},
  };
  return list;
}

// Every field an item copies is given another value, and so are fields no
// item copies (offsets and volumes), so that each shows where it came from.
void changeEverything(TIntersectionParameters& p, int k) {
  auto& w = p.Static.IntersectionWide;
  // k differs for each instance, so a name that landed on the wrong intersection would show.
  w.NameOfInt.set(QStringLiteral("Target %1").arg(k));
  w.Distance += 7.5f;
  w.XNtwrk += 50.0f;
  w.YNtwrk -= 30.0f;
  w.LinkShape[0].dXControlNtwrk += 3.0f;
  w.LinkShape[1].dYControlNtwrk -= 4.0f;
  TGPSPositionMeasurement gps{};
  gps.Latitude = 0.7 + k * 1e-4;
  gps.Longitude = -1.4;
  // Instances with an even k get one entry and those with an odd k two, so list lengths differ as
  // well as values.
  p.GPSPosition.assign(size_t(1 + k % 2), gps);
  for (DirectionIndex a : kApproaches) {
    TApproachStaticRecord& ap = p.Static.ApproachData[a];
    // Flags are flipped with XOR instead of set, so the target differs from the source whichever
    // value it had.
    ap.ApproachWide.PermittedLeftTurn ^= 1;
    ap.ApproachWide.RightTurnOnRed ^= 1;
    for (MovementIndex m : kMovements) {
      TMovementStaticRecord& mv = ap.MovementData[m];
      mv.YellowTime += 0.5f;
      mv.AllRedTime += 0.25f;
      mv.WalkTime += 1.0f;
      mv.FlashingDontWalkTime += 2.0f;
      mv.MinimumSplit += 3.0f;
      mv.MinimumGreen += 2.0f;
      mv.StartUpLostTime += 0.5f;
      mv.GreenExtensionTime += 1.5f;
      // Adding 20 keeps the number nonzero, as the check of used movements requires once a Timing
      // item is chosen.
      mv.PhaseNumber = uint16_t(mv.PhaseNumber + 20);
      // Uses the phase number just changed and brings it into 1 to 16: an original 3 has become
      // 23, and 23 % 16 + 1 gives 8.
      mv.SequencePhaseNumber[0] = uint8_t(mv.PhaseNumber % 16 + 1);
      mv.SequencePhase[0].AllRedTime += 1.25f;
      mv.SequencePhase[0].Kept = 1;
      mv.ActuatedPhase[0].VehicleExtension += 0.5f;
      mv.ActuatedPhase[0].DualEntry = 1;
      mv.ActuatedPhase[0].Kept = 1;
      // A later entry is changed besides the first, so that copying the first entry alone is not
      // enough to match.
      mv.ActuatedPhase[2].MinGap += 2.5f;
      mv.ActuatedPhase[2].Kept = 1;
    }
    for (LaneGroupIndex g : kLaneGroups) {
      TLaneGroupStaticRecord& lg = ap.LaneGroupData[g];
      lg.NumOfLanes = uint16_t(lg.NumOfLanes + 1);
      lg.Shared ^= 1;
      lg.ParkingLane ^= 1;
      lg.AverageWidth += 1.0f;
      lg.Grade += 2.0f;
      lg.CentralBusinessDistrict ^= 1;
      lg.IdealSaturationFlow = uint16_t(lg.IdealSaturationFlow + 100);
    }
  }
  for (TIntersectTimingPlanRecord& plan : p.TimingPlan) {
    // The remainder keeps the shifted offset below 100: 95 becomes 6.
    plan.IntersectionWide.Offset = float(std::fmod(plan.IntersectionWide.Offset + 11.0f, 100.0f));
    for (DirectionIndex a : kApproaches) {
      // This k counts speed categories and hides the instance number of the same name.
      for (int k = 0; k < kSpeedCategoryCount; ++k) plan.ApproachData[a].ApproachWide.BandSpeed[k] += 5.0f;
      plan.ApproachData[a].LaneGroupData[Thru].Volume = uint16_t(plan.ApproachData[a].LaneGroupData[Thru].Volume + 40);
    }
  }
}

// Every movement gets a phase number, so that the check of used movements
// passes in both versions.
void numberEveryPhase(TIntersectionParameters& p) {
  for (DirectionIndex a : kApproaches)
    for (MovementIndex m : kMovements) {
      TMovementStaticRecord& movement = p.Static.ApproachData[a].MovementData[m];
      // Fills gaps and leaves existing numbers alone. The added 1 keeps the result above zero when
      // both indices are 0. Numbers may repeat, as a = 0, m = 2 and a = 1, m = 0 both give 3,
      // which does not matter here because the check asks for a nonzero number.
      if (movement.PhaseNumber == 0) movement.PhaseNumber = uint16_t(1 + a * 2 + m);
    }
}

// The fixture makes two versions of one document: the source as loaded and numbered, and a target
// derived from it in memory with its fields changed. Both therefore have the same diagrams, IDs
// and instance order, and the tests pair them by index. Original.Dgm is a second copy of the
// target that stays untouched while transfers rewrite Target.Dgm.
class TransferDgm : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallAnnotations();
    InstallTripLogFiles();
    sample = QStringLiteral(CORVANTA_SOURCE_DIR "/resources/samples/SampleTrips.Dgm");
    source = dir.filePath(QStringLiteral("Source.Dgm"));
    target = dir.filePath(QStringLiteral("Target.Dgm"));
    original = dir.filePath(QStringLiteral("Original.Dgm"));
    ASSERT_NO_FATAL_FAILURE(load(sample));
    // The expected values rest on this sample having two diagrams and some trip logs; another
    // sample stops the set-up here.
    ASSERT_EQ(Diagrams().Count(), 2);
    ASSERT_GT(TripLogCollection().GetTripLogCount(), 0);
    // Done before the source is written, so that both versions have the numbers.
    for (TIntersectionParameters* p : instances()) numberEveryPhase(*p);
    sourceBytes = documentBytes();
    ASSERT_NO_FATAL_FAILURE(writeAll(source, sourceBytes));
    // Has to be taken before changeEverything runs on the same document, or the source values
    // would be lost.
    sourceState = snapshot();

    int k = 0;
    for (TIntersectionParameters* p : instances()) changeEverything(*p, k++);
    // Notes of its own, on the network view and on a diagram.
    auto net = std::make_unique<TNetworkAnnotation>(120.0, -40.0);
    net->SetRtf("{\\rtf1 Detour}");
    // Ownership moves to the document, so the notes are written with it and released when it is
    // cleared. Being in the target alone, they show whether a transfer disturbs annotations.
    NetworkAnnotations().push_back(std::move(net));
    auto note = std::make_unique<TDiagramAnnotation>(300.0, 20.0, Diagrams().At(1));
    note->SetRtf("{\\rtf1 Works}");
    Diagrams().At(1)->AnnotationList.push_back(std::move(note));
    targetBytes = documentBytes();
    ASSERT_NO_FATAL_FAILURE(writeAll(target, targetBytes));
    // expectedBytes starts from this copy, because by then the transfer has overwritten the target
    // file.
    ASSERT_NO_FATAL_FAILURE(writeAll(original, targetBytes));
    targetState = snapshot();
    ASSERT_EQ(sourceState.size(), targetState.size());
  }
  void TearDown() override {
    ClearOnlyDiagram();
    // A refused transfer or failed load may leave an error in the global store, which the next
    // test should not find.
    ResetGlobalErrorStore();
  }

  // The target as the copy of the chosen items should leave it; the band
  // offsets and widths Timing 5 computes anew are taken from the result.
  QByteArray expectedBytes(const std::vector<const Item*>& chosen, const std::vector<Instance>& result) {
    // This replaces the document the caller has just loaded, which is why the result is passed in
    // as a snapshot.
    load(original);
    // The original has the target's bytes, so live[i], targetState[i] and expected[i] are the same
    // instance.
    std::vector<TIntersectionParameters*> live = instances();
    std::vector<TIntersectionParameters> expected;
    for (const Instance& t : targetState) expected.push_back(t.params);
    // Orientation by diagram index, fixed to this sample; the first test below checks that diagram
    // 0 runs east and diagram 1 north.
    const ArtOrientationIndex orientation[2] = {East, North};
    // Source instances in file order, each applied to every target instance
    // of its ID: a later source instance of the same ID copies last.
    for (size_t si = 0; si < sourceState.size(); ++si) {
      const Instance& s = sourceState[si];
      const int id = s.params.Static.IntersectionWide.IDNumber;
      for (size_t ti = 0; ti < targetState.size(); ++ti) {
        // An ID on one artery meets one target instance. The shared ID stands twice on both sides
        // and gives 4 matches, 2 parallel and 2 crossing.
        if (targetState[ti].params.Static.IntersectionWide.IDNumber != id) continue;
        // The target was derived from the source, so the same diagram index means the same artery
        // running the same way.
        const bool parallel = targetState[ti].diagram == s.diagram;
        // Compares the IDs of the two previous instances. The earlier conditions protect the
        // indexing: a target that is not the first of its artery has ti above 0, and si is tested
        // directly.
        const bool sameWay = parallel && !targetState[ti].first && si > 0 && sourceState[si - 1].diagram == s.diagram &&
                             sourceState[si - 1].params.Static.IntersectionWide.IDNumber ==
                                 targetState[ti - 1].params.Static.IntersectionWide.IDNumber;
        // The map depends on the source's artery: a northbound source crosses onto the eastbound
        // artery with kNorthToEast, and the other way round with kEastToNorth.
        const ApproachMap map = parallel ? kSame : orientation[s.diagram] == North ? kNorthToEast : kEastToNorth;
        // Binds to expected[ti] itself, so several matches on one target instance build on each
        // other and the last one wins.
        Match m{s.params, expected[ti], map, parallel, sameWay, targetState[ti].first};
        for (const Item* item : chosen) item->copy(m);
      }
    }
    const bool timing5 = std::any_of(chosen.begin(), chosen.end(),
                                     [](const Item* i) { return i->group == G::Timing && i->number == 5; });
    // Writes the expected values into the document loaded from the original. Whatever no item
    // touches, such as trip logs and notes, stays as that file had it.
    for (size_t i = 0; i < expected.size(); ++i) {
      if (timing5)
        for (size_t p = 0; p < expected[i].TimingPlan.size(); ++p)
          std::memcpy(expected[i].TimingPlan[p].BandParameter, result[i].params.TimingPlan[p].BandParameter,
                      sizeof(TBandParameterArray));
      *live[i] = expected[i];
    }
    return documentBytes();
  }

  QTemporaryDir dir;
  QString sample, source, target, original;
  QByteArray sourceBytes, targetBytes;
  std::vector<Instance> sourceState, targetState;
  RecordingMessageSink rec;
  ScopedMessageSink scope{&rec};
};

// Searches from the newest message backwards, since messages of other types may surround it. The
// text is empty if there was none, and the callers' startsWith check then fails.
QString lastInformation(const RecordingMessageSink& rec) {
  for (auto it = rec.asked.rbegin(); it != rec.asked.rend(); ++it)
    if (it->type == mtInformation) return it->text;
  return {};
}

}  // namespace

// The sample's two arteries cross at one intersection: Lakeshore Boulevard
// runs east, Main Street north.
TEST_F(TransferDgm, SampleHasTwoCrossingCompassArteries) {
  load(source);
  EXPECT_EQ(Diagrams().At(0)->ArterialParameters.ArterialWide.OrientationOfRight, East);
  EXPECT_EQ(Diagrams().At(1)->ArterialParameters.ArterialWide.OrientationOfRight, North);
  std::map<int, int> seen;
  for (const Instance& i : sourceState) ++seen[i.params.Static.IntersectionWide.IDNumber];
  // One ID stands on both arteries, so there is one ID fewer than there are instances; the next
  // check makes sure that it is a single ID seen twice, not one seen more often.
  EXPECT_EQ(seen.size(), sourceState.size() - 1);
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](auto& e) { return e.second == 2; }), 1);
}

TEST_F(TransferDgm, EachItemAloneAndAllTogetherCopyExactlyTheirFields) {
  std::vector<std::vector<const Item*>> cases;
  for (const Item& item : items()) cases.push_back({&item});
  // Adds one more case, empty at first, which the next line fills with the 19 items; together with
  // the single items that makes 20 cases.
  cases.emplace_back();
  for (const Item& item : items()) cases.back().push_back(&item);
  for (const auto& chosen : cases) {
    SCOPED_TRACE(chosen.size() == 1 ? chosen.front()->name : "all items");
    // Each case starts from the same target and without a backup folder, so the backup compared at
    // the end must come from this case's transfer.
    ASSERT_NO_FATAL_FAILURE(writeAll(target, targetBytes));
    QDir(dir.filePath(QStringLiteral("~Backup~"))).removeRecursively();
    rec.asked.clear();
    TTransferChoice choice;
    for (const Item* item : chosen) choice.Check(item->group, item->number);
    ASSERT_TRUE(RunTransfer(source, target, choice)) << GetGlobalPlainErrorMsg().toStdString();
    EXPECT_TRUE(lastInformation(rec).startsWith(QStringLiteral("A total of "))) << lastInformation(rec).toStdString();
    // Read before anything is loaded again, so these are the bytes exactly as the transfer wrote
    // them.
    const QByteArray result = testsupport::readFile(target);
    ASSERT_NO_FATAL_FAILURE(load(target));
    // Must be taken before expectedBytes, which loads another file over this document.
    const std::vector<Instance> resultState = snapshot();
    const QByteArray expected = expectedBytes(chosen, resultState);
    // The size is compared separately to give a readable number on failure. The next line uses
    // EXPECT_TRUE so that a mismatch does not print two whole files.
    EXPECT_EQ(result.size(), expected.size());
    EXPECT_TRUE(result == expected);
    // The backup holds the target as it was.
    EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("~Backup~/Target.Dgm"))), targetBytes);
  }
}

// The counts of the success message, worked out on the sample: names are
// copied on the 9 parallel matches, lanes (2 per lane group, 12 lane groups)
// on all 11 matches; 8 intersections, 2 diagrams.
TEST_F(TransferDgm, SuccessMessageCountsTheCopiedParameters) {
  struct Case {
    G group;
    int number;
    int parameters;
  };
  // 9 instances carry 8 IDs. The 7 unshared IDs match once and the shared one 4 times, 11 in all,
  // of which 2 are crossing. Names thus count 9 and lanes 11 * 24 = 264.
  for (const Case c : {Case{G::Geometric, 1, 9}, Case{G::Geometric, 3, 11 * 24}}) {
    ASSERT_NO_FATAL_FAILURE(writeAll(target, targetBytes));
    QDir(dir.filePath(QStringLiteral("~Backup~"))).removeRecursively();
    rec.asked.clear();
    TTransferChoice choice;
    choice.Check(c.group, c.number);
    ASSERT_TRUE(RunTransfer(source, target, choice));
    EXPECT_TRUE(lastInformation(rec).startsWith(
        QStringLiteral("A total of %1 parameters were successfully copied from a total of 8 intersections in 2 "
                       "diagrams to the file\r\n   \"%2\"")
            .arg(c.parameters)
            .arg(target)))
        << lastInformation(rec).toStdString();
    EXPECT_TRUE(lastInformation(rec).contains(QStringLiteral("A backup of the original is saved in the file")));
  }
}

// A header checked alone copies nothing, yet the target is rewritten (and
// backed up): 0 parameters with the matched counts.
TEST_F(TransferDgm, HeaderAloneCopiesNothingButRewritesTheTarget) {
  TTransferChoice choice;
  // Set directly, because Check takes an item number and a header is not an item.
  choice.Checked[size_t(choice.Offsets.Geometric)] = true;
  ASSERT_TRUE(RunTransfer(source, target, choice));
  EXPECT_TRUE(lastInformation(rec).startsWith(QStringLiteral(
      "A total of 0 parameters were successfully copied from a total of 8 intersections in 2 diagrams")));
  // The file is written again, yet its bytes are the same: reading and writing a document without
  // changes reproduces it.
  EXPECT_EQ(testsupport::readFile(target), targetBytes);
  EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("~Backup~/Target.Dgm"))));
}

// Each refusal shows its message and leaves the target's bytes.
TEST_F(TransferDgm, RefusedCopiesLeaveTheTargetUnchanged) {
  const QString shortFile = dir.filePath(QStringLiteral("Short.Dgm"));
  const QString oldFile = dir.filePath(QStringLiteral("Old.Dgm"));
  const QString relative = dir.filePath(QStringLiteral("Relative.Dgm"));
  const QString zeroID = dir.filePath(QStringLiteral("ZeroID.Dgm"));
  const QString noPhase = dir.filePath(QStringLiteral("NoPhase.Dgm"));
  const QString inconsistent = dir.filePath(QStringLiteral("Inconsistent.Dgm"));
  writeAll(shortFile, QByteArray("\x01\x0aVORNA", 7));
  QByteArray old = sourceBytes;
  // Replaces 10 bytes by 10, so the rest of the file keeps its place and the header is all that
  // differs.
  old.replace(2, 10, "VORNAgm013");
  writeAll(oldFile, old);
  // Each of the following files starts from a fresh load of the source, so that it has one defect
  // and its own message.
  load(source);
  // OrRight is relative to the drawing and names no compass heading, so approaches cannot be
  // matched by the way they face.
  Diagrams().At(1)->ArterialParameters.ArterialWide.OrientationOfRight = OrRight;
  writeAll(relative, documentBytes());
  load(source);
  // Takes the second intersection of the first diagram; the expected message below names the same
  // one.
  Diagrams().At(0)->FirstIntersect[0]->NextIntersect[0]->IntersectionParameters->Static.IntersectionWide.IDNumber = 0;
  writeAll(zeroID, documentBytes());
  load(source);
  // A served through movement (it has a split) without a phase number.
  TIntersectionParameters& first = *Diagrams().At(0)->FirstIntersect[0]->IntersectionParameters;
  first.Static.ApproachData[DIRight].MovementData[Through].PhaseNumber = 0;
  // Copied out now, because the next load ends the life of the object that first refers to.
  const QString firstName = first.Static.IntersectionWide.NameOfInt.get();
  writeAll(noPhase, documentBytes());
  load(source);
  // Lakeshore said to run west while its intersections stay in their order.
  Diagrams().At(0)->ArterialParameters.ArterialWide.OrientationOfRight = West;
  writeAll(inconsistent, documentBytes());

  // The lambda loads the source and leaves it loaded. The caption on the next line and the
  // intersection name in the table of cases are read from that document, so no other load may come
  // in between.
  const QString lakeshore = [&] {
    load(source);
    return Diagrams().At(0)->GetCaption();
  }();
  const QString mainStreet = Diagrams().At(1)->GetCaption();
  auto notValid = [](const QString& f) {
    return QStringLiteral(
               "Cannot read file.  The file\r\n   \"%1\"\r\nis not a valid Corvanta 11.0 file.\r\nThis "
               "utility can read files only for version 8.0 and above.\r\nTo convert your file, open it "
               "with Corvanta 11.0 then resave it.")
        .arg(f);
  };
  struct Case {
    const char* name;
    QString from;
    G group;
    int number;
    QString message;
  };
  // Most cases choose a Geometric item, since their defect stops any transfer. The missing phase
  // number needs a Timing item to be noticed at all.
  const Case cases[] = {
      {"shorter than a header", shortFile, G::Geometric, 1, notValid(shortFile)},
      {"older version", oldFile, G::Geometric, 1, notValid(oldFile)},
      {"relative forward direction", relative, G::Geometric, 1,
       QStringLiteral("Cannot transfer parameters.  The diagram \r\n   \"%1\"\r\nin the file\r\n   \"%2\"\r\nneeds a "
                      "\"Forward\" Direction (N,S,E, or W).")
           .arg(mainStreet, relative)},
      {"zero ID", zeroID, G::Geometric, 1,
       QStringLiteral("Cannot transfer parameters.  The intersection \r\n   \"%1\"\r\nin the diagram \r\n   "
                      "\"%2\"\r\nin the file\r\n   \"%3\"\r\nneeds a nonzero ID Number.")
           .arg(Diagrams()
                    .At(0)
                    ->FirstIntersect[0]
                    ->NextIntersect[0]
                    ->IntersectionParameters->Static.IntersectionWide.NameOfInt.get(),
                lakeshore, zeroID)},
      {"zero phase number with a Timing item", noPhase, G::Timing, 2,
       QStringLiteral("Cannot transfer parameters.  The Eastbound Through of the intersection \r\n   \"%1\"\r\nin the "
                      "diagram \r\n   \"%2\"\r\nin the file\r\n   \"%3\"\r\nneeds a nonzero Phase Number.")
           .arg(firstName, lakeshore, noPhase)},
      {"inconsistent forward directions", inconsistent, G::Geometric, 1,
       QStringLiteral("Parameters not transfered.  The diagrams \r\n   \"%1\" (West-bound)\r\nin the file\r\n   "
                      "\"%2\"\r\nand\r\n   \"%3\" (East-bound)\r\nin the file\r\n   \"%4\"\r\nappear to have "
                      "inconsistent \"Forward\" Directions.")
           .arg(lakeshore, inconsistent, lakeshore, target)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec.asked.clear();
    TTransferChoice choice;
    choice.Check(c.group, c.number);
    EXPECT_FALSE(RunTransfer(c.from, target, choice));
    ASSERT_FALSE(rec.asked.empty());
    // The refusal has to be the last message shown, so nothing may be reported after it.
    EXPECT_EQ(rec.asked.back().type, mtError);
    EXPECT_EQ(rec.asked.back().text, c.message);
    EXPECT_EQ(testsupport::readFile(target), targetBytes);
    // No backup either: these refusals come before the transfer touches the target's folder, and
    // the loop therefore has nothing to clean up between cases.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("~Backup~/Target.Dgm"))));
  }
  // Without a Timing item, phase numbers are not checked.
  TTransferChoice names;
  names.Check(G::Geometric, 1);
  // Comes last because it succeeds and rewrites the target, which the cases above compare with its
  // first bytes.
  EXPECT_TRUE(RunTransfer(noPhase, target, names));
}

// A backup that cannot be made, and no saving without one: nothing written.
TEST_F(TransferDgm, RefusedBackupWritesNothing) {
  // A plain file under the folder's name keeps the backup folder from being created.
  writeAll(dir.filePath(QStringLiteral("~Backup~")), "not a folder");
  // Questions get No as their answer, which here declines to save without a backup.
  rec.fallback = mrNo;
  TTransferChoice choice;
  choice.Check(G::Timing, 1);
  EXPECT_FALSE(RunTransfer(source, target, choice));
  EXPECT_EQ(testsupport::readFile(target), targetBytes);
}

// The same file as source and target is copied onto itself after a backup.
TEST_F(TransferDgm, SameFileIsCopiedOntoItself) {
  TTransferChoice choice;
  for (const Item& item : items()) choice.Check(item.group, item.number);
  ASSERT_TRUE(RunTransfer(target, target, choice));
  EXPECT_EQ(testsupport::readFile(dir.filePath(QStringLiteral("~Backup~/Target.Dgm"))), targetBytes);
  load(target);
  const std::vector<Instance> after = snapshot();
  ASSERT_EQ(after.size(), targetState.size());
  // Source and target were the same, so the names must still be the target's own.
  for (size_t i = 0; i < after.size(); ++i)
    EXPECT_EQ(after[i].params.Static.IntersectionWide.NameOfInt.get(),
              targetState[i].params.Static.IntersectionWide.NameOfInt.get());
}

// The target's artery drawn the other way: the approaches swap and each
// distance comes from the source intersection after the matched one.
TEST_F(TransferDgm, ReversedArteryReceivesTheSwappedApproaches) {
  // Each approach of the source with clearances of its own.
  load(source);
  for (TIntersectionParameters* p : instances())
    for (DirectionIndex a : kApproaches)
      for (MovementIndex m : kMovements) {
        // Yellow runs 3.0, 3.5, 4.0, 4.5 and all red 1.0, 1.25, 1.5, 1.75 over the four
        // approaches, so a value tells which approach it came from.
        p->Static.ApproachData[a].MovementData[m].YellowTime = 3.0f + 0.5f * int(a);
        p->Static.ApproachData[a].MovementData[m].AllRedTime = 1.0f + 0.25f * int(a);
      }
  writeAll(source, documentBytes());
  // The snapshot from SetUp no longer fits the rewritten source and is taken again.
  sourceState = snapshot();
  load(target);
  // Reverses the first artery, so it runs west with its intersections in the opposite order, while
  // the source still runs east.
  Diagrams().At(0)->FlipOrientation(false);
  ASSERT_EQ(Diagrams().At(0)->ArterialParameters.ArterialWide.OrientationOfRight, West);
  const QByteArray flipped = documentBytes();
  writeAll(target, flipped);
  TTransferChoice choice;
  choice.Check(G::Timing, 1);
  choice.Check(G::Geometric, 2);
  ASSERT_TRUE(RunTransfer(source, target, choice)) << (rec.asked.empty() ? "" : rec.asked.back().text.toStdString());
  load(target);
  std::vector<const TIntersectionParameters*> lakeshore;
  for (IntersectionLink* n = Diagrams().At(0)->FirstIntersect[0]; n; n = n->NextIntersect[0])
    lakeshore.push_back(n->IntersectionParameters.get());
  std::vector<const TIntersectionParameters*> src;
  for (const Instance& i : sourceState)
    if (i.diagram == 0) src.push_back(&i.params);
  ASSERT_EQ(lakeshore.size(), src.size());
  // Counts how often an ID occurs in the source, to recognise the crossing intersection in the
  // loop below.
  std::map<int, int> idCount;
  for (const Instance& i : sourceState) ++idCount[i.params.Static.IntersectionWide.IDNumber];
  const size_t n = src.size();
  for (size_t k = 0; k < n; ++k) {
    SCOPED_TRACE(k);
    const TIntersectionParameters& t = *lakeshore[k];
    // The order is mirrored: with n = 5, target 0 belongs to source 4 and target 4 to source 0.
    // The ID check below confirms the pairing.
    const TIntersectionParameters& s = *src[n - 1 - k];
    ASSERT_EQ(t.Static.IntersectionWide.IDNumber, s.Static.IntersectionWide.IDNumber);
    // The crossing intersection takes Main Street's values last.
    if (idCount[t.Static.IntersectionWide.IDNumber] > 1) continue;
    // Turned by 180 degrees, DIRight and DILeft change places, and so do DIInto and DIOutof.
    EXPECT_EQ(t.Static.ApproachData[DIRight].MovementData[Through].YellowTime,
              s.Static.ApproachData[DILeft].MovementData[Through].YellowTime);
    EXPECT_EQ(t.Static.ApproachData[DILeft].MovementData[LeftTurn].AllRedTime,
              s.Static.ApproachData[DIRight].MovementData[LeftTurn].AllRedTime);
    EXPECT_EQ(t.Static.ApproachData[DIInto].MovementData[Through].YellowTime,
              s.Static.ApproachData[DIOutof].MovementData[Through].YellowTime);
    // The first intersection has no stretch before it, and n - k would lie past the end of src for
    // k = 0.
    if (k > 0) {
      // Source distances belong to the stretch before an intersection in the source's order. With
      // n = 5 and k = 1 the target matches source 3, and the stretch between it and its new
      // predecessor is stored with source 4.
      EXPECT_EQ(t.Static.IntersectionWide.Distance, src[n - k]->Static.IntersectionWide.Distance);
    }
  }
}

TEST(TransferDgmReport, UnmatchedListsAreSortedByIDAndDeduplicated) {
  // Sized once, because the view keeps pointers to the elements and growing the vector would
  // invalidate them.
  std::vector<TIntersectionParameters> params(5);
  const int ids[5] = {30, 10, 30, 20, 10};
  const char* names[5] = {"Oak", "Elm", "Oak too", "Pine", "Elm too"};
  TDgmNetworkView view;
  view.Diagrams.resize(2);
  for (int k = 0; k < 5; ++k) {
    params[size_t(k)].Static.IntersectionWide.IDNumber = ids[k];
    params[size_t(k)].Static.IntersectionWide.NameOfInt.set(QString::fromLatin1(names[k]));
    // The first three go to diagram 0 and the last two to diagram 1, so Pine is {1, 0} and Elm too
    // {1, 1}.
    view.Diagrams[k < 3 ? 0 : 1].Intersections.push_back(&params[size_t(k)]);
  }
  // Of equal IDs the one met first in the list is kept, then the list is put
  // back in diagram order.
  std::vector<TUnmatchedIntersection> list = {{1, 1}, {0, 2}, {0, 0}, {1, 0}, {0, 1}};
  // In list order, Elm too comes before Elm and Oak too before Oak, so those two stay. With Pine
  // that leaves {0, 2}, {1, 0} and {1, 1}, printed in diagram order and not by ID.
  EXPECT_EQ(ReportUnmatchedIntersections(list, view, QStringLiteral("Target")),
            (QStringList{QStringLiteral("3 unmatched \"Target\" intersections:"), QStringLiteral("Oak too (#30)"),
                         QStringLiteral("Pine (#20)"), QStringLiteral("Elm too (#10)")}));
  std::vector<TUnmatchedIntersection> none;
  // With nothing unmatched the report has no heading either.
  EXPECT_TRUE(ReportUnmatchedIntersections(none, view, QStringLiteral("Source")).isEmpty());
}

TEST(TransferDgmCompass, ApproachesFaceTheSameHeading) {
  struct Case {
    ArtOrientationIndex from, to;
    ApproachMap map;
  };
  // For West to North, DIRight of a westbound artery faces W, and at North W is faced by DIInto,
  // which is the first entry of that map.
  const Case cases[] = {
      {North, North, kSame},       {North, South, {DILeft, DIRight, DIOutof, DIInto}}, {North, East, kNorthToEast},
      {East, North, kEastToNorth}, {West, North, {DIInto, DIOutof, DILeft, DIRight}},
  };
  for (const Case& c : cases)
    for (DirectionIndex a : kApproaches)
      EXPECT_EQ(SameHeadingApproach(a, c.from, c.to), c.map[a]) << int(c.from) << " " << int(c.to) << " " << int(a);
  // A relative local orientation is taken against the artery's.
  ArterialRecord art{};
  // With the artery running east, OrLeft comes out as West and OrInto as North. The last pair has
  // a compass heading of its own, South, and that stands whatever the artery's is.
  art.ArterialWide.OrientationOfRight = East;
  TIntersectStaticRecord st{};
  const std::pair<ArtOrientationIndex, ArtOrientationIndex> local[] = {
      {OrRight, East}, {OrLeft, West}, {OrInto, North}, {OrOutOf, South}, {South, South}};
  for (auto [own, heading] : local) {
    st.IntersectionWide.LocalOrientationOfRight = own;
    EXPECT_EQ(CompassOrientationAt(art, st), heading) << int(own);
  }
}
